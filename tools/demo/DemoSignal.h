// Small helpers every demo phrase shares: note numbers to hertz, the finishing steps that make a
// phrase look like a DI or line-level recording (no DC, -6 dBFS peak, silent edges) and a few
// envelope shapes.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

namespace DemoSignal
{
constexpr double pi = 3.14159265358979323846;
constexpr float peakLevel = 0.5f; // -6 dBFS, the level a DI recording is usually peaked at

inline double midiToHz(double note)
{
    return 440.0 * std::pow(2.0, (note - 69.0) / 12.0);
}

// A one-pole low-pass coefficient for a corner frequency, as used by the pickup and loop filters.
inline float onePoleCoefficient(double cornerHz, double sampleRate)
{
    return (float)(1.0 - std::exp(-2.0 * pi * cornerHz / sampleRate));
}

// A pickup's or cable's gentle high cut: one pole, 6 dB per octave above the corner.
inline void lowPass(std::vector<float>& audio, double cornerHz, double sampleRate)
{
    const float coefficient = onePoleCoefficient(cornerHz, sampleRate);
    float state = 0.0f;
    for (auto& sample : audio)
    {
        state += coefficient * (sample - state);
        sample = state;
    }
}

// A second-order section in the usual audio-cookbook form, for the drum filters.
struct Biquad
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;

    static Biquad bandPass(double centreHz, double q, double sampleRate)
    {
        const double w = 2.0 * pi * centreHz / sampleRate, alpha = std::sin(w) / (2.0 * q), a0 = 1.0 + alpha;
        return make(alpha / a0, 0.0, -alpha / a0, -2.0 * std::cos(w) / a0, (1.0 - alpha) / a0);
    }

    static Biquad highPass(double cornerHz, double q, double sampleRate)
    {
        const double w = 2.0 * pi * cornerHz / sampleRate, alpha = std::sin(w) / (2.0 * q), a0 = 1.0 + alpha;
        const double c = std::cos(w);
        return make((1.0 + c) / 2.0 / a0, -(1.0 + c) / a0, (1.0 + c) / 2.0 / a0, -2.0 * c / a0,
                    (1.0 - alpha) / a0);
    }

    float process(float x)
    {
        const float y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

private:
    static Biquad make(double b0, double b1, double b2, double a1, double a2)
    {
        Biquad section;
        section.b0 = (float)b0;
        section.b1 = (float)b1;
        section.b2 = (float)b2;
        section.a1 = (float)a1;
        section.a2 = (float)a2;
        return section;
    }
};

// Removes DC and the sub-audio drift a synthesised loop can leave: a first-order high-pass at
// 5 Hz, far enough below the open low E of a bass (41.2 Hz) to leave its fundamental alone.
inline void removeDc(std::vector<float>& audio, double sampleRate)
{
    constexpr double cornerHz = 5.0;
    const float pole = (float)std::exp(-2.0 * pi * cornerHz / sampleRate);
    float previousIn = 0.0f, previousOut = 0.0f;
    for (auto& sample : audio)
    {
        const float out = sample - previousIn + pole * previousOut;
        previousIn = sample;
        previousOut = out;
        sample = out;
    }
}

// Fades the first and last few milliseconds so that a phrase starts and ends on silence even when
// a tail is still ringing at the cut.
inline void fadeEdges(std::vector<float>& audio, double sampleRate)
{
    constexpr double fadeSeconds = 0.01;
    const size_t fade = std::min(audio.size() / 2, (size_t)(fadeSeconds * sampleRate));
    for (size_t i = 0; i < fade; ++i)
    {
        const float gain = (float)i / (float)fade;
        audio[i] *= gain;
        audio[audio.size() - 1 - i] *= gain;
    }
}

inline void normalisePeak(std::vector<float>& audio)
{
    float peak = 0.0f;
    for (const auto sample : audio)
        peak = std::max(peak, std::abs(sample));
    if (peak > 0.0f)
        for (auto& sample : audio)
            sample *= peakLevel / peak;
}

// The finishing steps of every synthesised phrase, in the order a recording chain applies them.
inline void finish(std::vector<float>& audio, double sampleRate)
{
    removeDc(audio, sampleRate);
    fadeEdges(audio, sampleRate);
    normalisePeak(audio);
}

// 0 to 1 with zero slope at both ends: glides and fades that start and stop without a corner.
inline double smoothStep(double x)
{
    x = std::clamp(x, 0.0, 1.0);
    return x * x * (3.0 - 2.0 * x);
}

// Gain that takes the last 5 ms of a sound of `length` samples smoothly to zero, so that cutting a
// decayed tail leaves no step.
inline double endFade(int n, int length, double sampleRate)
{
    constexpr double fadeSeconds = 0.005;
    return smoothStep((length - n) / (fadeSeconds * sampleRate));
}
} // namespace DemoSignal
