// The built plug-in bundles as a host sees them: found and instantiated through JUCE's VST3 and
// LV2 hosting, thirteen parameters with their defaults and texts, audio in stereo and mono, and
// the session state restored into a second instance, every factory preset listed and loaded as a
// program, and the plug-in's own window opened, resized by the host and reopened at the size it
// was left at. Then what hosts do to a plug-in besides: instances opened cold, warm and side by
// side, the window opened twice in a row and while audio plays, every sample rate and block size,
// automation cut into 32-sample calls, buses changed and switched off and on, state saved again
// byte for byte, random parameter values, and state calls from another thread during playback.
#include "../helpers/TestDisplay.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <thread>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

juce::File vst3Bundle()
{
    for (juce::File f(QUILLMARK_VST3_BINARY); f.exists(); f = f.getParentDirectory())
        if (f.hasFileExtension("vst3"))
            return f;
    return {};
}

// The formats that have had an instance in this process. The first instance of a format starts
// cold: its library is loaded and its own framework brought up from nothing.
std::set<juce::String>& formatsInstantiated()
{
    static std::set<juce::String> formats;
    return formats;
}

struct Hosted
{
    std::unique_ptr<juce::AudioPluginFormat> format;
    std::unique_ptr<juce::PluginDescription> description;

    std::unique_ptr<juce::AudioPluginInstance> create() const
    {
        juce::String error;
        auto instance = format->createInstanceFromDescription(*description, rate, blockSize, error);
        EXPECT_NE(instance, nullptr) << error;
        formatsInstantiated().insert(format->getName());
        return instance;
    }
};

Hosted findPlugin(const juce::String& kind)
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
        const juce::File bundle(QUILLMARK_LV2_BUNDLE);
        const auto found = hosted.format->searchPathsForPlugins(
            juce::FileSearchPath(bundle.getParentDirectory().getFullPathName()), false, false);
        for (const auto& uri : found)
            if (uri.contains("quillmark"))
                identifier = uri;
    }

    juce::OwnedArray<juce::PluginDescription> descriptions;
    hosted.format->findAllTypesForFile(descriptions, identifier);
    if (descriptions.size() == 1)
        hosted.description = std::make_unique<juce::PluginDescription>(*descriptions[0]);
    return hosted;
}

const juce::StringArray soundNames{"Warp", "Fuzz", "Mouse", "Wooly", "Saw", "Bassy"};

juce::AudioProcessorParameter* parameterNamed(juce::AudioPluginInstance& instance, const juce::String& name)
{
    for (auto* parameter : instance.getParameters())
        if (parameter->getName(64) == name)
            return parameter;
    return nullptr;
}

// What a host that draws its own controls shows: the plug-in's text, then its unit label after a
// space. JUCE's LV2 hosting reads no units, so an LV2 host shows the bare text.
juce::String hostView(juce::AudioProcessorParameter& parameter, float normalised)
{
    const auto text = parameter.getText(normalised, 64).trim();
    const auto label = parameter.getLabel();
    return label.isEmpty() ? text : text + " " + label;
}

float runSine(juce::AudioPluginInstance& instance, int numChannels, int numBlocks)
{
    juce::AudioBuffer<float> buffer(numChannels, blockSize);
    juce::MidiBuffer midi;
    float difference = 0.0f;
    for (int block = 0; block < numBlocks; ++block)
    {
        for (int channel = 0; channel < numChannels; ++channel)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample(channel, i, 0.4f * (float)std::sin(0.03 * (block * blockSize + i)));
        const auto input = buffer;

        instance.processBlock(buffer, midi);

        for (int channel = 0; channel < numChannels; ++channel)
            for (int i = 0; i < blockSize; ++i)
            {
                const float sample = buffer.getSample(channel, i);
                EXPECT_TRUE(std::isfinite(sample));
                difference = std::max(difference, std::abs(sample - input.getSample(channel, i)));
            }
    }
    return difference;
}

class HostedBundle : public ::testing::TestWithParam<const char*>
{
protected:
    // An instance in this test's format, prepared at the tests' rate and block size; null, with the
    // failure recorded, where the plug-in cannot be found or made. The format it came from stays
    // with the test, which outlives the instance.
    std::unique_ptr<juce::AudioPluginInstance> preparedInstance()
    {
        hosted = findPlugin(GetParam());
        if (hosted.description == nullptr)
        {
            ADD_FAILURE() << "plug-in not found";
            return {};
        }
        auto instance = hosted.create();
        if (instance != nullptr)
            instance->prepareToPlay(rate, blockSize);
        return instance;
    }

    const bool isVst3 = juce::String(GetParam()) == "VST3";
    Hosted hosted;
};
} // namespace

namespace
{
// A plucked-string phrase, the same at every sample rate: a note every 0.3 s, each a pick (a few
// milliseconds of noise) and six harmonics that die away, the higher ones faster; peaks near 0.5.
// The right channel carries the same phrase a little quieter.
class GuitarInput
{
public:
    explicit GuitarInput(double sampleRateToUse)
        : sampleRate(sampleRateToUse)
    {
    }

    void fill(juce::AudioBuffer<float>& buffer)
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const float sample = next();
            buffer.setSample(0, i, sample);
            for (int channel = 1; channel < buffer.getNumChannels(); ++channel)
                buffer.setSample(channel, i, 0.8f * sample);
        }
    }

private:
    float next()
    {
        constexpr double noteSeconds = 0.3;
        constexpr double notesHz[] = {82.41, 110.0, 146.83, 196.0, 246.94, 329.63, 98.0, 164.81};
        const double t = (double)position++ / sampleRate;
        const auto note = (int)(t / noteSeconds);
        const double sinceNote = t - note * noteSeconds;
        const double frequency = notesHz[note % 8];

        double sample = 0.0;
        for (int harmonic = 1; harmonic <= 6; ++harmonic)
            sample += std::exp(-sinceNote * (2.0 + 3.0 * harmonic)) / harmonic *
                      std::sin(juce::MathConstants<double>::twoPi * harmonic * frequency * sinceNote);
        const double pick = std::exp(-sinceNote / 0.002) * (2.0 * noise.nextDouble() - 1.0);
        return (float)(0.2 * sample + 0.1 * pick);
    }

    double sampleRate;
    juce::int64 position = 0;
    juce::Random noise{1234};
};

// What a host must never be handed: a NaN, an infinity, or a subnormal number (which the host's
// own processing of the output would crawl through). Also the peak, the largest step between
// neighbouring samples across the calls, and how far the output strayed from the input (so that a
// call the host never passed on does not pass for a clean one).
struct OutputWatch
{
    int nonFinite = 0;
    int subnormal = 0;
    float peak = 0.0f;
    float largestStep = 0.0f;
    float largestChange = 0.0f;
    float previous[2]{};

    void watch(const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& buffer)
    {
        for (int channel = 0; channel < std::min(buffer.getNumChannels(), 2); ++channel)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const float change = buffer.getSample(channel, i) - input.getSample(channel, i);
                largestChange = std::max(largestChange, std::abs(change));
            }
        watch(buffer);
    }

    void watch(const juce::AudioBuffer<float>& buffer)
    {
        for (int channel = 0; channel < std::min(buffer.getNumChannels(), 2); ++channel)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const float sample = buffer.getSample(channel, i);
                if (!std::isfinite(sample))
                {
                    ++nonFinite;
                    continue;
                }
                if (std::fpclassify(sample) == FP_SUBNORMAL)
                    ++subnormal;
                peak = std::max(peak, std::abs(sample));
                largestStep = std::max(largestStep, std::abs(sample - previous[channel]));
                previous[channel] = sample;
            }
    }

    bool clean() const { return nonFinite == 0 && subnormal == 0; }
};

std::ostream& operator<<(std::ostream& stream, const OutputWatch& watch)
{
    return stream << watch.nonFinite << " non-finite, " << watch.subnormal << " subnormal, peak "
                  << watch.peak << ", largest step " << watch.largestStep << ", largest change "
                  << watch.largestChange;
}

// Plays the phrase through the instance in calls of the given sizes, one after another; before
// each call a host may move parameters. The output is kept in `recording` when there is one (as
// long as all the calls together).
OutputWatch play(juce::AudioPluginInstance& instance, GuitarInput& input, int numChannels,
                 const std::vector<int>& callSizes, const std::function<void(int call)>& beforeCall = {},
                 juce::AudioBuffer<float>* recording = nullptr)
{
    OutputWatch watch;
    const int largestCall = *std::max_element(callSizes.begin(), callSizes.end());
    juce::AudioBuffer<float> storage(numChannels, largestCall), inputStorage(numChannels, largestCall);
    juce::MidiBuffer midi;
    int position = 0;
    for (size_t call = 0; call < callSizes.size(); ++call)
    {
        if (beforeCall)
            beforeCall((int)call);
        juce::AudioBuffer<float> block(storage.getArrayOfWritePointers(), numChannels, callSizes[call]);
        juce::AudioBuffer<float> inputBlock(inputStorage.getArrayOfWritePointers(), numChannels,
                                            callSizes[call]);
        input.fill(block);
        inputBlock.makeCopyOf(block, true);
        instance.processBlock(block, midi);
        watch.watch(inputBlock, block);
        if (recording != nullptr)
            for (int channel = 0; channel < numChannels; ++channel)
                recording->copyFrom(channel, position, block, channel, 0, block.getNumSamples());
        position += block.getNumSamples();
    }
    return watch;
}

// Louder than the effect makes the phrase at any setting (the phrase peaks near 0.5; the output
// level reaches +6 dB): a ceiling that only a runaway filter or a gain gone wrong would pass.
constexpr float maximumOutput = 8.0f;

std::vector<int> calls(int count, int size)
{
    return std::vector<int>((size_t)count, size);
}

// Every stage doing something: drive up, both octaves, Fat, Body, the gate, the preamp and a
// bright tone, with the given sound. Normalised values, the same for both formats (an LV2 host
// spreads a range evenly over 0..1, a VST3 one with the plug-in's own skew).
void setEveryStageOn(juce::AudioPluginInstance& instance, const juce::String& sound)
{
    const std::pair<const char*, float> settings[] = {
        {"Drive", 0.85f}, {"Down", 0.6f}, {"Up", 0.6f},  {"Fat", 0.7f}, {"Body", 0.8f},   {"Wah", 0.7f},
        {"Gate", 0.3f},   {"Tone", 0.7f}, {"Amp", 1.0f}, {"Mix", 1.0f}, {"On/Off", 1.0f},
    };
    for (const auto& [name, value] : settings)
        parameterNamed(instance, name)->setValueNotifyingHost(value);
    auto* soundParameter = parameterNamed(instance, "Sound");
    soundParameter->setValueNotifyingHost(soundParameter->getValueForText(sound));
}

// A host's audio thread: plays the phrase through the instance block after block, under the
// processor's callback lock as JUCE's own player does, until stopped, at about twice real time
// (the machine has two cores, and the message thread needs one).
class AudioThread
{
public:
    explicit AudioThread(juce::AudioPluginInstance& instanceToPlay)
        : instance(instanceToPlay)
    {
        thread = std::thread([this] { run(); });
    }

    ~AudioThread() { stop(); }

    OutputWatch stop()
    {
        running = false;
        if (thread.joinable())
            thread.join();
        return watch;
    }

    int blocksPlayed() const { return blocks.load(); }

private:
    void run()
    {
        GuitarInput input(rate);
        juce::AudioBuffer<float> buffer(2, blockSize), inputCopy(2, blockSize);
        juce::MidiBuffer midi;
        while (running)
        {
            input.fill(buffer);
            inputCopy.makeCopyOf(buffer, true);
            {
                const juce::ScopedLock lock(instance.getCallbackLock());
                instance.processBlock(buffer, midi);
            }
            watch.watch(inputCopy, buffer);
            ++blocks;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    juce::AudioPluginInstance& instance;
    std::atomic<bool> running{true};
    std::atomic<int> blocks{0};
    OutputWatch watch;
    std::thread thread;
};

bool sameAudio(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    const auto bytes = sizeof(float) * (size_t)a.getNumSamples();
    for (int channel = 0; channel < a.getNumChannels(); ++channel)
        if (std::memcmp(a.getReadPointer(channel), b.getReadPointer(channel), bytes) != 0)
            return false;
    return true;
}

// One second of the phrase through each instance with every stage on, the instances taking turns
// block by block as a host's graph runs them; what each gave, kept whole.
std::vector<juce::AudioBuffer<float>> renderTogether(const std::vector<juce::AudioPluginInstance*>& instances)
{
    constexpr int numBlocks = (int)rate / blockSize;
    std::vector<juce::AudioBuffer<float>> recordings;
    std::vector<GuitarInput> inputs;
    for (auto* instance : instances)
    {
        // Stopped and started again, as a host does (a VST3 host skips a preparation that repeats
        // the last one while the instance runs).
        instance->releaseResources();
        instance->prepareToPlay(rate, blockSize);
        setEveryStageOn(*instance, "Fuzz");
        recordings.emplace_back(2, numBlocks * blockSize);
        inputs.emplace_back(rate);
    }
    for (int block = 0; block < numBlocks; ++block)
        for (size_t i = 0; i < instances.size(); ++i)
        {
            juce::AudioBuffer<float> part(recordings[i].getArrayOfWritePointers(), 2, block * blockSize,
                                          blockSize);
            inputs[i].fill(part);
            juce::MidiBuffer midi;
            instances[i]->processBlock(part, midi);
        }
    return recordings;
}
} // namespace

// First of the tests of each format, so that in a whole run its first instance is the first of
// that format in the process.
TEST_P(HostedBundle, OpensColdThenWarmAndSideBySide)
{
    hosted = findPlugin(GetParam());
    ASSERT_NE(hosted.description, nullptr);
    const bool cold = formatsInstantiated().count(hosted.format->getName()) == 0;

    // The cold instance, gone before the next is made (an LV2 host's library goes with it, so the
    // next one loads it again).
    std::vector<juce::AudioBuffer<float>> coldOutput;
    {
        auto first = hosted.create();
        ASSERT_NE(first, nullptr);
        coldOutput = renderTogether({first.get()});
    }
    juce::AudioBuffer<float> dry(2, coldOutput[0].getNumSamples());
    GuitarInput(rate).fill(dry);
    OutputWatch watch;
    watch.watch(dry, coldOutput[0]);
    EXPECT_TRUE(watch.clean()) << watch;
    EXPECT_GT(watch.largestChange, 0.05f) << "the cold instance left the phrase as it was";

    auto second = hosted.create();
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(sameAudio(renderTogether({second.get()})[0], coldOutput[0]))
        << "a warm instance sounds different";

    // A third beside the second, the two taking turns: a fresh instance sounds exactly like the
    // cold one whatever runs beside it.
    auto third = hosted.create();
    ASSERT_NE(third, nullptr);
    const auto sideBySide = renderTogether({third.get(), second.get()});
    EXPECT_TRUE(sameAudio(sideBySide[0], coldOutput[0])) << "an instance hears the one beside it";
    OutputWatch secondAgain;
    secondAgain.watch(dry, sideBySide[1]);
    EXPECT_TRUE(secondAgain.clean()) << secondAgain;
    EXPECT_GT(secondAgain.largestChange, 0.05f);

    if (!cold)
        GTEST_SKIP() << "not a cold start: another test made an instance of this format first (filtered or "
                        "shuffled run); "
                        "the warm checks ran";
}

TEST_P(HostedBundle, OpensItsWindowTwiceInARowAndWhileAudioPlays)
{
    auto instance = preparedInstance();
    ASSERT_NE(instance, nullptr);

    auto* messages = juce::MessageManager::getInstance();
    const auto openWindow = [&]
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor(instance->createEditorIfNeeded());
        if (editor != nullptr)
        {
            editor->addToDesktop(0);
            editor->setVisible(true);
        }
        return editor;
    };
    const auto closeWindow = [&](std::unique_ptr<juce::AudioProcessorEditor>& editor)
    {
        instance->editorBeingDeleted(editor.get());
        editor.reset();
    };
    const juce::Rectangle<int> defaultSize(900, 350);

    // Closed and opened again at once, before the message loop has run in between.
    auto editor = openWindow();
    ASSERT_NE(editor, nullptr);
    closeWindow(editor);
    editor = openWindow();
    ASSERT_NE(editor, nullptr);
    messages->runDispatchLoopUntil(200);
    EXPECT_EQ(editor->getLocalBounds(), defaultSize);
    EXPECT_TRUE(editor->isShowing());
    closeWindow(editor);
    messages->runDispatchLoopUntil(50);

    // Opened, closed and opened again while the audio thread plays; the audio goes on meanwhile.
    AudioThread audio(*instance);
    for (int round = 0; round < 2; ++round)
    {
        editor = openWindow();
        ASSERT_NE(editor, nullptr) << "round " << round;
        messages->runDispatchLoopUntil(200);
        EXPECT_EQ(editor->getLocalBounds(), defaultSize) << "round " << round;
        EXPECT_TRUE(editor->isShowing()) << "round " << round;
        const int blocksBefore = audio.blocksPlayed();
        for (int waited = 0; waited < 1000 && audio.blocksPlayed() <= blocksBefore + 3; waited += 50)
            messages->runDispatchLoopUntil(50);
        EXPECT_GT(audio.blocksPlayed(), blocksBefore + 3) << "the audio stalled while the window was open";
        closeWindow(editor);
    }
    messages->runDispatchLoopUntil(50);
    const auto watch = audio.stop();
    EXPECT_TRUE(watch.clean()) << watch;
    EXPECT_GT(watch.largestChange, 0.01f) << "the audio thread's blocks came back as they went in";
    instance->releaseResources();
}

TEST_P(HostedBundle, ShowsThirteenParametersWithTheirDefaults)
{
    hosted = findPlugin(GetParam());
    ASSERT_NE(hosted.description, nullptr) << "plug-in not found";
    EXPECT_EQ(hosted.description->name, "Quillmark");
    auto instance = hosted.create();
    ASSERT_NE(instance, nullptr);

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
        {"Drive", atDefault, "32 %", "0"},  {"Out", atDefault, "0.0 dB", "0"},
        {"Mix", atDefault, "100 %", "100"}, {"Down", atDefault, "0.0 %", "0"},
        {"Up", atDefault, "0.0 %", "0"},    {"Fat", atDefault, "0.0 %", "0"},
        {"Body", atDefault, "OFF", "-40"},  {"Sound", atDefault, "Wooly", "Wooly"},
        {"Wah", atDefault, "50.0 %", "50"}, {"Gate", atDefault, "0.0 %", "0"},
        {"On/Off", atDefault, "On", "On"},  {"Amp", atDefault, "Off", "Off"},
        {"Tone", atDefault, "50.0", "50"},  {"Drive", 1.0f, "100 %", "50"},
        {"Out", 1.0f, "6.0 dB", "6"},       {"Body", 1.0f, "100%", "0"},
        {"Gate", 1.0f, "100.0 %", "100"},
    };

    for (const auto& expected : views)
    {
        auto* parameter = parameterNamed(*instance, expected.name);
        ASSERT_NE(parameter, nullptr) << expected.name;
        const float normalised =
            expected.normalised == atDefault ? parameter->getDefaultValue() : expected.normalised;
        EXPECT_EQ(hostView(*parameter, normalised),
                  juce::String(isVst3 ? expected.vst3View : expected.lv2View))
            << expected.name << " at " << normalised;
    }
    EXPECT_EQ(parameterNamed(*instance, "On/Off")->getDefaultValue(), 1.0f);
    EXPECT_EQ(parameterNamed(*instance, "Amp")->getDefaultValue(), 0.0f);

    // Every choice of Sound reads back under its own name.
    auto* sound = parameterNamed(*instance, "Sound");
    for (const auto* name : {"Warp", "Fuzz", "Mouse", "Wooly", "Saw", "Bassy"})
        EXPECT_EQ(sound->getText(sound->getValueForText(name), 64), name);
}

TEST_P(HostedBundle, ProcessesStereoAndMono)
{
    hosted = findPlugin(GetParam());
    ASSERT_NE(hosted.description, nullptr);

    // An LV2 bundle declares a fixed set of ports (stereo); its hosts fold mono themselves.
    for (const int channels : {2, 1})
    {
        auto instance = hosted.create();
        ASSERT_NE(instance, nullptr);
        const auto set = channels == 2 ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::mono();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(set);
        layout.outputBuses.add(set);
        if (channels == 1 && !isVst3)
        {
            EXPECT_FALSE(instance->checkBusesLayoutSupported(layout));
            continue;
        }
        ASSERT_TRUE(instance->setBusesLayout(layout)) << channels << " channels";

        instance->prepareToPlay(rate, blockSize);
        EXPECT_GT(runSine(*instance, channels, 40), 1.0e-3f) << "the effect changed nothing";
        instance->releaseResources();
    }
}

TEST_P(HostedBundle, RestoresItsStateIntoASecondInstance)
{
    hosted = findPlugin(GetParam());
    ASSERT_NE(hosted.description, nullptr);
    auto first = hosted.create();
    auto second = hosted.create();
    ASSERT_TRUE(first != nullptr && second != nullptr);

    // As in a session: the instances run, so that parameter changes reach the plug-in (an LV2
    // host delivers them with the next block) and restored values come back to the host.
    first->prepareToPlay(rate, blockSize);
    second->prepareToPlay(rate, blockSize);

    const std::pair<const char*, float> settings[] = {
        {"Drive", 0.8f}, {"Sound", 0.2f}, {"Tone", 0.3f}, {"Amp", 1.0f}};
    for (const auto& [name, value] : settings)
        parameterNamed(*first, name)->setValueNotifyingHost(value);
    runSine(*first, 2, 1);

    juce::MemoryBlock state;
    first->getStateInformation(state);
    second->setStateInformation(state.getData(), (int)state.getSize());
    runSine(*second, 2, 1);

    // Drive moves in steps of 0.1 (under 0.003 of its normalised range); every other difference
    // here would be a whole step of a choice or a tenth of Tone.
    for (const auto& [name, value] : settings)
        EXPECT_NEAR(parameterNamed(*second, name)->getValue(), value, 3.0e-3f) << name;
}

TEST_P(HostedBundle, OpensItsWindowAndFollowsTheHostsSize)
{
    auto instance = preparedInstance();
    ASSERT_NE(instance, nullptr);

    // The host resizes the window; the plug-in keeps the size (clamped to its range) for the next
    // time it opens.
    const juce::Rectangle<int> opensAt[] = {{900, 350}, {1350, 525}, {1800, 700}};
    const juce::Rectangle<int> hostSets[] = {{1350, 525}, {3000, 1000}, {1800, 700}};
    for (int round = 0; round < 3; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor(instance->createEditorIfNeeded());
        ASSERT_NE(editor, nullptr);
        EXPECT_FALSE(dynamic_cast<juce::GenericAudioProcessorEditor*>(editor.get()) != nullptr);
        editor->addToDesktop(0);
        editor->setVisible(true);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(200);
        EXPECT_EQ(editor->getLocalBounds(), opensAt[round]) << "round " << round;
        editor->setSize(hostSets[round].getWidth(), hostSets[round].getHeight());
        juce::MessageManager::getInstance()->runDispatchLoopUntil(200);

        // The window runs while audio does.
        runSine(*instance, 2, 4);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(100);
        instance->editorBeingDeleted(editor.get());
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
Settings presetSettings(const juce::File& source)
{
    Settings settings{
        {"Drive", {0.0}}, {"Out", {0.0}},  {"Mix", {100.0}},       {"Down", {0.0}},
        {"Up", {0.0}},    {"Fat", {0.0}},  {"Body", {-40.0}},      {"Sound", {0.0, "Wooly"}},
        {"Wah", {50.0}},  {"Gate", {0.0}}, {"OnOff", {0.0, "on"}}, {"Amp", {0.0, "off"}},
        {"Tone", {50.0}},
    };
    juce::StringArray lines;
    lines.addLines(source.loadFileAsString());
    for (const auto& raw : lines)
    {
        const auto line = raw.upToFirstOccurrenceOf("#", false, false).trim();
        if (!line.contains("="))
            continue;
        const auto id = line.upToFirstOccurrenceOf("=", false, false).trim();
        const auto value = line.fromFirstOccurrenceOf("=", false, false).trim();
        EXPECT_EQ(settings.count(id), 1u) << source.getFileName() << ": " << id;
        if (settings[id].name.isNotEmpty())
            settings[id].name = value;
        else
            settings[id].number = value.getDoubleValue();
    }
    return settings;
}

juce::File presetSourceNamed(const juce::String& programName)
{
    for (const auto& file :
         juce::File(QUILLMARK_PRESET_SOURCES).findChildFiles(juce::File::findFiles, false, "*.preset"))
        if (file.getFileNameWithoutExtension().substring(2) == programName)
            return file;
    return {};
}

// Every parameter in plain units, from a state chunk the plug-in wrote.
std::map<juce::String, double> valuesFromChunk(const juce::MemoryBlock& chunk)
{
    std::map<juce::String, double> values;
    if (const auto state = juce::AudioProcessor::getXmlFromBinary(chunk.getData(), (int)chunk.getSize()))
        for (auto* child : state->getChildIterator())
            values[child->getStringAttribute("id")] = child->getDoubleAttribute("value");
    return values;
}

// The plug-in's own values, from the state chunk it writes (the VST3 host's state holds it as the
// component's state).
std::map<juce::String, double> valuesFromVst3State(juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock hostState;
    instance.getStateInformation(hostState);
    const auto head = juce::AudioProcessor::getXmlFromBinary(hostState.getData(), (int)hostState.getSize());
    if (head == nullptr || head->getChildByName("IComponent") == nullptr)
        return {};
    juce::MemoryBlock component;
    component.fromBase64Encoding(head->getChildByName("IComponent")->getAllSubText());
    return valuesFromChunk(component);
}

// The same through either format: an LV2 host's state is a text that holds the plug-in's chunk
// (in JUCE's own base64) as the value of its "StateString" property.
std::map<juce::String, double> pluginValues(juce::AudioPluginInstance& instance, bool isVst3)
{
    if (isVst3)
        return valuesFromVst3State(instance);
    juce::MemoryBlock hostState;
    instance.getStateInformation(hostState);
    const auto encoded =
        hostState.toString()
            .fromFirstOccurrenceOf("StateString>", false, false)
            .fromFirstOccurrenceOf("\"", false, false)
            .initialSectionContainingOnly("0123456789.+ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    juce::MemoryBlock chunk;
    chunk.fromBase64Encoding(encoded);
    return valuesFromChunk(chunk);
}

// What the plug-in holds is always a value its parameters can take: within the plain ranges
// that a host's saved sessions rely on, and a whole number for a choice or a switch.
void expectPluginValuesInRange(juce::AudioPluginInstance& instance, bool isVst3, const juce::String& when)
{
    const std::map<juce::String, juce::Range<double>> ranges{
        {"Drive", {-10.0, 50.0}}, {"Out", {-20.0, 6.0}},  {"Mix", {0.0, 100.0}},  {"Down", {0.0, 100.0}},
        {"Up", {0.0, 100.0}},     {"Fat", {0.0, 100.0}},  {"Body", {-40.0, 0.0}}, {"Sound", {0.0, 5.0}},
        {"Wah", {0.0, 100.0}},    {"Gate", {0.0, 100.0}}, {"OnOff", {0.0, 1.0}},  {"Amp", {0.0, 1.0}},
        {"Tone", {0.0, 100.0}},
    };
    const auto values = pluginValues(instance, isVst3);
    EXPECT_EQ(values.size(), ranges.size()) << when;
    for (const auto& [id, value] : values)
    {
        ASSERT_EQ(ranges.count(id), 1u) << when << ": " << id;
        const auto range = ranges.at(id);
        const double slack = 1.0e-5 * range.getLength(); // the chunk holds floats widened to double
        EXPECT_TRUE(value >= range.getStart() - slack && value <= range.getEnd() + slack)
            << when << ": " << id << " = " << value;
        if (id == "Sound" || id == "OnOff" || id == "Amp")
            EXPECT_EQ(value, std::round(value)) << when << ": " << id;
    }
}

void expectProgramValues(juce::AudioPluginInstance& instance, bool isVst3, const Settings& expected,
                         const juce::String& program)
{
    const auto vst3Values = isVst3 ? valuesFromVst3State(instance) : std::map<juce::String, double>();
    for (const auto& [id, value] : expected)
    {
        if (id == "Out")
            continue; // a program leaves the output level alone (checked by the caller)

        double wanted = value.number;
        if (id == "Sound")
            wanted = soundNames.indexOf(value.name);
        else if (value.name.isNotEmpty())
            wanted = value.name == "on" ? 1.0 : 0.0;

        if (isVst3)
        {
            ASSERT_EQ(vst3Values.count(id), 1u) << program << ": no " << id << " in the state";
            EXPECT_NEAR(vst3Values.at(id), wanted, 1.0e-3) << program << ": " << id;
        }
        else
        {
            // An LV2 host sees plain numbers, and a choice or switch by its label.
            auto* parameter = parameterNamed(instance, id == "OnOff" ? "On/Off" : id);
            ASSERT_NE(parameter, nullptr) << id;
            const auto text = parameter->getText(parameter->getValue(), 64);
            if (id == "Sound")
                EXPECT_EQ(text, value.name) << program;
            else if (value.name.isNotEmpty())
                EXPECT_EQ(text, value.name == "on" ? "On" : "Off") << program << ": " << id;
            else
                EXPECT_NEAR(text.getDoubleValue(), wanted, 0.051)
                    << program << ": " << id << " reads " << text;
        }
    }
}
} // namespace

TEST_P(HostedBundle, ListsAndLoadsEveryFactoryPresetAsAProgram)
{
    auto instance = preparedInstance();
    ASSERT_NE(instance, nullptr);

    const auto sources =
        juce::File(QUILLMARK_PRESET_SOURCES).findChildFiles(juce::File::findFiles, false, "*.preset");
    ASSERT_EQ(instance->getNumPrograms(), 1 + sources.size()); // the defaults, then the presets

    auto* out = parameterNamed(*instance, "Out");
    out->setValueNotifyingHost(0.25f);
    runSine(*instance, 2, 1);

    juce::StringArray seen;
    // The last program first: a host skips a change to the program it thinks is current.
    for (int program = instance->getNumPrograms(); --program >= 0;)
    {
        const auto name = instance->getProgramName(program);
        const auto source = presetSourceNamed(name);
        // Program 0 of the plug-in; an LV2 host orders the presets as it likes.
        if (name == "Default")
        {
            EXPECT_TRUE(program == 0 || !isVst3);
        }
        else
            ASSERT_TRUE(source.existsAsFile())
                << "program " << program << " \"" << name << "\" has no preset source";
        EXPECT_FALSE(seen.contains(name)) << name << " listed twice";
        seen.add(name);

        instance->setCurrentProgram(program);
        // Changes reach an LV2 host with the next block, and a VST3 host on the message thread.
        runSine(*instance, 2, 1);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);

        expectProgramValues(*instance, isVst3, presetSettings(source), name);
        EXPECT_NEAR(out->getValue(), 0.25f, 1.0e-3f) << name << " moved Out";
    }
    EXPECT_TRUE(seen.contains("Default"));
    instance->releaseResources();
}

TEST_P(HostedBundle, PlaysCleanlyAtEveryRateAndBlockSize)
{
    hosted = findPlugin(GetParam());
    ASSERT_NE(hosted.description, nullptr);

    // One instance for the defaults and one with every stage on (the sound changing from case to
    // case), each prepared again for every case as a host does when its device changes.
    int caseNumber = 0;
    for (const bool everyStageOn : {false, true})
    {
        auto instance = hosted.create();
        ASSERT_NE(instance, nullptr);
        for (const double sampleRate : {44100.0, 48000.0, 96000.0, 192000.0})
            for (const int largestBlock : {1, 64, 512, 1024, 8192})
            {
                const auto sound = soundNames[caseNumber++ % soundNames.size()];
                instance->releaseResources();
                instance->prepareToPlay(sampleRate, largestBlock);
                if (everyStageOn)
                    setEveryStageOn(*instance, sound);

                // Mostly whole blocks (0.4 s, two notes and their decay, and at least four; blocks
                // of one sample for 8192 samples), then shorter ones, as a host sends at a loop
                // point.
                const int wholeBlocks =
                    largestBlock == 1 ? 8192 : std::max(4, (int)(0.4 * sampleRate) / largestBlock);
                auto sizes = calls(wholeBlocks, largestBlock);
                for (const int shorter : {largestBlock / 2, largestBlock / 3 + 1, 7, 1})
                    if (shorter < largestBlock)
                        sizes.push_back(shorter);
                GuitarInput input(sampleRate);
                const auto watch = play(*instance, input, 2, sizes);

                const auto what = juce::String(sampleRate) + " Hz, blocks of " + juce::String(largestBlock) +
                                  ", " +
                                  (everyStageOn ? "every stage on, " + sound : juce::String("defaults"));
                EXPECT_TRUE(watch.clean()) << what << ": " << watch;
                EXPECT_GT(watch.largestChange, 0.01f) << what << ": the phrase came back as it went in";
                EXPECT_LT(watch.peak, maximumOutput) << what;
            }
    }
}

TEST_P(HostedBundle, FollowsAutomationIn32SampleCalls)
{
    auto instance = preparedInstance();
    ASSERT_NE(instance, nullptr);

    // A host with sample-accurate automation cuts its blocks wherever a parameter moves: here every
    // 32 samples, for two seconds. Some parameters sweep, some jump between two settings, Amp and
    // the sound change now and then, and the effect is switched off and on once.
    constexpr int callSize = 32;
    constexpr int numCalls = 2 * (int)rate / callSize;
    struct Automation
    {
        const char* name;
        float low, high;
        double seconds; // period of the sweep, or time between jumps
        bool jumps;
    };
    const Automation automations[] = {
        {"Drive", 0.2f, 0.9f, 0.43, true}, {"Tone", 0.2f, 0.9f, 0.37, true}, {"Out", 0.3f, 0.9f, 0.41, true},
        {"Mix", 0.2f, 1.0f, 0.53, true},   {"Wah", 0.1f, 0.9f, 0.23, true},  {"Gate", 0.0f, 0.5f, 0.31, true},
        {"Amp", 0.0f, 1.0f, 0.37, true},   {"Body", 0.0f, 0.8f, 1.3, false}, {"Fat", 0.0f, 0.7f, 0.9, false},
        {"Up", 0.0f, 0.7f, 1.1, false},    {"Down", 0.0f, 0.7f, 1.7, false},
    };
    std::vector<juce::AudioProcessorParameter*> automated;
    for (const auto& a : automations)
        automated.push_back(parameterNamed(*instance, a.name));
    auto* sound = parameterNamed(*instance, "Sound");
    auto* onOff = parameterNamed(*instance, "On/Off");
    const auto automate = [&](int call)
    {
        const double t = call * callSize / rate;
        for (size_t i = 0; i < automated.size(); ++i)
        {
            const auto& a = automations[i];
            const double position =
                a.jumps ? (double)((int)(t / a.seconds) % 2)
                        : 0.5 - 0.5 * std::cos(juce::MathConstants<double>::twoPi * t / a.seconds);
            automated[i]->setValueNotifyingHost(a.low + (a.high - a.low) * (float)position);
        }
        sound->setValueNotifyingHost(sound->getValueForText(soundNames[(int)(t / 0.29) % soundNames.size()]));
        onOff->setValueNotifyingHost(t >= 0.9 && t < 1.1 ? 0.0f : 1.0f);
    };

    juce::AudioBuffer<float> output(2, numCalls * callSize);
    GuitarInput input(rate);
    const auto watch = play(*instance, input, 2, calls(numCalls, callSize), automate, &output);
    EXPECT_TRUE(watch.clean()) << watch;
    EXPECT_GT(watch.largestChange, 0.05f);
    EXPECT_LT(watch.peak, maximumOutput);

    // A click is a step where a call begins that is well beyond the steps the signal takes around
    // it (within 10 ms either side, which holds a whole period of the lowest note), that is, more
    // than the settings of the moment explain. Here no step at a call's start exceeds its
    // surroundings by more than a few percent; an output level that jumped by 6 dB unsmoothed at
    // the automated changes would pass the bound at several of them.
    constexpr int around = (int)(0.01 * rate);
    int clicks = 0;
    for (int start = callSize; start < output.getNumSamples(); start += callSize)
        for (int channel = 0; channel < 2; ++channel)
        {
            const auto* y = output.getReadPointer(channel);
            const float step = std::abs(y[start] - y[start - 1]);
            float nearby = 0.0f;
            for (int i = std::max(1, start - around); i < std::min(output.getNumSamples(), start + around);
                 ++i)
                if (i % callSize != 0)
                    nearby = std::max(nearby, std::abs(y[i] - y[i - 1]));
            if (step > 1.5f * nearby + 0.01f && ++clicks <= 5)
                ADD_FAILURE() << "a click at " << start / rate << " s (channel " << channel << "): a step of "
                              << step << " where the signal around steps at most " << nearby;
        }
    EXPECT_EQ(clicks, 0);
}

TEST_P(HostedBundle, KeepsPlayingWhenItsBusesAreChangedDisabledAndRestored)
{
    hosted = findPlugin(GetParam());
    ASSERT_NE(hosted.description, nullptr);
    auto instance = hosted.create();
    ASSERT_NE(instance, nullptr);

    // A VST3 host may switch any bus off and on again, and JUCE's wrapper in the plug-in accepts
    // that whatever layouts the plug-in takes: the plug-in keeps its own layout, hears silence on a
    // disabled input, and what it writes to a disabled output goes nowhere. An LV2 bundle has a
    // fixed set of required stereo ports, so its host refuses mono and disabled buses alike.
    const auto layoutOf = [](const juce::AudioChannelSet& set)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(set);
        layout.outputBuses.add(set);
        return layout;
    };
    const auto mono = layoutOf(juce::AudioChannelSet::mono());
    const auto stereo = layoutOf(juce::AudioChannelSet::stereo());
    const auto disabled = layoutOf(juce::AudioChannelSet::disabled());
    struct Change
    {
        const char* what;
        std::function<bool(juce::AudioProcessor&)> apply; // through the host's bus calls
        bool acceptedByVst3, acceptedByLv2;
    };
    const Change changes[] = {
        {"mono in and out", [&](juce::AudioProcessor& p) { return p.setBusesLayout(mono); }, true, false},
        {"input disabled", [](juce::AudioProcessor& p) { return p.getBus(true, 0)->enable(false); }, true,
         false},
        {"input enabled again", [](juce::AudioProcessor& p) { return p.getBus(true, 0)->enable(true); }, true,
         true},
        {"stereo in and out", [&](juce::AudioProcessor& p) { return p.setBusesLayout(stereo); }, true, true},
        {"output disabled", [](juce::AudioProcessor& p) { return p.getBus(false, 0)->enable(false); }, true,
         false},
        {"both disabled", [&](juce::AudioProcessor& p) { return p.setBusesLayout(disabled); }, true, false},
        {"every bus enabled again", [](juce::AudioProcessor& p) { return p.enableAllBuses(); }, true, true},
        {"mono again", [&](juce::AudioProcessor& p) { return p.setBusesLayout(mono); }, true, false},
        {"stereo again", [&](juce::AudioProcessor& p) { return p.setBusesLayout(stereo); }, true, true},
    };

    // The phrase through an instance, prepared again (layouts change only while it is stopped),
    // in as many channels as the host's buffer has for the layout.
    const auto playPhrase = [](juce::AudioPluginInstance& target, juce::AudioBuffer<float>& output)
    {
        const auto layout = target.getBusesLayout();
        target.prepareToPlay(rate, blockSize);
        output.setSize(std::max({1, layout.getMainInputChannels(), layout.getMainOutputChannels()}),
                       20 * blockSize);
        GuitarInput input(rate);
        return play(target, input, output.getNumChannels(), calls(20, blockSize), {}, &output);
    };

    for (const auto& change : changes)
    {
        instance->releaseResources();
        const auto before = instance->getBusesLayout();
        const bool accepted = change.apply(*instance);
        EXPECT_EQ(accepted, isVst3 ? change.acceptedByVst3 : change.acceptedByLv2) << change.what;
        if (!accepted)
            EXPECT_TRUE(instance->getBusesLayout() == before)
                << change.what << ": refused, yet the layout changed";

        const auto layout = instance->getBusesLayout();
        const int inputs = layout.getMainInputChannels();
        const int outputs = layout.getMainOutputChannels();
        juce::AudioBuffer<float> output;
        const auto watch = playPhrase(*instance, output);
        EXPECT_TRUE(watch.clean()) << change.what << ": " << watch;

        if (inputs == outputs && inputs > 0)
        {
            // Both buses on: it sounds exactly like a fresh instance in that layout, whatever was
            // switched before.
            auto untouched = hosted.create();
            ASSERT_NE(untouched, nullptr);
            ASSERT_TRUE(untouched->setBusesLayout(layout)) << change.what;
            juce::AudioBuffer<float> expected;
            playPhrase(*untouched, expected);
            EXPECT_GT(watch.largestChange, 0.01f) << change.what << ": the phrase came back as it went in";
            EXPECT_TRUE(sameAudio(output, expected)) << change.what << ": " << inputs << " channels";
        }
        else if (inputs == 0 && outputs > 0)
        {
            // Far below the phrase (which the effect gives back near 0.5): the plug-in hears
            // silence, and its networks' answer to silence settles away.
            EXPECT_LT(watch.peak, 0.02f) << change.what << ": the plug-in should hear silence";
        }
    }
    instance->releaseResources();

    if (!isVst3)
        GTEST_SKIP() << "JUCE's LV2 hosting cannot run this bundle in mono or with a bus disabled (its ports "
                        "are fixed "
                        "and required): checked only that it refuses them and plays on in stereo";
}

namespace
{
juce::String firstDifference(const juce::MemoryBlock& a, const juce::MemoryBlock& b)
{
    size_t i = 0;
    while (i < a.getSize() && i < b.getSize() && a[i] == b[i])
        ++i;
    return juce::String(a.getSize()) + " and " + juce::String(b.getSize()) +
           " bytes, first difference at byte " + juce::String(i);
}

// Every parameter at a value of its own, drawn from the generator, and the change delivered (an
// LV2 host passes it on with the next block).
void setRandomValues(juce::AudioPluginInstance& instance, juce::Random& random)
{
    for (auto* parameter : instance.getParameters())
        parameter->setValueNotifyingHost(random.nextFloat());
    runSine(instance, 2, 1);
}
} // namespace

TEST_P(HostedBundle, SavesARestoredStateByteForByte)
{
    hosted = findPlugin(GetParam());
    ASSERT_NE(hosted.description, nullptr);
    juce::Random random(20240611);

    juce::MemoryBlock savedDefaults;
    for (const bool randomValues : {false, true})
    {
        auto first = hosted.create();
        auto second = hosted.create();
        ASSERT_TRUE(first != nullptr && second != nullptr);
        first->prepareToPlay(rate, blockSize);
        second->prepareToPlay(rate, blockSize);
        if (randomValues)
            setRandomValues(*first, random);
        const auto what = randomValues ? "random values" : "defaults";

        juce::MemoryBlock saved, restored, afterPlaying;
        first->getStateInformation(saved);
        ASSERT_GT(saved.getSize(), 0u) << what;
        if (randomValues)
            EXPECT_FALSE(saved == savedDefaults) << "the random values are not in the state";
        else
            savedDefaults = saved;
        second->setStateInformation(saved.getData(), (int)saved.getSize());
        second->getStateInformation(restored);
        EXPECT_TRUE(restored == saved) << what << ": " << firstDifference(saved, restored);

        // Again once the restored values have been played and the message thread has caught up.
        runSine(*second, 2, 4);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
        second->getStateInformation(afterPlaying);
        EXPECT_TRUE(afterPlaying == saved)
            << what << ", after playing: " << firstDifference(saved, afterPlaying);
    }
}

TEST_P(HostedBundle, TakesRandomParameterValues)
{
    auto instance = preparedInstance();
    ASSERT_NE(instance, nullptr);

    // The host's bypass switch, which JUCE's wrappers add to the plug-in's own parameters, is on
    // in about one round in four (any value above 0 bypasses an LV2 plug-in).
    auto* bypass = instance->getBypassParameter();
    juce::Random random(4711);
    GuitarInput input(rate);
    for (int round = 0; round < 12; ++round)
    {
        for (auto* parameter : instance->getParameters())
        {
            const float value =
                parameter == bypass ? (random.nextInt(4) == 0 ? 1.0f : 0.0f) : random.nextFloat();
            parameter->setValueNotifyingHost(value);
        }
        const auto watch = play(*instance, input, 2, calls(10, blockSize));
        EXPECT_TRUE(watch.clean()) << "round " << round << ": " << watch;
        EXPECT_LT(watch.peak, maximumOutput) << "round " << round;
        const bool bypassed = bypass != nullptr && bypass->getValue() >= 0.5f;
        if (!bypassed &&
            parameterNamed(*instance, "On/Off")->getValue() >= 0.5f) // else the phrase passes as it came
            EXPECT_GT(watch.largestChange, 1.0e-3f)
                << "round " << round << ": the phrase came back as it went in";

        for (auto* parameter : instance->getParameters())
        {
            const float value = parameter->getValue();
            EXPECT_TRUE(value >= 0.0f && value <= 1.0f) << parameter->getName(64) << " reads " << value;
        }
        expectPluginValuesInRange(*instance, isVst3, "round " + juce::String(round));
    }
}

TEST_P(HostedBundle, TakesStateCallsFromAnotherThreadWhileAudioPlays)
{
    auto instance = preparedInstance();
    ASSERT_NE(instance, nullptr);

    // Two states to switch between: the defaults, and every stage on.
    juce::MemoryBlock defaults, everyStageOn;
    instance->getStateInformation(defaults);
    setEveryStageOn(*instance, "Saw");
    runSine(*instance, 2, 1);
    instance->getStateInformation(everyStageOn);
    ASSERT_FALSE(defaults == everyStageOn);

    // A host saving and restoring on a thread of its own while the audio thread plays. JUCE's
    // hosting of both formats means these calls for the message thread (it asserts so in debug
    // builds); its VST3 host takes the message thread's lock around each one itself, and so does
    // this thread for both, which parks the message loop meanwhile. The plug-in sees the calls on
    // a thread that is neither its audio thread nor its own message thread either way.
    AudioThread audio(*instance);
    std::atomic<bool> finished{false};
    std::atomic<int> misread{0}, roundsWithoutAudio{0};
    constexpr int rounds = 40;
    std::thread stateThread(
        [&]
        {
            for (int round = 0; round < rounds; ++round)
            {
                const int blocksBefore = audio.blocksPlayed();
                {
                    const juce::MessageManagerLock hostLock;
                    const auto& state = round % 2 == 0 ? everyStageOn : defaults;
                    instance->setStateInformation(state.getData(), (int)state.getSize());
                    juce::MemoryBlock read;
                    instance->getStateInformation(read);
                    if (!(read == state))
                        ++misread;
                }
                // The audio thread plays on between two rounds (given a second at most).
                for (int waited = 0; waited < 1000 && audio.blocksPlayed() == blocksBefore; ++waited)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                if (audio.blocksPlayed() == blocksBefore)
                    ++roundsWithoutAudio;
            }
            finished = true;
        });
    while (!finished)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    stateThread.join();
    const auto watch = audio.stop();

    EXPECT_EQ(misread.load(), 0) << "of " << rounds << " states read back right after they were set";
    EXPECT_EQ(roundsWithoutAudio.load(), 0) << "of " << rounds << " rounds held the audio thread up";
    EXPECT_TRUE(watch.clean()) << watch;
    EXPECT_GT(watch.largestChange, 0.01f) << "the audio thread's blocks came back as they went in";
    juce::MemoryBlock last;
    instance->getStateInformation(last);
    EXPECT_TRUE(last == defaults) << firstDifference(defaults, last);
    instance->releaseResources();
}

INSTANTIATE_TEST_SUITE_P(Formats, HostedBundle, ::testing::Values("VST3", "LV2"));

TEST(ShippedBundles, CarryTheFactoryPresets)
{
    const auto lv2Presets = juce::File(QUILLMARK_LV2_BUNDLE).getChildFile("Contents/Resources/Presets");
    const auto vst3Presets = vst3Bundle().getChildFile("Contents/Resources/Presets");
    for (const auto& folder : {lv2Presets, vst3Presets})
        EXPECT_GE(folder.findChildFiles(juce::File::findFiles, false, "*.qmk").size(), 6)
            << folder.getFullPathName();
}

int main(int argc, char** argv)
{
    // JUCE's LV2 host always reads ~/.lv2 as well: a copy of the plug-in installed there (same URI)
    // would add its presets to the bundle under test. The tests run with an empty home of their own.
    char home[] = "/tmp/quillmark-host-tests-XXXXXX";
    if (mkdtemp(home) != nullptr)
        setenv("HOME", home, 1);
    const TestDisplay::WindowManagerAtoms atoms;
    juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    juce::File(home).deleteRecursively();
    return result;
}
