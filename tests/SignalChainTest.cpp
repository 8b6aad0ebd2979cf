// The chain's glue, observed through the processor: the on/off crossfade and bit-exact bypass,
// the silence skip, the dry/wet mix and the model-switch fade.
#include "helpers/ProcessorTestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace TestHelpers;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 240;

struct Twins
{
    // Two processors fed the same input; one of them gets a parameter change.
    QuillmarkProcessor changed, steady;

    Twins()
    {
        changed.prepareToPlay(rate, blockSize);
        steady.prepareToPlay(rate, blockSize);
    }

    void run(int block, juce::AudioBuffer<float>& changedOut, juce::AudioBuffer<float>& steadyOut,
             double frequency = 220.0)
    {
        changedOut = sineBuffer(2, blockSize, rate, frequency, 0.5f, block * blockSize);
        steadyOut = changedOut;
        process(changed, changedOut);
        process(steady, steadyOut);
    }
};
} // namespace

TEST(SignalChain, SwitchingOffFadesOverTwentyMillisecondsThenPassesTheInputUntouched)
{
    Twins twins;
    juce::AudioBuffer<float> out, processed;
    for (int block = 0; block < 4; ++block)
        twins.run(block, out, processed);
    ASSERT_TRUE(identical(out, processed));

    setParameter(twins.changed, "OnOff", 0.0f);
    const int fadeSamples = (int)(0.02 * rate); // 960
    const float step = 1.0f / (float)fadeSamples;
    float fade = 1.0f;
    int sampleIndex = 0;

    for (int block = 4; block < 12; ++block)
    {
        twins.run(block, out, processed);
        const auto dry = sineBuffer(2, blockSize, rate, 220.0, 0.5f, block * blockSize);
        for (int i = 0; i < blockSize; ++i, ++sampleIndex)
        {
            if (sampleIndex < fadeSamples)
            {
                fade = std::max(fade - step, 0.0f);
                for (int channel = 0; channel < 2; ++channel)
                    ASSERT_EQ(out.getSample(channel, i), dry.getSample(channel, i) * (1.0f - fade) +
                                                             processed.getSample(channel, i) * fade)
                        << "sample " << sampleIndex;
            }
            else
            {
                for (int channel = 0; channel < 2; ++channel)
                    ASSERT_EQ(out.getSample(channel, i), dry.getSample(channel, i))
                        << "sample " << sampleIndex;
            }
        }
    }
    EXPECT_TRUE(twins.changed.getChain().bypassed.load());
}

TEST(SignalChain, SwitchingOnFadesBackIn)
{
    QuillmarkProcessor processor;
    setParameter(processor, "OnOff", 0.0f);
    processor.prepareToPlay(rate, blockSize);

    auto off = sineBuffer(2, blockSize, rate, 220.0);
    const auto input = off;
    process(processor, off);
    ASSERT_TRUE(identical(off, input)); // off from the first block: no fade at all

    setParameter(processor, "OnOff", 1.0f);
    for (int block = 1; block <= 4; ++block)
    {
        auto buffer = sineBuffer(2, blockSize, rate, 220.0, 0.5f, block * blockSize);
        process(processor, buffer);
    }
    // 960 steps of 1/960 land a rounding error short of 1; the next sample reaches it.
    EXPECT_NEAR(processor.getChain().getBypassFade(), 1.0f, 1.0e-4f);
    EXPECT_LT(processor.getChain().getBypassFade(), 1.0f);
    auto buffer = sineBuffer(2, blockSize, rate, 220.0, 0.5f, 5 * blockSize);
    process(processor, buffer);
    EXPECT_EQ(processor.getChain().getBypassFade(), 1.0f);
}

TEST(SignalChain, ASecondOfSilenceStopsProcessingAndOneSampleRestartsIt)
{
    QuillmarkProcessor processor;
    processor.prepareToPlay(rate, blockSize);
    const int hold = (int)rate;

    // The networks answer silence with a constant that the tone highpass removes, so the output
    // settles first; a second after that, processing stops and the output is exactly zero.
    juce::AudioBuffer<float> silence(2, blockSize);
    const int total = 2 * hold;
    for (int done = 0; done < total; done += blockSize)
    {
        silence.clear();
        process(processor, silence);
        if (done < total - hold / 2)
            continue;
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < blockSize; ++i)
                ASSERT_EQ(silence.getSample(channel, i), 0.0f) << "at " << done + i;
    }
    EXPECT_EQ(processor.getChain().getSilentSamples(), hold);

    silence.clear();
    silence.setSample(0, 100, 0.001f);
    process(processor, silence);
    EXPECT_EQ(processor.getChain().getSilentSamples(), 0);
    float peak = 0.0f;
    for (int channel = 0; channel < 2; ++channel)
        peak = std::max(peak, silence.getMagnitude(channel, 0, blockSize));
    EXPECT_GT(peak, 0.0f);
}

TEST(SignalChain, MixZeroGivesTheDryInputTimesTheOutputGain)
{
    for (const float outDecibels : {0.0f, -6.0f})
    {
        QuillmarkProcessor processor;
        setParameter(processor, "Mix", 0.0f);
        setParameter(processor, "Out", outDecibels);
        setParameter(processor, "Sound", 1.0f);
        setParameter(processor, "Drive", 40.0f);
        processor.prepareToPlay(rate, blockSize);

        const float gain = std::pow(10.0f, plainValue(processor, "Out") / 20.0f);
        for (int block = 0; block < 30; ++block)
        {
            auto buffer = sineBuffer(2, blockSize, rate, 220.0, 0.5f, block * blockSize);
            const auto dry = buffer;
            process(processor, buffer);
            if (block < 20) // the mixer's own 50 ms ramp from the wet side
                continue;
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < blockSize; ++i)
                    ASSERT_NEAR(buffer.getSample(channel, i), dry.getSample(channel, i) * gain, 1.0e-6f);
        }
    }
}

namespace
{
// The steady part of a driven sine's output at one Mix setting (the mixer's 50 ms glide from the
// wet side and the chain's own settling left out), both channels end to end.
std::vector<float> settledOutputAtMix(float mix)
{
    QuillmarkProcessor processor;
    setParameter(processor, "Mix", mix);
    setParameter(processor, "Sound", 1.0f);
    setParameter(processor, "Drive", 40.0f);
    processor.prepareToPlay(rate, blockSize);

    std::vector<float> settled;
    for (int block = 0; block < 40; ++block)
    {
        auto buffer = sineBuffer(2, blockSize, rate, 220.0, 0.5f, block * blockSize);
        process(processor, buffer);
        if (block >= 20)
            for (int channel = 0; channel < 2; ++channel)
                settled.insert(settled.end(), buffer.getReadPointer(channel),
                               buffer.getReadPointer(channel) + blockSize);
    }
    return settled;
}

double dot(const std::vector<float>& a, const std::vector<float>& b)
{
    double sum = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
        sum += (double)a[i] * (double)b[i];
    return sum;
}
} // namespace

TEST(SignalChain, MixBlendsTheDryAndTheEffectAtEqualPower)
{
    // Mix changes nothing but the two gains of the final blend, so every setting's output is
    // dryGain * (the output at Mix 0) + wetGain * (the output at Mix 100), whatever the effect
    // does to the sine. Least squares gives the two gains; equal power puts them on a quarter
    // circle (cos and sin of the Mix share of a right angle), where a straight crossfade would
    // give 1 - m and m: 0.5 and 0.5 at Mix 50 against 0.71 each.
    const auto dry = settledOutputAtMix(0.0f), effect = settledOutputAtMix(100.0f);
    const double dd = dot(dry, dry), ee = dot(effect, effect), de = dot(dry, effect);
    const double determinant = dd * ee - de * de;
    ASSERT_GT(determinant, 0.05 * dd * ee) << "the effect's output must differ from the dry sine's shape";

    for (const float mix : {25.0f, 50.0f, 80.0f})
    {
        SCOPED_TRACE("Mix " + std::to_string((int)mix));
        const auto blended = settledOutputAtMix(mix);
        const double bd = dot(blended, dry), be = dot(blended, effect);
        const double dryGain = (bd * ee - be * de) / determinant;
        const double wetGain = (be * dd - bd * de) / determinant;

        const double angle = juce::MathConstants<double>::halfPi * mix / 100.0;
        EXPECT_NEAR(dryGain, std::cos(angle), 1.0e-3);
        EXPECT_NEAR(wetGain, std::sin(angle), 1.0e-3);

        // Nothing else in the output: the two gains account for all of it.
        double residual = 0.0;
        for (size_t i = 0; i < blended.size(); ++i)
            residual = std::max(residual, std::abs(blended[i] - dryGain * dry[i] - wetGain * effect[i]));
        EXPECT_LT(residual, 1.0e-4);
    }
}

TEST(SignalChain, SoundChangesAfterATwelveMillisecondFadeOut)
{
    QuillmarkProcessor processor;
    processor.prepareToPlay(rate, 256);
    juce::AudioBuffer<float> buffer;
    auto run = [&](int block)
    {
        buffer = sineBuffer(2, 256, rate, 220.0, 0.5f, block * 256);
        process(processor, buffer);
    };

    run(0);
    EXPECT_EQ(processor.getChain().getCurrentSound(), Sound::wooly);

    setParameter(processor, "Sound", 1.0f);
    run(1);
    run(2);
    EXPECT_EQ(processor.getChain().getCurrentSound(), Sound::wooly); // 512 of the 576 fade samples done
    run(3);
    EXPECT_EQ(processor.getChain().getCurrentSound(), Sound::fuzz);
}

namespace
{
// Runs `input` through a fresh processor at `rate` in blocks of the given sizes, after `settle`
// samples at the first settings; `change` sets the parameters that then move.
std::vector<float> renderInBlocks(const std::vector<int>& blocks,
                                  const std::function<void(QuillmarkProcessor&)>& change)
{
    QuillmarkProcessor processor;
    setParameter(processor, "Sound", 2.0f);
    processor.prepareToPlay(rate, 512);
    auto warmUp = sineBuffer(2, 512, rate, 220.0, 0.5f);
    process(processor, warmUp);
    change(processor);

    std::vector<float> output;
    int start = 512;
    for (const int size : blocks)
    {
        auto buffer = sineBuffer(2, size, rate, 220.0, 0.5f, start);
        process(processor, buffer);
        output.insert(output.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + size);
        start += size;
    }
    return output;
}
} // namespace

// While Drive or Tone moves, the chain follows it in 32-sample pieces counted from the start of
// the block: a 70-sample block gives exactly the blocks of 32, 32 and 6, and not those of 35 and 35.
TEST(SignalChain, DriveAndToneMoveInThirtyTwoSamplePieces)
{
    const std::pair<const char*, float> moves[] = {{"Drive", 40.0f}, {"Tone", 5.0f}};
    for (const auto& [id, value] : moves)
    {
        const auto change = [id = id, value = value](QuillmarkProcessor& p) { setParameter(p, id, value); };
        const auto whole = renderInBlocks({70}, change);
        EXPECT_EQ(whole, renderInBlocks({32, 32, 6}, change)) << id;
        EXPECT_NE(whole, renderInBlocks({35, 35}, change)) << id;
    }
}

// A sound change fades the old sound out along a smoothstep over 12 ms, then brings the new one in
// over 12 ms (with the drive core's own 20 ms fade-in of a reset model), without a click.
TEST(SignalChain, SoundSwitchFadesOutAlongASmoothstepAndInWithoutAClick)
{
    constexpr int block = 96;
    const int fadeSamples = (int)(0.012 * rate); // 576
    QuillmarkProcessor changed, steady;
    for (auto* p : {&changed, &steady})
        p->prepareToPlay(rate, block);

    std::vector<float> out, reference;
    int switchAt = -1;
    for (int b = 0; b < 60; ++b)
    {
        if (b == 20)
        {
            setParameter(changed, "Sound", 1.0f);
            switchAt = b * block;
        }
        auto a = sineBuffer(2, block, rate, 220.0, 0.5f, b * block), s = a;
        process(changed, a);
        process(steady, s);
        out.insert(out.end(), a.getReadPointer(0), a.getReadPointer(0) + block);
        reference.insert(reference.end(), s.getReadPointer(0), s.getReadPointer(0) + block);
    }

    // Out: the steady sound times 3 f^2 - 2 f^3, f falling by 1/576 per sample. The fade acts before
    // the tone filters, so the network's small constant offset, faded, leaks a slow transient
    // through the 30 Hz highpass that the steady sound does not have: on this steady full-scale sine,
    // where the network's offset is largest, up to 5 % of the peak, where a linear fade would be off
    // by up to 10 %.
    float referencePeak = 0.0f;
    for (size_t i = 1; i < reference.size(); ++i)
        referencePeak = std::max(referencePeak, std::abs(reference[i]));
    for (int i = 0; i < fadeSamples; ++i)
    {
        const float f = std::max(1.0f - (float)(i + 1) / (float)fadeSamples, 0.0f);
        const float gain = f * f * (3.0f - 2.0f * f);
        ASSERT_NEAR(out[(size_t)(switchAt + i)], reference[(size_t)(switchAt + i)] * gain,
                    0.05f * referencePeak)
            << "sample " << i << " of the fade-out";
    }

    // Silence until the end of the block in which the fade-out ended, then the new sound rises
    // from nothing: its first 12 ms stay well below its settled level, and no step anywhere is
    // larger than the largest step either sound takes when settled.
    const int inStart = (switchAt + fadeSamples + block - 1) / block * block;
    for (int i = switchAt + fadeSamples; i < inStart; ++i)
        ASSERT_EQ(out[(size_t)i], 0.0f) << "at " << i;
    const auto rms = [&out](int from, int length)
    {
        double sum = 0.0;
        for (int i = from; i < from + length; ++i)
            sum += (double)out[(size_t)i] * out[(size_t)i];
        return std::sqrt(sum / length);
    };
    EXPECT_LT(rms(inStart, fadeSamples / 2), 0.1 * rms(inStart + 2 * fadeSamples, 4 * fadeSamples));
    EXPECT_GT(rms(inStart + 2 * fadeSamples, 4 * fadeSamples), 0.01);
    // The largest step between neighbouring samples from index from (at least 1) on.
    const auto largestStepFrom = [](const std::vector<float>& samples, size_t from)
    {
        float largest = 0.0f;
        for (size_t i = from; i < samples.size(); ++i)
            largest = std::max(largest, std::abs(samples[i] - samples[i - 1]));
        return largest;
    };
    const float largestStep = std::max(largestStepFrom(reference, 1),
                                       largestStepFrom(out, (size_t)(inStart + 2 * fadeSamples) + 1));
    for (size_t i = (size_t)switchAt; i < out.size(); ++i)
        ASSERT_LE(std::abs(out[i] - out[i - 1]), 1.5f * largestStep) << "at " << i;
}

// The silence skip waits for the output too: while the last block still rang (Fat's delay and the
// filters' tails after the input stopped), the silent count stays at 0; it starts only after.
TEST(SignalChain, SilenceSkipWaitsWhileTheOutputStillRings)
{
    QuillmarkProcessor processor;
    setParameter(processor, "Fat", 100.0f);
    setParameter(processor, "Body", -5.0f);
    processor.prepareToPlay(rate, blockSize);

    for (int b = 0; b < 40; ++b)
    {
        auto buffer = sineBuffer(2, blockSize, rate, 110.0, 0.5f, b * blockSize);
        process(processor, buffer);
    }

    int ringingBlocks = 0;
    float lastPeak = 1.0f;
    for (int b = 0; b < 600 && processor.getChain().getSilentSamples() < (int)rate; ++b)
    {
        juce::AudioBuffer<float> silence(2, blockSize);
        silence.clear();
        process(processor, silence);
        if (lastPeak >= 1.0e-5f)
        {
            ++ringingBlocks;
            ASSERT_EQ(processor.getChain().getSilentSamples(), 0)
                << "block " << b << " after the input stopped";
        }
        lastPeak = std::max(silence.getMagnitude(0, 0, blockSize), silence.getMagnitude(1, 0, blockSize));
    }
    EXPECT_GT(ringingBlocks, 1); // the output did ring on after the input stopped
    EXPECT_EQ(processor.getChain().getSilentSamples(), (int)rate);
}
