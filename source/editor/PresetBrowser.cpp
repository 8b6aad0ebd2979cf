/*
 * Sorts preset files into category submenus, taking category and name from Presets, which wants a
 * juce::File where callers hold a path. Nothing is cleared here, so the caller passes emptied
 * menus.
 */
#include "PresetBrowser.h"

#include "processor/Presets.h"

namespace PresetBrowser
{
const std::array<const char*, numCategories> categoryNames{"Guitar", "Bass", "Synth",
                                                           "Drums",  "Keys", "Destroy"};

int categoryOf(const juce::String& path)
{
    return Presets::categoryOf(juce::File(path));
}

juce::String displayName(const juce::String& path)
{
    return Presets::displayName(juce::File(path));
}

void fillMenu(const juce::StringArray& presetFiles, juce::PopupMenu& menu,
              std::array<juce::PopupMenu, numCategories>& categoryMenus)
{
    menu.addSectionHeader("FACTORY");
    for (int j = 0; j < presetFiles.size(); ++j)
    {
        // Ids count skipped files too: with file 1 uncategorised, file 2 still gets id 3.
        const int category = categoryOf(presetFiles[j]);
        if (category >= 0)
            categoryMenus[(size_t)category].addItem(j + 1, displayName(presetFiles[j]), true, false);
    }
    // An empty category shows as a disabled entry.
    for (int c = 0; c < numCategories; ++c)
        menu.addSubMenu(categoryNames[(size_t)c], categoryMenus[(size_t)c]);
}
} // namespace PresetBrowser
