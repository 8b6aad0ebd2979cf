// A second, independent string synthesis for held-out data: performances of modal strings
// (ModalString.h) rather than the waveguide loop of the training data, so a network measured on
// them meets strings whose spectra it has never been trained on. Per phrase an instrument is set
// up afresh: B per string (plain or wound, guitar or bass) growing as the fretted length shortens,
// losses (a palm mute raises them, the high partials most), pluck and pickup positions, and a
// pickup with its cable and pot load (single coils resonant around 3-5.5 kHz, humbuckers darker
// and hotter around 2-4 kHz).
// Performances: single notes, strums, bends and vibrato, fingerpicking, bass lines picked and
// fingered, palm mutes, with silence or a faint noise floor between phrases and phrase peaks
// from -40 to 0 dBFS. Deterministic for a given seed.
#pragma once

#include "ModalString.h"

#include <cstdint>
#include <random>
#include <vector>

namespace traindata::modal
{

// A pickup as set up for a phrase.
struct PickupVoicing
{
    PickupCircuit circuit;      // coil, cable and load: where the resonance peaks and how sharply
    double levelDb = 0.0;       // output level against a single coil
    double distanceShare = 0.1; // pickup distance from the bridge, share of the open string
};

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
