// The preset compiler's reading of a source text, on any text: no crash or hang; an error names
// its line and leaves nothing behind; a source read whole holds each parameter at most once, in
// range, and loads into the plug-in as exactly the values it says.
#include "FuzzSupport.h"
#include "PresetSource.h"

namespace
{
struct Fixture
{
    juce::ScopedJuceInitialiser_GUI gui;
    juce::File emptyFolder = Fuzz::scratchFile("programs");
    QuillmarkProcessor processor{emptyFolder};
    juce::MemoryBlock defaults;

    Fixture()
    {
        emptyFolder.createDirectory();
        processor.getStateInformation(defaults);
    }
};

Fixture* fixture = nullptr;

void writeSeeds(const juce::File& folder)
{
    for (const auto& source :
         juce::File(QUILLMARK_PRESET_SOURCES).findChildFiles(juce::File::findFiles, false, "*.preset"))
        source.copyFileTo(folder.getChildFile(source.getFileName()));
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fixture = new Fixture();
    Fuzz::writeSeedsIfAsked(*argc, *argv, writeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto& processor = fixture->processor;
    // As the compiler reads a file (byte-order marks and UTF-16 included): through a stream into
    // a growing memory block, as File::loadFileAsString does. Decoding the fuzzer's bytes in place
    // instead reads one byte past a file that is only a UTF-8 byte-order mark (the framework looks
    // at the first character after the mark before checking the length), which the compiler's
    // path never does: its block always has room beyond the text.
    juce::MemoryInputStream source(data, size, false);
    const auto parsed = parsePresetSource(processor.parameterState, source.readEntireStreamAsString());

    if (parsed.error.isNotEmpty())
    {
        Fuzz::expect(parsed.line >= 1 && parsed.tree.getNumChildren() == 0,
                     "an error names its line and keeps nothing");
        return 0;
    }
    Fuzz::expect(parsed.line == 0, "no line without an error");

    juce::StringArray ids;
    for (const auto& child : parsed.tree)
    {
        const auto id = child.getProperty("id").toString();
        auto* parameter = processor.parameterState.getParameter(id);
        Fuzz::expect(parameter != nullptr, "only the plug-in's parameters");
        Fuzz::expect(!ids.contains(id), "each parameter at most once");
        ids.add(id);
        const double value = child.getProperty("value");
        const auto& range = parameter->getNormalisableRange();
        Fuzz::expect(std::isfinite(value) && value >= range.start && value <= range.end,
                     "every value in range");
    }

    // The compiled file, loaded as the browser loads it, gives exactly the values the source names.
    juce::MemoryOutputStream compiled;
    parsed.tree.writeToStream(compiled);
    const auto file = Fuzz::scratchFile("compiled.qmk");
    file.replaceWithData(compiled.getData(), compiled.getDataSize());
    processor.setStateInformation(fixture->defaults.getData(), (int)fixture->defaults.getSize());
    processor.loadPreset(file);
    for (const auto& child : parsed.tree)
    {
        const auto id = child.getProperty("id").toString();
        if (id == "Out")
            continue; // a preset never changes the output level
        auto* parameter = processor.parameterState.getParameter(id);
        const auto& range = parameter->getNormalisableRange();
        const auto expected = range.snapToLegalValue((float)(double)child.getProperty("value"));
        const auto loaded = parameter->convertFrom0to1(parameter->getValue());
        Fuzz::expect(std::abs(loaded - expected) <= 1.0e-4f * (range.end - range.start),
                     "the loaded value is the source's");
    }
    return 0;
}
