// One channel's network: the LSTM of the selected sound and, for the synth sounds, its front end
// and spectral shaper. The drive core calls it once per model-rate sample.
#pragma once

#include "dsp/drive/Sound.h"
#include "dsp/drive/SpectralShaper.h"
#include "dsp/network/PedalNetwork.h"

class PedalModel
{
public:
    // Points the state at the network of `sound` (not Warp), clears the hidden and cell states and,
    // for a synth sound, puts the front end and shaper to their reset values with its shaper set.
    void resetModel(Sound sound) noexcept;

    // Pedal sounds: rebuilds the gate bias for a drive conditioning value 0..1.
    void setConditioning(float conditioning) noexcept;

    // Pedal sounds: one network step on signal x.
    float stepModel(float x) noexcept;

    // Synth sounds: front end, network step and shaper on signal x; modelRate is the rate at which
    // the network currently runs.
    float stepShapedModel(float x, double modelRate) noexcept;

    float timeSinceOnset() const noexcept { return shaper.timeSinceOnset(); }

    const LstmState& getNetworkState() const noexcept { return network; }
    const SpectralShaper& getShaper() const noexcept { return shaper; }
    // The LSTM's own output of the last step, before the shaper.
    float getLastNetworkOutput() const noexcept { return lastNetworkOutput; }

private:
    LstmState network;
    SpectralShaper shaper;
    float lastNetworkOutput = 0.0f;
};
