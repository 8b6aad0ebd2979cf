// The render tool's WAV reading: a plain file reads back whole, and a damaged header is refused
// with a message instead of sizing a buffer by what it claims.
#include "WavInput.h"

#include <gtest/gtest.h>

namespace
{
// A canonical 44-byte PCM header and `frames` frames of 16-bit audio; the header may claim
// another length and rate than the data has.
juce::MemoryBlock wavBytes(int channels, int rate, int frames, juce::uint32 claimedDataBytes)
{
    juce::MemoryOutputStream out;
    const auto dataBytes = (juce::uint32)(frames * channels * 2);
    out.write("RIFF", 4);
    out.writeInt((int)(36 + dataBytes));
    out.write("WAVEfmt ", 8);
    out.writeInt(16);
    out.writeShort(1); // PCM
    out.writeShort((short)channels);
    out.writeInt(rate);
    out.writeInt(rate * channels * 2);
    out.writeShort((short)(channels * 2));
    out.writeShort(16);
    out.write("data", 4);
    out.writeInt((int)claimedDataBytes);
    for (int i = 0; i < frames * channels; ++i)
        out.writeShort((short)(i * 97));
    return out.getMemoryBlock();
}

// An extensible-format header (the form multichannel files use) claiming `channels` channels
// with the given speaker mask, and four bytes of data.
juce::MemoryBlock extensibleBytes(int channels, int mask)
{
    juce::MemoryOutputStream out;
    out.write("RIFF", 4);
    out.writeInt(4 + 48 + 12);
    out.write("WAVEfmt ", 8);
    out.writeInt(40);
    out.writeShort((short)0xfffe);
    out.writeShort((short)channels);
    out.writeInt(48000);
    out.writeInt(48000 * channels * 2);
    out.writeShort((short)(channels * 2));
    out.writeShort(16);
    out.writeShort(22); // extension size
    out.writeShort(16); // valid bits
    out.writeInt(mask);
    const unsigned char pcm[16] = {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71};
    out.write(pcm, sizeof(pcm));
    out.write("data", 4);
    out.writeInt(4);
    out.writeInt(0);
    return out.getMemoryBlock();
}

// The file with one more chunk after its data: an id, the size it claims and four bytes.
juce::MemoryBlock withChunk(juce::MemoryBlock bytes, const char* id, juce::uint32 claimedBytes,
                            const char* content = "\0\0\0\0")
{
    juce::MemoryOutputStream out;
    out.write(bytes.getData(), bytes.getSize());
    out.write(id, 4);
    out.writeInt((int)claimedBytes);
    out.write(content, 4);
    return out.getMemoryBlock();
}

juce::String readError(const juce::MemoryBlock& bytes)
{
    const auto file = juce::File::createTempFile("wav");
    file.replaceWithData(bytes.getData(), bytes.getSize());
    try
    {
        double rate = 0.0;
        readWav(file, rate);
    }
    catch (const RenderError& error)
    {
        file.deleteFile();
        return error.message;
    }
    file.deleteFile();
    return {};
}
} // namespace

TEST(RenderInput, ReadsAPlainFileWhole)
{
    const auto file = juce::File::createTempFile("wav");
    const auto bytes = wavBytes(2, 48000, 100, 400);
    file.replaceWithData(bytes.getData(), bytes.getSize());

    double rate = 0.0;
    const auto audio = readWav(file, rate);
    EXPECT_EQ(rate, 48000.0);
    EXPECT_EQ(audio.getNumChannels(), 2);
    EXPECT_EQ(audio.getNumSamples(), 100);
    EXPECT_FLOAT_EQ(audio.getSample(1, 1), 3 * 97 / 32768.0f);

    // Found by fuzzing: metadata the tool does not need is not read. An iXML chunk whose text is
    // not UTF-8 made the framework's XML reader read past it (the sanitizer build sees that).
    const auto tagged = withChunk(bytes, "iXML", 4, "<\xdf\xdf\xdf");
    file.replaceWithData(tagged.getData(), tagged.getSize());
    EXPECT_EQ(readWav(file, rate).getNumSamples(), 100);

    // The extensible header, as multichannel-capable recorders write even for stereo.
    const auto extensible = extensibleBytes(2, 0x3);
    file.replaceWithData(extensible.getData(), extensible.getSize());
    const auto stereo = readWav(file, rate);
    EXPECT_EQ(stereo.getNumChannels(), 2);
    EXPECT_EQ(stereo.getNumSamples(), 1);
    file.deleteFile();
}

TEST(RenderInput, RefusesDamagedHeadersWithAReason)
{
    const struct
    {
        const char* what;
        juce::MemoryBlock bytes;
        const char* message;
    } cases[] = {
        // A quarter of a gigabyte claimed by a 60-byte file used to be allocated and read as silence.
        {"data chunk longer than the file", wavBytes(1, 44100, 4, 0x0fffffff), "cut short or damaged"},
        {"no sample rate", wavBytes(1, 0, 4, 8), "is not a WAV file"},
        // Found by fuzzing: a metadata chunk claiming 1.2 GB in a file of a few hundred bytes, which
        // the framework's reader allocated before reading.
        {"metadata chunk longer than the file", withChunk(wavBytes(1, 48000, 4, 8), "bext", 0x4b4e554a),
         "a chunk names more bytes"},
        {"not a WAV at all", juce::MemoryBlock("not audio", 9), "is not a WAV file"},
        // Found by fuzzing: an extensible header naming 300 channels made the framework's reader
        // build a layout from values its channel type does not have (the sanitizer build sees it)
        // before the tool could refuse the channel count.
        {"three hundred channels", extensibleBytes(300, 0x3), "mono or stereo only"},
        {"five channels", wavBytes(5, 48000, 4, 40), "mono or stereo only"},
    };

    for (const auto& c : cases)
    {
        const auto error = readError(c.bytes);
        EXPECT_TRUE(error.isNotEmpty()) << c.what << " was read";
        EXPECT_TRUE(error.contains(c.message)) << c.what << ": " << error;
    }
}
