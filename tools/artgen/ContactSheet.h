// A contact sheet of the artwork: the pictures placed as the editor places them at its default
// size, at 1x and 2x display scale, and every picture at its own size.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <map>

namespace artgen
{

using ImageSet = std::map<juce::String, juce::Image>;

juce::Image drawContactSheet(const ImageSet& images, juce::Typeface::Ptr labelFace);

} // namespace artgen
