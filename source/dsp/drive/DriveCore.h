// The drive core: the selected sound's network run at its own rate with its input conditioning,
// clips, gate, gated fuzz, post filter and level table, or the Warp path.
#pragma once

#include "dsp/common/DspHelpers.h"
#include "dsp/drive/ChannelModel.h"
#include "dsp/drive/Gate.h"
#include "dsp/drive/Sound.h"
#include "dsp/drive/warp/WarpPath.h"

#include <array>
#include <juce_dsp/juce_dsp.h>

class DriveCore
{
public:
    // What the latest control step derived from the smoothed controls; kept for inspection.
    struct CallSettings
    {
        float conditioning = 0.0f; // network conditioning (pedals) or input-gain control (synths)
        float excess = 0.0f;       // drive beyond the conditioning range, in dB of extra gain
        float preGain = 1.0f;
        bool tanhStage = false; // synth sounds above the middle of Drive
        float inGain = 1.0f, outGain = 1.0f;
        double modelRate = 44100.0;
        float excessGain = 1.0f, clipGain = 1.0f, ceiling = 0.0f;
        float levelDb = 0.0f, levelGain = 1.0f;
    };

    // Copies the network weights into their tables (once for the program), off the audio thread.
    DriveCore();

    // Prepares the Warp path, the rates, the channel models and post filters, and the gate.
    // `spec.maximumBlockSize` is the prepared block size (at least 1).
    void prepare(const juce::dsp::ProcessSpec& spec);

    // In place on both channels. driveNorm 0..1, drive -10..50, wah and gate 0..1.
    void process(float* left, float* right, int numSamples, float driveNorm, float drive, Sound sound,
                 float wah, float gate) noexcept;

    // Read-only views for tests and diagnostics.
    const CallSettings& getLastSettings() const noexcept { return settings; }
    Sound getLastSound() const noexcept { return lastSound; }
    const std::array<float, 4>& getSmoothedControls() const noexcept { return smoothedControls; }
    float getLastConditioning() const noexcept { return lastConditioning; }
    float getRateExponent() const noexcept { return rateExponent; }
    float getCoreFade() const noexcept { return coreFade; }
    float getCoreFadeStep() const noexcept { return coreFadeStep; }
    bool areChannelsIdentical() const noexcept { return identicalChannels; }
    const ChannelModel& getChannel(int channel) const noexcept { return channels[(size_t)channel]; }
    const Gate& getGate() const noexcept { return gateStage; } // the gate of the pedal sounds
    const WarpPath& getWarp() const noexcept { return warp; }
    bool isPostFilterEnabled(Sound sound) const noexcept
    {
        return postFilters[(size_t)Sounds::networkIndex(sound)].enabled;
    }
    const Dsp::BiquadCoefficients& getPostFilter(Sound sound) const noexcept
    {
        return postFilters[(size_t)Sounds::networkIndex(sound)].coefficients;
    }

private:
    struct PostFilter
    {
        bool enabled = false;
        Dsp::BiquadCoefficients coefficients;
    };

    // One control step of the glides; true when anything moved.
    bool advanceControls(const std::array<float, 4>& controls) noexcept;
    void deriveSettings(Sound sound) noexcept;
    void resetModels(Sound sound) noexcept;
    void processChannel(float* samples, int numSamples, Sound sound) noexcept;
    void processChannels(float* left, float* right, int numSamples, Sound sound) noexcept;
    void conditionInput(int channel, float* samples, int numSamples) noexcept;
    void runNetwork(ChannelModel& channel, float* samples, int numSamples, Sound sound) noexcept;
    void runNetworks(float* left, float* right, int numSamples, Sound sound) noexcept;
    void conditionOutput(int channel, float* samples, int numSamples, Sound sound) noexcept;
    void conditionOutputs(float* left, float* right, int numSamples, Sound sound) noexcept;
    void clipOutput(int channel, float* samples, int numSamples, Sound sound) noexcept;
    void filterAndLevel(int channel, float* samples, int numSamples, Sound sound) noexcept;
    // The fade-in (from `fade`, returning where it ends) and the synth voices' limiter.
    float fadeAndLimit(float* samples, int numSamples, Sound sound, float fade) const noexcept;

    WarpPath warp;

    double coreSampleRate = 44100.0;
    Sound lastSound = Sound::warp;
    std::array<float, 4> smoothedControls{}; // normalised Drive, Drive, Wah / 100, Gate / 100
    float lastConditioning = -1.0f;
    float rateExponent = 0.0f;
    float coreFade = 0.0f;
    float coreFadeStep = 0.0f;
    float controlGlide = 0.0f; // share of the way to the targets per control step
    int controlClock = 0;      // samples since the last control step
    Gate gateStage;            // the pedal sounds', voiced per pedal
    bool identicalChannels = false;
    std::array<PostFilter, Sounds::numNetworks> postFilters{};
    std::array<ChannelModel, 2> channels;
    CallSettings settings;
};
