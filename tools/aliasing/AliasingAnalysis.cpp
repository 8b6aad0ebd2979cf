#include "AliasingAnalysis.h"

#include <cmath>
#include <complex>
#include <limits>
#include <stdexcept>

namespace AliasingAnalysis
{
namespace
{
constexpr double pi = 3.14159265358979323846;

// In-place iterative radix-2 FFT; data.size() is a power of two.
void fft(std::vector<std::complex<double>>& data)
{
    const std::size_t n = data.size();
    for (std::size_t i = 1, j = 0; i < n; ++i)
    {
        std::size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(data[i], data[j]);
    }

    for (std::size_t length = 2; length <= n; length <<= 1)
    {
        const double angle = -2.0 * pi / (double)length;
        for (std::size_t start = 0; start < n; start += length)
        {
            for (std::size_t k = 0; k < length / 2; ++k)
            {
                // Twiddles computed directly (not by repeated multiplication) to keep the error
                // floor far below the levels measured.
                const std::complex<double> w(std::cos(angle * (double)k), std::sin(angle * (double)k));
                const auto a = data[start + k];
                const auto b = data[start + k + length / 2] * w;
                data[start + k] = a + b;
                data[start + k + length / 2] = a - b;
            }
        }
    }
}

std::size_t nextPowerOfTwo(std::size_t n)
{
    std::size_t size = 1;
    while (size < n)
        size <<= 1;
    return size;
}

double toDecibels(double ratio)
{
    return ratio > 0.0 ? 10.0 * std::log10(ratio) : -std::numeric_limits<double>::infinity();
}
} // namespace

std::vector<double> windowedPowerSpectrum(const float* samples, std::size_t numSamples, std::size_t size)
{
    if (numSamples < 2 || size < numSamples || (size & (size - 1)) != 0)
        throw std::invalid_argument("windowedPowerSpectrum: bad sizes");

    // The mean goes before the window: a large offset would otherwise leak through the window's
    // sidelobes (at -92 dB of the offset) onto every bin.
    double mean = 0.0;
    for (std::size_t i = 0; i < numSamples; ++i)
        mean += samples[i];
    mean /= (double)numSamples;

    constexpr double a0 = 0.35875, a1 = 0.48829, a2 = 0.14128, a3 = 0.01168;
    std::vector<std::complex<double>> data(size);
    const double step = 2.0 * pi / (double)(numSamples - 1);
    for (std::size_t i = 0; i < numSamples; ++i)
    {
        const double x = step * (double)i;
        const double w = a0 - a1 * std::cos(x) + a2 * std::cos(2.0 * x) - a3 * std::cos(3.0 * x);
        data[i] = w * ((double)samples[i] - mean);
    }

    fft(data);
    std::vector<double> power(size / 2 + 1);
    for (std::size_t k = 0; k < power.size(); ++k)
        power[k] = std::norm(data[k]);
    return power;
}

Figures analyse(const float* samples, std::size_t numSamples, const Settings& settings)
{
    if (settings.sampleRate <= 0.0 || settings.fundamental <= 0.0 ||
        settings.fundamental >= settings.sampleRate / 2.0)
        throw std::invalid_argument("analyse: the tone must lie between 0 and Nyquist");

    const std::size_t size = nextPowerOfTwo(numSamples);
    const auto power = windowedPowerSpectrum(samples, numSamples, size);
    const double binHz = settings.sampleRate / (double)size;
    const double duration = (double)numSamples / settings.sampleRate;

    Figures figures;
    figures.neighbourhoodHz = settings.neighbourhoodHz > 0.0 ? settings.neighbourhoodHz : 5.0 / duration;
    const double halfWidth = figures.neighbourhoodHz;

    // Bins within halfWidth of a frequency.
    const auto band = [&](double hz, std::size_t& first, std::size_t& last)
    {
        const double low = std::max(0.0, std::ceil((hz - halfWidth) / binHz));
        const double high = std::min((double)(power.size() - 1), std::floor((hz + halfWidth) / binHz));
        first = (std::size_t)low;
        last = (std::size_t)high;
        return high >= low;
    };

    // Grid of every half-harmonic (which includes every harmonic and DC).
    std::vector<bool> onGrid(power.size(), false);
    const double halfStep = settings.fundamental / 2.0;
    for (int k = 0; (double)k * halfStep - halfWidth <= settings.sampleRate / 2.0; ++k)
    {
        std::size_t first = 0, last = 0;
        if (band((double)k * halfStep, first, last))
            for (std::size_t b = first; b <= last; ++b)
                onGrid[b] = true;
    }

    // A DC offset is no sound: it is left out of the whole as well, so that an output sitting on a
    // large offset does not make its aliasing look small.
    std::size_t dcFirst = 0, dcLast = 0;
    band(0.0, dcFirst, dcLast);

    double total = 0.0, off = 0.0;
    for (std::size_t b = dcLast + 1; b < power.size(); ++b)
    {
        // The one-sided spectrum counts the bins between DC and Nyquist twice.
        const double weight = b == power.size() - 1 ? 1.0 : 2.0;
        total += weight * power[b];
        if (!onGrid[b])
            off += weight * power[b];
    }
    figures.aliasDb = total > 0.0 ? toDecibels(off / total) : -std::numeric_limits<double>::infinity();

    const auto energyAround = [&](double hz)
    {
        std::size_t first = 0, last = 0;
        double sum = 0.0;
        if (band(hz, first, last))
            for (std::size_t b = first; b <= last; ++b)
                sum += power[b];
        return sum;
    };

    const double fundamentalEnergy = energyAround(settings.fundamental);
    for (int k = 1; k <= numHarmonics; ++k)
    {
        const double hz = k * settings.fundamental;
        figures.harmonicsDb[(std::size_t)k - 1] =
            hz + halfWidth < settings.sampleRate / 2.0 && fundamentalEnergy > 0.0
                ? toDecibels(energyAround(hz) / fundamentalEnergy)
                : std::numeric_limits<double>::quiet_NaN();
    }
    return figures;
}
} // namespace AliasingAnalysis
