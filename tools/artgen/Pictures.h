// The pictures of the product's artwork, each drawn procedurally at its final pixel size.
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace artgen
{

// The recurring palette of the product (ARGB).
namespace palette
{
constexpr juce::uint32 accentTeal = 0xff4cb59f;
constexpr juce::uint32 darkTeal = 0xff407271;
constexpr juce::uint32 litText = 0xff2fd6ba;
constexpr juce::uint32 paleCyan = 0xff7fe7e3;
constexpr juce::uint32 nearBlack = 0xff282929;
constexpr juce::uint32 deepBlack = 0xff191a1a;
constexpr juce::uint32 nearWhite = 0xfffafbfb;
} // namespace palette

// Knob cap and its hover overlay (300 x 300).
juce::Image drawKnob();
juce::Image drawKnobRing();

// Slider thumb, plain and lit (200 x 200).
juce::Image drawRing(bool lit);

// Button backgrounds. Capsules are 2:1 (400 x 200), discs 200 x 200.
enum class ButtonFace
{
    grey,    // pill.png, round.png: grey face, dark surround
    greyLit, // pill_lit.png (darker face), round_lit.png: teal glowing rim
    teal,    // wide.png: solid teal
    tealLit  // wide_lit.png: dark green face, teal glowing rim
};
juce::Image drawButton(int width, int height, ButtonFace face, bool darkFace);

// Power symbol (100 x 100), grey or teal.
juce::Image drawPower(bool lit);

// The display triangle (1000 x 806); level 0 dim, 1 half lit, 2 fully lit.
juce::Image drawDisplayTriangle(int level);

// The sound buttons' downward triangle (402 x 350), plain or lit.
juce::Image drawTriangleButton(bool lit);

// Seamless dark grainy panel texture (200 x 200, opaque).
juce::Image drawTile();

// The wordmark (1000 x 213), lettered in the given script typeface.
juce::Image drawLogo(juce::Typeface::Ptr scriptFace);

} // namespace artgen
