#include "Presets.h"

#include "dsp/drive/Sound.h"

#include <set>
#include <string_view>

namespace
{
constexpr const char* presetExtensionPattern = "*.qmk";
constexpr int deepestTree = 16;

const std::pair<const char*, const char*> legacyIds[] = {
    {"Filter", "Tone"},    {"Output", "Out"},       {"OctDown", "Down"},    {"OctUp", "Up"},
    {"RingMod", "Fat"},    {"PedalModel", "Sound"}, {"PedalFilter", "Wah"}, {"PedalGate", "Gate"},
    {"onButton", "OnOff"}, {"Preamp", "Amp"},
};

const char* const retiredIds[] = {"DoomButton", "GritButton", "AcidButton", "FuzzyButton",
                                  "Warp",       "WarpButton", "WarpGate"};

juce::ValueTree childWithId(const juce::ValueTree& tree, const juce::String& id)
{
    return tree.getChildWithProperty("id", id);
}

// The framework's markers for the kinds of value in a stream.
enum VariantMarker
{
    markerInt = 1,
    markerTrue = 2,
    markerFalse = 3,
    markerDouble = 4,
    markerString = 5,
    markerInt64 = 6,
    markerArray = 7,
};

bool isValidText(const char* text, size_t length)
{
    // The framework's string code steps over a multi-byte character by its first byte alone, so
    // text that is not valid UTF-8 makes it read past the end of its buffer.
    return length == 0 ||
           juce::CharPointer_UTF8::isValidString(text, (int)std::min<size_t>(length, 1u << 30));
}

// A walk over the binary value-tree format that reads exactly what the framework's reader reads,
// in the same order, and refuses anything that would make that reader misbehave: counts or sizes
// larger than what is left (the reader would loop or allocate by them), nesting deeper than any
// preset has, and text that is not valid UTF-8.
class TreeDataChecker
{
public:
    TreeDataChecker(const void* data, size_t size)
        : stream(data, size, false)
    {
    }

    // `isTree` is false where the reader finds no tree (an empty type); it then stops reading the
    // parent's children, and so does this walk.
    bool checkTree(int depth, bool& isTree)
    {
        std::string_view type;
        if (depth > deepestTree || !checkString(type))
            return false;
        isTree = !type.empty();
        if (type.empty())
            return true;

        const int numProperties = stream.readCompressedInt();
        if (numProperties > remaining())
            return false;

        // A tree the framework writes names each property once. Named twice, the reader compares
        // the two values, and the framework's comparison is undefined for some pairs (two empty
        // blobs: memcmp with null; text against a double that is not finite: a NaN cast to int).
        std::set<std::string_view> names;
        for (int i = 0; i < numProperties; ++i)
        {
            std::string_view name;
            if (!checkString(name))
                return false;
            // The reader skips the value of a property without a name, and so reads the value's
            // bytes as what follows.
            if (name.empty())
                continue;
            if (!names.insert(name).second || !checkVariant(depth))
                return false;
        }

        if (numProperties < 0)
            return true; // the reader stops this tree here

        const int numChildren = stream.readCompressedInt();
        if (numChildren > remaining())
            return false;

        for (int i = 0; i < numChildren; ++i)
        {
            bool childIsTree = false;
            if (!checkTree(depth + 1, childIsTree))
                return false;
            if (!childIsTree)
                break;
        }
        return true;
    }

private:
    int remaining() { return (int)std::min<juce::int64>(stream.getNumBytesRemaining(), 1 << 30); }

    const char* position() { return static_cast<const char*>(stream.getData()) + stream.getPosition(); }

    // Strings are zero-terminated; at the end of the data the reader takes the rest as the string.
    bool checkString(std::string_view& text)
    {
        const auto* start = position();
        const auto* end = static_cast<const char*>(stream.getData()) + stream.getDataSize();
        const auto* terminator = std::find(start, end, '\0');
        text = std::string_view(start, (size_t)(terminator - start));
        if (!isValidText(start, (size_t)(terminator - start)))
            return false;
        return stream.setPosition(std::min<juce::int64>(
            (juce::int64)stream.getDataSize(), terminator - static_cast<const char*>(stream.getData()) + 1));
    }

    bool checkVariant(int depth)
    {
        const int numBytes = stream.readCompressedInt();
        if (numBytes > remaining())
            return false;
        if (numBytes <= 0)
            return true;

        switch (stream.readByte())
        {
            case markerInt:
                stream.skipNextBytes(4);
                return true;
            case markerTrue:
            case markerFalse:
                return true;
            case markerDouble:
            case markerInt64:
                stream.skipNextBytes(8);
                return true;
            case markerString:
            {
                const auto length = (size_t)std::min(numBytes - 1, remaining());
                if (!isValidText(position(), length))
                    return false;
                stream.skipNextBytes((juce::int64)length);
                return true;
            }
            case markerArray:
            {
                if (depth > deepestTree)
                    return false;
                const int count = stream.readCompressedInt();
                if (count > remaining())
                    return false;
                for (int i = 0; i < count; ++i)
                    if (!checkVariant(depth + 1))
                        return false;
                return true;
            }
            default:
                // Binary blobs and unknown kinds: the reader takes or skips the bytes counted.
                stream.skipNextBytes(numBytes - 1);
                return true;
        }
    }

    juce::MemoryInputStream stream;
};
} // namespace

juce::File Presets::bundleRootFor(const juce::File& moduleFile)
{
    for (auto f = moduleFile; f.getFullPathName().isNotEmpty() && f != f.getParentDirectory();
         f = f.getParentDirectory())
        for (auto* extension : {".vst3", ".lv2", ".component", ".app", ".vst", ".aaxplugin"})
            if (f.hasFileExtension(extension) && f.isDirectory())
                return f;

    return moduleFile.getParentDirectory();
}

juce::File Presets::folder()
{
    const auto module = juce::File::getSpecialLocation(juce::File::currentApplicationFile);
    return bundleRootFor(module).getChildFile("Contents").getChildFile("Resources").getChildFile("Presets");
}

juce::Array<juce::File> Presets::list(const juce::File& presetFolder)
{
    juce::Array<juce::File> files;
    if (!presetFolder.isDirectory())
        return files;

    for (const auto& entry :
         juce::RangedDirectoryIterator(presetFolder, false, presetExtensionPattern,
                                       juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles))
        files.add(entry.getFile());

    std::sort(files.begin(), files.end(),
              [](const juce::File& a, const juce::File& b)
              { return a.getFullPathName().compareIgnoreCase(b.getFullPathName()) < 0; });
    return files;
}

juce::String Presets::displayName(const juce::File& file)
{
    return file.getFileNameWithoutExtension().substring(2);
}

int Presets::categoryOf(const juce::File& file)
{
    const auto first = file.getFileNameWithoutExtension()[0];
    return (first >= '0' && first <= '5') ? (int)(first - '0') : -1;
}

bool Presets::isWellFormedTreeData(const void* data, size_t size)
{
    TreeDataChecker checker(data, size);
    bool isTree = false;
    return checker.checkTree(0, isTree);
}

bool Presets::read(const juce::File& file, juce::ValueTree& tree)
{
    juce::FileInputStream input(file);
    if (!input.openedOk() || file.isDirectory())
        return false;

    juce::MemoryBlock data;
    input.readIntoMemoryBlock(data);
    if (!isWellFormedTreeData(data.getData(), data.getSize()))
        return false;

    tree = juce::ValueTree::readFromData(data.getData(), data.getSize());

    // Every writer names a parameter by a text id. A damaged file can hold another kind of value
    // there, and the framework compares values loosely (false equals any text that is not a
    // number), so such a child would be found as every parameter the preset leaves out, the
    // output level included: drop it.
    for (int i = tree.getNumChildren(); --i >= 0;)
        if (!tree.getChild(i).getProperty("id").isString())
            tree.removeChild(i, nullptr);
    return true;
}

void Presets::upgrade(juce::ValueTree& tree)
{
    for (auto child : tree)
    {
        const auto id = child.getProperty("id").toString();
        for (const auto& [legacy, current] : legacyIds)
        {
            if (id == legacy)
            {
                child.setProperty("id", current, nullptr);
                break;
            }
        }
    }

    // The old separate Warp gate becomes the Gate setting when the preset used Warp.
    const bool hadWarp = childWithId(tree, "Warp").isValid() || childWithId(tree, "WarpButton").isValid();
    auto gate = childWithId(tree, "Gate");
    const auto sound = childWithId(tree, "Sound");
    // A stored Sound names Warp below the middle between Warp's index and the next.
    const bool soundIsWarp =
        sound.isValid() && (double)sound.getProperty("value") < Sounds::indexOf(Sound::warp) + 0.5;
    if (hadWarp && gate.isValid() && (!sound.isValid() || soundIsWarp))
    {
        const auto warpGate = childWithId(tree, "WarpGate");
        gate.setProperty("value", warpGate.isValid() ? warpGate.getProperty("value") : juce::var(0.0),
                         nullptr);
    }

    for (int i = tree.getNumChildren(); --i >= 0;)
    {
        const auto id = tree.getChild(i).getProperty("id").toString();
        for (auto* retired : retiredIds)
            if (id == retired)
            {
                tree.removeChild(i, nullptr);
                break;
            }
    }
}
