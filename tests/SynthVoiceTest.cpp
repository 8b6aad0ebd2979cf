// The synth sounds (Saw, Bassy) follow the player and sustain: a held note keeps sounding while the
// wah glides the networks' rate, instead of fading into an offset once its sub-octave stops.
#include "helpers/ProcessorTestHelpers.h"

#include <gtest/gtest.h>

namespace
{
double rmsDecibels(const std::vector<float>& samples, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += (double)samples[i] * samples[i];
    return 10.0 * std::log10(std::max(sum / (double)(to - from), 1.0e-30));
}
} // namespace

TEST(SynthVoice, HeldHighNotesKeepSounding)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    constexpr double seconds = 6.0;
    struct Case
    {
        const char* sound;
        float soundIndex, drive, frequency;
    };
    // A5 and E5 held at the wah's middle, where the networks run at about 18.5 kHz, at low, middle
    // and full Drive.
    for (const auto& c : {Case{"Saw", 4.0f, 10.0f, 880.0f}, Case{"Saw", 4.0f, 30.0f, 880.0f},
                          Case{"Saw", 4.0f, 50.0f, 659.3f}, Case{"Bassy", 5.0f, 10.0f, 659.3f},
                          Case{"Bassy", 5.0f, 30.0f, 880.0f}, Case{"Bassy", 5.0f, 50.0f, 659.3f}})
    {
        SCOPED_TRACE(juce::String(c.sound) + " at Drive " + juce::String(c.drive) + ", " +
                     juce::String(c.frequency) + " Hz");
        QuillmarkProcessor processor;
        TestHelpers::setParameter(processor, ParameterIds::sound, c.soundIndex);
        TestHelpers::setParameter(processor, ParameterIds::drive, c.drive);
        processor.prepareToPlay(rate, blockSize);

        std::vector<float> output;
        for (int start = 0; start < (int)(seconds * rate); start += blockSize)
        {
            auto buffer = TestHelpers::sineBuffer(2, blockSize, rate, c.frequency, 0.3f, start);
            TestHelpers::process(processor, buffer);
            output.insert(output.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + blockSize);
        }

        // After the onset (louder for a second or two) the voice settles and holds; the input is a
        // sine at -13.5 dB RMS. A voice whose sub-octave has stopped keeps fading into an offset.
        const auto fourthSecond = rmsDecibels(output, (size_t)(4.0 * rate), (size_t)(5.0 * rate));
        const auto fifthSecond = rmsDecibels(output, (size_t)(5.0 * rate), (size_t)(6.0 * rate));
        EXPECT_GT(fifthSecond, -35.0);
        EXPECT_NEAR(fifthSecond, fourthSecond, 1.0);
    }
}
