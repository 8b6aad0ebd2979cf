// The window's proportional geometry at the default, smallest and largest sizes.
#include "editor/EditorLayout.h"

#include <gtest/gtest.h>

namespace
{
struct LayoutCase
{
    int width, height;
    juce::Rectangle<int> frame;
    const char* what;
};

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stay in the namespace of
// LayoutCase; without it a failing case would be reported as raw bytes.
void PrintTo(const LayoutCase& c, std::ostream* os)
{
    *os << c.width << "x" << c.height << " (" << c.what << ")";
}

// The smaller frames are the largest one scaled and cut down to whole pixels: the height 403 gives
// 201.5 and so 201 at half size, and the left edge 650 gives 162.5 and so 162 at a quarter.
const LayoutCase layoutCases[] = {
    {900, 350, {325, 93, 250, 201}, "default"},
    {450, 175, {162, 46, 125, 100}, "smallest"},
    {1800, 700, {650, 186, 500, 403}, "largest: the artwork's own size"},
};
} // namespace

class EditorLayoutSizes : public ::testing::TestWithParam<LayoutCase>
{
};

TEST_P(EditorLayoutSizes, PlacesTheDisplayFrame)
{
    const auto& c = GetParam();
    const auto layout = EditorLayout::compute(c.width, c.height);
    EXPECT_EQ(layout.frameBounds, c.frame);
}

INSTANTIATE_TEST_SUITE_P(Sizes, EditorLayoutSizes, ::testing::ValuesIn(layoutCases));

TEST(EditorLayout, DefaultSizePanelAndPowerButton)
{
    const auto layout = EditorLayout::compute(900, 350);
    EXPECT_EQ(layout.panelArea.left, 52);
    EXPECT_EQ(layout.panelArea.top, 85);
    EXPECT_EQ(layout.panelArea.right, 847);
    EXPECT_EQ(layout.panelArea.bottom, 304);
    EXPECT_EQ(layout.powerButtonBounds, juce::Rectangle<int>(828, 5, 33, 33));
    // The DRIVE label's height once it carries its 11.7-point font.
    EXPECT_EQ(EditorLayout::attachedLabelHeight(EditorLayout::driveLabelFontHeight(900)), 20);
}
