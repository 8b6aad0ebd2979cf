// The block frame around the chain: unprepared and empty blocks, chunking, mono folding, the
// input scrub, recovery from a non-finite output, and the bus layouts.
#include "helpers/ProcessorTestHelpers.h"

#include <gtest/gtest.h>

using namespace TestHelpers;

namespace
{
constexpr double rate = 48000.0;

std::unique_ptr<QuillmarkProcessor> preparedProcessor(int blockSize, double sampleRate = rate)
{
    auto processor = std::make_unique<QuillmarkProcessor>();
    processor->prepareToPlay(sampleRate, blockSize);
    return processor;
}
} // namespace

TEST(BlockFrame, LeavesBuffersAloneBeforePreparationAndWhenEmpty)
{
    QuillmarkProcessor unprepared;
    auto buffer = sineBuffer(2, 64, rate, 440.0);
    const auto original = buffer;
    process(unprepared, buffer);
    EXPECT_TRUE(identical(buffer, original));

    auto prepared = preparedProcessor(64);
    juce::AudioBuffer<float> empty(2, 0), noChannels(0, 64);
    process(*prepared, empty);
    process(*prepared, noChannels);
    EXPECT_EQ(empty.getNumSamples(), 0);
}

TEST(BlockFrame, LongBlocksRunInPreparedSizeChunks)
{
    // One 1000-sample block after preparing 256 must sound exactly like blocks of 256, 256, 256, 232.
    auto chunked = preparedProcessor(256);
    auto reference = preparedProcessor(256);
    for (auto* p : {chunked.get(), reference.get()})
    {
        setParameter(*p, "Up", 40.0f);
        setParameter(*p, "Down", 30.0f);
        setParameter(*p, "Fat", 50.0f);
        setParameter(*p, "Body", -10.0f);
    }

    auto whole = sineBuffer(2, 1000, rate, 220.0);
    const auto input = whole;
    process(*chunked, whole);

    juce::AudioBuffer<float> pieces(2, 1000);
    for (auto [offset, length] : {std::pair{0, 256}, {256, 256}, {512, 256}, {768, 232}})
    {
        juce::AudioBuffer<float> piece(2, length);
        for (int channel = 0; channel < 2; ++channel)
            piece.copyFrom(channel, 0, input, channel, offset, length);
        process(*reference, piece);
        for (int channel = 0; channel < 2; ++channel)
            pieces.copyFrom(channel, offset, piece, channel, 0, length);
    }

    EXPECT_TRUE(identical(whole, pieces));
}

TEST(BlockFrame, MonoBuffersFeedBothChannelsAndReceiveTheirAverage)
{
    auto mono = preparedProcessor(128);
    auto stereo = preparedProcessor(128);
    for (auto* p : {mono.get(), stereo.get()})
        setParameter(*p, "Fat", 100.0f); // the widener makes the two chain channels differ

    for (int block = 0; block < 8; ++block)
    {
        auto monoBuffer = sineBuffer(1, 128, rate, 330.0, 0.5f, block * 128);
        juce::AudioBuffer<float> stereoBuffer(2, 128);
        stereoBuffer.copyFrom(0, 0, monoBuffer, 0, 0, 128);
        stereoBuffer.copyFrom(1, 0, monoBuffer, 0, 0, 128);

        process(*mono, monoBuffer);
        process(*stereo, stereoBuffer);

        for (int i = 0; i < 128; ++i)
        {
            const float expected = stereoBuffer.getSample(0, i) * 0.5f + stereoBuffer.getSample(1, i) * 0.5f;
            ASSERT_EQ(monoBuffer.getSample(0, i), expected) << "block " << block << " sample " << i;
        }
    }
}

TEST(BlockFrame, NonFiniteInputIsScrubbedToZero)
{
    auto scrubbed = preparedProcessor(64);
    auto reference = preparedProcessor(64);

    auto dirty = sineBuffer(2, 64, rate, 440.0);
    auto clean = dirty;
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    for (int i = 0; i < 3; ++i)
    {
        dirty.setSample(i % 2, 10 + i, bad[i]);
        clean.setSample(i % 2, 10 + i, 0.0f);
    }

    process(*scrubbed, dirty);
    process(*reference, clean);
    EXPECT_TRUE(identical(dirty, clean));
}

TEST(BlockFrame, NonFiniteOutputSilencesTheBlockAndStartsAfresh)
{
    // Once the mixer has ramped to the dry side, Mix 0 with Out +6 dB turns a near-maximal input
    // into an infinite output.
    constexpr int size = 4096;
    auto processor = preparedProcessor(size);
    auto fresh = preparedProcessor(size); // the twin that never overflows
    for (auto* p : {processor.get(), fresh.get()})
    {
        setParameter(*p, "Mix", 0.0f);
        setParameter(*p, "Out", 6.0f);
    }

    juce::AudioBuffer<float> huge(2, size);
    huge.clear();
    for (int i = 0; i < size; ++i)
        huge.setSample(0, i, 3.0e38f);
    process(*processor, huge);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < size; ++i)
            ASSERT_EQ(huge.getSample(channel, i), 0.0f);

    // Recovery is a full preparation: the twin gets one explicitly after an ordinary block.
    auto ordinary = sineBuffer(2, size, rate, 440.0);
    process(*fresh, ordinary);
    fresh->prepareToPlay(rate, size);

    auto next = sineBuffer(2, size, rate, 440.0);
    auto expected = next;
    process(*processor, next);
    process(*fresh, expected);
    EXPECT_TRUE(identical(next, expected));
    EXPECT_GT(next.getMagnitude(0, 0, size), 0.0f);
}

TEST(BlockFrame, ZeroBlockSizePreparesForSingleSamples)
{
    auto processor = preparedProcessor(0);
    EXPECT_EQ(processor->getPreparedBlockSize(), 1);
    EXPECT_EQ(processor->processSpec.maximumBlockSize, 1u);

    auto reference = preparedProcessor(1);
    auto buffer = sineBuffer(2, 100, rate, 440.0);
    auto expected = buffer;
    process(*processor, buffer);
    for (int i = 0; i < 100; ++i)
    {
        juce::AudioBuffer<float> one(expected.getArrayOfWritePointers(), 2, i, 1);
        process(*reference, one);
    }
    EXPECT_TRUE(identical(buffer, expected));
}

TEST(BlockFrame, AcceptsOnlyMatchingMonoOrStereoLayouts)
{
    QuillmarkProcessor processor;
    const auto mono = juce::AudioChannelSet::mono(), stereo = juce::AudioChannelSet::stereo(),
               disabled = juce::AudioChannelSet::disabled();

    const struct
    {
        juce::AudioChannelSet input, output;
        bool accepted;
    } cases[] = {
        {mono, mono, true},
        {stereo, stereo, true},
        {mono, stereo, false},
        {stereo, mono, false},
        {disabled, stereo, false},
        {disabled, mono, false},
        {stereo, disabled, false},
        {juce::AudioChannelSet::createLCR(), juce::AudioChannelSet::createLCR(), false},
    };

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(c.input);
        layout.outputBuses.add(c.output);
        EXPECT_EQ(processor.isBusesLayoutSupported(layout), c.accepted)
            << c.input.getDescription() << " -> " << c.output.getDescription();
    }
}

TEST(BlockFrame, HostFacingFacts)
{
    QuillmarkProcessor processor;
    EXPECT_EQ(processor.getName(), "Quillmark");
    EXPECT_EQ(processor.getTailLengthSeconds(), 0.0);
    EXPECT_EQ(processor.getLatencySamples(), 0);
    EXPECT_FALSE(processor.acceptsMidi());
    EXPECT_FALSE(processor.producesMidi());
    EXPECT_EQ(processor.getNumPrograms(), 1);
    EXPECT_EQ(processor.getBus(true, 0)->getName(), "Input");
    EXPECT_EQ(processor.getBus(false, 0)->getName(), "Output");
}

namespace
{
struct HotRun
{
    float peak = 0.0f;
    bool finite = true;
    int silencedBlocks = 0; // blocks the block frame had to clear (a blow-up it recovered from)
};

// The whole chain with every stage on and a gliding sine of the given amplitude.
HotRun runEveryStageOn(double sampleRate, int sound, float amplitude)
{
    QuillmarkProcessor processor;
    processor.setPlayConfigDetails(2, 2, sampleRate, 256);
    processor.prepareToPlay(sampleRate, 256);
    setParameter(processor, "Sound", (float)sound);
    setParameter(processor, "Drive", 50.0f);
    setParameter(processor, "Amp", 1.0f);
    setParameter(processor, "Up", 100.0f);
    setParameter(processor, "Down", 100.0f);
    setParameter(processor, "Fat", 100.0f);
    setParameter(processor, "Body", 0.0f);
    setParameter(processor, "Wah", 100.0f);
    setParameter(processor, "Tone", 100.0f);
    setParameter(processor, "Out", 6.0f);

    HotRun run;
    const int blocks = (int)(0.4 * sampleRate) / 256;
    for (int block = 0; block < blocks; ++block)
    {
        auto buffer =
            sineBuffer(2, 256, sampleRate, 110.0 + 30.0 * block / (double)blocks, amplitude, block * 256);
        process(processor, buffer);
        bool allZero = true;
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < 256; ++i)
            {
                const float sample = buffer.getSample(channel, i);
                run.finite = run.finite && std::isfinite(sample);
                run.peak = std::max(run.peak, std::abs(sample));
                allZero = allZero && sample == 0.0f;
            }
        // Every stage sounds from the first block on, so a whole block of exact zeros can only be
        // the block frame's recovery, which would otherwise hide a blow-up from this test.
        if (allZero && block > 0)
            ++run.silencedBlocks;
    }
    return run;
}
} // namespace

TEST(BlockFrame, EverySoundStaysFiniteAndBoundedAtEveryRate)
{
    // Every stage on, full-scale input, at the edges of the supported rates: any filter designed
    // past Nyquist or any unstable recursion shows up as a blow-up here.
    for (const double rate : {8000.0, 22050.0, 44100.0, 96000.0, 192000.0})
    {
        for (int sound = 0; sound <= 5; ++sound)
        {
            const auto run = runEveryStageOn(rate, sound, 1.0f);
            EXPECT_TRUE(run.finite) << rate << " Hz, sound " << sound;
            EXPECT_EQ(run.silencedBlocks, 0) << rate << " Hz, sound " << sound;
            EXPECT_LT(run.peak, 30.0f) << rate << " Hz, sound " << sound;
            EXPECT_GT(run.peak, 1.0e-3f) << rate << " Hz, sound " << sound;
        }
    }
}

TEST(BlockFrame, AbsurdlyHotInputStillSoundsThroughEverySound)
{
    // A host may hand over any finite float. The Amp stage saturates it first, so every sound
    // must carry on as it does at full scale: no recovery, no silence, nothing unbounded.
    for (int sound = 0; sound <= 5; ++sound)
    {
        const auto run = runEveryStageOn(48000.0, sound, 1.0e12f);
        EXPECT_TRUE(run.finite) << "sound " << sound;
        EXPECT_EQ(run.silencedBlocks, 0) << "sound " << sound;
        EXPECT_LT(run.peak, 30.0f) << "sound " << sound;
        EXPECT_GT(run.peak, 1.0e-2f) << "sound " << sound;
    }
}
