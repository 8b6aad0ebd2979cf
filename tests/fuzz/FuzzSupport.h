// What the fuzz targets share: a failed expectation ends the run (libFuzzer keeps the input that
// did it), the parameters as a comparable snapshot, and writing seed files on request.
#pragma once

#include "processor/QuillmarkProcessor.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

namespace Fuzz
{
inline void expect(bool condition, const char* what)
{
    if (!condition)
    {
        std::fprintf(stderr, "expectation failed: %s\n", what);
        std::abort();
    }
}

// Every parameter's normalised value, in the processor's order.
inline std::vector<float> snapshot(QuillmarkProcessor& processor)
{
    std::vector<float> values;
    for (auto* parameter : processor.getParameters())
        values.push_back(parameter->getValue());
    return values;
}

// Every parameter finite and inside its range, normalised and plain.
inline bool allInRange(QuillmarkProcessor& processor)
{
    for (auto* parameter : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
        const float value = parameter->getValue();
        if (ranged == nullptr || !std::isfinite(value) || value < 0.0f || value > 1.0f)
            return false;
        const auto plain = ranged->convertFrom0to1(value);
        const auto& range = ranged->getNormalisableRange();
        if (!std::isfinite(plain) || plain < range.start || plain > range.end)
            return false;
    }
    return true;
}

// Moves every parameter away from its default (to the far end of its range), so that a state or
// preset applied over it shows whether anything of the old state survived.
inline void moveEveryParameter(QuillmarkProcessor& processor)
{
    for (auto* parameter : processor.getParameters())
        parameter->setValueNotifyingHost(parameter->getDefaultValue() < 0.5f ? 1.0f : 0.0f);
}

// Two processors for judging whether an input was taken whole: one with every parameter moved
// away from its default and one at its defaults, with the chunks that restore each and the values
// that recognise each.
struct MovedAndFresh
{
    explicit MovedAndFresh(const juce::File& programFolder)
        : moved(programFolder)
        , fresh(programFolder)
    {
        fresh.getStateInformation(freshState);
        freshValues = snapshot(fresh);
        moveEveryParameter(moved);
        moved.getStateInformation(movedState);
        movedValues = snapshot(moved);
        for (size_t i = 0; i < movedValues.size(); ++i)
            expect(movedValues[i] != freshValues[i], "every parameter moved away from its default");
    }

    // Both back to where they started, before each input.
    void restore()
    {
        moved.setStateInformation(movedState.getData(), (int)movedState.getSize());
        fresh.setStateInformation(freshState.getData(), (int)freshState.getSize());
    }

    juce::ScopedJuceInitialiser_GUI gui; // first: the processors need the framework up
    QuillmarkProcessor moved, fresh;
    juce::MemoryBlock movedState, freshState;
    std::vector<float> movedValues, freshValues;
};

// Handles "--write-seeds=DIR" (the fuzz script passes it before a run; libFuzzer ignores flags that
// start with two dashes): calls `write` with the folder, then ends the process.
inline void writeSeedsIfAsked(int argc, char** argv, const std::function<void(const juce::File&)>& write)
{
    constexpr const char* flag = "--write-seeds=";
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], flag, std::strlen(flag)) == 0)
        {
            const juce::File folder(juce::String(argv[i] + std::strlen(flag)));
            folder.createDirectory();
            write(folder);
            std::exit(0);
        }
}

// A file for the input of one run, in a folder of this process's own.
inline juce::File scratchFile(const char* name)
{
    static const auto folder = juce::File::createTempFile("quillmark-fuzz");
    folder.createDirectory();
    return folder.getChildFile(name);
}
} // namespace Fuzz
