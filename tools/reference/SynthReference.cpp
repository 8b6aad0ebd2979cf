/*
 * Renders a synth voice by running the front end over the raw input at the base rate, then letting
 * its three values per sample steer a gate and two swept low-passes that work on the oversampled
 * signal. process uses the same interleaved array that features() gives outside callers, so the
 * sound and the network inputs come from one calculation.
 */
#include "SynthReference.h"

#include "Oversampler.h"

#include <algorithm>
#include <cmath>

namespace qmref
{

std::vector<float> SynthReference::features(const std::vector<float>& input)
{
    SynthFrontEnd frontEnd;
    std::vector<float> out;
    out.reserve(input.size() * 3);
    for (float x : input)
    {
        const auto f = frontEnd.step(x);
        out.push_back(f.level);
        out.push_back(f.onsetRamp);
        out.push_back(f.subOctave);
    }
    return out;
}

double SynthReference::dynamics(const SynthVoice& voice, double level)
{
    // The factor is 1 at L = 1.5. For Saw at L = 0.5 it is 10^(-0.3 x 30 x -1 / 20) = 10^0.45,
    // about 2.8; the clamp stops the boost growing further below L = 0.
    constexpr double levelRangeDb = 30.0, referenceLevel = 1.5;
    return std::pow(10.0, voice.levelTracking * levelRangeDb *
                              (std::clamp(level, 0.0, 2.0) - referenceLevel) / 20.0);
}

std::vector<float> SynthReference::process(const std::vector<float>& input)
{
    constexpr double pi = 3.14159265358979323846;
    constexpr int factor = SynthVoices::oversampling;
    const size_t n = input.size();
    const std::vector<float> f = features(input);

    // This is the linear-phase kind: being zero-phase, it keeps fastX[4i] in line with input
    // sample i, and so with that sample's features.
    const Oversampler oversampler(factor);
    const auto fastX = oversampler.upsample(std::vector<double>(input.begin(), input.end()));
    const double fastRate = modelRate * factor;
    const double maximumCutoff = 0.45 * modelRate;

    std::vector<double> y(fastX.size());
    double state1 = 0.0, state2 = 0.0;
    for (size_t i = 0; i < n; ++i)
    {
        const double level = f[3 * i], ramp = f[3 * i + 1], sub = f[3 * i + 2];
        const double opening =
            std::clamp((level - voice.gateClosed) / (voice.gateOpen - voice.gateClosed), 0.0, 1.0);
        const double gate = opening * opening * (3.0 - 2.0 * opening) * dynamics(voice, level);
        const double settle = std::clamp(1.0 - ramp, 0.0, 1.0);
        const double sweep =
            voice.sweepOctaves * settle * settle * std::clamp(level / voice.fullSweepLevel, 0.0, 1.0);
        const double cutoff = std::min(voice.baseCutoff * std::pow(2.0, sweep), maximumCutoff);
        const double g = std::tan(pi * cutoff / fastRate);
        const double share = g / (1.0 + g);

        for (int k = 0; k < factor; ++k)
        {
            const size_t j = i * factor + static_cast<size_t>(k);
            const double blend = voice.fuzzMix * std::tanh(voice.fuzzDrive * fastX[j]) + voice.subMix * sub;
            // The gate acts on the filters' input, so they ring out when it closes. Their states
            // carry over from sample to sample, so a cutoff change does not restart them.
            const double v1 = (gate * blend - state1) * share;
            const double y1 = v1 + state1;
            state1 = y1 + v1;
            const double v2 = (y1 - state2) * share;
            const double y2 = v2 + state2;
            state2 = y2 + v2;
            y[j] = y2;
        }
    }

    const auto slow = oversampler.downsample(y);
    std::vector<float> out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = static_cast<float>(slow[i] * voice.outputScale);
    return out;
}

} // namespace qmref
