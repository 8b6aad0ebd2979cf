// The preset source format: "id = value" lines, "#" starts a comment. Parsed against the plug-in's
// parameters into the value tree a .qmk file holds.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

struct PresetSourceResult
{
    juce::ValueTree tree{"Parameters"}; // one PARAM child (id, plain value) per line set
    juce::String error;                 // empty when the whole source was read
    int line = 0;                       // 1-based line of the error, 0 for none
};

// Every id must be a parameter, set at most once, and every value inside its range: a number for
// the continuous parameters, the entry's name for a choice, "on"/"off" for a switch. The first
// error stops the reading and leaves the tree empty.
PresetSourceResult parsePresetSource(juce::AudioProcessorValueTreeState& parameters,
                                     const juce::String& text);

// A preset's file name (without extension) is what players see, in the window and in the host's
// list (where the LV2 manifest quotes it as a Turtle string): "<category 0-5> <name>". Returns an
// error message, empty when the name is fine.
juce::String checkPresetFileName(const juce::String& name);
