// The synth voices: silence and a closed gate give silence, a held level settles to the value the
// blend gives by hand, the sub-octave sounds an octave below the note, and the filter is brighter
// at the onset than once the note has settled. The oversampler passes the audio band unchanged;
// its causal kind has no look-ahead.
#include "SynthReference.h"
#include "Oversampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>

using namespace qmref;

namespace
{
constexpr double pi = 3.14159265358979323846;

std::vector<float> sine(double frequency, double amplitude, size_t length)
{
    std::vector<float> out(length);
    for (size_t i = 0; i < length; ++i)
        out[i] = static_cast<float>(amplitude *
                                    std::sin(2.0 * pi * frequency * static_cast<double>(i) / modelRate));
    return out;
}

// A unit sine at the model rate, in double precision (the oversampler's own type).
std::vector<double> unitSine(double frequency, size_t length)
{
    std::vector<double> out(length);
    for (size_t i = 0; i < length; ++i)
        out[i] = std::sin(2.0 * pi * frequency * static_cast<double>(i) / modelRate);
    return out;
}

// Amplitude of one frequency over samples [begin, end) of a signal at `rate`.
template <typename Sample>
double toneAmplitude(const std::vector<Sample>& x, double frequency, size_t begin, size_t end,
                     double rate = modelRate)
{
    std::complex<double> sum;
    for (size_t i = begin; i < end; ++i)
        sum += static_cast<double>(x[i]) *
               std::polar(1.0, -2.0 * pi * frequency * static_cast<double>(i) / rate);
    return 2.0 * std::abs(sum) / static_cast<double>(end - begin);
}

// Share of the energy above `frequency` over [begin, end): one-pole high-passed energy over total.
double brightness(const std::vector<float>& x, size_t begin, size_t end)
{
    double high = 0.0, total = 0.0, previous = 0.0;
    for (size_t i = begin; i < end; ++i)
    {
        const double difference = x[i] - previous; // first difference: +6 dB per octave
        previous = x[i];
        high += difference * difference;
        total += static_cast<double>(x[i]) * x[i];
    }
    return high / total;
}

struct VoiceCase
{
    const char* name;
    SynthVoice voice;
};
const VoiceCase voices[] = {{"saw", SynthVoices::saw}, {"bassy", SynthVoices::bassy}};
} // namespace

TEST(SynthReference, SilenceAndSignalsBelowTheGateGiveSilence)
{
    for (const auto& v : voices)
    {
        SynthReference synth(v.voice);
        const auto silent = synth.process(std::vector<float>(4096, 0.0f));
        for (float y : silent)
            ASSERT_EQ(y, 0.0f) << v.name;
        // -70 dB: the envelope sits near L = -1/3, far below the gate.
        const auto quiet = synth.process(sine(220.0, 3e-4, 22050));
        double peak = 0.0;
        for (float y : quiet)
            peak = std::max(peak, static_cast<double>(std::abs(y)));
        EXPECT_LT(peak, 1e-6) << v.name;
    }
}

// A held positive level: the envelope follows it (L = (20 log10 0.3 + 60) / 30, gate open, level
// tracking 10^(levelTracking x 30 (L - 1.5) / 20)), the Schmitt trigger fires once so the square is -1 at
// full envelope, the ramp has finished by 3 s and both low-passes pass DC:
// y = tracking x (fuzzMix tanh(fuzzDrive 0.3) - subMix).
TEST(SynthReference, HeldLevelSettlesToTheBlendWorkedOutByHand)
{
    for (const auto& v : voices)
    {
        SynthReference synth(v.voice);
        const auto y = synth.process(std::vector<float>(3 * 44100, 0.3f));
        // (Away from the end of the buffer, where the band-limiting filter runs out of signal.)
        const double level = (20.0 * std::log10(0.3 + 1e-5) + 60.0) / 30.0;
        const double expected = v.voice.outputScale * SynthReference::dynamics(v.voice, level) *
                                (v.voice.fuzzMix * std::tanh(v.voice.fuzzDrive * 0.3) - v.voice.subMix);
        EXPECT_NEAR(y[y.size() - 1000], expected, 1e-4) << v.name;
    }
}

TEST(SynthReference, SubOctaveSoundsAnOctaveBelowTheNote)
{
    for (const auto& v : voices)
    {
        SynthReference synth(v.voice);
        const auto x = sine(196.0, 0.2, 44100);
        const auto y = synth.process(x);
        const double sub = toneAmplitude(y, 98.0, 22050, 44100);
        const double note = toneAmplitude(y, 196.0, 22050, 44100);
        // The square at the sub-octave through the settled filter: its fundamental, 4/pi x subMix
        // at the level's tracking, is hardly touched by the low-passes at 98 Hz.
        const double level = SynthReference::features(x)[3 * 40000];
        const double expected =
            4.0 / pi * v.voice.subMix * v.voice.outputScale * SynthReference::dynamics(v.voice, level);
        EXPECT_NEAR(sub, expected, 0.15 * expected) << v.name;
        EXPECT_GT(note, 0.1 * sub) << v.name;
    }
}

TEST(SynthReference, FilterOpensAtTheOnsetAndSettlesDarker)
{
    for (const auto& v : voices)
    {
        SynthReference synth(v.voice);
        const auto y = synth.process(sine(330.0, 0.3, 3 * 44100));
        const double early = brightness(y, 441, 4410);                   // 10 to 100 ms after the onset
        const double late = brightness(y, 2 * 44100 + 22050, 3 * 44100); // ramp finished
        EXPECT_GT(early, 2.0 * late) << v.name;
    }
}

TEST(Oversampler, RoundTripKeepsTheAudioBandAndRemovesImages)
{
    for (int factor : {4, 8})
    {
        const Oversampler oversampler(factor);
        const std::vector<double> x = unitSine(15000.0, 8192);
        const auto up = oversampler.upsample(x);
        ASSERT_EQ(up.size(), x.size() * static_cast<size_t>(factor));
        // The upsampled sine is a clean 15 kHz sine at every sub-step (no image of it left).
        for (size_t i = 2000; i < 6000; ++i)
            for (int k = 0; k < factor; ++k)
                ASSERT_NEAR(up[i * static_cast<size_t>(factor) + static_cast<size_t>(k)],
                            std::sin(2.0 * pi * 15000.0 *
                                     (static_cast<double>(i) + static_cast<double>(k) / factor) / modelRate),
                            2e-3);
        const auto down = oversampler.downsample(up);
        ASSERT_EQ(down.size(), x.size());
        for (size_t i = 2000; i < 6000; ++i)
            ASSERT_NEAR(down[i], x[i], 2e-3);
    }
}

TEST(Oversampler, CausalKindHasNoLookAheadPassesTheGuitarBandAndRemovesImages)
{
    for (int factor : {4, 8})
    {
        const Oversampler oversampler = Oversampler::causal(factor);
        const double fastRate = modelRate * factor;

        // An impulse: nothing comes out before it, going up or coming down.
        std::vector<double> impulse(512, 0.0);
        impulse[200] = 1.0;
        const auto up = oversampler.upsample(impulse);
        ASSERT_EQ(up.size(), impulse.size() * static_cast<size_t>(factor));
        for (size_t i = 0; i < 200 * static_cast<size_t>(factor); ++i)
            ASSERT_EQ(up[i], 0.0) << factor << " up " << i;
        const auto down = oversampler.downsample(up);
        ASSERT_EQ(down.size(), impulse.size());
        for (size_t i = 0; i < 200; ++i)
            ASSERT_EQ(down[i], 0.0) << factor << " down " << i;
        EXPECT_GT(*std::max_element(down.begin() + 200, down.end()), 0.1);

        // 1 kHz (the heart of the guitar band) and 5 kHz through the round trip: within 0.1 dB.
        // Whole cycles of each tone (441 and 4410 samples) so the measurement has no leakage.
        for (double frequency : {1000.0, 5000.0})
        {
            const auto y = oversampler.downsample(oversampler.upsample(unitSine(frequency, 44100)));
            EXPECT_NEAR(20.0 * std::log10(toneAmplitude(y, frequency, 4410, 44100)), 0.0, 0.1)
                << factor << " " << frequency;
        }

        // Tones going up: the first image (44.1 kHz - f) of 10 kHz is at least 40 dB below the
        // tone, and of 5 kHz at least 48 dB (the filter falls 48 dB per octave above 19 kHz).
        for (const auto& [frequency, floorDb] : {std::pair{10000.0, -40.0}, std::pair{5000.0, -48.0}})
        {
            const auto fast = oversampler.upsample(unitSine(frequency, 44100));
            const size_t begin = 4410 * static_cast<size_t>(factor),
                         end = 44100 * static_cast<size_t>(factor);
            const double tone = toneAmplitude(fast, frequency, begin, end, fastRate);
            const double image = toneAmplitude(fast, modelRate - frequency, begin, end, fastRate);
            EXPECT_NEAR(tone, 1.0, 0.02) << factor << " " << frequency;
            EXPECT_LT(20.0 * std::log10(image / tone), floorDb) << factor << " " << frequency;
        }
    }
}
