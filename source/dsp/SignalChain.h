// The signal chain: one stereo block in, the effect's output out. Owns every stage, the parameter
// smoothers, the on/off crossfade, the silence skip, the sound-switch fade, the dry/wet mix, the
// output level and the band meters that feed the editor's display.
#pragma once

#include "dsp/drive/DriveCore.h"
#include "dsp/stages/AmpStage.h"
#include "dsp/stages/BodyStage.h"
#include "dsp/stages/FatStage.h"
#include "dsp/stages/OctaveDown.h"
#include "dsp/stages/OctaveUp.h"
#include "dsp/stages/ToneFilter.h"

#include <array>
#include <atomic>
#include <juce_dsp/juce_dsp.h>

// One block's snapshot of the parameters, in their plain units (Drive also normalised), the choice
// and the switches as what they mean.
struct ChainParameters
{
    float drive = 0.0f;
    float driveNormalised = 0.0f;
    float out = 0.0f;
    float mix = 100.0f;
    float down = 0.0f;
    float up = 0.0f;
    float fat = 0.0f;
    float body = -40.0f;
    Sound sound = Sounds::defaultSound;
    float wah = 50.0f;
    float gate = 0.0f;
    bool on = true;
    bool amp = false;
    float tone = 50.0f;
};

class SignalChain
{
public:
    static constexpr int numMeterBands = 5;

    SignalChain();

    // Everything that depends on the sample rate and block size; clears every state. `outDecibels`
    // is the current Out setting, which the output gain takes at once.
    void prepare(double sampleRate, int blockSize, float outDecibels);

    // Processes both channels of `buffer` in place (1 <= samples <= the prepared block size).
    void process(juce::AudioBuffer<float>& buffer, const ChainParameters& parameters,
                 bool editorOpen) noexcept;

    // Peak levels of five bands of the output (below 100 Hz, 100-500, 500-1300, 1300-3500, above
    // 3500 Hz): raised by the chain, taken (exchanged with 0) by the display.
    std::array<std::atomic<float>, numMeterBands> meterLevels;

    // OnOff was off at the start of the last block. The editor's power button also writes it so
    // that the display reacts before the next block.
    std::atomic<bool> bypassed{false};

    Sound getCurrentSound() const noexcept { return currentSound; }
    float getBypassFade() const noexcept { return bypassFade; }
    int getSilentSamples() const noexcept { return silentSamples; }

private:
    bool isSilentAndSettled(const float* left, const float* right, int numSamples,
                            Sound newSound) const noexcept;
    void runDriveCore(float* left, float* right, int numSamples, const ChainParameters& parameters) noexcept;
    void applySoundFade(float* left, float* right, int numSamples, Sound newSound) noexcept;
    void applyTone(float* left, float* right, int numSamples) noexcept;
    void updateMeters(const float* left, const float* right, int numSamples) noexcept;

    double sampleRate = 44100.0;
    juce::dsp::ProcessSpec processSpec{44100.0, 1, 2};

    float bypassFade = 1.0f;
    int bypassFadeSamples = 1;
    juce::AudioBuffer<float> bypassDryBuffer;
    int silentSamples = 0;
    int silenceHoldSamples = 44100;
    float lastOutputPeak = 1.0f;
    bool chainStarted = false;
    Sound currentSound = Sound::warp;
    float soundFade = 1.0f;
    float soundFadeStep = 0.0f;

    juce::SmoothedValue<float> driveSmoother, bodyGainSmoother, toneSmoother;
    juce::SmoothedValue<float> downSmoother, upSmoother, fatSmoother;

    juce::AudioBuffer<float> cleanBuffer;
    juce::dsp::DryWetMixer<float> dryWet;
    juce::dsp::Gain<float> outputGain;

    std::array<float, numMeterBands - 1> meterStates{};
    std::array<float, numMeterBands - 1> meterCoefficients{};

    AmpStage ampStage;
    DriveCore driveCore;
    OctaveUp octaveUp;
    FatStage fatStage;
    BodyStage body;
    OctaveDown octaveDown;
    ToneFilter toneFilter;
};
