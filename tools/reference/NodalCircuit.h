// A small transient circuit simulator for the reference pedals: modified nodal analysis with
// trapezoidal capacitor companions, solved per time step by a damped Newton-Raphson iteration.
//
// Node voltages are the unknowns; supply rails, ground and the signal source are fixed nodes whose
// voltage is set from outside. Devices: resistors, capacitors, junction diodes (Shockley), bipolar
// transistors (Ebers-Moll transport model, NPN or PNP) and transconductors (a current set by a
// controlling voltage, linear or with a tanh current limit, the core of the op-amp macro-model).
// Everything is double precision; the systems are small (a dozen nodes), so a dense Gaussian
// elimination is the fastest exact solver.
#pragma once

#include <vector>

namespace qmref
{

// Node handles: 0, 1, ... are unknown nodes; ground and fixed nodes are negative.
constexpr int groundNode = -1;

constexpr double thermalVoltage = 0.02585; // V, at about 27 degrees C

struct DiodeParameters
{
    double saturationCurrent; // A
    double emissionCoefficient;
};

struct TransistorParameters
{
    double saturationCurrent; // A
    double forwardBeta;
    double reverseBeta;
    double emissionCoefficient = 1.0; // of both junctions
};

class NodalCircuit
{
public:
    int addNode();
    int addFixedNode(double volts);
    void setFixedVoltage(int node, double volts);

    int addResistor(int a, int b, double ohms);
    void setResistance(int resistor, double ohms);
    void addCapacitor(int a, int b, double farads);
    void addDiode(int anode, int cathode, DiodeParameters parameters);
    void addTransistor(int base, int collector, int emitter, TransistorParameters parameters, bool pnp);

    // Draws current i from node `from` and delivers it to node `to`, with i = gm (v(plus) - v(minus))
    // when currentLimit <= 0, else i = currentLimit tanh(gm (v(plus) - v(minus)) / currentLimit).
    void addTransconductor(int from, int to, int plus, int minus, double gm, double currentLimit);

    // Operating point with the capacitors open; sets the capacitor states from it. Returns false
    // when the iteration did not converge.
    bool solveOperatingPoint();

    // Time step for the transient solution (seconds); keeps the node voltages.
    void setTimeStep(double seconds);

    // One trapezoidal time step with the fixed nodes as set. Returns false when Newton did not
    // converge within its iteration cap (the last iterate is kept, so the output stays finite).
    bool step();

    double voltage(int node) const;
    int nodeCount() const { return static_cast<int>(voltages.size()); }

private:
    struct Resistor
    {
        int a, b;
        double conductance;
    };
    struct Capacitor
    {
        int a, b;
        double farads;
        double previousVoltage = 0.0;
        double previousCurrent = 0.0;
    };
    struct Diode
    {
        int anode, cathode;
        DiodeParameters parameters;
    };
    struct Transistor
    {
        int base, collector, emitter;
        TransistorParameters parameters;
        double polarity; // +1 NPN, -1 PNP
    };
    struct Transconductor
    {
        int from, to, plus, minus;
        double gm, currentLimit;
    };

    bool newton(bool transient, int maxIterations);
    void assemble(bool transient);
    void addCurrent(int node, double amps);
    void addConductance(int row, int column, double siemens);
    bool solveLinearSystem();

    std::vector<double> voltages, fixedVoltages;
    std::vector<Resistor> resistors;
    std::vector<Capacitor> capacitors;
    std::vector<Diode> diodes;
    std::vector<Transistor> transistors;
    std::vector<Transconductor> transconductors;

    std::vector<double> jacobian, residual, delta;
    double timeStep = 1.0 / 176400.0;
};

} // namespace qmref
