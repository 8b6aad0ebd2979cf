/*
 * Builds the fuzz as a node network and runs audio through it. The control value enters only as
 * the two pot resistances, yet build makes the whole network anew for each value. process then
 * hands that network to runCircuit with the node handles build stored.
 */
#include "FuzzReference.h"

#include "CircuitRunner.h"

#include <algorithm>

namespace qmref
{

void FuzzReference::build(double fuzz)
{
    using namespace FuzzParts;
    fuzz = std::clamp(fuzz, 0.0, 1.0);
    // Starting from an empty network keeps a repeated call from adding the parts twice; the
    // handles are all assigned again below.
    network = NodalCircuit();
    auto& c = network;
    auto& n = handles;
    const int rail = c.addFixedNode(supply);
    n.source = c.addFixedNode(0.0);
    n.sourceSide = c.addNode();
    n.q1Base = c.addNode();
    n.q1Collector = c.addNode();
    n.q2Emitter = c.addNode();
    n.wiper = c.addNode();
    n.q2Collector = c.addNode();
    n.junction = c.addNode();
    n.output = c.addNode();

    c.addResistor(n.source, n.sourceSide, sourceResistance);
    c.addCapacitor(n.sourceSide, n.q1Base, inputCoupling);
    c.addTransistor(n.q1Base, n.q1Collector, groundNode, germaniumPnp, true);
    c.addResistor(n.q1Collector, rail, q1CollectorLoad);
    c.addTransistor(n.q1Collector, n.q2Collector, n.q2Emitter, germaniumPnp, true);
    c.addResistor(n.q2Collector, n.junction, q2CollectorLoad);
    c.addResistor(n.junction, rail, outputTap);
    c.addResistor(n.q2Emitter, n.q1Base, feedbackResistor);
    // Full fuzz puts the wiper at the emitter: all of the pot bypassed.
    c.addResistor(n.q2Emitter, n.wiper, std::max((1.0 - fuzz) * fuzzPot, minimumPotShare));
    // At fuzz 0.5 both shares are 500 ohm. At 1.0 the upper one is held at 1 ohm and this one is
    // 1000 ohm, so neither reaches zero, where its conductance would be infinite.
    c.addResistor(n.wiper, groundNode, std::max(fuzz * fuzzPot, minimumPotShare));
    c.addCapacitor(n.wiper, groundNode, emitterBypass);
    c.addCapacitor(n.junction, n.output, outputCoupling);
    c.addResistor(n.output, groundNode, volumeLoad);
}

std::vector<float> FuzzReference::process(const std::vector<float>& input)
{
    return runCircuit(network, {handles.source, handles.output}, FuzzParts::oversampling,
                      FuzzParts::outputScale, input, unconverged, outputFactor);
}

} // namespace qmref
