// Preamp voicing: soft saturation, a feed-forward compressor with make-up gain and a fixed
// fourteen-section equaliser in double precision, crossfaded in and out over 20 ms.
#pragma once

#include "dsp/common/DspHelpers.h"

#include <array>
#include <juce_dsp/juce_dsp.h>
#include <vector>

class AmpStage
{
public:
    static constexpr int numSections = 14;

    // Designs the sections for the sample rate and sizes the work vectors for max(the largest block,
    // Dsp::minimumWorkSamples).
    void prepare(const juce::dsp::ProcessSpec& spec);

    // In place on both channels. `firstBlock` is true for the first block after preparation,
    // where the crossfade position jumps to the switch's state instead of ramping.
    void process(float* left, float* right, int numSamples, bool on, bool firstBlock) noexcept;

    // The compressor's static curve: gain reduction in dB for a detector level (linear peak).
    static float gainReduction(float level) noexcept;

    float getReduction() const noexcept { return reduction; }
    float getMakeup() const noexcept { return makeup; }
    float getRamp() const noexcept { return ramp; }
    bool isRunning() const noexcept { return running; }
    int getCapacity() const noexcept { return (int)compressedLeft.size(); }
    float getAttack() const noexcept { return attack; }
    float getRelease() const noexcept { return release; }
    float getRampStep() const noexcept { return rampStep; }
    const Dsp::BiquadCoefficients& getSection(int index) const noexcept { return sections[(size_t)index]; }

    // Design frequency of a section after holding it below 45 % of the sample rate.
    double getSectionFrequency(int index) const noexcept { return sectionFrequencies[(size_t)index]; }

private:
    void clearSectionStates() noexcept;

    double sampleRate = 44100.0;
    float attack = 0.0f, release = 0.0f, rampStep = 0.0f;
    float reduction = 0.0f, lastReduction = -1.0f, makeup = 1.0f;
    float ramp = 0.0f;
    bool running = false;

    std::array<Dsp::BiquadCoefficients, numSections> sections{};
    std::array<double, numSections> sectionFrequencies{};
    std::array<std::array<Dsp::BiquadState<double>, numSections>, 2> sectionStates{};

    // The compressed, made-up signal of each channel for the current block, before the equaliser.
    // Their length is the stage's capacity.
    std::vector<float> compressedLeft, compressedRight;
};
