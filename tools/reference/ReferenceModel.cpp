/*
 * Builds a reference pedal from its index and, if asked, wraps it in a decorator that scales its
 * output by a level in dB interpolated over the conditioning. The base class supplies the default
 * handling of output rates, which rests on the oversampling a derived model declares.
 */
#include "ReferenceModel.h"

#include "CircuitRunner.h"
#include "FuzzReference.h"
#include "MouseReference.h"
#include "SynthReference.h"
#include "WoolyReference.h"

#include <algorithm>
#include <cmath>

namespace qmref
{
namespace
{
constexpr double outputLevels[5][5] = {
    {-9.25, -7.00, -6.50, -6.50, -5.50},      // Fuzz
    {-19.75, -21.75, -22.25, -23.00, -22.50}, // Mouse
    {-8.25, -11.50, -13.50, -12.25, -19.00},  // Wooly
    {-24.25, -24.25, -24.25, -24.25, -24.25}, // Saw
    {-22.75, -22.75, -22.75, -22.75, -22.75}, // Bassy
};

// A reference followed by its output level for the conditioning it is set to.
class LevelledReference : public ReferenceModel
{
public:
    LevelledReference(int modelIndex, std::unique_ptr<ReferenceModel> inner)
        : model(modelIndex)
        , pedal(std::move(inner))
    {
    }

    void setConditioning(double value) override
    {
        conditioning = value;
        pedal->setConditioning(value);
    }

    bool setRateFactor(int factor) override
    {
        // The pedal decides, since this wrapper's own circuitOversampling stays 0 and the base
        // version would refuse every factor but 1. The accepted factor is copied because
        // rateFactor() is not virtual and reads the wrapper's member.
        if (!pedal->setRateFactor(factor))
            return false;
        outputFactor = factor;
        return true;
    }

    std::vector<float> inputAtOutputRate(const std::vector<float>& input) const override
    {
        return pedal->inputAtOutputRate(input);
    }

    std::vector<float> process(const std::vector<float>& input) override
    {
        auto output = pedal->process(input);
        // Copied after the render for the same reason: unconvergedSteps() reads the wrapper's own
        // count.
        unconverged = pedal->unconvergedSteps();
        const double gain = std::pow(10.0, outputLevelDb(model, conditioning) / 20.0);
        for (auto& y : output)
            y = static_cast<float>(y * gain);
        return output;
    }

private:
    int model;
    std::unique_ptr<ReferenceModel> pedal;
    double conditioning = 0.0;
};

std::unique_ptr<ReferenceModel> makePedal(int model)
{
    switch (model)
    {
        case 1:
            return std::make_unique<FuzzReference>();
        case 2:
            return std::make_unique<MouseReference>();
        case 3:
            return std::make_unique<WoolyReference>();
        case 4:
            return std::make_unique<SynthReference>(SynthVoices::saw);
        case 5:
            return std::make_unique<SynthReference>(SynthVoices::bassy);
        default:
            return nullptr;
    }
}
} // namespace

bool ReferenceModel::setRateFactor(int factor)
{
    // An oversampling of 8 admits 1, 2, 4 and 8 but not 3. Testing factor > 1 first keeps a zero
    // out of the remainder.
    const bool possible =
        factor == 1 || (factor > 1 && circuitOversampling > 0 && circuitOversampling % factor == 0);
    if (possible)
        outputFactor = factor;
    return possible;
}

std::vector<float> ReferenceModel::inputAtOutputRate(const std::vector<float>& input) const
{
    if (outputFactor == 1)
        return input;
    return circuitInputAt(circuitOversampling, outputFactor, input);
}

double outputLevelDb(int model, double conditioning)
{
    const auto& levels = outputLevels[std::clamp(model, 1, 5) - 1];
    if (model >= 4)
        return levels[0];
    // Maps 0..1 onto the four intervals between the five levels. Mouse at 0.6 gives position 2.4,
    // so i = 2 and -22.25 - 0.75 x 0.4 = -22.55 dB. At 1 the position is 4; capping i at 3 keeps i
    // + 1 inside the row and still yields the last level.
    const double position = std::clamp(conditioning, 0.0, 1.0) * 4.0;
    const int i = std::min(static_cast<int>(position), 3);
    return levels[i] + (levels[i + 1] - levels[i]) * (position - i);
}

std::unique_ptr<ReferenceModel> makeReferenceModel(int model, bool levelled)
{
    auto pedal = makePedal(model);
    // An unknown index has to return here, as the wrapper uses its pedal without a null check.
    if (pedal == nullptr || !levelled)
        return pedal;
    return std::make_unique<LevelledReference>(model, std::move(pedal));
}

} // namespace qmref
