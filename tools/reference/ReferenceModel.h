// Common interface of the reference pedals: whole-buffer, offline processing at the networks'
// nominal rate (44.1 kHz). Audio is in volts at the pedal input: 1.0 full scale = 1 V.
#pragma once

#include <memory>
#include <vector>

namespace qmref
{

constexpr double modelRate = 44100.0; // Hz, the rate the networks are trained at

class ReferenceModel
{
public:
    virtual ~ReferenceModel() = default;

    // Conditioning value 0..1 (models 1-3 turn a control of the circuit with it; models 4-5 have
    // none and ignore it). Takes effect at the next process call, which starts from the circuit's
    // operating point.
    virtual void setConditioning(double value) = 0;

    // Processes a whole performance from rest; returns as many samples as it is given.
    virtual std::vector<float> process(const std::vector<float>& input) = 0;

    // Circuit models: oversampled steps of the last process call whose Newton iteration stopped at
    // its cap (the output is still finite); 0 for the synth voices.
    long unconvergedSteps() const { return unconverged; }

protected:
    long unconverged = 0;
};

// Output level of each reference in dB at conditioning 0, 0.25, 0.5, 0.75 and 1 (linear in dB in
// between; the synth voices, which have no conditioning, use the first value). The drive core
// follows the network with fixed clips and output level tables; these levels make each pedal
// sound keep its loudness across the Drive range and the five sounds match at Drive 20 through
// them (worked out by training/level_match.py from unlevelled renders).
double outputLevelDb(int model, double conditioning);

// Models 1..5 ("Fuzz", "Mouse", "Wooly", "Saw", "Bassy") at their output level; null for any
// other index. `levelled` false gives the circuit's or voice's own output.
std::unique_ptr<ReferenceModel> makeReferenceModel(int model, bool levelled = true);

} // namespace qmref
