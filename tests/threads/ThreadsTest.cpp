// The plug-in as a host drives it from several threads at once: audio processed on one thread,
// every parameter automated from another, the session state saved and restored from a third, and
// on the message thread the window opened, resized and closed while factory presets load. In the
// normal build this checks that nothing crashes and every value stays finite and in range; built
// with ThreadSanitizer (./test.sh --threads) it is the check that none of these paths races.
#include "../helpers/TestDisplay.h"
#include "processor/Presets.h"
#include "processor/QuillmarkProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <thread>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;

// Runs `body` on a thread of its own until stopped; counts its rounds so the test can insist
// that every thread really ran alongside the others.
class Worker
{
public:
    template <typename Body>
    explicit Worker(Body body)
        : thread(
              [this, body]() mutable
              {
                  while (!stop.load())
                  {
                      body();
                      rounds.fetch_add(1);
                  }
              })
    {
    }

    ~Worker() { join(); }

    void join()
    {
        stop = true;
        if (thread.joinable())
            thread.join();
    }

    int count() const { return rounds.load(); }

private:
    std::atomic<bool> stop{false};
    std::atomic<int> rounds{0};
    std::thread thread;
};

bool inRange(juce::RangedAudioParameter& parameter)
{
    const auto value = parameter.getValue();
    const auto plain = parameter.convertFrom0to1(value);
    const auto& range = parameter.getNormalisableRange();
    return std::isfinite(value) && value >= 0.0f && value <= 1.0f && plain >= range.start &&
           plain <= range.end;
}
} // namespace

TEST(Threads, ProcessingAutomationStateAndWindowTogether)
{
    const juce::File presetFolder(QUILLMARK_BUILT_PRESETS);
    const auto presets = Presets::list(presetFolder);
    ASSERT_FALSE(presets.isEmpty()) << presetFolder.getFullPathName();

    QuillmarkProcessor processor(presetFolder);
    processor.setPlayConfigDetails(2, 2, rate, blockSize);
    processor.prepareToPlay(rate, blockSize);

    // The audio thread: a plucked-string-like tone, block after block, as a host's callback would.
    std::atomic<bool> outputFinite{true};
    juce::AudioBuffer<float> audio(2, blockSize);
    juce::MidiBuffer midi;
    double phase = 0.0;
    int blocks = 0;
    Worker audioThread(
        [&]
        {
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < blockSize; ++i)
                {
                    const double t = (blocks % 200) * blockSize + i;
                    audio.setSample(channel, i,
                                    (float)(0.4 * std::exp(-t / 24000.0) * std::sin(phase + i * 0.0172)));
                }
            phase += blockSize * 0.0172;
            ++blocks;
            processor.processBlock(audio, midi);
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < blockSize; ++i)
                    if (!std::isfinite(audio.getSample(channel, i)))
                        outputFinite = false;
        });

    // A host's automation thread: every parameter, in turn, to a random value, set and announced
    // as the format wrappers do for the host's automation, ten thousand changes a second (a host
    // automates per block, hundreds a second at most). Without any pause, under a sanitizer, the
    // changes came faster than the message thread could paint the controls they move, and it never
    // got back to the test. (Change gestures are the plug-in's own window telling the host that a
    // control was grabbed; they come from the message thread.)
    std::mt19937 random(7);
    const auto parameters = processor.getParameters();
    size_t next = 0;
    Worker automationThread(
        [&]
        {
            auto* parameter = parameters[(int)(next++ % (size_t)parameters.size())];
            parameter->setValueNotifyingHost(std::uniform_real_distribution<float>(0.0f, 1.0f)(random));
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        });

    // A host saving and reloading its session from a worker thread.
    Worker stateThread(
        [&]
        {
            juce::MemoryBlock state;
            processor.getStateInformation(state);
            processor.setStateInformation(state.getData(), (int)state.getSize());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });

    // The message thread: the window opened, resized and closed, presets loaded from the browser's
    // list and as host programs.
    const std::pair<int, int> sizes[] = {{900, 350}, {1800, 700}, {450, 175}, {1200, 467}};
    int windows = 0;
    for (int round = 0; round < 6; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditorIfNeeded());
        ASSERT_NE(editor, nullptr);
        editor->addToDesktop(0);
        editor->setVisible(true);
        for (const auto& [width, height] : sizes)
        {
            editor->setSize(width, height);
            processor.loadPreset(presets[(round * 4 + width) % presets.size()]);
            juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
        }
        processor.setCurrentProgram(1 + round % presets.size());
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
        editor = nullptr;
        ++windows;
    }

    automationThread.join();
    stateThread.join();
    audioThread.join();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);

    EXPECT_EQ(windows, 6);
    EXPECT_GT(audioThread.count(), 0);
    EXPECT_GT(automationThread.count(), (int)parameters.size());
    EXPECT_GT(stateThread.count(), 0);
    EXPECT_TRUE(outputFinite.load());

    for (auto* parameter : parameters)
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
        ASSERT_NE(ranged, nullptr);
        EXPECT_TRUE(inRange(*ranged)) << ranged->getParameterID() << " = " << ranged->getValue();
    }

    // What the threads left is still a state a new instance takes whole.
    juce::MemoryBlock state;
    processor.getStateInformation(state);
    QuillmarkProcessor restored(presetFolder);
    restored.setStateInformation(state.getData(), (int)state.getSize());
    juce::MemoryBlock again;
    restored.getStateInformation(again);
    EXPECT_EQ(state, again);
}

int main(int argc, char** argv)
{
    const TestDisplay::WindowManagerAtoms atoms;
    juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
