#include "WavInput.h"

#include <cstring>
#include <limits>

namespace
{
juce::uint32 chunkId(const char* name)
{
    return juce::ByteOrder::littleEndianInt(name);
}

enum class ChunkCheck
{
    readable,
    cutShort,
    tooManyChannels
};

// Prepares a RIFF or RF64 file held in memory for the framework's reader: refused when a chunk
// claims more bytes than the file holds, or when the format names more than two channels (the
// reader gives every channel a layout type of its own, and past 128 unnamed channels those are
// no longer values of their type). Every chunk but the ones the audio needs is renamed
// JUNK, which the reader skips: the tool wants no metadata, and the reader's handling of it is
// not safe on damaged files (it allocates bext, smpl, inst and cue chunks by their claimed size,
// up to 4 GB for a file of a few bytes, and parses iXML and axml text with an XML reader that
// reads past the end of text that is not UTF-8).
ChunkCheck prepareChunks(juce::MemoryBlock& file)
{
    const auto fileSize = (juce::int64)file.getSize();
    if (fileSize < 12)
        return ChunkCheck::readable; // the reader refuses it
    auto* bytes = static_cast<char*>(file.getData());
    const auto form = juce::ByteOrder::littleEndianInt(bytes);
    const bool isRf64 = form == chunkId("RF64");
    if (!isRf64 && form != chunkId("RIFF"))
        return ChunkCheck::readable;

    for (juce::int64 position = 12; position + 8 <= fileSize;)
    {
        auto* header = bytes + position;
        const auto id = juce::ByteOrder::littleEndianInt(header);
        const auto size = juce::ByteOrder::littleEndianInt(header + 4);
        // An RF64 file's data chunk names its size in the ds64 chunk instead (checked as the
        // length in frames once the header is read); it comes last.
        if (isRf64 && size == 0xffffffff && id == chunkId("data"))
            return ChunkCheck::readable;
        if ((juce::int64)size > fileSize - (position + 8))
            return ChunkCheck::cutShort;
        if (id == chunkId("fmt ") && size >= 4 && juce::ByteOrder::littleEndianShort(header + 10) > 2)
            return ChunkCheck::tooManyChannels;
        if (id != chunkId("fmt ") && id != chunkId("data") && id != chunkId("ds64") && id != chunkId("fact"))
            std::memcpy(header, "JUNK", 4);
        position += 8 + (juce::int64)size + (size & 1);
    }
    return ChunkCheck::readable;
}
} // namespace

juce::AudioBuffer<float> readWav(const juce::File& file, double& sampleRate)
{
    if (!file.existsAsFile())
        throw RenderError{"cannot open " + file.getFullPathName() + ": no such file"};

    juce::MemoryBlock bytes;
    if (!file.loadFileAsData(bytes))
        throw RenderError{"cannot open " + file.getFullPathName()};

    const auto fileSize = (juce::int64)bytes.getSize();
    const auto check = prepareChunks(bytes);
    if (check == ChunkCheck::cutShort)
        throw RenderError{file.getFullPathName() +
                          " is cut short or damaged: a chunk names more bytes than the file holds"};
    if (check == ChunkCheck::tooManyChannels)
        throw RenderError{file.getFullPathName() + " has more than two channels; mono or stereo only"};

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader(
        wav.createReaderFor(new juce::MemoryInputStream(bytes, false), true));
    if (reader == nullptr)
        throw RenderError{file.getFullPathName() + " is not a WAV file this tool can read"};
    if (reader->numChannels < 1 || reader->numChannels > 2)
        throw RenderError{file.getFullPathName() + " has " + juce::String(reader->numChannels) +
                          " channels; mono or stereo only"};

    // The header's length is only a claim: a cut or damaged file can name far more frames than it
    // holds, and the buffer below would be sized by it. Every frame takes at least one byte.
    if (reader->lengthInSamples > std::numeric_limits<int>::max() / 2)
        throw RenderError{file.getFullPathName() + " is too long"};
    const auto bytesPerFrame = juce::jmax(1, (int)(reader->numChannels * reader->bitsPerSample / 8));
    if (reader->lengthInSamples < 0 || reader->lengthInSamples * bytesPerFrame > fileSize)
        throw RenderError{file.getFullPathName() +
                          " is cut short or damaged: its header names more audio than it holds"};

    juce::AudioBuffer<float> audio((int)reader->numChannels, (int)reader->lengthInSamples);
    if (!reader->read(&audio, 0, audio.getNumSamples(), 0, true, true))
        throw RenderError{"cannot read the audio of " + file.getFullPathName()};

    sampleRate = reader->sampleRate;
    return audio;
}
