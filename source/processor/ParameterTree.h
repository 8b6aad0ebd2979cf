// Checks and repairs of parameter trees that come from outside: host session chunks and preset
// files. The parameter state itself accepts whatever tree it is given, so nothing that could put a
// parameter outside its range (or make it NaN) may reach it.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace ParameterTree
{
constexpr const char* stateType = "Parameters";

// Whether a session chunk is safe to hand to the framework's XML reader. When the chunk has the
// framework's layout (a marker, the text's length, the text), the text must be valid UTF-8 (the
// reader steps over a multi-byte character by its first byte alone, so a damaged session could make
// it read past the end of the chunk) and hold no processing instruction but the declaration at its
// start and no comment or other "<!" markup (the reader loops forever on a processing instruction
// followed by text inside an element). The state this plug-in writes holds neither. Chunks of
// another layout pass: the framework refuses them itself.
bool isReadableChunk(const void* data, int sizeInBytes);

// A tree this plug-in could have written: type "Parameters", and every child that names one of our
// parameters holds a finite number inside that parameter's range. Unknown children are allowed
// (presets keep them); missing parameters take their defaults.
bool isAcceptableState(const juce::ValueTree& tree, juce::AudioProcessorValueTreeState& parameters);

// Replaces the value of every child that names one of our parameters by the number it reads as
// (call after isAcceptableState). A session's values arrive as text; read here with the C library,
// they never reach the framework's own conversion of text, which overflows on an exponent with
// many digits.
void storeValuesAsNumbers(juce::ValueTree& tree, juce::AudioProcessorValueTreeState& parameters);

// Makes a preset tree safe to apply: the root becomes a "Parameters" tree, a child whose value is
// not a finite number is dropped (its parameter takes its default) and values are clamped into
// their ranges.
juce::ValueTree sanitisePreset(const juce::ValueTree& tree, juce::AudioProcessorValueTreeState& parameters);
} // namespace ParameterTree
