// The whole processor as a host drives it: processBlock on stereo blocks of 512 and 64 samples,
// playing, silent and bypassed. While it plays, `ofOwnNetwork` sets the chain's cost against its
// own network alone, timed in the same process: the default sound's network stepped for two
// channels at the rate it runs at, on the instruction-set path this processor takes. A ratio holds
// from machine to machine where a share of a core does not.
#include "BenchHelpers.h"
#include "dsp/drive/PedalModels.h"
#include "processor/QuillmarkProcessor.h"

#include <DriveVoicing.h>

#include <chrono>
#if defined(__unix__) || defined(__APPLE__)
#include <ctime>
#endif

namespace
{
// This thread's processor time in seconds where the system keeps it (so that other work on a
// shared machine does not count), else the wall clock.
double threadSeconds()
{
#if defined(__unix__) || defined(__APPLE__)
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return (double)now.tv_sec + 1.0e-9 * (double)now.tv_nsec;
#else
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
#endif
}

// Seconds one network step takes: the quickest of several timed runs of a second of steps.
double secondsPerNetworkStep()
{
    static const double seconds = []
    {
        const juce::ScopedNoDenormals noDenormals; // as on the audio thread
        PedalModel network;
        network.resetModel(Sounds::defaultSound);
        network.setConditioning(0.6f);
        constexpr int steps = 44100;
        double quickest = 1.0e9;
        float sum = 0.0f;
        for (int round = 0; round < 7; ++round)
        {
            const double start = threadSeconds();
            for (int n = 0; n < steps; ++n)
                sum += network.stepModel(0.3f * std::sin(0.05f * (float)n));
            quickest = std::min(quickest, (threadSeconds() - start) / steps);
        }
        benchmark::DoNotOptimize(sum);
        return quickest;
    }();
    return seconds;
}

void setParameter(QuillmarkProcessor& processor, const char* id, float plainValue)
{
    auto* parameter = processor.parameterState.getParameter(id);
    parameter->setValueNotifyingHost(parameter->convertTo0to1(plainValue));
}

enum class Input
{
    guitar,   // the guitar-like signal, the right channel a little quieter
    silence,  // silence, after long enough for the chain to have gone quiet and stopped working
    bypassed, // the guitar-like signal with the power switch off, after the crossfade
};

void runProcessor(benchmark::State& state, double sampleRate, bool everythingOn, int blockSize,
                  Input input = Input::guitar)
{
    QuillmarkProcessor processor;
    if (everythingOn)
    {
        for (auto [id, value] : {std::pair{"Up", 100.0f},
                                 {"Down", 100.0f},
                                 {"Fat", 100.0f},
                                 {"Body", 0.0f},
                                 {"Amp", 1.0f},
                                 {"Drive", 30.0f}})
            setParameter(processor, id, value);
    }
    if (input == Input::bypassed)
        setParameter(processor, "OnOff", 0.0f);
    processor.prepareToPlay(sampleRate, blockSize);

    const auto signal = BenchHelpers::guitarLikeSignal(sampleRate);
    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::MidiBuffer midi;
    size_t position = 0;
    const auto fill = [&]
    {
        if (input == Input::silence)
        {
            buffer.clear();
            return;
        }
        for (int i = 0; i < blockSize; ++i, position = (position + 1) % signal.size())
        {
            buffer.setSample(0, i, signal[position]);
            buffer.setSample(1, i, signal[position] * 0.9f);
        }
    };

    if (input != Input::guitar)
    {
        // Ten seconds first: every tail has rung out and every fade has ended before the timing.
        for (int done = 0; done < (int)(10.0 * sampleRate); done += blockSize)
        {
            fill();
            processor.processBlock(buffer, midi);
        }
    }

    const double networkStep = input == Input::guitar ? secondsPerNetworkStep() : 0.0;
    const double start = threadSeconds();
    for (auto _ : state)
    {
        // Refilling the block is part of what a host does for every block, so it is timed too.
        fill();
        processor.processBlock(buffer, midi);
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    }
    const double elapsed = threadSeconds() - start;
    BenchHelpers::reportRealtimeFraction(state, blockSize, sampleRate);
    if (networkStep > 0.0 && state.iterations() > 0)
    {
        const double audioSeconds = (double)state.iterations() * blockSize / sampleRate;
        const double networkRate =
            DriveVoicing::modelRate[(size_t)Sounds::networkIndex(Sounds::defaultSound)];
        const double networkAlone = 2.0 * networkRate * networkStep; // per second of audio
        state.counters["ofOwnNetwork"] = elapsed / audioSeconds / networkAlone;
    }
}
} // namespace

static void ProcessBlockDefaults(benchmark::State& state)
{
    runProcessor(state, (double)state.range(0), false, 512);
}
BENCHMARK(ProcessBlockDefaults)->Arg(44100)->Arg(48000)->Unit(benchmark::kMicrosecond);

static void ProcessBlockAllStagesOn(benchmark::State& state)
{
    runProcessor(state, (double)state.range(0), true, 512);
}
BENCHMARK(ProcessBlockAllStagesOn)->Arg(44100)->Arg(48000)->Unit(benchmark::kMicrosecond);

// The same at 64-sample blocks, as a live guitarist sets a host.
static void ProcessBlockDefaults64(benchmark::State& state)
{
    runProcessor(state, (double)state.range(0), false, 64);
}
BENCHMARK(ProcessBlockDefaults64)->Arg(44100)->Arg(48000)->Unit(benchmark::kMicrosecond);

static void ProcessBlockAllStagesOn64(benchmark::State& state)
{
    runProcessor(state, (double)state.range(0), true, 64);
}
BENCHMARK(ProcessBlockAllStagesOn64)->Arg(44100)->Arg(48000)->Unit(benchmark::kMicrosecond);

// Silence once the chain has stopped working on it, and the power switch off: what is left is
// reading the parameters and handing the block back.
static void ProcessBlockSilence(benchmark::State& state)
{
    runProcessor(state, (double)state.range(0), true, (int)state.range(1), Input::silence);
}
BENCHMARK(ProcessBlockSilence)
    ->ArgNames({"", "block"})
    ->Args({48000, 512})
    ->Args({48000, 64})
    ->Unit(benchmark::kMicrosecond);

static void ProcessBlockBypassed(benchmark::State& state)
{
    runProcessor(state, (double)state.range(0), true, (int)state.range(1), Input::bypassed);
}
BENCHMARK(ProcessBlockBypassed)
    ->ArgNames({"", "block"})
    ->Args({48000, 512})
    ->Args({48000, 64})
    ->Unit(benchmark::kMicrosecond);
