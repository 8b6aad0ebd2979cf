// The object the host talks to: buses, parameters, the block frame around the signal chain,
// preparation, the host-session state and the factory presets.
#pragma once

#include "ParameterIds.h"
#include "dsp/SignalChain.h"
#include "visuals/DisplaySource.h"

#include <atomic>
#include <juce_audio_processors/juce_audio_processors.h>
#include <mutex>

class QuillmarkProcessor : public juce::AudioProcessor
{
public:
    QuillmarkProcessor();
    // With the programs taken from another folder than the bundle's own (tests, tools).
    explicit QuillmarkProcessor(const juce::File& programFolder);
    ~QuillmarkProcessor() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameters();

    const juce::String getName() const override { return "Quillmark"; }
    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }

    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;

    // The host's own preset list: "Default" (every parameter at its default), then the factory
    // presets in the browser's order, named as the browser names them. Choosing one loads it like
    // the browser does (Out stays where it is). The defaults come first because they are what a
    // new instance holds, so its current program is true from the start and a host can choose
    // the first factory preset (hosts skip a program change to the current program).
    static constexpr int defaultProgram = 0;
    static constexpr const char* defaultProgramName = "Default";
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int, const juce::String&) override {}

    // Where the factory presets are: the bundle's own folder unless the processor was made with
    // another.
    juce::File getProgramFolder() const;
    // The factory preset files, listed once on first use; program i + 1 is file i.
    const juce::Array<juce::File>& getProgramFiles();

    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;

    // Applies a factory preset file to the parameters (message thread). A preset never changes
    // the output level. When the file is one of the programs, it becomes the current program and
    // the host and the editor are told (a program change).
    void loadPreset(const juce::File& file);

    // The chain on a buffer of at least two channels and at most the prepared block size.
    void processChain(juce::AudioBuffer<float>& buffer);

    juce::AudioProcessorValueTreeState parameterState;

    // Told whenever a program is loaded, on the message thread, whichever thread loaded it. The
    // window listens here and not as a listener of the processor: the framework reads the
    // processor's listener list without its lock while it announces a parameter change, which a
    // host does from its own threads, so a window adding or removing itself there could have a
    // host thread call into a window being destroyed.
    juce::ChangeBroadcaster programChanges;
    juce::dsp::ProcessSpec processSpec{0.0, 0, 0};
    std::atomic<bool> editorOpen{false};

    int getPreparedBlockSize() const noexcept { return preparedBlockSize; }
    double getPreparedSampleRate() const noexcept { return preparedSampleRate; }

    SignalChain& getChain() noexcept { return chain; }
    std::array<std::atomic<float>, SignalChain::numMeterBands>& meterLevels() noexcept
    {
        return chain.meterLevels;
    }

    // What the centre display reads: the band peaks, the bypass flag and Drive.
    DisplaySource displaySource() noexcept
    {
        return {chain.meterLevels, chain.bypassed, parameterState.getParameter(ParameterIds::drive)};
    }

    // The editor window's size, kept across editors.
    struct EditorSize
    {
        int width = 900, height = 350;
    } editorSize;

private:
    ChainParameters readParameters() const noexcept;
    // Replaces the parameters by a preset's tree, keeping Out; `program` >= 0 becomes the current
    // program.
    void applyPreset(juce::ValueTree tree, int program);

    juce::File programFolder; // empty: the bundle's own preset folder
    std::once_flag programsListed;
    juce::Array<juce::File> programFiles;
    std::atomic<int> loadedProgram{defaultProgram};

    int preparedBlockSize = 0;
    double preparedSampleRate = 44100.0;
    juce::AudioBuffer<float> chainBuffer;
    SignalChain chain;

    struct ParameterValues
    {
        std::atomic<float>* drive = nullptr;
        std::atomic<float>* out = nullptr;
        std::atomic<float>* mix = nullptr;
        std::atomic<float>* down = nullptr;
        std::atomic<float>* up = nullptr;
        std::atomic<float>* fat = nullptr;
        std::atomic<float>* body = nullptr;
        std::atomic<float>* sound = nullptr;
        std::atomic<float>* wah = nullptr;
        std::atomic<float>* gate = nullptr;
        std::atomic<float>* onOff = nullptr;
        std::atomic<float>* amp = nullptr;
        std::atomic<float>* tone = nullptr;
        juce::RangedAudioParameter* driveParameter = nullptr;
    } values;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(QuillmarkProcessor)
};
