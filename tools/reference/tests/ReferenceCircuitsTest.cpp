// The circuit references against figures worked out by hand: rest points from the device
// equations, small-signal gains from phasor analysis of the linearised circuit, and the levels at
// which the clippers, the op-amp's slew limit and the output stages stop a growing signal.
#include "CircuitProbe.h"
#include "FuzzReference.h"
#include "MouseReference.h"
#include "Oversampler.h"
#include "WoolyReference.h"

#include <gtest/gtest.h>

#include <functional>

using namespace qmref;
using namespace qmref::test;
using Complex = std::complex<double>;

namespace
{
// Root of a function that is negative below it and positive above, by bisection.
double bisect(const std::function<double(double)>& f, double low, double high)
{
    for (int i = 0; i < 200; ++i)
    {
        const double middle = 0.5 * (low + high);
        (f(middle) > 0.0 ? high : low) = middle;
    }
    return 0.5 * (low + high);
}

Complex parallel(Complex a, Complex b)
{
    return a * b / (a + b);
}

Complex capacitor(double farads, double frequency)
{
    return 1.0 / Complex(0.0, 2.0 * pi * frequency * farads);
}

// Forward-active transistor with a reverse-biased base-collector junction: the Ebers-Moll currents
// for a given emitter-base drive exp(vbe / n Vt).
struct ActiveTransistor
{
    double collector, base, emitter;
};

ActiveTransistor forwardActive(const TransistorParameters& q, double junctionExponential)
{
    const double is = q.saturationCurrent;
    const double collector = is * junctionExponential + is / q.reverseBeta;
    const double base = is / q.forwardBeta * (junctionExponential - 1.0) - is / q.reverseBeta;
    return {collector, base, collector + base};
}

double oversampledRate(int factor)
{
    return modelRate * factor;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Model 1, two-transistor feedback fuzz.

namespace
{
struct FuzzRestPoint
{
    double q1Base, q2Emitter, q1Collector, q2Collector, q1Current, q2Current;
};

// Hand solution of the rest point: both transistors forward-active, so everything follows from
// Q1's emitter-base voltage; the one remaining equation is Kirchhoff's current law at Q1's
// collector, solved by bisection.
FuzzRestPoint fuzzRestPoint()
{
    using namespace FuzzParts;
    const auto& q = germaniumPnp;
    const double nVt = q.emissionCoefficient * thermalVoltage;
    FuzzRestPoint p{};
    auto collectorNode = [&](double veb1)
    {
        const auto q1 = forwardActive(q, std::exp(veb1 / nVt));
        p.q1Base = -veb1;
        p.q2Emitter = p.q1Base - feedbackResistor * q1.base; // Q1's base current leaves through the 100 k
        const double q2EmitterCurrent = -p.q2Emitter / fuzzPot + q1.base;
        // Q2's emitter current fixes its junction: is e (1 + 1/bf) - is/bf = ie.
        const double e2 = (q2EmitterCurrent + q.saturationCurrent / q.forwardBeta) /
                          (q.saturationCurrent * (1.0 + 1.0 / q.forwardBeta));
        const auto q2 = forwardActive(q, e2);
        p.q1Collector = p.q2Emitter - nVt * std::log(e2);
        p.q2Collector = supply + (q2CollectorLoad + outputTap) * q2.collector;
        p.q1Current = q1.collector;
        p.q2Current = q2.collector;
        return q1.collector + q2.base - (p.q1Collector - supply) / q1CollectorLoad;
    };
    collectorNode(bisect(collectorNode, 0.05, 0.4));
    return p;
}
} // namespace

TEST(FuzzReference, RestPointMatchesTheHandSolution)
{
    FuzzReference fuzz;
    auto& circuit = fuzz.circuit();
    const auto& n = fuzz.nodes();
    ASSERT_TRUE(circuit.solveOperatingPoint());
    const auto expected = fuzzRestPoint();

    EXPECT_NEAR(circuit.voltage(n.q1Base), expected.q1Base, 1e-4);
    EXPECT_NEAR(circuit.voltage(n.q2Emitter), expected.q2Emitter, 1e-4);
    EXPECT_NEAR(circuit.voltage(n.q1Collector), expected.q1Collector, 1e-4);
    EXPECT_NEAR(circuit.voltage(n.q2Collector), expected.q2Collector, 1e-3);
    // Where the circuit is meant to sit: Q2's collector near half the supply, Q1's collector a
    // little below Q2's emitter.
    EXPECT_NEAR(circuit.voltage(n.q2Collector), -4.5, 0.5);
    EXPECT_LT(circuit.voltage(n.q1Collector), -0.6);
    EXPECT_GT(circuit.voltage(n.q1Collector), -1.5);
}

// With the emitter pot unbypassed (fuzz 0) the pair is an inverting amplifier: Q1 with Q2 as an
// emitter follower inside a 100 k shunt-feedback loop around a 4.7 k source, the output taken as
// Q2's signal current through the 470 ohm tap. Hybrid-pi parameters from the rest point.
TEST(FuzzReference, SmallSignalGainAtZeroFuzzMatchesTheHybridPiAnalysis)
{
    using namespace FuzzParts;
    FuzzReference fuzz;
    fuzz.setConditioning(0.0);
    const auto rest = fuzzRestPoint();
    const double nVt = germaniumPnp.emissionCoefficient * thermalVoltage;
    const double beta = germaniumPnp.forwardBeta;
    const double frequency = 1000.0;

    const double gm1 = rest.q1Current / nVt, gm2 = rest.q2Current / nVt;
    const double rpi1 = beta / gm1, rpi2 = beta / gm2;
    const double emitterLoad = 1.0 / (1.0 / fuzzPot + 1.0 / feedbackResistor);
    const double q2Input = rpi2 + (beta + 1.0) * emitterLoad;
    const double followerGain = (beta + 1.0) * emitterLoad / q2Input;
    const double q1Gain = gm1 / (1.0 / q1CollectorLoad + 1.0 / q2Input);
    const double loopGain = q1Gain * followerGain;
    const Complex source = sourceResistance + capacitor(inputCoupling, frequency);
    // Kirchhoff at Q1's base: (vs - vb)/Zs + (-A vb - vb)/Rf - vb/rpi1 = 0.
    const Complex base = (1.0 / source) / (1.0 / source + (1.0 + loopGain) / feedbackResistor + 1.0 / rpi1);
    const Complex emitter = -loopGain * base;
    const double tap = 1.0 / (1.0 / outputTap + 1.0 / volumeLoad);
    const double expected = std::abs(emitter / emitterLoad * (beta / (beta + 1.0)) * tap);

    const auto traces = driveSine(fuzz.circuit(), fuzz.nodes().source, {fuzz.nodes().output}, frequency, 1e-4,
                                  oversampledRate(oversampling), 30, 10);
    EXPECT_NEAR(decibels(std::abs(traces[0].fundamental) / 1e-4), decibels(expected), 0.3);
    EXPECT_NEAR(expected, 8.4, 0.5); // about (100 k / 4.7 k) x (470 / 1 k), less the finite loop gain
}

// Q2 switches between cut-off (no current in the tap) and saturation (at most 9 V across the
// 8.67 k collector load): the output can swing at most 470 / 8670 x 9 V = 0.488 V peak to peak,
// whatever the drive. Full fuzz reaches most of it already at a 50 mV input.
TEST(FuzzReference, OutputSwingIsBoundedByTheCollectorTap)
{
    using namespace FuzzParts;
    const double ceiling = outputTap / (q2CollectorLoad + outputTap) * -supply;
    for (double amplitude : {0.05, 0.5})
    {
        FuzzReference fuzz;
        fuzz.setConditioning(1.0);
        const auto traces = driveSine(fuzz.circuit(), fuzz.nodes().source, {fuzz.nodes().output}, 500.0,
                                      amplitude, oversampledRate(oversampling), 12, 4);
        const double swing = traces[0].maximum - traces[0].minimum;
        EXPECT_LT(swing, ceiling) << amplitude;
        EXPECT_GT(swing, 0.6 * ceiling) << amplitude;
    }
}

TEST(FuzzReference, ProcessConvergesEverywhereAndReturnsToRest)
{
    std::vector<float> input(4000 + 22050, 0.0f);
    for (size_t i = 0; i < 4000; ++i)
        input[i] = static_cast<float>(0.8 * std::sin(2.0 * pi * 330.0 * static_cast<double>(i) / modelRate));
    FuzzReference fuzz;
    fuzz.setConditioning(1.0);
    const auto output = fuzz.process(input);
    ASSERT_EQ(output.size(), input.size());
    EXPECT_EQ(fuzz.unconvergedSteps(), 0);
    float peak = 0.0f;
    for (size_t i = 0; i < 4000; ++i)
        peak = std::max(peak, std::abs(output[i]));
    EXPECT_GT(peak, 0.1f);
    // The output is AC coupled: half a second into the silence it is back near 0 (the coupling
    // and bypass capacitors recharge over tens of milliseconds after the bias shift of hard drive).
    EXPECT_LT(std::abs(output[output.size() - 1000]), 0.05f * peak);
}

// ---------------------------------------------------------------------------------------------
// Model 2, op-amp gain stage with a diode clipper.

TEST(MouseReference, RestPointSitsAtHalfSupplyWithTheClipperAtGround)
{
    MouseReference mouse;
    auto& circuit = mouse.circuit();
    const auto& n = mouse.nodes();
    ASSERT_TRUE(circuit.solveOperatingPoint());
    // The feedback network is open at DC (capacitors in both legs): a unity-gain follower of the
    // 4.5 V bias. The 1 pS node leaks shift it by microvolts only.
    EXPECT_NEAR(circuit.voltage(n.opampOutput), MouseParts::reference, 1e-3);
    EXPECT_NEAR(circuit.voltage(n.minusInput), MouseParts::reference, 1e-3);
    EXPECT_NEAR(circuit.voltage(n.clipNode), 0.0, 1e-6);
    EXPECT_NEAR(circuit.voltage(n.output), 0.0, 1e-6);
}

namespace
{
// Phasor analysis of the linearised stage: input network, single-pole op-amp (open-loop gain
// gm Rleak / (1 + j w Rleak Cc), 50 ohm output), feedback divider and the clipper and filter
// branch (diodes off at small signals).
Complex mouseSmallSignal(double conditioning, double frequency)
{
    using namespace MouseParts;
    const double gm = 2.0 * pi * gainBandwidth * compensation;
    const Complex shunt = capacitor(inputShunt, frequency);
    const Complex toGround = parallel(biasResistor, inputStopper + shunt);
    const Complex coupled = toGround / (toGround + capacitor(inputCoupling, frequency));
    const Complex plus = coupled * shunt / (inputStopper + shunt);

    const Complex feedback = parallel(minimumGainResistance + gainPot * gainShare(conditioning),
                                      capacitor(feedbackCapacitor, frequency));
    const Complex legs = parallel(trebleLegResistor + capacitor(trebleLegCapacitor, frequency),
                                  bassLegResistor + capacitor(bassLegCapacitor, frequency));
    const Complex filterCap = capacitor(filterCapacitor, frequency);
    const Complex clipBranch =
        capacitor(clipperCoupling, frequency) + clipperResistor + filterResistor + filterCap;
    const Complex load = parallel(feedback + legs, clipBranch);
    const Complex openLoop = gm * parallel(openLoopGain / gm, capacitor(compensation, frequency)) * load /
                             (load + outputResistance);
    const Complex divider = legs / (feedback + legs);
    const Complex output = plus * openLoop / (1.0 + openLoop * divider);
    return output * filterCap / clipBranch;
}
} // namespace

TEST(MouseReference, SmallSignalResponseMatchesThePhasorAnalysis)
{
    struct Case
    {
        double conditioning, frequency;
    };
    // Mid gain (about 46 dB) through the bass legs, the mid band and the op-amp's gain-bandwidth
    // corner; full gain (67 dB) where gain-bandwidth alone sets the response; the lowest gain.
    for (const Case c :
         {Case{0.5, 100.0}, Case{0.5, 1000.0}, Case{0.5, 5000.0}, Case{1.0, 1000.0}, Case{0.0, 1000.0}})
    {
        MouseReference mouse;
        mouse.setConditioning(c.conditioning);
        const double amplitude = 2e-5;
        const auto traces =
            driveSine(mouse.circuit(), mouse.nodes().source, {mouse.nodes().output}, c.frequency, amplitude,
                      oversampledRate(MouseParts::oversampling), 12, 4);
        const Complex expected = mouseSmallSignal(c.conditioning, c.frequency);
        EXPECT_NEAR(decibels(std::abs(traces[0].fundamental) / amplitude), decibels(std::abs(expected)), 0.1)
            << c.conditioning << " " << c.frequency;
        EXPECT_NEAR(std::arg(traces[0].fundamental / expected), 0.0, 0.02)
            << c.conditioning << " " << c.frequency;
    }
    // The gain range of the pot: 1 + 100 k / (560 || 47), about 67 dB, at its maximum; at its
    // minimum 1 k in the feedback path.
    EXPECT_NEAR(decibels(1.0 + MouseParts::gainPot / (560.0 * 47.0 / 607.0)), 67.3, 0.1);
    EXPECT_NEAR(MouseParts::gainPot * MouseParts::gainShare(0.0), 1000.0, 1e-9);
}

// The tail current charging the compensation capacitor caps the op-amp's output slope at
// 6 uA / 30 pF = 0.2 V/us, and a loud input at full gain reaches that cap.
TEST(MouseReference, OutputSlewsAtTailCurrentOverCompensation)
{
    using namespace MouseParts;
    MouseReference mouse;
    mouse.setConditioning(1.0);
    const auto& n = mouse.nodes();
    const auto traces = driveSine(mouse.circuit(), n.source, {n.compensationNode, n.opampOutput}, 5000.0, 1.0,
                                  oversampledRate(oversampling), 10, 4);
    const double slewLimit = tailCurrent / compensation;
    EXPECT_NEAR(traces[0].largestSlope / slewLimit, 1.0, 0.01);
    // The output follows through its 50 ohm, loaded by the clipper's 1 k while the diodes conduct.
    EXPECT_NEAR(traces[1].largestSlope / slewLimit, 1.0, 0.1);
}

// The diodes clip at their forward drop for the current the op-amp pushes through the 1 k:
// v = n Vt ln(i / Is + 1), i = (op-amp peak - v) / 1 k.
TEST(MouseReference, ClipperHoldsTheDiodeDrop)
{
    using namespace MouseParts;
    MouseReference mouse;
    mouse.setConditioning(1.0);
    const auto& n = mouse.nodes();
    const auto traces = driveSine(mouse.circuit(), n.source, {n.opampOutput, n.clipNode}, 200.0, 0.1,
                                  oversampledRate(oversampling), 8, 2);
    const double opampPeak = 0.5 * (traces[0].maximum - traces[0].minimum);
    const double nVt = siliconDiode.emissionCoefficient * thermalVoltage;
    double drop = 0.6;
    for (int i = 0; i < 20; ++i)
        drop = nVt * std::log((opampPeak - drop) / clipperResistor / siliconDiode.saturationCurrent + 1.0);
    EXPECT_GT(opampPeak, 2.5); // the op-amp itself swings far beyond the diodes
    EXPECT_NEAR(traces[1].maximum, drop, 0.03);
    EXPECT_NEAR(-traces[1].minimum, drop, 0.03);
}

// ---------------------------------------------------------------------------------------------
// Model 3, cascaded clippers with a mid-scoop tone stack.

namespace
{
struct StageRest
{
    double base, collector, emitter, collectorCurrent;
};

// Shunt-feedback common-emitter stage (470 k collector to base, 100 k base to ground, 12 k, 390):
// from the base-emitter voltage follow the currents, the base, the current in the 470 k and so the
// collector; the supply equation at the collector load closes it.
StageRest shuntFeedbackRest()
{
    using namespace WoolyParts;
    const auto& q = siliconNpn;
    StageRest r{};
    auto supplyEquation = [&](double vbe)
    {
        const auto t = forwardActive(q, std::exp(vbe / (q.emissionCoefficient * thermalVoltage)));
        r.emitter = emitterResistor * t.emitter;
        r.base = vbe + r.emitter;
        const double feedbackCurrent = t.base + r.base / baseToGround;
        r.collector = r.base + collectorToBase * feedbackCurrent;
        r.collectorCurrent = t.collector;
        return r.collector + collectorLoad * (t.collector + feedbackCurrent) - supply;
    };
    supplyEquation(bisect(supplyEquation, 0.3, 0.8));
    return r;
}

// The output stage: a 470 k / 100 k divider biases the base; its Thevenin source drives the base
// current.
StageRest outputStageRest()
{
    using namespace WoolyParts;
    const auto& q = siliconNpn;
    const double thevenin = supply * outputBiasLower / (outputBiasUpper + outputBiasLower);
    const double theveninResistance = outputBiasUpper * outputBiasLower / (outputBiasUpper + outputBiasLower);
    StageRest r{};
    auto baseEquation = [&](double vbe)
    {
        const auto t = forwardActive(q, std::exp(vbe / (q.emissionCoefficient * thermalVoltage)));
        r.emitter = outputEmitterResistor * t.emitter;
        r.base = vbe + r.emitter;
        r.collector = supply - outputCollectorLoad * t.collector;
        r.collectorCurrent = t.collector;
        return t.base - (thevenin - r.base) / theveninResistance;
    };
    baseEquation(bisect(baseEquation, 0.3, 0.8));
    return r;
}
} // namespace

TEST(WoolyReference, RestPointsOfAllFourStagesMatchTheHandSolution)
{
    WoolyReference wooly;
    auto& circuit = wooly.circuit();
    const auto& n = wooly.nodes();
    ASSERT_TRUE(circuit.solveOperatingPoint());
    const auto shunt = shuntFeedbackRest();
    for (const auto& stage : {n.booster, n.clipper1, n.clipper2})
    {
        EXPECT_NEAR(circuit.voltage(stage.base), shunt.base, 1e-4);
        EXPECT_NEAR(circuit.voltage(stage.emitter), shunt.emitter, 1e-4);
        EXPECT_NEAR(circuit.voltage(stage.collector), shunt.collector, 1e-3);
    }
    const auto output = outputStageRest();
    EXPECT_NEAR(circuit.voltage(n.outputStage.base), output.base, 1e-4);
    EXPECT_NEAR(circuit.voltage(n.outputStage.collector), output.collector, 1e-3);
    // Sensible class-A points: collectors well inside the supply.
    EXPECT_GT(shunt.collector, 3.0);
    EXPECT_LT(shunt.collector, 6.5);
}

// The tone stack at mid setting, loaded by the output stage (100 nF into the 470 k / 100 k divider
// and the base's r_pi + (beta + 1) 2.7 k): its transfer from the stack's input to the wiper.
TEST(WoolyReference, ToneStackScoopsTheMidsAsThePhasorAnalysisSays)
{
    using namespace WoolyParts;
    const auto rest = outputStageRest();
    const double beta = siliconNpn.forwardBeta;
    const double rpi = beta * siliconNpn.emissionCoefficient * thermalVoltage / rest.collectorCurrent;
    const Complex baseInput = rpi + (beta + 1.0) * outputEmitterResistor;

    double responses[3] = {};
    const double frequencies[3] = {100.0, 1000.0, 6000.0};
    for (int k = 0; k < 3; ++k)
    {
        const double f = frequencies[k];
        const Complex load =
            capacitor(coupling, f) + parallel(parallel(outputBiasUpper, outputBiasLower), baseInput);
        // Node equations of the stack with the input at 1 V: unknowns low leg, high leg, wiper.
        const Complex yLowCap = 1.0 / capacitor(lowpassCapacitor, f),
                      yHighCap = 1.0 / capacitor(highpassCapacitor, f);
        const double gLow = 1.0 / lowpassResistor, gHigh = 1.0 / highpassResistor, gHalf = 2.0 / blendPot;
        const Complex yLoad = 1.0 / load;
        // Wiper: gHalf (low - w) + gHalf (high - w) = yLoad w  ->  w = gHalf (low + high) / (2 gHalf + yLoad).
        // Low:  gLow (1 - low) = yLowCap low + gHalf (low - w);  High: yHighCap (1 - high) = gHigh high + gHalf (high - w).
        const Complex dw = 2.0 * gHalf + yLoad;
        const Complex a11 = gLow + yLowCap + gHalf - gHalf * gHalf / dw, a12 = -gHalf * gHalf / dw;
        const Complex a22 = yHighCap + gHigh + gHalf - gHalf * gHalf / dw;
        const Complex det = a11 * a22 - a12 * a12;
        const Complex low = (gLow * a22 - a12 * yHighCap) / det;
        const Complex high = (a11 * yHighCap - a12 * gLow) / det;
        const Complex expected = gHalf * (low + high) / dw;

        WoolyReference wooly;
        const auto& n = wooly.nodes();
        const auto traces = driveSine(wooly.circuit(), n.source, {n.toneInput, n.toneWiper}, f, 1e-5,
                                      oversampledRate(oversampling), f < 500.0 ? 12 : 40, 4);
        const Complex measured = traces[1].fundamental / traces[0].fundamental;
        EXPECT_NEAR(decibels(std::abs(measured)), decibels(std::abs(expected)), 0.1) << f;
        responses[k] = std::abs(measured);
    }
    EXPECT_LT(responses[1], 0.7 * responses[0]);
    EXPECT_LT(responses[1], 0.7 * responses[2]);
}

// Each clipping stage's diode pair (in series with 47 nF from base to collector) holds the AC
// voltage across it to a forward drop, n Vt ln(i / Is + 1), for at most the 9 V / 12 k the
// collector load can carry.
TEST(WoolyReference, ClippingDiodesHoldTheirForwardDrop)
{
    using namespace WoolyParts;
    WoolyReference wooly;
    wooly.setConditioning(1.0);
    const auto& n = wooly.nodes();
    const double nVt = siliconDiode.emissionCoefficient * thermalVoltage;
    const double largestDrop = nVt * std::log(supply / collectorLoad / siliconDiode.saturationCurrent + 1.0);

    auto& circuit = wooly.circuit();
    circuit.setFixedVoltage(n.source, 0.0);
    ASSERT_TRUE(circuit.solveOperatingPoint());
    const double rate = oversampledRate(oversampling);
    circuit.setTimeStep(1.0 / rate);
    double largest = 0.0;
    for (long i = 0; i < static_cast<long>(rate * 0.03); ++i)
    {
        circuit.setFixedVoltage(n.source, 0.3 * std::sin(2.0 * pi * 300.0 * static_cast<double>(i) / rate));
        circuit.step();
        if (i > static_cast<long>(rate * 0.015))
            largest = std::max(largest, std::abs(circuit.voltage(n.clipper2.diodeSide) -
                                                 circuit.voltage(n.clipper2.collector)));
    }
    EXPECT_LT(largest, largestDrop);
    EXPECT_GT(largest, 0.8 * largestDrop); // clipping hard, not just conducting a little
}
