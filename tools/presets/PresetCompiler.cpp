// quillmark-presetc: turns preset sources ("id = value" lines) into .qmk files, the binary
// value-tree snapshot of the parameters that the plug-in's preset browser loads.
//
//   QuillmarkPresetCompiler <output folder> <source.preset>...
//
// Every id must be a parameter of the plug-in and every value inside its range; the choice
// parameter takes its entry's name, the switches "on"/"off". Any error stops the build.
#include "PresetSource.h"
#include "processor/QuillmarkProcessor.h"

#include <iostream>

namespace
{
bool compile(QuillmarkProcessor& processor, const juce::File& source, const juce::File& outputFolder)
{
    if (const auto error = checkPresetFileName(source.getFileNameWithoutExtension()); error.isNotEmpty())
    {
        std::cerr << source.getFullPathName() << ": " << error << std::endl;
        return false;
    }

    const auto parsed = parsePresetSource(processor.parameterState, source.loadFileAsString());
    if (parsed.error.isNotEmpty())
    {
        std::cerr << source.getFullPathName() << ":" << parsed.line << ": " << parsed.error << std::endl;
        return false;
    }

    const auto target = outputFolder.getChildFile(source.getFileNameWithoutExtension() + ".qmk");
    juce::MemoryOutputStream data;
    parsed.tree.writeToStream(data);
    if (!target.replaceWithData(data.getData(), data.getDataSize()))
    {
        std::cerr << "cannot write " << target.getFullPathName() << std::endl;
        return false;
    }
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    if (argc < 3)
    {
        std::cerr << "usage: QuillmarkPresetCompiler <output folder> <source.preset>..." << std::endl;
        return 2;
    }

    const juce::File outputFolder(juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]));
    if (!outputFolder.createDirectory())
    {
        std::cerr << "cannot create " << outputFolder.getFullPathName() << std::endl;
        return 1;
    }

    // Stale files of presets that were renamed or removed must not ship.
    for (const auto& stale : outputFolder.findChildFiles(juce::File::findFiles, false, "*.qmk"))
        stale.deleteFile();

    QuillmarkProcessor processor;
    for (int i = 2; i < argc; ++i)
        if (!compile(processor, juce::File::getCurrentWorkingDirectory().getChildFile(argv[i]), outputFolder))
            return 1;

    return 0;
}
