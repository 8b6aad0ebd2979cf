/*
 * Widens the stereo image with a drifting delay, then thickens the low end with a rectified copy
 * of each channel's bass. Preparation sizes the ring buffer, derives the filter coefficients from
 * the sample rate and clears the filter states. Each block then goes through the widener, which
 * follows the block's target with its own smoothed level, and through the enhancer, which reads
 * the shared smoother sample by sample. Only the enhancer advances that smoother, by the block's
 * length on either of its paths.
 */
#include "dsp/stages/FatStage.h"

#include "dsp/common/DspHelpers.h"

#include <cmath>

namespace
{
// Widener
constexpr double minimumDelaySeconds = 0.05; // the delay line holds at least this much
constexpr double highpassFrequency = 150.0;  // Hz, keeps the bass centred
constexpr double noiseFrequency = 1.0;       // Hz, two one-poles on white noise: slow random drift
constexpr double lfoFrequency = 0.35;        // Hz
constexpr double levelSeconds = 0.05;        // time constant of the widener level
constexpr float maximumLevel = 0.6f;         // widener level at Fat 100
constexpr float silentLevel = 0.00001f;
// Two 1 Hz one-poles leave very little of the white noise, so the drift needs a large gain to move
// the delay audibly.
constexpr float noiseDepth = 40.0f;
constexpr float baseDelaySeconds = 0.005f;
constexpr float sweepSeconds = 0.008f; // delay swing at full modulation, scaled by the level
constexpr float widenerGain = 0.8f;

// Enhancer
constexpr float enhancerLowFrequency = 350.0f;    // Hz
constexpr float enhancerAverageFrequency = 40.0f; // Hz
constexpr float enhancerOnFat = 0.5f;             // Fat (0..100) at which the enhancer comes in

constexpr float twoPi = juce::MathConstants<float>::twoPi;

// Rounded up to a power of two so that an index wraps with a bit mask: 44100 Hz needs 2205 samples
// and gets 4096, mask 4095.
int delayLengthFor(double sampleRate)
{
    return (int)juce::nextPowerOfTwo((int)std::ceil(minimumDelaySeconds * sampleRate));
}
} // namespace

void FatStage::prepare(const juce::dsp::ProcessSpec& spec)
{
    const float rate = (float)spec.sampleRate;
    for (auto& channel : enhancers)
    {
        channel.lowCoefficient = Dsp::onePoleForFrequency(enhancerLowFrequency, rate);
        channel.averageCoefficient = Dsp::onePoleForFrequency(enhancerAverageFrequency, rate);
        channel.low = 0.0f;
        channel.average = 0.0f;
    }

    sampleRate = spec.sampleRate;
    const int length = delayLengthFor(sampleRate);
    delayLine.assign((size_t)length, 0.0f);
    delayMask = length - 1;

    highpassCoefficient = (float)Dsp::onePoleForFrequency(highpassFrequency, sampleRate);
    noiseCoefficient = (float)Dsp::onePoleForFrequency(noiseFrequency, sampleRate);
    lfoIncrement = (float)(Dsp::twoPi * lfoFrequency / sampleRate);
    levelCoefficient = (float)Dsp::onePoleForTime(levelSeconds, sampleRate);

    writeIndex = 0;
    highpassState = 0.0f;
    noise1 = 0.0f;
    noise2 = 0.0f;
    lfoPhase = 0.0f;
    level = 0.0f;
}

void FatStage::process(float* left, float* right, int numSamples, float fatTarget,
                       juce::SmoothedValue<float>& fatSmoother) noexcept
{
    // The widener runs first, so the enhancer rectifies the already widened channels.
    widen(left, right, numSamples, fatTarget);
    enhance(left, right, numSamples, fatSmoother);
}

void FatStage::widen(float* left, float* right, int numSamples, float fatTarget) noexcept
{
    // The masked reads and writes below need a ring with at least one sample.
    if (delayLine.empty())
        return;

    // Fat 50 gives 0.3, Fat 100 gives 0.6.
    const float targetLevel = juce::jlimit(0.0f, 1.0f, fatTarget * maximumLevel * 0.01f);
    const float* ring = delayLine.data();

    for (int i = 0; i < numSamples; ++i)
    {
        level += (targetLevel - level) * levelCoefficient;

        // The delay line always follows the signal, so the widener starts from real material.
        const float mono = (left[i] + right[i]) / 2.0f;
        // The state is a lowpass of the mono sum; subtracting it leaves the highpassed signal that
        // enters the ring.
        highpassState += (mono - highpassState) * highpassCoefficient;
        delayLine[(size_t)writeIndex] = mono - highpassState;

        // An exponential decay only approaches 0, so the tail is cut here. The sweep and noise
        // then hold still until the target rises again.
        if (targetLevel <= 0.0f && level < silentLevel)
        {
            level = 0.0f;
        }
        else
        {
            lfoPhase += lfoIncrement;
            if (lfoPhase >= twoPi)
                lfoPhase -= twoPi;

            const float white = 2.0f * random.nextFloat() - 1.0f;
            noise1 += (white - noise1) * noiseCoefficient;
            noise2 += (noise1 - noise2) * noiseCoefficient;

            const float modulation =
                juce::jlimit(0.0f, 1.0f, noiseDepth * noise2 + 0.5f * std::sin(lfoPhase) + 0.5f);
            // From 5 ms at zero modulation to (0.42 + 0.3) x 8 + 5 = 10.76 ms at level 0.6 and
            // full modulation, well inside the 50 ms the ring holds.
            const double delay =
                ((0.7f * level + 0.3f) * sweepSeconds * modulation + baseDelaySeconds) * sampleRate;

            // With writeIndex 100, a delay of 220.5 and 4096 samples, -120.5 wraps to 3975.5:
            // index 3975, t = 0.5.
            double position = writeIndex - delay;
            while (position < 0.0)
                position += (double)delayLine.size();

            const int index = (int)position;
            const float t = (float)(position - index);
            // The mask also wraps -1 to the last sample, and index + 2 past the end to the start.
            const float yBefore = ring[(index - 1) & delayMask];
            const float y0 = ring[index & delayMask];
            const float y1 = ring[(index + 1) & delayMask];
            const float y2 = ring[(index + 2) & delayMask];

            // Catmull-Rom cubic through the four neighbours.
            const float delayed = (((y2 - yBefore) * 0.5f + (y0 - y1) * 1.5f) * t +
                                   (-0.5f * y2 + 2.0f * y1 - 2.5f * y0 + yBefore)) *
                                      t +
                                  (y1 - yBefore) * 0.5f;
            const float v = delayed * t + y0;

            const float w = level * widenerGain * v;
            // Added left and subtracted right, the delayed signal cancels in the mono sum.
            left[i] += w;
            right[i] -= w;
        }

        writeIndex = (writeIndex + 1) & delayMask;
    }
}

void FatStage::enhance(float* left, float* right, int numSamples,
                       juce::SmoothedValue<float>& fatSmoother) noexcept
{
    // Settled below the threshold, the whole block passes unchanged and the filter states hold.
    if (!fatSmoother.isSmoothing() && fatSmoother.getCurrentValue() < enhancerOnFat)
    {
        fatSmoother.skip(numSamples);
        return;
    }

    float* channels[2] = {left, right};
    for (int i = 0; i < numSamples; ++i)
    {
        // Drawn before the test, so the smoother moves on even for samples left untouched.
        const float amount = fatSmoother.getNextValue();
        if (amount < enhancerOnFat)
            continue;

        // The rectified lowpass, less its slow average, adds even harmonics at the low end.
        const float e = amount / 100.0f;
        // The drive into the rectifier grows with the square of the amount: 1.375 at Fat 50, 2.5
        // at Fat 100.
        const float g = 1.0f + 1.5f * e * e;
        for (size_t c = 0; c < 2; ++c)
        {
            auto& state = enhancers[c];
            float& x = channels[c][i];
            state.low += (x - state.low) * state.lowCoefficient;
            const float rectified = std::abs(state.low * g);
            state.average += (rectified - state.average) * state.averageCoefficient;
            // Rectifying makes the signal one-sided; subtracting its average keeps that offset out
            // of the output.
            x = x + e * (rectified - state.average);
        }
    }
}
