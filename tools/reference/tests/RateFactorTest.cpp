// Rendering the circuit references at twice the rate, for networks that run at 88.2 kHz: the same
// circuit and converters, so every second sample is the 44.1 kHz render exactly, and the samples
// in between come from the same band-limited signal (not held or interpolated from the others).
#include "ReferenceModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace qmref;

namespace
{
constexpr double pi = 3.14159265358979323846;

// A hard-driven tone, so that the circuits' edges fill the band up to the converter.
std::vector<float> drivenTone(size_t length)
{
    std::vector<float> x(length);
    for (size_t i = 0; i < length; ++i)
        x[i] = static_cast<float>(0.6 * std::sin(2.0 * pi * 1244.5 * static_cast<double>(i) / modelRate));
    return x;
}

// Energy of x between lowHz and the Nyquist frequency of `rate` (DFT bins 10 Hz apart, by direct
// sums), against the whole energy of x.
double shareAbove(const std::vector<float>& x, double rate, double lowHz)
{
    double total = 0.0;
    for (float v : x)
        total += static_cast<double>(v) * v;
    const double n = static_cast<double>(x.size());
    double above = 0.0;
    for (double f = lowHz; f < rate / 2.0; f += 10.0)
    {
        double re = 0.0, im = 0.0;
        for (size_t i = 0; i < x.size(); ++i)
        {
            const double phase = 2.0 * pi * f * static_cast<double>(i) / rate;
            re += x[i] * std::cos(phase);
            im -= x[i] * std::sin(phase);
        }
        // Each 10 Hz step stands for rate / n / 10 of the DFT's bins; both sides of the spectrum.
        above += 2.0 * (re * re + im * im) / n * (rate / n / 10.0);
    }
    return above / total;
}
} // namespace

TEST(ReferenceRate, TwiceTheRateKeepsEveryBaseRateSampleAndTheConverterBand)
{
    const auto input = drivenTone(8820);
    for (int model = 1; model <= 3; ++model)
    {
        SCOPED_TRACE("model " + std::to_string(model));
        auto base = makeReferenceModel(model), fast = makeReferenceModel(model);
        base->setConditioning(1.0);
        fast->setConditioning(1.0);
        ASSERT_TRUE(fast->setRateFactor(2));
        EXPECT_EQ(fast->rateFactor(), 2);
        const auto slow = base->process(input), twice = fast->process(input);
        ASSERT_EQ(twice.size(), 2 * slow.size());
        size_t differing = 0;
        for (size_t i = 0; i < slow.size(); ++i)
            differing += std::memcmp(&slow[i], &twice[2 * i], sizeof(float)) != 0;
        EXPECT_EQ(differing, 0u);

        // The 13.2 kHz converter going down leaves little above 30 kHz; a sample-and-hold of the
        // 44.1 kHz render would put the fundamental's image at 42.9 kHz only 27 dB down.
        const std::vector<float> settled(twice.begin() + 4410, twice.end());
        EXPECT_LT(10.0 * std::log10(shareAbove(settled, 2.0 * modelRate, 30000.0)), -40.0);

        // The network's input at the doubled rate: the circuit's own, band-limited by the
        // converter going up (the 8th-order 19 kHz Butterworth puts the tone's image at 42.9 kHz
        // 57 dB down; zero-stuffed or held, it would be at 0 or -27 dB).
        const auto netInput = fast->inputAtOutputRate(input);
        ASSERT_EQ(netInput.size(), 2 * input.size());
        EXPECT_LT(10.0 * std::log10(shareAbove(netInput, 2.0 * modelRate, 30000.0)), -50.0);
    }
}

TEST(ReferenceRate, FactorsThatCannotBeRenderedAreRefused)
{
    struct Case
    {
        int model, factor;
        bool possible;
    };
    // The circuits keep every (oversampling / factor)-th oversampled sample: 8x for Fuzz and Mouse,
    // 4x for Wooly; the synth voices' front end is tuned to 44.1 kHz.
    for (const Case c : {Case{1, 2, true}, Case{2, 4, true}, Case{3, 2, true}, Case{3, 8, false},
                         Case{1, 3, false}, Case{1, 0, false}, Case{4, 2, false}, Case{5, 1, true}})
    {
        auto reference = makeReferenceModel(c.model);
        EXPECT_EQ(reference->setRateFactor(c.factor), c.possible) << c.model << " at " << c.factor;
        EXPECT_EQ(reference->rateFactor(), c.possible ? c.factor : 1) << c.model << " at " << c.factor;
    }
}
