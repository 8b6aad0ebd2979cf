// Runs a nodal circuit as an oversampled audio effect: the input buffer drives a fixed source
// node, the circuit is solved once per oversampled step, and one node voltage (or the difference
// of two) comes back down to the base rate.
#pragma once

#include "NodalCircuit.h"

#include <vector>

namespace qmref
{

struct CircuitPorts
{
    int source; // fixed node carrying the input voltage
    int output; // node read as the output
    int outputReference = groundNode;
};

// From the operating point at zero input (solved first), processes `input` (volts at the base
// rate) and returns the output (volts at rateFactor times the base rate, multiplied by
// outputScale; rateFactor divides oversampling). `unconverged` receives the number of oversampled
// steps whose Newton iteration hit its cap.
std::vector<float> runCircuit(NodalCircuit& circuit, const CircuitPorts& ports, int oversampling,
                              double outputScale, const std::vector<float>& input, long& unconverged,
                              int rateFactor = 1);

// The base-rate `input` after the converter going up of a circuit oversampled `oversampling`
// times, kept at rateFactor times the base rate (every (oversampling / rateFactor)-th sample).
std::vector<float> circuitInputAt(int oversampling, int rateFactor, const std::vector<float>& input);

} // namespace qmref
