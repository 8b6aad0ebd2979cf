#include "OctaveUp.h"

#include "DspHelpers.h"

#include <algorithm>
#include <cmath>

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

constexpr float twoPi = juce::MathConstants<float>::twoPi;

// Brings a phase into [-pi, pi]; the offset just below one half rounds halves toward zero.
inline float wrapPhase(float x) noexcept
{
    const float turns = x / twoPi;
    const float sign = turns > 0.0f ? 1.0f : (turns < 0.0f ? -1.0f : 0.0f);
    return x - twoPi * std::trunc(turns + 0.49999997f * sign);
}
} // namespace

void OctaveUp::prepare(double sampleRate)
{
    const int order = sampleRate > order12AboveHz ? 12 : (sampleRate > order11AboveHz ? 11 : 10);
    frameSize = 1 << order;
    hop = frameSize / overlap;

    // Preparation also runs on the audio thread, to recover from a non-finite output; the transform
    // object is only rebuilt when the order changes, so that the recovery allocates nothing.
    if (fft == nullptr || fft->getSize() != frameSize / 2)
        fft = std::make_unique<juce::dsp::FFT>(order - 1);

    // Twiddles e^(-2 pi i k / N) of the split between the half-size complex transform and the
    // real spectrum, k = 0 .. N/4.
    const auto quarter = (size_t)frameSize / 4;
    twiddleCos.resize(quarter + 1);
    twiddleSin.resize(quarter + 1);
    for (size_t k = 0; k <= quarter; ++k)
    {
        const double angle = -Dsp::twoPi * (double)k / (double)frameSize;
        twiddleCos[k] = (float)std::cos(angle);
        twiddleSin[k] = (float)std::sin(angle);
    }

    window.resize((size_t)frameSize);
    for (int i = 0; i < frameSize; ++i)
        window[(size_t)i] = 0.5f - 0.5f * std::cos(twoPi * (float)i / (float)frameSize);

    const auto bins = (size_t)frameSize / 2 + 1;
    fftBuffer.assign(2 * (size_t)frameSize, 0.0f);
    transformScratch.assign((size_t)frameSize, 0.0f);
    inputFifo.assign((size_t)frameSize, 0.0f);
    outputBlock.assign((size_t)frameSize, 0.0f);
    overlapAdd.assign(2 * (size_t)frameSize, 0.0f);
    for (auto* perBin : {&lastPhase, &sumPhase, &magnitude, &frequency, &synthMagnitude, &synthFrequency})
        perBin->assign(bins, 0.0f);

    smoothing = 1.0f - std::exp(-twoPi * smoothingHz / (float)sampleRate);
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
    fft->perform(reinterpret_cast<const juce::dsp::Complex<float>*>(fftBuffer.data()),
                 reinterpret_cast<juce::dsp::Complex<float>*>(transformScratch.data()), false);

    // Bins k and N/2 - k of the real spectrum from bins k and N/2 - k of the packed one:
    // even part E = (Z[k] + conj Z[N/2 - k]) / 2, odd part O = (Z[k] - conj Z[N/2 - k]) / 2i,
    // X[k] = E + W^k O and X[N/2 - k] = conj (E - W^k O).
    const float* packed = transformScratch.data();
    float* spectrum = fftBuffer.data();
    const float dcRe = packed[0], dcIm = packed[1];
    for (int k = 1; k <= half / 2; ++k)
    {
        const int mirror = half - k;
        const float aRe = packed[2 * k], aIm = packed[2 * k + 1];
        const float bRe = packed[2 * mirror], bIm = -packed[2 * mirror + 1];
        const float evenRe = 0.5f * (aRe + bRe), evenIm = 0.5f * (aIm + bIm);
        const float oddRe = 0.5f * (aIm - bIm), oddIm = -0.5f * (aRe - bRe);
        const float wRe = twiddleCos[(size_t)k], wIm = twiddleSin[(size_t)k];
        const float turnedRe = wRe * oddRe - wIm * oddIm, turnedIm = wRe * oddIm + wIm * oddRe;
        spectrum[2 * k] = evenRe + turnedRe;
        spectrum[2 * k + 1] = evenIm + turnedIm;
        spectrum[2 * mirror] = evenRe - turnedRe;
        spectrum[2 * mirror + 1] = turnedIm - evenIm;
    }
    spectrum[0] = dcRe + dcIm;
    spectrum[1] = 0.0f;
    spectrum[2 * half] = dcRe - dcIm;
    spectrum[2 * half + 1] = 0.0f;
}

void OctaveUp::inverseTransform() noexcept
{
    const int half = frameSize / 2;
    const float* spectrum = fftBuffer.data();
    float* packed = transformScratch.data();

    // The signal is real: only the real parts of the DC and Nyquist bins count.
    const float dc = spectrum[0], nyquist = spectrum[2 * half];
    packed[0] = 0.5f * (dc + nyquist);
    packed[1] = 0.5f * (dc - nyquist);
    for (int k = 1; k <= half / 2; ++k)
    {
        const int mirror = half - k;
        const float aRe = spectrum[2 * k], aIm = spectrum[2 * k + 1];
        const float bRe = spectrum[2 * mirror], bIm = -spectrum[2 * mirror + 1];
        const float evenRe = 0.5f * (aRe + bRe), evenIm = 0.5f * (aIm + bIm);
        const float differenceRe = 0.5f * (aRe - bRe), differenceIm = 0.5f * (aIm - bIm);
        const float wRe = twiddleCos[(size_t)k], wIm = -twiddleSin[(size_t)k];
        const float oddRe = differenceRe * wRe - differenceIm * wIm;
        const float oddIm = differenceRe * wIm + differenceIm * wRe;
        packed[2 * k] = evenRe - oddIm;
        packed[2 * k + 1] = evenIm + oddRe;
        packed[2 * mirror] = evenRe + oddIm;
        packed[2 * mirror + 1] = oddRe - evenIm;
    }

    // The framework's inverse scales by 1 / (N/2), which is the 1 / N of the real inverse for
    // this packing.
    fft->perform(reinterpret_cast<const juce::dsp::Complex<float>*>(transformScratch.data()),
                 reinterpret_cast<juce::dsp::Complex<float>*>(fftBuffer.data()), true);
}

void OctaveUp::processHop() noexcept
{
    const int bins = frameSize / 2 + 1;
    const float hopsPerFrame = (float)(frameSize / hop);

    for (int i = 0; i < frameSize; ++i)
        fftBuffer[(size_t)i] = inputFifo[(size_t)i] * window[(size_t)i];
    forwardTransform();

    // Analysis: each bin's true frequency, in bins, from its phase advance over one hop.
    for (int k = 0; k < bins; ++k)
    {
        const float re = fftBuffer[(size_t)(2 * k)], im = fftBuffer[(size_t)(2 * k + 1)];
        const float phase = std::atan2(im, re);
        magnitude[(size_t)k] = std::sqrt(re * re + im * im);
        const float advance = phase - lastPhase[(size_t)k] - (float)k * twoPi * (float)hop / (float)frameSize;
        lastPhase[(size_t)k] = phase;
        frequency[(size_t)k] = wrapPhase(advance) * hopsPerFrame / twoPi + (float)k;
    }

    // Every bin up to a quarter of the frame moves to twice its index with twice its frequency;
    // the rest would land above Nyquist.
    std::fill(synthMagnitude.begin(), synthMagnitude.end(), 0.0f);
    std::fill(synthFrequency.begin(), synthFrequency.end(), 0.0f);
    for (int k = 0; k <= frameSize / 4; ++k)
    {
        synthMagnitude[(size_t)(2 * k)] += magnitude[(size_t)k];
        synthFrequency[(size_t)(2 * k)] = 2.0f * frequency[(size_t)k];
    }

    // Resynthesis with accumulated phases.
    for (int j = 0; j < bins; ++j)
    {
        const float phase = wrapPhase(sumPhase[(size_t)j] +
                                      synthFrequency[(size_t)j] * twoPi * (float)hop / (float)frameSize);
        sumPhase[(size_t)j] = phase;
        fftBuffer[(size_t)(2 * j)] = synthMagnitude[(size_t)j] * std::cos(phase);
        fftBuffer[(size_t)(2 * j + 1)] = synthMagnitude[(size_t)j] * std::sin(phase);
    }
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
