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

    // Renders at `factor` times the input's rate from the next process call on (circuit models: 1 or
    // any divisor of their oversampling; the synth voices: 1 only). The circuit, its oversampled
    // rate and both converters stay as they are; the converter going down keeps every
    // (oversampling / factor)-th oversampled sample instead of every oversampling-th, so every
    // factor-th output sample is the base-rate output exactly and a network at the higher rate is
    // trained on the same sound. Returns false, changing nothing, for a factor it cannot render at.
    virtual bool setRateFactor(int factor);
    int rateFactor() const { return outputFactor; }

    // The input at the output's rate, as the circuit meets it after the converter going up (at rate
    // factor 1, the input itself): what a network running at the higher rate is fed, since in the
    // plug-in it gets the host's band-limited signal through the model-rate resampler.
    virtual std::vector<float> inputAtOutputRate(const std::vector<float>& input) const;

protected:
    long unconverged = 0;
    int circuitOversampling = 0; // 0: not a circuit (renders at the input's rate only)
    int outputFactor = 1;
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
