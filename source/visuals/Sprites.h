// The centre display's still pictures, one per glow level, made at the display's size in physical
// pixels. Drawing one means drawing the window background and up to two large triangle pictures,
// far too slow for every repaint; so each is made once, kept here and blitted afterwards. One
// cache serves every display in the process (two plug-in windows open at once share it) and lives
// as long as some display holds it.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <memory>

namespace Corvanta
{

struct Sprites
{
    static constexpr int numFrames = 9;

    int pixelWidth = 0;
    int pixelHeight = 0;
    // Frame k shows glow level k (0 darkest, 8 brightest); null until it is first needed.
    std::array<juce::Image, numFrames> frames;

    // Makes the cache serve this physical size: a different size drops every frame, for every
    // display sharing the cache. Message thread, while painting.
    void validateFor(int newPixelWidth, int newPixelHeight);
};

// The process's shared cache: the live one if any display still holds it, else a new empty one.
std::shared_ptr<Sprites> acquireSprites();

} // namespace Corvanta
