// Spectral figures of a distorted steady tone: how much of the output lies off the tone's harmonic
// grid (aliasing and other inharmonic products) and the levels of the first harmonics. Plain C++17
// with its own FFT, so that its unit test needs nothing but the standard library.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

namespace AliasingAnalysis
{
constexpr int numHarmonics = 10;

struct Settings
{
    double sampleRate = 48000.0;
    double fundamental = 1244.5;
    // Half-width (Hz) of the band kept around each grid line; 0 picks 5 / duration, a little wider
    // than the window's main lobe (4 / duration for the 4-term Blackman-Harris).
    double neighbourhoodHz = 0.0;
};

struct Figures
{
    // Energy off the grid k * f0 / 2 (k = 1, 2, ...: harmonics and half-harmonics), relative to the
    // whole energy of the stretch less its DC band, in dB.
    double aliasDb = 0.0;
    // Energy around k * f0 (k = 1..10) relative to the fundamental's, in dB; NaN above Nyquist.
    std::array<double, numHarmonics> harmonicsDb{};
    double neighbourhoodHz = 0.0; // the half-width used
};

// Removes the mean of `samples`, windows them with a 4-term Blackman-Harris window (sidelobes at
// -92 dB), takes a zero-padded power-of-two FFT and sums bin energies on and off the grid.
Figures analyse(const float* samples, std::size_t numSamples, const Settings& settings);

inline Figures analyse(const std::vector<float>& samples, const Settings& settings)
{
    return analyse(samples.data(), samples.size(), settings);
}

// Power spectrum |X[k]|^2, k = 0..size/2, of the samples less their mean, windowed and zero-padded
// to `size` (a power of two at least numSamples).
std::vector<double> windowedPowerSpectrum(const float* samples, std::size_t numSamples, std::size_t size);
} // namespace AliasingAnalysis
