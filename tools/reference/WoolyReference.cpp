/*
 * Builds the netlist of a four-stage transistor circuit and hands it to runCircuit, which renders
 * the input between the source and output nodes. A conditioning change goes through build, which
 * replaces the whole network and refills the node handles that process and the tests read.
 * Conditioning alters only the two resistances around the sustain wiper; the other parts keep
 * fixed values.
 */
#include "WoolyReference.h"

#include "CircuitRunner.h"

#include <algorithm>
#include <cmath>

namespace qmref
{

// The share is exponential in the conditioning: 0.5 gives the exponent -0.5 - 1.0 x 0.5 = -1, so a
// share of 0.1. The clamp keeps it between about 0.032 and 0.316 for inputs outside 0 to 1.
double WoolyParts::sustainShare(double conditioning)
{
    conditioning = std::clamp(conditioning, 0.0, 1.0);
    return std::pow(10.0,
                    -sustainTopDecades - (sustainRangeDecades - sustainTopDecades) * (1.0 - conditioning));
}

// Without clipping, diodeSide stays at groundNode, so it is a meaningful probe point only on the
// two clipping stages.
WoolyReference::Stage WoolyReference::addShuntFeedbackStage(int supplyNode, bool clipping)
{
    using namespace WoolyParts;
    auto& c = network;
    Stage s{c.addNode(), c.addNode(), c.addNode(), groundNode};
    c.addTransistor(s.base, s.collector, s.emitter, siliconNpn, false);
    c.addResistor(s.collector, s.base, collectorToBase);
    c.addResistor(s.base, groundNode, baseToGround);
    c.addResistor(supplyNode, s.collector, collectorLoad);
    c.addResistor(s.emitter, groundNode, emitterResistor);
    c.addCapacitor(s.collector, s.base, millerCapacitor);
    if (clipping)
    {
        s.diodeSide = c.addNode();
        // The capacitor blocks DC. At rest the collector sits almost 4 V above the base, and a
        // diode joined directly across them would conduct and shift the bias.
        c.addCapacitor(s.base, s.diodeSide, clipperCapacitor);
        c.addDiode(s.diodeSide, s.collector, siliconDiode);
        c.addDiode(s.collector, s.diodeSide, siliconDiode);
    }
    return s;
}

void WoolyReference::build(double conditioning)
{
    using namespace WoolyParts;
    // Starting from an empty circuit keeps a repeated call from adding a second set of parts, and
    // drops any state the old network held.
    network = NodalCircuit();
    auto& c = network;
    auto& n = handles;
    const int rail = c.addFixedNode(supply);
    n.source = c.addFixedNode(0.0);

    n.inputSide = c.addNode();
    c.addResistor(n.source, n.inputSide, inputSeries);
    n.booster = addShuntFeedbackStage(rail, false);
    c.addCapacitor(n.inputSide, n.booster.base, coupling);

    const double share = sustainShare(conditioning);
    n.sustainTop = c.addNode();
    n.sustainWiper = c.addNode();
    n.sustainSide = c.addNode();
    c.addCapacitor(n.booster.collector, n.sustainTop, coupling);
    // At conditioning 0.5 this is 1 k + 0.9 x 100 k = 91 k, above 10 k from wiper to ground.
    c.addResistor(n.sustainTop, n.sustainWiper,
                  sustainSeries + std::max((1.0 - share) * sustainPot, minimumPotShare));
    c.addResistor(n.sustainWiper, groundNode, std::max(share * sustainPot, minimumPotShare));
    c.addCapacitor(n.sustainWiper, n.sustainSide, coupling);

    n.clipper1 = addShuntFeedbackStage(rail, true);
    c.addResistor(n.sustainSide, n.clipper1.base, sustainToClipper);
    n.clipper2 = addShuntFeedbackStage(rail, true);
    c.addCapacitor(n.clipper1.collector, n.clipper2.base, coupling);

    n.toneInput = c.addNode();
    n.lowpassLeg = c.addNode();
    n.highpassLeg = c.addNode();
    n.toneWiper = c.addNode();
    c.addCapacitor(n.clipper2.collector, n.toneInput, coupling);
    c.addResistor(n.toneInput, n.lowpassLeg, lowpassResistor);
    c.addCapacitor(n.lowpassLeg, groundNode, lowpassCapacitor);
    c.addCapacitor(n.toneInput, n.highpassLeg, highpassCapacitor);
    c.addResistor(n.highpassLeg, groundNode, highpassResistor);
    c.addResistor(n.lowpassLeg, n.toneWiper, 0.5 * blendPot);
    c.addResistor(n.toneWiper, n.highpassLeg, 0.5 * blendPot);

    auto& o = n.outputStage;
    o = {c.addNode(), c.addNode(), c.addNode(), groundNode};
    c.addCapacitor(n.toneWiper, o.base, coupling);
    c.addTransistor(o.base, o.collector, o.emitter, siliconNpn, false);
    // Unlike the other stages, the base is biased from the rail, not from its own collector, so
    // this stage has no shunt feedback.
    c.addResistor(rail, o.base, outputBiasUpper);
    c.addResistor(o.base, groundNode, outputBiasLower);
    c.addResistor(rail, o.collector, outputCollectorLoad);
    c.addResistor(o.emitter, groundNode, outputEmitterResistor);
    n.output = c.addNode();
    c.addCapacitor(o.collector, n.output, coupling);
    c.addResistor(n.output, groundNode, outputLoad);
}

std::vector<float> WoolyReference::process(const std::vector<float>& input)
{
    return runCircuit(network, {handles.source, handles.output}, WoolyParts::oversampling,
                      WoolyParts::outputScale, input, unconverged, outputFactor);
}

} // namespace qmref
