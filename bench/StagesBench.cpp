// Cost of the Amp, Fat, Body and tone stages at 48 kHz stereo in 512-sample blocks, each at its
// fullest setting. "realtime_fraction" is CPU time spent per second of audio processed
// (0.01 = 1 % of one core in real time); it includes refreshing the 512-sample input each block.
#include "dsp/AmpStage.h"
#include "dsp/BodyStage.h"
#include "dsp/FatStage.h"
#include "dsp/ToneFilter.h"

#include <benchmark/benchmark.h>
#include <juce_core/juce_core.h>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

struct StereoBlock
{
    StereoBlock()
    {
        // A guitar-like level: a 110 Hz tone with some noise, different in each channel.
        juce::Random random(7);
        for (int i = 0; i < blockSize; ++i)
        {
            const float tone =
                0.3f * std::sin(juce::MathConstants<float>::twoPi * 110.0f * (float)i / 48000.0f);
            sourceLeft[(size_t)i] = tone + 0.05f * (random.nextFloat() - 0.5f);
            sourceRight[(size_t)i] = tone + 0.05f * (random.nextFloat() - 0.5f);
        }
    }

    void refresh() noexcept
    {
        left = sourceLeft;
        right = sourceRight;
    }

    std::array<float, blockSize> sourceLeft{}, sourceRight{}, left{}, right{};
};

// Audio seconds per block, turned into a rate and inverted: elapsed time / audio time.
void reportRealtimeFraction(benchmark::State& state)
{
    state.counters["realtime_fraction"] =
        benchmark::Counter((double)state.iterations() * blockSize / sampleRate,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void ampStageOn(benchmark::State& state)
{
    AmpStage stage;
    stage.prepare(sampleRate, blockSize);
    StereoBlock block;
    bool first = true;
    for (auto _ : state)
    {
        block.refresh();
        stage.process(block.left.data(), block.right.data(), blockSize, true, first);
        first = false;
        benchmark::DoNotOptimize(block.left.data());
        benchmark::ClobberMemory();
    }
    reportRealtimeFraction(state);
}

void fatStageFull(benchmark::State& state)
{
    FatStage stage;
    stage.prepare(sampleRate);
    juce::SmoothedValue<float> fat;
    fat.reset(sampleRate, 0.5);
    fat.setCurrentAndTargetValue(100.0f);
    StereoBlock block;
    for (auto _ : state)
    {
        block.refresh();
        stage.process(block.left.data(), block.right.data(), blockSize, 100.0f, fat);
        benchmark::DoNotOptimize(block.left.data());
        benchmark::ClobberMemory();
    }
    reportRealtimeFraction(state);
}

void bodyStageFull(benchmark::State& state)
{
    BodyStage stage;
    stage.prepare({sampleRate, (juce::uint32)blockSize, 2});
    juce::SmoothedValue<float> gain;
    gain.reset(sampleRate, 0.05);
    gain.setCurrentAndTargetValue(1.0f); // Body at 0 dB
    StereoBlock clean, main;
    clean.refresh();
    for (auto _ : state)
    {
        main.refresh();
        stage.process(clean.left.data(), clean.right.data(), main.left.data(), main.right.data(), blockSize,
                      gain, 1.0f);
        benchmark::DoNotOptimize(main.left.data());
        benchmark::ClobberMemory();
    }
    reportRealtimeFraction(state);
}

void toneFilterClosed(benchmark::State& state)
{
    ToneFilter filter;
    filter.prepare({sampleRate, (juce::uint32)blockSize, 2});
    StereoBlock block;
    for (auto _ : state)
    {
        block.refresh();
        // Tone 0: both filters in the path.
        filter.applyTone(block.left.data(), block.right.data(), blockSize, 0.0f);
        benchmark::DoNotOptimize(block.left.data());
        benchmark::ClobberMemory();
    }
    reportRealtimeFraction(state);
}

void refreshOnly(benchmark::State& state)
{
    StereoBlock block;
    for (auto _ : state)
    {
        block.refresh();
        benchmark::DoNotOptimize(block.left.data());
        benchmark::ClobberMemory();
    }
    reportRealtimeFraction(state);
}
} // namespace

BENCHMARK(ampStageOn)->Name("Stages/Amp/on");
BENCHMARK(fatStageFull)->Name("Stages/Fat/100");
BENCHMARK(bodyStageFull)->Name("Stages/Body/0dB");
BENCHMARK(toneFilterClosed)->Name("Stages/Tone/0");
BENCHMARK(refreshOnly)->Name("Stages/InputRefreshOnly");
