// Synthetic performances for training the pedal networks: plucked-string guitar and bass phrases
// (single notes across the neck, strummed chords, palm mutes, slides, soft to hard picking, silence
// between phrases), exponential sine sweeps and noise bursts, at 44.1 kHz. Deterministic for a
// given seed, so the data set is remade bit for bit.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace traindata
{

constexpr double sampleRate = 44100.0;

enum class Instrument
{
    guitar,
    bass
};

struct PerformanceRecipe
{
    double seconds = 60.0;         // length of the performance
    double bassShare = 0.2;        // share of the phrases played on the bass (the rest on the guitar)
    double testSignalShare = 0.1;  // share of sweeps and noise bursts
    double quietestPeakDb = -34.0; // a phrase's peak is drawn from this range (soft picking and a
    double loudestPeakDb = -1.0;   // quiet pickup to hard picking and a hot one)
    std::uint64_t seed = 1;
};

// Where a phrase (or a sweep or noise burst) sits in a performance: samples [begin, end), cut
// short when the performance ends inside it.
struct PhrasePeak
{
    size_t begin = 0, end = 0;
    bool testSignal = false;
    double peakDb = 0.0; // the peak it was given
};

// A whole performance, peak levels per phrase from the recipe's range (sweeps and noise bursts from
// -30 to -3 dBFS). When `phrases` is given, the phrases are listed there.
std::vector<float> makePerformance(const PerformanceRecipe& recipe,
                                   std::vector<PhrasePeak>* phrases = nullptr);

// One plucked note, for the tests and the phrase builder: frequency in Hz (slideSemitones moves it
// by that much over slideSeconds starting at slideStart seconds after the pick), picking strength
// 0..1, ringing time before the fretting hand damps it, palm mute.
struct Pluck
{
    double frequency = 110.0;
    double strength = 0.7;
    double ringSeconds = 1.0;
    bool palmMute = false;
    double slideSemitones = 0.0;
    double slideStart = 0.0;
    double slideSeconds = 0.0;
    Instrument instrument = Instrument::guitar;
};

// Adds the note into `out` from sample `start` on.
void renderPluck(const Pluck& pluck, std::mt19937_64& random, std::vector<float>& out, size_t start);

} // namespace traindata
