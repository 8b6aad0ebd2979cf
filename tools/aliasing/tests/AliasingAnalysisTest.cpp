// The aliasing figures on signals whose answer is known in closed form.
#include "AliasingAnalysis.h"

#include <cmath>
#include <gtest/gtest.h>

namespace
{
constexpr double pi = 3.14159265358979323846;

struct Partial
{
    double hz, amplitude, phase;
};

std::vector<float> synthesise(const std::vector<Partial>& partials, double rate, double seconds)
{
    std::vector<float> samples((std::size_t)(rate * seconds));
    for (std::size_t i = 0; i < samples.size(); ++i)
    {
        double x = 0.0;
        for (const auto& p : partials)
            x += p.amplitude * std::sin(2.0 * pi * p.hz * (double)i / rate + p.phase);
        samples[i] = (float)x;
    }
    return samples;
}

// A distorted tone: odd and even harmonics falling off, plus a sub-octave (a half-harmonic, which
// belongs to the grid).
std::vector<Partial> harmonicTone(double f0)
{
    std::vector<Partial> partials{{f0 / 2.0, 0.05, 0.3}};
    for (int k = 1; k <= 14; ++k)
        partials.push_back({k * f0, 0.3 / (k * k), 0.7 * k});
    return partials;
}

double energyOf(const std::vector<Partial>& partials)
{
    double sum = 0.0;
    for (const auto& p : partials)
        sum += p.amplitude * p.amplitude / 2.0;
    return sum;
}
} // namespace

// An inharmonic tone of known level measures at that level, whether it falls between harmonics,
// just outside a grid line's band, near Nyquist or next to DC, at each rate the tool runs, and
// with or without a DC offset.
TEST(AliasingAnalysis, InharmonicToneMeasuresAtItsLevel)
{
    constexpr double f0 = 1244.5;
    struct Case
    {
        double rate, inharmonicHz, levelDb;
    };
    const Case cases[] = {
        {48000.0, 3 * f0 + 311.0, -20.0}, // between a harmonic and a half-harmonic
        {48000.0, 4 * f0 + 12.0, -40.0},  // 12 Hz beside the fourth harmonic
        {44100.0, 21000.0, -30.0},        // near Nyquist, where foldback lands first
        {96000.0, 700.0, -60.0},          // below the fundamental
        {44100.0, 17.0, -45.0},           // subsonic, next to DC
    };

    for (const auto& c : cases)
    {
        auto partials = harmonicTone(f0);
        const double harmonicEnergy = energyOf(partials);
        // Amplitude that puts the tone at levelDb of the whole (harmonics + tone).
        const double share = std::pow(10.0, c.levelDb / 10.0);
        const double amplitude = std::sqrt(2.0 * harmonicEnergy * share / (1.0 - share));
        partials.push_back({c.inharmonicHz, amplitude, 1.1});

        AliasingAnalysis::Settings settings;
        settings.sampleRate = c.rate;
        auto samples = synthesise(partials, c.rate, 1.0);
        const auto figures = AliasingAnalysis::analyse(samples, settings);
        EXPECT_NEAR(figures.aliasDb, c.levelDb, 0.1) << c.inharmonicHz << " Hz at " << c.rate;

        // An offset far louder than the tone changes nothing.
        for (auto& s : samples)
            s += 2.0f;
        EXPECT_NEAR(AliasingAnalysis::analyse(samples, settings).aliasDb, c.levelDb, 0.1)
            << c.inharmonicHz << " Hz at " << c.rate << " with an offset";
    }
}

// Harmonics and half-harmonics alone are not aliasing, even with a DC offset; their levels read
// back as synthesised.
TEST(AliasingAnalysis, HarmonicSignalMeasuresVeryLowAndReadsItsHarmonics)
{
    constexpr double f0 = 1244.5;
    for (const double rate : {44100.0, 48000.0, 96000.0})
    {
        auto partials = harmonicTone(f0);
        partials.push_back({2.5 * f0, 0.02, 0.0});
        auto samples = synthesise(partials, rate, 1.0);
        for (auto& s : samples)
            s += 0.01f;

        AliasingAnalysis::Settings settings;
        settings.sampleRate = rate;
        const auto figures = AliasingAnalysis::analyse(samples, settings);
        EXPECT_LT(figures.aliasDb, -80.0) << rate;

        EXPECT_NEAR(figures.harmonicsDb[0], 0.0, 1e-9);
        for (int k = 2; k <= AliasingAnalysis::numHarmonics; ++k)
            EXPECT_NEAR(figures.harmonicsDb[(std::size_t)k - 1], -40.0 * std::log10((double)k), 0.05)
                << "harmonic " << k << " at " << rate;
    }
}

// Harmonics above Nyquist have no level rather than a made-up one.
TEST(AliasingAnalysis, HarmonicsAboveNyquistAreMissing)
{
    AliasingAnalysis::Settings settings;
    settings.sampleRate = 16000.0;
    settings.fundamental = 1000.0;
    const auto figures = AliasingAnalysis::analyse(synthesise({{1000.0, 0.5, 0.0}}, 16000.0, 0.5), settings);
    EXPECT_FALSE(std::isnan(figures.harmonicsDb[6])); // 7 kHz
    EXPECT_TRUE(std::isnan(figures.harmonicsDb[7]));  // 8 kHz: Nyquist
    EXPECT_TRUE(std::isnan(figures.harmonicsDb[9]));
}
