/*
 * Turns preset text into a value tree line by line, and checks preset names. parsePresetSource
 * cuts a line into id and value, looks the id up in the parameter state and has parseValue convert
 * the text by the parameter's kind; parseNumber handles what is neither choice nor switch. Errors
 * travel up as strings, where empty means success, so test the string before using the value.
 */
#include "PresetSource.h"
#include "processor/Presets.h"

#include <cmath>
#include <cstdlib>

namespace
{
// A plain decimal number and nothing else: "1.2.3", "5-" or "+" are not numbers, nor are nan, inf
// or exponents (which no preset needs, and whose digits the framework's conversion would
// overflow when there are many).
bool parseNumber(const juce::String& text, double& value)
{
    if (text.isEmpty() || !text.containsOnly("0123456789.-+"))
        return false;
    const auto utf8 = text.toStdString();
    char* end = nullptr;
    // strtod stops at the first character it cannot use, so the end pointer must reach the end of
    // the text: "1.2.3" stops after "1.2" and is refused. Too many digits give infinity, which
    // isfinite refuses.
    const auto checked = std::strtod(utf8.c_str(), &end);
    if (end != utf8.c_str() + utf8.size() || !std::isfinite(checked))
        return false;
    // The value itself as the files have always been written (the framework's own conversion).
    value = text.getDoubleValue();
    return true;
}

juce::String parseValue(juce::RangedAudioParameter& parameter, const juce::String& text, double& value)
{
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*>(&parameter))
    {
        // Matching is case-sensitive, and the stored value is the entry's index: the second entry
        // gives 1.
        const int index = choice->choices.indexOf(text);
        if (index < 0)
            return "unknown choice \"" + text + "\" (one of: " + choice->choices.joinIntoString(", ") + ")";
        value = index;
        return {};
    }

    if (dynamic_cast<juce::AudioParameterBool*>(&parameter) != nullptr)
    {
        if (text == "on")
            value = 1.0;
        else if (text == "off")
            value = 0.0;
        else
            return "a switch takes \"on\" or \"off\", not \"" + text + "\"";
        return {};
    }

    if (!parseNumber(text, value))
        return "\"" + text + "\" is not a number";

    // Both limits are allowed, and they are in the parameter's own units, not normalised to 0..1.
    const auto& range = parameter.getNormalisableRange();
    if (value < range.start || value > range.end)
        return "value " + text + " is outside " + juce::String(range.start) + " .. " +
               juce::String(range.end);
    return {};
}
} // namespace

PresetSourceResult parsePresetSource(juce::AudioProcessorValueTreeState& parameters, const juce::String& text)
{
    PresetSourceResult result;
    juce::StringArray lines;
    lines.addLines(text);

    for (int lineNumber = 0; lineNumber < lines.size(); ++lineNumber)
    {
        // The comment goes before the trim, so "x = 3 # low" leaves "x = 3"; a value can therefore
        // never contain "#".
        const auto line = lines[lineNumber].upToFirstOccurrenceOf("#", false, false).trim();
        if (line.isEmpty())
            continue;

        const auto fail = [&](const juce::String& message)
        {
            result.tree.removeAllChildren(nullptr);
            result.error = message;
            result.line = lineNumber + 1;
            return result;
        };

        if (!line.contains("="))
            return fail("expected \"id = value\"");

        const auto id = line.upToFirstOccurrenceOf("=", false, false).trim();
        auto* parameter = parameters.getParameter(id);
        if (parameter == nullptr)
            return fail("unknown parameter \"" + id + "\"");
        // The tree built so far doubles as the record of ids already set, so this test must come
        // before the append.
        if (result.tree.getChildWithProperty("id", id).isValid())
            return fail("\"" + id + "\" is set twice");

        double value = 0.0;
        const auto error =
            parseValue(*parameter, line.fromFirstOccurrenceOf("=", false, false).trim(), value);
        if (error.isNotEmpty())
            return fail(error);

        juce::ValueTree child("PARAM");
        child.setProperty("id", id, nullptr);
        child.setProperty("value", value, nullptr);
        result.tree.appendChild(child, nullptr);
    }

    return result;
}

juce::String checkPresetFileName(const juce::String& name)
{
    // The shortest name that passes has the form "0 A"; testing the length first keeps name[1]
    // inside the string.
    if (name.length() < 3 ||
        Presets::categoryOf(juce::File::getCurrentWorkingDirectory().getChildFile(name)) < 0 ||
        name[1] != ' ')
        return "a preset's file name is \"<category 0-5> <name>\", not \"" + name + "\"";
    if (name.containsAnyOf("\"\\") || name.containsAnyOf("\t\r\n"))
        return "a preset's name may not hold quotes, backslashes or control characters";
    return {};
}
