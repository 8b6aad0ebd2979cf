#include "Presets.h"

namespace
{
constexpr const char* presetExtensionPattern = "*.qmk";
constexpr int deepestTree = 16;
// The stream marker of an array variant, whose elements follow as variants of their own.
constexpr int markerArray = 7;

const std::pair<const char*, const char*> legacyIds[] = {
    { "Filter", "Tone" },     { "Output", "Out" },     { "OctDown", "Down" },   { "OctUp", "Up" },
    { "RingMod", "Fat" },     { "PedalModel", "Sound" }, { "PedalFilter", "Wah" }, { "PedalGate", "Gate" },
    { "onButton", "OnOff" }, { "Preamp", "Amp" },
};

const char* const retiredIds[] = { "DoomButton", "GritButton", "AcidButton", "FuzzyButton", "Warp", "WarpButton", "WarpGate" };

juce::ValueTree childWithId (const juce::ValueTree& tree, const juce::String& id)
{
    return tree.getChildWithProperty ("id", id);
}

// A bounded walk over the binary value-tree format; every count must fit in what is left.
class TreeDataChecker
{
public:
    TreeDataChecker (const void* data, size_t size) : stream (data, size, false) {}

    bool checkTree (int depth)
    {
        if (depth > deepestTree || ! checkString())
            return false;

        const int numProperties = stream.readCompressedInt();
        if (numProperties < 0 || numProperties > remaining())
            return false;

        for (int i = 0; i < numProperties; ++i)
            if (! checkString() || ! checkVariant (depth))
                return false;

        if (stream.isExhausted())
            return true; // the reader stops here too

        const int numChildren = stream.readCompressedInt();
        if (numChildren < 0 || numChildren > remaining())
            return false;

        for (int i = 0; i < numChildren; ++i)
            if (! checkTree (depth + 1))
                return false;

        return true;
    }

    bool startsWithTree()
    {
        const auto start = stream.getPosition();
        const bool hasType = stream.readString().isNotEmpty();
        stream.setPosition (start);
        return hasType;
    }

private:
    int remaining() { return (int) std::min<juce::int64> (stream.getNumBytesRemaining(), 1 << 30); }

    bool checkString()
    {
        // Strings are zero-terminated; a missing terminator means the data was cut.
        const auto* bytes = static_cast<const char*> (stream.getData());
        const auto start = (size_t) stream.getPosition();
        for (size_t i = start; i < stream.getDataSize(); ++i)
            if (bytes[i] == 0)
                return stream.setPosition ((juce::int64) i + 1);

        // Unterminated at the end of the data: the reader takes the rest as the string.
        return stream.setPosition ((juce::int64) stream.getDataSize());
    }

    bool checkVariant (int depth)
    {
        const int numBytes = stream.readCompressedInt();
        if (numBytes < 0 || numBytes > remaining())
            return false;
        if (numBytes == 0)
            return true;

        const int marker = stream.readByte();
        switch (marker)
        {
            case markerArray:
            {
                if (depth > deepestTree)
                    return false;
                const int count = stream.readCompressedInt();
                if (count < 0 || count > remaining())
                    return false;
                for (int i = 0; i < count; ++i)
                    if (! checkVariant (depth + 1))
                        return false;
                return true;
            }
            default:
                // Scalars, strings and binary blobs: their size was checked above.
                stream.skipNextBytes (numBytes - 1);
                return true;
        }
    }

    juce::MemoryInputStream stream;
};
} // namespace

juce::File Presets::bundleRootFor (const juce::File& moduleFile)
{
    for (auto f = moduleFile; f.getFullPathName().isNotEmpty() && f != f.getParentDirectory(); f = f.getParentDirectory())
        for (auto* extension : { ".vst3", ".lv2", ".component", ".app", ".vst", ".aaxplugin" })
            if (f.hasFileExtension (extension) && f.isDirectory())
                return f;

    return moduleFile.getParentDirectory();
}

juce::File Presets::folder()
{
    const auto module = juce::File::getSpecialLocation (juce::File::currentApplicationFile);
    return bundleRootFor (module).getChildFile ("Contents").getChildFile ("Resources").getChildFile ("Presets");
}

juce::Array<juce::File> Presets::list (const juce::File& presetFolder)
{
    juce::Array<juce::File> files;
    if (! presetFolder.isDirectory())
        return files;

    for (const auto& entry : juce::RangedDirectoryIterator (presetFolder, false, presetExtensionPattern,
                                                            juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles))
        files.add (entry.getFile());

    std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
               { return a.getFullPathName().compareIgnoreCase (b.getFullPathName()) < 0; });
    return files;
}

juce::String Presets::displayName (const juce::File& file)
{
    return file.getFileNameWithoutExtension().substring (2);
}

int Presets::categoryOf (const juce::File& file)
{
    const auto first = file.getFileNameWithoutExtension()[0];
    return (first >= '0' && first <= '5') ? (int) (first - '0') : -1;
}

bool Presets::isWellFormedTreeData (const void* data, size_t size)
{
    TreeDataChecker checker (data, size);
    return ! checker.startsWithTree() || checker.checkTree (0);
}

bool Presets::read (const juce::File& file, juce::ValueTree& tree)
{
    juce::FileInputStream input (file);
    if (! input.openedOk() || file.isDirectory())
        return false;

    juce::MemoryBlock data;
    input.readIntoMemoryBlock (data);
    if (! isWellFormedTreeData (data.getData(), data.getSize()))
        return false;

    tree = juce::ValueTree::readFromData (data.getData(), data.getSize());

    // Every writer names a parameter by a text id. A damaged file can hold another kind of value
    // there, and the framework compares values loosely (false equals any text that is not a
    // number), so such a child would be found as every parameter the preset leaves out, the
    // output level included: drop it.
    for (int i = tree.getNumChildren(); --i >= 0;)
        if (! tree.getChild (i).getProperty ("id").isString())
            tree.removeChild (i, nullptr);
    return true;
}

void Presets::upgrade (juce::ValueTree& tree)
{
    for (auto child : tree)
    {
        const auto id = child.getProperty ("id").toString();
        for (const auto& [legacy, current] : legacyIds)
        {
            if (id == legacy)
            {
                child.setProperty ("id", current, nullptr);
                break;
            }
        }
    }

    // The old separate Warp gate becomes the Gate setting when the preset used Warp.
    const bool hadWarp = childWithId (tree, "Warp").isValid() || childWithId (tree, "WarpButton").isValid();
    auto gate = childWithId (tree, "Gate");
    const auto sound = childWithId (tree, "Sound");
    if (hadWarp && gate.isValid() && (! sound.isValid() || (double) sound.getProperty ("value") < 0.5))
    {
        const auto warpGate = childWithId (tree, "WarpGate");
        gate.setProperty ("value", warpGate.isValid() ? warpGate.getProperty ("value") : juce::var (0.0), nullptr);
    }

    for (int i = tree.getNumChildren(); --i >= 0;)
    {
        const auto id = tree.getChild (i).getProperty ("id").toString();
        for (auto* retired : retiredIds)
            if (id == retired)
            {
                tree.removeChild (i, nullptr);
                break;
            }
    }
}
