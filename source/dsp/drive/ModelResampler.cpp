/*
 * Builds the windowed-sinc filters and holds the state for converting a channel between the host
 * rate and a model rate. One shared table of the kernel feeds per-phase rows of taps, which are
 * filled per phase after a cutoff change marks them stale. Preparation sizes row storage for the
 * lowest cutoff, so later ratio changes need no allocation but must follow it.
 */
#include "dsp/drive/ModelResampler.h"

namespace ModelResampling
{
namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr int lastTableIndex = sincTableSize - 2; // the last point that can start an interpolation
constexpr double seriesTolerance = 1e-17;
constexpr int maximumSeriesTerms = 500;
} // namespace

double besselI0(double x) noexcept
{
    // I0(x) = sum over k of ((x/2)^k / k!)^2.
    const double quarterSquare = 0.25 * x * x;
    double term = 1.0, sum = 1.0;
    // Each term comes from the previous one, so no factorial can overflow: x = 2 adds 1, 1, 1/4,
    // 1/36.
    for (int k = 1; k < maximumSeriesTerms && term > seriesTolerance * sum; ++k)
    {
        term *= quarterSquare / ((double)k * (double)k);
        sum += term;
    }
    return sum;
}

const std::array<float, sincTableSize>& sincTable()
{
    // A function-local static: the first call builds it, concurrent first calls wait for it.
    static const std::array<float, sincTableSize> table = []
    {
        std::array<float, sincTableSize> values{};
        const double windowNorm = besselI0(kaiserBeta);
        // Set directly because the formula below would divide zero by zero.
        values[0] = 1.0f;
        for (int i = 1; i < sincTableSize; ++i)
        {
            const double x = (double)i / tablePointsPerCrossing;
            const double edge = x / zeroCrossings;
            const double window =
                besselI0(kaiserBeta * std::sqrt(std::max(0.0, 1.0 - edge * edge))) / windowNorm;
            values[(size_t)i] = (float)(std::sin(pi * x) / (pi * x) * window);
        }
        return values;
    }();
    return table;
}

// Interpolates linearly between table points; u must not be negative, so callers pass a distance.
float kernelAt(double u) noexcept
{
    const auto& table = sincTable();
    const double scaled = tablePointsPerCrossing * u;
    const int j = (int)scaled;
    if (j > lastTableIndex)
        return 0.0f;
    const float fraction = (float)(scaled - j);
    return table[(size_t)j] + (table[(size_t)j + 1] - table[(size_t)j]) * fraction;
}
} // namespace ModelResampling

void PolyphaseKernel::prepare(double newCutoffFloor)
{
    cutoffFloor = newCutoffFloor;
    const int widestHalfLength = (int)std::ceil(ModelResampling::zeroCrossings / cutoffFloor);
    // Rounds the widest row plus two spare slots up to a multiple of four, never less than taps.
    rowStride = (2 * widestHalfLength + 5) & ~3;
    rows.assign((size_t)(numRows * rowStride), 0.0f);
    applyCutoff(ModelResampling::cutoffScale);
}

void PolyphaseKernel::setCutoff(double newCutoff) noexcept
{
    newCutoff = std::max(newCutoff, cutoffFloor); // the rows have no room for a wider kernel
    // Small moves keep the current rows, so the cutoff in use can differ slightly from the one
    // requested.
    if (std::abs(newCutoff - cutoff) >= ModelResampling::cutoffHysteresis * newCutoff)
        applyCutoff(newCutoff);
}

void PolyphaseKernel::applyCutoff(double newCutoff) noexcept
{
    cutoff = newCutoff;
    halfLength = (int)std::ceil(ModelResampling::zeroCrossings / cutoff);
    taps = (2 * halfLength + 3) & ~3;
    rowReady.fill(false);
}

void PolyphaseKernel::buildRow(int phase) noexcept
{
    float* row = rows.data() + (size_t)phase * (size_t)rowStride;
    const double fraction = (double)phase / numPhases;
    // Scaling by the cutoff offsets the gain of a wider kernel; slots past 2 * halfLength are zero
    // padding.
    for (int k = 0; k < taps; ++k)
        row[k] = k < 2 * halfLength
                     ? (float)cutoff *
                           ModelResampling::kernelAt(std::abs((k + 1 - halfLength - fraction) * cutoff))
                     : 0.0f;
    rowReady[(size_t)phase] = true;
}

void ChannelResampler::prepare(double newHostRate)
{
    using namespace ModelResampling;
    hostRate = newHostRate;
    // Builds the shared table now, so that the first row built later does not have to.
    ModelResampling::sincTable();
    inKernel.prepare(cutoffScale * std::min(1.0, lowestModelRate / hostRate));
    const double highestRatio = hostRate / highestModelRate;
    outKernel.prepare(highestRatio < 0.3 ? cutoffScale * highestRatio : 0.285);
    ratio = 1.0;
    clear();
}

void ChannelResampler::setRatio(double modelRate) noexcept
{
    using ModelResampling::cutoffScale;
    ratio = modelRate / hostRate;
    // Only the kernel feeding the lower rate narrows: ratio 0.5 halves the input cutoff and leaves
    // the output at cutoffScale.
    inKernel.setCutoff(std::max(inKernel.getCutoffFloor(), cutoffScale * std::min(ratio, 1.0)));
    outKernel.setCutoff(std::max(outKernel.getCutoffFloor(), cutoffScale * std::min(1.0 / ratio, 1.0)));
}

void ChannelResampler::clear() noexcept
{
    inRing.fill(0.0f);
    outRing.fill(0.0f);
    inCount = outCount = 0;
    phase = 0.0;
}

// Ratio and kernels are not copied, so both resamplers need the same rates for the phase to fit.
void ChannelResampler::copyStateFrom(const ChannelResampler& other) noexcept
{
    inRing = other.inRing;
    outRing = other.outRing;
    inCount = other.inCount;
    outCount = other.outCount;
    phase = other.phase;
}
