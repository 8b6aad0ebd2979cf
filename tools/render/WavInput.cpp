#include "WavInput.h"

#include <limits>

juce::AudioBuffer<float> readWav (const juce::File& file, double& sampleRate)
{
    if (! file.existsAsFile())
        throw RenderError { "cannot open " + file.getFullPathName() + ": no such file" };

    auto stream = file.createInputStream();
    if (stream == nullptr)
        throw RenderError { "cannot open " + file.getFullPathName() };

    const auto fileSize = stream->getTotalLength();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (stream.release(), true));
    if (reader == nullptr)
        throw RenderError { file.getFullPathName() + " is not a WAV file this tool can read" };
    if (reader->numChannels < 1 || reader->numChannels > 2)
        throw RenderError { file.getFullPathName() + " has " + juce::String (reader->numChannels)
                            + " channels; mono or stereo only" };

    // The header's length is only a claim: a cut or damaged file can name far more frames than it
    // holds, and the buffer below would be sized by it. Every frame takes at least one byte.
    if (reader->lengthInSamples > std::numeric_limits<int>::max() / 2)
        throw RenderError { file.getFullPathName() + " is too long" };
    const auto bytesPerFrame = juce::jmax (1, (int) (reader->numChannels * reader->bitsPerSample / 8));
    if (reader->lengthInSamples < 0 || reader->lengthInSamples * bytesPerFrame > fileSize)
        throw RenderError { file.getFullPathName() + " is cut short or damaged: its header names more audio than it holds" };

    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    if (! reader->read (&audio, 0, audio.getNumSamples(), 0, true, true))
        throw RenderError { "cannot read the audio of " + file.getFullPathName() };

    sampleRate = reader->sampleRate;
    return audio;
}
