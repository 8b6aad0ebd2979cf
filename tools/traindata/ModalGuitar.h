// A second, independent string synthesis for held-out data: every note is a sum of damped partials
// (modal synthesis) rather than a waveguide loop, so a network measured on it meets strings whose
// spectra it has never been trained on. The physics:
//   - stiff strings: partial n sounds at n f0 sqrt(1 + B n^2), B per string (plain or wound, guitar
//     or bass) and growing as the fretted length shortens;
//   - losses grow with frequency: partial n decays at sigma0 + sigma2 (f_n / 1 kHz)^2 per second;
//     a palm mute raises both, the high partials most;
//   - the pluck point shapes the partial amplitudes (a triangle released from rest), a pick or a
//     fingertip rounds off the top;
//   - a magnetic pickup senses the string at one point: partial n scaled by sin(n pi x / L), so it
//     is silent where n x / L is an integer;
//   - the pickup's coil with the cable's capacitance is a resonant second-order low-pass (single
//     coils brighter and sharper around 4-5 kHz, humbuckers darker and hotter around 2-3 kHz).
// Performances: single notes, strums, bends and vibrato, fingerpicking, bass lines picked and
// fingered, palm mutes, with silence or a faint noise floor between phrases and phrase peaks
// from -40 to 0 dBFS. Deterministic for a given seed.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace traindata::modal
{

constexpr double sampleRate = 44100.0;

// Partial n (from 1) of a stiff string with fundamental f0 and inharmonicity B.
double partialFrequency(double f0, double inharmonicity, int n);

// The pickup's sensitivity to partial n at pickupShare = x_pickup / L (signed mode shape; its
// magnitude is the comb |sin(n pi x / L)|).
double pickupSensitivity(int n, double pickupShare);

enum class PickupKind
{
    singleCoil,
    humbucker
};

struct PickupVoicing
{
    double peakHz = 4500.0;     // where the coil-and-cable resonance peaks
    double q = 2.5;             // its sharpness (the peak is above the pass band by about Q)
    double levelDb = 0.0;       // output level against a single coil
    double distanceShare = 0.1; // pickup distance from the bridge, share of the open string
};

// A resonant second-order low-pass whose magnitude peaks at peakHz (bilinear, prewarped so the
// digital peak lands there exactly). Q must be above 1/sqrt(2).
class PickupResonance
{
public:
    PickupResonance(double peakHz, double q);
    float process(float x) noexcept;
    double magnitudeAt(double frequency) const; // the designed response, for checks

private:
    double b0 = 0.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double z1 = 0.0, z2 = 0.0;
};

// One note as the renderer plays it.
struct ModalNote
{
    int string = 0;                        // which string sounds it (one note per string at a time)
    double start = 0.0;                    // seconds from the phrase start
    double frequency = 110.0;              // open-string-and-fret fundamental, Hz
    double inharmonicity = 1e-4;           // B of the vibrating length
    double pluckShare = 0.2;               // pluck point from the bridge, share of the vibrating length
    double pickupShare = 0.1;              // pickup point from the bridge, share of the vibrating length
    double amplitude = 0.5;                // string velocity scale (picking strength)
    double brightnessHz = 5000.0;          // excitation roll-off: a pick's edge or a fingertip's pad
    double ringSeconds = 1.0;              // until the fretting hand damps the string
    double decay = 1.0;                    // sigma0: loss of the fundamental (1/s)
    double decayPerKiloHertzSquared = 2.0; // sigma2 (1/s per kHz^2)
    bool palmMute = false;
    // Pitch in semitones over time: a bend rising over bendSeconds from bendStart, held, and
    // released back over bendSeconds after bendHold; vibrato as a sine from vibratoStart.
    double bendSemitones = 0.0;
    double bendStart = 0.0;
    double bendSeconds = 0.0;
    double bendHold = 0.0;
    double vibratoSemitones = 0.0;
    double vibratoHz = 5.0;
    double vibratoStart = 0.0;

    double semitonesAt(double seconds) const; // the pitch contour above
};

// Adds the note's string velocity at the pickup (no pickup resonance) into `out`, from the
// note's start on.
void renderNote(const ModalNote& note, std::vector<float>& out);

enum class PhraseKind
{
    singleNotes,
    strum,
    bendsAndVibrato,
    fingerpicking,
    bassPicked,
    bassFingered,
    palmMuted,
    count
};

const char* phraseName(PhraseKind kind);

// Strummed chords: a stroke crosses 4-6 strings with its onsets spread evenly (give or take a
// little) over spreadSeconds, low to high (down stroke) or high to low (up stroke).
struct StrumStroke
{
    double start = 0.0; // seconds from the phrase start
    int strings = 6;
    double spreadSeconds = 0.015;
    bool down = true;
};

// A phrase's score, before rendering: its notes, the strokes that made a strum's notes, the
// pickup it is played through and how long it lasts.
struct Score
{
    std::vector<ModalNote> notes;
    std::vector<StrumStroke> strokes;
    PickupVoicing pickup;
    double seconds = 0.0;
};

// A phrase of the given kind on a freshly set-up guitar (or bass, for the bass kinds and for palm
// mutes when `bass`).
Score makeScore(PhraseKind kind, bool bass, std::mt19937_64& random);

// The phrase as the pickup delivers it: every note rendered, through the pickup resonance.
std::vector<float> renderScore(const Score& score);

struct ModalRecipe
{
    double seconds = 20.0;
    double bassShare = 0.2;
    double quietestPeakDb = -40.0; // phrase peaks are spread over this range
    double loudestPeakDb = 0.0;
    std::uint64_t seed = 1;
};

// Where each phrase sits in a performance: samples [begin, end) and the peak it was given.
struct PhraseSpan
{
    size_t begin = 0, end = 0;
    PhraseKind kind = PhraseKind::singleNotes;
    double peakDb = 0.0;
};

struct ModalPerformance
{
    std::vector<float> audio;
    std::vector<PhraseSpan> phrases;
};

ModalPerformance makeModalPerformance(const ModalRecipe& recipe);

} // namespace traindata::modal
