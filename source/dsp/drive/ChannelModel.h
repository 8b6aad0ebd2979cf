// Everything the drive core keeps per channel for the pedal models: the network state, the two
// rate conversions, the post-filter state and the oversampled curves (the gate keeps its own).
#pragma once

#include "dsp/common/DspHelpers.h"
#include "dsp/drive/Antiderivative.h"
#include "dsp/drive/ModelResampler.h"
#include "dsp/drive/PedalModels.h"

#include <juce_dsp/juce_dsp.h>

struct ChannelModel
{
    PedalModel network;
    ChannelResampler resampler;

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
        postFilter = other.postFilter;
        excessKnee = other.excessKnee;
        outputClip = other.outputClip;
    }
};
