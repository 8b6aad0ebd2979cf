// Small pieces both performance generators (the waveguide phrases and the modal-string phrases)
// draw on: uniform draws from one seeded generator, MIDI notes and the open strings.
#pragma once

#include <cmath>
#include <random>

namespace traindata
{
inline double uniform(std::mt19937_64& random, double low, double high)
{
    return std::uniform_real_distribution<double>(low, high)(random);
}

inline double uniform(std::mt19937_64& random, const double (&range)[2])
{
    return uniform(random, range[0], range[1]);
}

inline int integer(std::mt19937_64& random, int low, int high) // inclusive
{
    return std::uniform_int_distribution<int>(low, high)(random);
}

inline double midiToHz(double note)
{
    return 440.0 * std::pow(2.0, (note - 69.0) / 12.0);
}

// Open strings (MIDI notes): guitar E2 A2 D3 G3 B3 E4, bass E1 A1 D2 G2.
inline constexpr int guitarStrings[] = {40, 45, 50, 55, 59, 64};
inline constexpr int bassStrings[] = {28, 33, 38, 43};
} // namespace traindata
