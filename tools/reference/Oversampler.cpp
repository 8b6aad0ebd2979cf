/*
 * Changes the sample rate of a whole buffer by an integer factor, through either a centred
 * windowed-sinc kernel or a cascade of Butterworth sections. The constructor used settles which:
 * one fills the kernel and leaves both filter orders at 0, the other sets the orders and leaves
 * the kernel empty, and the conversions branch on the order. Filter states are local to a call, so
 * every buffer starts from silence and consecutive calls don't join up.
 */
#include "Oversampler.h"

#include <algorithm>
#include <cmath>

namespace qmref
{
namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double kaiserBeta = 9.0; // about 90 dB stop-band attenuation

// Sums the power series of the modified Bessel function, each term being the previous one times (x
// / 2k) squared. At x = 0 the first term is 0 and the result is 1.
double besselI0(double x)
{
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 60; ++k)
    {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
        if (term < 1e-17 * sum)
            break;
    }
    return sum;
}

// A Butterworth low-pass as a cascade of bilinear-transform biquads, run forwards over x.
// cutoff: fraction of the Nyquist frequency of the rate x is at.
void butterworthInPlace(std::vector<double>& x, double cutoff, int order)
{
    const double w = pi * cutoff;
    for (int k = 0; k < order / 2; ++k)
    {
        // Each section takes one pole pair with its own Q: order 4 gives 0.541 for k = 0 and 1.307
        // for k = 1.
        const double q = 1.0 / (2.0 * std::cos(pi * (2.0 * k + 1.0) / (2.0 * order)));
        const double alpha = std::sin(w) / (2.0 * q), cw = std::cos(w);
        const double a0 = 1.0 + alpha;
        const double b0 = 0.5 * (1.0 - cw) / a0, b1 = (1.0 - cw) / a0;
        const double a1 = -2.0 * cw / a0, a2 = (1.0 - alpha) / a0;
        double s1 = 0.0, s2 = 0.0; // transposed direct form II
        for (auto& v : x)
        {
            // The third feedforward coefficient equals b0, hence its reuse in s2. v is overwritten
            // last because both states still need the input sample.
            const double y = b0 * v + s1;
            s1 = b1 * v - a1 * y + s2;
            s2 = b0 * v - a2 * y;
            v = y;
        }
    }
}
} // namespace

Oversampler Oversampler::causal(int factor)
{
    return Oversampler(factor, {19000.0 / 22050.0, 8}, {0.6, 4});
}

Oversampler::Oversampler(int factor, Butterworth up, Butterworth down)
    : upFactor(factor)
    , upFilter(up)
    , downFilter(down)
{
}

Oversampler::Oversampler(int factor, int tapsPerPhase, double passbandFraction)
    : upFactor(factor)
{
    // Odd length, centred: a whole-sample delay.
    const int length = factor * tapsPerPhase + 1;
    kernel.resize(static_cast<size_t>(length));
    const double cutoff = passbandFraction / factor; // of the oversampled Nyquist
    const double middle = 0.5 * (length - 1);
    double sum = 0.0;
    for (int i = 0; i < length; ++i)
    {
        const double t = i - middle;
        // The centre tap would be 0 / 0, so it takes the limit of the sinc, 1.
        const double sinc = t == 0.0 ? 1.0 : std::sin(pi * cutoff * t) / (pi * cutoff * t);
        const double w = t / middle;
        const double window =
            besselI0(kaiserBeta * std::sqrt(std::max(0.0, 1.0 - w * w))) / besselI0(kaiserBeta);
        kernel[static_cast<size_t>(i)] = sinc * window;
        sum += kernel[static_cast<size_t>(i)];
    }
    for (auto& k : kernel)
        k /= sum; // unity gain at DC
}

std::vector<double> Oversampler::upsample(const std::vector<double>& input) const
{
    if (upFilter.order > 0)
    {
        std::vector<double> stuffed(input.size() * static_cast<size_t>(upFactor), 0.0);
        // Stuffing leaves one nonzero sample in upFactor, which divides the mean by upFactor; the
        // multiplication restores it.
        for (size_t i = 0; i < input.size(); ++i)
            stuffed[i * static_cast<size_t>(upFactor)] = input[i] * upFactor;
        // The cutoff is a fraction of the base Nyquist frequency, which is upFactor times smaller
        // than that of the stuffed signal.
        butterworthInPlace(stuffed, upFilter.cutoff / upFactor, upFilter.order);
        return stuffed;
    }
    const long n = static_cast<long>(input.size()) * upFactor;
    const long half = static_cast<long>(kernel.size() / 2);
    std::vector<double> out(static_cast<size_t>(n), 0.0);
    for (long m = 0; m < n; ++m)
    {
        // out[m] = factor * sum_k kernel[k] * stuffed[m + half - k], stuffed nonzero at multiples of factor.
        const long centre = m + half;
        // Starts at the first tap that meets a real sample and strides over the stuffed zeros.
        // With factor 4 and half 96, m = 1 gives centre 97, so k = 1, 5, 9 reads input 24, 23, 22.
        // The division for j is therefore exact, and negative positions stay negative and are
        // skipped.
        long k = centre % upFactor;
        double acc = 0.0;
        for (; k < static_cast<long>(kernel.size()); k += upFactor)
        {
            const long j = (centre - k) / upFactor;
            if (j >= 0 && j < static_cast<long>(input.size()))
                acc += kernel[static_cast<size_t>(k)] * input[static_cast<size_t>(j)];
        }
        out[static_cast<size_t>(m)] = acc * upFactor;
    }
    return out;
}

std::vector<double> Oversampler::downsample(const std::vector<double>& input, int step) const
{
    std::vector<double> filtered(input);
    // The cutoff is scaled by upFactor, not by step, because the input is at the oversampled rate
    // whichever samples are kept. At factor 8, every second sample kept with step 4 is thus a
    // sample kept with step 8.
    butterworthInPlace(filtered, downFilter.cutoff / upFactor, downFilter.order);
    std::vector<double> out(input.size() / static_cast<size_t>(step));
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = filtered[i * static_cast<size_t>(step)];
    return out;
}

std::vector<double> Oversampler::downsample(const std::vector<double>& input) const
{
    if (downFilter.order > 0)
        return downsample(input, upFactor);
    const long n = static_cast<long>(input.size()) / upFactor;
    const long half = static_cast<long>(kernel.size() / 2);
    std::vector<double> out(static_cast<size_t>(n), 0.0);
    for (long m = 0; m < n; ++m)
    {
        // Evaluates the filter only at the samples that are kept. Positions beyond either end of
        // the input count as silence, and no gain is applied since the taps sum to 1.
        const long centre = m * upFactor + half;
        double acc = 0.0;
        for (long k = 0; k < static_cast<long>(kernel.size()); ++k)
        {
            const long j = centre - k;
            if (j >= 0 && j < static_cast<long>(input.size()))
                acc += kernel[static_cast<size_t>(k)] * input[static_cast<size_t>(j)];
        }
        out[static_cast<size_t>(m)] = acc;
    }
    return out;
}

} // namespace qmref
