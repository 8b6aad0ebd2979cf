// Cost of the pedal networks and the drive core.
//
// LstmStep: one step of the 24-unit network as the product runs it (model 1 through
// PedalModel::stepModel: input part, recurrent part, activations and dense output) on the path the product picks on this processor (named in the label);
// LstmStep/<path> the same on each path (SSE2, AVX2, AVX512; skipped where the processor lacks it).
// "modelSampleTime" is the time per step in seconds; "multiplyAddsPerStep" its multiply-add count
// (the activations, five tanh per unit, are not counted); "peakMultiplyAddsPerNs" the machine's peak
// for the path's own instructions (SSE2: 4-wide separate multiply and add, the x86-64 baseline;
// AVX2 and AVX512: 8- and 16-wide fused multiply-adds), the best of twenty short register-only runs
// just before; "fractionOfPeak" the step's multiply-add rate over that peak. PeakMultiplyAdd and
// PeakFusedMultiplyAdd (4-wide), PeakFusedMultiplyAdd/AVX2 and /AVX512 measure the same loops as
// ordinary benchmarks.
//
// DriveCore/<model>/<rate>/<identical>: the drive core on 512-sample stereo calls, both channels
// identical (one network) or different (two), as a fraction of real time ("realtime_fraction":
// processing time over the duration of the audio processed).
#include "BenchHelpers.h"
#include "dsp/common/CpuFeatures.h"
#include "dsp/common/Lanes.h"
#include "dsp/drive/DriveCore.h"
#include "dsp/drive/ModelResampler.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#if defined(__x86_64__) || defined(_M_X64)
#include <immintrin.h>
#endif

namespace
{
using Lanes::Float4;

constexpr int accumulators = 7; // independent sums: enough to cover the add latency
constexpr int peakRounds = 4096;
constexpr int multiplyAddsPerRound = accumulators * Float4::width;

// An empty statement that claims to change a vector register: the compiler must redo the work of
// every round, in registers (benchmark::DoNotOptimize would move a vector through memory).
template <typename Vector>
inline void keepInRegister(Vector& value) noexcept
{
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    asm volatile("" : "+x"(value));
#else
    benchmark::DoNotOptimize(value);
#endif
}

// sum_i += x_i m on seven packets held in registers: a multiply and an add per lane, the add
// accumulating, exactly the operation pair of the network's recurrent sum. Returns a value that
// depends on every sum.
float registerMultiplyAdds(int rounds) noexcept
{
    Float4 m = Float4::broadcast(1.0f), x[accumulators], sum[accumulators];
    for (int i = 0; i < accumulators; ++i)
    {
        x[i] = Float4::broadcast(0.001f * (float)(i + 1));
        sum[i] = Float4::zero();
    }
    for (int r = 0; r < rounds; ++r)
    {
        keepInRegister(m.v); // the products cannot be taken out of the loop
        for (int i = 0; i < accumulators; ++i)
            sum[i] = sum[i] + x[i] * m;
    }
    Float4 total = sum[0];
    for (int i = 1; i < accumulators; ++i)
        total = total + sum[i];
    return Lanes::sum(total);
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same with the processor's fused multiply-add, 4, 8 and 16 lanes wide (the product's baseline
// build uses none of them; its AVX2 and AVX-512 step paths use the wider two). A fused operation
// cannot share its product, so two multiplicands serve twelve sums: enough to cover the longer
// latency of the fused add.
constexpr int fusedAccumulators = 12;

__attribute__((target("fma"))) float registerFusedMultiplyAdds(int rounds) noexcept
{
    __m128 m = _mm_set1_ps(1.0f), x[2] = {_mm_set1_ps(0.001f), _mm_set1_ps(0.002f)}, sum[fusedAccumulators];
    for (int i = 0; i < fusedAccumulators; ++i)
        sum[i] = _mm_setzero_ps();
    for (int r = 0; r < rounds; ++r)
    {
        keepInRegister(m);
        for (int i = 0; i < fusedAccumulators; ++i)
            sum[i] = _mm_fmadd_ps(x[i % 2], m, sum[i]);
    }
    __m128 total = sum[0];
    for (int i = 1; i < fusedAccumulators; ++i)
        total = _mm_add_ps(total, sum[i]);
    return _mm_cvtss_f32(total);
}

__attribute__((target("avx2,fma"))) float registerFusedMultiplyAdds8(int rounds) noexcept
{
    __m256 m = _mm256_set1_ps(1.0f), x[2] = {_mm256_set1_ps(0.001f), _mm256_set1_ps(0.002f)},
           sum[fusedAccumulators];
    for (int i = 0; i < fusedAccumulators; ++i)
        sum[i] = _mm256_setzero_ps();
    for (int r = 0; r < rounds; ++r)
    {
        asm volatile("" : "+x"(m));
        for (int i = 0; i < fusedAccumulators; ++i)
            sum[i] = _mm256_fmadd_ps(x[i % 2], m, sum[i]);
    }
    __m256 total = sum[0];
    for (int i = 1; i < fusedAccumulators; ++i)
        total = _mm256_add_ps(total, sum[i]);
    return _mm256_cvtss_f32(total);
}

__attribute__((target("avx512f"))) float registerFusedMultiplyAdds16(int rounds) noexcept
{
    __m512 m = _mm512_set1_ps(1.0f), x[2] = {_mm512_set1_ps(0.001f), _mm512_set1_ps(0.002f)},
           sum[fusedAccumulators];
    for (int i = 0; i < fusedAccumulators; ++i)
        sum[i] = _mm512_setzero_ps();
    for (int r = 0; r < rounds; ++r)
    {
        asm volatile("" : "+v"(m));
        for (int i = 0; i < fusedAccumulators; ++i)
            sum[i] = _mm512_fmadd_ps(x[i % 2], m, sum[i]);
    }
    __m512 total = sum[0];
    for (int i = 1; i < fusedAccumulators; ++i)
        total = _mm512_add_ps(total, sum[i]);
    return _mm512_cvtss_f32(total);
}

bool processorHasFma()
{
    return cpuFeatures().fma;
}
bool processorHasAvx2()
{
    return cpuFeatures().hasAvx2WithFma();
}
bool processorHasAvx512()
{
    return cpuFeatures().avx512f;
}
#endif

bool alwaysSupported()
{
    return true;
}

// A register loop: its multiply-adds per round, and whether this processor runs it.
struct PeakLoop
{
    float (*run)(int rounds) noexcept;
    int multiplyAddsPerRound;
    bool (*supported)();
};

// The peak that matches each step path: separate 4-wide multiplies and adds for SSE2, fused
// multiply-adds of the path's width for the others.
PeakLoop peakLoopFor(PedalNetwork::Path path)
{
#if defined(__x86_64__) && defined(__GNUC__)
    if (path == PedalNetwork::Path::avx2)
        return {registerFusedMultiplyAdds8, fusedAccumulators * 8, processorHasAvx2};
    if (path == PedalNetwork::Path::avx512)
        return {registerFusedMultiplyAdds16, fusedAccumulators * 16, processorHasAvx512};
#endif
    return {registerMultiplyAdds, multiplyAddsPerRound, alwaysSupported};
}

// Best of several short timed runs of a register loop, in multiply-adds per nanosecond.
double measurePeakMultiplyAddsPerNs(const PeakLoop& loop)
{
    using Clock = std::chrono::steady_clock;
    double best = 0.0;
    for (int attempt = 0; attempt < 20; ++attempt)
    {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(loop.run(peakRounds));
        const double ns =
            (double)std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
        best = std::max(best, (double)peakRounds * loop.multiplyAddsPerRound / ns);
    }
    return best;
}

void PeakCase(benchmark::State& state, PeakLoop loop)
{
    if (!loop.supported())
    {
        state.SkipWithError("not on this processor");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(loop.run(peakRounds));
    state.counters["multiplyAddsPerNs"] =
        benchmark::Counter((double)state.iterations() * peakRounds * loop.multiplyAddsPerRound * 1e-9,
                           benchmark::Counter::kIsRate);
}
BENCHMARK_CAPTURE(PeakCase, sse2, peakLoopFor(PedalNetwork::Path::sse2))->Name("PeakMultiplyAdd");
#if defined(__x86_64__) && defined(__GNUC__)
BENCHMARK_CAPTURE(PeakCase, fma, PeakLoop{registerFusedMultiplyAdds, fusedAccumulators * 4, processorHasFma})
    ->Name("PeakFusedMultiplyAdd");
BENCHMARK_CAPTURE(PeakCase, avx2, peakLoopFor(PedalNetwork::Path::avx2))->Name("PeakFusedMultiplyAdd/AVX2");
BENCHMARK_CAPTURE(PeakCase, avx512, peakLoopFor(PedalNetwork::Path::avx512))
    ->Name("PeakFusedMultiplyAdd/AVX512");
#endif

// One network step on `path`, or on the default path when none is forced; the label names the path
// that ran, and the peak is the one of its instruction set.
void LstmStepCase(benchmark::State& state, bool forcePath, PedalNetwork::Path path)
{
    const PedalNetwork::Path previous = PedalNetwork::activePath();
    if (forcePath && !PedalNetwork::setPath(path))
    {
        state.SkipWithError("not on this processor");
        return;
    }
    const PedalNetwork::Path running = PedalNetwork::activePath();

    constexpr int samplesPerIteration = 512;
    std::vector<float> input(samplesPerIteration);
    for (int n = 0; n < samplesPerIteration; ++n)
        input[(size_t)n] = 0.3f * std::sin(0.05f * (float)n) + 0.1f * std::sin(0.37f * (float)n);

    PedalModel network;
    network.resetModel(Sound::fuzz);
    network.setConditioning(0.6f);
    const double peak = measurePeakMultiplyAddsPerNs(peakLoopFor(running));

    {
        const juce::ScopedNoDenormals noDenormals; // as on the audio thread
        for (auto _ : state)
        {
            float sum = 0.0f;
            for (float x : input)
                sum += network.stepModel(x);
            benchmark::DoNotOptimize(sum);
        }
    }
    PedalNetwork::setPath(previous);

    const double steps = (double)state.iterations() * samplesPerIteration;
    const double multiplyAdds = PedalNetwork::multiplyAddsPerStep;
    state.SetLabel(PedalNetwork::pathName(running));
    state.counters["modelSampleTime"] =
        benchmark::Counter(steps, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["multiplyAddsPerStep"] = multiplyAdds;
    state.counters["peakMultiplyAddsPerNs"] = peak;
    state.counters["fractionOfPeak"] =
        benchmark::Counter(steps * multiplyAdds / (peak * 1e9), benchmark::Counter::kIsRate);
}
BENCHMARK_CAPTURE(LstmStepCase, best, false, PedalNetwork::Path::sse2)->Name("LstmStep");
BENCHMARK_CAPTURE(LstmStepCase, sse2, true, PedalNetwork::Path::sse2)->Name("LstmStep/SSE2");
#if defined(__x86_64__) && defined(__GNUC__)
BENCHMARK_CAPTURE(LstmStepCase, avx2, true, PedalNetwork::Path::avx2)->Name("LstmStep/AVX2");
BENCHMARK_CAPTURE(LstmStepCase, avx512, true, PedalNetwork::Path::avx512)->Name("LstmStep/AVX512");
#endif

// Drive core on a re-plucked guitar-like tone: models 1-3 with the drive past the conditioning
// range and the gated fuzz on; models 4-5 with the tanh stage and the Wah in the middle, so that
// each onset glides the network rate.
void DriveCoreCase(benchmark::State& state)
{
    constexpr int blockSize = 512;
    // The benchmark's argument is the Sound parameter's index (1 Fuzz .. 5 Bassy).
    const Sound sound = Sounds::fromIndex((int)state.range(0));
    const double sampleRate = (double)state.range(1);
    const bool identical = state.range(2) != 0;

    DriveCore core;
    core.prepare({sampleRate, (juce::uint32)blockSize, 2});
    const float driveNorm = 0.85f, drive = 30.0f, wah = 0.5f, gate = Sounds::isPedal(sound) ? 0.6f : 0.0f;

    const auto source = BenchHelpers::guitarLikeSignal(sampleRate);
    std::vector<float> left(blockSize), right(blockSize);
    size_t position = 0;

    const juce::ScopedNoDenormals noDenormals;
    for (auto _ : state)
    {
        for (int i = 0; i < blockSize; ++i, position = (position + 1) % source.size())
        {
            left[(size_t)i] = source[position];
            right[(size_t)i] = identical ? source[position] : 0.9f * source[position];
        }
        core.process(left.data(), right.data(), blockSize, driveNorm, drive, sound, wah, gate);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
        benchmark::ClobberMemory();
    }
    BenchHelpers::reportRealtimeFraction(state, blockSize, sampleRate);
}
BENCHMARK(DriveCoreCase)
    ->Name("DriveCore")
    ->ArgNames({"model", "rate", "identical"})
    ->ArgsProduct({{1, 2, 3, 4, 5}, {44100, 48000}, {1, 0}});
} // namespace

namespace
{
// ModelResampler/<host>/<model>: one channel's conversion host rate -> model rate -> host rate alone,
// with a pass-through network, on 512-sample blocks, as a fraction of real time. This is the part of
// the DriveCore cases that the kernels' precision costs.
void ModelResamplerCase(benchmark::State& state)
{
    constexpr int blockSize = 512;
    const double hostRate = (double)state.range(0);
    ChannelResampler resampler;
    resampler.prepare(hostRate);
    resampler.setRatio((double)state.range(1));

    const auto source = BenchHelpers::guitarLikeSignal(hostRate);
    std::vector<float> block(blockSize);
    size_t position = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < blockSize; ++i, position = (position + 1) % source.size())
            block[(size_t)i] = source[position];
        resampler.process(block.data(), blockSize, [](float x) { return x; });
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }
    BenchHelpers::reportRealtimeFraction(state, blockSize, hostRate);
}
BENCHMARK(ModelResamplerCase)
    ->Name("ModelResampler")
    ->ArgNames({"host", "model"})
    ->Args({48000, 44100})
    ->Args({96000, 44100})
    ->Args({44100, 104888}); // the Wah's highest model rate: more model samples than host samples
} // namespace
