// The Warp sound through the drive core (sound 0) on 512-sample stereo calls, as a fraction of real
// time ("realtime_fraction": processing time over the duration of the audio processed). Cases: full
// drive with the gate at its top (gated fuzz, expander), and a middle drive without the gate.
#include "BenchHelpers.h"
#include "dsp/drive/DriveCore.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
void WarpCase(benchmark::State& state)
{
    constexpr int blockSize = 512;
    const double sampleRate = (double)state.range(0);
    const bool fullDriveGated = state.range(1) != 0;
    const float driveNorm = fullDriveGated ? 1.0f : 0.5f;
    const float drive = fullDriveGated ? 50.0f : 10.0f;
    const float gate = fullDriveGated ? 1.0f : 0.0f;

    DriveCore core;
    core.prepare({sampleRate, (juce::uint32)blockSize, 2});
    const auto source = BenchHelpers::guitarLikeSignal(sampleRate);
    std::vector<float> left(blockSize), right(blockSize);
    size_t position = 0;

    const juce::ScopedNoDenormals noDenormals; // as on the audio thread
    for (auto _ : state)
    {
        for (int i = 0; i < blockSize; ++i, position = (position + 1) % source.size())
        {
            left[(size_t)i] = source[position];
            right[(size_t)i] = 0.9f * source[position];
        }
        core.process(left.data(), right.data(), blockSize, driveNorm, drive, Sound::warp, 0.5f, gate);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
        benchmark::ClobberMemory();
    }
    BenchHelpers::reportRealtimeFraction(state, blockSize, sampleRate);
}
BENCHMARK(WarpCase)
    ->Name("Warp")
    ->ArgNames({"rate", "fullDriveGated"})
    ->ArgsProduct({{44100, 48000}, {1, 0}});
} // namespace
