// The parameter set: order, kinds, defaults and the custom text conversions.
#include "ProcessorTestHelpers.h"

#include <gtest/gtest.h>

using namespace TestHelpers;

TEST (Parameters, ThirteenInHostOrderWithTheirDefaults)
{
    QuillmarkProcessor processor;
    const auto& parameters = processor.getParameters();
    ASSERT_EQ (parameters.size(), 13);

    struct Expected
    {
        const char* id;
        const char* name;
        float defaultValue;
        int numSteps; // checked for the choice and the switches
    };
    const Expected expected[] = {
        { "Drive", "Drive", 0.0f, 0 }, { "Out", "Out", 0.0f, 0 },    { "Mix", "Mix", 100.0f, 0 },
        { "Down", "Down", 0.0f, 0 },   { "Up", "Up", 0.0f, 0 },      { "Fat", "Fat", 0.0f, 0 },
        { "Body", "Body", -40.0f, 0 }, { "Sound", "Sound", 3.0f, 6 }, { "Wah", "Wah", 50.0f, 0 },
        { "Gate", "Gate", 0.0f, 0 },   { "OnOff", "On/Off", 1.0f, 2 }, { "Amp", "Amp", 0.0f, 2 },
        { "Tone", "Tone", 50.0f, 0 },
    };

    for (int i = 0; i < 13; ++i)
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]);
        ASSERT_NE (parameter, nullptr);
        SCOPED_TRACE (expected[i].id);
        EXPECT_EQ (parameter->paramID, expected[i].id);
        EXPECT_EQ (parameter->getName (64), expected[i].name);
        EXPECT_NEAR (plainValue (processor, expected[i].id), expected[i].defaultValue, 1.0e-4f);
        if (expected[i].numSteps > 0)
        {
            EXPECT_EQ (parameter->getNumSteps(), expected[i].numSteps);
        }
        EXPECT_TRUE (parameter->isAutomatable());
        EXPECT_FALSE (parameter->isMetaParameter());
    }
}

TEST (Parameters, SkewedRangesCentreWhereTheKnobsAre)
{
    QuillmarkProcessor processor;
    const auto centre = [&] (const char* id)
    { return processor.parameterState.getParameter (id)->getNormalisableRange().convertFrom0to1 (0.5f); };

    EXPECT_NEAR (centre ("Drive"), 10.0f, 0.01f);
    EXPECT_NEAR (centre ("Out"), 0.0f, 0.01f);
    EXPECT_NEAR (centre ("Body"), -15.0f, 0.01f);
}

TEST (Parameters, DriveAndBodyTexts)
{
    QuillmarkProcessor processor;
    auto* drive = processor.parameterState.getParameter ("Drive");
    auto* body = processor.parameterState.getParameter ("Body");
    const auto text = [] (juce::RangedAudioParameter* p, float plain) { return p->getText (p->convertTo0to1 (plain), 0); };

    const std::pair<float, const char*> driveCases[] = { { -10.0f, "0 %" }, { 0.0f, "32 %" }, { 10.0f, "50 %" },
                                                         { 20.0f, "65 %" }, { 50.0f, "100 %" } };
    for (const auto& [value, expected] : driveCases)
        EXPECT_EQ (text (drive, value), expected) << value;

    const std::pair<float, const char*> bodyCases[] = { { -40.0f, "OFF" }, { -39.5f, "OFF" }, { -39.4f, "0%" },
                                                        { -30.0f, "13%" }, { -15.0f, "50%" }, { 0.0f, "100%" } };
    for (const auto& [value, expected] : bodyCases)
        EXPECT_EQ (text (body, value), expected) << value;
}

TEST (Parameters, DriveTextParsesAsKnobPosition)
{
    QuillmarkProcessor processor;
    auto* drive = processor.parameterState.getParameter ("Drive");

    const std::pair<const char*, float> cases[] = { { "150", 50.0f }, { "-5", -10.0f }, { "0", -10.0f }, { "32", -0.1f },
                                                    { "50", 10.0f },  { "50 %", 10.0f }, { "loud", -10.0f } };
    for (const auto& [typed, expected] : cases)
    {
        drive->setValueNotifyingHost (drive->getValueForText (typed));
        EXPECT_NEAR (plainValue (processor, "Drive"), expected, 1.0e-3f) << typed;
    }
}

TEST (Parameters, BodyTextParsesAsPlainDecibels)
{
    QuillmarkProcessor processor;
    auto* body = processor.parameterState.getParameter ("Body");
    body->setValueNotifyingHost (body->getValueForText ("-15"));
    EXPECT_NEAR (plainValue (processor, "Body"), -15.0f, 1.0e-3f);
}
