// The six sounds of the drive core, in the order of the "Sound" parameter's choices, and what each
// one is made of: Warp is a static waveshaper; the other five run a pedal network, of which Fuzz,
// Mouse and Wooly are pedals conditioned by Drive and Saw and Bassy synth voices with a front end,
// a spectral shaper and the Wah control. Everything that asks "which kind of sound is this" asks
// here, so no caller counts positions.
#pragma once

#include <array>
#include <string_view>

enum class Sound
{
    warp,
    fuzz,
    mouse,
    wooly,
    saw,
    bassy
};

namespace Sounds
{
constexpr int count = 6;
constexpr int numNetworks = 5; // every sound but Warp
constexpr int numPedals = 3;   // Fuzz, Mouse, Wooly
constexpr int numSynths = 2;   // Saw, Bassy
constexpr Sound defaultSound = Sound::wooly;

struct Traits
{
    std::string_view name;  // the parameter's choice text
    std::string_view label; // the sound button's text
    int network = -1;       // index into the network weights, -1 for Warp
    int pedal = -1;         // index into the per-pedal voicing (conditioned networks), else -1
    int synth = -1;         // index into the spectral-shaper weights (front end, shaper, Wah), else -1
};

constexpr std::array<Traits, count> table{{
    {"Warp", "WARP", -1, -1, -1},
    {"Fuzz", "FUZZ", 0, 0, -1},
    {"Mouse", "MOUSE", 1, 1, -1},
    {"Wooly", "WOOLY", 2, 2, -1},
    {"Saw", "SAW", 3, -1, 0},
    {"Bassy", "BASSY", 4, -1, 1},
}};

constexpr int indexOf(Sound sound) noexcept
{
    return static_cast<int>(sound);
}

// Any index, held to the six sounds (a host's choice index, a stored value).
constexpr Sound fromIndex(int index) noexcept
{
    return static_cast<Sound>(index < 0 ? 0 : (index >= count ? count - 1 : index));
}

constexpr const Traits& traits(Sound sound) noexcept
{
    return table[(size_t)indexOf(sound)];
}

constexpr bool usesNetwork(Sound sound) noexcept
{
    return traits(sound).network >= 0;
}

// Fuzz, Mouse, Wooly: a network conditioned by Drive, with the drive excess, clips and the gate.
constexpr bool isPedal(Sound sound) noexcept
{
    return traits(sound).pedal >= 0;
}

// Saw, Bassy: the synth front end and spectral shaper; Gate's slider becomes Wah.
constexpr bool isSynth(Sound sound) noexcept
{
    return traits(sound).synth >= 0;
}

constexpr bool usesWah(Sound sound) noexcept
{
    return isSynth(sound);
}

constexpr int networkIndex(Sound sound) noexcept
{
    return traits(sound).network;
}

constexpr int pedalIndex(Sound sound) noexcept
{
    return traits(sound).pedal;
}

constexpr int synthIndex(Sound sound) noexcept
{
    return traits(sound).synth;
}

// The sound of each network, the inverse of networkIndex.
constexpr Sound ofNetwork(int network) noexcept
{
    return fromIndex(network + 1);
}

// The table's indices count each kind in order, once, and the parameter's choices follow it.
constexpr bool tableIsConsistent() noexcept
{
    int networks = 0, pedals = 0, synths = 0;
    for (int i = 0; i < count; ++i)
    {
        const Traits& t = table[(size_t)i];
        if (t.network != (t.network >= 0 ? networks++ : -1) || t.pedal != (t.pedal >= 0 ? pedals++ : -1) ||
            t.synth != (t.synth >= 0 ? synths++ : -1) || (t.pedal >= 0 && t.synth >= 0) ||
            (t.network < 0) != (t.pedal < 0 && t.synth < 0))
            return false;
    }
    for (int n = 0; n < numNetworks; ++n)
        if (networkIndex(ofNetwork(n)) != n)
            return false;
    return networks == numNetworks && pedals == numPedals && synths == numSynths;
}
static_assert(tableIsConsistent(), "each sound's indices must count its kind in the table's order");
} // namespace Sounds
