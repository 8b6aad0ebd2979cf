// The demo inputs that presets are heard and measured on: one phrase per kind of instrument, made
// by our own synthesis (nothing recorded or downloaded), deterministic from run to run. Every
// input is mono at `sampleRate`, normalised like a DI recording.
#pragma once

#include <vector>

namespace DemoInputs
{
constexpr double sampleRate = 44100.0;

enum class Kind
{
    guitar, // 9 s: single notes, a strummed chord and a palm-muted riff
    lead,   // 10 s: single notes up to the 17th fret on the top strings, bends, a slide, vibrato
    bass,   // 11 s: a bass line at 100 BPM, fingered then picked, open E (41.2 Hz) to the 12th fret
    drums,  // 10 s: a two-bar loop at 110 BPM played twice: kick, snare, hats and some room
    keys    // 11 s: an electric-piano-like voice playing chords and a line
};

constexpr Kind allKinds[] = {Kind::guitar, Kind::lead, Kind::bass, Kind::drums, Kind::keys};

// "guitar", "lead", "bass", "drums", "keys".
const char* name(Kind kind);

// The whole phrase of a kind.
std::vector<float> make(Kind kind);
} // namespace DemoInputs
