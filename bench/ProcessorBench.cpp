// The whole processor as a host drives it: processBlock on 512-sample stereo blocks.
#include "BenchHelpers.h"
#include "processor/QuillmarkProcessor.h"

namespace
{
void setParameter (QuillmarkProcessor& processor, const char* id, float plainValue)
{
    auto* parameter = processor.parameterState.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

void runProcessor (benchmark::State& state, double sampleRate, bool everythingOn)
{
    constexpr int blockSize = 512;
    QuillmarkProcessor processor;
    if (everythingOn)
    {
        for (auto [id, value] : { std::pair { "Up", 100.0f }, { "Down", 100.0f }, { "Fat", 100.0f }, { "Body", 0.0f },
                                  { "Amp", 1.0f }, { "Drive", 30.0f } })
            setParameter (processor, id, value);
    }
    processor.prepareToPlay (sampleRate, blockSize);

    const auto signal = BenchHelpers::guitarLikeSignal (sampleRate);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    size_t position = 0;

    for (auto _ : state)
    {
        // Refilling the block is part of what a host does for every block, so it is timed too.
        for (int i = 0; i < blockSize; ++i, position = (position + 1) % signal.size())
        {
            buffer.setSample (0, i, signal[position]);
            buffer.setSample (1, i, signal[position] * 0.9f);
        }

        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    BenchHelpers::reportRealtimeFraction (state, blockSize, sampleRate);
}
} // namespace

static void ProcessBlockDefaults (benchmark::State& state) { runProcessor (state, (double) state.range (0), false); }
BENCHMARK (ProcessBlockDefaults)->Arg (44100)->Arg (48000)->Unit (benchmark::kMicrosecond);

static void ProcessBlockAllStagesOn (benchmark::State& state) { runProcessor (state, (double) state.range (0), true); }
BENCHMARK (ProcessBlockAllStagesOn)->Arg (44100)->Arg (48000)->Unit (benchmark::kMicrosecond);
