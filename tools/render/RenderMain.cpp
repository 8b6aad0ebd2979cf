// quillmark-render: processes a WAV file through QuillmarkProcessor as a host would (prepare,
// then blocks of the chosen size) and writes the result as a 32-bit float WAV file.
#include "RenderOptions.h"
#include "WavInput.h"
#include "processor/Presets.h"
#include "processor/QuillmarkProcessor.h"

#include <iostream>
#include <unistd.h>

namespace
{
// Returns a new buffer and leaves the input as it is. The ratio is input samples used per output
// sample and the length is rounded up, so going from 96000 to 48000 Hz gives a ratio of 2 and
// turns 5 samples into 3.
juce::AudioBuffer<float> resample(const juce::AudioBuffer<float>& input, double fromRate, double toRate)
{
    const double ratio = fromRate / toRate;
    const int outputLength = (int)std::ceil(input.getNumSamples() / ratio);
    constexpr int padding = 256; // the interpolator reads ahead; feed it silence past the end

    juce::AudioBuffer<float> padded(input.getNumChannels(), input.getNumSamples() + padding);
    // A new AudioBuffer's memory is not initialised, so without this the tail would hold garbage
    // instead of silence.
    padded.clear();
    juce::AudioBuffer<float> output(input.getNumChannels(), outputLength);

    for (int channel = 0; channel < input.getNumChannels(); ++channel)
    {
        padded.copyFrom(channel, 0, input, channel, 0, input.getNumSamples());
        // The interpolator keeps a history of past samples, so each channel gets a fresh one; a
        // shared one would carry the end of one channel into the start of the next.
        juce::WindowedSincInterpolator interpolator;
        interpolator.process(ratio, padded.getReadPointer(channel), output.getWritePointer(channel),
                             outputLength);
    }
    return output;
}

// The layout a render asks for: a mono file played into both inputs of a stereo layout, as a host
// does with a mono track on a stereo insert. A stereo file is never mixed down behind the user's
// back: what would be lost (anything the two sides do not share) depends on the file.
juce::AudioBuffer<float> toChannelCount(juce::AudioBuffer<float> audio, int channels, const juce::File& input)
{
    // 0 means no request. Since input and option are both limited to one or two channels, what
    // gets past the next check is a mono buffer with 2 asked for.
    if (channels == 0 || channels == audio.getNumChannels())
        return audio;
    if (channels == 1)
        throw RenderError{input.getFullPathName() +
                          " is stereo; --channels 1 does not mix it down (mix it to "
                          "mono first, or leave out --channels)"};

    juce::AudioBuffer<float> stereo(2, audio.getNumSamples());
    stereo.copyFrom(0, 0, audio, 0, 0, audio.getNumSamples());
    stereo.copyFrom(1, 0, audio, 0, 0, audio.getNumSamples());
    return stereo;
}

// The preset goes in first and the single settings on top, so a --set value wins over the same
// parameter in the preset.
void applySettings(QuillmarkProcessor& processor, const RenderOptions& options)
{
    if (options.preset != juce::File())
    {
        // The trial read turns an unreadable preset into an error before the processor's state is
        // touched; its result is otherwise unused.
        juce::ValueTree probe;
        if (!Presets::read(options.preset, probe))
            throw RenderError{"cannot read preset " + options.preset.getFullPathName()};
        processor.loadPreset(options.preset);
    }

    // Ids are applied in the order they were first given, and the first bad one stops the render.
    for (const auto& id : options.settingOrder)
    {
        auto* parameter = processor.parameterState.getParameter(id);
        if (parameter == nullptr)
            throw RenderError{"unknown parameter id \"" + id + "\" (see --list)"};

        float value = 0.0f;
        if (auto error = parseParameterValue(*parameter, options.settings[id], value); error.isNotEmpty())
            throw RenderError{error};
        // Hosts set parameters on a 0 to 1 scale, so the plain value is converted first.
        parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
    }
}

// Draws a text bar on stderr, redrawing only when the whole percentage changes, so small blocks do
// not flood the terminal.
class ProgressBar
{
public:
    ProgressBar(bool enabledIn)
        : enabled(enabledIn)
    {
    }

    void show(double fraction)
    {
        const int percent = (int)(fraction * 100.0);
        if (!enabled || percent == lastPercent)
            return;
        lastPercent = percent;
        constexpr int width = 40;
        // Integer arithmetic rounds down: a fraction of 0.256 gives 25 percent and 25 * 40 / 100 =
        // 10 filled cells.
        const int filled = percent * width / 100;
        // The carriage return moves back to the line start, so each bar overwrites the one before;
        // finish() ends that line.
        std::cerr << "\r[" << std::string((size_t)filled, '#') << std::string((size_t)(width - filled), ' ')
                  << "] " << percent << "%" << std::flush;
    }

    void finish()
    {
        if (enabled)
            std::cerr << std::endl;
    }

private:
    bool enabled;
    // -1 is no real percentage, so a first call at 0 percent still draws.
    int lastPercent = -1;
};

// Replaces the audio in place, block by block, and keeps its length. Empty audio skips the loop,
// and with it the division by total.
void process(QuillmarkProcessor& processor, juce::AudioBuffer<float>& audio, int blockSize,
             ProgressBar& progress)
{
    juce::AudioBuffer<float> block(audio.getNumChannels(), blockSize);
    juce::MidiBuffer midi;
    const int total = audio.getNumSamples();

    for (int offset = 0; offset < total; offset += blockSize)
    {
        // The last block may be short: 1200 samples at a block size of 512 run as 512, 512 and
        // 176.
        const int length = std::min(blockSize, total - offset);
        // The last argument avoids reallocation, so the short block reuses the memory allocated at
        // full size. Old contents need no keeping, as the copy below fills every sample.
        block.setSize(audio.getNumChannels(), length, false, false, true);
        for (int channel = 0; channel < audio.getNumChannels(); ++channel)
            block.copyFrom(channel, 0, audio, channel, offset, length);

        processor.processBlock(block, midi);

        for (int channel = 0; channel < audio.getNumChannels(); ++channel)
            audio.copyFrom(channel, offset, block, channel, 0, length);
        progress.show((double)(offset + length) / total);
    }
    progress.finish();
}

void writeWav(const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate)
{
    // Written beside the target and moved into place only when complete.
    const auto temporary = file.getSiblingFile("." + file.getFileName() + ".partial");
    {
        auto stream = std::unique_ptr<juce::OutputStream>(temporary.createOutputStream());
        if (stream == nullptr || !dynamic_cast<juce::FileOutputStream&>(*stream).openedOk())
            throw RenderError{"cannot write " + file.getFullPathName()};

        juce::WavAudioFormat wav;
        // The writer takes over the stream only if it is created; on failure the unique_ptr still
        // owns it and closes it.
        std::unique_ptr<juce::AudioFormatWriter> writer(
            wav.createWriterFor(stream.get(), sampleRate, (unsigned int)audio.getNumChannels(), 32, {}, 0));
        if (writer == nullptr)
            throw RenderError{"cannot write " + file.getFullPathName()};
        stream.release(); // now owned by the writer

        if (!writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples()))
        {
            // Destroying the writer closes the file, so nothing more is written to it once it is
            // deleted.
            writer.reset();
            temporary.deleteFile();
            throw RenderError{"cannot write " + file.getFullPathName()};
        }
    }

    // The scope above has ended, so the writer has completed the header and closed the file. An
    // existing target is untouched until this point, and a failed write leaves it as it was.
    if (!temporary.moveFileTo(file))
    {
        temporary.deleteFile();
        throw RenderError{"cannot write " + file.getFullPathName()};
    }
}
} // namespace

int main(int argc, char** argv)
{
    // Declared first so that it outlives the processor, whose parameter state relies on JUCE's
    // message system.
    juce::ScopedJuceInitialiser_GUI juce;

    RenderOptions options;
    juce::StringArray arguments;
    // Starts at 1 to skip the program name, and decodes as UTF-8 so that file names with accents
    // survive.
    for (int i = 1; i < argc; ++i)
        arguments.add(juce::String::fromUTF8(argv[i]));

    // Checked before parsing, so --help works even beside a faulty option. A call without
    // arguments counts as misuse and exits with 2.
    if (arguments.isEmpty() || arguments.contains("--help") || arguments.contains("-h"))
    {
        std::cout << renderUsage() << std::endl;
        return arguments.isEmpty() ? 2 : 0;
    }

    // Exit codes tell the failures apart: 2 for a bad command line, 1 for a render that could not
    // be done.
    if (auto error = parseRenderOptions(arguments, options); error.isNotEmpty())
    {
        std::cerr << "quillmark-render: " << error << std::endl;
        return 2;
    }

    try
    {
        QuillmarkProcessor processor;
        // Listing needs a live processor for its parameters but no input file, so it returns
        // before anything is read.
        if (options.listParameters)
        {
            std::cout << describeParameters(processor.parameterState);
            return 0;
        }

        double fileRate = 0.0;
        auto audio = readWav(options.input, fileRate);
        applySettings(processor, options);

        const double rate = options.sampleRate > 0.0 ? options.sampleRate : fileRate;
        // The parser has already limited --rate to this range, so only the file's own rate can
        // fail here. A 4000 Hz file is refused by itself but accepted with --rate 8000.
        if (rate < 8000.0 || rate > 192000.0)
            throw RenderError{"the input's sample rate " + juce::String(fileRate) +
                              " Hz is outside 8000 .. 192000 Hz; pass --rate"};
        // Done before the channel step, so a mono file is resampled once rather than as two equal
        // channels.
        if (rate != fileRate)
            audio = resample(audio, fileRate, rate);
        audio = toChannelCount(std::move(audio), options.channels, options.input);

        // Taken from the buffer after the channel step, so the buses match the blocks that
        // process() hands over.
        const auto layout =
            audio.getNumChannels() == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout buses;
        buses.inputBuses.add(layout);
        buses.outputBuses.add(layout);
        // The layout has to be settled before prepareToPlay, which sets up for the channels in
        // force.
        if (!processor.setBusesLayout(buses))
            throw RenderError{"the processor refused a " + layout.getDescription() + " layout"};

        // Stores the rate and block size in the base class, where getSampleRate() and
        // getBlockSize() find them; prepareToPlay does not do that by itself. No later block is
        // longer than the size announced here.
        processor.setRateAndBufferSizeDetails(rate, options.blockSize);
        processor.prepareToPlay(rate, options.blockSize);

        // A bar on long renders when someone is watching.
        ProgressBar progress(isatty(STDERR_FILENO) && audio.getNumSamples() > 20.0 * rate);
        process(processor, audio, options.blockSize, progress);
        processor.releaseResources();

        // The header gets the processing rate, which differs from the file's rate after
        // resampling.
        writeWav(options.output, audio, rate);
    }
    catch (const RenderError& error)
    {
        std::cerr << "quillmark-render: " << error.message << std::endl;
        return 1;
    }

    return 0;
}
