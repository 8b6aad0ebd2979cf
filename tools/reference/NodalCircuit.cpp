#include "NodalCircuit.h"

#include <algorithm>
#include <cmath>

namespace qmref
{
namespace
{
// Newton control: a step larger than this (volts, per node) is scaled down, which keeps the
// exponentials of the junctions from overshooting; convergence when every node moved less.
constexpr double maxNewtonStep = 0.4;
constexpr double convergenceVolts = 1e-9;
constexpr int transientIterationCap = 100;
constexpr int operatingPointIterationCap = 2000;

// Every node has this conductance to ground, so a node reached only through capacitors still has
// a defined operating point (1 pS: far below any conductance of the circuits, including the
// op-amp model's open-loop leak of about 2 GOhm).
constexpr double minimumConductance = 1e-12;

// Junction exponentials are continued linearly above this argument, which keeps far-off Newton
// iterates finite without changing any converged solution of the circuits here.
constexpr double maxExponent = 60.0;

// exp(x) and its derivative, linear above maxExponent.
inline void limitedExp(double x, double& value, double& slope)
{
    if (x < maxExponent)
    {
        value = std::exp(x);
        slope = value;
        return;
    }
    const double edge = std::exp(maxExponent);
    value = edge * (1.0 + x - maxExponent);
    slope = edge;
}
} // namespace

int NodalCircuit::addNode()
{
    voltages.push_back(0.0);
    return static_cast<int>(voltages.size()) - 1;
}

int NodalCircuit::addFixedNode(double volts)
{
    fixedVoltages.push_back(volts);
    // Handles -2, -3, ...; -1 stays ground.
    return -2 - (static_cast<int>(fixedVoltages.size()) - 1);
}

void NodalCircuit::setFixedVoltage(int node, double volts)
{
    fixedVoltages[static_cast<size_t>(-2 - node)] = volts;
}

int NodalCircuit::addResistor(int a, int b, double ohms)
{
    resistors.push_back({a, b, 1.0 / ohms});
    return static_cast<int>(resistors.size()) - 1;
}

void NodalCircuit::setResistance(int resistor, double ohms)
{
    resistors[static_cast<size_t>(resistor)].conductance = 1.0 / ohms;
}

void NodalCircuit::addCapacitor(int a, int b, double farads)
{
    capacitors.push_back({a, b, farads});
}

void NodalCircuit::addDiode(int anode, int cathode, DiodeParameters parameters)
{
    diodes.push_back({anode, cathode, parameters});
}

void NodalCircuit::addTransistor(int base, int collector, int emitter, TransistorParameters parameters,
                                 bool pnp)
{
    transistors.push_back({base, collector, emitter, parameters, pnp ? -1.0 : 1.0});
}

void NodalCircuit::addTransconductor(int from, int to, int plus, int minus, double gm, double currentLimit)
{
    transconductors.push_back({from, to, plus, minus, gm, currentLimit});
}

double NodalCircuit::voltage(int node) const
{
    if (node >= 0)
        return voltages[static_cast<size_t>(node)];
    if (node == groundNode)
        return 0.0;
    return fixedVoltages[static_cast<size_t>(-2 - node)];
}

void NodalCircuit::setTimeStep(double seconds)
{
    timeStep = seconds;
}

bool NodalCircuit::solveOperatingPoint()
{
    const bool converged = newton(false, operatingPointIterationCap);
    for (auto& capacitor : capacitors)
    {
        capacitor.previousVoltage = voltage(capacitor.a) - voltage(capacitor.b);
        capacitor.previousCurrent = 0.0;
    }
    return converged;
}

bool NodalCircuit::step()
{
    const bool converged = newton(true, transientIterationCap);
    const double companion = 2.0 / timeStep;
    for (auto& capacitor : capacitors)
    {
        const double v = voltage(capacitor.a) - voltage(capacitor.b);
        capacitor.previousCurrent =
            companion * capacitor.farads * (v - capacitor.previousVoltage) - capacitor.previousCurrent;
        capacitor.previousVoltage = v;
    }
    return converged;
}

void NodalCircuit::addCurrent(int node, double amps)
{
    if (node >= 0)
        residual[static_cast<size_t>(node)] += amps;
}

void NodalCircuit::addConductance(int row, int column, double siemens)
{
    if (row >= 0 && column >= 0)
        jacobian[static_cast<size_t>(row) * voltages.size() + static_cast<size_t>(column)] += siemens;
}

// Residual = sum of the currents leaving each unknown node; Jacobian = its derivative by the node
// voltages.
void NodalCircuit::assemble(bool transient)
{
    const size_t n = voltages.size();
    std::fill(jacobian.begin(), jacobian.end(), 0.0);
    std::fill(residual.begin(), residual.end(), 0.0);

    auto branch = [this](int a, int b, double current, double conductance)
    {
        addCurrent(a, current);
        addCurrent(b, -current);
        addConductance(a, a, conductance);
        addConductance(a, b, -conductance);
        addConductance(b, a, -conductance);
        addConductance(b, b, conductance);
    };

    for (size_t i = 0; i < n; ++i)
    {
        residual[i] += minimumConductance * voltages[i];
        jacobian[i * n + i] += minimumConductance;
    }

    for (const auto& r : resistors)
        branch(r.a, r.b, r.conductance * (voltage(r.a) - voltage(r.b)), r.conductance);

    if (transient)
    {
        // Trapezoidal rule: i_n = (2C / T)(v_n - v_{n-1}) - i_{n-1}.
        const double companion = 2.0 / timeStep;
        for (const auto& c : capacitors)
        {
            const double g = companion * c.farads;
            const double v = voltage(c.a) - voltage(c.b);
            branch(c.a, c.b, g * (v - c.previousVoltage) - c.previousCurrent, g);
        }
    }

    for (const auto& d : diodes)
    {
        const double nVt = d.parameters.emissionCoefficient * thermalVoltage;
        double e, slope;
        limitedExp((voltage(d.anode) - voltage(d.cathode)) / nVt, e, slope);
        const double current = d.parameters.saturationCurrent * (e - 1.0);
        branch(d.anode, d.cathode, current, d.parameters.saturationCurrent * slope / nVt);
    }

    for (const auto& q : transistors)
    {
        // Ebers-Moll transport model in the NPN sense; a PNP is the same with every voltage and
        // current reversed.
        const double p = q.polarity;
        const double is = q.parameters.saturationCurrent;
        const double nVt = q.parameters.emissionCoefficient * thermalVoltage;
        const double vbe = p * (voltage(q.base) - voltage(q.emitter));
        const double vbc = p * (voltage(q.base) - voltage(q.collector));
        double ef, sf, er, sr;
        limitedExp(vbe / nVt, ef, sf);
        limitedExp(vbc / nVt, er, sr);
        const double bf = q.parameters.forwardBeta, br = q.parameters.reverseBeta;

        const double ic = is * (ef - er) - is / br * (er - 1.0);
        const double ib = is / bf * (ef - 1.0) + is / br * (er - 1.0);
        // Derivatives by vbe and vbc.
        const double dIcBe = is * sf / nVt;
        const double dIcBc = -is * sr / nVt * (1.0 + 1.0 / br);
        const double dIbBe = is / bf * sf / nVt;
        const double dIbBc = is / br * sr / nVt;

        // Currents into the collector and base terminals leave those nodes; the emitter returns
        // their sum. In node-voltage terms (p folds back in twice, so the conductances keep sign):
        // vbe = p (vB - vE), vbc = p (vB - vC).
        addCurrent(q.collector, p * ic);
        addCurrent(q.base, p * ib);
        addCurrent(q.emitter, -p * (ic + ib));

        const int terminals[3] = {q.collector, q.base, q.emitter};
        const double dBe[3] = {dIcBe, dIbBe, -(dIcBe + dIbBe)};
        const double dBc[3] = {dIcBc, dIbBc, -(dIcBc + dIbBc)};
        for (int t = 0; t < 3; ++t)
        {
            // d/dvB = dBe + dBc, d/dvE = -dBe, d/dvC = -dBc.
            addConductance(terminals[t], q.base, dBe[t] + dBc[t]);
            addConductance(terminals[t], q.emitter, -dBe[t]);
            addConductance(terminals[t], q.collector, -dBc[t]);
        }
    }

    for (const auto& g : transconductors)
    {
        const double control = voltage(g.plus) - voltage(g.minus);
        double current = g.gm * control, slope = g.gm;
        if (g.currentLimit > 0.0)
        {
            const double t = std::tanh(current / g.currentLimit);
            current = g.currentLimit * t;
            slope = g.gm * (1.0 - t * t);
        }
        addCurrent(g.from, current);
        addCurrent(g.to, -current);
        addConductance(g.from, g.plus, slope);
        addConductance(g.from, g.minus, -slope);
        addConductance(g.to, g.plus, -slope);
        addConductance(g.to, g.minus, slope);
    }
}

bool NodalCircuit::newton(bool transient, int maxIterations)
{
    const size_t n = voltages.size();
    jacobian.resize(n * n);
    residual.resize(n);
    delta.resize(n);

    for (int iteration = 1; iteration <= maxIterations; ++iteration)
    {
        assemble(transient);
        if (!solveLinearSystem())
            return false;
        double largest = 0.0;
        for (size_t i = 0; i < n; ++i)
            largest = std::max(largest, std::abs(delta[i]));
        const double scale = largest > maxNewtonStep ? maxNewtonStep / largest : 1.0;
        for (size_t i = 0; i < n; ++i)
            voltages[i] -= scale * delta[i];
        if (largest < convergenceVolts)
            return true;
    }
    return false;
}

// Solves jacobian * delta = residual by Gaussian elimination with partial pivoting (in place).
bool NodalCircuit::solveLinearSystem()
{
    const size_t n = voltages.size();
    auto at = [this, n](size_t r, size_t c) -> double& { return jacobian[r * n + c]; };
    for (size_t i = 0; i < n; ++i)
        delta[i] = residual[i];

    for (size_t col = 0; col < n; ++col)
    {
        size_t pivot = col;
        for (size_t r = col + 1; r < n; ++r)
            if (std::abs(at(r, col)) > std::abs(at(pivot, col)))
                pivot = r;
        if (at(pivot, col) == 0.0)
            return false;
        if (pivot != col)
        {
            for (size_t c = 0; c < n; ++c)
                std::swap(at(col, c), at(pivot, c));
            std::swap(delta[col], delta[pivot]);
        }
        const double inverse = 1.0 / at(col, col);
        for (size_t r = col + 1; r < n; ++r)
        {
            const double factor = at(r, col) * inverse;
            if (factor == 0.0)
                continue;
            for (size_t c = col; c < n; ++c)
                at(r, c) -= factor * at(col, c);
            delta[r] -= factor * delta[col];
        }
    }
    for (size_t i = n; i-- > 0;)
    {
        double sum = delta[i];
        for (size_t c = i + 1; c < n; ++c)
            sum -= at(i, c) * delta[c];
        delta[i] = sum / at(i, i);
    }
    return true;
}

} // namespace qmref
