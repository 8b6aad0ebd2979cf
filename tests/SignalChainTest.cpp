// The chain's glue, observed through the processor: the on/off crossfade and bit-exact bypass,
// the silence skip, the dry/wet mix and the model-switch fade.
#include "ProcessorTestHelpers.h"

#include <gtest/gtest.h>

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
        changed.prepareToPlay (rate, blockSize);
        steady.prepareToPlay (rate, blockSize);
    }

    void run (int block, juce::AudioBuffer<float>& changedOut, juce::AudioBuffer<float>& steadyOut, double frequency = 220.0)
    {
        changedOut = sineBuffer (2, blockSize, rate, frequency, 0.5f, block * blockSize);
        steadyOut = changedOut;
        process (changed, changedOut);
        process (steady, steadyOut);
    }
};
} // namespace

TEST (SignalChain, SwitchingOffFadesOverTwentyMillisecondsThenPassesTheInputUntouched)
{
    Twins twins;
    juce::AudioBuffer<float> out, processed;
    for (int block = 0; block < 4; ++block)
        twins.run (block, out, processed);
    ASSERT_TRUE (identical (out, processed));

    setParameter (twins.changed, "OnOff", 0.0f);
    const int fadeSamples = (int) (0.02 * rate); // 960
    const float step = 1.0f / (float) fadeSamples;
    float fade = 1.0f;
    int sampleIndex = 0;

    for (int block = 4; block < 12; ++block)
    {
        twins.run (block, out, processed);
        const auto dry = sineBuffer (2, blockSize, rate, 220.0, 0.5f, block * blockSize);
        for (int i = 0; i < blockSize; ++i, ++sampleIndex)
        {
            if (sampleIndex < fadeSamples)
            {
                fade = std::max (fade - step, 0.0f);
                for (int channel = 0; channel < 2; ++channel)
                    ASSERT_EQ (out.getSample (channel, i),
                               dry.getSample (channel, i) * (1.0f - fade) + processed.getSample (channel, i) * fade)
                        << "sample " << sampleIndex;
            }
            else
            {
                for (int channel = 0; channel < 2; ++channel)
                    ASSERT_EQ (out.getSample (channel, i), dry.getSample (channel, i)) << "sample " << sampleIndex;
            }
        }
    }
    EXPECT_TRUE (twins.changed.getChain().bypassed.load());
}

TEST (SignalChain, SwitchingOnFadesBackIn)
{
    QuillmarkProcessor processor;
    setParameter (processor, "OnOff", 0.0f);
    processor.prepareToPlay (rate, blockSize);

    auto off = sineBuffer (2, blockSize, rate, 220.0);
    const auto input = off;
    process (processor, off);
    ASSERT_TRUE (identical (off, input)); // off from the first block: no fade at all

    setParameter (processor, "OnOff", 1.0f);
    for (int block = 1; block <= 4; ++block)
    {
        auto buffer = sineBuffer (2, blockSize, rate, 220.0, 0.5f, block * blockSize);
        process (processor, buffer);
    }
    // 960 steps of 1/960 land a rounding error short of 1; the next sample reaches it.
    EXPECT_NEAR (processor.getChain().getBypassFade(), 1.0f, 1.0e-4f);
    EXPECT_LT (processor.getChain().getBypassFade(), 1.0f);
    auto buffer = sineBuffer (2, blockSize, rate, 220.0, 0.5f, 5 * blockSize);
    process (processor, buffer);
    EXPECT_EQ (processor.getChain().getBypassFade(), 1.0f);
}

TEST (SignalChain, ASecondOfSilenceStopsProcessingAndOneSampleRestartsIt)
{
    QuillmarkProcessor processor;
    processor.prepareToPlay (rate, blockSize);
    const int hold = (int) rate;

    // The networks answer silence with a constant that the tone highpass removes, so the output
    // settles first; a second after that, processing stops and the output is exactly zero.
    juce::AudioBuffer<float> silence (2, blockSize);
    const int total = 2 * hold;
    for (int done = 0; done < total; done += blockSize)
    {
        silence.clear();
        process (processor, silence);
        if (done < total - hold / 2)
            continue;
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < blockSize; ++i)
                ASSERT_EQ (silence.getSample (channel, i), 0.0f) << "at " << done + i;
    }
    EXPECT_EQ (processor.getChain().getSilentSamples(), hold);

    silence.clear();
    silence.setSample (0, 100, 0.001f);
    process (processor, silence);
    EXPECT_EQ (processor.getChain().getSilentSamples(), 0);
    float peak = 0.0f;
    for (int channel = 0; channel < 2; ++channel)
        peak = std::max (peak, silence.getMagnitude (channel, 0, blockSize));
    EXPECT_GT (peak, 0.0f);
}

TEST (SignalChain, MixZeroGivesTheDryInputTimesTheOutputGain)
{
    for (const float outDecibels : { 0.0f, -6.0f })
    {
        QuillmarkProcessor processor;
        setParameter (processor, "Mix", 0.0f);
        setParameter (processor, "Out", outDecibels);
        setParameter (processor, "Sound", 1.0f);
        setParameter (processor, "Drive", 40.0f);
        processor.prepareToPlay (rate, blockSize);

        const float gain = std::pow (10.0f, plainValue (processor, "Out") / 20.0f);
        for (int block = 0; block < 30; ++block)
        {
            auto buffer = sineBuffer (2, blockSize, rate, 220.0, 0.5f, block * blockSize);
            const auto dry = buffer;
            process (processor, buffer);
            if (block < 20) // the mixer's own 50 ms ramp from the wet side
                continue;
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < blockSize; ++i)
                    ASSERT_NEAR (buffer.getSample (channel, i), dry.getSample (channel, i) * gain, 1.0e-6f);
        }
    }
}

TEST (SignalChain, SoundChangesAfterATwelveMillisecondFadeOut)
{
    QuillmarkProcessor processor;
    processor.prepareToPlay (rate, 256);
    juce::AudioBuffer<float> buffer;
    auto run = [&] (int block)
    {
        buffer = sineBuffer (2, 256, rate, 220.0, 0.5f, block * 256);
        process (processor, buffer);
    };

    run (0);
    EXPECT_EQ (processor.getChain().getCurrentModel(), 3);

    setParameter (processor, "Sound", 1.0f);
    run (1);
    run (2);
    EXPECT_EQ (processor.getChain().getCurrentModel(), 3); // 512 of the 576 fade samples done
    run (3);
    EXPECT_EQ (processor.getChain().getCurrentModel(), 1);
}
