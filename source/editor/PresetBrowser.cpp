#include "PresetBrowser.h"

namespace PresetBrowser
{
const std::array<const char*, numCategories> categoryNames{"Guitar", "Bass", "Synth",
                                                           "Drums",  "Keys", "Destroy"};

int categoryOf(const juce::String& path)
{
    const auto first = juce::File(path).getFileNameWithoutExtension()[0];
    return (first >= '0' && first < '0' + numCategories) ? (int)(first - '0') : -1;
}

juce::String displayName(const juce::String& path)
{
    return juce::File(path).getFileNameWithoutExtension().substring(2);
}

void fillMenu(const juce::StringArray& presetFiles, juce::PopupMenu& menu,
              std::array<juce::PopupMenu, numCategories>& categoryMenus)
{
    menu.addSectionHeader("FACTORY");
    for (int j = 0; j < presetFiles.size(); ++j)
    {
        const int category = categoryOf(presetFiles[j]);
        if (category >= 0)
            categoryMenus[(size_t)category].addItem(j + 1, displayName(presetFiles[j]), true, false);
    }
    // An empty category shows as a disabled entry.
    for (int c = 0; c < numCategories; ++c)
        menu.addSubMenu(categoryNames[(size_t)c], categoryMenus[(size_t)c]);
}
} // namespace PresetBrowser
