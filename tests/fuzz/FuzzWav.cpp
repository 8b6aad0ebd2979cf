// The render tool's WAV reading on any file: no crash, no hang, no allocation the file cannot
// back, and either a buffer of one or two channels at a real sample rate or a message saying
// what is wrong.
#include "FuzzSupport.h"
#include "WavInput.h"

namespace
{
void writeSeeds(const juce::File& folder)
{
    // Short files in every form the tool reads: 16, 24 and 32-bit float, mono and stereo.
    juce::WavAudioFormat wav;
    for (const int bits : {16, 24, 32})
        for (const int channels : {1, 2})
        {
            const double rate = channels == 1 ? 44100.0 : 48000.0;
            const auto file =
                folder.getChildFile(juce::String(bits) + "bit-" + juce::String(channels) + "ch.wav");
            file.deleteFile();
            std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(
                file.createOutputStream().release(), rate, (unsigned int)channels, bits, {}, 0));
            juce::AudioBuffer<float> audio(channels, 48);
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < audio.getNumSamples(); ++i)
                    audio.setSample(c, i, 0.5f * std::sin(0.3f * (float)(i + 7 * c)));
            writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples());
        }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    Fuzz::writeSeedsIfAsked(*argc, *argv, writeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto file = Fuzz::scratchFile("input.wav");
    file.replaceWithData(data, size);

    try
    {
        double rate = 0.0;
        const auto audio = readWav(file, rate);
        Fuzz::expect(audio.getNumChannels() == 1 || audio.getNumChannels() == 2, "mono or stereo");
        Fuzz::expect(rate > 0.0 && std::isfinite(rate), "a real sample rate");
        Fuzz::expect((size_t)audio.getNumSamples() <= size, "no more frames than the file has bytes");
    }
    catch (const RenderError& error)
    {
        Fuzz::expect(error.message.isNotEmpty(), "a refusal says why");
    }
    return 0;
}
