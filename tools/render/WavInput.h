// Reading the render tool's input: a WAV file into a buffer, or a message saying why not.
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

// What the tool reports and stops on: a message for the user, without the program's name.
struct RenderError
{
    juce::String message;
};

// The whole file as floats (16/24/32-bit integer or 32-bit float, mono or stereo) and its sample
// rate. Throws RenderError for a missing file, anything that is not such a WAV (the framework's
// reader refuses a zero sample rate), or a header that names more audio than the file holds.
juce::AudioBuffer<float> readWav(const juce::File& file, double& sampleRate);
