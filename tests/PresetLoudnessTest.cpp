// The factory presets are level-matched within their category and leave headroom, measured as the
// preset table measures them; and the measuring itself reads known signals as BS.1770 and an
// octave analysis should.
#include "PresetTable.h"
#include "processor/Presets.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace PresetAudition;

// A cosine (so the first sample is the peak) in the chosen channels of a stereo buffer.
juce::AudioBuffer<float> stereoTone(double frequency, double peakDbfs, bool left, bool right,
                                    double seconds = 5.0)
{
    // The length is truncated to whole samples: the default 5 seconds at 48 kHz would give 240000.
    juce::AudioBuffer<float> audio(2, (int)(seconds * sampleRate));
    audio.clear();
    // Peak dBFS to linear amplitude: -20 dBFS gives 10^(-20/20) = 0.1. It is the sine's peak, not
    // its RMS, which lies 3.01 dB lower.
    const double amplitude = std::pow(10.0, peakDbfs / 20.0);
    for (int channel = 0; channel < 2; ++channel)
    {
        // A channel left out stays at the zeros written by clear(), so it adds no power to the
        // reading.
        if ((channel == 0 && !left) || (channel == 1 && !right))
            continue;
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample(channel, i,
                            (float)(amplitude * std::cos(juce::MathConstants<double>::twoPi * frequency * i /
                                                         sampleRate)));
    }
    return audio;
}

// One row of the meter test: the tone to synthesise and the integrated loudness it must read. The
// peak level doubles as the expected sample peak.
struct MeterCase
{
    const char* what;
    double frequency, peakDbfs;
    bool left, right;
    double expectedLufs; // -infinity: below the absolute gate
};

// A preset file as the preset compiler writes it: plain values by parameter id.
void writePreset(const juce::File& file, std::initializer_list<std::pair<const char*, double>> settings)
{
    juce::ValueTree tree("Parameters");
    for (const auto& [id, value] : settings)
    {
        juce::ValueTree child("PARAM");
        child.setProperty("id", id, nullptr);
        child.setProperty("value", value, nullptr);
        tree.appendChild(child, nullptr);
    }
    juce::MemoryOutputStream data;
    tree.writeToStream(data);
    // A fatal assertion leaves only this helper, not the test that called it, so a failed write
    // shows up again there as a wrong row count.
    ASSERT_TRUE(file.replaceWithData(data.getData(), data.getDataSize())) << file.getFullPathName();
}
} // namespace

TEST(PresetLoudness, MeterReadsTheReferenceTones)
{
    const double silent = -std::numeric_limits<double>::infinity();
    // The expected values follow from the first: one channel at 0 dBFS reads -3.01, so one at -18
    // reads -21.01. Two equal channels double the power, +3.01 dB, so -20 in both reads -20.
    const MeterCase cases[] = {
        {"0 dBFS 1 kHz in one channel: the BS.1770 reference, -3.01 LUFS", 1000.0, 0.0, true, false, -3.01},
        {"-20 dBFS 1 kHz in both channels: the two channels' powers add", 1000.0, -20.0, true, true, -20.0},
        {"-18 dBFS 997 Hz in the right channel only", 997.0, -18.0, false, true, -21.01},
        {"-80 dBFS in both channels lies below the -70 LUFS absolute gate", 1000.0, -80.0, true, true,
         silent},
    };
    for (const auto& testCase : cases)
    {
        const auto loudness =
            measure(stereoTone(testCase.frequency, testCase.peakDbfs, testCase.left, testCase.right));
        // The gated case gets its own check of infinity and sign, because the difference of two
        // equal infinities is NaN and no tolerance fits it.
        if (std::isinf(testCase.expectedLufs))
        {
            EXPECT_TRUE(std::isinf(loudness.integratedLufs) && loudness.integratedLufs < 0.0)
                << testCase.what << ": read " << loudness.integratedLufs;
        }
        else
        {
            EXPECT_NEAR(loudness.integratedLufs, testCase.expectedLufs, 0.05) << testCase.what;
        }
        // Checked for the gated tone too: the gate silences the loudness figure but must leave the
        // sample peak at -80 dBFS.
        EXPECT_NEAR(loudness.samplePeakDbfs, testCase.peakDbfs, 0.01) << testCase.what;
    }
}

TEST(PresetLoudness, OctaveBandsPutASineInItsOwnBand)
{
    // Band index, and a frequency inside it but off its centre.
    const std::pair<int, double> cases[] = {{1, 63.0}, {5, 1000.0}, {7, 3500.0}, {9, 14000.0}};
    for (const auto& [band, frequency] : cases)
    {
        const auto levels = octaveBands(stereoTone(frequency, -20.0, true, true, 2.0));
        // A tone in both channels must read its peak level, -20, and not the -23.01 dB RMS of a
        // single channel.
        EXPECT_NEAR(levels[(size_t)band], -20.0, 0.2)
            << frequency << " Hz in the " << octaveBandName(band) << " band";
        for (int other = 0; other < numOctaveBands; ++other)
        {
            if (other != band)
            {
                // The other bands must lie at least 40 dB below the tone.
                EXPECT_LT(levels[(size_t)other], -60.0)
                    << frequency << " Hz leaks into the " << octaveBandName(other) << " band";
            }
        }
    }
}

TEST(PresetLoudness, MedianOfOddAndEvenCounts)
{
    // The inputs are out of order on purpose: sorted, they are -20, -12, -9, and the middle one is
    // -12.
    EXPECT_DOUBLE_EQ(median({-12.0, -20.0, -9.0}), -12.0);
    // Sorted: -30, -14, -11, -10. An even count averages the middle pair, (-14 - 11) / 2 = -12.5.
    EXPECT_DOUBLE_EQ(median({-10.0, -14.0, -11.0, -30.0}), -12.5);
    EXPECT_DOUBLE_EQ(median({-7.0}), -7.0);
    EXPECT_TRUE(std::isnan(median({})));
}

TEST(PresetLoudness, TableFlagsTheOddPresetOfACategoryOnly)
{
    // Two alike Synth presets and a third mixed back to the dry signal, which is far quieter than
    // the driven sound; a Bass preset alone in its category is its own median whatever its level.
    const auto folder = juce::File::createTempFile("presets");
    // createTempFile only picks an unused name, so the directory still has to be made.
    ASSERT_TRUE(folder.createDirectory());
    // The number leading the file name becomes the row's category and the rest its name, as the
    // checks on "Alone" below show.
    writePreset(folder.getChildFile("2 Driven A.qmk"), {{"Sound", 1.0}, {"Drive", 30.0}});
    writePreset(folder.getChildFile("2 Driven B.qmk"), {{"Sound", 1.0}, {"Drive", 30.0}});
    writePreset(folder.getChildFile("2 Dry.qmk"), {{"Sound", 1.0}, {"Drive", 30.0}, {"Mix", 0.0}});
    writePreset(folder.getChildFile("1 Alone.qmk"), {{"Mix", 0.0}});

    TableOptions options;
    options.length = Length::excerpt;
    const auto rows = measurePresets(Presets::list(folder), options);
    folder.deleteRecursively();

    // Fatal, because the fixed indices below would run past the end of a shorter result.
    ASSERT_EQ(rows.size(), 4u);
    // Rows are expected in file name order, not in the order written: "1 Alone" was written last
    // but comes first.
    const auto& alone = rows[0];
    const auto& drivenA = rows[1];
    const auto& drivenB = rows[2];
    const auto& dry = rows[3];
    EXPECT_EQ(alone.name, "Alone");
    EXPECT_EQ(alone.category, 1);
    EXPECT_TRUE(alone.passes());

    EXPECT_EQ(drivenA.category, 2);
    EXPECT_NEAR(drivenA.loudness.integratedLufs, drivenB.loudness.integratedLufs, 1.0e-6)
        << "rendering is not repeatable";
    // Two of the three Synth levels are equal, so the median is theirs wherever the dry one falls:
    // for -12, -12 and -30 it would be -12, giving deviations of 0, 0 and -18.
    EXPECT_NEAR(drivenA.deviationDb, 0.0, 1.0e-6);
    EXPECT_TRUE(drivenA.passes());
    EXPECT_NEAR(dry.deviationDb, dry.loudness.integratedLufs - drivenA.loudness.integratedLufs, 1.0e-6);
    EXPECT_LT(dry.deviationDb, -loudnessToleranceDb);
    EXPECT_FALSE(dry.passes());
}

TEST(PresetLoudness, FactoryPresetsMatchTheirCategoryAndLeaveHeadroom)
{
    const auto files = Presets::list(juce::File(QUILLMARK_BUILT_PRESETS));
    // Without a minimum count, an empty or misplaced folder would pass the loop below without
    // checking anything.
    ASSERT_GE(files.size(), 6);

    TableOptions options;
    options.length = Length::excerpt;
    for (const auto& row : measurePresets(files, options))
    {
        const auto figures = row.file.getFileName() + ": " + juce::String(row.loudness.integratedLufs, 1) +
                             " LUFS, " + juce::String(row.deviationDb, 1) + " dB from the " +
                             categoryName(row.category) + " median, peak " +
                             juce::String(row.loudness.samplePeakDbfs, 2) + " dBFS";
        EXPECT_GE(row.category, 0) << figures;
        // Too loud fails as well as too quiet, while the peak below is limited only from above.
        // Both limits are inclusive.
        EXPECT_LE(std::abs(row.deviationDb), loudnessToleranceDb) << figures;
        EXPECT_LE(row.loudness.samplePeakDbfs, peakCeilingDbfs) << figures;
    }
}
