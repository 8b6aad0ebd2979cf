// Signals and measurements shared by the stage tests: sines, noise, steady control values, the
// amplitude of one frequency in a recorded signal, and the peak of a stretch of one.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

namespace StageTest
{
constexpr double pi = 3.14159265358979323846;
constexpr double twoPi = 2.0 * pi;

inline std::vector<float> sine(double frequency, double sampleRate, int numSamples, float amplitude = 1.0f)
{
    std::vector<float> samples((size_t)numSamples);
    for (int i = 0; i < numSamples; ++i)
        samples[(size_t)i] = amplitude * (float)std::sin(twoPi * frequency * i / sampleRate);
    return samples;
}

// Amplitude of the component at `frequency` in samples [start, start + length), by correlation with
// a sine and a cosine. Exact for whole periods; close enough for many periods.
inline double amplitudeAt(const std::vector<float>& samples, double frequency, double sampleRate, int start,
                          int length)
{
    std::complex<double> sum = 0.0;
    for (int i = start; i < start + length; ++i)
        sum += (double)samples[(size_t)i] * std::polar(1.0, -twoPi * frequency * i / sampleRate);
    return 2.0 * std::abs(sum) / length;
}

// Uniform noise in [-amplitude, amplitude), repeatable by seed.
inline std::vector<float> noise(int numSamples, juce::int64 seed, float amplitude = 0.5f)
{
    juce::Random random(seed);
    std::vector<float> samples((size_t)numSamples);
    for (auto& s : samples)
        s = amplitude * (2.0f * random.nextFloat() - 1.0f);
    return samples;
}

// A control that holds `value` from the first sample.
inline juce::SmoothedValue<float> steadyAmount(double sampleRate, float value)
{
    juce::SmoothedValue<float> amount;
    amount.reset(sampleRate, 0.0);
    amount.setCurrentAndTargetValue(value);
    return amount;
}

inline double decibels(double gain)
{
    return 20.0 * std::log10(gain);
}

// Largest magnitude in samples [start, end).
inline float peakOf(const std::vector<float>& samples, int start, int end)
{
    float peak = 0.0f;
    for (int i = start; i < end; ++i)
        peak = std::max(peak, std::abs(samples[(size_t)i]));
    return peak;
}

// `a` followed by `b`.
inline std::vector<float> concatenate(std::vector<float> a, const std::vector<float>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Number of samples of a whole number of periods of `frequency` close to `seconds`.
inline int wholePeriods(double frequency, double sampleRate, double seconds)
{
    const double periods = std::max(1.0, std::round(seconds * frequency));
    return (int)std::round(periods * sampleRate / frequency);
}
} // namespace StageTest
