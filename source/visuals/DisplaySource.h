// What the centre display reads from the effect, and nothing more: the band peaks the audio thread
// raises (the display takes each with an exchange against 0), the chain's bypass flag and the
// Drive parameter, whose knob position sets the arcs' colour and reach.
#pragma once

#include <array>
#include <atomic>

namespace juce
{
class AudioProcessorParameter;
}

struct DisplaySource
{
    static constexpr int numBands = 5;

    std::array<std::atomic<float>, numBands>& bandPeaks;
    const std::atomic<bool>& bypassed;
    const juce::AudioProcessorParameter* drive = nullptr; // the arcs stay at rest without it
};
