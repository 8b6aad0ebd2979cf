// Cost of the two octave voices at 48 kHz stereo in 512-sample blocks at full setting, as a
// fraction of real time (BenchHelpers). Every iteration copies the next block of a guitar-like
// signal into the channels; "Stages/InputRefreshOnly" in the stage benchmarks measures that copy.
#include "BenchHelpers.h"
#include "dsp/stages/OctaveDown.h"
#include "dsp/stages/OctaveUp.h"

#include <algorithm>
#include <array>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

using BlockFeeder = BenchHelpers::BlockFeeder<blockSize>;

juce::SmoothedValue<float> fullSetting()
{
    juce::SmoothedValue<float> amount;
    amount.reset(sampleRate, 0.5);
    amount.setCurrentAndTargetValue(100.0f);
    return amount;
}

void octaveUpFull(benchmark::State& state)
{
    OctaveUp stage;
    stage.prepare({sampleRate, 8192, 2});
    auto amount = fullSetting();
    BlockFeeder block(sampleRate);
    for (auto _ : state)
    {
        block.next();
        stage.process(block.left.data(), block.right.data(), blockSize, amount);
        benchmark::DoNotOptimize(block.left.data());
        benchmark::ClobberMemory();
    }
    BenchHelpers::reportRealtimeFraction(state, blockSize, sampleRate);
}

void octaveDownFull(benchmark::State& state)
{
    OctaveDown stage;
    stage.prepare({sampleRate, 8192, 2});
    auto amount = fullSetting();
    // The clean signal is the same as the main one, as after an Amp stage that is off.
    BlockFeeder clean(sampleRate), block(sampleRate);
    for (auto _ : state)
    {
        clean.next();
        block.next();
        stage.process(clean.left.data(), clean.right.data(), block.left.data(), block.right.data(), blockSize,
                      amount);
        benchmark::DoNotOptimize(block.left.data());
        benchmark::ClobberMemory();
    }
    BenchHelpers::reportRealtimeFraction(state, blockSize, sampleRate);
}
} // namespace

BENCHMARK(octaveUpFull)->Name("Stages/OctaveUp/100");
BENCHMARK(octaveDownFull)->Name("Stages/OctaveDown/100");
