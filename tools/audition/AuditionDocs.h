// What the audition leaves behind: every preset's render as a WAV file, and the page and picture
// that describe the factory presets (docs/presets.md, docs/presets.png).
#pragma once

#include "PresetTable.h"

#include <juce_graphics/juce_graphics.h>

class AuditionDocs
{
public:
    // `sourcesFolder` holds the .preset sources (for each preset's comment line); the renders go
    // to `wavFolder`/<category>/<name>.wav.
    AuditionDocs(const juce::File& sourcesFolder, const juce::File& wavFolder);

    // Writes the preset's render and keeps what the page and picture need of it.
    void add(const PresetAudition::PresetRow& row, const juce::AudioBuffer<float>& output);

    // Writes presets.md and presets.png into `docsFolder` for these rows.
    void finish(const std::vector<PresetAudition::PresetRow>& rows, const juce::File& docsFolder) const;

    // The first "#" line of the preset's source, without the "#"; empty when there is none.
    static juce::String commentOf(const juce::File& sourcesFolder, const juce::File& presetFile);

private:
    struct Entry
    {
        juce::String comment;
        juce::StringArray settings;
        std::array<double, PresetAudition::numOctaveBands> bands{};
    };

    juce::String page(const std::vector<PresetAudition::PresetRow>& rows) const;
    juce::Image spectra(const std::vector<PresetAudition::PresetRow>& rows) const;

    juce::File sourcesFolder, wavFolder;
    std::map<juce::String, Entry> entries; // by the preset file's full path
};
