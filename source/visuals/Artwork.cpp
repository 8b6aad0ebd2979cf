#include "Artwork.h"

#include "QuillmarkArtwork.h"

#include <cstring>

namespace Artwork
{

Resource get(const char* fileName)
{
    if (fileName == nullptr)
        return {};

    // The generated table names each resource by a mangled identifier ("knob_png"); the original
    // file name is kept beside it.
    for (int i = 0; i < QuillmarkArt::namedResourceListSize; ++i)
    {
        const char* resourceName = QuillmarkArt::namedResourceList[i];
        const char* original = QuillmarkArt::getNamedResourceOriginalFilename(resourceName);
        if (original != nullptr && std::strcmp(original, fileName) == 0)
        {
            int size = 0;
            const char* data = QuillmarkArt::getNamedResource(resourceName, size);
            return {data, data != nullptr ? size : 0};
        }
    }
    return {};
}

juce::Image image(const char* fileName)
{
    const auto resource = get(fileName);
    if (resource.data == nullptr)
        return {};
    return juce::ImageCache::getFromMemory(resource.data, resource.size);
}

} // namespace Artwork
