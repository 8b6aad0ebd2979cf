// One channel's pedal network: the LSTM of the selected model (1 to 5) and, for models 4 and 5,
// its front end and spectral shaper. The drive core calls it once per model-rate sample.
#pragma once

#include "dsp/drive/SpectralShaper.h"
#include "dsp/network/PedalNetwork.h"

class PedalModel
{
public:
    // Points the state at model `model` (1..5), clears the hidden and cell states and, for models
    // 4-5, puts the front end and shaper to their reset values with set A (model 4) or B (model 5).
    void resetModel(int model) noexcept;

    // Models 1-3: rebuilds the gate bias for a drive conditioning value 0..1.
    void setConditioning(float conditioning) noexcept;

    // Models 1-3: one network step on signal x.
    float stepModel(float x) noexcept;

    // Models 4-5: front end, network step and shaper on signal x; modelRate is the rate at which
    // the model currently runs.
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
