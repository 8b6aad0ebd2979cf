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
    double seconds = 60.0;     // length of the performance
    double bassShare = 0.2;    // share of the phrases played on the bass (the rest on the guitar)
    double testSignalShare = 0.1; // share of sweeps and noise bursts
    std::uint64_t seed = 1;
};

// A whole performance, peak levels per phrase from about -34 dBFS (soft picking) to -1 dBFS.
std::vector<float> makePerformance(const PerformanceRecipe& recipe);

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
