// Body: a saturated, low-weighted copy of the clean signal added to the main signal.
#pragma once

#include "Body.h"

#include <array>
#include <juce_dsp/juce_dsp.h>

class BodyStage
{
public:
    // Prepares the processing chain with the two-channel spec and sizes the work buffer for
    // max(spec.maximumBlockSize, 8192) samples.
    void prepare(const juce::dsp::ProcessSpec& spec);

    // Reads the clean signal and adds the Body layer to both main channels, advancing `gain`
    // (linear Body gain) one step per sample; `gainTarget` is this block's target gain.
    void process(const float* cleanLeft, const float* cleanRight, float* left, float* right, int numSamples,
                 juce::SmoothedValue<float>& gain, float gainTarget) noexcept;

    // The pre-shaper: x + 0.558 p(x), p the fixed polynomial of degree 8.
    static float preShape(float x) noexcept;

    const Body<float>& getProcessors() const noexcept { return processors; }
    int getCapacity() const noexcept { return bodyBuffer.getNumSamples(); }
    float getLowCoefficient() const noexcept { return lowCoefficient; }
    float getLowState(int channel) const noexcept { return lowState[(size_t)channel]; }

private:
    void processChunk(const float* cleanLeft, const float* cleanRight, float* left, float* right,
                      int numSamples, juce::SmoothedValue<float>& gain) noexcept;

    Body<float> processors;
    juce::AudioBuffer<float> bodyBuffer;
    std::array<float, 2> lowState{};
    float lowCoefficient = 0.0f;
};
