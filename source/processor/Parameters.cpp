// The parameter layout and its own text conversions.
#include "QuillmarkProcessor.h"

#include <cmath>

namespace
{
constexpr float bodyStart = -40.0f;
constexpr float bodyEnd = 0.0f;
constexpr float bodyOffBelow = -39.5f;
constexpr float bodySkew = 1.4747698f;

juce::NormalisableRange<float> bodyRange()
{
    return {bodyStart, bodyEnd, 0.1f, bodySkew};
}

// Hosts that draw their own controls show a parameter's text followed by its label, and a host
// that knows only the plain value may put the label after that. So the label names the unit of
// the plain value and is set only where the text is that plain value in that unit. Drive and Body
// write their own percentage of knob travel into the text (the window shows it as it is) and
// carry no label; Tone is a position either side of flat and has no unit.
constexpr const char* percentUnit = "%";
constexpr const char* decibelUnit = "dB";
constexpr const char* noUnit = "";

juce::String driveToText(float value)
{
    const float proportion =
        juce::jlimit(0.0f, 1.0f, (value - DriveRange::start) / (DriveRange::end - DriveRange::start));
    const float position = std::pow(proportion, DriveRange::skew);
    return juce::String(juce::roundToInt(position * 100.0f)) + " %";
}

float textToDrive(const juce::String& text)
{
    const float percent = (float)text.getDoubleValue();
    return DriveRange::fromNormalised(juce::jlimit(0.0f, 1.0f, percent * 0.01f));
}

juce::String bodyToText(float value)
{
    if (value <= bodyOffBelow)
        return "OFF";

    return juce::String(
               juce::roundToInt(std::pow((value - bodyStart) / (bodyEnd - bodyStart), bodySkew) * 100.0f)) +
           "%";
}

// Body is stored in decibels, and a typed number is read as decibels. A host shows its text,
// though, so what it shows must read back as it stands: a percentage of knob travel, or "OFF" for
// the bottom of the knob.
float textToBody(const juce::String& text)
{
    const auto trimmed = text.trim();
    if (trimmed.startsWithIgnoreCase("off"))
        return bodyStart;

    if (!trimmed.containsChar('%'))
        return trimmed.getFloatValue();

    return bodyRange().convertFrom0to1(juce::jlimit(0.0f, 1.0f, (float)trimmed.getDoubleValue() * 0.01f));
}

juce::ParameterID idOf(const char* id)
{
    return {id, 1};
}

std::unique_ptr<juce::AudioParameterFloat> plainFloat(const char* id, float start, float end, float interval,
                                                      float defaultValue, const char* unit, float skew = 1.0f)
{
    return std::make_unique<juce::AudioParameterFloat>(
        idOf(id), id, juce::NormalisableRange<float>(start, end, interval, skew), defaultValue,
        juce::AudioParameterFloatAttributes().withLabel(unit));
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout QuillmarkProcessor::createParameters()
{
    namespace Id = ParameterIds;
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    layout.add(std::make_unique<juce::AudioParameterFloat>(
        idOf(Id::drive), "Drive",
        juce::NormalisableRange<float>(DriveRange::start, DriveRange::end, DriveRange::interval,
                                       DriveRange::skew),
        0.0f,
        juce::AudioParameterFloatAttributes()
            .withStringFromValueFunction([](float value, int) { return driveToText(value); })
            .withValueFromStringFunction([](const juce::String& text) { return textToDrive(text); })));

    layout.add(plainFloat(Id::out, -20.0f, 6.0f, 0.1f, 0.0f, decibelUnit, 2.641927f));
    layout.add(plainFloat(Id::mix, 0.0f, 100.0f, 1.0f, 100.0f, percentUnit));
    layout.add(plainFloat(Id::down, 0.0f, 100.0f, 0.1f, 0.0f, percentUnit));
    layout.add(plainFloat(Id::up, 0.0f, 100.0f, 0.1f, 0.0f, percentUnit));
    layout.add(plainFloat(Id::fat, 0.0f, 100.0f, 0.1f, 0.0f, percentUnit));

    layout.add(std::make_unique<juce::AudioParameterFloat>(
        idOf(Id::body), "Body", bodyRange(), bodyStart,
        juce::AudioParameterFloatAttributes()
            .withStringFromValueFunction([](float value, int) { return bodyToText(value); })
            .withValueFromStringFunction([](const juce::String& text) { return textToBody(text); })));

    juce::StringArray soundNames;
    for (const auto& sound : Sounds::table)
        soundNames.add(juce::String(sound.name.data(), sound.name.size()));
    layout.add(std::make_unique<juce::AudioParameterChoice>(idOf(Id::sound), "Sound", soundNames,
                                                            Sounds::indexOf(Sounds::defaultSound)));

    layout.add(plainFloat(Id::wah, 0.0f, 100.0f, 0.1f, 50.0f, percentUnit));
    layout.add(plainFloat(Id::gate, 0.0f, 100.0f, 0.1f, 0.0f, percentUnit));
    layout.add(std::make_unique<juce::AudioParameterBool>(idOf(Id::onOff), "On/Off", true));
    layout.add(std::make_unique<juce::AudioParameterBool>(idOf(Id::amp), "Amp", false));

    // Tone came last, so it is appended: the host indices of the other twelve stay as they were.
    layout.add(plainFloat(Id::tone, 0.0f, 100.0f, 0.1f, 50.0f, noUnit));
    return layout;
}
