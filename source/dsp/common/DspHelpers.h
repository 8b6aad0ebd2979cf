// Small numeric helpers shared by every stage of the chain: one-pole coefficients, decibels to gain, the cookbook
// biquad designs (double precision), a transposed direct form II section and the smoothstep curve.
#pragma once

#include <algorithm>
#include <cmath>

namespace Dsp
{
constexpr double pi = 3.14159265358979323846;
constexpr double twoPi = 2.0 * pi;

// One-pole smoothing coefficient k for y += (x - y) * k, from a corner frequency in Hz. Computed in
// the precision of its arguments (double, or float for the stages that design in float), so each
// stage keeps the coefficient it was voiced with.
template <typename T>
inline T onePoleForFrequency(T frequency, T sampleRate)
{
    return T(1) - std::exp(-T(twoPi) * frequency / sampleRate);
}

// One-pole smoothing coefficient from a time constant in seconds, in the arguments' precision.
template <typename T>
inline T onePoleForTime(T seconds, T sampleRate)
{
    return T(1) - std::exp(T(-1) / (seconds * sampleRate));
}

// One-pole smoothing coefficient from a time constant already counted in samples.
template <typename T>
inline T onePoleForSamples(T samples)
{
    return T(1) - std::exp(T(-1) / samples);
}

// A level in decibels as a gain, in single precision (10^(dB/20), no floor: -inf gives 0).
inline float decibelsToGain(float decibels) noexcept
{
    return std::pow(10.0f, decibels / 20.0f);
}

// Work buffers hold at least this many samples, whatever the prepared block size: a host that
// hands over longer blocks than it announced is then still served in place, and the gate's
// per-sample store can take a whole piece of that length.
constexpr int minimumWorkSamples = 8192;

// Design frequencies that are constants of a stage are held below 45 % of the sample rate, so
// that no section sits at or above Nyquist at low sample rates.
inline double capDesignFrequency(double frequency, double sampleRate)
{
    return std::min(0.45 * sampleRate, frequency);
}

// The chain's control glide: a quarter of the way to the target every 11.6 ms (512 samples at
// 44.1 kHz), stepped every 32 samples on a clock that runs across calls, so that the sound does not
// depend on how the host cuts its blocks.
namespace ControlGlide
{
constexpr int stepSamples = 32;
constexpr double remainingPerReference = 0.75; // left of a step after one reference period
constexpr double referenceSeconds = 512.0 / 44100.0;

// Share of the way to the target covered per step at this sample rate.
inline float shareFor(double sampleRate)
{
    return (float)(1.0 - std::pow(remainingPerReference, stepSamples / (referenceSeconds * sampleRate)));
}

// One step; the glide arrives (takes its target exactly) once this close or no longer moving in float.
inline float toward(float current, float target, float share, float snap) noexcept
{
    const float next = current + (target - current) * share;
    return (next == current || std::abs(target - next) <= snap) ? target : next;
}
} // namespace ControlGlide

template <typename T>
inline T smoothstep(T s)
{
    return s * s * (T(3) - T(2) * s);
}

// Normalised biquad coefficients (a0 = 1).
struct BiquadCoefficients
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
};

namespace Cookbook
{
// The Audio EQ Cookbook designs. `alpha` is passed in where callers specify it directly; the
// helpers below derive it from Q or shelf slope.
inline double alphaForQ(double w0, double q)
{
    return std::sin(w0) / (2.0 * q);
}

inline double alphaForSlope(double w0, double gainDb, double slope)
{
    const double A = std::pow(10.0, gainDb / 40.0);
    return std::sin(w0) / 2.0 * std::sqrt((A + 1.0 / A) * (1.0 / slope - 1.0) + 2.0);
}

inline BiquadCoefficients normalise(double b0, double b1, double b2, double a0, double a1, double a2)
{
    return {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

inline BiquadCoefficients lowpass(double frequency, double q, double sampleRate)
{
    const double w0 = twoPi * frequency / sampleRate;
    const double cosW0 = std::cos(w0), alpha = alphaForQ(w0, q);
    return normalise((1.0 - cosW0) / 2.0, 1.0 - cosW0, (1.0 - cosW0) / 2.0, 1.0 + alpha, -2.0 * cosW0,
                     1.0 - alpha);
}

inline BiquadCoefficients highpass(double frequency, double q, double sampleRate)
{
    const double w0 = twoPi * frequency / sampleRate;
    const double cosW0 = std::cos(w0), alpha = alphaForQ(w0, q);
    return normalise((1.0 + cosW0) / 2.0, -(1.0 + cosW0), (1.0 + cosW0) / 2.0, 1.0 + alpha, -2.0 * cosW0,
                     1.0 - alpha);
}

inline BiquadCoefficients peaking(double frequency, double gainDb, double q, double sampleRate)
{
    const double w0 = twoPi * frequency / sampleRate;
    const double A = std::pow(10.0, gainDb / 40.0);
    const double cosW0 = std::cos(w0), alpha = alphaForQ(w0, q);
    return normalise(1.0 + alpha * A, -2.0 * cosW0, 1.0 - alpha * A, 1.0 + alpha / A, -2.0 * cosW0,
                     1.0 - alpha / A);
}

inline BiquadCoefficients lowShelf(double frequency, double gainDb, double slope, double sampleRate)
{
    const double w0 = twoPi * frequency / sampleRate;
    const double A = std::pow(10.0, gainDb / 40.0);
    const double cosW0 = std::cos(w0), alpha = alphaForSlope(w0, gainDb, slope);
    const double twoRootAAlpha = 2.0 * std::sqrt(A) * alpha;
    return normalise(
        A * ((A + 1.0) - (A - 1.0) * cosW0 + twoRootAAlpha), 2.0 * A * ((A - 1.0) - (A + 1.0) * cosW0),
        A * ((A + 1.0) - (A - 1.0) * cosW0 - twoRootAAlpha), (A + 1.0) + (A - 1.0) * cosW0 + twoRootAAlpha,
        -2.0 * ((A - 1.0) + (A + 1.0) * cosW0), (A + 1.0) + (A - 1.0) * cosW0 - twoRootAAlpha);
}

inline BiquadCoefficients highShelf(double frequency, double gainDb, double slope, double sampleRate)
{
    const double w0 = twoPi * frequency / sampleRate;
    const double A = std::pow(10.0, gainDb / 40.0);
    const double cosW0 = std::cos(w0), alpha = alphaForSlope(w0, gainDb, slope);
    const double twoRootAAlpha = 2.0 * std::sqrt(A) * alpha;
    return normalise(
        A * ((A + 1.0) + (A - 1.0) * cosW0 + twoRootAAlpha), -2.0 * A * ((A - 1.0) + (A + 1.0) * cosW0),
        A * ((A + 1.0) + (A - 1.0) * cosW0 - twoRootAAlpha), (A + 1.0) - (A - 1.0) * cosW0 + twoRootAAlpha,
        2.0 * ((A - 1.0) - (A + 1.0) * cosW0), (A + 1.0) - (A - 1.0) * cosW0 - twoRootAAlpha);
}
} // namespace Cookbook

// One biquad section's state in transposed direct form II.
template <typename T>
struct BiquadState
{
    T z1 = 0, z2 = 0;

    template <typename Coefficients>
    inline T process(const Coefficients& c, T x) noexcept
    {
        const T y = T(c.b0) * x + z1;
        z1 = T(c.b1) * x - T(c.a1) * y + z2;
        z2 = T(c.b2) * x - T(c.a2) * y;
        return y;
    }

    void clear() noexcept { z1 = z2 = 0; }
};
} // namespace Dsp
