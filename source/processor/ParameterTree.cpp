/*
 * Checks session data in two stages, first the raw bytes and then the tree parsed from them, and
 * one bad value refuses the whole tree. A preset tree is instead repaired child by child into a
 * new tree. Both routes read values through the same strict number parser and take the limits from
 * the live parameter that each child's id names.
 */
#include "ParameterTree.h"

#include <string_view>

namespace
{
// A number, or (as XML attributes come back) a text that is wholly a number; finite either way.
bool toFiniteNumber(const juce::var& value, double& number)
{
    if (value.isInt() || value.isInt64() || value.isDouble() || value.isBool())
    {
        number = (double)value;
    }
    else if (value.isString())
    {
        const auto text = value.toString().trim().toStdString();
        char* end = nullptr;
        number = std::strtod(text.c_str(), &end);
        // strtod stops at the first character it can't use, so "12abc" leaves end on 'a' and is
        // refused. Empty text would leave end on the terminating zero and pass as 0, hence its own
        // test.
        if (text.empty() || end == nullptr || *end != 0)
            return false;
    }
    else
    {
        return false;
    }

    // strtod also accepts "nan" and "inf", and turns "1e999" into infinity; all are refused here.
    return std::isfinite(number);
}

juce::Range<double> plainRangeOf(juce::RangedAudioParameter& parameter)
{
    const auto& range = parameter.getNormalisableRange();
    return {(double)range.start, (double)range.end};
}
} // namespace

bool ParameterTree::isReadableChunk(const void* data, int sizeInBytes)
{
    // The layout of AudioProcessor::copyXmlToBinary, read as getXmlFromBinary reads it.
    constexpr juce::uint32 xmlMarker = 0x21324356;
    constexpr int headerBytes = 8;
    if (data == nullptr || sizeInBytes <= headerBytes || juce::ByteOrder::littleEndianInt(data) != xmlMarker)
        return true;

    const auto* text = static_cast<const char*>(data) + headerBytes;
    // A stored length beyond the chunk is cut to the bytes present: 100 bytes claiming 5000 give
    // 92. One too large for an int turns negative and leaves through the next test.
    const auto textBytes = juce::jmin(
        sizeInBytes - headerBytes, (int)juce::ByteOrder::littleEndianInt(juce::addBytesToPointer(data, 4)));
    if (textBytes <= 0)
        return true;
    if (!juce::CharPointer_UTF8::isValidString(text, textBytes))
        return false;

    // The reader sees the text up to its first zero byte.
    const std::string_view markup(text, (size_t)(std::find(text, text + textBytes, '\0') - text));
    const auto instruction = markup.find("<?");
    // Searching again from index 1 skips the declaration's own "<?" and finds a second one.
    return markup.find("<!") == std::string_view::npos &&
           (instruction == std::string_view::npos ||
            (instruction == 0 && markup.find("<?", 1) == std::string_view::npos));
}

bool ParameterTree::isAcceptableState(const juce::ValueTree& tree,
                                      juce::AudioProcessorValueTreeState& parameters)
{
    if (!tree.hasType(stateType))
        return false;

    for (const auto& child : tree)
    {
        auto* parameter = parameters.getParameter(child.getProperty("id").toString());
        if (parameter == nullptr)
            continue;

        // A parameter without a stored value takes its default, which is always in range.
        if (!child.hasProperty("value"))
            continue;

        double plain = 0.0;
        if (!toFiniteNumber(child.getProperty("value"), plain))
            return false;

        // Stored values are floats widened to double; allow for that rounding at the ends.
        const auto range = plainRangeOf(*parameter);
        // Out spans -20 to 6, so its tolerance is 0.0026: 6.002 passes and 6.003 is refused.
        const double tolerance = 1.0e-4 * range.getLength();
        if (plain < range.getStart() - tolerance || plain > range.getEnd() + tolerance)
            return false;
    }

    return true;
}

void ParameterTree::storeValuesAsNumbers(juce::ValueTree& tree,
                                         juce::AudioProcessorValueTreeState& parameters)
{
    // Each child is a handle to shared data, so setting a property on this copy changes the tree
    // itself.
    for (auto child : tree)
    {
        double plain = 0.0;
        if (parameters.getParameter(child.getProperty("id").toString()) != nullptr &&
            child.hasProperty("value") && toFiniteNumber(child.getProperty("value"), plain))
            child.setProperty("value", plain, nullptr);
    }
}

juce::ValueTree ParameterTree::sanitisePreset(const juce::ValueTree& tree,
                                              juce::AudioProcessorValueTreeState& parameters)
{
    juce::ValueTree result(stateType);
    if (!tree.isValid())
        return result;

    result.copyPropertiesFrom(tree, nullptr);

    for (const auto& source : tree)
    {
        // The copy leaves the caller's tree untouched and has no parent yet, so it can be appended
        // to the result.
        auto child = source.createCopy();
        if (auto* parameter = parameters.getParameter(child.getProperty("id").toString()))
        {
            double value = 0.0;
            // A missing value fails here too, so that child is dropped.
            if (!toFiniteNumber(child.getProperty("value"), value))
                continue;

            // A Mix of 150 becomes 100.
            child.setProperty("value", plainRangeOf(*parameter).clipValue(value), nullptr);
        }
        result.appendChild(child, nullptr);
    }

    return result;
}
