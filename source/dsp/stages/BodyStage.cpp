#include "dsp/stages/BodyStage.h"

#include "dsp/common/DspHelpers.h"

#include <cmath>

namespace
{
constexpr float lowFrequency = 150.0f; // Hz, the clean low end added beside the shaped copy
constexpr float preShapeAmount = 0.558f;

// Pre-shaper polynomial, c0 .. c8: mostly even terms, so the shaped copy gains low harmonics.
constexpr std::array<float, 9> preShapeCoefficients{0.0f, 0.0f, 1.2f, 8.0f, 4.0f, 7.0f, 2.0f, 3.0f, 1.5f};

// The framework's gain processor keeps one gain per sample of a block on the stack, so the chain
// is run over pieces of at most this many samples, whatever the host's block size.
constexpr int maximumChunk = 4096;
} // namespace

void BodyStage::prepare(const juce::dsp::ProcessSpec& spec)
{
    processors.prepare(spec);
    lowCoefficient = Dsp::onePoleForFrequency(lowFrequency, (float)spec.sampleRate);
    lowState.fill(0.0f);
    bodyBuffer.setSize(2, std::max((int)spec.maximumBlockSize, Dsp::minimumWorkSamples), false, false, true);
}

float BodyStage::preShape(float x) noexcept
{
    float p = preShapeCoefficients.back();
    for (auto c = preShapeCoefficients.rbegin() + 1; c != preShapeCoefficients.rend(); ++c)
        p = p * x + *c;
    return preShapeAmount * p + x;
}

void BodyStage::process(const float* cleanLeft, const float* cleanRight, float* left, float* right,
                        int numSamples, juce::SmoothedValue<float>& gain, float gainTarget) noexcept
{
    // Off and faded out: nothing runs and nothing advances.
    if (gainTarget == 0.0f && gain.getCurrentValue() == 0.0f)
        return;

    const int chunk = std::min(bodyBuffer.getNumSamples(), maximumChunk);
    for (int offset = 0; offset < numSamples && chunk > 0; offset += chunk)
    {
        const int length = std::min(chunk, numSamples - offset);
        processChunk(cleanLeft + offset, cleanRight + offset, left + offset, right + offset, length, gain);
    }
}

void BodyStage::processChunk(const float* cleanLeft, const float* cleanRight, float* left, float* right,
                             int numSamples, juce::SmoothedValue<float>& gain) noexcept
{
    const float* clean[2] = {cleanLeft, cleanRight};
    for (int c = 0; c < 2; ++c)
    {
        float* shaped = bodyBuffer.getWritePointer(c);
        for (int i = 0; i < numSamples; ++i)
            shaped[i] = preShape(clean[c][i]);
    }

    juce::dsp::AudioBlock<float> block(bodyBuffer.getArrayOfWritePointers(), 2, (size_t)numSamples);
    processors.process(juce::dsp::ProcessContextReplacing<float>(block));

    const float* shapedLeft = bodyBuffer.getReadPointer(0);
    const float* shapedRight = bodyBuffer.getReadPointer(1);
    for (int i = 0; i < numSamples; ++i)
    {
        const float g = gain.getNextValue();
        lowState[0] += (cleanLeft[i] - lowState[0]) * lowCoefficient;
        lowState[1] += (cleanRight[i] - lowState[1]) * lowCoefficient;
        left[i] += g * (shapedLeft[i] + lowState[0]);
        right[i] += g * (shapedRight[i] + lowState[1]);
    }
}
