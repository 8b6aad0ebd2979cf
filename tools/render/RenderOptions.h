// Command-line options of the render tool and their checking against the plug-in's parameters.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

struct RenderOptions
{
    juce::File input, output, preset;
    double sampleRate = 0.0; // 0: the input file's own rate
    int blockSize = 512;
    int channels = 0; // 0: the input file's own; 2 plays a mono file into both inputs of a stereo layout
    bool listParameters = false;
    juce::StringPairArray settings; // id -> value text, in the order given
    juce::StringArray settingOrder;
};

// Parses argv; returns an error message (empty on success).
juce::String parseRenderOptions(const juce::StringArray& arguments, RenderOptions& options);

// Converts a --set value for the given parameter into its plain value; returns an error message.
juce::String parseParameterValue(juce::RangedAudioParameter& parameter, const juce::String& text,
                                 float& value);

// One line per parameter: id, range, step, default and its text.
juce::String describeParameters(juce::AudioProcessorValueTreeState& parameters);

juce::String renderUsage();
