// The demo inputs measured as a listener would check a recording: the length, the level, no DC,
// silent edges, the bass's lowest note in tune and the drum loop's tempo; and quillmark-render's
// --channels option run as a user runs it, on a mono phrase.
#include "DemoInputs.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <cstring>
#include <sys/wait.h>

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double rate = DemoInputs::sampleRate;

struct KindCase
{
    DemoInputs::Kind kind;
    // The guitar phrase is kept bit for bit as it has always been, offset included (about
    // -60 dBFS of DC from its plucked-string excitation); every other kind is made without any.
    bool dcFree = true;
};

void PrintTo(const KindCase& c, std::ostream* os)
{
    *os << DemoInputs::name(c.kind);
}

class EveryKind : public ::testing::TestWithParam<KindCase>
{
};

// The pitch of a short stretch by normalised autocorrelation: the shortest lag whose correlation
// is a local peak above `confidence`. 0 when nothing periodic enough is there (a rest, an attack,
// two notes in one window).
double pitchOf(const std::vector<float>& audio, size_t start, size_t window, double sampleRate,
               double lowestHz, double highestHz)
{
    constexpr double confidence = 0.9;
    const auto correlation = [&](size_t lag)
    {
        double product = 0.0, a = 0.0, b = 0.0;
        for (size_t n = start; n < start + window; ++n)
        {
            product += (double)audio[n] * audio[n + lag];
            a += (double)audio[n] * audio[n];
            b += (double)audio[n + lag] * audio[n + lag];
        }
        return a > 0.0 && b > 0.0 ? product / std::sqrt(a * b) : 0.0;
    };
    const auto shortest = (size_t)(sampleRate / highestHz), longest = (size_t)(sampleRate / lowestHz);
    if (start + window + longest + 1 > audio.size())
        return 0.0;
    for (size_t lag = shortest + 1; lag < longest; ++lag)
    {
        const double before = correlation(lag - 1), here = correlation(lag), after = correlation(lag + 1);
        if (here > confidence && here >= before && here >= after)
        {
            // The peak between samples, from the parabola through the three.
            const double offset = 0.5 * (before - after) / (before - 2.0 * here + after);
            return sampleRate / ((double)lag + offset);
        }
    }
    return 0.0;
}
} // namespace

TEST_P(EveryKind, IsARepeatableRecordingOfTheDocumentedShape)
{
    const auto kind = GetParam().kind;
    const auto audio = DemoInputs::make(kind);
    EXPECT_EQ(audio, DemoInputs::make(kind)) << "not deterministic";

    const double seconds = (double)audio.size() / rate;
    EXPECT_GE(seconds, 8.0);
    EXPECT_LE(seconds, 12.0);

    double sum = 0.0;
    float peak = 0.0f;
    for (const auto sample : audio)
    {
        ASSERT_TRUE(std::isfinite(sample));
        sum += sample;
        peak = std::max(peak, std::abs(sample));
    }
    EXPECT_NEAR(20.0 * std::log10(peak), -6.0, 0.05) << "peak in dBFS";
    if (GetParam().dcFree)
    {
        EXPECT_LT(std::abs(sum / (double)audio.size()), 1.0e-4) << "DC offset";
    }

    // Starts and ends on silence: a phrase cut mid-note clicks when it is looped or rendered.
    EXPECT_LT(std::abs(audio.front()), 1.0e-3f);
    EXPECT_LT(std::abs(audio.back()), 1.0e-3f);
}

INSTANTIATE_TEST_SUITE_P(DemoInputs, EveryKind,
                         ::testing::Values(KindCase{DemoInputs::Kind::guitar, false},
                                           KindCase{DemoInputs::Kind::lead}, KindCase{DemoInputs::Kind::bass},
                                           KindCase{DemoInputs::Kind::drums},
                                           KindCase{DemoInputs::Kind::keys}),
                         [](const auto& kindInfo)
                         { return std::string(DemoInputs::name(kindInfo.param.kind)); });

TEST(DemoInputs, TheGuitarPhraseIsTheOneEveryPresetWasMeasuredOn)
{
    // Loudness matching and preset tuning were done on this exact phrase; any change to it (or to
    // PluckedString) silently moves every figure measured so far. FNV-1a over the sample bits.
    const auto audio = DemoInputs::make(DemoInputs::Kind::guitar);
    std::uint64_t hash = 14695981039346656037ull;
    for (const auto sample : audio)
    {
        std::uint32_t bits;
        std::memcpy(&bits, &sample, sizeof bits);
        for (int byte = 0; byte < 4; ++byte)
            hash = (hash ^ ((bits >> (8 * byte)) & 0xffu)) * 1099511628211ull;
    }
    EXPECT_EQ(audio.size(), (size_t)(9.0 * rate));
    constexpr std::uint64_t recordedHash =
        0x2c5aeb3b48e0af52ull; // of the phrase as quillmark-demo has always written it
    EXPECT_EQ(hash, recordedHash) << std::hex << hash;
}

TEST(DemoInputs, TheBassReachesDownToTheOpenEStringInTune)
{
    const auto audio = DemoInputs::make(DemoInputs::Kind::bass);
    const double openE = 440.0 * std::pow(2.0, (28 - 69) / 12.0); // 41.20 Hz

    // Bass fundamentals only: block means of 4 samples are low-pass enough and make the search cheap.
    constexpr int decimation = 4;
    const double lowRate = rate / decimation;
    std::vector<float> low(audio.size() / decimation, 0.0f);
    for (size_t i = 0; i < low.size(); ++i)
        for (int n = 0; n < decimation; ++n)
            low[i] += audio[i * decimation + (size_t)n] / decimation;

    // Pitch every 50 ms over windows of five periods of the open E; the lowest pitch heard is the
    // open E, in tune, and no window is periodic below it.
    const auto window = (size_t)(0.12 * lowRate), hop = (size_t)(0.05 * lowRate);
    double lowest = 1000.0;
    int pitched = 0;
    for (size_t start = 0; start + window < low.size(); start += hop)
        if (const double hz = pitchOf(low, start, window, lowRate, 30.0, 250.0); hz > 0.0)
        {
            ++pitched;
            lowest = std::min(lowest, hz);
        }
    EXPECT_GT(pitched, 50) << "windows with a clear pitch";
    EXPECT_NEAR(lowest, openE, 0.25) << "Hz";
}

TEST(DemoInputs, TheDrumLoopRepeatsEveryTwoBarsAtAGrooveTempo)
{
    // The loudness envelope in 5 ms frames; the loop's first pass matches its second best when the
    // lag is two bars (8 beats), which must fall between 100 and 120 BPM.
    const auto audio = DemoInputs::make(DemoInputs::Kind::drums);
    constexpr int frame = 220;
    std::vector<double> envelope(audio.size() / frame, 0.0);
    for (size_t i = 0; i < envelope.size(); ++i)
        for (int n = 0; n < frame; ++n)
            envelope[i] += std::abs(audio[i * frame + (size_t)n]);

    const double frameSeconds = frame / rate;
    const auto correlation = [&](size_t lag)
    {
        const size_t span = (size_t)(2.0 / frameSeconds); // the first two seconds against the lagged ones
        double product = 0.0, a = 0.0, b = 0.0;
        for (size_t i = 0; i < span; ++i)
        {
            product += envelope[i] * envelope[i + lag];
            a += envelope[i] * envelope[i];
            b += envelope[i + lag] * envelope[i + lag];
        }
        return product / std::sqrt(a * b);
    };
    size_t bestLag = 0;
    double best = -1.0;
    for (auto lag = (size_t)(3.5 / frameSeconds); lag < (size_t)(5.5 / frameSeconds); ++lag)
        if (const double c = correlation(lag); c > best)
            best = c, bestLag = lag;

    const double bpm = 8.0 * 60.0 / (bestLag * frameSeconds);
    EXPECT_GE(bpm, 100.0);
    EXPECT_LE(bpm, 120.0);
    EXPECT_GT(best, 0.8) << "the second pass does not repeat the first";
}

namespace
{
// A folder of its own per test, removed afterwards.
struct RenderCommand : ::testing::Test
{
    juce::TemporaryFile folderName;
    juce::File folder = folderName.getFile();

    void SetUp() override { ASSERT_TRUE(folder.createDirectory()); }
    void TearDown() override { folder.deleteRecursively(); }

    void writeWav(const juce::File& file, const juce::AudioBuffer<float>& audio)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(
            file.createOutputStream().release(), rate, (unsigned int)audio.getNumChannels(), 24, {}, 0));
        ASSERT_NE(writer, nullptr);
        ASSERT_TRUE(writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples()));
    }

    juce::AudioBuffer<float> readWav(const juce::File& file)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader(
            wav.createReaderFor(file.createInputStream().release(), true));
        if (reader == nullptr)
            return {};
        juce::AudioBuffer<float> audio((int)reader->numChannels, (int)reader->lengthInSamples);
        reader->read(&audio, 0, audio.getNumSamples(), 0, true, true);
        return audio;
    }

    int render(const juce::String& arguments)
    {
        const auto command = juce::String("\"") + QUILLMARK_RENDER_PATH + "\" " + arguments + " 2>/dev/null";
        const int status = std::system(command.toRawUTF8());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Two seconds of the guitar phrase: notes, so that the widener has something to spread.
    juce::AudioBuffer<float> monoPhrase()
    {
        const auto phrase = DemoInputs::make(DemoInputs::Kind::guitar);
        juce::AudioBuffer<float> audio(1, (int)(2.0 * rate));
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample(0, i, phrase[(size_t)i]);
        return audio;
    }
};
} // namespace

TEST_F(RenderCommand, ChannelsTwoPlaysAMonoFileIntoStereoSoThatFatWidensIt)
{
    const auto input = folder.getChildFile("mono.wav");
    writeWav(input, monoPhrase());

    const auto stereo = folder.getChildFile("stereo.wav"), mono = folder.getChildFile("mono-out.wav");
    ASSERT_EQ(render("\"" + input.getFullPathName() + "\" \"" + stereo.getFullPathName() +
                     "\" --channels 2 --set Fat=100"),
              0);
    ASSERT_EQ(render("\"" + input.getFullPathName() + "\" \"" + mono.getFullPathName() + "\" --set Fat=100"),
              0);

    const auto wide = readWav(stereo);
    ASSERT_EQ(wide.getNumChannels(), 2);
    EXPECT_EQ(wide.getNumSamples(), (int)(2.0 * rate));
    double side = 0.0, left = 0.0;
    for (int i = 0; i < wide.getNumSamples(); ++i)
    {
        const double l = wide.getSample(0, i), r = wide.getSample(1, i);
        side += (l - r) * (l - r);
        left += l * l;
    }
    EXPECT_GT(left, 0.0);
    EXPECT_GT(side, 0.01 * left) << "the two sides are (nearly) the same: Fat had no effect";

    // Without the option the file's own channel count is kept.
    EXPECT_EQ(readWav(mono).getNumChannels(), 1);
}

TEST_F(RenderCommand, ChannelsOneRefusesAStereoFileAndBadCountsAreRejected)
{
    const auto input = folder.getChildFile("stereo.wav");
    juce::AudioBuffer<float> stereo(2, 4410);
    stereo.clear();
    writeWav(input, stereo);

    const auto output = folder.getChildFile("out.wav");
    EXPECT_EQ(render("\"" + input.getFullPathName() + "\" \"" + output.getFullPathName() + "\" --channels 1"),
              1);
    EXPECT_FALSE(output.exists());
    EXPECT_EQ(render("\"" + input.getFullPathName() + "\" \"" + output.getFullPathName() + "\" --channels 3"),
              2);
    EXPECT_FALSE(output.exists());
}
