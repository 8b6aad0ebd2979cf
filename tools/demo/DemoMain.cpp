// quillmark-demo: writes the synthesised demo phrases (DemoInputs) as 24-bit mono WAV files at
// 44.1 kHz, the inputs that presets are auditioned and loudness-matched on. With one file name it
// writes the guitar phrase, as the run command has always used it.
#include "DemoInputs.h"

#include <iostream>
#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
constexpr int bitsPerSample = 24; // as a DI recording is usually kept

const char* usage()
{
    return "usage: quillmark-demo <output.wav>                    the guitar phrase\n"
           "       quillmark-demo --kind KIND <output.wav>        one phrase\n"
           "       quillmark-demo --all <folder>                  every phrase, as <folder>/KIND.wav\n"
           "KIND is guitar, lead, bass, drums or keys. Files are 24-bit mono WAV at 44.1 kHz, peaking at -6 "
           "dBFS.";
}

// Compares against DemoInputs::name(), which also names the --all files, so both use one spelling.
// The match is exact and case-sensitive: "Bass" is refused. On false, `kind` is left untouched.
bool kindNamed(const juce::String& text, DemoInputs::Kind& kind)
{
    for (const auto candidate : DemoInputs::allKinds)
        if (text == DemoInputs::name(candidate))
        {
            kind = candidate;
            return true;
        }
    return false;
}

bool write(DemoInputs::Kind kind, const juce::File& file)
{
    const auto audio = DemoInputs::make(kind);
    // One channel holding the whole phrase, since the writer takes its samples from an
    // AudioBuffer.
    juce::AudioBuffer<float> buffer(1, (int)audio.size());
    for (size_t i = 0; i < audio.size(); ++i)
        buffer.setSample(0, (int)i, audio[i]);

    // A JUCE output stream opened on an existing file continues at its end, so without this a
    // second run would put the new WAV after the old bytes.
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
    {
        std::cerr << "quillmark-demo: cannot write " << file.getFullPathName() << std::endl;
        return false;
    }
    juce::WavAudioFormat wav;
    // The writer takes over the released stream; its destruction on return completes and closes
    // the file.
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(stream.release(), DemoInputs::sampleRate, 1, bitsPerSample, {}, 0));
    if (writer == nullptr || !writer->writeFromAudioSampleBuffer(buffer, 0, buffer.getNumSamples()))
    {
        std::cerr << "quillmark-demo: cannot write " << file.getFullPathName() << std::endl;
        return false;
    }
    return true;
}

// Exit code 2 marks a bad command line; 1 is kept for files or folders that could not be written.
int fail(const juce::String& message)
{
    std::cerr << "quillmark-demo: " << message << "\n" << usage() << std::endl;
    return 2;
}
} // namespace

int main(int argc, char** argv)
{
    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add(juce::String::fromUTF8(argv[i]));
    const auto cwd = juce::File::getCurrentWorkingDirectory();

    // Looked for at any position before other parsing, so "--kind --help" prints the usage and
    // returns 0.
    if (arguments.contains("--help") || arguments.contains("-h"))
    {
        std::cout << usage() << std::endl;
        return 0;
    }
    // Without this check, an empty list would fall through to the last test and be reported as
    // "too many arguments".
    if (arguments.isEmpty())
        return fail("no output file given");

    if (arguments[0] == "--kind")
    {
        if (arguments.size() != 3)
            return fail("--kind takes a kind and an output file");
        // Holds no value until kindNamed() succeeds, so the failure path must return before it is
        // read.
        DemoInputs::Kind kind;
        if (!kindNamed(arguments[1], kind))
            return fail("unknown kind \"" + arguments[1] + "\"");
        return write(kind, cwd.getChildFile(arguments[2])) ? 0 : 1;
    }

    if (arguments[0] == "--all")
    {
        if (arguments.size() != 2)
            return fail("--all takes one folder");
        const auto folder = cwd.getChildFile(arguments[1]);
        if (folder.existsAsFile())
            return fail(folder.getFullPathName() + " is a file, not a folder");
        // A folder that already exists counts as success, so repeated runs can reuse it.
        if (!folder.createDirectory())
        {
            std::cerr << "quillmark-demo: cannot create " << folder.getFullPathName() << std::endl;
            return 1;
        }
        // Stops at the first failure; phrases written before it stay in the folder.
        for (const auto kind : DemoInputs::allKinds)
            if (!write(kind, folder.getChildFile(juce::String(DemoInputs::name(kind)) + ".wav")))
                return 1;
        return 0;
    }

    // The dash is tested again to choose the message: "--foo out.wav" has two arguments but is
    // reported as an unknown option.
    if (arguments.size() != 1 || arguments[0].startsWith("-"))
        return fail(arguments[0].startsWith("-") ? "unknown option " + arguments[0] : "too many arguments");
    return write(DemoInputs::Kind::guitar, cwd.getChildFile(arguments[0])) ? 0 : 1;
}
