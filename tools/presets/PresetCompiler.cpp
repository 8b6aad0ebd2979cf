// quillmark-presetc: turns preset sources ("id = value" lines) into .qmk files, the binary
// value-tree snapshot of the parameters that the plug-in's preset browser loads.
//
//   QuillmarkPresetCompiler <output folder> <source.preset>...
//
// Every id must be a parameter of the plug-in and every value inside its range; the choice
// parameter takes its entry's name, the switches "on"/"off". Any error stops the build.
#include "processor/Presets.h"
#include "processor/QuillmarkProcessor.h"

#include <iostream>

namespace
{
juce::String parseValue (juce::RangedAudioParameter& parameter, const juce::String& text, double& value)
{
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (&parameter))
    {
        const int index = choice->choices.indexOf (text);
        if (index < 0)
            return "unknown choice \"" + text + "\" (one of: " + choice->choices.joinIntoString (", ") + ")";
        value = index;
        return {};
    }

    if (dynamic_cast<juce::AudioParameterBool*> (&parameter) != nullptr)
    {
        if (text == "on")
            value = 1.0;
        else if (text == "off")
            value = 0.0;
        else
            return "a switch takes \"on\" or \"off\", not \"" + text + "\"";
        return {};
    }

    if (! text.containsOnly ("0123456789.-+") || text.isEmpty())
        return "\"" + text + "\" is not a number";

    value = text.getDoubleValue();
    const auto& range = parameter.getNormalisableRange();
    if (value < range.start || value > range.end)
        return "value " + text + " is outside " + juce::String (range.start) + " .. " + juce::String (range.end);
    return {};
}

// The file name is what players see, in the window and in the host's list (where the LV2 manifest
// quotes it as a Turtle string): "<category 0-5> <name>".
juce::String checkFileName (const juce::String& name)
{
    if (name.length() < 3 || Presets::categoryOf (juce::File::getCurrentWorkingDirectory().getChildFile (name)) < 0 || name[1] != ' ')
        return "a preset's file name is \"<category 0-5> <name>\", not \"" + name + "\"";
    if (name.containsAnyOf ("\"\\") || name.containsAnyOf ("\t\r\n"))
        return "a preset's name may not hold quotes, backslashes or control characters";
    return {};
}

bool compile (QuillmarkProcessor& processor, const juce::File& source, const juce::File& outputFolder)
{
    if (const auto error = checkFileName (source.getFileNameWithoutExtension()); error.isNotEmpty())
    {
        std::cerr << source.getFullPathName() << ": " << error << std::endl;
        return false;
    }

    juce::ValueTree tree ("Parameters");
    juce::StringArray lines;
    lines.addLines (source.loadFileAsString());

    for (int lineNumber = 0; lineNumber < lines.size(); ++lineNumber)
    {
        const auto line = lines[lineNumber].upToFirstOccurrenceOf ("#", false, false).trim();
        if (line.isEmpty())
            continue;

        const auto fail = [&] (const juce::String& message)
        {
            std::cerr << source.getFullPathName() << ":" << lineNumber + 1 << ": " << message << std::endl;
            return false;
        };

        if (! line.contains ("="))
            return fail ("expected \"id = value\"");

        const auto id = line.upToFirstOccurrenceOf ("=", false, false).trim();
        auto* parameter = processor.parameterState.getParameter (id);
        if (parameter == nullptr)
            return fail ("unknown parameter \"" + id + "\"");
        if (tree.getChildWithProperty ("id", id).isValid())
            return fail ("\"" + id + "\" is set twice");

        double value = 0.0;
        const auto error = parseValue (*parameter, line.fromFirstOccurrenceOf ("=", false, false).trim(), value);
        if (error.isNotEmpty())
            return fail (error);

        juce::ValueTree child ("PARAM");
        child.setProperty ("id", id, nullptr);
        child.setProperty ("value", value, nullptr);
        tree.appendChild (child, nullptr);
    }

    const auto target = outputFolder.getChildFile (source.getFileNameWithoutExtension() + ".qmk");
    juce::MemoryOutputStream data;
    tree.writeToStream (data);
    if (! target.replaceWithData (data.getData(), data.getDataSize()))
    {
        std::cerr << "cannot write " << target.getFullPathName() << std::endl;
        return false;
    }
    return true;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    if (argc < 3)
    {
        std::cerr << "usage: QuillmarkPresetCompiler <output folder> <source.preset>..." << std::endl;
        return 2;
    }

    const juce::File outputFolder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    if (! outputFolder.createDirectory())
    {
        std::cerr << "cannot create " << outputFolder.getFullPathName() << std::endl;
        return 1;
    }

    // Stale files of presets that were renamed or removed must not ship.
    for (const auto& stale : outputFolder.findChildFiles (juce::File::findFiles, false, "*.qmk"))
        stale.deleteFile();

    QuillmarkProcessor processor;
    for (int i = 2; i < argc; ++i)
        if (! compile (processor, juce::File::getCurrentWorkingDirectory().getChildFile (argv[i]), outputFolder))
            return 1;

    return 0;
}
