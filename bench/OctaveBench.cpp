// Cost of the two octave voices at 48 kHz stereo, 512-sample blocks, full setting. The counter
// "realTime" is processing time / audio duration (0.01 = 1 % of one core in real time).
#include "dsp/OctaveDown.h"
#include "dsp/OctaveUp.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double benchRate = 48000.0;
constexpr int benchBlock = 512;
constexpr int sourceSeconds = 2;

// A plucked two-note guitar figure with a little noise: enough partials to keep every band and bin
// of both voices busy.
std::vector<float> makeSource (int channel)
{
    std::vector<float> source ((size_t) (sourceSeconds * benchRate));
    juce::Random random (1234 + channel);
    for (size_t i = 0; i < source.size(); ++i)
    {
        const double t = (double) i / benchRate;
        const double pluck = std::exp (-3.0 * std::fmod (t, 0.5));
        double v = 0.0;
        for (int h = 1; h <= 8; ++h)
            v += std::sin (juce::MathConstants<double>::twoPi * 110.0 * h * t) / h +
                 0.5 * std::sin (juce::MathConstants<double>::twoPi * 164.8 * h * t) / h;
        source[i] = (float) (0.25 * pluck * v) + 0.01f * (random.nextFloat() - 0.5f);
    }
    return source;
}

void setRealTimeCounter (benchmark::State& state)
{
    const double audioSeconds = (double) state.iterations() * benchBlock / benchRate;
    state.counters["realTime"] =
        benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

juce::SmoothedValue<float> fullSetting()
{
    juce::SmoothedValue<float> amount;
    amount.reset (benchRate, 0.0);
    amount.setCurrentAndTargetValue (100.0f);
    return amount;
}
} // namespace

static void OctaveUpFull (benchmark::State& state)
{
    const auto sourceLeft = makeSource (0), sourceRight = makeSource (1);
    std::vector<float> left (benchBlock), right (benchBlock);
    OctaveUp stage;
    stage.prepare (benchRate);
    auto amount = fullSetting();
    size_t position = 0;

    for (auto _ : state)
    {
        std::copy_n (sourceLeft.begin() + (long) position, benchBlock, left.begin());
        std::copy_n (sourceRight.begin() + (long) position, benchBlock, right.begin());
        stage.process (left.data(), right.data(), benchBlock, amount);
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
        position = (position + benchBlock) % (sourceLeft.size() - benchBlock);
    }
    setRealTimeCounter (state);
}
BENCHMARK (OctaveUpFull);

static void OctaveDownFull (benchmark::State& state)
{
    const auto cleanLeft = makeSource (0), cleanRight = makeSource (1);
    std::vector<float> left (benchBlock), right (benchBlock);
    OctaveDown stage;
    stage.prepare (benchRate);
    auto amount = fullSetting();
    size_t position = 0;

    for (auto _ : state)
    {
        std::copy_n (cleanLeft.begin() + (long) position, benchBlock, left.begin());
        std::copy_n (cleanRight.begin() + (long) position, benchBlock, right.begin());
        stage.process (cleanLeft.data() + position, cleanRight.data() + position, left.data(), right.data(),
                       benchBlock, amount);
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
        position = (position + benchBlock) % (cleanLeft.size() - benchBlock);
    }
    setRealTimeCounter (state);
}
BENCHMARK (OctaveDownFull);
