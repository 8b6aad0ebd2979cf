// Measuring a set of presets against their category medians (see PresetTable.h).
#include "PresetTable.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

namespace
{
// 64-bit FNV-1a: enough to tell a changed file or input from the one measured before.
juce::String fingerprint(const void* data, size_t size)
{
    uint64_t hash = 14695981039346656037ull;
    // Unsigned arithmetic wraps at 64 bits, as the hash expects. With no bytes the starting value
    // is returned, so empty data still has a fingerprint.
    for (size_t i = 0; i < size; ++i)
        hash = (hash ^ static_cast<const uint8_t*>(data)[i]) * 1099511628211ull;
    return juce::String::toHexString((juce::int64)hash);
}
} // namespace

namespace PresetAudition
{
LoudnessCache::LoudnessCache(const juce::File& storeFileIn, const juce::String& productStampIn)
    : storeFile(storeFileIn)
    , productStamp(productStampIn)
{
    // One entry a line: key, loudness, peak, separated by tabs. A damaged line is skipped.
    juce::StringArray lines;
    // A store file that does not exist loads as empty text, so a first run simply begins without
    // entries.
    lines.addLines(storeFile.loadFileAsString());
    for (const auto& line : lines)
    {
        const auto fields = juce::StringArray::fromTokens(line, "\t", "");
        if (fields.size() == 3)
            entries[fields[0]] = {fields[1].getDoubleValue(), fields[2].getDoubleValue()};
    }
}

// A stored loudness of -infinity counts as not found, so a silent preset is rendered again.
// `loudness` is written only when the result is true.
bool LoudnessCache::find(const juce::String& key, Loudness& loudness) const
{
    const auto entry = entries.find(key);
    if (entry == entries.end() || !std::isfinite(entry->second.integratedLufs))
        return false;
    loudness = entry->second;
    return true;
}

void LoudnessCache::store(const juce::String& key, const Loudness& loudness)
{
    entries[key] = loudness;
}

// Rewrites the whole file, including entries loaded from earlier runs. Infinite figures are left
// out, and four decimals are far finer than the 1.5 dB tolerance.
void LoudnessCache::save() const
{
    juce::String text;
    for (const auto& [key, loudness] : entries)
        if (std::isfinite(loudness.integratedLufs) && std::isfinite(loudness.samplePeakDbfs))
            text << key << "\t" << juce::String(loudness.integratedLufs, 4) << "\t"
                 << juce::String(loudness.samplePeakDbfs, 4) << "\n";
    storeFile.replaceWithText(text);
}

juce::String LoudnessCache::keyFor(const juce::File& presetFile, const std::vector<float>& input) const
{
    juce::MemoryBlock preset;
    presetFile.loadFileAsData(preset);
    // A change in any part gives a new key, so a stale figure is never matched and no entry has to
    // be deleted.
    return presetFile.getFileName() + "|" + fingerprint(preset.getData(), preset.getSize()) + "|" +
           fingerprint(input.data(), input.size() * sizeof(float)) + "|" + productStamp;
}

// Takes a copy because it sorts. For -16, -12, -15 and -14 the middle pair is -15 and -14, giving
// -14.5.
double median(std::vector<double> values)
{
    if (values.empty())
        return std::numeric_limits<double>::quiet_NaN();
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : 0.5 * (values[middle - 1] + values[middle]);
}

std::vector<PresetRow> measurePresets(const juce::Array<juce::File>& presetFiles, const TableOptions& options)
{
    const auto listed = [&](const juce::File& file)
    { return options.only.isEmpty() || file.getFileName().containsIgnoreCase(options.only); };

    // Gathered in a first pass, so that presets of categories with nothing listed are skipped
    // without being rendered.
    std::set<int> listedCategories;
    for (const auto& file : presetFiles)
        if (listed(file))
            listedCategories.insert(categoryOf(file));

    std::map<int, std::vector<float>> inputs; // made once per category, on first use
    const auto inputOf = [&](int category) -> const std::vector<float>&
    {
        auto found = inputs.find(category);
        if (found == inputs.end())
            found = inputs.emplace(category, demoInput(category, options.length)).first;
        // Inserting into a std::map leaves references to its other elements valid, so the caller
        // may hold this one.
        return found->second;
    };

    std::vector<PresetRow> rows;
    std::map<int, std::vector<double>> categoryLoudness;
    for (const auto& file : presetFiles)
    {
        PresetRow row;
        row.file = file;
        row.name = displayName(file);
        row.category = categoryOf(file);
        const bool isListed = listed(file);
        if (row.category < 0 || !listedCategories.count(row.category))
        {
            if (isListed)
                rows.push_back(row); // no category: no input to hear it on, so it fails
            continue;
        }

        const auto& input = inputOf(row.category);
        const auto key = options.cache != nullptr ? options.cache->keyFor(file, input) : juce::String();
        // A listed preset is always rendered, even with a cached figure, because onRendered needs
        // its audio. Only the others may take their loudness from the cache, which find puts
        // straight into the row.
        if (isListed || options.cache == nullptr || !options.cache->find(key, row.loudness))
        {
            const auto output = render(file, input);
            row.loudness = measure(output);
            if (options.cache != nullptr)
                options.cache->store(key, row.loudness);
            // The row's deviation is still 0 at this point; a receiver that needs it must wait for
            // the returned rows.
            if (isListed && options.onRendered)
                options.onRendered(row, output);
        }

        categoryLoudness[row.category].push_back(row.loudness.integratedLufs);
        if (isListed)
            rows.push_back(row);
    }

    // Needs a second pass, since a median is known only after the last preset. With a median of
    // -14, a preset at -12.5 gets +1.5 and just passes; a silent one gets -infinity and fails.
    for (auto& row : rows)
        if (row.category >= 0)
            row.deviationDb = row.loudness.integratedLufs - median(categoryLoudness[row.category]);
    return rows;
}
} // namespace PresetAudition
