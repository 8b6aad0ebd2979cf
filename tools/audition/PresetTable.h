// The loudness table of a set of factory presets: every preset measured on its category's demo
// input, its distance from the category's median loudness, and whether it meets the preset rules.
// Shared by the table command and the CI test so that both judge a preset the same way.
#pragma once

#include "PresetAudition.h"

#include <functional>
#include <map>

namespace PresetAudition
{
struct PresetRow
{
    juce::File file;
    juce::String name;
    int category = -1;
    Loudness loudness;
    double deviationDb = 0.0; // integrated loudness minus the category's median

    bool loudnessPasses() const { return std::abs(deviationDb) <= loudnessToleranceDb; }
    bool peakPasses() const { return loudness.samplePeakDbfs <= peakCeilingDbfs; }
    bool passes() const { return category >= 0 && loudnessPasses() && peakPasses(); }
};

// Figures of earlier runs, so that measuring a few presets while tuning them can still place them
// against the median of their whole category. An entry holds only while the preset file, the
// input it was heard on and the program measuring it (`productStamp`) are the same.
class LoudnessCache
{
public:
    LoudnessCache(const juce::File& storeFile, const juce::String& productStamp);

    bool find(const juce::String& key, Loudness& loudness) const;
    void store(const juce::String& key, const Loudness& loudness);
    void save() const;

    // The key of a preset file heard on an input.
    juce::String keyFor(const juce::File& presetFile, const std::vector<float>& input) const;

private:
    juce::File storeFile;
    juce::String productStamp;
    std::map<juce::String, Loudness> entries;
};

struct TableOptions
{
    Length length = Length::whole;
    juce::String only;              // measure and list only presets whose file name contains this
    LoudnessCache* cache = nullptr; // for the medians when `only` leaves presets out
    // Called with every preset rendered in this run and its output (for writing files, spectra).
    std::function<void(const PresetRow&, const juce::AudioBuffer<float>&)> onRendered;
};

// The rows of the listed presets (all of `presetFiles`, or those matching `only`), in file order.
// The category medians always take every preset of the category in `presetFiles`.
std::vector<PresetRow> measurePresets(const juce::Array<juce::File>& presetFiles,
                                      const TableOptions& options);

// The median of the values (the mean of the middle two for an even count); NaN for none.
double median(std::vector<double> values);
} // namespace PresetAudition
