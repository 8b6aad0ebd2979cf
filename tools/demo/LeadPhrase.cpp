// The lead phrase: single notes in E minor on the top strings between the 12th and 17th frets
// (B4 to A5), with a hammer-on, bends, a slide and vibrato on the held notes, picked with varying
// strength. It is what lead presets are heard on: high, sustained notes that a drive can sing with.
#include "DemoInputs.h"
#include "DemoPhrases.h"
#include "DemoSignal.h"
#include "FrettedString.h"

namespace
{
constexpr double lengthSeconds = 10.0;
constexpr double pickupCornerHz = 4500.0; // a single-coil's high cut, as on the guitar phrase

// Top strings of a guitar: long sustain, a bright loop, as a well-set-up lead guitar rings.
const FrettedString::Voice leadString{7.0, 0.05, 0.12f};

FrettedString::Note picked(double start, double length, double note, float velocity)
{
    FrettedString::Note picked;
    picked.startSeconds = start;
    picked.lengthSeconds = length;
    picked.note = note;
    picked.velocity = velocity;
    picked.pickPosition = 0.12f;
    return picked;
}

FrettedString::Note held(double start, double length, double note, float velocity, double vibratoSemitones)
{
    auto sustained = picked(start, length, note, velocity);
    sustained.vibratoSemitones = vibratoSemitones;
    return sustained;
}

std::vector<FrettedString::Note> phrase()
{
    std::vector<FrettedString::Note> notes;
    // B string 12th fret, then 15th with a hammer-on to the 17th (D5 to E5).
    notes.push_back(picked(0.20, 0.26, 71, 0.7f));
    auto hammer = picked(0.50, 0.55, 74, 0.6f);
    hammer.moves.push_back({0.15, 76, 0.0, 0.35f});
    notes.push_back(hammer);
    // High E string: 15th, 12th.
    notes.push_back(picked(1.10, 0.26, 79, 0.85f));
    notes.push_back(picked(1.40, 0.26, 76, 0.5f));
    // A whole-step bend on the B string's 15th fret (D5 up to E5), held with a slow wide vibrato.
    auto bend = held(1.70, 1.45, 74, 0.95f, 0.18);
    bend.moves.push_back({0.06, 76, 0.16, 0.0f});
    bend.vibratoHz = 5.0;
    bend.vibratoDelaySeconds = 0.45;
    notes.push_back(bend);
    // Up the high E to the 17th fret (A5), held with vibrato.
    notes.push_back(picked(3.40, 0.21, 76, 0.7f));
    notes.push_back(picked(3.62, 0.21, 79, 0.6f));
    notes.push_back(held(3.84, 1.30, 81, 1.0f, 0.25));
    // From the 17th fret, a slide down to the 12th, then down the B and G strings.
    auto slide = picked(5.40, 0.85, 81, 0.8f);
    slide.moves.push_back({0.32, 76, 0.14, 0.0f});
    notes.push_back(slide);
    notes.push_back(picked(6.32, 0.26, 74, 0.55f));
    notes.push_back(picked(6.62, 0.26, 71, 0.65f));
    notes.push_back(picked(6.92, 0.32, 69, 0.75f));
    // A half-step bend released back down, then the root (E5) held to the end with vibrato.
    auto release = picked(7.30, 0.32, 74, 0.8f);
    release.moves.push_back({0.02, 75, 0.08, 0.0f});
    release.moves.push_back({0.16, 74, 0.1, 0.0f});
    notes.push_back(release);
    notes.push_back(held(7.68, 1.90, 76, 0.9f, 0.22));
    return notes;
}
} // namespace

std::vector<float> DemoPhrases::lead()
{
    std::vector<float> audio((size_t)(lengthSeconds * DemoInputs::sampleRate), 0.0f);
    juce::Random random(20261217); // the same phrase every time
    for (const auto& note : phrase())
        FrettedString::render(note, leadString, DemoInputs::sampleRate, random, audio);
    DemoSignal::lowPass(audio, pickupCornerHz, DemoInputs::sampleRate);
    DemoSignal::finish(audio, DemoInputs::sampleRate);
    return audio;
}
