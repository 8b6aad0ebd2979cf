// Cost of the Amp, Fat, Body and tone stages at 48 kHz stereo in 512-sample blocks, each at its
// fullest setting, as a fraction of real time (BenchHelpers). Every iteration copies the next block
// of a guitar-like signal into the work channels; "Stages/InputRefreshOnly" measures that copy alone.
#include "BenchHelpers.h"
#include "dsp/stages/AmpStage.h"
#include "dsp/stages/BodyStage.h"
#include "dsp/stages/FatStage.h"
#include "dsp/stages/ToneFilter.h"

#include <algorithm>
#include <array>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

using BlockFeeder = BenchHelpers::BlockFeeder<blockSize>;

juce::SmoothedValue<float> steady(float value)
{
    juce::SmoothedValue<float> smoother;
    smoother.reset(sampleRate, 0.05);
    smoother.setCurrentAndTargetValue(value);
    return smoother;
}

void finishIteration(BlockFeeder& block)
{
    benchmark::DoNotOptimize(block.left.data());
    benchmark::DoNotOptimize(block.right.data());
    benchmark::ClobberMemory();
}

void ampStageOn(benchmark::State& state)
{
    AmpStage stage;
    stage.prepare({sampleRate, (juce::uint32)blockSize, 2});
    BlockFeeder block(sampleRate);
    bool first = true;
    for (auto _ : state)
    {
        block.next();
        stage.process(block.left.data(), block.right.data(), blockSize, true, first);
        first = false;
        finishIteration(block);
    }
    BenchHelpers::reportRealtimeFraction(state, blockSize, sampleRate);
}

void fatStageFull(benchmark::State& state)
{
    FatStage stage;
    stage.prepare({sampleRate, (juce::uint32)blockSize, 2});
    auto fat = steady(100.0f);
    BlockFeeder block(sampleRate);
    for (auto _ : state)
    {
        block.next();
        stage.process(block.left.data(), block.right.data(), blockSize, 100.0f, fat);
        finishIteration(block);
    }
    BenchHelpers::reportRealtimeFraction(state, blockSize, sampleRate);
}

void bodyStageFull(benchmark::State& state)
{
    BodyStage stage;
    stage.prepare({sampleRate, (juce::uint32)blockSize, 2});
    auto gain = steady(1.0f); // Body at 0 dB
    // The clean signal is the same as the main one, as after an Amp stage that is off.
    BlockFeeder clean(sampleRate), block(sampleRate);
    for (auto _ : state)
    {
        clean.next();
        block.next();
        stage.process(clean.left.data(), clean.right.data(), block.left.data(), block.right.data(), blockSize,
                      gain, 1.0f);
        finishIteration(block);
    }
    BenchHelpers::reportRealtimeFraction(state, blockSize, sampleRate);
}

void toneFilterClosed(benchmark::State& state)
{
    ToneFilter filter;
    filter.prepare({sampleRate, (juce::uint32)blockSize, 2});
    BlockFeeder block(sampleRate);
    for (auto _ : state)
    {
        block.next();
        // Tone 0: both filters in the path.
        filter.applyTone(block.left.data(), block.right.data(), blockSize, 0.0f);
        finishIteration(block);
    }
    BenchHelpers::reportRealtimeFraction(state, blockSize, sampleRate);
}

void refreshOnly(benchmark::State& state)
{
    BlockFeeder block(sampleRate);
    for (auto _ : state)
    {
        block.next();
        finishIteration(block);
    }
    BenchHelpers::reportRealtimeFraction(state, blockSize, sampleRate);
}
} // namespace

BENCHMARK(ampStageOn)->Name("Stages/Amp/on");
BENCHMARK(fatStageFull)->Name("Stages/Fat/100");
BENCHMARK(bodyStageFull)->Name("Stages/Body/0dB");
BENCHMARK(toneFilterClosed)->Name("Stages/Tone/0");
BENCHMARK(refreshOnly)->Name("Stages/InputRefreshOnly");
