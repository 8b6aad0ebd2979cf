// The parameter set: order, kinds, defaults and the custom text conversions.
#include "helpers/ProcessorTestHelpers.h"

#include <gtest/gtest.h>

using namespace TestHelpers;

// Each row is checked by position as well as by ID, so moving a parameter fails here even when
// nothing else about it changes. New parameters need a row at the matching index and a new count.
TEST(Parameters, ThirteenInHostOrderWithTheirDefaults)
{
    QuillmarkProcessor processor;
    const auto& parameters = processor.getParameters();
    // Stops the test before the loop indexes entries 0 to 12 of a list of another length.
    ASSERT_EQ(parameters.size(), 13);

    struct Expected
    {
        const char* id;
        const char* name;
        float defaultValue;
        int numSteps; // checked for the choice and the switches
    };
    const Expected expected[] = {
        {"Drive", "Drive", 0.0f, 0}, {"Out", "Out", 0.0f, 0},      {"Mix", "Mix", 100.0f, 0},
        {"Down", "Down", 0.0f, 0},   {"Up", "Up", 0.0f, 0},        {"Fat", "Fat", 0.0f, 0},
        {"Body", "Body", -40.0f, 0}, {"Sound", "Sound", 3.0f, 6},  {"Wah", "Wah", 50.0f, 0},
        {"Gate", "Gate", 0.0f, 0},   {"OnOff", "On/Off", 1.0f, 2}, {"Amp", "Amp", 0.0f, 2},
        {"Tone", "Tone", 50.0f, 0},
    };

    for (int i = 0; i < 13; ++i)
    {
        // The processor's list holds the base parameter type, which has no paramID. The cast
        // reaches it, and the null check must stay fatal because the lines below dereference the
        // result.
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*>(parameters[i]);
        ASSERT_NE(parameter, nullptr);
        SCOPED_TRACE(expected[i].id);
        EXPECT_EQ(parameter->paramID, expected[i].id);
        EXPECT_EQ(parameter->getName(64), expected[i].name);
        // Nothing has been set on this new processor, so its current value is its default. The
        // comparison is in plain units, such as -40 for Body, not in the 0 to 1 form.
        EXPECT_NEAR(plainValue(processor, expected[i].id), expected[i].defaultValue, 1.0e-4f);
        // A 0 in the table means the step count is left unchecked, not that the parameter reports
        // no steps.
        if (expected[i].numSteps > 0)
        {
            EXPECT_EQ(parameter->getNumSteps(), expected[i].numSteps);
        }
        EXPECT_TRUE(parameter->isAutomatable());
        EXPECT_FALSE(parameter->isMetaParameter());
    }
}

// Position 0.5 must give the value at the middle of the knob. A straight Drive range from -10 to
// 50 would give 20 there and a straight Body range from -40 to 0 would give -20, so losing the
// skew fails both checks.
TEST(Parameters, SkewedRangesCentreWhereTheKnobsAre)
{
    QuillmarkProcessor processor;
    const auto centre = [&](const char* id)
    { return processor.parameterState.getParameter(id)->getNormalisableRange().convertFrom0to1(0.5f); };

    EXPECT_NEAR(centre("Drive"), 10.0f, 0.01f);
    EXPECT_NEAR(centre("Out"), 0.0f, 0.01f);
    EXPECT_NEAR(centre("Body"), -15.0f, 0.01f);
}

TEST(Parameters, DriveAndBodyTexts)
{
    QuillmarkProcessor processor;
    auto* drive = processor.parameterState.getParameter("Drive");
    auto* body = processor.parameterState.getParameter("Body");
    // getText takes a normalised value, hence the conversion first. The length argument 0 must not
    // cut the text, since whole strings are expected back.
    const auto text = [](juce::RangedAudioParameter* p, float plain)
    { return p->getText(p->convertTo0to1(plain), 0); };

    // The percentage is the skewed knob position, not the share of the range. With 10 at the
    // centre the skew exponent is ln 0.5 / ln(20/60), about 0.631, so 0 gives (10/60)^0.631 =
    // 0.323, shown as "32 %".
    const std::pair<float, const char*> driveCases[] = {
        {-10.0f, "0 %"}, {0.0f, "32 %"}, {10.0f, "50 %"}, {20.0f, "65 %"}, {50.0f, "100 %"}};
    for (const auto& [value, expected] : driveCases)
        EXPECT_EQ(text(drive, value), expected) << value;

    // OFF covers the lowest half decibel: -39.5 is still OFF and -39.4 is already "0%". The other
    // texts are knob positions, so -30 gives (10/40)^1.475, about 0.13.
    const std::pair<float, const char*> bodyCases[] = {{-40.0f, "OFF"}, {-39.5f, "OFF"}, {-39.4f, "0%"},
                                                       {-30.0f, "13%"}, {-15.0f, "50%"}, {0.0f, "100%"}};
    for (const auto& [value, expected] : bodyCases)
        EXPECT_EQ(text(body, value), expected) << value;
}

TEST(Parameters, DriveTextParsesAsKnobPosition)
{
    QuillmarkProcessor processor;
    auto* drive = processor.parameterState.getParameter("Drive");

    // Typed numbers are percentages of knob travel, held to 0 to 100, and text without a number
    // counts as 0. Typing 32 gives about -0.14 on the skewed range, which agrees with the expected
    // -0.1 only after rounding to a tenth.
    const std::pair<const char*, float> cases[] = {{"150", 50.0f},  {"-5", -10.0f}, {"0", -10.0f},
                                                   {"32", -0.1f},   {"50", 10.0f},  {"50 %", 10.0f},
                                                   {"loud", -10.0f}};
    for (const auto& [typed, expected] : cases)
    {
        drive->setValueNotifyingHost(drive->getValueForText(typed));
        EXPECT_NEAR(plainValue(processor, "Drive"), expected, 1.0e-3f) << typed;
    }
}

// A bare number for Body is a level in decibels, unlike Drive, where it is a knob position. Read
// as a position, -15 would end at the bottom of the range.
TEST(Parameters, BodyTextParsesAsPlainDecibels)
{
    QuillmarkProcessor processor;
    auto* body = processor.parameterState.getParameter("Body");
    body->setValueNotifyingHost(body->getValueForText("-15"));
    EXPECT_NEAR(plainValue(processor, "Body"), -15.0f, 1.0e-3f);
}

namespace
{
// What a host that draws its own controls shows: the parameter's text, then its label after a
// space (as the VST3 and VST2 hosts compose them).
juce::String hostView(juce::RangedAudioParameter& parameter, float plain)
{
    const auto text = parameter.getText(parameter.convertTo0to1(plain), 0);
    const auto label = parameter.getLabel();
    // Without the empty-label case, a text that carries its own unit, such as Drive's "0 %", would
    // end in a stray space.
    return label.isEmpty() ? text : text + " " + label;
}

// The window's value text of a slider that shows the parameter's own text: that text followed by
// the slider's suffix. The UP, DOWN, FAT and GATE/WAH sliders round the value themselves and do
// not show the parameter's text; the switches and Sound have no value text.
const std::pair<const char*, const char*> windowSuffixes[] = {
    {"Drive", ""}, {"Body", ""}, {"Out", "dB"}, {"Mix", " %"}, {"Tone", ""},
};

// An empty suffix and nullptr mean different things: the first is a slider that shows the
// parameter's text unchanged, the second a control that does not show it.
const char* windowSuffixOf(const juce::String& id)
{
    for (const auto& [parameterId, suffix] : windowSuffixes)
        if (id == parameterId)
            return suffix;
    return nullptr;
}

struct TextCase
{
    const char* id;
    float plain;
    const char* host;   // text and label together, each unit once
    const char* window; // the window's value text, as it has always read; nullptr where it shows none
};

const TextCase textCases[] = {
    {"Drive", -10.0f, "0 %", "0 %"},     {"Drive", 0.0f, "32 %", "32 %"},
    {"Drive", 50.0f, "100 %", "100 %"},  {"Out", -20.0f, "-20.0 dB", "-20.0dB"},
    {"Out", -3.0f, "-3.0 dB", "-3.0dB"}, {"Out", 6.0f, "6.0 dB", "6.0dB"},
    {"Mix", 0.0f, "0 %", "0 %"},         {"Mix", 100.0f, "100 %", "100 %"},
    {"Down", 0.0f, "0.0 %", nullptr},    {"Up", 37.5f, "37.5 %", nullptr},
    {"Fat", 100.0f, "100.0 %", nullptr}, {"Body", -40.0f, "OFF", "OFF"},
    {"Body", -39.4f, "0%", "0%"},        {"Body", -15.0f, "50%", "50%"},
    {"Body", 0.0f, "100%", "100%"},      {"Sound", 0.0f, "Warp", nullptr},
    {"Sound", 3.0f, "Wooly", nullptr},   {"Wah", 50.0f, "50.0 %", nullptr},
    {"Gate", 12.3f, "12.3 %", nullptr},  {"OnOff", 1.0f, "On", nullptr},
    {"Amp", 0.0f, "Off", nullptr},       {"Tone", 0.0f, "0.0", "0.0"},
    {"Tone", 50.0f, "50.0", "50.0"},
};
} // namespace

TEST(Parameters, HostsShowEachUnitOnceAndTheWindowKeepsItsTexts)
{
    QuillmarkProcessor processor;
    for (const auto& c : textCases)
    {
        auto* parameter = processor.parameterState.getParameter(c.id);
        SCOPED_TRACE(juce::String(c.id) + " at " + juce::String(c.plain));
        EXPECT_EQ(hostView(*parameter, c.plain), juce::String(c.host));

        const auto* suffix = windowSuffixOf(c.id);
        // Keeps the two tables in step: an ID has a suffix exactly when its case has a window
        // text. It also keeps a null window text out of the string comparison below.
        ASSERT_EQ(suffix != nullptr, c.window != nullptr);
        if (suffix != nullptr)
        {
            // The window text is put together here from the suffix table, with no editor opened.
            // For Out at -3 the text "-3.0" becomes "-3.0dB" here and "-3.0 dB" in the host view.
            EXPECT_EQ(parameter->getText(parameter->convertTo0to1(c.plain), 0) + suffix,
                      juce::String(c.window));
        }
    }
}

TEST(Parameters, WhatAHostShowsReadsBackWhenTyped)
{
    QuillmarkProcessor processor;

    struct Typed
    {
        const char* id;
        const char* text;
        float plain;
    };
    // Body takes a number with a percent sign as a knob position, and one that is bare or followed
    // by dB as decibels. So "13%" gives about -29.97, which rounds to -30.0, while "-15" stays
    // -15.
    const Typed cases[] = {
        // The host views themselves.
        {"Drive", "32 %", -0.1f},
        {"Out", "-3.0 dB", -3.0f},
        {"Mix", "50 %", 50.0f},
        {"Up", "37.5 %", 37.5f},
        {"Body", "50%", -15.0f},
        {"Body", "13%", -30.0f},
        {"Body", "100%", 0.0f},
        {"Body", "OFF", -40.0f},
        {"Sound", "Fuzz", 1.0f},
        {"OnOff", "Off", 0.0f},
        {"Tone", "50.0", 50.0f},
        // What people type instead.
        {"Drive", "32", -0.1f},
        {"Out", "-3 dB", -3.0f},
        {"Out", "-3dB", -3.0f},
        {"Out", "-3", -3.0f},
        {"Gate", "20", 20.0f},
        {"Body", "50 %", -15.0f},
        {"Body", "off", -40.0f},
        {"Body", "0%", -40.0f}, // the bottom of the knob is off
        {"Body", "-15 dB", -15.0f},
        {"Body", "-15", -15.0f},
    };
    for (const auto& c : cases)
    {
        auto* parameter = processor.parameterState.getParameter(c.id);
        // Consecutive cases can expect the same value, as the Out texts for -3 do. Without this
        // reset, a text that was ignored would still pass on the value left by the case before.
        parameter->setValueNotifyingHost(0.63f); // a setting that none of the cases expects
        parameter->setValueNotifyingHost(parameter->getValueForText(c.text));
        EXPECT_NEAR(plainValue(processor, c.id), c.plain, 1.0e-3f) << c.id << " typed \"" << c.text << "\"";
    }
}
