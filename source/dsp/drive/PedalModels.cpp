/*
 * Runs one channel's network sample by sample; resetModel comes first, as the other methods here
 * dereference the record it sets.
 */
#include "dsp/drive/PedalModels.h"

void PedalModel::resetModel(Sound sound) noexcept
{
    network.record = &ModelWeights::modelRecord(sound);
    network.hidden.fill(0.0f);
    network.cell.fill(0.0f);
    // Stays zero until setConditioning rebuilds it, so a pedal sound needs that call after each
    // reset.
    network.effectiveBias.fill(0.0f);
    if (Sounds::isSynth(sound))
        shaper.reset(ModelWeights::shaperWeights(sound));
    lastNetworkOutput = 0.0f;
}

void PedalModel::setConditioning(float conditioning) noexcept
{
    PedalNetwork::setConditioning(*network.record, network, conditioning);
}

float PedalModel::stepModel(float x) noexcept
{
    lastNetworkOutput = PedalNetwork::conditionedStep(*network.record, network, x);
    return lastNetworkOutput;
}

float PedalModel::stepShapedModel(float x, double modelRate) noexcept
{
    const FrontEndFeatures features = shaper.frontEnd(x, modelRate);
    GateVector gates;
    PedalNetwork::shapedInput(*network.record, x, features.level, features.ramp, features.subOctave, gates);
    lastNetworkOutput = PedalNetwork::step(*network.record, network, gates);
    // The shaper adds band corrections to the network output; just after a reset they are 0.
    return shaper.shape(x, lastNetworkOutput, features);
}
