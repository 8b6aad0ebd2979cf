// Drawing at the screen's own pixel density. Costly pictures are drawn once into an image of the
// component's size in physical pixels and blitted on every paint; these helpers keep the size
// rule and the blit the same for every component that does this.
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace PhysicalPixels
{

// How many physical pixels one logical pixel covers in this context (2 on a 2x display).
inline float scaleOf(juce::Graphics& g)
{
    return g.getInternalContext().getPhysicalPixelScaleFactor();
}

// The pixel size of an image that covers a logical size at a scale: each side truncated.
inline juce::Point<int> sizeFor(int logicalWidth, int logicalHeight, float scale)
{
    return {(int)((float)logicalWidth * scale), (int)((float)logicalHeight * scale)};
}

// A graphics context on `image` that draws in logical coordinates.
inline void beginLogicalDrawing(juce::Graphics& imageGraphics, float scale)
{
    imageGraphics.addTransform(juce::AffineTransform::scale(scale, scale));
}

// Blits an image made at physical resolution back into logical coordinates. Low resampling
// quality: the image already has one pixel per screen pixel, so nothing is gained by filtering.
inline void blit(juce::Graphics& g, const juce::Image& image, float scale)
{
    if (!image.isValid() || scale <= 0.0f)
        return;
    g.setImageResamplingQuality(juce::Graphics::lowResamplingQuality);
    g.drawImageTransformed(image, juce::AffineTransform::scale(1.0f / scale, 1.0f / scale));
}

} // namespace PhysicalPixels
