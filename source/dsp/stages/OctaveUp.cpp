#include "dsp/stages/OctaveUp.h"

#include "dsp/common/DspHelpers.h"
#include "dsp/common/Lanes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
// Frame sizes keep roughly 15 to 23 ms of analysis at every rate.
constexpr double order11AboveHz = 70000.0;
constexpr double order12AboveHz = 140000.0;
constexpr int overlap = 8; // hops per frame
constexpr float smoothingHz = 3000.0f;
// Level of the octave voice per Up unit.
constexpr float levelPerUnit = 0.0225f;
// Sum of eight overlapping squared Hann windows, per window: 0.375 * overlap.
constexpr float windowSumFactor = 0.375f;

constexpr float pi = juce::MathConstants<float>::pi;
constexpr float halfPi = juce::MathConstants<float>::halfPi;
constexpr float quarterPi = 0.785398163f;
constexpr float twoPi = juce::MathConstants<float>::twoPi;

//==============================================================================
// The per-bin work of a hop runs on four bins at once where our four-wide lanes (Lanes.h) are
// vectors, and one bin at a time otherwise and for the last bin. Both forms run the same
// operations on each bin, so they give the same bits.
struct OneBin
{
    using Value = float;
    using Whole = std::int32_t;
    using Bits = std::uint32_t;
    static constexpr int size = 1;

    static Value load(const float* source) noexcept { return *source; }
    static void store(float* destination, Value value) noexcept { *destination = value; }
    static Value indices(int first) noexcept { return (float)first; }
    static Bits bitsOf(Value value) noexcept
    {
        Bits bits;
        std::memcpy(&bits, &value, sizeof(bits));
        return bits;
    }
    static Value fromBits(Bits bits) noexcept
    {
        Value value;
        std::memcpy(&value, &bits, sizeof(value));
        return value;
    }
    static Bits when(bool condition) noexcept { return condition ? ~Bits{} : Bits{}; }
    static Whole truncate(Value value) noexcept { return (Whole)value; }
    static Value toValue(Whole whole) noexcept { return (Value)whole; }
};

struct FourBins
{
    using Value = Lanes::Float4;
    using Whole = Lanes::Int4;
    using Bits = Lanes::Int4;
    static constexpr int size = 4;

    static Value load(const float* source) noexcept { return Value::load(source); }
    static void store(float* destination, Value value) noexcept { Lanes::store(destination, value); }
    static Value indices(int first) noexcept
    {
        return Value::set((float)first, (float)(first + 1), (float)(first + 2), (float)(first + 3));
    }
    static Bits bitsOf(Value value) noexcept { return Lanes::bitsOf(value); }
    static Value fromBits(Bits bits) noexcept { return Lanes::floatsOf(bits); }
    // A lane-wise comparison gives all ones or all zeros per lane.
    static Bits when(Whole condition) noexcept { return condition; }
    static Whole truncate(Value value) noexcept { return Lanes::truncate(value); }
    static Value toValue(Whole whole) noexcept { return Lanes::toFloat(whole); }
};

constexpr std::uint32_t signBit = 0x80000000u;

// condition ? whenTrue : whenFalse, lane by lane.
template <typename Bins>
typename Bins::Value choose(typename Bins::Bits condition, typename Bins::Value whenTrue,
                            typename Bins::Value whenFalse) noexcept
{
    return Bins::fromBits((condition & Bins::bitsOf(whenTrue)) | (~condition & Bins::bitsOf(whenFalse)));
}

template <typename Bins>
typename Bins::Value magnitudeOf(typename Bins::Value x) noexcept
{
    return Bins::fromBits(Bins::bitsOf(x) & ~signBit);
}

// All ones where the sign bit of x is set (negative numbers and -0).
template <typename Bins>
typename Bins::Bits whereSignSet(typename Bins::Value x) noexcept
{
    return 0u - (Bins::bitsOf(x) >> 31);
}

// atan2 (y, x), within about one unit in the last place of pi of the library's, with its signs
// and zeros: the ratio of the smaller to the larger magnitude is reduced below tan (pi / 8), the
// arctangent there is an odd polynomial, and the quadrant is restored by reflections.
template <typename Bins>
typename Bins::Value phaseOf(typename Bins::Value y, typename Bins::Value x) noexcept
{
    using Value = typename Bins::Value;
    const Value absX = magnitudeOf<Bins>(x), absY = magnitudeOf<Bins>(y);
    const auto steep = Bins::when(absX < absY);
    const Value larger = choose<Bins>(steep, absY, absX), smaller = choose<Bins>(steep, absX, absY);
    const Value smallest = Value{} + 1.0e-30f;
    const Value ratio = smaller / choose<Bins>(Bins::when(larger < smallest), smallest, larger);

    const auto pastEighth = Bins::when(0.41421356f < ratio); // tan (pi / 8)
    const Value t = choose<Bins>(pastEighth, (ratio - 1.0f) / (ratio + 1.0f), ratio);
    const Value z = t * t;
    Value angle =
        (((8.05374449538e-2f * z - 1.38776856032e-1f) * z + 1.99777106478e-1f) * z - 3.33329491539e-1f) * z *
            t +
        t;
    angle = choose<Bins>(pastEighth, angle + quarterPi, angle);
    angle = choose<Bins>(steep, halfPi - angle, angle);
    angle = choose<Bins>(whereSignSet<Bins>(x), pi - angle, angle);
    return Bins::fromBits((Bins::bitsOf(angle) & ~signBit) | (Bins::bitsOf(y) & signBit));
}

// cos x and sin x for the wrapped phases (|x| up to pi), within about one unit in the last place:
// x is reduced by the nearest even multiple of pi / 4, subtracted in three parts so that the
// reduction keeps full precision, and the octant picks the polynomial and the signs.
template <typename Bins>
void cosineAndSine(typename Bins::Value x, typename Bins::Value& cosine, typename Bins::Value& sine) noexcept
{
    using Value = typename Bins::Value;
    using Bits = typename Bins::Bits;
    const Value absX = magnitudeOf<Bins>(x);
    auto octant = Bins::truncate(absX * 1.27323954473516f); // 4 / pi
    octant = (octant + 1) & ~1;
    const Value nearest = Bins::toValue(octant);
    const Value r = ((absX - nearest * 0.78515625f) - nearest * 2.4187564849853515625e-4f) -
                    nearest * 3.77489497744594108e-8f;
    const Value z = r * r;
    const Value sinePart = ((-1.9515295891e-4f * z + 8.3321608736e-3f) * z - 1.6666654611e-1f) * z * r + r;
    const Value cosinePart =
        ((2.443315711809948e-5f * z - 1.388731625493765e-3f) * z + 4.166664568298827e-2f) * z * z - 0.5f * z +
        1.0f;

    const Bits octantBits = (Bits)octant;
    const Bits swapped = 0u - ((octantBits & 2u) >> 1);
    const Bits halfTurn = (octantBits & 4u) << 29;
    const Bits sineSign = halfTurn ^ (Bins::bitsOf(x) & signBit);
    const Bits cosineSign = halfTurn ^ ((octantBits & 2u) << 30);
    sine = Bins::fromBits(Bins::bitsOf(choose<Bins>(swapped, cosinePart, sinePart)) ^ sineSign);
    cosine = Bins::fromBits(Bins::bitsOf(choose<Bins>(swapped, sinePart, cosinePart)) ^ cosineSign);
}

// Brings a phase into [-pi, pi]: x - 2 pi trunc (x / 2 pi + 0.49999997 sign (x)), the offset just
// below one half rounding halves toward zero.
template <typename Bins>
typename Bins::Value wrapPhase(typename Bins::Value x) noexcept
{
    using Value = typename Bins::Value;
    const Value turns = x / twoPi;
    const Value zero{}, one = zero + 1.0f;
    const Value sign =
        choose<Bins>(Bins::when(zero < turns), one, choose<Bins>(Bins::when(turns < zero), -one, zero));
    return x - twoPi * Bins::toValue(Bins::truncate(turns + 0.49999997f * sign));
}
} // namespace

void OctaveUp::prepare(const juce::dsp::ProcessSpec& spec)
{
    const double sampleRate = spec.sampleRate;
    const int order = sampleRate > order12AboveHz ? 12 : (sampleRate > order11AboveHz ? 11 : 10);
    frameSize = 1 << order;
    hop = frameSize / overlap;

    // Preparation also runs on the audio thread, to recover from a non-finite output; the transform
    // object is only rebuilt when the order changes, so that the recovery allocates nothing.
    if (fft == nullptr || fft->getSize() != frameSize / 2)
        fft = std::make_unique<Dsp::ComplexFft>(order - 1);

    // Twiddles e^(-2 pi i k / N) of the split between the half-size complex transform and the
    // real spectrum, k = 0 .. N/4.
    const auto analysed = (size_t)frameSize / 4 + 1;
    twiddleCos.resize(analysed);
    twiddleSin.resize(analysed);
    for (size_t k = 0; k < analysed; ++k)
    {
        const double angle = -Dsp::twoPi * (double)k / (double)frameSize;
        twiddleCos[k] = (float)std::cos(angle);
        twiddleSin[k] = (float)std::sin(angle);
    }

    window.resize((size_t)frameSize);
    for (int i = 0; i < frameSize; ++i)
        window[(size_t)i] = 0.5f - 0.5f * std::cos(twoPi * (float)i / (float)frameSize);

    fftBuffer.assign((size_t)frameSize, 0.0f);
    transformScratch.assign((size_t)frameSize, 0.0f);
    inputFifo.assign((size_t)frameSize, 0.0f);
    outputBlock.assign((size_t)frameSize, 0.0f);
    overlapAdd.assign((size_t)frameSize, 0.0f);
    for (auto* perBin : {&binRe, &binIm, &magnitude, &lastPhase, &sumPhase, &synthRe, &synthIm})
        perBin->assign(analysed, 0.0f);

    smoothing = Dsp::onePoleForFrequency(smoothingHz, (float)sampleRate);
    reset();
}

void OctaveUp::reset() noexcept
{
    std::fill(inputFifo.begin(), inputFifo.end(), 0.0f);
    std::fill(outputBlock.begin(), outputBlock.end(), 0.0f);
    std::fill(overlapAdd.begin(), overlapAdd.end(), 0.0f);
    std::fill(lastPhase.begin(), lastPhase.end(), 0.0f);
    std::fill(sumPhase.begin(), sumPhase.end(), 0.0f);
    fill = frameSize - hop;
    smoothedOut = 0.0f;
    active = true;
}

// A real transform of N points costs one complex transform of N/2 points: the even samples go
// into the real parts and the odd ones into the imaginary parts, and the two interleaved spectra
// are split apart (and, for the inverse, joined) with the twiddles e^(-2 pi i k / N).
void OctaveUp::forwardTransform() noexcept
{
    const int half = frameSize / 2;
    fft->perform(fftBuffer.data(), transformScratch.data(), false);

    // Bin k of the real spectrum from bins k and N/2 - k of the packed one: even part
    // E = (Z[k] + conj Z[N/2 - k]) / 2, odd part O = (Z[k] - conj Z[N/2 - k]) / 2i, X[k] = E + W^k O.
    // Only the bins up to N/4 are needed.
    const float* packed = transformScratch.data();
    binRe[0] = packed[0] + packed[1];
    binIm[0] = 0.0f;
    for (int k = 1; k <= half / 2; ++k)
    {
        const int mirror = half - k;
        const float aRe = packed[2 * k], aIm = packed[2 * k + 1];
        const float bRe = packed[2 * mirror], bIm = -packed[2 * mirror + 1];
        const float evenRe = 0.5f * (aRe + bRe), evenIm = 0.5f * (aIm + bIm);
        const float oddRe = 0.5f * (aIm - bIm), oddIm = -0.5f * (aRe - bRe);
        const float wRe = twiddleCos[(size_t)k], wIm = twiddleSin[(size_t)k];
        binRe[(size_t)k] = evenRe + (wRe * oddRe - wIm * oddIm);
        binIm[(size_t)k] = evenIm + (wRe * oddIm + wIm * oddRe);
    }

    for (size_t k = 0; k < binRe.size(); ++k)
        magnitude[k] = std::sqrt(binRe[k] * binRe[k] + binIm[k] * binIm[k]);
}

void OctaveUp::inverseTransform() noexcept
{
    // The resynthesised spectrum holds bin 2k = synth[k] for k = 0 .. N/4 and silence in every odd
    // bin, so in the packed spectrum only the even bins k' = 2k and N/2 - 2k are non-zero. The
    // signal is real: only the real parts of the DC and Nyquist bins count.
    const int half = frameSize / 2;
    const int quarter = frameSize / 4;
    float* packed = transformScratch.data();
    std::fill(transformScratch.begin(), transformScratch.end(), 0.0f);
    packed[0] = 0.5f * (synthRe[0] + synthRe[(size_t)quarter]);
    packed[1] = 0.5f * (synthRe[0] - synthRe[(size_t)quarter]);
    for (int k = 1; 2 * k <= quarter; ++k)
    {
        const int bin = 2 * k, mirror = half - bin;
        const auto source = (size_t)k, mirrorSource = (size_t)(quarter - k);
        const float aRe = synthRe[source], aIm = synthIm[source];
        const float bRe = synthRe[mirrorSource], bIm = -synthIm[mirrorSource];
        const float evenRe = 0.5f * (aRe + bRe), evenIm = 0.5f * (aIm + bIm);
        const float differenceRe = 0.5f * (aRe - bRe), differenceIm = 0.5f * (aIm - bIm);
        const float wRe = twiddleCos[(size_t)bin], wIm = -twiddleSin[(size_t)bin];
        const float oddRe = differenceRe * wRe - differenceIm * wIm;
        const float oddIm = differenceRe * wIm + differenceIm * wRe;
        packed[2 * bin] = evenRe - oddIm;
        packed[2 * bin + 1] = evenIm + oddRe;
        packed[2 * mirror] = evenRe + oddIm;
        packed[2 * mirror + 1] = oddRe - evenIm;
    }

    // The complex inverse scales by 1 / (N/2), which is the 1 / N of the real inverse for this
    // packing.
    fft->perform(transformScratch.data(), fftBuffer.data(), true);
}

// Analysis and resynthesis of the bins first, first + 1, ... (as many as `Bins` holds): each
// bin's true frequency from its phase advance over one hop, then the bin moved to twice its index
// with twice that frequency, its phase accumulated hop by hop.
template <typename Bins>
void OctaveUp::moveBins(int first) noexcept
{
    using Value = typename Bins::Value;
    const auto k = (size_t)first;
    const float hopSize = (float)hop, frame = (float)frameSize;
    const float hopsPerFrame = (float)(frameSize / hop);

    const Value phase = phaseOf<Bins>(Bins::load(&binIm[k]), Bins::load(&binRe[k]));
    const Value bin = Bins::indices(first);
    const Value advance = phase - Bins::load(&lastPhase[k]) - bin * twoPi * hopSize / frame;
    Bins::store(&lastPhase[k], phase);
    const Value trueBin = wrapPhase<Bins>(advance) * hopsPerFrame / twoPi + bin;

    const Value doubled = 2.0f * trueBin;
    const Value accumulated = wrapPhase<Bins>(Bins::load(&sumPhase[k]) + doubled * twoPi * hopSize / frame);
    Bins::store(&sumPhase[k], accumulated);

    Value cosine, sine;
    cosineAndSine<Bins>(accumulated, cosine, sine);
    const Value binMagnitude = Bins::load(&magnitude[k]);
    Bins::store(&synthRe[k], binMagnitude * cosine);
    Bins::store(&synthIm[k], binMagnitude * sine);
}

void OctaveUp::processHop() noexcept
{
    for (int i = 0; i < frameSize; ++i)
        fftBuffer[(size_t)i] = inputFifo[(size_t)i] * window[(size_t)i];
    forwardTransform();

    // Bins above a quarter of the frame are not analysed: doubled, they would land above Nyquist.
    const int analysed = frameSize / 4 + 1;
    int first = 0;
    for (; Lanes::Float4::vectorised && first + FourBins::size <= analysed; first += FourBins::size)
        moveBins<FourBins>(first);
    for (; first < analysed; first += OneBin::size)
        moveBins<OneBin>(first);
    inverseTransform();

    const float divisor = windowSumFactor * (float)frameSize / (float)hop;
    for (int i = 0; i < frameSize; ++i)
        overlapAdd[(size_t)i] += fftBuffer[(size_t)i] * window[(size_t)i] / divisor;

    std::copy(overlapAdd.begin(), overlapAdd.begin() + hop, outputBlock.begin());
    std::copy(overlapAdd.begin() + hop, overlapAdd.end(), overlapAdd.begin());
    std::fill(overlapAdd.end() - hop, overlapAdd.end(), 0.0f);
    std::copy(inputFifo.begin() + hop, inputFifo.end(), inputFifo.begin());
}

void OctaveUp::process(float* left, float* right, int numSamples, juce::SmoothedValue<float>& amount) noexcept
{
    // Up at 0 costs nothing and keeps no history; the next rise starts from a reset.
    if (!amount.isSmoothing() && amount.getTargetValue() <= 0.0f)
    {
        amount.skip(numSamples);
        if (numSamples > 0)
            active = false;
        return;
    }

    for (int s = 0; s < numSamples; ++s)
    {
        const float a = amount.getNextValue();
        if (a <= 0.0f)
        {
            active = false;
            continue;
        }
        if (!active)
            reset();

        inputFifo[(size_t)fill] = (left[s] + right[s]) / 2.0f;
        smoothedOut += (outputBlock[(size_t)(fill + hop - frameSize)] - smoothedOut) * smoothing;
        if (++fill == frameSize)
        {
            fill = frameSize - hop;
            processHop();
        }

        const float out = a * smoothedOut * levelPerUnit;
        left[s] += out;
        right[s] += out;
    }
}
