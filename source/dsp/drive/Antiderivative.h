// Anti-aliased memoryless curves for the drive core: first-order antiderivative anti-aliasing run
// at twice the host rate between two short polyphase half-band filters.
//
// A curve f run sample by sample at the host rate folds every harmonic it makes above Nyquist back
// into the audio band. Run instead as the mean of f over the straight line from the previous input
// to this one, (F(x1) - F(x0)) / (x1 - x0) with F the antiderivative of f, the corners the curve
// puts into the signal are smoothed before they are sampled, and the folded harmonics fall by about
// 6 dB per octave more than with the plain curve. That mean is also a one-sample average, which
// costs the highest harmonics some level (at 44.1 kHz up to 4 dB at 12 kHz); at twice the rate
// it costs a quarter of that, and the doubled rate leaves the harmonics between the host's Nyquist
// and the doubled rate's to the decimating half-band instead of folding them.
//
// The differences are taken in double precision: F grows with |x| while its differences between
// neighbouring samples are small, and in single precision the quotient would be mostly rounding.
#pragma once

#include <array>
#include <cmath>

namespace Dsp
{
// log(cosh(x)) for any x without overflow.
inline double logCosh(double x) noexcept
{
    constexpr double log2 = 0.69314718055994530942;
    // From |x| = 20 on, log1p(exp(-2|x|)) is below 4.3e-18, under half a unit in the last place of
    // |x| (at least 1.8e-15 there), so adding it leaves |x| exactly as it is: skipping the two
    // calls gives the same bits, and a hard-driven curve spends most of its samples out there.
    constexpr double negligibleFrom = 20.0;
    const double a = std::abs(x);
    if (a >= negligibleFrom)
        return a - log2;
    return a + std::log1p(std::exp(-2.0 * a)) - log2;
}

// Odd soft knee: the identity up to `knee`, beyond it knee + width * tanh((|v| - knee) / width).
struct SoftKneeCurve
{
    double knee = 0.6, width = 0.3;

    double operator()(double v) const noexcept
    {
        const double magnitude = std::abs(v);
        if (magnitude <= knee)
            return v;
        return std::copysign(knee + width * std::tanh((magnitude - knee) / width), v);
    }

    // Even antiderivative, zero at 0: v^2 / 2 inside the knee, then knee^2 / 2 + knee (|v| - knee)
    // + width^2 log cosh((|v| - knee) / width).
    double integral(double v) const noexcept
    {
        const double magnitude = std::abs(v);
        if (magnitude <= knee)
            return 0.5 * v * v;
        const double beyond = magnitude - knee;
        return 0.5 * knee * knee + knee * beyond + width * width * logCosh(beyond / width);
    }
};

// ceiling * tanh(gain * y / ceiling).
struct TanhClipCurve
{
    double ceiling = 1.0, gain = 1.0;

    double operator()(double y) const noexcept { return ceiling * std::tanh(gain * y / ceiling); }

    // ceiling^2 / gain * log cosh(gain * y / ceiling).
    double integral(double y) const noexcept
    {
        return ceiling * ceiling / gain * logCosh(gain * y / ceiling);
    }
};

// atan(slope v) / normalisation.
struct AtanClipCurve
{
    double slope = 1.0, normalisation = 1.0;

    double operator()(double v) const noexcept { return std::atan(slope * v) / normalisation; }

    // (v atan(slope v) - log(1 + slope^2 v^2) / (2 slope)) / normalisation, even and zero at 0.
    double integral(double v) const noexcept
    {
        const double s = slope * v;
        return (v * std::atan(s) - std::log1p(s * s) / (2.0 * slope)) / normalisation;
    }
};

// One curve run with first-order antiderivative anti-aliasing; holds the previous input.
class Antiderivative
{
public:
    void reset() noexcept
    {
        previousInput = 0.0;
        previousIntegral = 0.0;
    }

    // Sets the previous input without producing output (while the curve is switched off), so that
    // the curve starts from the signal it joins when it is switched on.
    void follow(double x) noexcept { previousInput = x; }

    // The curve's parameters may change between runs: the integral at the previous input is taken
    // again with the curve about to be used, before the first sample of a run.
    template <typename Curve>
    void begin(const Curve& curve) noexcept
    {
        previousIntegral = curve.integral(previousInput);
    }

    template <typename Curve>
    double process(const Curve& curve, double x) noexcept
    {
        const double integral = curve.integral(x);
        const double step = x - previousInput;
        // Where the two inputs (nearly) coincide the quotient is ill-conditioned; its limit is the
        // curve at the midpoint.
        const double y = std::abs(step) > nearlyEqual ? (integral - previousIntegral) / step
                                                      : curve(0.5 * (x + previousInput));
        previousInput = x;
        previousIntegral = integral;
        return y;
    }

private:
    static constexpr double nearlyEqual = 1.0e-6;
    double previousInput = 0.0, previousIntegral = 0.0;
};

// Coefficients of polyphase IIR half-bands: two parallel chains of first-order allpass sections in
// z^-2, elliptic designs, listed alternately for the first and the second chain.
struct ShortHalfBand
{
    // Order 7, transition band 0.25 +- 0.1 of the doubled rate: pass band flat to 1e-5 dB up to 30 %
    // of the host rate, stop band -53 dB from 70 % of it. Up and down together delay low frequencies
    // by about 1.3 host samples, far less than linear-phase filters of the same rejection.
    static constexpr std::array<double, 3> coefficients{0.12845634944242793, 0.42956674073969198,
                                                        0.79067550364969963};
};

struct SteepHalfBand
{
    // Order 15, pass band edge at 49 % of the host rate: flat to 1e-5 dB up and down together up to
    // 49 %, stop band -60 dB from 51 %. For curves whose output keeps the whole band (a sound whose
    // own lowpass may open to 49 % of the rate); up and down delay low frequencies by about 2.4 host
    // samples.
    static constexpr std::array<double, 7> coefficients{
        0.097600117025417474, 0.32421075451506692, 0.5610986978791942, 0.7416316382434055,
        0.85908849282499355,  0.93154195996318379, 0.97955333638514219};
};

// 2x up- and down-conversion with a polyphase half-band of the given design. Plain state, copyable
// without allocation.
template <typename Design>
class PolyphaseHalfBand
{
public:
    static constexpr auto coefficients = Design::coefficients;

    void reset() noexcept { *this = PolyphaseHalfBand{}; }

    // One host sample in, two samples at the doubled rate out (the earlier first).
    void up(double x, double& first, double& second) noexcept
    {
        first = runChain(upState, 0, x);
        second = runChain(upState, 1, x);
    }

    // Two samples at the doubled rate in (the earlier first), one host sample out.
    double down(double first, double second) noexcept
    {
        return 0.5 * (runChain(downState, 0, second) + runChain(downState, 1, first));
    }

private:
    // Per chain and section: the previous input and output of the section.
    struct Section
    {
        double input = 0.0, output = 0.0;
    };
    using ChainState = std::array<Section, coefficients.size()>;

    static double runChain(ChainState& state, int chain, double x) noexcept
    {
        for (size_t i = (size_t)chain; i < coefficients.size(); i += 2)
        {
            auto& s = state[i];
            const double y = coefficients[i] * (x - s.output) + s.input;
            s.input = x;
            s.output = y;
            x = y;
        }
        return x;
    }

    ChainState upState{}, downState{};
};

using HalfBandPair = PolyphaseHalfBand<ShortHalfBand>;

// The first-order antiderivative's mean over one step is, on the linear part of a curve, the
// average of two neighbouring samples: a response of cos(w / 2) that at twice the rate still takes
// 2.9 dB off 49 % of the host rate. The inverse of that average, (1 + b) / (1 + b z^-1), with its
// pole just inside the unit circle, brings the band back within
// (1 - b)^2 (1 - cos w) / (2 (1 + b^2 + 2 b cos w)): 0.011 dB at 49 % of the host rate for b = 0.93.
// It lifts the top of the doubled rate's band (up to 29 dB at its Nyquist) as well, where the
// decimating half-band's stop band lies.
class MeanDroopCompensation
{
public:
    static constexpr double pole = 0.93;

    void reset() noexcept { previous = 0.0; }

    double process(double x) noexcept
    {
        previous = (1.0 + pole) * x - pole * previous;
        return previous;
    }

private:
    double previous = 0.0;
};

// The mean's droop left as it is: where the band above 30 % of the host rate does not matter.
struct NoDroopCompensation
{
    void reset() noexcept {}
    double process(double x) noexcept { return x; }
};

// Host samples after which the half-band chains of `Design` have forgotten their input to below
// 1e-10 of it: every section's pole lies at minus its coefficient per host sample, so the slowest
// one decays as its coefficient to the n-th power.
template <typename Design>
constexpr int halfBandMemorySamples() noexcept
{
    double largest = 0.0;
    for (const double c : Design::coefficients)
        largest = c > largest ? c : largest;
    int samples = 0;
    for (double remaining = 1.0; remaining >= 1.0e-10; remaining *= largest)
        ++samples;
    return samples;
}

// A curve run at twice the host rate with antiderivative anti-aliasing, between the half-bands of
// `Design`, the mean's droop compensated or not. While the curve is off (`bypass`) the signal
// passes unchanged, as without this stage, and switching the curve on starts from filters that
// already hold the signal (only the delay steps in, with no transient of empty filters). Running
// the half-bands on every bypassed sample for that would cost as much as the curve itself, so a
// long bypass only keeps its latest input: when the curve comes back the filters are run over the
// last `memory` samples from rest, which leaves them where running all along would have, to within
// 1e-10 of the signal (the older input has died away in the filters). For the first `memory`
// samples after the curve was on the filters keep running, as they still hold its output.
template <typename Design, typename Compensation>
class OversampledCurveWith
{
public:
    static constexpr int memory = halfBandMemorySamples<Design>();

    void reset() noexcept
    {
        filters.reset();
        curve.reset();
        compensation.reset();
        history.fill(0.0);
        historyPosition = 0;
        bypassedWhileRunning = memory; // filters at rest hold exactly a history of silence
        filtersBehind = false;
    }

    template <typename Curve>
    void begin(const Curve& c) noexcept
    {
        catchUp();
        curve.begin(c);
    }

    template <typename Curve>
    double process(const Curve& c, double x) noexcept
    {
        catchUp();
        bypassedWhileRunning = 0;
        double first = 0.0, second = 0.0;
        filters.up(x, first, second);
        first = compensation.process(curve.process(c, first));
        second = compensation.process(curve.process(c, second));
        return filters.down(first, second);
    }

    double bypass(double x) noexcept
    {
        history[(size_t)historyPosition] = x;
        historyPosition = historyPosition + 1 == memory ? 0 : historyPosition + 1;
        if (bypassedWhileRunning < memory)
        {
            ++bypassedWhileRunning;
            runBypassed(x);
        }
        else
        {
            filtersBehind = true;
        }
        return x;
    }

private:
    void runBypassed(double x) noexcept
    {
        double first = 0.0, second = 0.0;
        filters.up(x, first, second);
        curve.follow(second);
        filters.down(first, second);
    }

    // Brings the filters up to the signal after a long bypass: the latest `memory` inputs, oldest
    // first, from rest.
    void catchUp() noexcept
    {
        if (!filtersBehind)
            return;
        filtersBehind = false;
        filters.reset();
        for (int k = 0; k < memory; ++k)
            runBypassed(history[(size_t)((historyPosition + k) % memory)]);
    }

    PolyphaseHalfBand<Design> filters;
    Antiderivative curve;
    Compensation compensation;
    std::array<double, (size_t)memory> history{};
    int historyPosition = 0;
    int bypassedWhileRunning = memory;
    bool filtersBehind = false;
};

// The pedal sounds' excess knee and clip: the short half-bands, delaying the signal by about 1.5
// host samples (the half-bands' 1.3 and the antiderivative's quarter).
using OversampledCurve = OversampledCurveWith<ShortHalfBand, NoDroopCompensation>;

// A curve that keeps the whole band flat: the steep half-band and the mean's droop compensated. On
// a linear part of the curve the response stays within 0.02 dB up to 49 % of the host rate. It
// delays low frequencies by about 2.4 host samples (the half-bands; the mean's quarter sample and
// the compensation's lead cancel).
using FlatOversampledCurve = OversampledCurveWith<SteepHalfBand, MeanDroopCompensation>;
} // namespace Dsp
