// What the preset browser shows of a preset file: its category (from the first character of the
// file name) and its display name (the name from the third character on), and the menu of all
// presets by category.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace PresetBrowser
{
constexpr int numCategories = 6;
extern const std::array<const char*, numCategories> categoryNames; // "Guitar" .. "Destroy"

// 0 to 5 for file names starting "0" to "5", -1 for any other first character.
int categoryOf(const juce::String& path);

// "0 Crunch.qmk" and "0_Crunch.qmk" both show as "Crunch"; a name shorter than two characters
// shows as nothing.
juce::String displayName(const juce::String& path);

// The menu over these files: a "FACTORY" header and one submenu per category, item id j + 1 for
// the j-th file. Files without a category get no item.
void fillMenu(const juce::StringArray& presetFiles, juce::PopupMenu& menu,
              std::array<juce::PopupMenu, numCategories>& categoryMenus);
} // namespace PresetBrowser
