/*
 * Runs each host block through the signal chain, replacing non-finite samples on the way in and
 * checking for them on the way out, and moves parameter values between the live state, host chunks
 * and preset files. Block processing reads parameters through pointers cached at construction and
 * needs the sizes set by prepareToPlay. Session chunks and presets both end in replacing the whole
 * parameter state, but only presets are upgraded and keep the current Out. Program 0 is the
 * defaults, so program numbers run one ahead of the file list.
 */
#include "QuillmarkProcessor.h"

#include "ParameterTree.h"
#include "Presets.h"
#include "editor/QuillmarkProcessorEditor.h"

#include <iostream>

namespace
{
// True when the sample's exponent bits are all ones: an infinity or a NaN.
inline bool isNonFinite(float sample) noexcept
{
    std::uint32_t bits;
    // Working on the bits avoids a floating-point comparison, which a compiler told to assume
    // finite maths may remove. The mask drops the sign, so both infinities match, while 1.0f
    // (0x3f800000) does not.
    std::memcpy(&bits, &sample, sizeof(bits));
    return (bits & 0x7f800000u) == 0x7f800000u;
}

void scrub(float* samples, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        if (isNonFinite(samples[i]))
            samples[i] = 0.0f;
}

bool containsNonFinite(const float* samples, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        if (isNonFinite(samples[i]))
            return true;
    return false;
}
} // namespace

QuillmarkProcessor::QuillmarkProcessor()
    : AudioProcessor(BusesProperties()
                         .withInput("Input", juce::AudioChannelSet::stereo(), true)
                         .withOutput("Output", juce::AudioChannelSet::stereo(), true))
    , parameterState(*this, nullptr, ParameterTree::stateType, createParameters())
{
    namespace Id = ParameterIds;
    // These pointers lead to atomics owned by parameterState, so the audio thread can load values
    // without looking up an id in each block.
    values.drive = parameterState.getRawParameterValue(Id::drive);
    values.out = parameterState.getRawParameterValue(Id::out);
    values.mix = parameterState.getRawParameterValue(Id::mix);
    values.down = parameterState.getRawParameterValue(Id::down);
    values.up = parameterState.getRawParameterValue(Id::up);
    values.fat = parameterState.getRawParameterValue(Id::fat);
    values.body = parameterState.getRawParameterValue(Id::body);
    values.sound = parameterState.getRawParameterValue(Id::sound);
    values.wah = parameterState.getRawParameterValue(Id::wah);
    values.gate = parameterState.getRawParameterValue(Id::gate);
    values.onOff = parameterState.getRawParameterValue(Id::onOff);
    values.amp = parameterState.getRawParameterValue(Id::amp);
    values.tone = parameterState.getRawParameterValue(Id::tone);
    // The raw values are in each parameter's own units; Drive's 0 to 1 position has to come from
    // the parameter object.
    values.driveParameter = parameterState.getParameter(Id::drive);
}

QuillmarkProcessor::QuillmarkProcessor(const juce::File& programFolderToUse)
    : QuillmarkProcessor()
{
    // Setting the folder after the delegated constructor is early enough, because the folder is
    // not read until the programs are first listed.
    programFolder = programFolderToUse;
}

QuillmarkProcessor::~QuillmarkProcessor() = default;

bool QuillmarkProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto input = layouts.getMainInputChannelSet();
    const auto output = layouts.getMainOutputChannelSet();

    if (output == juce::AudioChannelSet::mono())
        return input == juce::AudioChannelSet::mono();
    if (output == juce::AudioChannelSet::stereo())
        return input == juce::AudioChannelSet::stereo();
    return false;
}

void QuillmarkProcessor::prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock)
{
    // At least 1, because processBlock advances by this size and takes 0 to mean not prepared.
    preparedBlockSize = std::max(maximumExpectedSamplesPerBlock, 1);
    preparedSampleRate = sampleRate;
    processSpec = {sampleRate, (juce::uint32)preparedBlockSize, 2};
    // The last argument keeps the present allocation when it is already large enough, so preparing
    // again at the same size does not reallocate this buffer.
    chainBuffer.setSize(2, preparedBlockSize, false, false, true);

    chain.prepare(sampleRate, maximumExpectedSamplesPerBlock, values.out->load());
}

ChainParameters QuillmarkProcessor::readParameters() const noexcept
{
    ChainParameters p;
    p.drive = values.drive->load();
    p.driveNormalised = values.driveParameter->getValue();
    p.out = values.out->load();
    p.mix = values.mix->load();
    p.down = values.down->load();
    p.up = values.up->load();
    p.fat = values.fat->load();
    p.body = values.body->load();
    p.sound = Sounds::fromIndex((int)values.sound->load());
    p.wah = values.wah->load();
    p.gate = values.gate->load();
    p.on = values.onOff->load() >= 0.5f;
    p.amp = values.amp->load() >= 0.5f;
    p.tone = values.tone->load();
    return p;
}

void QuillmarkProcessor::processChain(juce::AudioBuffer<float>& buffer)
{
    chain.process(buffer, readParameters(), editorOpen.load(std::memory_order_relaxed));
}

void QuillmarkProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    const int usedChannels = std::min(numChannels, 2);
    // Before the first prepareToPlay the block size is 0, and the chunk loop below would never
    // advance.
    if (numSamples <= 0 || usedChannels <= 0 || preparedBlockSize <= 0)
        return;

    for (int channel = 0; channel < usedChannels; ++channel)
        scrub(buffer.getWritePointer(channel), numSamples);

    if (numChannels == 2 && numSamples <= preparedBlockSize)
    {
        processChain(buffer);
    }
    else
    {
        // Mono buffers, blocks longer than prepared, and (never accepted, but possible from a
        // misbehaving host) buffers with extra channels run in chunks through the two-channel work
        // buffer; channels past the second are left as they came.
        for (int offset = 0; offset < numSamples; offset += preparedBlockSize)
        {
            // With 512 prepared, a block of 1200 runs as 512, 512 and 176 samples.
            const int length = std::min(numSamples - offset, preparedBlockSize);
            chainBuffer.copyFrom(0, 0, buffer, 0, offset, length);
            // For mono this index is 0, so both work channels get the same input.
            chainBuffer.copyFrom(1, 0, buffer, usedChannels - 1, offset, length);

            // The view shares chainBuffer's memory but is only as long as this chunk, so the chain
            // never runs over stale samples after a short last chunk. The results land in
            // chainBuffer and are copied back below.
            juce::AudioBuffer<float> view(chainBuffer.getArrayOfWritePointers(), 2, length);
            processChain(view);

            if (numChannels >= 2)
            {
                buffer.copyFrom(0, offset, chainBuffer, 0, 0, length);
                buffer.copyFrom(1, offset, chainBuffer, 1, 0, length);
            }
            else
            {
                // Mono output is the average of both channels: 0.8 and 0.4 give 0.6, and equal
                // channels keep their level.
                buffer.copyFrom(0, offset, chainBuffer.getReadPointer(0), length, 0.5f);
                buffer.addFrom(0, offset, chainBuffer, 1, 0, length, 0.5f);
            }
        }
    }

    for (int channel = 0; channel < usedChannels; ++channel)
    {
        if (containsNonFinite(buffer.getReadPointer(channel), numSamples))
        {
            // Something in the chain blew up: silence this block and start again from clean state.
            buffer.clear();
            // Both arguments are the stored values from the last preparation, so the settings stay
            // the same. The whole buffer is silent by now, which is why the loop can stop.
            prepareToPlay(preparedSampleRate, preparedBlockSize);
            break;
        }
    }
}

juce::AudioProcessorEditor* QuillmarkProcessor::createEditor()
{
    return new QuillmarkProcessorEditor(*this, parameterState);
}

void QuillmarkProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    // The tree's value properties are only brought up to date on the message thread's timer, and a
    // parameter that a preset left at its default may have none at all; write what each parameter
    // holds now, so the chunk always says exactly what the host hears.
    auto state = parameterState.copyState();
    for (auto* parameter : getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
        if (ranged == nullptr)
            continue;

        auto child = state.getChildWithProperty("id", ranged->getParameterID());
        if (!child.isValid())
        {
            child = juce::ValueTree("PARAM");
            child.setProperty("id", ranged->getParameterID(), nullptr);
            state.appendChild(child, nullptr);
        }
        // The tree holds values in the parameter's own units, so the 0 to 1 value is converted
        // first. Only the copied state is edited, not the live one.
        child.setProperty("value", (double)ranged->convertFrom0to1(ranged->getValue()), nullptr);
    }

    if (auto xml = state.createXml())
        copyXmlToBinary(*xml, destData);
}

void QuillmarkProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;

    // Anything that is not a complete state of ours is refused whole: the current state stays.
    if (!ParameterTree::isReadableChunk(data, sizeInBytes))
        return;
    const auto xml = getXmlFromBinary(data, sizeInBytes);
    if (xml == nullptr)
        return;

    auto tree = juce::ValueTree::fromXml(*xml);
    if (!ParameterTree::isAcceptableState(tree, parameterState))
        return;
    // Attributes read from XML arrive as text, so the values are turned into numbers before the
    // tree goes live.
    ParameterTree::storeValuesAsNumbers(tree, parameterState);

    parameterState.replaceState(tree);
}

juce::File QuillmarkProcessor::getProgramFolder() const
{
    return programFolder == juce::File() ? Presets::folder() : programFolder;
}

const juce::Array<juce::File>& QuillmarkProcessor::getProgramFiles()
{
    // Listed on first use rather than in the constructor, which reads nothing from disk. The
    // bundle's folder does not change while the plug-in is loaded.
    std::call_once(programsListed, [this] { programFiles = Presets::list(getProgramFolder()); });
    // Concurrent first callers wait inside call_once, and the array is not changed afterwards, so
    // the returned reference stays valid for the processor's lifetime.
    return programFiles;
}

int QuillmarkProcessor::getNumPrograms()
{
    return 1 + getProgramFiles().size();
}

int QuillmarkProcessor::getCurrentProgram()
{
    return loadedProgram.load();
}

void QuillmarkProcessor::setCurrentProgram(int index)
{
    // File i is program i + 1: with three files the valid indices are 0 to 3, and any other index
    // is ignored.
    const auto& files = getProgramFiles();
    if (index == defaultProgram)
        applyPreset(juce::ValueTree(ParameterTree::stateType), defaultProgram);
    else if (juce::isPositiveAndBelow(index - 1, files.size()))
        loadPreset(files.getReference(index - 1));
}

const juce::String QuillmarkProcessor::getProgramName(int index)
{
    const auto& files = getProgramFiles();
    if (index == defaultProgram)
        return defaultProgramName;
    return juce::isPositiveAndBelow(index - 1, files.size())
               ? Presets::displayName(files.getReference(index - 1))
               : juce::String();
}

void QuillmarkProcessor::loadPreset(const juce::File& file)
{
    juce::ValueTree tree;
    if (!Presets::read(file, tree))
    {
        std::cout << "LOAD PRESET ERROR" << std::endl;
        return;
    }

    // The host's preset list and the window's preset name follow, whoever chose the file.
    const int fileIndex = getProgramFiles().indexOf(file);
    // A file outside the list still loads, but -1 leaves the current program number alone and
    // announces no program change.
    applyPreset(tree, fileIndex >= 0 ? fileIndex + 1 : -1);
}

void QuillmarkProcessor::applyPreset(juce::ValueTree tree, int program)
{
    // Upgrading comes first because the lookups below use current ids: a child stored as "Output"
    // is found as Out only once renamed.
    Presets::upgrade(tree);
    tree = ParameterTree::sanitisePreset(tree, parameterState);

    // Checked before replaceState, which can add children for missing parameters to this same
    // shared tree.
    const bool hasSound = tree.getChildWithProperty("id", ParameterIds::sound).isValid();
    auto* outParameter = parameterState.getParameter(ParameterIds::out);
    const float currentOut = values.out->load();

    auto outChild = tree.getChildWithProperty("id", ParameterIds::out);
    // Writing the current level into the preset's own Out child keeps the replacement from ever
    // applying the stored level.
    if (outChild.isValid())
        outChild.setProperty("value", (double)currentOut, nullptr);

    parameterState.replaceState(tree);

    // Without an Out child the replacement resets Out to its default, so the level saved above is
    // put back, converted to the 0 to 1 range this call expects.
    if (!outChild.isValid())
        outParameter->setValueNotifyingHost(outParameter->convertTo0to1(currentOut));

    if (!hasSound)
    {
        auto* sound = parameterState.getParameter(ParameterIds::sound);
        sound->setValueNotifyingHost(sound->convertTo0to1((float)Sounds::indexOf(Sounds::defaultSound)));
    }

    if (program >= 0)
    {
        // Stored before anyone is told, so a listener that asks for the current program gets the
        // new one. On the message thread the listeners run before this returns; from another
        // thread the message is queued.
        loadedProgram = program;
        updateHostDisplay(ChangeDetails().withProgramChanged(true));
        if (juce::MessageManager::existsAndIsCurrentThread())
            programChanges.sendSynchronousChangeMessage();
        else
            programChanges.sendChangeMessage();
    }
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new QuillmarkProcessor();
}
