// Test helpers: drive a reference circuit's source node with a sine at the oversampled rate and
// measure node voltages (amplitude and phase of the fundamental, extremes, largest slope) over the
// last whole periods, after the start-up has settled.
#pragma once

#include "NodalCircuit.h"

#include <cmath>
#include <complex>
#include <vector>

namespace qmref::test
{

constexpr double pi = 3.14159265358979323846;

struct NodeTrace
{
    std::complex<double> fundamental; // phasor of the fundamental, volts
    double minimum = 0.0, maximum = 0.0;
    double largestSlope = 0.0; // volts per second
};

// Runs `periods` periods of amplitude x sin(2 pi f t) from the operating point at `rate` steps per
// second and measures each node over the last `measured` periods.
inline std::vector<NodeTrace> driveSine(NodalCircuit& circuit, int source, const std::vector<int>& nodes,
                                        double frequency, double amplitude, double rate, int periods,
                                        int measured)
{
    circuit.setFixedVoltage(source, 0.0);
    circuit.solveOperatingPoint();
    circuit.setTimeStep(1.0 / rate);
    const long stepsPerPeriod = std::lround(rate / frequency);
    const double exactFrequency = rate / static_cast<double>(stepsPerPeriod);
    const long total = stepsPerPeriod * periods, start = stepsPerPeriod * (periods - measured);

    std::vector<NodeTrace> traces(nodes.size());
    std::vector<double> previous(nodes.size(), 0.0);
    for (size_t k = 0; k < nodes.size(); ++k)
        traces[k].minimum = traces[k].maximum = circuit.voltage(nodes[k]);
    for (long i = 1; i <= total; ++i)
    {
        const double phase = 2.0 * pi * exactFrequency * static_cast<double>(i) / rate;
        circuit.setFixedVoltage(source, amplitude * std::sin(phase));
        circuit.step();
        for (size_t k = 0; k < nodes.size(); ++k)
        {
            const double v = circuit.voltage(nodes[k]);
            if (i > start)
            {
                auto& t = traces[k];
                t.fundamental += v * std::polar(2.0 / static_cast<double>(total - start), -phase);
                t.minimum = i == start + 1 ? v : std::min(t.minimum, v);
                t.maximum = i == start + 1 ? v : std::max(t.maximum, v);
                t.largestSlope = std::max(t.largestSlope, std::abs(v - previous[k]) * rate);
            }
            previous[k] = v;
        }
    }
    // The DFT above is of sin: rotate so that the source itself has phase 0 (a phasor of -j A).
    for (auto& t : traces)
        t.fundamental *= std::complex<double>(0.0, 1.0);
    return traces;
}

inline double decibels(double ratio)
{
    return 20.0 * std::log10(ratio);
}

} // namespace qmref::test
