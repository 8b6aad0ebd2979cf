#include "dsp/stages/OctaveDown.h"

#include "dsp/common/CpuFeatures.h"

#include <cmath>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__aarch64__)
#include <arm_neon.h>
#endif

namespace
{
// Band layout: 65 bands on a geometric scale from 35 Hz (a low B on a five-string bass) to 2800 Hz.
constexpr double lowestBandHz = 35.0;
constexpr double bandSpanRatio = 80.0; // highest band / lowest band
// Bandwidths: f / 12 below 80 Hz, f / 18 above 200 Hz, blended in between.
constexpr double narrowFromHz = 80.0;
constexpr double narrowToHz = 200.0;
constexpr double wideQ = 12.0;
constexpr double extraQ = 6.0;
// The bank runs at no less than 12 kHz: enough for its 2.8 kHz top band behind the input lowpass.
constexpr double bankRateFloorHz = 12000.0;
constexpr double inputLowpassHz = 3200.0;
constexpr double inputLowpassQ[2] = {0.54, 1.31}; // a fourth-order Butterworth as two sections
constexpr double magnitudeSeconds = 0.008;
constexpr double gateSeconds = 0.012;
constexpr double dcHz = 50.0;
constexpr double outputSmoothingHz = 1200.0;
// Tracking: magnitudes below this are treated as silence for the half phasor.
constexpr double trackingFloor = 1.0e-9;
// Gates: a band opens when it stands 10 % above its louder neighbour and is louder than the floor.
constexpr float neighbourShare = 0.9f;
constexpr float gateSpan = 0.2f;
constexpr float gateEpsilon = 1.0e-9f;
constexpr float gateFloor = 0.0003f;
// Sign hand-off: a closing band takes the half-phase sign of an open lower neighbour.
constexpr float closedGate = 0.02f;
constexpr float openGate = 0.3f;
// Output: the soft clip's ceiling, level per Down unit and extra drive at full setting.
constexpr float clipCeiling = 1.2f;
constexpr float levelPerUnit = 0.08f;
constexpr float extraDrive = 0.5f;

// Whether this build and this processor can run the bank four bands at a time.
bool wideBankAvailable() noexcept;
} // namespace

void OctaveDown::prepare(const juce::dsp::ProcessSpec& spec)
{
    const double sampleRate = spec.sampleRate;
    decimation = sampleRate > bankRateFloorHz ? (int)std::floor(sampleRate / bankRateFloorHz) : 1;
    bankRate = sampleRate / decimation;

    for (int i = 0; i < numBands; ++i)
    {
        const double frequency = lowestBandHz * std::pow(bandSpanRatio, i / 64.0);
        const double blend = frequency < narrowFromHz ? 0.0
                             : frequency > narrowToHz
                                 ? 1.0
                                 : (frequency - narrowFromHz) / (narrowToHz - narrowFromHz);
        const double q = wideQ + extraQ * blend;
        const double radius = std::exp(-Dsp::pi * frequency / (q * bankRate));
        const double theta = Dsp::twoPi * frequency / bankRate;
        poleCos[(size_t)i] = radius * std::cos(theta);
        poleSin[(size_t)i] = radius * std::sin(theta);
        bandGain[(size_t)i] = (1.0 - radius) * (1.0 - radius);
    }

    magnitudeCoefficient = (float)Dsp::onePoleForTime(magnitudeSeconds, bankRate);
    gateCoefficient = (float)Dsp::onePoleForTime(gateSeconds, bankRate);
    dcCoefficient = (float)Dsp::onePoleForFrequency(dcHz, bankRate);
    outputCoefficient = (float)Dsp::onePoleForFrequency(outputSmoothingHz, sampleRate);

    for (size_t k = 0; k < inputFilters.size(); ++k)
    {
        const auto c = Dsp::Cookbook::lowpass(inputLowpassHz, inputLowpassQ[k], sampleRate);
        inputFilters[k] = {(float)c.b0, (float)c.b1, (float)c.b2, (float)c.a1, (float)c.a2};
        inputStates[k].clear();
    }

    s1Re.fill(0.0);
    s1Im.fill(0.0);
    s2Re.fill(0.0);
    s2Im.fill(0.0);
    halfRe.fill(1.0);
    halfIm.fill(0.0);
    magnitude.fill(0.0f);
    gate.fill(0.0f);
    counter = 0;
    previous = current = dc = smooth1 = smooth2 = 0.0f;

    wideBank = wideBankAvailable() && !forceNarrowBank;
}

namespace
{
// The resonators are independent of each other, so the bank runs the same double-precision
// arithmetic on two bands at once where the compiler offers vector types (GCC and Clang), and one
// band at a time otherwise and for the odd band at the end. Every operation is the plain IEEE one
// in either form, so both give the same bits.
// Loads and stores of one value or a vector of them, from and to any address; always inlined, so
// the 256-bit forms only ever exist inside the function compiled for AVX.
template <typename Lanes, typename Value>
inline __attribute__((always_inline)) Lanes loadLanes(const Value* source) noexcept
{
    Lanes lanes;
    std::memcpy(&lanes, source, sizeof(lanes));
    return lanes;
}

template <typename Lanes, typename Value>
inline __attribute__((always_inline)) void storeLanes(Value* destination, const Lanes& lanes) noexcept
{
    std::memcpy(destination, &lanes, sizeof(lanes));
}

inline double squareRoot(double value) noexcept
{
    return std::sqrt(value);
}

inline double choose(bool condition, double whenTrue, double whenFalse) noexcept
{
    return condition ? whenTrue : whenFalse;
}

inline float choose(bool condition, float whenTrue, float whenFalse) noexcept
{
    return condition ? whenTrue : whenFalse;
}

// Lane-wise condition ? whenTrue : whenFalse for vectors, from a comparison's all-ones or all-zeros
// lanes. Scalars take the forms above (a combined condition such as `a | b` is an int there).
template <typename Mask, typename Lanes, typename = std::enable_if_t<!std::is_arithmetic_v<Lanes>>>
inline __attribute__((always_inline)) Lanes choose(Mask condition, Lanes whenTrue, Lanes whenFalse) noexcept
{
    return (Lanes)((condition & (Mask)whenTrue) | (~condition & (Mask)whenFalse));
}

// The smoothed magnitudes are floats: widened to double for the update, narrowed when stored.
template <typename Lanes>
Lanes loadMagnitudes(const float* source) noexcept;

template <>
inline double loadMagnitudes<double>(const float* source) noexcept
{
    return *source;
}

inline void storeMagnitudes(float* destination, double value) noexcept
{
    *destination = (float)value;
}

#if defined(__GNUC__) || defined(__clang__)
#define QUILLMARK_BAND_LANES 1
using BandLanes = double __attribute__((vector_size(16)));
using MagnitudePair = float __attribute__((vector_size(8)));
constexpr size_t bandLaneCount = 2;

inline BandLanes squareRoot(BandLanes lanes) noexcept
{
#if defined(__SSE2__)
    return (BandLanes)_mm_sqrt_pd((__m128d)lanes);
#elif defined(__aarch64__)
    return (BandLanes)vsqrtq_f64((float64x2_t)lanes);
#else
    return BandLanes{std::sqrt(lanes[0]), std::sqrt(lanes[1])};
#endif
}

// The gates are floats, four bands at once.
using GateLanes = float __attribute__((vector_size(16)));
constexpr size_t gateLaneCount = 4;

template <>
inline BandLanes loadMagnitudes<BandLanes>(const float* source) noexcept
{
    MagnitudePair pair;
    std::memcpy(&pair, source, sizeof(pair));
    return __builtin_convertvector(pair, BandLanes);
}

inline void storeMagnitudes(float* destination, BandLanes lanes) noexcept
{
    const auto pair = __builtin_convertvector(lanes, MagnitudePair);
    std::memcpy(destination, &pair, sizeof(pair));
}
#endif

#if QUILLMARK_BAND_LANES && defined(__x86_64__) && !defined(__AVX__) && !defined(__clang__)
// Where the processor has 256-bit vectors (AVX, chosen at run time), the same arithmetic runs on
// four bands and eight gates at once. These forms are only ever inlined into the one function
// compiled for AVX (`runBankWide`), so no code of theirs runs on a processor without it; the
// compiler's note that such vectors change the calling convention without AVX does not apply
// (the build turns it off for this file). GCC only: clang checks the square root's operand size
// against the features of the function it is written in, not the one it is inlined into, so a
// clang build (the fuzzing build, an Intel Mac) takes the two-band bank, which gives the same bits.
#define QUILLMARK_WIDE_BANK 1
using WideBandLanes = double __attribute__((vector_size(32)));
using WideMagnitudes = float __attribute__((vector_size(16)));
using WideGateLanes = float __attribute__((vector_size(32)));
constexpr size_t wideBandLaneCount = 4, wideGateLaneCount = 8;

// The library's square root would check each lane for a negative argument, one at a time; the
// vector instruction gives the same correctly rounded roots four at a time. Written as the
// instruction itself because this form is compiled outside the AVX function it is inlined into.
inline __attribute__((always_inline)) WideBandLanes squareRoot(WideBandLanes lanes) noexcept
{
    WideBandLanes roots;
    asm("vsqrtpd %1, %0" : "=x"(roots) : "x"(lanes));
    return roots;
}

template <>
inline WideBandLanes loadMagnitudes<WideBandLanes>(const float* source) noexcept
{
    WideMagnitudes four;
    std::memcpy(&four, source, sizeof(four));
    return __builtin_convertvector(four, WideBandLanes);
}

inline void storeMagnitudes(float* destination, WideBandLanes lanes) noexcept
{
    const auto four = __builtin_convertvector(lanes, WideMagnitudes);
    std::memcpy(destination, &four, sizeof(four));
}

bool wideBankAvailable() noexcept
{
    return cpuFeatures().avx;
}
#else
bool wideBankAvailable() noexcept
{
    return false;
}
#endif

// A band's gate opens as far as it stands out from its louder neighbour, once above the floor.
template <typename Lanes>
inline __attribute__((always_inline)) Lanes nextGate(Lanes own, Lanes neighbour, Lanes gate,
                                                     float coefficient) noexcept
{
    const Lanes zero{}, one = zero + 1.0f;
    const Lanes q = (own - neighbourShare * neighbour) / (gateSpan * own + gateEpsilon);
    const Lanes limited = choose(1.0f < q, one, q); // min (q, 1)
    const Lanes target = choose((q < 0.0f) | (own < gateFloor), zero, limited);
    return gate + (target - gate) * coefficient;
}
} // namespace

template <typename Lanes>
inline __attribute__((always_inline)) void OctaveDown::updateGates(size_t first) noexcept
{
    const Lanes below = loadLanes<Lanes>(&magnitude[first - 1]);
    const Lanes above = loadLanes<Lanes>(&magnitude[first + 1]);
    const Lanes neighbour = choose(below < above, above, below); // max (below, above)
    const Lanes own = loadLanes<Lanes>(&magnitude[first]);
    storeLanes(&gate[first], nextGate(own, neighbour, loadLanes<Lanes>(&gate[first]), gateCoefficient));
}

template <typename Lanes>
inline __attribute__((always_inline)) void OctaveDown::updateResonators(size_t first, double x) noexcept
{
    // Two cascaded one-pole complex resonators: s1 = p s1 + x, s2 = p s2 + s1.
    const Lanes rc = loadLanes<Lanes>(&poleCos[first]), rs = loadLanes<Lanes>(&poleSin[first]);
    const Lanes s1r = loadLanes<Lanes>(&s1Re[first]), s1i = loadLanes<Lanes>(&s1Im[first]);
    const Lanes s2r = loadLanes<Lanes>(&s2Re[first]), s2i = loadLanes<Lanes>(&s2Im[first]);
    const Lanes a = rc * s1r - rs * s1i + x;
    const Lanes b = rc * s1i + rs * s1r;
    const Lanes c = rc * s2r - rs * s2i + a;
    const Lanes d = rc * s2i + rs * s2r + b;
    storeLanes(&s1Re[first], a);
    storeLanes(&s1Im[first], b);
    storeLanes(&s2Re[first], c);
    storeLanes(&s2Im[first], d);

    const Lanes gain = loadLanes<Lanes>(&bandGain[first]);
    const Lanes zRe = gain * c, zIm = gain * d;
    const Lanes m = squareRoot(zRe * zRe + zIm * zIm);
    const Lanes smoothed = loadMagnitudes<Lanes>(&magnitude[first]);
    storeMagnitudes(&magnitude[first], smoothed + (m - smoothed) * (double)magnitudeCoefficient);

    // The half phasor h follows the square root of the band's unit phasor u = z / m: it turns by
    // the half phase step that brings h^2 closest to u, h <- h e / |h e| with e = 1 + u conj (h^2),
    // which is the step h e / |e| followed by the renormalisation of h in one division. It only
    // moves where the band has a phase (m above the floor) and the step is defined (|e| above the
    // floor); elsewhere the lanes compute values that are discarded.
    const Lanes hr = loadLanes<Lanes>(&halfRe[first]), hi = loadLanes<Lanes>(&halfIm[first]);
    const Lanes inverseM = 1.0 / m;
    const Lanes uRe = zRe * inverseM, uIm = zIm * inverseM;
    const Lanes sqRe = hr * hr - hi * hi, sqIm = -2.0 * hr * hi; // conj (h^2)
    const Lanes eRe = 1.0 + (uRe * sqRe - uIm * sqIm);
    const Lanes eIm = uRe * sqIm + uIm * sqRe;
    const Lanes nr = hr * eRe - hi * eIm;
    const Lanes ni = hr * eIm + hi * eRe;
    const Lanes inverseLength = 1.0 / squareRoot(nr * nr + ni * ni);
    const auto moves = (m > trackingFloor) & (eRe * eRe + eIm * eIm > trackingFloor * trackingFloor);
    storeLanes(&halfRe[first], choose(moves, nr * inverseLength, hr));
    storeLanes(&halfIm[first], choose(moves, ni * inverseLength, hi));
}

template <typename Band, size_t bandWidth, typename Gate, size_t gateWidth>
inline __attribute__((always_inline)) double OctaveDown::runBankWith(float input) noexcept
{
    const double x = input;
    size_t band = 0;
    for (; band + bandWidth <= (size_t)numBands; band += bandWidth)
        updateResonators<Band>(band, x);
    for (; band < (size_t)numBands; ++band)
        updateResonators<double>(band, x);

    // Gates from the new smoothed magnitudes; the two end bands have one neighbour each.
    constexpr size_t lastBand = (size_t)numBands - 1;
    gate[0] = nextGate(magnitude[0], magnitude[1], gate[0], gateCoefficient);
    gate[lastBand] = nextGate(magnitude[lastBand], magnitude[lastBand - 1], gate[lastBand], gateCoefficient);
    band = 1;
    for (; band + gateWidth <= lastBand; band += gateWidth)
        updateGates<Gate>(band);
    for (; band < lastBand; ++band)
        updateGates<float>(band);

    // A fading band takes the half-phase sign of its strong lower neighbour, in band order, so
    // that a sign handed up can travel on.
    for (size_t i = 1; i < (size_t)numBands; ++i)
    {
        if (gate[i] < closedGate && gate[i - 1] > openGate &&
            halfRe[i - 1] * halfRe[i] + halfIm[i - 1] * halfIm[i] < 0.0)
        {
            halfRe[i] = -halfRe[i];
            halfIm[i] = -halfIm[i];
        }
    }

    double y = 0.0;
    for (size_t i = 0; i < (size_t)numBands; ++i)
        y += halfRe[i] * magnitude[i] * gate[i];
    return y;
}

#if QUILLMARK_WIDE_BANK
__attribute__((target("avx"))) double OctaveDown::runBankWide(float input) noexcept
{
    return runBankWith<WideBandLanes, wideBandLaneCount, WideGateLanes, wideGateLaneCount>(input);
}
#endif

double OctaveDown::runBank(float input) noexcept
{
#if QUILLMARK_WIDE_BANK
    if (wideBank)
        return runBankWide(input);
#endif
#if QUILLMARK_BAND_LANES
    return runBankWith<BandLanes, bandLaneCount, GateLanes, gateLaneCount>(input);
#else
    return runBankWith<double, 1, float, 1>(input);
#endif
}

void OctaveDown::process(const float* cleanLeft, const float* cleanRight, float* left, float* right,
                         int numSamples, juce::SmoothedValue<float>& amount) noexcept
{
    // Down at 0 freezes the stage: nothing moves and nothing is added.
    if (!amount.isSmoothing() && amount.getTargetValue() <= 0.0f)
    {
        amount.skip(numSamples);
        return;
    }

    for (int s = 0; s < numSamples; ++s)
    {
        const float a = amount.getNextValue();
        if (a <= 0.0f)
            continue;

        float x = (cleanLeft[s] + cleanRight[s]) / 2.0f;
        x = inputStates[0].process(inputFilters[0], x);
        x = inputStates[1].process(inputFilters[1], x);

        if (++counter >= decimation)
        {
            counter = 0;
            previous = current;
            const double y = runBank(x);
            dc += (y - dc) * dcCoefficient;
            current = (float)(y - dc);
        }

        // Linear interpolation between bank outputs, then two one-poles at the host rate.
        const float v = previous + (float)(counter + 1) * (current - previous) / (float)decimation;
        smooth1 += (v - smooth1) * outputCoefficient;
        smooth2 += (smooth1 - smooth2) * outputCoefficient;

        // Soft clip whose drive rises with the setting.
        const float setting = a / 100.0f;
        const float drive = 1.0f + extraDrive * setting * setting;
        const float o = clipCeiling * std::tanh(drive * (smooth2 * a * levelPerUnit) / clipCeiling);
        left[s] += o;
        right[s] += o;
    }
}
