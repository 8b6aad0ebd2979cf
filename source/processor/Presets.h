// Factory presets: where they live in the bundle, which files count and in which order, the
// reading of a preset file and the upgrade of trees written with older parameter ids.
#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace Presets
{
// Contents/Resources/Presets below the root of the bundle this code runs from (the .vst3, .lv2,
// .component or .app folder); for a bare executable, the same layout beside it.
juce::File folder();

// The bundle root for a given module or executable file (see folder()).
juce::File bundleRootFor(const juce::File& moduleFile);

// Entries of the folder matching "*.qmk" (case-insensitive, not recursive, hidden ones skipped),
// sorted by full path ignoring case. A missing folder gives an empty list.
juce::Array<juce::File> list(const juce::File& presetFolder);

// Reads one value tree in the binary value-tree format. Returns false, leaving `tree` untouched,
// when the file cannot be opened or its structure is damaged beyond what a reader can safely
// walk (counts or sizes larger than the file, nesting deeper than any preset has). Content that
// holds no tree at all (an empty file) reads as an empty tree. Children whose id is not a text
// are left out.
bool read(const juce::File& file, juce::ValueTree& tree);

// The name a preset is shown by, in the window and in the host's list: the file name without
// its extension from the third character on ("0 Crunch.qmk" and "0_Crunch.qmk" show as
// "Crunch"); a name shorter than two characters shows as nothing.
juce::String displayName(const juce::File& file);

// 0 to 5 (Guitar, Bass, Synth, Drums, Keys, Destroy) for file names starting "0" to "5", -1 for
// any other first character.
int categoryOf(const juce::File& file);

// Checks that `size` bytes hold a value tree that the framework's reader can read safely: every
// count and length fits in the data, nesting stays shallow and every text is valid UTF-8.
bool isWellFormedTreeData(const void* data, size_t size);

// Maps legacy ids to the current ones, folds the old Warp gate into "Gate" and removes the
// children that have no parameter any more.
void upgrade(juce::ValueTree& tree);
} // namespace Presets
