/*
 * Drives a nodal circuit with a buffer of audio and collects its output as a signal around zero.
 * The input is upsampled, each fast sample becomes the source voltage for one time step, and the
 * response is decimated at the end. circuitInputAt takes the same way up but skips the circuit, so
 * its result can be set beside runCircuit's at the same rate.
 */
#include "CircuitRunner.h"

#include "Oversampler.h"
#include "ReferenceModel.h"

namespace qmref
{

std::vector<float> runCircuit(NodalCircuit& circuit, const CircuitPorts& ports, int oversampling,
                              double outputScale, const std::vector<float>& input, long& unconverged,
                              int rateFactor)
{
    const Oversampler oversampler = Oversampler::causal(oversampling);
    // An earlier run leaves the source at its last sample, so it returns to 0 V before the
    // operating point is solved.
    circuit.setFixedVoltage(ports.source, 0.0);
    circuit.solveOperatingPoint();
    circuit.setTimeStep(1.0 / (modelRate * oversampling));

    // The operating point's output is the circuit's rest level; only the signal is returned.
    const double rest = circuit.voltage(ports.output) - circuit.voltage(ports.outputReference);

    const std::vector<double> fast = oversampler.upsample(std::vector<double>(input.begin(), input.end()));
    std::vector<double> response(fast.size());
    unconverged = 0;
    for (size_t i = 0; i < fast.size(); ++i)
    {
        circuit.setFixedVoltage(ports.source, fast[i]);
        if (!circuit.step())
            ++unconverged;
        response[i] = circuit.voltage(ports.output) - circuit.voltage(ports.outputReference) - rest;
    }

    const std::vector<double> slow = oversampler.downsample(response, oversampling / rateFactor);
    std::vector<float> out(slow.size());
    for (size_t i = 0; i < slow.size(); ++i)
        out[i] = static_cast<float>(slow[i] * outputScale);
    return out;
}

std::vector<float> circuitInputAt(int oversampling, int rateFactor, const std::vector<float>& input)
{
    const std::vector<double> fast =
        Oversampler::causal(oversampling).upsample(std::vector<double>(input.begin(), input.end()));
    const size_t step = static_cast<size_t>(oversampling / rateFactor);
    // With oversampling 8 and rateFactor 2 the step is 4: samples 0, 4, 8 and so on are kept.
    std::vector<float> out(fast.size() / step);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<float>(fast[i * step]);
    return out;
}

} // namespace qmref
