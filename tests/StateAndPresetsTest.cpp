// Host-session state and factory presets: round trips, refusal of foreign or damaged data, the
// legacy-id upgrade, the listing order and loading rules.
#include "helpers/ProcessorTestHelpers.h"
#include "processor/Presets.h"

#include <gtest/gtest.h>

using namespace TestHelpers;

namespace
{
struct PresetFolder
{
    juce::TemporaryFile holder;
    juce::File folder;

    PresetFolder()
        : folder(holder.getFile())
    {
        folder.createDirectory();
    }
    ~PresetFolder() { folder.deleteRecursively(); }

    juce::File write(const juce::String& name, const juce::ValueTree& tree) const
    {
        juce::MemoryOutputStream data;
        tree.writeToStream(data);
        return writeBytes(name, data.getData(), data.getDataSize());
    }

    juce::File writeBytes(const juce::String& name, const void* data, size_t size) const
    {
        auto file = folder.getChildFile(name);
        if (size == 0)
            file.deleteFile(), file.create(); // replaceWithData would not leave an empty file behind
        else
            file.replaceWithData(data, size);
        return file;
    }
};

juce::ValueTree presetTree(std::initializer_list<std::pair<const char*, juce::var>> children,
                           const char* type = "Parameters")
{
    juce::ValueTree tree(type);
    for (const auto& [id, value] : children)
    {
        juce::ValueTree child("PARAM");
        child.setProperty("id", id, nullptr);
        child.setProperty("value", value, nullptr);
        tree.appendChild(child, nullptr);
    }
    return tree;
}

void expectAllParametersInRange(QuillmarkProcessor& processor)
{
    for (auto* base : processor.getParameters())
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*>(base);
        const float plain = processor.parameterState.getRawParameterValue(parameter->paramID)->load();
        const auto& range = parameter->getNormalisableRange();
        EXPECT_TRUE(std::isfinite(plain)) << parameter->paramID;
        EXPECT_GE(plain, range.start) << parameter->paramID;
        EXPECT_LE(plain, range.end) << parameter->paramID;
    }
}

std::vector<float> allValues(QuillmarkProcessor& processor)
{
    std::vector<float> values;
    for (auto* base : processor.getParameters())
        values.push_back(base->getValue());
    return values;
}
} // namespace

TEST(State, RoundTripsEveryParameter)
{
    QuillmarkProcessor source;
    const std::pair<const char*, float> settings[] = {
        {"Drive", 23.4f}, {"Out", -7.5f},   {"Mix", 42.0f},  {"Down", 12.3f}, {"Up", 45.6f},
        {"Fat", 78.9f},   {"Body", -21.0f}, {"Sound", 5.0f}, {"Wah", 11.0f},  {"Gate", 66.6f},
        {"OnOff", 0.0f},  {"Amp", 1.0f},    {"Tone", 81.2f}};
    for (const auto& [id, value] : settings)
        setParameter(source, id, value);

    juce::MemoryBlock state;
    source.getStateInformation(state);

    QuillmarkProcessor restored;
    restored.setStateInformation(state.getData(), (int)state.getSize());
    for (const auto& [id, value] : settings)
        EXPECT_NEAR(plainValue(restored, id), value, 1.0e-4f) << id;
}

TEST(State, ASessionSavedBeforeTheProgramListLoadsToTheSameValues)
{
    // Written by getStateInformation of the build before the factory presets became the host's
    // programs, with every parameter away from its default.
    const auto saved = juce::File(QUILLMARK_TEST_DATA_DIR).getChildFile("state-saved-before-programs.bin");
    juce::MemoryBlock chunk;
    ASSERT_TRUE(saved.loadFileAsData(chunk));

    QuillmarkProcessor processor;
    processor.setStateInformation(chunk.getData(), (int)chunk.getSize());
    const std::pair<const char*, float> expected[] = {
        {"Drive", 23.4f}, {"Out", -4.5f},   {"Mix", 71.0f},  {"Down", 12.5f}, {"Up", 33.3f},
        {"Fat", 44.0f},   {"Body", -17.5f}, {"Sound", 4.0f}, {"Wah", 62.0f},  {"Gate", 18.0f},
        {"OnOff", 0.0f},  {"Amp", 1.0f},    {"Tone", 38.0f}};
    for (const auto& [id, value] : expected)
        EXPECT_NEAR(plainValue(processor, id), value, 1.0e-4f) << id;
}

TEST(State, RefusesAnythingItDidNotWriteAndKeepsTheCurrentState)
{
    QuillmarkProcessor processor;
    setParameter(processor, "Drive", 12.0f);
    setParameter(processor, "Sound", 1.0f);
    juce::MemoryBlock good;
    processor.getStateInformation(good);

    const auto xmlChunk = [&](const juce::ValueTree& tree)
    {
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary(*tree.createXml(), block);
        return block;
    };

    juce::Random random(7);
    juce::MemoryBlock noise(4096);
    for (size_t i = 0; i < noise.getSize(); ++i)
        noise[i] = (char)random.nextInt(256);

    // Found by fuzzing: text that is not UTF-8 near the end (a lead byte with no continuation made
    // the framework's XML reader step past the chunk; the sanitizer build sees the overrun).
    auto badText = good;
    for (size_t i = badText.getSize() - 24; i < badText.getSize() - 2; ++i)
        badText[i] = (char)0xdf;

    // The framework's layout around any text, as a damaged session might hold it.
    const auto textChunk = [](const char* text)
    {
        juce::MemoryOutputStream out;
        out.writeInt(0x21324356);
        out.writeInt((int)std::strlen(text) + 1);
        out.write(text, std::strlen(text) + 1);
        return out.getMemoryBlock();
    };
    const auto* declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";

    const std::pair<const char*, juce::MemoryBlock> chunks[] = {
        {"text that is not UTF-8", badText},
        // Found by fuzzing: a processing instruction followed by text inside an element sent the
        // framework's XML reader round the same spot for ever.
        {"an instruction inside",
         textChunk(
             (juce::String(declaration) + "<Parameters><PARAM id=\"Drive\" value=\"1\"/><?x?>45</Parameters>")
                 .toRawUTF8())},
        {"a comment", textChunk((juce::String(declaration) +
                                 "<Parameters><!-- --><PARAM id=\"Drive\" value=\"1\"/></Parameters>")
                                    .toRawUTF8())},
        {"empty", juce::MemoryBlock()},
        {"truncated", juce::MemoryBlock(good.getData(), good.getSize() / 2)},
        {"random bytes", noise},
        {"another tree type", xmlChunk(presetTree({{"Drive", 30.0}}, "Settings"))},
        {"out of range", xmlChunk(presetTree({{"Drive", 80.0}}))},
        {"not a number", xmlChunk(presetTree({{"Mix", "loud"}}))},
        {"infinite", xmlChunk(presetTree({{"Out", std::numeric_limits<double>::infinity()}}))},
        {"NaN", xmlChunk(presetTree({{"Tone", std::numeric_limits<double>::quiet_NaN()}}))},
    };

    const auto before = allValues(processor);
    for (const auto& [name, chunk] : chunks)
    {
        processor.setStateInformation(chunk.getData(), (int)chunk.getSize());
        EXPECT_EQ(allValues(processor), before) << name;
    }
    processor.setStateInformation(nullptr, 100);
    EXPECT_EQ(allValues(processor), before);

    // Found by fuzzing: a value whose exponent has more digits than an int holds. It is a number (a
    // tiny one), so the state is taken, and read without the framework's text conversion, whose
    // exponent overflowed.
    const auto tiny = textChunk((juce::String(declaration) +
                                 "<Parameters><PARAM id=\"Drive\" value=\"1e-99999999999\"/></Parameters>")
                                    .toRawUTF8());
    processor.setStateInformation(tiny.getData(), (int)tiny.getSize());
    EXPECT_EQ(plainValue(processor, "Drive"), 0.0f);
    EXPECT_EQ(plainValue(processor, "Sound"), 3.0f); // not in the chunk: its default
}

TEST(Presets, LegacyIdsAreUpgraded)
{
    PresetFolder presets;
    QuillmarkProcessor processor;
    processor.loadPreset(presets.write(
        "0 Old.qmk",
        presetTree({{"OctDown", 30}, {"RingMod", 40}, {"Preamp", 1}, {"Filter", 70}, {"PedalModel", 2}})));
    EXPECT_NEAR(plainValue(processor, "Down"), 30.0f, 1.0e-4f);
    EXPECT_NEAR(plainValue(processor, "Fat"), 40.0f, 1.0e-4f);
    EXPECT_EQ(plainValue(processor, "Amp"), 1.0f);
    EXPECT_NEAR(plainValue(processor, "Tone"), 70.0f, 1.0e-4f);
    EXPECT_EQ(plainValue(processor, "Sound"), 2.0f);
}

TEST(Presets, OldWarpGateFoldsIntoGate)
{
    struct Case
    {
        const char* name;
        juce::ValueTree tree;
        float expectedGate;
    };
    const Case cases[] = {
        {"warp selected", presetTree({{"WarpButton", 1}, {"WarpGate", 25}, {"Gate", 70}, {"Sound", 0}}),
         25.0f},
        {"pedal selected", presetTree({{"WarpButton", 1}, {"WarpGate", 25}, {"Gate", 70}, {"Sound", 2}}),
         70.0f},
        {"no warp gate", presetTree({{"Warp", 1}, {"Gate", 70}, {"Sound", 0}}), 0.0f},
    };

    for (const auto& c : cases)
    {
        auto tree = c.tree.createCopy();
        Presets::upgrade(tree);
        EXPECT_NEAR((float)tree.getChildWithProperty("id", "Gate").getProperty("value"), c.expectedGate,
                    1.0e-6f)
            << c.name;
        for (auto* retired : {"Warp", "WarpButton", "WarpGate"})
            EXPECT_FALSE(tree.getChildWithProperty("id", retired).isValid()) << c.name;
    }
}

TEST(Presets, NeverChangeTheOutputLevelAndDefaultToWooly)
{
    PresetFolder presets;
    QuillmarkProcessor processor;
    setParameter(processor, "Out", -4.0f);
    setParameter(processor, "Sound", 1.0f);
    setParameter(processor, "Mix", 20.0f);

    processor.loadPreset(presets.write("a.qmk", presetTree({{"Out", 6}, {"Drive", 20}})));
    EXPECT_NEAR(plainValue(processor, "Out"), -4.0f, 1.0e-4f);
    EXPECT_NEAR(plainValue(processor, "Drive"), 20.0f, 1.0e-4f);
    EXPECT_EQ(plainValue(processor, "Sound"), 3.0f); // no Sound child: Wooly
    EXPECT_EQ(plainValue(processor, "Mix"), 100.0f); // missing: default

    processor.loadPreset(presets.write("b.qmk", presetTree({{"Sound", 4}})));
    EXPECT_NEAR(plainValue(processor, "Out"), -4.0f, 1.0e-4f);
    EXPECT_EQ(plainValue(processor, "Sound"), 4.0f);

    // Found by fuzzing: a damaged file whose child has a switch's false as its id. The framework
    // compares it equal to any name, so it stood in for Out (and every other parameter left out).
    auto damaged = presetTree({{"Drive", 20}});
    damaged.appendChild(juce::ValueTree("PARAM", {{"id", false}, {"value", 6}}), nullptr);
    processor.loadPreset(presets.write("c.qmk", damaged));
    EXPECT_NEAR(plainValue(processor, "Out"), -4.0f, 1.0e-4f);
    EXPECT_EQ(plainValue(processor, "Mix"), 100.0f);
    EXPECT_NEAR(plainValue(processor, "Drive"), 20.0f, 1.0e-4f);
}

TEST(Presets, UnreadableOrDamagedFilesNeverLeaveParametersOutOfRange)
{
    PresetFolder presets;
    QuillmarkProcessor processor;
    setParameter(processor, "Drive", 15.0f);
    setParameter(processor, "Out", -3.0f);

    // A file that cannot be opened changes nothing.
    const auto before = allValues(processor);
    testing::internal::CaptureStdout();
    processor.loadPreset(presets.folder.getChildFile("missing.qmk"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "LOAD PRESET ERROR\n");
    EXPECT_EQ(allValues(processor), before);

    // An empty file reads as an empty tree: defaults everywhere but Out.
    processor.loadPreset(presets.writeBytes("empty.qmk", "", 0));
    EXPECT_EQ(plainValue(processor, "Drive"), 0.0f);
    EXPECT_NEAR(plainValue(processor, "Out"), -3.0f, 1.0e-4f);

    // Values out of range are held at the range; non-numbers give the default.
    processor.loadPreset(
        presets.write("wild.qmk", presetTree({{"Drive", 500},
                                              {"Mix", -20},
                                              {"Tone", "bright"},
                                              {"Up", std::numeric_limits<double>::quiet_NaN()},
                                              {"Sound", 99}},
                                             "SomethingElse")));
    expectAllParametersInRange(processor);
    EXPECT_EQ(plainValue(processor, "Drive"), 50.0f);
    EXPECT_EQ(plainValue(processor, "Mix"), 0.0f);
    EXPECT_EQ(plainValue(processor, "Tone"), 50.0f);
    EXPECT_EQ(plainValue(processor, "Up"), 0.0f);
    EXPECT_EQ(plainValue(processor, "Sound"), 5.0f);

    // The state the processor writes afterwards is still one it accepts.
    juce::MemoryBlock state;
    processor.getStateInformation(state);
    QuillmarkProcessor other;
    other.setStateInformation(state.getData(), (int)state.getSize());
    EXPECT_EQ(plainValue(other, "Drive"), 50.0f);

    // Damaged structures: huge counts, deep nesting, random bytes.
    const unsigned char hugeChildren[] = {'P', 0, 0, 4, 0xff, 0xff, 0xff, 0x7f};
    juce::MemoryOutputStream deep;
    for (int i = 0; i < 5000; ++i)
    {
        deep.writeString("T");
        deep.writeCompressedInt(0);
        deep.writeCompressedInt(1);
    }
    juce::Random random(3);
    juce::MemoryBlock noise(2048);
    for (size_t i = 0; i < noise.getSize(); ++i)
        noise[i] = (char)random.nextInt(256);

    // Files the framework's reader would misread are refused, not read, and change nothing:
    // - a name that is not UTF-8 (the framework's string code would read past it);
    // - a property named twice, which makes the reader compare the two values, undefined for an
    //   empty blob against another (memcmp with null) and for text against a NaN (cast to int).
    juce::MemoryOutputStream badName;
    badName.writeString("Parameters");
    badName.writeCompressedInt(1);
    badName.write("\xdf", 1);
    badName.writeByte(0);
    badName.writeCompressedInt(0);

    const auto propertyTwice = [](const juce::var& first, const juce::var& second)
    {
        auto stream = std::make_unique<juce::MemoryOutputStream>();
        stream->writeString("Parameters");
        stream->writeCompressedInt(2);
        for (const auto* value : {&first, &second})
        {
            stream->writeString("id");
            value->writeToStream(*stream);
        }
        stream->writeCompressedInt(0);
        return stream;
    };
    const auto emptyBlobTwice = propertyTwice(juce::MemoryBlock(), juce::MemoryBlock());
    const auto nanThenText = propertyTwice(juce::Array<juce::var>{std::numeric_limits<double>::quiet_NaN()},
                                           juce::Array<juce::var>{"Drive"});

    for (const auto* damaged : {&badName, emptyBlobTwice.get(), nanThenText.get()})
    {
        const auto beforeDamaged = allValues(processor);
        testing::internal::CaptureStdout();
        processor.loadPreset(presets.writeBytes("damaged.qmk", damaged->getData(), damaged->getDataSize()));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "LOAD PRESET ERROR\n");
        EXPECT_EQ(allValues(processor), beforeDamaged);
    }

    testing::internal::CaptureStdout();
    processor.loadPreset(presets.writeBytes("huge.qmk", hugeChildren, sizeof(hugeChildren)));
    processor.loadPreset(presets.writeBytes("deep.qmk", deep.getData(), deep.getDataSize()));
    processor.loadPreset(presets.writeBytes("noise.qmk", noise.getData(), noise.getSize()));
    testing::internal::GetCapturedStdout();
    expectAllParametersInRange(processor);
    EXPECT_NEAR(plainValue(processor, "Out"), -3.0f, 1.0e-4f);
}

TEST(Presets, ListingKeepsQmkFilesInCaseInsensitiveOrder)
{
    PresetFolder presets;
    for (auto* name : {"C.qmk", "b.qmk", "A.qmk", "x.txt", ".hidden.qmk", "D.QMK"})
        presets.writeBytes(name, "", 0);

    juce::StringArray names;
    for (const auto& file : Presets::list(presets.folder))
        names.add(file.getFileName());
    EXPECT_EQ(names.joinIntoString(","), "A.qmk,b.qmk,C.qmk,D.QMK");

    EXPECT_TRUE(Presets::list(presets.folder.getChildFile("nowhere")).isEmpty());
}

TEST(Presets, BundleRootIsFoundAboveTheBinary)
{
    PresetFolder presets;
    const auto vst3 = presets.folder.getChildFile("Quillmark.vst3");
    const auto binary = vst3.getChildFile("Contents/x86_64-linux/Quillmark.so");
    binary.create();
    EXPECT_EQ(Presets::bundleRootFor(binary), vst3);

    const auto standalone = presets.folder.getChildFile("Standalone/Quillmark");
    standalone.create();
    EXPECT_EQ(Presets::bundleRootFor(standalone), standalone.getParentDirectory());
}

namespace
{
struct ProgramChanges : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details) override
    {
        count += details.programChanged ? 1 : 0;
    }
    int count = 0;
};
} // namespace

TEST(Programs, AreTheDefaultsThenTheFactoryPresetsInTheBrowsersOrder)
{
    PresetFolder presets;
    presets.write("1 Thick.qmk", presetTree({{"Drive", 20.0}, {"Sound", 5.0}, {"Out", 6.0}}));
    presets.write("0 Crunch.qmk", presetTree({{"Drive", 10.0}, {"Fat", 30.0}}));
    presets.write("9 Test.qmk", presetTree({{"Drive", 30.0}}));
    presets.write("notes.txt", presetTree({}));

    QuillmarkProcessor processor(presets.folder);
    ProgramChanges changes;
    processor.addListener(&changes);
    ASSERT_EQ(processor.getNumPrograms(), 4);
    const char* names[] = {"Default", "Crunch", "Thick", "Test"};
    for (int program = 0; program < 4; ++program)
        EXPECT_EQ(processor.getProgramName(program), names[program]);
    EXPECT_EQ(processor.getProgramName(4), "");
    EXPECT_EQ(processor.getCurrentProgram(), 0); // a new instance holds the defaults

    // Chosen by the host: loaded as the browser loads it, so Out stays where it is.
    setParameter(processor, "Out", -6.0f);
    processor.setCurrentProgram(2);
    EXPECT_EQ(processor.getCurrentProgram(), 2);
    EXPECT_FLOAT_EQ(plainValue(processor, "Drive"), 20.0f);
    EXPECT_FLOAT_EQ(plainValue(processor, "Sound"), 5.0f);
    EXPECT_FLOAT_EQ(plainValue(processor, "Out"), -6.0f);
    EXPECT_EQ(changes.count, 1);

    // Indices outside the list change nothing.
    for (const int index : {-1, 4, 1000})
        processor.setCurrentProgram(index);
    EXPECT_EQ(processor.getCurrentProgram(), 2);
    EXPECT_FLOAT_EQ(plainValue(processor, "Drive"), 20.0f);
    EXPECT_EQ(changes.count, 1);

    // A program file loaded by other means (the window's browser) becomes the current program; a
    // file from elsewhere does not.
    processor.loadPreset(presets.folder.getChildFile("0 Crunch.qmk"));
    EXPECT_EQ(processor.getCurrentProgram(), 1);
    EXPECT_FLOAT_EQ(plainValue(processor, "Fat"), 30.0f);
    EXPECT_FLOAT_EQ(plainValue(processor, "Sound"), 3.0f);
    EXPECT_EQ(changes.count, 2);
    PresetFolder elsewhere;
    processor.loadPreset(elsewhere.write("0 Crunch.qmk", presetTree({{"Drive", 40.0}})));
    EXPECT_FLOAT_EQ(plainValue(processor, "Drive"), 40.0f);
    EXPECT_EQ(processor.getCurrentProgram(), 1);
    EXPECT_EQ(changes.count, 2);

    // "Default" puts every parameter but Out back to its default.
    processor.setCurrentProgram(0);
    QuillmarkProcessor fresh;
    for (auto* parameter : fresh.getParameters())
    {
        const auto id = dynamic_cast<juce::RangedAudioParameter*>(parameter)->paramID;
        if (id != "Out")
        {
            EXPECT_EQ(plainValue(processor, id.toRawUTF8()), plainValue(fresh, id.toRawUTF8())) << id;
        }
    }
    EXPECT_FLOAT_EQ(plainValue(processor, "Out"), -6.0f);
    EXPECT_EQ(processor.getCurrentProgram(), 0);
    EXPECT_EQ(changes.count, 3);
    processor.removeListener(&changes);
}

TEST(Programs, WithoutPresetsTheHostSeesTheDefaults)
{
    PresetFolder empty;
    QuillmarkProcessor processor(empty.folder.getChildFile("missing"));
    setParameter(processor, "Drive", 12.0f);
    EXPECT_EQ(processor.getNumPrograms(), 1);
    EXPECT_EQ(processor.getProgramName(0), "Default");
    processor.setCurrentProgram(0);
    EXPECT_FLOAT_EQ(plainValue(processor, "Drive"), 0.0f);
}

TEST(Presets, FactoryPresetsLoadAndCoverEveryCategory)
{
    const auto files = Presets::list(juce::File(QUILLMARK_BUILT_PRESETS));
    ASSERT_GE(files.size(), 6);

    juce::String categories;
    for (const auto& file : files)
    {
        QuillmarkProcessor processor;
        testing::internal::CaptureStdout();
        processor.loadPreset(file);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << file.getFileName();
        expectAllParametersInRange(processor);
        categories += file.getFileName().substring(0, 1);
    }
    for (auto* category : {"0", "1", "2", "3", "4", "5"})
        EXPECT_TRUE(categories.contains(category)) << "no preset in category " << category;

    // Every value a source writes is what its compiled file loads (Out excepted: a preset never
    // moves it).
    for (const auto& source :
         juce::File(QUILLMARK_PRESET_SOURCES).findChildFiles(juce::File::findFiles, false, "*.preset"))
    {
        QuillmarkProcessor processor;
        processor.loadPreset(
            juce::File(QUILLMARK_BUILT_PRESETS).getChildFile(source.getFileNameWithoutExtension() + ".qmk"));
        juce::StringArray lines;
        lines.addLines(source.loadFileAsString());
        for (const auto& raw : lines)
        {
            const auto line = raw.upToFirstOccurrenceOf("#", false, false).trim();
            const auto id = line.upToFirstOccurrenceOf("=", false, false).trim();
            const auto text = line.fromFirstOccurrenceOf("=", false, false).trim();
            auto* parameter = processor.parameterState.getParameter(id);
            if (line.isEmpty() || id == "Out" || parameter == nullptr)
                continue;
            float expected = text.getFloatValue();
            if (auto* choice = dynamic_cast<juce::AudioParameterChoice*>(parameter))
                expected = (float)choice->choices.indexOf(text);
            else if (text == "on" || text == "off")
                expected = text == "on" ? 1.0f : 0.0f;
            EXPECT_NEAR(plainValue(processor, id.toRawUTF8()), expected, 1.0e-4f)
                << source.getFileName() << ": " << id;
        }
    }
}
