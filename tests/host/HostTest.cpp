// The built plug-in bundles as a host sees them: found and instantiated through JUCE's VST3 and
// LV2 hosting, thirteen parameters with their defaults and texts, audio in stereo and mono, and
// the session state restored into a second instance, and the plug-in's own window opened, resized
// by the host and reopened at the size it was left at.
#include "../TestDisplay.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

juce::File vst3Bundle()
{
    for (juce::File f (QUILLMARK_VST3_BINARY); f.exists(); f = f.getParentDirectory())
        if (f.hasFileExtension ("vst3"))
            return f;
    return {};
}

struct Hosted
{
    std::unique_ptr<juce::AudioPluginFormat> format;
    std::unique_ptr<juce::PluginDescription> description;

    std::unique_ptr<juce::AudioPluginInstance> create() const
    {
        juce::String error;
        auto instance = format->createInstanceFromDescription (*description, rate, blockSize, error);
        EXPECT_NE (instance, nullptr) << error;
        return instance;
    }
};

Hosted findPlugin (const juce::String& kind)
{
    Hosted hosted;
    juce::String identifier;
    if (kind == "VST3")
    {
        hosted.format = std::make_unique<juce::VST3PluginFormat>();
        identifier = vst3Bundle().getFullPathName();
    }
    else
    {
        hosted.format = std::make_unique<juce::LV2PluginFormat>();
        const juce::File bundle (QUILLMARK_LV2_BUNDLE);
        const auto found = hosted.format->searchPathsForPlugins (juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()),
                                                                 false, false);
        for (const auto& uri : found)
            if (uri.contains ("quillmark"))
                identifier = uri;
    }

    juce::OwnedArray<juce::PluginDescription> descriptions;
    hosted.format->findAllTypesForFile (descriptions, identifier);
    if (descriptions.size() == 1)
        hosted.description = std::make_unique<juce::PluginDescription> (*descriptions[0]);
    return hosted;
}

juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& instance, const juce::String& name)
{
    for (auto* parameter : instance.getParameters())
        if (parameter->getName (64) == name)
            return parameter;
    return nullptr;
}

// What a host that draws its own controls shows: the plug-in's text, then its unit label after a
// space. JUCE's LV2 hosting reads no units, so an LV2 host shows the bare text.
juce::String hostView (juce::AudioProcessorParameter& parameter, float normalised)
{
    const auto text = parameter.getText (normalised, 64).trim();
    const auto label = parameter.getLabel();
    return label.isEmpty() ? text : text + " " + label;
}

float runSine (juce::AudioPluginInstance& instance, int numChannels, int numBlocks)
{
    juce::AudioBuffer<float> buffer (numChannels, blockSize);
    juce::MidiBuffer midi;
    float difference = 0.0f;
    for (int block = 0; block < numBlocks; ++block)
    {
        for (int channel = 0; channel < numChannels; ++channel)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (channel, i, 0.4f * (float) std::sin (0.03 * (block * blockSize + i)));
        const auto input = buffer;

        instance.processBlock (buffer, midi);

        for (int channel = 0; channel < numChannels; ++channel)
            for (int i = 0; i < blockSize; ++i)
            {
                const float sample = buffer.getSample (channel, i);
                EXPECT_TRUE (std::isfinite (sample));
                difference = std::max (difference, std::abs (sample - input.getSample (channel, i)));
            }
    }
    return difference;
}

class HostedBundle : public ::testing::TestWithParam<const char*>
{
};
} // namespace

TEST_P (HostedBundle, ShowsThirteenParametersWithTheirDefaults)
{
    const auto hosted = findPlugin (GetParam());
    ASSERT_NE (hosted.description, nullptr) << "plug-in not found";
    EXPECT_EQ (hosted.description->name, "Quillmark");
    auto instance = hosted.create();
    ASSERT_NE (instance, nullptr);

    // VST3 hosts ask the plug-in for its texts and unit labels, each unit shown once; an LV2 host
    // only has the plain number, or the label of the matching scale point for a choice.
    constexpr float atDefault = -1.0f;
    struct Expected
    {
        const char* name;
        float normalised; // or atDefault
        const char* vst3View;
        const char* lv2View;
    };
    const Expected views[] = {
        { "Drive", atDefault, "32 %", "0" },
        { "Out", atDefault, "0.0 dB", "0" },
        { "Mix", atDefault, "100 %", "100" },
        { "Down", atDefault, "0.0 %", "0" },
        { "Up", atDefault, "0.0 %", "0" },
        { "Fat", atDefault, "0.0 %", "0" },
        { "Body", atDefault, "OFF", "-40" },
        { "Sound", atDefault, "Wooly", "Wooly" },
        { "Wah", atDefault, "50.0 %", "50" },
        { "Gate", atDefault, "0.0 %", "0" },
        { "On/Off", atDefault, "On", "On" },
        { "Amp", atDefault, "Off", "Off" },
        { "Tone", atDefault, "50.0", "50" },
        { "Drive", 1.0f, "100 %", "50" },
        { "Out", 1.0f, "6.0 dB", "6" },
        { "Body", 1.0f, "100%", "0" },
        { "Gate", 1.0f, "100.0 %", "100" },
    };

    const bool isVst3 = juce::String (GetParam()) == "VST3";
    for (const auto& expected : views)
    {
        auto* parameter = parameterNamed (*instance, expected.name);
        ASSERT_NE (parameter, nullptr) << expected.name;
        const float normalised = expected.normalised == atDefault ? parameter->getDefaultValue() : expected.normalised;
        EXPECT_EQ (hostView (*parameter, normalised), juce::String (isVst3 ? expected.vst3View : expected.lv2View))
            << expected.name << " at " << normalised;
    }
    EXPECT_EQ (parameterNamed (*instance, "On/Off")->getDefaultValue(), 1.0f);
    EXPECT_EQ (parameterNamed (*instance, "Amp")->getDefaultValue(), 0.0f);

    // Every choice of Sound reads back under its own name.
    auto* sound = parameterNamed (*instance, "Sound");
    for (const auto* name : { "Warp", "Fuzz", "Mouse", "Wooly", "Saw", "Bassy" })
        EXPECT_EQ (sound->getText (sound->getValueForText (name), 64), name);
}

TEST_P (HostedBundle, ProcessesStereoAndMono)
{
    const auto hosted = findPlugin (GetParam());
    ASSERT_NE (hosted.description, nullptr);

    // An LV2 bundle declares a fixed set of ports (stereo); its hosts fold mono themselves.
    const bool isVst3 = juce::String (GetParam()) == "VST3";
    for (const int channels : { 2, 1 })
    {
        auto instance = hosted.create();
        ASSERT_NE (instance, nullptr);
        const auto set = channels == 2 ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::mono();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        if (channels == 1 && ! isVst3)
        {
            EXPECT_FALSE (instance->checkBusesLayoutSupported (layout));
            continue;
        }
        ASSERT_TRUE (instance->setBusesLayout (layout)) << channels << " channels";

        instance->prepareToPlay (rate, blockSize);
        EXPECT_GT (runSine (*instance, channels, 40), 1.0e-3f) << "the effect changed nothing";
        instance->releaseResources();
    }
}

TEST_P (HostedBundle, RestoresItsStateIntoASecondInstance)
{
    const auto hosted = findPlugin (GetParam());
    ASSERT_NE (hosted.description, nullptr);
    auto first = hosted.create();
    auto second = hosted.create();
    ASSERT_TRUE (first != nullptr && second != nullptr);

    // As in a session: the instances run, so that parameter changes reach the plug-in (an LV2
    // host delivers them with the next block) and restored values come back to the host.
    first->prepareToPlay (rate, blockSize);
    second->prepareToPlay (rate, blockSize);

    const std::pair<const char*, float> settings[] = { { "Drive", 0.8f }, { "Sound", 0.2f }, { "Tone", 0.3f }, { "Amp", 1.0f } };
    for (const auto& [name, value] : settings)
        parameterNamed (*first, name)->setValueNotifyingHost (value);
    runSine (*first, 2, 1);

    juce::MemoryBlock state;
    first->getStateInformation (state);
    second->setStateInformation (state.getData(), (int) state.getSize());
    runSine (*second, 2, 1);

    // Drive moves in steps of 0.1 (under 0.003 of its normalised range); every other difference
    // here would be a whole step of a choice or a tenth of Tone.
    for (const auto& [name, value] : settings)
        EXPECT_NEAR (parameterNamed (*second, name)->getValue(), value, 3.0e-3f) << name;
}

TEST_P (HostedBundle, OpensItsWindowAndFollowsTheHostsSize)
{
    const auto hosted = findPlugin (GetParam());
    ASSERT_NE (hosted.description, nullptr);
    auto instance = hosted.create();
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (rate, blockSize);

    // The host resizes the window; the plug-in keeps the size (clamped to its range) for the next
    // time it opens.
    const juce::Rectangle<int> opensAt[] = { { 900, 350 }, { 1350, 525 }, { 1800, 700 } };
    const juce::Rectangle<int> hostSets[] = { { 1350, 525 }, { 3000, 1000 }, { 1800, 700 } };
    for (int round = 0; round < 3; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        EXPECT_FALSE (dynamic_cast<juce::GenericAudioProcessorEditor*> (editor.get()) != nullptr);
        editor->addToDesktop (0);
        editor->setVisible (true);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
        EXPECT_EQ (editor->getLocalBounds(), opensAt[round]) << "round " << round;
        editor->setSize (hostSets[round].getWidth(), hostSets[round].getHeight());
        juce::MessageManager::getInstance()->runDispatchLoopUntil (200);

        // The window runs while audio does.
        runSine (*instance, 2, 4);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
        instance->editorBeingDeleted (editor.get());
        editor.reset();
    }
    instance->releaseResources();
}

INSTANTIATE_TEST_SUITE_P (Formats, HostedBundle, ::testing::Values ("VST3", "LV2"));

TEST (ShippedBundles, CarryTheFactoryPresets)
{
    const auto lv2Presets = juce::File (QUILLMARK_LV2_BUNDLE).getChildFile ("Contents/Resources/Presets");
    const auto vst3Presets = vst3Bundle().getChildFile ("Contents/Resources/Presets");
    for (const auto& folder : { lv2Presets, vst3Presets })
        EXPECT_GE (folder.findChildFiles (juce::File::findFiles, false, "*.qmk").size(), 6) << folder.getFullPathName();
}

int main (int argc, char** argv)
{
    TestDisplay::defineWindowManagerAtoms();
    juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
