// The processor's exact output, pinned: every sound, at rest and with every stage on, rendered at
// 48 kHz and reduced to a 64-bit FNV-1a hash of the output's bits. Work on the speed of the chain
// must leave the sound bit for bit as it is; this test says so the moment anything moves by one
// bit. The pedal networks run on the portable four-wide path here (the wider paths agree with it
// only within rounding).
//
// A deliberate change of sound changes these hashes: the failure message prints the new value.
#include "dsp/network/PedalNetwork.h"
#include "helpers/ProcessorTestHelpers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>

namespace
{
struct PinnedCase
{
    const char* what;
    const char* sound;
    bool allStages;
    float drive; // 0 for the default
    std::uint64_t hash;
};

// Test names show what is rendered (the pinned hash would rename the test with every meant change
// of sound).
void PrintTo(const PinnedCase& c, std::ostream* os)
{
    *os << c.what;
}

std::uint64_t fnv1a(std::uint64_t hash, const float* samples, int numSamples)
{
    for (int i = 0; i < numSamples; ++i)
    {
        std::uint32_t bits = 0;
        std::memcpy(&bits, samples + i, sizeof bits);
        for (int byte = 0; byte < 4; ++byte)
        {
            hash ^= (bits >> (8 * byte)) & 0xffu;
            hash *= 0x100000001b3ull;
        }
    }
    return hash;
}

// A plucked low E with a few harmonics, re-plucked every 0.3 s, the right channel a little quieter
// and later, then a second of silence so that tails, gates and the silence skip are in it too.
std::uint64_t renderHash(const PinnedCase& c)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    const int playing = (int)(1.5 * rate), total = playing + (int)rate;

    QuillmarkProcessor processor;
    const juce::StringArray sounds{"Warp", "Fuzz", "Mouse", "Wooly", "Saw", "Bassy"};
    TestHelpers::setParameter(processor, "Sound", (float)sounds.indexOf(c.sound));
    if (c.allStages)
        for (auto [id, value] : {std::pair{"Up", 100.0f},
                                 {"Down", 100.0f},
                                 {"Fat", 100.0f},
                                 {"Body", 0.0f},
                                 {"Amp", 1.0f},
                                 {"Drive", 30.0f},
                                 {"Gate", 60.0f},
                                 {"Tone", 30.0f}})
            TestHelpers::setParameter(processor, id, value);
    if (c.drive != 0.0f)
        TestHelpers::setParameter(processor, "Drive", c.drive);
    processor.prepareToPlay(rate, blockSize);

    std::uint64_t hash = 0xcbf29ce484222325ull;
    juce::AudioBuffer<float> buffer(2, blockSize);
    for (int offset = 0; offset < total; offset += blockSize)
    {
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < blockSize; ++i)
            {
                const int n = offset + i - 40 * channel;
                double x = 0.0;
                if (n >= 0 && n < playing)
                {
                    const double t = (double)n / rate, sincePluck = std::fmod(t, 0.3);
                    for (int harmonic = 1; harmonic <= 5; ++harmonic)
                        x += std::sin(juce::MathConstants<double>::twoPi * 82.41 * harmonic * t) / harmonic;
                    x *= 0.35 * std::exp(-5.0 * sincePluck) * (channel == 0 ? 1.0 : 0.8);
                }
                buffer.setSample(channel, i, (float)x);
            }
        TestHelpers::process(processor, buffer);
        for (int channel = 0; channel < 2; ++channel)
            hash = fnv1a(hash, buffer.getReadPointer(channel), blockSize);
    }
    return hash;
}

class ChainOutputPin : public testing::TestWithParam<PinnedCase>
{
protected:
    void SetUp() override { ASSERT_TRUE(PedalNetwork::setPath(PedalNetwork::Path::sse2)); }
    void TearDown() override { PedalNetwork::setPath(PedalNetwork::bestPath()); }
};

TEST_P(ChainOutputPin, IsBitForBitUnchanged)
{
    const auto& c = GetParam();
    const std::uint64_t hash = renderHash(c);
    EXPECT_EQ(hash, c.hash) << c.what
                            << ": the output changed; if the change of sound is meant, the new value is 0x"
                            << std::hex << hash << "ull";
}

const PinnedCase pinnedCases[] = {
    {"Warp at rest", "Warp", false, 0.0f, 0x39cfcd5253cea1aull},
    {"Fuzz at rest", "Fuzz", false, 0.0f, 0xa16177832644c6fcull},
    {"Mouse at rest", "Mouse", false, 0.0f, 0xbe86f50c567d8253ull},
    {"Wooly at rest", "Wooly", false, 0.0f, 0x2a121064620b9324ull},
    {"Saw at rest", "Saw", false, 0.0f, 0x6f8214ca95584f4bull},
    {"Bassy at rest", "Bassy", false, 0.0f, 0xe99df35f6e9470f0ull},
    {"Warp, every stage on", "Warp", true, 0.0f, 0xcb46e46a9c4d210dull},
    {"Fuzz, every stage on", "Fuzz", true, 0.0f, 0xe328042b6c565997ull},
    {"Mouse, every stage on", "Mouse", true, 0.0f, 0xeab9fa42aa5b2a6full},
    {"Wooly, every stage on", "Wooly", true, 0.0f, 0x8f6a1ff0b1a1cca5ull},
    {"Saw, every stage on", "Saw", true, 0.0f, 0xe0787af33531ef92ull},
    {"Bassy, every stage on", "Bassy", true, 0.0f, 0xe440968b260fb036ull},
    // Far past the conditioning range: the anti-aliased knee and clip of the drive excess at work.
    {"Fuzz at full Drive", "Fuzz", false, 50.0f, 0x1592a06ad51df50bull},
    {"Mouse at full Drive", "Mouse", false, 50.0f, 0xf0b32a4bf8f44de5ull},
    {"Wooly at full Drive", "Wooly", false, 50.0f, 0x99a108f8de21e295ull},
    {"Warp at full Drive", "Warp", false, 50.0f, 0x57b6b61d279a7ed5ull},
};

INSTANTIATE_TEST_SUITE_P(EverySound, ChainOutputPin, testing::ValuesIn(pinnedCases));
} // namespace
