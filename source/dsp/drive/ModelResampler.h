// Conversion between the host rate and a pedal network's own rate: a Kaiser-windowed sinc kernel
// tabulated once for the program, polyphase rows built on demand for the current cutoff, and a
// per-channel resampler that runs the network once per model sample between the two conversions.
#pragma once

#include "dsp/common/Lanes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace ModelResampling
{
constexpr int zeroCrossings = 8; // the kernel spans +-8 zero crossings
constexpr int tablePointsPerCrossing = 512;
constexpr int sincTableSize = zeroCrossings * tablePointsPerCrossing + 1; // 4097
constexpr double kaiserBeta = 8.0;
constexpr double lowestModelRate = 7795.852262581687;   // 44100 x 2^-2.5
constexpr double highestModelRate = 104888.06754323999; // 44100 x 2^1.25
constexpr double cutoffScale = 0.95;                    // fraction of the lower Nyquist kept
constexpr double cutoffHysteresis = 0.002;              // relative change needed to take a new cutoff

// Zeroth-order modified Bessel function of the first kind, by its power series.
double besselI0(double x) noexcept;

// sincTable[i] = sinc(i / 512) x Kaiser(beta 8), i = 0..4096. Built on the first call (thread-safe)
// and kept for the life of the program.
const std::array<float, sincTableSize>& sincTable();

// The tabulated kernel at u >= 0 zero crossings, linearly interpolated; 0 beyond the table.
float kernelAt(double u) noexcept;
} // namespace ModelResampling

// Polyphase rows of the windowed sinc for one cutoff: 256 fractional phases, each row the kernel
// taps for a sample position between two input samples, plus a closing row for a whole sample
// (the first row moved by one tap) so that every phase has a right-hand neighbour.
class PolyphaseKernel
{
public:
    static constexpr int numPhases = 256;
    static constexpr int numRows = numPhases + 1;

    // Sizes the rows for every cutoff down to `cutoffFloor`, zeroes them and sets the cutoff to 0.95.
    void prepare(double cutoffFloor);

    // Takes a new cutoff (fraction of the lower rate's Nyquist) only when it differs from the
    // current one by at least 0.2 %, so that a gliding rate does not rebuild rows on every call.
    void setCutoff(double newCutoff) noexcept;

    // The row for `phase` (0..256), computed the first time it is needed after a cutoff change.
    const float* row(int phase) noexcept
    {
        if (!rowReady[(size_t)phase])
            buildRow(phase);
        return rows.data() + (size_t)phase * (size_t)rowStride;
    }

    // The signal at `fraction` (0..1) of a sample past the window's kernel centre: the window's
    // dot products with the two rows around the fraction, blended linearly. Picking the nearest of
    // the 256 rows alone would move each sample by up to 1/256 of a sample, a timing error that
    // grows with frequency (about -44 dB at 10 kHz on a 48 kHz host, round trip); between rows the
    // kernel is smooth enough for the straight line to stay below -100 dB.
    float interpolate(double fraction, const float* window) noexcept
    {
        const double scaled = fraction * numPhases;
        const int phase = std::min((int)scaled, numPhases - 1);
        const float weight = (float)(scaled - phase);
        const float* left = row(phase);
        const float* right = row(phase + 1);
        using Lanes::Float4;
        Float4 leftSum = Float4::zero();
        Float4 rightSum = leftSum;
        for (int k = 0; k < taps; k += Float4::width)
        {
            const Float4 x = Float4::load(window + k);
            leftSum = leftSum + Float4::load(left + k) * x;
            rightSum = rightSum + Float4::load(right + k) * x;
        }
        // Blend the lanes before adding them up: one horizontal sum instead of two.
        return Lanes::sum(leftSum + (rightSum - leftSum) * Float4::broadcast(weight));
    }

    double getCutoff() const noexcept { return cutoff; }
    double getCutoffFloor() const noexcept { return cutoffFloor; }
    int getHalfLength() const noexcept { return halfLength; }
    int getTaps() const noexcept { return taps; }
    int getRowStride() const noexcept { return rowStride; }
    bool isRowReady(int phase) const noexcept { return rowReady[(size_t)phase]; }

private:
    void buildRow(int phase) noexcept;
    void applyCutoff(double newCutoff) noexcept;

    double cutoffFloor = ModelResampling::cutoffScale;
    double cutoff = ModelResampling::cutoffScale;
    int rowStride = 0;
    int halfLength = 0;
    int taps = 0;
    std::vector<float> rows;
    std::array<bool, numRows> rowReady{};
};

// One channel's conversion host rate -> model rate -> host rate. Rings hold every sample twice
// (at i and i + 2048) so that any window of up to 2048 samples is one contiguous dot product.
class ChannelResampler
{
public:
    static constexpr int ringSize = 2048;

    void prepare(double newHostRate);

    // Sets the model rate for the next calls; updates both kernels' cutoffs.
    void setRatio(double modelRate) noexcept;

    // Rings, counters and phase to zero.
    void clear() noexcept;

    // Copies the signal state (rings, counters, phase) of another channel prepared for the same rate.
    void copyStateFrom(const ChannelResampler& other) noexcept;

    // Converts `numSamples` host samples in place, calling network(x) -> y once per model sample.
    template <typename Network>
    void process(float* samples, int numSamples, Network&& network) noexcept
    {
        const int inHalf = inKernel.getHalfLength();
        const int outHalf = outKernel.getHalfLength();

        for (int i = 0; i < numSamples; ++i)
        {
            inRing[(size_t)inCount] = inRing[(size_t)(inCount + ringSize)] = samples[i];
            inCount = (inCount + 1) & ringMask;
            phase += ratio;

            while (phase >= 1.0)
            {
                phase -= 1.0;
                // The model sample lies phase / ratio host samples before the newest input, read
                // half a kernel late so that the kernel only touches samples already written.
                const double position = (double)(inCount - 1) - phase / ratio - inHalf;
                const double whole = std::floor(position);
                const int start = ((int)whole - inHalf + 1) & ringMask;
                const float modelInput = inKernel.interpolate(position - whole, inRing.data() + start);

                const float modelOutput = network(modelInput);
                outRing[(size_t)outCount] = outRing[(size_t)(outCount + ringSize)] = modelOutput;
                outCount = (outCount + 1) & ringMask;
            }

            const double position = (double)(outCount - 1) + phase - outHalf;
            const double whole = std::floor(position);
            const int start = ((int)whole - outHalf + 1) & ringMask;
            samples[i] = outKernel.interpolate(position - whole, outRing.data() + start);
        }
    }

    // Converts two channels whose resamplers run in lockstep (the same rate, phase and counters,
    // as the drive core's two channels do), calling each network once per model sample. Each
    // channel's arithmetic is exactly that of `process`; side by side, the two channels' dot
    // products, each a chain of dependent adds, overlap. Channels out of step run one after the
    // other.
    template <typename NetworkA, typename NetworkB>
    static void processPair(ChannelResampler& a, ChannelResampler& b, float* samplesA, float* samplesB,
                            int numSamples, NetworkA&& networkA, NetworkB&& networkB) noexcept
    {
        if (!a.isInLockstepWith(b))
        {
            a.process(samplesA, numSamples, networkA);
            b.process(samplesB, numSamples, networkB);
            return;
        }

        const int inHalf = a.inKernel.getHalfLength();
        const int outHalf = a.outKernel.getHalfLength();
        for (int i = 0; i < numSamples; ++i)
        {
            a.inRing[(size_t)a.inCount] = a.inRing[(size_t)(a.inCount + ringSize)] = samplesA[i];
            b.inRing[(size_t)a.inCount] = b.inRing[(size_t)(a.inCount + ringSize)] = samplesB[i];
            a.inCount = b.inCount = (a.inCount + 1) & ringMask;
            a.phase += a.ratio;

            while (a.phase >= 1.0)
            {
                a.phase -= 1.0;
                const double position = (double)(a.inCount - 1) - a.phase / a.ratio - inHalf;
                const double whole = std::floor(position);
                const int start = ((int)whole - inHalf + 1) & ringMask;
                const float modelInputA = a.inKernel.interpolate(position - whole, a.inRing.data() + start);
                const float modelInputB = b.inKernel.interpolate(position - whole, b.inRing.data() + start);

                const float modelOutputA = networkA(modelInputA);
                const float modelOutputB = networkB(modelInputB);
                a.outRing[(size_t)a.outCount] = a.outRing[(size_t)(a.outCount + ringSize)] = modelOutputA;
                b.outRing[(size_t)a.outCount] = b.outRing[(size_t)(a.outCount + ringSize)] = modelOutputB;
                a.outCount = b.outCount = (a.outCount + 1) & ringMask;
            }

            const double position = (double)(a.outCount - 1) + a.phase - outHalf;
            const double whole = std::floor(position);
            const int start = ((int)whole - outHalf + 1) & ringMask;
            samplesA[i] = a.outKernel.interpolate(position - whole, a.outRing.data() + start);
            samplesB[i] = b.outKernel.interpolate(position - whole, b.outRing.data() + start);
        }
        b.phase = a.phase;
    }

    // The same rate, kernels, phase and counters: the two give the same positions sample by sample.
    bool isInLockstepWith(const ChannelResampler& other) const noexcept
    {
        return ratio == other.ratio && phase == other.phase && inCount == other.inCount &&
               outCount == other.outCount && inKernel.getCutoff() == other.inKernel.getCutoff() &&
               outKernel.getCutoff() == other.outKernel.getCutoff() &&
               inKernel.getHalfLength() == other.inKernel.getHalfLength() &&
               outKernel.getHalfLength() == other.outKernel.getHalfLength();
    }

    double getRatio() const noexcept { return ratio; }
    double getHostRate() const noexcept { return hostRate; }
    const PolyphaseKernel& getInKernel() const noexcept { return inKernel; }
    const PolyphaseKernel& getOutKernel() const noexcept { return outKernel; }

private:
    // Counters are kept modulo the ring size: only their position in the rings matters, and they
    // never overflow however long the plug-in runs.
    static constexpr int ringMask = ringSize - 1;

    std::array<float, 2 * ringSize> inRing{};
    std::array<float, 2 * ringSize> outRing{};
    int inCount = 0;
    int outCount = 0;
    double phase = 0.0;
    double ratio = 1.0;
    double hostRate = 44100.0;
    PolyphaseKernel inKernel;
    PolyphaseKernel outKernel;
};
