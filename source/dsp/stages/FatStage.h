// Fat: a modulated-delay stereo widener on the high-passed mono sum and a per-channel
// even-harmonic enhancer.
#pragma once

#include <array>
#include <juce_dsp/juce_dsp.h>
#include <vector>

class FatStage
{
public:
    void prepare(const juce::dsp::ProcessSpec& spec);

    // `fatTarget` is this block's Fat setting (0..100); `fatSmoother` is advanced one step per
    // sample by the enhancer.
    void process(float* left, float* right, int numSamples, float fatTarget,
                 juce::SmoothedValue<float>& fatSmoother) noexcept;

    int getDelayLength() const noexcept { return (int)delayLine.size(); }
    float getLevel() const noexcept { return level; }
    float getLfoPhase() const noexcept { return lfoPhase; }
    float getNoise() const noexcept { return noise2; }
    float getHighpassCoefficient() const noexcept { return highpassCoefficient; }
    float getLowCoefficient() const noexcept { return enhancers[0].lowCoefficient; }

private:
    void widen(float* left, float* right, int numSamples, float fatTarget) noexcept;
    void enhance(float* left, float* right, int numSamples, juce::SmoothedValue<float>& fatSmoother) noexcept;

    // Full-wave rectifier state of one channel: the 350 Hz lowpass and its 40 Hz average.
    struct Enhancer
    {
        float low = 0.0f, lowCoefficient = 0.0f;
        float average = 0.0f, averageCoefficient = 0.0f;
    };

    double sampleRate = 44100.0;

    std::vector<float> delayLine;
    int delayMask = 0;
    int writeIndex = 0;

    float highpassCoefficient = 0.0f, highpassState = 0.0f;
    float noiseCoefficient = 0.0f, noise1 = 0.0f, noise2 = 0.0f;
    float lfoPhase = 0.0f, lfoIncrement = 0.0f;
    float level = 0.0f, levelCoefficient = 0.0f;

    // A fixed seed makes the modulation the same after every load; preparation leaves it running.
    juce::Random random{1976};

    std::array<Enhancer, 2> enhancers{};
};
