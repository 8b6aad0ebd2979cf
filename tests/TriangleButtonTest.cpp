// The triangular sound buttons: where they take the mouse, how they are lit, the text colours,
// and that their pictures are rescaled once per physical size.
#include "visuals/TriangleButton.h"
#include "helpers/PixelTestHelpers.h"
#include "visuals/Artwork.h"

#include <gtest/gtest.h>

namespace
{
// The used part of the artwork: the triangle, base along the top, apex at the bottom centre.
const juce::Rectangle<int> usedArea(26, 22, 347, 304);

struct HitCase
{
    int x, y;
    bool hits;
    const char* what;
};

void PrintTo(const HitCase& c, std::ostream* os)
{
    *os << c.what;
}

// A 71 x 62 button, the editor's default size.
const HitCase hitCases[] = {
    {0, 61, false, "bottom-left corner"},
    {70, 61, false, "bottom-right corner"},
    {0, 0, false, "top-left corner (on the slanted edge, not inside)"},
    {35, 1, true, "just below the middle of the top edge"},
    {35, 30, true, "centre"},
    {35, 60, true, "just above the apex"},
    {10, 40, false, "left of the slanted side, lower half"},
    {60, 40, false, "right of the slanted side, lower half"},
};

class TriangleHitArea : public ::testing::TestWithParam<HitCase>
{
};

struct LitButton : TriangleButton
{
    LitButton()
        : TriangleButton("SAW")
    {
        unlitImage = Artwork::image("triangle_button.png").getClippedImage(usedArea);
        litImage = Artwork::image("triangle_button_lit.png").getClippedImage(usedArea);
        setSize(347, 304);
    }
};

juce::Image snapshot(TriangleButton& button, float scale = 1.0f)
{
    return button.createComponentSnapshot(button.getLocalBounds(), true, scale);
}

// Pixels of the upper band where the name is drawn, in the exact text colour.
int textPixels(const juce::Image& image, juce::Colour colour)
{
    return PixelTest::countColour(image, {0, 0, image.getWidth(), image.getHeight() * 56 / 100}, colour);
}
} // namespace

TEST_P(TriangleHitArea, TakesTheMouseOnlyInsideTheTriangle)
{
    TriangleButton button("MOUSE");
    button.setSize(71, 62);
    const auto& c = GetParam();
    EXPECT_EQ(button.hitTest(c.x, c.y), c.hits);
}

INSTANTIATE_TEST_SUITE_P(Points, TriangleHitArea, ::testing::ValuesIn(hitCases));

TEST(TriangleButton, LitOnlyWhenThePredicateSaysSo)
{
    LitButton button;
    const auto unlit = snapshot(button);

    // No predicate: unlit, whatever its own toggle and pressed state.
    button.setToggleState(true, juce::dontSendNotification);
    button.setState(juce::Button::buttonDown);
    const auto toggled = snapshot(button);
    const juce::Point<int> centre(173, 130);
    EXPECT_EQ(toggled.getPixelAt(centre.x, centre.y), unlit.getPixelAt(centre.x, centre.y));

    bool lit = true;
    button.isLit = [&] { return lit; };
    button.setState(juce::Button::buttonNormal);
    const auto litImage = snapshot(button);
    // The lit picture (dark face, teal outline) in place of the flat grey one, and its name in teal.
    EXPECT_EQ(litImage.getPixelAt(centre.x, centre.y), button.litImage.getPixelAt(centre.x, centre.y));
    EXPECT_GT(
        PixelTest::distance(litImage.getPixelAt(centre.x, centre.y), unlit.getPixelAt(centre.x, centre.y)),
        20);
    EXPECT_GT(textPixels(litImage, juce::Colour(0xff2fd6ba)), 30);

    lit = false;
    EXPECT_EQ(snapshot(button).getPixelAt(centre.x, centre.y), unlit.getPixelAt(centre.x, centre.y));
}

TEST(TriangleButton, HoverBrightensTheTextOfAnUnlitButtonOnly)
{
    // Plain buttons without pictures, so that the text lies on a clear background.
    struct Case
    {
        bool lit, hovered;
        juce::Colour text;
    };
    for (const auto& c :
         {Case{false, false, juce::Colour(0xffb2b6b6)}, Case{false, true, juce::Colour(0xffe1e4e4)},
          Case{true, false, juce::Colour(0xff2fd6ba)}, Case{true, true, juce::Colour(0xff2fd6ba)}})
    {
        TriangleButton button("BASSY");
        button.setSize(347, 304);
        button.isLit = [&] { return c.lit; };
        button.setState(c.hovered ? juce::Button::buttonOver : juce::Button::buttonNormal);
        const auto image = snapshot(button);
        SCOPED_TRACE(juce::String(c.lit ? "lit" : "unlit") + (c.hovered ? ", hovered" : ""));
        EXPECT_GT(textPixels(image, c.text), 30);
        // Nothing but the name: no pixel below the text band.
        EXPECT_EQ(PixelTest::countPixels(image, {0, 200, 347, 104},
                                         [](juce::Colour p) { return p.getAlpha() != 0; }),
                  0);
    }
}

TEST(TriangleButton, RescalesItsPicturesOncePerPhysicalSize)
{
    LitButton button;
    button.isLit = [] { return false; };
    snapshot(button);
    const auto* first = button.getUnlitScaled().getPixelData();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(button.getUnlitScaled().getBounds(), juce::Rectangle<int>(347, 304));
    EXPECT_EQ(button.getLitScaled().getBounds(), juce::Rectangle<int>(347, 304));

    // Repainting at the same size reuses them, even when the lit state changes.
    button.isLit = [] { return true; };
    snapshot(button);
    EXPECT_EQ(button.getUnlitScaled().getPixelData(), first);

    // A 2x display makes them anew at twice the pixels.
    snapshot(button, 2.0f);
    EXPECT_EQ(button.getUnlitScaled().getBounds(), juce::Rectangle<int>(694, 608));
    EXPECT_NE(button.getUnlitScaled().getPixelData(), first);
}

TEST(TriangleButton, EmptyButtonBuildsNoPictures)
{
    LitButton button;
    button.setSize(0, 0);
    juce::Image target(juce::Image::ARGB, 10, 10, true);
    juce::Graphics g(target);
    button.paintEntireComponent(g, false);
    EXPECT_TRUE(button.getUnlitScaled().isNull());
    EXPECT_TRUE(button.getLitScaled().isNull());
}
