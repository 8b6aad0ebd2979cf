// The built plug-in bundles as a host sees them: found and instantiated through JUCE's VST3 and
// LV2 hosting, thirteen parameters with their defaults and texts, audio in stereo and mono, and
// the session state restored into a second instance, every factory preset listed and loaded as a
// program, and the plug-in's own window opened, resized by the host and reopened at the size it
// was left at.
#include "../TestDisplay.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdlib>
#include <map>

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

namespace
{
// A parameter's plain value: a number, or a choice or switch by its name.
struct PlainValue
{
    double number = 0.0;
    juce::String name; // "Wooly", "on", ... when the parameter is a choice or a switch
};

using Settings = std::map<juce::String, PlainValue>;

// What a preset leaves every parameter at, read from its readable source: each line "id = value"
// overrides the parameter's default (no file: every default).
Settings presetSettings (const juce::File& source)
{
    Settings settings {
        { "Drive", { 0.0 } }, { "Out", { 0.0 } },  { "Mix", { 100.0 } },        { "Down", { 0.0 } },      { "Up", { 0.0 } },
        { "Fat", { 0.0 } },   { "Body", { -40.0 } }, { "Sound", { 0.0, "Wooly" } }, { "Wah", { 50.0 } },   { "Gate", { 0.0 } },
        { "OnOff", { 0.0, "on" } }, { "Amp", { 0.0, "off" } }, { "Tone", { 50.0 } },
    };
    juce::StringArray lines;
    lines.addLines (source.loadFileAsString());
    for (const auto& raw : lines)
    {
        const auto line = raw.upToFirstOccurrenceOf ("#", false, false).trim();
        if (! line.contains ("="))
            continue;
        const auto id = line.upToFirstOccurrenceOf ("=", false, false).trim();
        const auto value = line.fromFirstOccurrenceOf ("=", false, false).trim();
        EXPECT_EQ (settings.count (id), 1u) << source.getFileName() << ": " << id;
        if (settings[id].name.isNotEmpty())
            settings[id].name = value;
        else
            settings[id].number = value.getDoubleValue();
    }
    return settings;
}

juce::File presetSourceNamed (const juce::String& programName)
{
    for (const auto& file : juce::File (QUILLMARK_PRESET_SOURCES).findChildFiles (juce::File::findFiles, false, "*.preset"))
        if (file.getFileNameWithoutExtension().substring (2) == programName)
            return file;
    return {};
}

const juce::StringArray soundNames { "Warp", "Fuzz", "Mouse", "Wooly", "Saw", "Bassy" };

// The plug-in's own values, from the state chunk it writes (the VST3 host's state holds it as the
// component's state): every parameter in plain units.
std::map<juce::String, double> valuesFromVst3State (juce::AudioPluginInstance& instance)
{
    std::map<juce::String, double> values;
    juce::MemoryBlock hostState;
    instance.getStateInformation (hostState);
    const auto head = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    if (head == nullptr || head->getChildByName ("IComponent") == nullptr)
        return values;
    juce::MemoryBlock component;
    component.fromBase64Encoding (head->getChildByName ("IComponent")->getAllSubText());
    if (const auto state = juce::AudioProcessor::getXmlFromBinary (component.getData(), (int) component.getSize()))
        for (auto* child : state->getChildIterator())
            values[child->getStringAttribute ("id")] = child->getDoubleAttribute ("value");
    return values;
}

void expectProgramValues (juce::AudioPluginInstance& instance, bool isVst3, const Settings& expected, const juce::String& program)
{
    const auto vst3Values = isVst3 ? valuesFromVst3State (instance) : std::map<juce::String, double>();
    for (const auto& [id, value] : expected)
    {
        if (id == "Out")
            continue; // a program leaves the output level alone (checked by the caller)

        double wanted = value.number;
        if (id == "Sound")
            wanted = soundNames.indexOf (value.name);
        else if (value.name.isNotEmpty())
            wanted = value.name == "on" ? 1.0 : 0.0;

        if (isVst3)
        {
            ASSERT_EQ (vst3Values.count (id), 1u) << program << ": no " << id << " in the state";
            EXPECT_NEAR (vst3Values.at (id), wanted, 1.0e-3) << program << ": " << id;
        }
        else
        {
            // An LV2 host sees plain numbers, and a choice or switch by its label.
            auto* parameter = parameterNamed (instance, id == "OnOff" ? "On/Off" : id);
            ASSERT_NE (parameter, nullptr) << id;
            const auto text = parameter->getText (parameter->getValue(), 64);
            if (id == "Sound")
                EXPECT_EQ (text, value.name) << program;
            else if (value.name.isNotEmpty())
                EXPECT_EQ (text, value.name == "on" ? "On" : "Off") << program << ": " << id;
            else
                EXPECT_NEAR (text.getDoubleValue(), wanted, 0.051) << program << ": " << id << " reads " << text;
        }
    }
}
} // namespace

TEST_P (HostedBundle, ListsAndLoadsEveryFactoryPresetAsAProgram)
{
    const auto hosted = findPlugin (GetParam());
    ASSERT_NE (hosted.description, nullptr);
    auto instance = hosted.create();
    ASSERT_NE (instance, nullptr);
    const bool isVst3 = juce::String (GetParam()) == "VST3";
    instance->prepareToPlay (rate, blockSize);

    const auto sources = juce::File (QUILLMARK_PRESET_SOURCES).findChildFiles (juce::File::findFiles, false, "*.preset");
    ASSERT_EQ (instance->getNumPrograms(), 1 + sources.size()); // the defaults, then the presets

    auto* out = parameterNamed (*instance, "Out");
    out->setValueNotifyingHost (0.25f);
    runSine (*instance, 2, 1);

    juce::StringArray seen;
    // The last program first: a host skips a change to the program it thinks is current.
    for (int program = instance->getNumPrograms(); --program >= 0;)
    {
        const auto name = instance->getProgramName (program);
        const auto source = presetSourceNamed (name);
        // Program 0 of the plug-in; an LV2 host orders the presets as it likes.
        if (name == "Default")
        {
            EXPECT_TRUE (program == 0 || ! isVst3);
        }
        else
            ASSERT_TRUE (source.existsAsFile()) << "program " << program << " \"" << name << "\" has no preset source";
        EXPECT_FALSE (seen.contains (name)) << name << " listed twice";
        seen.add (name);

        instance->setCurrentProgram (program);
        // Changes reach an LV2 host with the next block, and a VST3 host on the message thread.
        runSine (*instance, 2, 1);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

        expectProgramValues (*instance, isVst3, presetSettings (source), name);
        EXPECT_NEAR (out->getValue(), 0.25f, 1.0e-3f) << name << " moved Out";
    }
    EXPECT_TRUE (seen.contains ("Default"));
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
    // JUCE's LV2 host always reads ~/.lv2 as well: a copy of the plug-in installed there (same URI)
    // would add its presets to the bundle under test. The tests run with an empty home of their own.
    char home[] = "/tmp/quillmark-host-tests-XXXXXX";
    if (mkdtemp (home) != nullptr)
        setenv ("HOME", home, 1);
    const TestDisplay::WindowManagerAtoms atoms;
    juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest (&argc, argv);
    const int result = RUN_ALL_TESTS();
    juce::File (home).deleteRecursively();
    return result;
}
