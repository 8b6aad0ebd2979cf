/*
 * Turns the command line into a RenderOptions and translates between parameter texts and plain
 * values. Errors come back as message strings, with an empty string for success, and the caller
 * decides how to report them. Parsing checks the form of each option but keeps --set values as
 * text, because their ranges are known only once a processor exists. parseParameterValue then
 * checks each text against its parameter, and describeParameters prints the ranges that it
 * accepts.
 */
#include "RenderOptions.h"

namespace
{
// Tells a number from text that merely starts with one, which getDoubleValue would accept: for
// "48k" strtod stops at the k, not at the terminator, so the result is false.
bool isPlainNumber(const juce::String& text)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty())
        return false;

    char* end = nullptr;
    // Held in a variable because end points into this string and is read after the call.
    const auto utf8 = trimmed.toStdString();
    std::strtod(utf8.c_str(), &end);
    return end != nullptr && *end == 0;
}

// The messages below spell these limits out as text, and main() tests the same rates with its own
// literals, so a change has to be made in all of them.
constexpr double lowestRate = 8000.0, highestRate = 192000.0;
constexpr int largestBlock = 65536;
} // namespace

juce::String renderUsage()
{
    return "usage: quillmark-render <input.wav> <output.wav> [--rate HZ] [--block N] [--channels 1|2] "
           "[--preset FILE.qmk] [--set ID=VALUE]...\n"
           "       quillmark-render --list\n"
           "--channels 2 feeds a mono file to both inputs of a stereo layout and writes a stereo file (the "
           "stereo widener, Fat, is heard only so); --channels 1 refuses a stereo file rather than mix it "
           "down. Without it the file's own channel count is used.";
}

juce::String parseRenderOptions(const juce::StringArray& arguments, RenderOptions& options)
{
    juce::StringArray positional;
    const auto cwd = juce::File::getCurrentWorkingDirectory();

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];
        // Takes the argument after the option and advances i, so the loop does not see it again.
        // The value may itself begin with dashes: after --preset, even --list is read as a file
        // name.
        const auto nextValue = [&](juce::String& value) -> juce::String
        {
            if (i + 1 >= arguments.size())
                return argument + " needs a value";
            value = arguments[++i];
            return {};
        };

        juce::String value;
        if (argument == "--list")
        {
            options.listParameters = true;
        }
        else if (argument == "--rate")
        {
            if (auto error = nextValue(value); error.isNotEmpty())
                return error;
            if (!isPlainNumber(value) || value.getDoubleValue() < lowestRate ||
                value.getDoubleValue() > highestRate)
                return "--rate takes a sample rate from 8000 to 192000 Hz, not \"" + value + "\"";
            options.sampleRate = value.getDoubleValue();
        }
        else if (argument == "--block")
        {
            if (auto error = nextValue(value); error.isNotEmpty())
                return error;
            // containsOnly is true for an empty string, hence the separate test. The upper limit
            // is compared in 64 bits, as a number too large for an int could wrap into the valid
            // range.
            if (!value.containsOnly("0123456789") || value.isEmpty() || value.getIntValue() < 1 ||
                value.getLargeIntValue() > largestBlock)
                return "--block takes a whole number of samples from 1 to 65536, not \"" + value + "\"";
            options.blockSize = value.getIntValue();
        }
        else if (argument == "--channels")
        {
            if (auto error = nextValue(value); error.isNotEmpty())
                return error;
            // Compared as text, so "01" and "1.0" are refused.
            if (value != "1" && value != "2")
                return "--channels takes 1 (mono) or 2 (stereo), not \"" + value + "\"";
            options.channels = value.getIntValue();
        }
        else if (argument == "--preset")
        {
            if (auto error = nextValue(value); error.isNotEmpty())
                return error;
            // A relative path is resolved against the working directory; an absolute one is taken
            // as it is.
            options.preset = cwd.getChildFile(value);
        }
        else if (argument == "--set")
        {
            if (auto error = nextValue(value); error.isNotEmpty())
                return error;
            if (!value.contains("="))
                return "--set takes ID=VALUE, not \"" + value + "\"";
            // Splits at the first equals sign, so "a=b=c" gives the id "a" and the value "b=c".
            const auto id = value.upToFirstOccurrenceOf("=", false, false).trim();
            // A repeated id keeps its first place but takes its last value: A=1, B=2, A=3 is
            // applied as A=3, then B=2.
            if (!options.settingOrder.contains(id))
                options.settingOrder.add(id);
            options.settings.set(id, value.fromFirstOccurrenceOf("=", false, false).trim());
        }
        else if (argument.startsWith("--"))
        {
            // Only a double dash marks an option here; an argument such as -x counts as a file
            // name.
            return "unknown option " + argument;
        }
        else
        {
            positional.add(argument);
        }
    }

    // Listing needs no files, so the count of file names is not checked.
    if (options.listParameters)
        return {};
    if (positional.size() != 2)
        return "expected an input and an output file";

    options.input = cwd.getChildFile(positional[0]);
    options.output = cwd.getChildFile(positional[1]);
    return {};
}

// Leaves value untouched on error.
juce::String parseParameterValue(juce::RangedAudioParameter& parameter, const juce::String& text,
                                 float& value)
{
    // A choice is matched by name first, ignoring case, and yields its index: with the choices Off
    // and Low, "low" gives 1. Text that matches no name goes on to the number check, so an index
    // works too.
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*>(&parameter))
    {
        if (const int index = choice->choices.indexOf(text, true); index >= 0)
        {
            value = (float)index;
            return {};
        }
    }
    else if (dynamic_cast<juce::AudioParameterBool*>(&parameter) != nullptr)
    {
        // Any other text goes on to the number check, so 0 and 1 are accepted as well.
        if (text.equalsIgnoreCase("on") || text.equalsIgnoreCase("off"))
        {
            value = text.equalsIgnoreCase("on") ? 1.0f : 0.0f;
            return {};
        }
    }

    if (!isPlainNumber(text))
        return "\"" + text + "\" is not a number for " + parameter.paramID;

    const double plain = text.getDoubleValue();
    const auto& range = parameter.getNormalisableRange();
    // Both ends are allowed; a value outside is refused, not clamped.
    if (plain < range.start || plain > range.end)
        return parameter.paramID + " = " + text + " is outside its range " + juce::String(range.start) +
               " .. " + juce::String(range.end);

    value = (float)plain;
    return {};
}

juce::String describeParameters(juce::AudioProcessorValueTreeState& parameters)
{
    juce::String text;
    for (auto* base : parameters.processor.getParameters())
    {
        // Parameters without a range cannot be described or set here, so they are left out.
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*>(base);
        if (parameter == nullptr)
            continue;

        const auto& range = parameter->getNormalisableRange();
        // The default is stored on the 0 to 1 scale; it is converted back and snapped to a legal
        // step, so the listing shows a value that --set could take.
        const float defaultPlain =
            range.snapToLegalValue(range.convertFrom0to1(parameter->getDefaultValue()));
        auto line = parameter->paramID.paddedRight(' ', 7) + juce::String(range.start) + " .. " +
                    juce::String(range.end);

        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*>(parameter))
            line += "  (" + choice->choices.joinIntoString(", ") + ")";
        else if (dynamic_cast<juce::AudioParameterBool*>(parameter) == nullptr)
            line += "  step " + juce::String(range.interval);

        // getText expects the 0 to 1 value, not the plain one; 32 limits the text's length.
        line += "  default " + juce::String(defaultPlain) + " (\"" +
                parameter->getText(parameter->getDefaultValue(), 32) + "\")";
        text << line << "\n";
    }
    return text;
}
