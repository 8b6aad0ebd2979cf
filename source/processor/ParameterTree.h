// Checks and repairs of parameter trees that come from outside: host session chunks and preset
// files. The parameter state itself accepts whatever tree it is given, so nothing that could put a
// parameter outside its range (or make it NaN) may reach it.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace ParameterTree
{
constexpr const char* stateType = "Parameters";

// A tree this plug-in could have written: type "Parameters", and every child that names one of our
// parameters holds a finite number inside that parameter's range. Unknown children are allowed
// (presets keep them); missing parameters take their defaults.
bool isAcceptableState (const juce::ValueTree& tree, juce::AudioProcessorValueTreeState& parameters);

// Makes a preset tree safe to apply: the root becomes a "Parameters" tree, a child whose value is
// not a finite number is dropped (its parameter takes its default) and values are clamped into
// their ranges.
juce::ValueTree sanitisePreset (const juce::ValueTree& tree, juce::AudioProcessorValueTreeState& parameters);
} // namespace ParameterTree
