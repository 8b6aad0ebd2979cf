/*
 * Builds the op-amp distortion as a node network and runs audio through it. The conditioning value
 * passes through gainShare into a single feedback resistor, and build recreates the network around
 * it. process feeds the result to runCircuit, reading the node after the low-pass.
 */
#include "MouseReference.h"

#include "CircuitRunner.h"

#include <algorithm>
#include <cmath>

namespace qmref
{

double MouseParts::gainShare(double conditioning)
{
    // Values outside 0..1 act as the nearest end, so the share stays between 0.01 and 1.
    conditioning = std::clamp(conditioning, 0.0, 1.0);
    return std::pow(10.0, 2.0 * (conditioning - 1.0));
}

void MouseReference::build(double conditioning)
{
    using namespace MouseParts;
    constexpr double twoPi = 6.283185307179586;
    network = NodalCircuit();
    auto& c = network;
    auto& n = handles;
    const int bias = c.addFixedNode(reference);
    // The clamp nodes sit one diode drop inside the swing limits: 9 - 1 - 0.55 = 7.45 V here and
    // 1.55 V below, so the diodes hold the compensation node to about 1..8 V.
    const int upperClamp = c.addFixedNode(supply - swingMargin - clampDrop);
    const int lowerClamp = c.addFixedNode(swingMargin + clampDrop);
    n.source = c.addFixedNode(0.0);
    n.coupled = c.addNode();
    n.plusInput = c.addNode();
    n.minusInput = c.addNode();
    n.compensationNode = c.addNode();
    n.opampOutput = c.addNode();
    n.trebleLeg = c.addNode();
    n.bassLeg = c.addNode();
    n.clipperSide = c.addNode();
    n.clipNode = c.addNode();
    n.output = c.addNode();

    c.addCapacitor(n.source, n.coupled, inputCoupling);
    c.addResistor(n.coupled, bias, biasResistor);
    c.addResistor(n.coupled, n.plusInput, inputStopper);
    c.addCapacitor(n.plusInput, groundNode, inputShunt);

    // Op-amp macro-model, referred to the mid-supply so the rest point is symmetric.
    const double transconductance = twoPi * gainBandwidth * compensation;
    c.addTransconductor(bias, n.compensationNode, n.plusInput, n.minusInput, transconductance, tailCurrent);
    c.addCapacitor(n.compensationNode, bias, compensation);
    // The transconductance is about 104 uS, which makes this leak about 1.9 Gohm.
    c.addResistor(n.compensationNode, bias, openLoopGain / transconductance);
    c.addDiode(n.compensationNode, upperClamp, clampDiode);
    c.addDiode(lowerClamp, n.compensationNode, clampDiode);
    // The output node is also the minus input, so the current is (compensation - output) / 50 ohm:
    // a follower with that output resistance.
    c.addTransconductor(bias, n.opampOutput, n.compensationNode, n.opampOutput, 1.0 / outputResistance, 0.0);

    // At conditioning 0.5 this is 1 + 100000 x 0.1 = 10001 ohm.
    c.addResistor(n.opampOutput, n.minusInput, minimumGainResistance + gainPot * gainShare(conditioning));
    c.addCapacitor(n.opampOutput, n.minusInput, feedbackCapacitor);
    c.addResistor(n.minusInput, n.trebleLeg, trebleLegResistor);
    c.addCapacitor(n.trebleLeg, groundNode, trebleLegCapacitor);
    c.addResistor(n.minusInput, n.bassLeg, bassLegResistor);
    c.addCapacitor(n.bassLeg, groundNode, bassLegCapacitor);

    c.addCapacitor(n.opampOutput, n.clipperSide, clipperCoupling);
    c.addResistor(n.clipperSide, n.clipNode, clipperResistor);
    c.addDiode(n.clipNode, groundNode, siliconDiode);
    // The second diode faces the other way, so both half-waves are clipped.
    c.addDiode(groundNode, n.clipNode, siliconDiode);
    c.addResistor(n.clipNode, n.output, filterResistor);
    c.addCapacitor(n.output, groundNode, filterCapacitor);
}

std::vector<float> MouseReference::process(const std::vector<float>& input)
{
    return runCircuit(network, {handles.source, handles.output}, MouseParts::oversampling,
                      MouseParts::outputScale, input, unconverged, outputFactor);
}

} // namespace qmref
