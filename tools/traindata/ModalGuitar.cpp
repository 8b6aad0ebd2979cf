#include "ModalGuitar.h"
#include "PhraseMaths.h"

#include <algorithm>
#include <cmath>

namespace traindata::modal
{
namespace
{
// Strings and their stiffness. B of the open string (plain steel about 1e-5 to 1e-4, wound guitar
// strings 2e-5 to 1.2e-4, bass strings 4e-5 to 4e-4); fretting shortens the string at the same
// tension, and B grows as 1 / L^2, i.e. by 2^(fret / 6).
constexpr int guitarWoundStrings = 3; // E A D wound, G B E plain
constexpr double plainGuitarB[] = {1e-5, 1.2e-4};
constexpr double woundGuitarB[] = {2e-5, 1.2e-4};
constexpr double bassB[] = {4e-5, 4e-4};

// Losses (1/s): sigma0 for the fundamental and sigma2 per kHz^2 (sigma_n = sigma0 + sigma2 f_n^2),
// a palm on the strings near the bridge adds to both. A guitar's partials near 4 kHz ring for
// about 0.5-1.5 s (60 dB), those near 8 kHz for 0.13-0.5 s; bass strings lose their upper partials
// about four times as fast.
constexpr double guitarDecay[] = {0.6, 1.8};
constexpr double guitarDecayPerKiloHertzSquared[] = {0.2, 0.8};
constexpr double bassDecay[] = {0.4, 1.4};
constexpr double bassDecayPerKiloHertzSquared[] = {0.8, 3.0};
constexpr double palmMuteDecay[] = {12.0, 30.0};
constexpr double palmMuteHighLossFactor = 20.0;

// Pickups as circuits (PickupCircuit): the coil's inductance (H) and winding resistance (ohm), the
// winding's own capacitance with a cable of some metres at about 100 pF/m, and the load of a
// volume pot and on some guitars a tone pot (250 kohm with single coils, 500 kohm with humbuckers)
// in parallel with a 1 Mohm amplifier input. With these a single coil peaks at about 3.1-5.4 kHz
// with Q 1.2-2.7 and a humbucker at about 1.9-4.1 kHz with Q 1.3-3.2 (the lower figures with the
// tone pot); above the peak the response falls at 12 dB per octave. Humbuckers are also 4-6 dB
// hotter. Positions: share of the open string from the bridge (bridge, middle and neck positions).
constexpr double singleCoilHenry[] = {2.0, 3.0};
constexpr double singleCoilOhm[] = {5500.0, 7500.0};
constexpr double humbuckerHenry[] = {3.5, 8.0};
constexpr double humbuckerOhm[] = {7000.0, 16000.0};
constexpr double windingFarad[] = {80e-12, 150e-12};
constexpr double cableMetres[] = {3.0, 6.0};
constexpr double cableFaradPerMetre = 100e-12;
constexpr double singleCoilPotOhm = 250e3;
constexpr double humbuckerPotOhm = 500e3;
constexpr double amplifierInputOhm = 1e6;
constexpr double humbuckerLevelDb[] = {4.0, 6.0};
constexpr double guitarPickupShares[][2] = {{0.06, 0.09}, {0.14, 0.17}, {0.21, 0.26}};
constexpr double bassPickupShares[][2] = {{0.08, 0.12}, {0.17, 0.24}};

// Pluck points (share of the open string from the bridge) and excitation roll-off (Hz): a pick's
// edge lets go of the string within a few tens of microseconds, a fingertip's pad over a few
// tenths of a millisecond.
constexpr double pickPluck[] = {0.08, 0.22};
constexpr double fingerPluck[] = {0.2, 0.35};
constexpr double pickBrightnessHz[] = {5000.0, 12000.0}; // soft to hard
constexpr double guitarFingerBrightnessHz[] = {2000.0, 4000.0};
constexpr double bassFingerBrightnessHz[] = {1000.0, 2500.0};
constexpr double bassPickBrightnessHz[] = {4000.0, 8000.0};

// Between phrases: digital zero or a noise floor (dBFS RMS), lasting this long (s).
constexpr double noiseFloorDb[] = {-100.0, -70.0};
constexpr double gapSeconds[] = {0.2, 1.5};
constexpr double endFadeSeconds = 0.05;

// One instrument as set up for a phrase: its strings' stiffness, its pickup and how it is played.
struct Instrument
{
    bool bass = false;
    std::vector<int> openNotes;
    std::vector<double> openInharmonicity;
    PickupVoicing pickup;
    double pluckDistance = 0.15; // share of the open string from the bridge
    double brightnessHz = 4000.0;
    double decay = 1.0, decayPerKiloHertzSquared = 2.0;
};

Instrument makeInstrument(std::mt19937_64& random, bool bass, bool fingers)
{
    Instrument instrument;
    instrument.bass = bass;
    const int strings = bass ? 4 : 6;
    for (int s = 0; s < strings; ++s)
    {
        instrument.openNotes.push_back(bass ? bassStrings[s] : guitarStrings[s]);
        const auto& range = bass ? bassB : (s < guitarWoundStrings ? woundGuitarB : plainGuitarB);
        // Stiffness spreads over a decade: draw it evenly on a log scale.
        instrument.openInharmonicity.push_back(
            std::exp(uniform(random, std::log(range[0]), std::log(range[1]))));
    }
    const bool humbucker = integer(random, 0, 1) == 1;
    auto& pickup = instrument.pickup;
    auto& circuit = pickup.circuit;
    circuit.inductanceHenry = uniform(random, humbucker ? humbuckerHenry : singleCoilHenry);
    circuit.resistanceOhm = uniform(random, humbucker ? humbuckerOhm : singleCoilOhm);
    circuit.capacitanceFarad =
        uniform(random, windingFarad) + uniform(random, cableMetres) * cableFaradPerMetre;
    // The volume pot to ground, a tone pot (its capacitor is a short at these frequencies) on half
    // the instruments' selected pickup, and the amplifier's input, all in parallel.
    const double pot = humbucker ? humbuckerPotOhm : singleCoilPotOhm;
    const double pots = integer(random, 0, 1) == 1 ? 2.0 : 1.0;
    circuit.loadOhm = 1.0 / (pots / pot + 1.0 / amplifierInputOhm);
    pickup.levelDb = humbucker ? uniform(random, humbuckerLevelDb) : 0.0;
    pickup.distanceShare = bass ? uniform(random, bassPickupShares[integer(random, 0, 1)])
                                : uniform(random, guitarPickupShares[integer(random, 0, 2)]);
    instrument.pluckDistance = uniform(random, fingers ? fingerPluck : pickPluck);
    if (bass)
        instrument.brightnessHz = uniform(random, fingers ? bassFingerBrightnessHz : bassPickBrightnessHz);
    else
        instrument.brightnessHz = uniform(random, fingers ? guitarFingerBrightnessHz : pickBrightnessHz);
    instrument.decay = uniform(random, bass ? bassDecay : guitarDecay);
    instrument.decayPerKiloHertzSquared =
        uniform(random, bass ? bassDecayPerKiloHertzSquared : guitarDecayPerKiloHertzSquared);
    return instrument;
}

// A note on `string` at `fret`: the vibrating length is 2^(-fret / 12) of the open string, so the
// pluck and pickup points are larger shares of it and the string is stiffer.
ModalNote makeNote(const Instrument& instrument, std::mt19937_64& random, int string, int fret, double start,
                   double strength, double ring)
{
    ModalNote note;
    const double lengthShare = std::pow(2.0, -fret / 12.0);
    note.string = string;
    note.start = start;
    note.frequency = midiToHz(instrument.openNotes[static_cast<size_t>(string)] + fret);
    note.inharmonicity =
        instrument.openInharmonicity[static_cast<size_t>(string)] / (lengthShare * lengthShare);
    note.pluckShare = std::min(0.5, instrument.pluckDistance * uniform(random, 0.85, 1.15) / lengthShare);
    note.pickupShare = std::min(0.5, instrument.pickup.distanceShare / lengthShare);
    strength = std::clamp(strength, 0.02, 1.0);
    note.amplitude = strength;
    // Harder picking is brighter: the roll-off rises by up to an octave.
    note.brightnessHz = instrument.brightnessHz * (0.5 + strength);
    note.ringSeconds = ring;
    // Higher notes lose more per second (more cycles through the same losses).
    note.decay = instrument.decay * std::sqrt(note.frequency / (instrument.bass ? 55.0 : 110.0));
    note.decayPerKiloHertzSquared = instrument.decayPerKiloHertzSquared;
    return note;
}

// A palm resting on the strings by the bridge: the note dies within a few tenths of a second, its
// upper partials within a few milliseconds.
void palmMute(ModalNote& note, std::mt19937_64& random)
{
    note.decay = uniform(random, palmMuteDecay);
    note.decayPerKiloHertzSquared *= palmMuteHighLossFactor;
}

int stringCount(const Instrument& instrument)
{
    return static_cast<int>(instrument.openNotes.size());
}

// Single notes: a line wandering over neighbouring strings, some notes let ring into the next.
Score singleNotes(std::mt19937_64& random, const Instrument& instrument)
{
    Score score;
    score.seconds = uniform(random, 2.0, 5.0);
    int string = integer(random, 0, stringCount(instrument) - 1);
    int fret = integer(random, 0, 15);
    const double strength = uniform(random, 0.2, 1.0);
    const double step = uniform(random, 0.14, 0.45);
    for (double t = uniform(random, 0.0, 0.1); t < score.seconds - 0.4;
         t += step * (integer(random, 0, 4) ? 1 : 2))
    {
        string = std::clamp(string + integer(random, -1, 1), 0, stringCount(instrument) - 1);
        fret = std::clamp(fret + integer(random, -3, 3), 0, 17);
        // One draw per statement: the order of draws inside an argument list is the compiler's.
        const double noteStrength = strength * uniform(random, 0.7, 1.2);
        const double ring = step * uniform(random, 0.5, 2.5);
        score.notes.push_back(makeNote(instrument, random, string, fret, t, noteStrength, ring));
    }
    return score;
}

// Chord shapes as fret offsets from a barre (strings low to high): major and minor on the E and A
// string roots, a seventh and a sus4.
const int chordShapes[][6] = {{0, 2, 2, 1, 0, 0}, {0, 2, 2, 0, 0, 0},  {0, 2, 0, 1, 0, 0},
                              {0, 2, 2, 2, 0, 0}, {-1, 0, 2, 2, 2, 0}, {-1, 0, 2, 2, 1, 0},
                              {-1, 0, 2, 0, 2, 0}};

// One stroke across the top `stroke.strings` strings of a chord shape (frets per string, low to
// high; a string the shape leaves out is hit open, as a loose strum does).
void addStroke(Score& score, std::mt19937_64& random, const Instrument& instrument, const StrumStroke& stroke,
               const int* shape, int root, double strength, double ring)
{
    const int count = stroke.strings;
    for (int k = 0; k < count; ++k)
    {
        const int string =
            stroke.down ? stringCount(instrument) - count + k : stringCount(instrument) - 1 - k;
        // Even spacing with a little unevenness between the outer strings (the first and last
        // onsets are where the stroke starts and ends).
        double share = count > 1 ? static_cast<double>(k) / (count - 1) : 0.0;
        if (k > 0 && k + 1 < count)
            share += uniform(random, -0.25, 0.25) / (count - 1);
        const int fret = shape[string] < 0 ? 0 : root + shape[string];
        score.notes.push_back(makeNote(instrument, random, string, fret,
                                       stroke.start + share * stroke.spreadSeconds,
                                       strength * uniform(random, 0.75, 1.1), ring));
    }
    score.strokes.push_back(stroke);
}

// Strums: down strokes on the beat, up strokes between, the odd one left out, now and then a
// chord change.
Score strum(std::mt19937_64& random, const Instrument& instrument)
{
    Score score;
    score.seconds = uniform(random, 2.5, 5.0);
    const double beat = uniform(random, 0.3, 0.7);
    const double strength = uniform(random, 0.3, 1.0);
    const int* shape = chordShapes[integer(random, 0, 6)];
    int root = integer(random, 0, 9);
    bool down = true;
    for (double t = uniform(random, 0.0, 0.05); t < score.seconds - 0.5; t += beat / 2.0, down = !down)
    {
        if (integer(random, 0, 5) == 0)
            continue;
        if (integer(random, 0, 7) == 0)
        {
            shape = chordShapes[integer(random, 0, 6)];
            root = integer(random, 0, 9);
        }
        StrumStroke stroke;
        stroke.start = t;
        // Down strokes catch the low strings, up strokes mostly the high ones.
        stroke.strings = down ? integer(random, 5, 6) : integer(random, 4, 5);
        stroke.spreadSeconds = uniform(random, 0.005, 0.03);
        stroke.down = down;
        addStroke(score, random, instrument, stroke, shape, root, strength * (down ? 1.0 : 0.75), beat * 2.0);
    }
    return score;
}

// Bends (a half, whole or one and a half tones, released or held) and vibrato on the high strings.
Score bendsAndVibrato(std::mt19937_64& random, const Instrument& instrument)
{
    Score score;
    score.seconds = uniform(random, 2.0, 5.0);
    double t = uniform(random, 0.02, 0.1);
    while (t < score.seconds - 0.9)
    {
        const double length = std::min(uniform(random, 0.7, 2.0), score.seconds - t - 0.2);
        const int string = integer(random, 2, 5);
        const int fret = integer(random, 5, 17);
        const double strength = uniform(random, 0.4, 1.0);
        auto note = makeNote(instrument, random, string, fret, t, strength, length);
        if (integer(random, 0, 2) != 0)
        {
            const double bends[] = {1.0, 2.0, 2.0, 3.0};
            note.bendSemitones = bends[integer(random, 0, 3)];
            note.bendStart = uniform(random, 0.0, 0.25);
            note.bendSeconds = uniform(random, 0.08, 0.3);
            note.bendHold = integer(random, 0, 1) ? uniform(random, 0.1, 0.6) : length; // released or held
        }
        if (integer(random, 0, 2) != 0)
        {
            note.vibratoSemitones = uniform(random, 0.1, 0.5);
            note.vibratoHz = uniform(random, 4.5, 7.0);
            note.vibratoStart = uniform(random, 0.1, 0.5);
        }
        score.notes.push_back(note);
        t += length + uniform(random, 0.0, 0.15);
    }
    return score;
}

// Fingerpicking: the thumb alternates two bass strings on the beat while the fingers pick the
// treble strings between (or a rolling p-i-m-a-m-i arpeggio), over one or two chords.
Score fingerpicking(std::mt19937_64& random, const Instrument& instrument)
{
    Score score;
    score.seconds = uniform(random, 3.0, 5.0);
    const double step = uniform(random, 0.12, 0.3);
    const bool alternatingBass = integer(random, 0, 1) == 1;
    const int arpeggio[] = {0, 1, 2, 3, 2, 1}; // thumb, index, middle, ring, middle, index
    const double strength = uniform(random, 0.2, 0.7);
    int i = 0;
    const int* shape = chordShapes[integer(random, 0, 6)];
    const int root = integer(random, 0, 7);
    for (double t = uniform(random, 0.0, 0.05); t < score.seconds - 0.5; t += step, ++i)
    {
        if (i % 8 == 0 && integer(random, 0, 3) == 0)
            shape = chordShapes[integer(random, 0, 6)];
        const int bassString = shape[0] < 0 ? 1 : 0;
        int string;
        if (alternatingBass)
            string = i % 2 == 0 ? bassString + (i / 2) % 2 * 2 : integer(random, 3, 5);
        else
            string = arpeggio[i % 6] == 0 ? bassString : 2 + arpeggio[i % 6];
        const int fret = shape[string] < 0 ? 0 : root + shape[string];
        const bool thumb = string < 3;
        // The strings ring on until plucked again (the one-note-per-string rule trims them).
        const double late = uniform(random, 0.0, 0.008);
        const double noteStrength = strength * (thumb ? 1.1 : 0.8) * uniform(random, 0.8, 1.2);
        score.notes.push_back(makeNote(instrument, random, string, fret, t + late, noteStrength, 2.0));
    }
    return score;
}

// Bass lines on root, fifth and octave, with a walk-up now and then; picked lines are more
// staccato, fingered ones legato with ghost notes.
Score bassLine(std::mt19937_64& random, const Instrument& instrument, bool fingers)
{
    Score score;
    score.seconds = uniform(random, 2.5, 5.0);
    const double step = uniform(random, 0.15, 0.4);
    const int rootString = integer(random, 0, 1);
    const int rootFret = integer(random, 0, 7);
    const double strength = uniform(random, 0.3, 1.0);
    const int intervals[][2] = {{0, 0}, {0, 0}, {1, 2}, {2, 2}, {0, 3}, {1, 0}}; // (string up, frets)
    for (double t = uniform(random, 0.0, 0.05); t < score.seconds - 0.4; t += step)
    {
        const auto& move = intervals[integer(random, 0, 5)];
        const bool ghost = fingers && integer(random, 0, 6) == 0;
        const double ring = fingers ? step * uniform(random, 0.8, 1.0) : step * uniform(random, 0.4, 0.9);
        auto note = makeNote(instrument, random, rootString + move[0], rootFret + move[1], t,
                             strength * (ghost ? 0.15 : uniform(random, 0.75, 1.1)), ring);
        if (ghost)
            palmMute(note, random);
        score.notes.push_back(note);
    }
    return score;
}

// Palm-muted chugs on the low strings, with open accents.
Score palmMuted(std::mt19937_64& random, const Instrument& instrument)
{
    Score score;
    score.seconds = uniform(random, 2.0, 4.0);
    const double step = uniform(random, 0.1, 0.25);
    const int fret = integer(random, 0, 7);
    const double strength = uniform(random, 0.4, 1.0);
    for (double t = 0.02; t < score.seconds - 0.4; t += step)
    {
        const bool accent = integer(random, 0, 5) == 0;
        const int strings = instrument.bass ? 1 : integer(random, 1, 2); // single note or a power chord
        for (int s = 0; s < strings; ++s)
        {
            auto note =
                makeNote(instrument, random, s, fret + 2 * s, t + 0.004 * s,
                         strength * (accent ? 1.2 : uniform(random, 0.6, 1.0)), step * (accent ? 1.5 : 0.9));
            if (!accent)
                palmMute(note, random);
            score.notes.push_back(note);
        }
    }
    return score;
}

// A string sounds one note at a time: a note stops where the next one on its string starts, and
// every note is damped before the phrase ends.
void trimRinging(Score& score)
{
    for (auto& note : score.notes)
    {
        double end = score.seconds - dampSeconds;
        for (const auto& later : score.notes)
            if (later.string == note.string && later.start > note.start)
                end = std::min(end, later.start);
        note.ringSeconds = std::max(0.0, std::min(note.ringSeconds, end - note.start));
    }
}

// Scales [begin, end) so that its peak is `peak`.
void normalise(std::vector<float>& audio, size_t begin, size_t end, double peak)
{
    float largest = 0.0f;
    for (size_t i = begin; i < end; ++i)
        largest = std::max(largest, std::abs(audio[i]));
    if (largest <= 0.0f)
        return;
    const double gain = peak / largest;
    for (size_t i = begin; i < end; ++i)
        audio[i] = static_cast<float>(audio[i] * gain);
}

bool isBassKind(PhraseKind kind)
{
    return kind == PhraseKind::bassPicked || kind == PhraseKind::bassFingered;
}
} // namespace

const char* phraseName(PhraseKind kind)
{
    switch (kind)
    {
        case PhraseKind::singleNotes:
            return "single notes";
        case PhraseKind::strum:
            return "strum";
        case PhraseKind::bendsAndVibrato:
            return "bends and vibrato";
        case PhraseKind::fingerpicking:
            return "fingerpicking";
        case PhraseKind::bassPicked:
            return "bass, picked";
        case PhraseKind::bassFingered:
            return "bass, fingers";
        case PhraseKind::palmMuted:
            return "palm mutes";
        case PhraseKind::count:
            break;
    }
    return "?";
}

Score makeScore(PhraseKind kind, bool bass, std::mt19937_64& random)
{
    if (isBassKind(kind))
        bass = true;
    else if (kind != PhraseKind::palmMuted)
        bass = false;
    const bool fingers = kind == PhraseKind::fingerpicking || kind == PhraseKind::bassFingered;
    const Instrument instrument = makeInstrument(random, bass, fingers);
    Score score;
    switch (kind)
    {
        case PhraseKind::singleNotes:
            score = singleNotes(random, instrument);
            break;
        case PhraseKind::strum:
            score = strum(random, instrument);
            break;
        case PhraseKind::bendsAndVibrato:
            score = bendsAndVibrato(random, instrument);
            break;
        case PhraseKind::fingerpicking:
            score = fingerpicking(random, instrument);
            break;
        case PhraseKind::bassPicked:
            score = bassLine(random, instrument, false);
            break;
        case PhraseKind::bassFingered:
            score = bassLine(random, instrument, true);
            break;
        case PhraseKind::palmMuted:
        case PhraseKind::count:
            score = palmMuted(random, instrument);
            break;
    }
    score.pickup = instrument.pickup;
    trimRinging(score);
    return score;
}

std::vector<float> renderScore(const Score& score)
{
    std::vector<float> audio(static_cast<size_t>(score.seconds * sampleRate), 0.0f);
    for (const auto& note : score.notes)
        renderNote(note, audio);
    PickupResonance resonance(score.pickup.circuit);
    for (auto& v : audio)
        v = resonance.process(v);
    return audio;
}

ModalPerformance makeModalPerformance(const ModalRecipe& recipe)
{
    const PhraseKind guitarKinds[] = {PhraseKind::singleNotes, PhraseKind::strum, PhraseKind::bendsAndVibrato,
                                      PhraseKind::fingerpicking, PhraseKind::palmMuted};
    const PhraseKind bassKinds[] = {PhraseKind::bassPicked, PhraseKind::bassFingered, PhraseKind::palmMuted};
    // Humbuckers play hotter: a phrase's peak is drawn below the loudest by the hottest
    // humbucker's lead and then raised by its own pickup's level.
    const double hottest = humbuckerLevelDb[1];

    std::mt19937_64 random(recipe.seed);
    ModalPerformance performance;
    auto& out = performance.audio;
    const size_t total = static_cast<size_t>(recipe.seconds * sampleRate);
    auto gap = [&](double seconds)
    {
        const bool noise = integer(random, 0, 1) == 1;
        std::normal_distribution<double> floor(0.0, std::pow(10.0, uniform(random, noiseFloorDb) / 20.0));
        for (size_t i = 0; i < static_cast<size_t>(seconds * sampleRate); ++i)
            out.push_back(noise ? static_cast<float>(floor(random)) : 0.0f);
    };

    gap(uniform(random, 0.05, 0.5));
    while (out.size() < total)
    {
        const bool bass = uniform(random, 0.0, 1.0) < recipe.bassShare;
        const PhraseKind kind = bass ? bassKinds[integer(random, 0, 2)] : guitarKinds[integer(random, 0, 4)];
        const Score score = makeScore(kind, bass, random);
        auto audio = renderScore(score);
        PhraseSpan span;
        span.kind = kind;
        span.peakDb =
            uniform(random, recipe.quietestPeakDb, recipe.loudestPeakDb - hottest) + score.pickup.levelDb;
        normalise(audio, 0, audio.size(), std::pow(10.0, span.peakDb / 20.0));
        span.begin = out.size();
        out.insert(out.end(), audio.begin(), audio.end());
        span.end = out.size();
        performance.phrases.push_back(span);
        gap(uniform(random, gapSeconds));
    }
    out.resize(total);
    if (!performance.phrases.empty() && performance.phrases.back().end > total)
        performance.phrases.back().end = total;
    // End at rest.
    const size_t fade = std::min(total, static_cast<size_t>(endFadeSeconds * sampleRate));
    for (size_t i = 0; i < fade; ++i)
        out[total - 1 - i] *= static_cast<float>(i) / static_cast<float>(fade);
    return performance;
}

} // namespace traindata::modal
