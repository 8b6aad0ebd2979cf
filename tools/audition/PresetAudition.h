// Hearing and measuring a factory preset the way the preset library is tuned: each preset runs
// through the processor as a host runs it, on the demo input of its category, and its output is
// measured for integrated loudness (BS.1770, through libebur128), sample peak and octave-band
// spectrum.
#pragma once

#include "DemoInputs.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <array>
#include <vector>

namespace PresetAudition
{
constexpr double sampleRate = DemoInputs::sampleRate; // Hz, the rate the demo inputs are made at
constexpr int blockSize = 512;                        // samples per processBlock call, a common host size

// The short input the CI test measures: this much of the start of every phrase of the category.
// The phrases play their quiet single notes, then a chord, within the first seconds, so the start
// carries both the soft and the loud playing the whole phrase has.
constexpr double excerptSecondsPerPhrase = 4.0;

// The preset rules: integrated loudness within this distance of the category's median, and no
// sample above this level.
constexpr double loudnessToleranceDb = 1.5;
constexpr double peakCeilingDbfs = -0.3;

enum class Length
{
    whole,
    excerpt
};

// 0 Guitar .. 5 Destroy from the file name's first character, -1 for a file of no category.
int categoryOf(const juce::File& presetFile);
juce::String categoryName(int category);

// The name the preset browser shows ("2 Saw Lead.qmk" is "Saw Lead").
juce::String displayName(const juce::File& presetFile);

// The phrases a category is heard on, in playing order: Guitar and Destroy on the guitar phrase
// followed by the lead phrase, Bass on bass, Synth on lead, Drums on drums, Keys on keys.
std::vector<DemoInputs::Kind> phrasesOf(int category);

// Those phrases one after the other (mono, at sampleRate), whole or as the excerpt.
std::vector<float> demoInput(int category, Length length);

// The preset on a fresh processor prepared as a host prepares it (stereo in and out, sampleRate,
// blocks of blockSize), Out at its default 0 dB; the mono input feeds both inputs. Returns the
// stereo output, as long as the input.
juce::AudioBuffer<float> render(const juce::File& presetFile, const std::vector<float>& monoInput);

struct Loudness
{
    double integratedLufs = 0.0; // -infinity for silence (everything below the absolute gate)
    double samplePeakDbfs = 0.0; // the largest sample of either channel
};

// Integrated loudness and sample peak of a stereo buffer at sampleRate.
Loudness measure(const juce::AudioBuffer<float>& stereo, double bufferSampleRate = sampleRate);

// The octave bands: centres 1 kHz * 2^k for k = -5 .. 4, named 31.5 Hz .. 16 kHz.
constexpr int numOctaveBands = 10;
double octaveBandCentre(int band);
juce::String octaveBandName(int band); // "31.5", "63", "125" .. "16k"

// The long-term level in each octave band (averaged over the channels), in dB relative to a
// full-scale sine: a 0 dBFS sine at a band's centre reads 0 dB in that band.
std::array<double, numOctaveBands> octaveBands(const juce::AudioBuffer<float>& audio,
                                               double bufferSampleRate = sampleRate);

// The parameters the preset leaves different from their defaults once loaded, as the .preset
// sources write them: "Sound = Fuzz", "Drive = 25", "Amp = on". The parameters named in
// `alwaysShown` are listed even at their defaults.
juce::StringArray changedSettings(const juce::File& presetFile, const juce::StringArray& alwaysShown = {});
} // namespace PresetAudition
