// The window background: its figures at the default size, what it draws where, the same picture
// at a 2x display, and the display frames' cut-out matching the window exactly.
#include "visuals/WindowBackground.h"
#include "editor/EditorLayout.h"
#include "helpers/PixelTestHelpers.h"

#include <gtest/gtest.h>

namespace
{
// The background at a window size, with the DRIVE label carrying its settled font.
WindowBackground backgroundFor(int width, int height)
{
    const auto layout = EditorLayout::compute(width, height);
    return layout.windowBackground(layout.settledDriveLabelHeight());
}

juce::Image draw(const WindowBackground& background, int width, int height, float scale)
{
    return PixelTest::paintAtScale(width, height, scale, [&](juce::Graphics& g) { background.draw(g); });
}
} // namespace

TEST(WindowBackground, DefaultSizeFigures)
{
    const auto figures = backgroundFor(900, 350).geometry();
    EXPECT_EQ(figures.margin, 9);
    EXPECT_EQ(figures.panelBody.getX(), 25.0f);
    EXPECT_EQ(figures.panelBody.getWidth(), 849.0f);
    // The panel reaches 2 margins above the DRIVE label and 1 below the slider band.
    EXPECT_EQ(figures.panelBody.getY(), 85.0f - 20.0f - 18.0f);
    EXPECT_EQ(figures.panelBody.getBottom(), 304.0f + 9.0f);
    EXPECT_EQ(figures.wordmark, juce::Rectangle<float>(36.0f, 7.0f, 154.0f, 33.0f));
    EXPECT_EQ(figures.farShadowRadius, 7);
    EXPECT_EQ(figures.farShadowOffset, juce::Point<int>(-3, 0));
    EXPECT_EQ(figures.nearShadowRadius, 2);
    EXPECT_EQ(figures.nearShadowOffset, juce::Point<int>(0, 0));
}

TEST(WindowBackground, DrawsFieldPanelRimsShadowAndWordmark)
{
    const auto background = backgroundFor(900, 350);
    const auto image = draw(background, 900, 350, 1.0f);
    const auto figures = background.geometry();

    // Every pixel is painted, and opaquely.
    EXPECT_EQ(
        PixelTest::countPixels(image, image.getBounds(), [](juce::Colour c) { return c.getAlpha() != 255; }),
        0);

    // Outside the panel: the light teal field near the gradient's centre, dark teal far from it.
    const auto nearCentre = image.getPixelAt(225, 12);
    EXPECT_LT(PixelTest::distance(nearCentre, background.backgroundGradient.getColourAtPosition(0.0)), 40);
    EXPECT_LT(PixelTest::brightness(image.getPixelAt(895, 345)), PixelTest::brightness(nearCentre) - 100.0f);

    // The outer rim is near black, a clearly darker line than the panel face beside it.
    const int rimY = 200;
    const auto rim = image.getPixelAt((int)figures.outerRim.getX(), rimY);
    EXPECT_LT(PixelTest::brightness(rim), 45.0f);
    EXPECT_GT(PixelTest::brightness(image.getPixelAt((int)figures.inlay.getX() + 10, rimY)),
              PixelTest::brightness(rim));

    // The inlay is textured: neighbouring pixels of the panel differ.
    int changes = 0;
    for (int x = 400; x < 440; ++x)
        changes += image.getPixelAt(x, 300) != image.getPixelAt(x + 1, 300) ? 1 : 0;
    EXPECT_GT(changes, 10);

    // The wordmark's white outline shows inside its rectangle and nowhere left of it.
    const auto wordmark = figures.wordmark.toNearestInt();
    auto whiteish = [](juce::Colour c)
    { return c.getRed() > 200 && c.getGreen() > 200 && c.getBlue() > 200; };
    EXPECT_GT(PixelTest::countPixels(image, wordmark, whiteish), 100);
    EXPECT_EQ(PixelTest::countPixels(image, wordmark.withX(0).withWidth(wordmark.getX()), whiteish), 0);

    // The display's shadow darkens the panel just outside the triangle's lower-left side.
    auto withoutShadow = background;
    withoutShadow.frameBounds = withoutShadow.frameBounds.withY(2000);
    const auto plain = draw(withoutShadow, 900, 350, 1.0f);
    // (The triangle's left side passes x = 388 at y = 193.)
    const juce::Rectangle<int> besideLeftSide(381, 191, 4, 4);
    EXPECT_LT(PixelTest::meanBrightness(image, besideLeftSide),
              PixelTest::meanBrightness(plain, besideLeftSide) - 8.0f);
}

TEST(WindowBackground, SamePictureOnATwoTimesDisplay)
{
    const auto background = backgroundFor(900, 350);
    const auto single = draw(background, 900, 350, 1.0f);
    const auto doubled = draw(background, 900, 350, 2.0f);
    ASSERT_EQ(doubled.getWidth(), 1800);
    ASSERT_EQ(doubled.getHeight(), 700);

    // Averaged over 10 x 10 logical pixels (away from the texture's grain), the two agree.
    for (int y = 5; y < 340; y += 45)
        for (int x = 5; x < 890; x += 55)
        {
            const float a = PixelTest::meanBrightness(single, {x, y, 10, 10});
            const float b = PixelTest::meanBrightness(doubled, {2 * x, 2 * y, 20, 20});
            EXPECT_NEAR(a, b, 12.0f) << x << "," << y;
        }
}

TEST(WindowBackground, DisplayFrameCutOutMatchesTheWindow)
{
    // The display draws the background translated so that its own top-left is the origin; what
    // lies behind it must be exactly what the window shows there.
    for (const auto& [width, height] : {std::pair{900, 350}, std::pair{1800, 700}})
    {
        const auto background = backgroundFor(width, height);
        const auto window = draw(background, width, height, 1.0f);
        const auto frame = background.frameBounds;
        const auto cutOut = PixelTest::paintAtScale(frame.getWidth(), frame.getHeight(), 1.0f,
                                                    [&](juce::Graphics& g)
                                                    {
                                                        g.addTransform(juce::AffineTransform::translation(
                                                            (float)-frame.getX(), (float)-frame.getY()));
                                                        background.draw(g);
                                                    });
        int worst = 0;
        for (int y = 0; y < frame.getHeight(); ++y)
            for (int x = 0; x < frame.getWidth(); ++x)
                worst = juce::jmax(
                    worst, PixelTest::distance(cutOut.getPixelAt(x, y),
                                               window.getPixelAt(frame.getX() + x, frame.getY() + y)));
        EXPECT_LE(worst, 2) << width << "x" << height;
    }
}

TEST(WindowBackground, ShadowIsTheFrameworksPixelForPixel)
{
    // Triangles like the display's and a ring, at radii from the smallest to the largest window's,
    // in images whose widths are and are not whole registers, some clipped so the mask is cut off.
    struct Case
    {
        int width, height, radius;
        juce::Point<int> offset;
        juce::Rectangle<int> clip;
    };
    const Case cases[] = {
        {64, 48, 1, {0, 0}, {}},
        {250, 201, 7, {-3, 0}, {}},
        {251, 203, 2, {1, -1}, {}},
        {500, 402, 15, {-6, 1}, {}},
        {333, 277, 27, {-10, 1}, {}},
        {900, 725, 27, {-10, 1}, {}},
        {300, 240, 9, {2, -2}, {40, 30, 200, 150}},
        {130, 97, 5, {0, 3}, {0, 0, 17, 97}},
    };
    for (const auto& c : cases)
    {
        juce::Path shapes;
        shapes.addTriangle((float)c.width / 2.0f, 3.0f, 5.0f, (float)c.height - 4.0f, (float)c.width - 2.0f,
                           (float)c.height - 9.0f);
        shapes.addEllipse((float)c.width * 0.3f, (float)c.height * 0.2f, (float)c.width * 0.25f,
                          (float)c.height * 0.3f);
        shapes.setUsingNonZeroWinding(false);

        auto paint = [&](bool framework)
        {
            juce::Image image(juce::Image::RGB, c.width, c.height, false);
            juce::Graphics g(image);
            g.fillAll(juce::Colour(0xff3b6e70));
            if (!c.clip.isEmpty())
                g.reduceClipRegion(c.clip);
            const juce::Colour colour(0xd9000000);
            if (framework)
                juce::DropShadow(colour, c.radius, c.offset).drawForPath(g, shapes);
            else
                WindowBackground::drawShadowForPath(g, colour, c.radius, c.offset, shapes);
            return image;
        };
        const auto expected = paint(true), drawn = paint(false);
        int differing = 0;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                differing += drawn.getPixelAt(x, y) != expected.getPixelAt(x, y) ? 1 : 0;
        EXPECT_EQ(differing, 0) << c.width << " x " << c.height << " radius " << c.radius;
        // The shadow is there at all: darker than the plain fill somewhere.
        EXPECT_LT(PixelTest::meanBrightness(drawn, drawn.getBounds()),
                  PixelTest::brightness(juce::Colour(0xff3b6e70)))
            << c.width << " x " << c.height;
    }
}
