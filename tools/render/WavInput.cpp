#include "WavInput.h"

#include <limits>

namespace
{
// Walks the chunks of a RIFF or RF64 file: false when one claims more bytes than the file holds.
// The framework's reader allocates several metadata chunks (bext, smpl, inst, cue) by the size
// their header claims, up to 4 GB for a file of a few bytes, before it reads them.
bool chunksFitInFile (juce::InputStream& input)
{
    const auto fileSize = input.getTotalLength();
    const auto form = input.readInt();
    const bool isRf64 = form == (int) juce::ByteOrder::littleEndianInt ("RF64");
    if (! isRf64 && form != (int) juce::ByteOrder::littleEndianInt ("RIFF"))
        return true; // not a RIFF file at all: the reader refuses it

    for (juce::int64 position = 12; position + 8 <= fileSize;)
    {
        input.setPosition (position);
        const auto id = (juce::uint32) input.readInt();
        const auto size = (juce::uint32) input.readInt();
        // An RF64 file's data chunk names its size in the ds64 chunk instead (checked below as the
        // length in frames); it comes last.
        if (isRf64 && size == 0xffffffff && id == juce::ByteOrder::littleEndianInt ("data"))
            return true;
        if ((juce::int64) size > fileSize - (position + 8))
            return false;
        position += 8 + (juce::int64) size + (size & 1);
    }
    return true;
}
} // namespace

juce::AudioBuffer<float> readWav (const juce::File& file, double& sampleRate)
{
    if (! file.existsAsFile())
        throw RenderError { "cannot open " + file.getFullPathName() + ": no such file" };

    auto stream = file.createInputStream();
    if (stream == nullptr)
        throw RenderError { "cannot open " + file.getFullPathName() };

    const auto fileSize = stream->getTotalLength();
    if (! chunksFitInFile (*stream))
        throw RenderError { file.getFullPathName() + " is cut short or damaged: a chunk names more bytes than the file holds" };
    stream->setPosition (0);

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
