// Everything the drive core keeps per channel for the pedal models: the network state, the two
// rate conversions, the gate detector, the gated-fuzz filters and the post-filter state.
#pragma once

#include "dsp/common/DspHelpers.h"
#include "dsp/common/TptFilters.h"
#include "dsp/drive/Antiderivative.h"
#include "dsp/drive/ModelResampler.h"
#include "dsp/drive/PedalModels.h"

#include <juce_dsp/juce_dsp.h>

struct ChannelModel
{
    PedalModel network;
    ChannelResampler resampler;

    float gateEnvelope = 0.0f;
    float gateGain = 1.0f;

    Dsp::FirstOrderTpt fuzzHighpass;
    Dsp::FirstOrderTpt fuzzLowpass;
    Dsp::StateVariableTpt fuzzFilter;

    Dsp::BiquadState<double> postFilter;

    // The drive-excess knee and the output clip of models 1-3, at twice the host rate.
    Dsp::OversampledCurve excessKnee;
    Dsp::OversampledCurve outputClip;

    // Takes over another channel's whole signal state (both prepared for the same rate): used when
    // two identical channels, of which only one was processed, become different. The filters are
    // plain copies of equal-sized objects, so nothing is allocated.
    void copyStateFrom(const ChannelModel& other) noexcept
    {
        network = other.network;
        resampler.copyStateFrom(other.resampler);
        gateEnvelope = other.gateEnvelope;
        gateGain = other.gateGain;
        fuzzHighpass = other.fuzzHighpass;
        fuzzLowpass = other.fuzzLowpass;
        fuzzFilter = other.fuzzFilter;
        postFilter = other.postFilter;
        excessKnee = other.excessKnee;
        outputClip = other.outputClip;
    }
};
