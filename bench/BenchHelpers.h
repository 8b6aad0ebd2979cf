// Shared benchmark helpers: a guitar-like test signal fed in blocks, and the real-time fraction
// counter.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace BenchHelpers
{
// Processing time per second of audio (0.01 = 1 % of one core in real time), from the benchmark's
// own timing: the counter holds the audio seconds processed, as an inverted rate.
inline void reportRealtimeFraction(benchmark::State& state, double samplesPerIteration, double sampleRate)
{
    state.counters["realtime_fraction"] =
        benchmark::Counter((double)state.iterations() * samplesPerIteration / sampleRate,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// One second of a plucked-string-like tone: a few harmonics of 110 Hz with a decaying envelope,
// re-plucked every quarter second, so that no stage sees silence.
inline std::vector<float> guitarLikeSignal(double sampleRate)
{
    std::vector<float> signal((size_t)sampleRate);
    for (size_t i = 0; i < signal.size(); ++i)
    {
        const double t = (double)i / sampleRate;
        const double sinceOnset = std::fmod(t, 0.25);
        const double envelope = 0.4 * std::exp(-sinceOnset * 6.0);
        double sample = 0.0;
        for (int harmonic = 1; harmonic <= 6; ++harmonic)
            sample += std::sin(2.0 * 3.14159265358979 * 110.0 * harmonic * t) / harmonic;
        signal[i] = (float)(envelope * sample);
    }
    return signal;
}

// Feeds successive blocks of one second of the guitar-like signal, the right channel a little
// quieter than the left, so that stereo paths see two different channels.
template <int blockSize>
class BlockFeeder
{
public:
    explicit BlockFeeder(double sampleRate)
        : signal(guitarLikeSignal(sampleRate))
    {
    }

    void next() noexcept
    {
        if (position + blockSize > signal.size())
            position = 0;
        std::copy_n(signal.begin() + (long)position, blockSize, left.begin());
        for (size_t i = 0; i < (size_t)blockSize; ++i)
            right[i] = 0.9f * signal[position + i];
        position += blockSize;
    }

    std::array<float, blockSize> left{}, right{};

private:
    std::vector<float> signal;
    size_t position = 0;
};
} // namespace BenchHelpers
