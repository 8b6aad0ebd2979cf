// The embedded artwork and font, reached by their file names (for example "knob.png" or
// "Spartan-Medium.ttf"). The bytes are compiled into the program; nothing is read from disk.
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace Artwork
{

// A read-only byte array of one resource; null and 0 when there is no resource of that name.
struct Resource
{
    const void* data = nullptr;
    int size = 0;
};

Resource get(const char* fileName);

// The picture decoded through the framework's image cache, so that every caller (and every
// editor opened later) shares one decoded copy. Null when the name is unknown or the bytes do
// not decode.
juce::Image image(const char* fileName);

// The file name of the embedded typeface.
constexpr const char* fontFileName = "Spartan-Medium.ttf";

} // namespace Artwork
