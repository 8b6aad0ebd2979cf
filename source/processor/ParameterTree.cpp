#include "ParameterTree.h"

namespace
{
bool isFiniteNumber (const juce::var& value)
{
    if (! (value.isInt() || value.isInt64() || value.isDouble() || value.isBool()))
        return false;

    return std::isfinite ((double) value);
}

juce::Range<double> plainRangeOf (juce::RangedAudioParameter& parameter)
{
    const auto& range = parameter.getNormalisableRange();
    return { (double) range.start, (double) range.end };
}
} // namespace

bool ParameterTree::isAcceptableState (const juce::ValueTree& tree, juce::AudioProcessorValueTreeState& parameters)
{
    if (! tree.hasType (stateType))
        return false;

    for (const auto& child : tree)
    {
        auto* parameter = parameters.getParameter (child.getProperty ("id").toString());
        if (parameter == nullptr)
            continue;

        const auto value = child.getProperty ("value");
        if (! isFiniteNumber (value))
            return false;

        // Stored values are floats widened to double; allow for that rounding at the ends.
        const auto range = plainRangeOf (*parameter);
        const double plain = (double) value, tolerance = 1.0e-4 * range.getLength();
        if (plain < range.getStart() - tolerance || plain > range.getEnd() + tolerance)
            return false;
    }

    return true;
}

juce::ValueTree ParameterTree::sanitisePreset (const juce::ValueTree& tree, juce::AudioProcessorValueTreeState& parameters)
{
    juce::ValueTree result (stateType);
    if (! tree.isValid())
        return result;

    result.copyPropertiesFrom (tree, nullptr);

    for (const auto& source : tree)
    {
        auto child = source.createCopy();
        if (auto* parameter = parameters.getParameter (child.getProperty ("id").toString()))
        {
            const auto value = child.getProperty ("value");
            if (! isFiniteNumber (value))
                continue;

            child.setProperty ("value", plainRangeOf (*parameter).clipValue ((double) value), nullptr);
        }
        result.appendChild (child, nullptr);
    }

    return result;
}
