// The host's block size must not change the sound: every sound, with every stage on, rendered at
// blocks of 1, 32, 480, 4096 and 16384 samples agrees with the same session at 512 samples, with
// the controls steady and with Drive, Wah and Gate moving.
#include "helpers/ProcessorTestHelpers.h"

#include <gtest/gtest.h>

#include <vector>

using namespace TestHelpers;

namespace
{
constexpr double rate = 44100.0;
constexpr int referenceBlock = 512;
// The controls change every 16384 samples; like a host that splits its blocks at automation
// points, a block that would straddle a change ends there, so every block size sees the change at
// the same sample.
constexpr int changeInterval = 16384;
constexpr int totalSamples = 3 * changeInterval;

// Plucked notes every 0.3 s, decaying into near silence so that the gate opens and closes and the
// shaped models see onsets; the right channel differs slightly so that both channels run.
std::vector<float> pluckedNotes(int channel)
{
    constexpr double notes[] = {82.41, 110.0, 146.83, 196.0};
    const int noteLength = (int)(0.3 * rate);
    std::vector<float> samples((size_t)totalSamples);
    for (int i = 0; i < totalSamples; ++i)
    {
        const int note = i / noteLength;
        const double t = (double)(i - note * noteLength) / rate;
        const double f = notes[note % 4] * (1.0 + 0.002 * channel);
        const double w = juce::MathConstants<double>::twoPi * f * t;
        const double partials = std::sin(w) + 0.5 * std::sin(2.0 * w + 0.3) + 0.25 * std::sin(3.0 * w + 1.1);
        samples[(size_t)i] = (float)(0.35 * std::exp(-t / 0.06) * partials);
    }
    return samples;
}

struct Settings
{
    float drive, wah, gate;
};

// Steady: one setting throughout. Moving: Drive, Wah and Gate jump at each change, and the chain's
// and the drive core's glides carry them across the following blocks.
const std::vector<Settings> steadyRow{{20.0f, 50.0f, 25.0f}};
const std::vector<Settings> movingRow{{0.0f, 20.0f, 10.0f}, {35.0f, 80.0f, 60.0f}, {5.0f, 40.0f, 30.0f}};

std::vector<float> render(int sound, const std::vector<Settings>& row, int blockSize)
{
    QuillmarkProcessor processor;
    setParameter(processor, "Sound", (float)sound);
    setParameter(processor, "Down", 30.0f);
    setParameter(processor, "Up", 30.0f);
    setParameter(processor, "Fat", 40.0f);
    setParameter(processor, "Body", -12.0f);
    setParameter(processor, "Amp", 1.0f);
    setParameter(processor, "Tone", 60.0f);
    setParameter(processor, "Mix", 80.0f);
    setParameter(processor, "Out", -3.0f);
    processor.prepareToPlay(rate, blockSize);

    const auto left = pluckedNotes(0), right = pluckedNotes(1);
    std::vector<float> output((size_t)(2 * totalSamples));
    juce::AudioBuffer<float> buffer(2, blockSize);

    for (int start = 0; start < totalSamples;)
    {
        if (start % changeInterval == 0)
        {
            const auto& s = row[std::min((size_t)(start / changeInterval), row.size() - 1)];
            setParameter(processor, "Drive", s.drive);
            setParameter(processor, "Wah", s.wah);
            setParameter(processor, "Gate", s.gate);
        }
        const int nextChange = (start / changeInterval + 1) * changeInterval;
        const int length = std::min({blockSize, totalSamples - start, nextChange - start});
        buffer.setSize(2, length, false, false, true);
        buffer.copyFrom(0, 0, left.data() + start, length);
        buffer.copyFrom(1, 0, right.data() + start, length);
        process(processor, buffer);
        std::copy(buffer.getReadPointer(0), buffer.getReadPointer(0) + length, output.begin() + start);
        std::copy(buffer.getReadPointer(1), buffer.getReadPointer(1) + length,
                  output.begin() + totalSamples + start);
        start += length;
    }
    return output;
}

// The difference from the reference, in dB relative to the reference's level.
double differenceDecibels(const std::vector<float>& output, const std::vector<float>& reference)
{
    double difference = 0.0, level = 0.0;
    for (size_t i = 0; i < reference.size(); ++i)
    {
        const double d = (double)output[i] - (double)reference[i];
        difference += d * d;
        level += (double)reference[i] * reference[i];
    }
    return 10.0 * std::log10(std::max(difference, 1.0e-30) / std::max(level, 1.0e-30));
}
} // namespace

// Tolerances. Steady controls: every control step falls on the same sample at every block size,
// so only the rounding of work done in different pieces may differ: -120 dB. Moving controls:
// Drive and Tone follow the host's parameters in 32-sample steps counted from the start of each
// block, so a 1-sample block follows them every sample, up to 31 samples ahead of the others, and
// the recurrent networks carry that small control difference on for a while: -40 dB (1 %). Blocks
// that are multiples of 32 take the same steps and agree to the same -120 dB as steady controls.
// The synth sounds (Saw, Bassy) get -35 dB there: their sub-octave square switches at a threshold,
// so a control that arrives a few samples earlier can move a switch by a sample, and the square's
// edge carries that difference into the voice. Fuzz gets the same: its network is a hard clipper
// whose edges land where the drive puts them, and every edge a tenth of a sample late already
// puts its output about 20 dB (pre-emphasised) off itself.
TEST(BlockSize, EverySoundAgreesWithTheReferenceBlockAtEveryBlockSize)
{
    struct Row
    {
        const char* name;
        const std::vector<Settings>& settings;
        double toleranceDecibels, edgeToleranceDecibels;
    };
    const Row rows[] = {{"steady", steadyRow, -120.0, -120.0}, {"moving", movingRow, -40.0, -35.0}};
    constexpr double multipleOf32Decibels = -120.0;

    for (const auto& row : rows)
    {
        for (int sound = 0; sound <= 5; ++sound)
        {
            const auto reference = render(sound, row.settings, referenceBlock);
            for (int blockSize : {1, 32, 480, 4096, 16384})
            {
                const double difference =
                    differenceDecibels(render(sound, row.settings, blockSize), reference);
                const bool edgeSound = sound == 1 || sound >= 4;
                const double tolerance = blockSize % 32 == 0 ? multipleOf32Decibels
                                         : edgeSound         ? row.edgeToleranceDecibels
                                                             : row.toleranceDecibels;
                EXPECT_LT(difference, tolerance)
                    << row.name << " controls, sound " << sound << ", block " << blockSize;
            }
        }
    }
}
