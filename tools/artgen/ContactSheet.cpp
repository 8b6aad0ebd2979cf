/*
 * Paints one large picture for judging the artwork by eye: a mock-up of the editor at two scales,
 * the display and button states side by side, and the pictures at a fixed scale with their names
 * and sizes. drawContactSheet() wraps the image set and the label typeface in a Sheet and hands it
 * to the drawing helpers, which look pictures up by file name. Positions are fixed pixel
 * coordinates and later drawing covers earlier drawing, so the order of calls matters. Colour,
 * font, origin and clip live in the one shared Graphics, so the sections that move the origin save
 * and restore its state.
 */
#include "ContactSheet.h"

#include <cmath>

namespace artgen
{

namespace
{
// Exactly the 1800 pixels of the double-size editor plus a margin of 40 on either side.
constexpr int sheetWidth = 1880;
constexpr int margin = 40;

const juce::Colour labelColour(0xffd2d3d3), captionColour(0xff969798), panelText(0xff191a1a);

struct Sheet
{
    // Only a reference, so the image set must outlive the Sheet.
    const ImageSet& images;
    juce::Typeface::Ptr face;

    juce::Image get(const char* name) const
    {
        // An unknown name gives a null image of size 0 x 0, which JUCE draws as nothing: a missing
        // picture leaves a gap on the sheet instead of stopping it.
        const auto found = images.find(name);
        return found == images.end() ? juce::Image() : found->second;
    }

    juce::Font font(float height) const
    {
        juce::Font f(face);
        f.setHeight(height);
        return f;
    }
};

void drawImage(juce::Graphics& g, const juce::Image& image, juce::Rectangle<float> target)
{
    // The picture takes the target's proportions, whatever its own are, so callers choose targets
    // that match.
    g.drawImage(image, target, juce::RectanglePlacement::stretchToFit);
}

void drawImagePart(juce::Graphics& g, const juce::Image& image, juce::Rectangle<int> source,
                   juce::Rectangle<float> target)
{
    // The source check skips the parts of a null image, whose computed widths are all 0.
    if (source.getWidth() > 0 && target.getWidth() > 0.0f)
        g.drawImage(image.getClippedImage(source), target, juce::RectanglePlacement::stretchToFit);
}

// A text button's background, cut from the capsule and disc pictures the way the look cuts them.
void drawButtonBackground(juce::Graphics& g, const Sheet& sheet, juce::Rectangle<float> area, bool on)
{
    // The proportions choose the picture: 33 x 33 takes the disc, 66 x 33 the pill (within 2
    // pixels of twice the height), and other widths are pieced together from the wide capsule. An
    // area narrower than it is tall, at heights of 2 or more, matches no case and draws nothing.
    const float w = area.getWidth(), h = area.getHeight(), x = area.getX(), y = area.getY();
    juce::Graphics::ScopedSaveState save(g);
    g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
    if (w == h)
    {
        drawImage(g, sheet.get(on ? "round_lit.png" : "round.png"), area);
        return;
    }
    if (w > 2.0f * h - 2.0f && w < 2.0f * h + 2.0f)
    {
        drawImage(g, sheet.get(on ? "pill_lit.png" : "pill.png"), area);
        return;
    }
    const auto image = sheet.get(on ? "wide_lit.png" : "wide.png");
    const int iw = image.getWidth(), ih = image.getHeight();
    if (w > 2.0f * h)
    {
        // Square ends keep the round caps undistorted and only a slice between them is stretched.
        // For 225 x 39 the ends are 39 wide each and the middle fills 225 - 78 = 147.
        drawImagePart(g, image, {0, 0, ih, ih}, {x, y, h, h});
        drawImagePart(g, image, {iw - ih, 0, ih, ih}, {x + w - h, y, h, h});
        drawImagePart(g, image, {ih, 0, ih / 2, ih}, {x + h, y, w - 2.0f * h, h});
    }
    else if (w > h)
    {
        // Too narrow for two square ends, so each end is half as wide as the button is tall. At 50
        // x 30 the left end covers 0 to 15, the middle 15 to 35 and the right 35 to 50. The casts
        // put the seams on whole pixels: at 34 x 33 the left end is 16 wide, the middle 1, and the
        // right starts at 17.
        drawImagePart(g, image, {0, 0, ih / 2, ih}, {x, y, (float)(int)(h / 2.0f), h});
        drawImagePart(g, image, {iw - ih / 2, 0, ih / 2, ih},
                      {x + (float)(int)(w - h / 2.0f), y, h / 2.0f, h});
        drawImagePart(g, image, {ih / 2, 0, (int)(0.6f * (float)ih), ih},
                      {x + (float)(int)(h / 2.0f), y, w - h, h});
    }
}

void drawTextButton(juce::Graphics& g, const Sheet& sheet, juce::Rectangle<float> area,
                    const juce::String& text, bool on, juce::Colour off, juce::Colour lit)
{
    // The background goes first, as the text lies on it; off and lit colour only the text, while
    // the background picks its own picture from on.
    drawButtonBackground(g, sheet, area, on);
    g.setColour(on ? lit : off);
    g.setFont(sheet.font(0.3f * area.getHeight()));
    g.drawFittedText(text, area.toNearestInt().reduced(3, 0), juce::Justification::centred, 1, 0.5f);
}

void drawKnob(juce::Graphics& g, const Sheet& sheet, juce::Rectangle<float> slider, float position,
              bool hovered)
{
    // Rotary area above a 35-pixel value box, as the editor lays its knobs out.
    const float width = slider.getWidth(), height = slider.getHeight() - 35.0f;
    // The picture is a square as wide as the slider, raised by a tenth of that width in whole
    // pixels: a 179 wide knob starts 17 pixels above its slider.
    const juce::Rectangle<float> square(slider.getX(), slider.getY() + (float)(int)(-0.1f * width), width,
                                        width);
    drawImage(g, sheet.get("knob.png"), square);
    // Half the smaller side of the rotary area less 22 % of the width: for a 179 x 179 slider,
    // min(89, 72) - 39.38 = 32.62.
    const float r = (float)std::min((int)width / 2, (int)height / 2) - 0.22f * width;
    // Angles run clockwise from straight up. Position 0 is 216 degrees (lower left), 0.5 is 360
    // (straight up) and 1 is 504, the same as 144 (lower right), a sweep of 288 degrees.
    const float angle = juce::MathConstants<float>::pi * (1.2f + position * 1.6f);
    juce::Path needle;
    // Built pointing up around the origin, so that the rotation turns it about the knob's centre
    // before the translation moves it there. It reaches from 0.45 r out to r + 1, leaving the
    // middle of the knob free.
    needle.addRectangle(-2.0f, -(r + 1.0f), 4.0f, 0.55f * r + 1.0f);
    needle.applyTransform(juce::AffineTransform::rotation(angle).translated(
        slider.getX() + width / 2.0f, slider.getY() + height / 2.0f - 1.0f));
    g.setColour(hovered ? juce::Colour(0xff4cb59f) : juce::Colour(0xffd2d3d3));
    g.fillPath(needle);
    if (hovered)
        drawImage(g, sheet.get("knob_ring.png"), square);
    g.setColour(hovered ? juce::Colour(0xff499991) : captionColour);
    g.setFont(sheet.font(17.0f).boldened());
    g.drawText(juce::String(juce::roundToInt(position * 100.0f)) + " %",
               slider.withTop(slider.getY() + height).withHeight(35.0f), juce::Justification::centred);
}

void drawVerticalSlider(juce::Graphics& g, const Sheet& sheet, juce::Rectangle<float> slider, float position,
                        bool hovered, const juce::String& label)
{
    const float thumb = 33.264f, cx = slider.getCentreX();
    // Half a thumb is kept free at both ends, and 17 pixels more at the bottom for the value text,
    // so the thumb never covers the value or leaves the slider.
    const float top = slider.getY() + thumb / 2.0f, bottom = slider.getBottom() - 17.0f - thumb / 2.0f;
    g.setColour(juce::Colour(0xff080808));
    g.drawLine(cx, top, cx, bottom, 6.0f);
    // Position 1 is at the top, where y is smallest. A slider at y 109 and 171 high has its track
    // from 125.63 to 246.37, so 0.55 puts the thumb's centre near 179.96.
    const float pos = bottom - position * (bottom - top);
    drawImage(g, sheet.get(hovered ? "ring_lit.png" : "ring.png"),
              {(float)(int)(cx - thumb / 2.0f), (float)(int)(pos - thumb / 2.0f), (float)(int)thumb,
               (float)(int)thumb});
    g.setColour(labelColour);
    g.setFont(sheet.font(9.9f));
    // The label lies above the slider's own rectangle, so the layout must leave 16 pixels free
    // there.
    g.drawText(label, slider.withY(slider.getY() - 16.0f).withHeight(14.0f).toNearestInt(),
               juce::Justification::centred);
    g.setFont(sheet.font(9.9f).boldened());
    g.drawText(juce::String(juce::roundToInt(position * 100.0f)) + "%",
               slider.withTop(slider.getBottom() - 17.0f).toNearestInt(), juce::Justification::centred);
}

void drawTriangleButton(juce::Graphics& g, const Sheet& sheet, juce::Rectangle<float> area,
                        const juce::String& name, bool lit)
{
    // Cuts away the border around the button so that the remaining 347 x 304 fills the area. Its
    // ratio of 1.141 is close to the 1.145 of a 71 x 62 button, so the stretch hardly shows.
    const auto image = sheet.get(lit ? "triangle_button_lit.png" : "triangle_button.png")
                           .getClippedImage({26, 22, 347, 304});
    {
        juce::Graphics::ScopedSaveState save(g);
        g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
        drawImage(g, image, area);
    }
    g.setColour(lit ? juce::Colour(0xff2fd6ba) : juce::Colour(0xffb2b6b6));
    g.setFont(sheet.font(0.165f * area.getHeight()));
    // Centres the name in the upper 56 % of the area: at a height of 62 that is 34 pixels, putting
    // the text 17 pixels down instead of 31.
    g.drawText(name, area.withHeight((float)(int)(0.56f * area.getHeight())), juce::Justification::centred,
               true);
}

// The editor at its default 900 x 350 layout, with a few controls hovered or switched on to show
// both states of their pictures.
void drawEditor(juce::Graphics& g, const Sheet& sheet, int triangleLevel)
{
    constexpr float W = 900.0f, H = 350.0f;
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xff7ff1df), 0.25f * W, 0.06f * H,
                                           juce::Colour(0xff084638), 0.85f * W, 0.99f * H, true));
    g.fillRect(0.0f, 0.0f, W, H);

    // With these values the panel starts at (25, 49) and measures 849 x 264.
    const int L = 52, T = 85, R = 847, B = 304, dl = 18, m = 9, Tp = T - dl;
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xffa5b4bc), 0.3f * W, 0.15f * H,
                                           juce::Colour(0xff191a1a), 0.75f * W, 1.1f * H, true));
    g.fillRoundedRectangle((float)(L - 3 * m), (float)(Tp - 2 * m), (float)(R - L + 6 * m),
                           (float)(B - Tp + 3 * m), 25.0f);
    // Starts 3 pixels inside the panel's left and top edges but is only 3 pixels smaller, so both
    // end at the same right and bottom edges, 874 and 313.
    const juce::Rectangle<float> inlay((float)(L - 3 * m + 3), (float)(Tp - 2 * m + 3),
                                       (float)(R - L + 6 * m - 3), (float)(B - Tp + 3 * m - 3));
    // At half opacity the panel's gradient shows through the texture. The tiles are anchored to
    // the editor's origin, not to the inlay's corner.
    g.setTiledImageFill(sheet.get("tile.jpg"), 0, 0, 0.5f);
    g.fillRoundedRectangle(inlay, 25.0f);
    g.setColour(juce::Colour(0xff282929));
    g.drawRoundedRectangle(inlay, 25.0f, 3.0f);
    g.setColour(juce::Colour(0xff191a1a));
    g.drawRoundedRectangle((float)(L - 3 * m + 1), (float)(Tp - 2 * m + 1), (float)(R - L + 6 * m),
                           (float)(B - Tp + 3 * m), 25.0f, 2.0f);

    const juce::Rectangle<float> frame(325.0f, 93.0f, 250.0f, 201.0f);
    juce::Path shadow;
    shadow.addTriangle(frame.getCentreX(), frame.getY(), frame.getX(), frame.getBottom(), frame.getRight(),
                       frame.getBottom());
    // Both shadows are drawn before the display picture, which then covers their inner part: a
    // wide one shifted 3 pixels to the left, then a tight one for the edge.
    juce::DropShadow(juce::Colour(0xd9000000), 7, {-3, 0}).drawForPath(g, shadow);
    juce::DropShadow(juce::Colour(0x8c000000), 2, {0, 0}).drawForPath(g, shadow);
    // Stays in force for the rest of the editor and is undone only by the state each caller saves
    // around this function.
    g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
    drawImage(g, sheet.get("logo.png"), {36.0f, 7.0f, 154.0f, 33.0f});
    const char* triangles[] = {"triangle_dim.png", "triangle_mid.png", "triangle_bright.png"};
    // triangleLevel indexes the array unchecked and must be 0, 1 or 2.
    drawImage(g, sheet.get(triangles[triangleLevel]), frame);

    // The button rectangles overlap the display frame's, so they have to be drawn after it.
    drawTriangleButton(g, sheet, {288, 61, 71, 62}, "MOUSE", false);
    drawTriangleButton(g, sheet, {366, 61, 71, 62}, "WARP", false);
    drawTriangleButton(g, sheet, {325, 131, 71, 62}, "WOOLY", false);
    drawTriangleButton(g, sheet, {464, 61, 71, 62}, "SAW", false);
    drawTriangleButton(g, sheet, {542, 61, 71, 62}, "BASSY", false);
    drawTriangleButton(g, sheet, {505, 131, 71, 62}, "FUZZ", true);

    drawKnob(g, sheet, {151, 120, 179, 179}, 0.62f, false);
    drawKnob(g, sheet, {569, 120, 179, 179}, 0.35f, true);
    g.setColour(labelColour);
    g.setFont(sheet.font(11.7f));
    g.drawText("DRIVE", juce::Rectangle<int>(151, 100, 179, 18), juce::Justification::centred);
    g.drawText("BODY", juce::Rectangle<int>(569, 100, 179, 18), juce::Justification::centred);

    // The first and last sliders are shorter but start 17 pixels lower, which keeps all six
    // centred at y 194.5.
    drawVerticalSlider(g, sheet, {32, 126, 44, 137}, 0.3f, false, "FAT");
    drawVerticalSlider(g, sheet, {76, 109, 44, 171}, 0.55f, true, "UP");
    drawVerticalSlider(g, sheet, {120, 109, 44, 171}, 0.2f, false, "DOWN");
    drawVerticalSlider(g, sheet, {734, 109, 44, 171}, 0.45f, false, "GATE");
    drawVerticalSlider(g, sheet, {778, 109, 44, 171}, 0.7f, false, "TONE");
    drawVerticalSlider(g, sheet, {822, 126, 44, 137}, 0.5f, false, "OUT");

    // Mix slider: framework track, ring thumb, label beside it.
    g.setColour(juce::Colour(0xff191a1a));
    // The track is inset by 16 pixels, half the 32 pixel thumb, leaving 76 of travel. At 0.6 the
    // thumb's left edge is 396 + 45.6 = 441.6 and its centre 457.6.
    g.drawLine(396.0f + 16.0f, 332.5f, 504.0f - 16.0f, 332.5f, 5.0f);
    drawImage(g, sheet.get("ring.png"), {396.0f + 0.6f * 76.0f, 332.5f - 16.0f, 32.0f, 32.0f});
    g.setColour(panelText);
    g.setFont(sheet.font(12.6f));
    g.drawText("MIX 60 %", juce::Rectangle<int>(504, 321, 72, 23), juce::Justification::centredLeft);

    drawTextButton(g, sheet, {38, 63, 33, 33}, "AMP", true, juce::Colour(0xffaaacb1),
                   juce::Colour(0xff4cb59f));
    drawTextButton(g, sheet, {337, 2, 225, 39}, "PRESETS", false, panelText, labelColour);
    drawTextButton(g, sheet, {300, 5, 34, 33}, "<", false, panelText, labelColour);
    drawTextButton(g, sheet, {565, 5, 34, 33}, ">", true, panelText, labelColour);
    drawButtonBackground(g, sheet, {828, 5, 33, 33}, true);
    // The symbol is inset by 0.3 of the 33 pixel button, leaving 0.4 of it, 13.2 pixels.
    drawImage(g, sheet.get("power_lit.png"), {828.0f + 9.9f, 5.0f + 9.9f, 13.2f, 13.2f});
}

void caption(juce::Graphics& g, const Sheet& sheet, const juce::String& text, int x, int y,
             float height = 20.0f)
{
    g.setColour(labelColour);
    g.setFont(sheet.font(height));
    // The text box runs on to the right margin, so a caption is cut only there.
    g.drawText(text, x, y, sheetWidth - x - margin, (int)height + 6, juce::Justification::centredLeft);
}

// A picture at its own pixel size on a backdrop, with its name under it.
int tile(juce::Graphics& g, const Sheet& sheet, const char* name, int x, int y, float scale,
         juce::Colour backdrop)
{
    // Returns the width of the backdrop, 8 pixels wider than the picture on each side, so that the
    // caller can step to the next one. A picture 200 wide at scale 0.5 returns 116. The name line
    // shows the unscaled size and is at least 220 wide, so it can be wider than a small picture's
    // backdrop.
    const auto image = sheet.get(name);
    const int w = (int)((float)image.getWidth() * scale), h = (int)((float)image.getHeight() * scale);
    g.setColour(backdrop);
    g.fillRect(x - 8, y - 8, w + 16, h + 16);
    {
        juce::Graphics::ScopedSaveState save(g);
        g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
        drawImage(g, image, {(float)x, (float)y, (float)w, (float)h});
    }
    g.setColour(captionColour);
    g.setFont(sheet.font(15.0f));
    g.drawText(juce::String(name) + "  " + juce::String(image.getWidth()) + " x " +
                   juce::String(image.getHeight()),
               x - 8, y + h + 10, std::max(w + 16, 220), 20, juce::Justification::centredLeft);
    return w + 16;
}
} // namespace

juce::Image drawContactSheet(const ImageSet& images, juce::Typeface::Ptr labelFace)
{
    const Sheet sheet{images, labelFace};
    // Fixed, not derived from the rows below: anything placed lower than this is cut off.
    constexpr int sheetHeight = 2610;
    juce::Image image(juce::Image::RGB, sheetWidth, sheetHeight, true);
    juce::Graphics g(image);
    g.fillAll(juce::Colour(0xff202121));

    caption(g, sheet, "Quillmark artwork", margin, 18, 30.0f);

    // The editor at 1x, and beside it the three display levels at the display's 1x size.
    caption(g, sheet, "Editor at 1x (900 x 350), display half lit", margin, 66);
    {
        juce::Graphics::ScopedSaveState save(g);
        g.setOrigin(margin, 96);
        // Set after the origin, so the clip is in the editor's own coordinates and keeps shadows
        // and fills from spilling onto the sheet.
        g.reduceClipRegion(0, 0, 900, 350);
        drawEditor(g, sheet, 1);
    }
    caption(g, sheet, "Display frames at 1x: dim, half lit, fully lit", 980, 66);
    {
        const juce::Colour panel(0xff4e5457);
        g.setColour(panel);
        g.fillRect(980, 96, 860, 350);
        const char* levels[] = {"triangle_dim.png", "triangle_mid.png", "triangle_bright.png"};
        // Frames start at 1000, 1280 and 1560; the last ends at 1810, inside the panel's right
        // edge at 1840.
        for (int i = 0; i < 3; ++i)
            drawImage(g, sheet.get(levels[i]), {1000.0f + 280.0f * (float)i, 120.0f, 250.0f, 201.0f});
        // Button backgrounds in both states, at the editor's sizes.
        const float y0 = 350.0f;
        drawTextButton(g, sheet, {1000, y0, 33, 33}, "AMP", false, juce::Colour(0xffaaacb1),
                       juce::Colour(0xff4cb59f));
        drawTextButton(g, sheet, {1045, y0, 33, 33}, "AMP", true, juce::Colour(0xffaaacb1),
                       juce::Colour(0xff4cb59f));
        drawButtonBackground(g, sheet, {1090, y0, 33, 33}, false);
        drawImage(g, sheet.get("power.png"), {1090.0f + 9.9f, y0 + 9.9f, 13.2f, 13.2f});
        drawButtonBackground(g, sheet, {1135, y0, 33, 33}, true);
        drawImage(g, sheet.get("power_lit.png"), {1135.0f + 9.9f, y0 + 9.9f, 13.2f, 13.2f});
        drawTextButton(g, sheet, {1180, y0, 66, 33}, "PILL", false, juce::Colour(0xffaaacb1),
                       juce::Colour(0xff4cb59f));
        drawTextButton(g, sheet, {1258, y0, 66, 33}, "PILL", true, juce::Colour(0xffaaacb1),
                       juce::Colour(0xff4cb59f));
        drawTextButton(g, sheet, {1336, y0, 225, 39}, "PRESETS", false, panelText, labelColour);
        drawTextButton(g, sheet, {1573, y0, 225, 39}, "PRESETS", true, panelText, labelColour);
        // At 50 x 30 these use the narrow cut of the capsule, which the wider buttons above do not
        // reach.
        drawTextButton(g, sheet, {1000, y0 + 50, 50, 30}, "<", false, panelText, labelColour);
        drawTextButton(g, sheet, {1060, y0 + 50, 50, 30}, ">", true, panelText, labelColour);
        drawTriangleButton(g, sheet, {1130, y0 + 25, 71, 62}, "WARP", false);
        drawTriangleButton(g, sheet, {1210, y0 + 25, 71, 62}, "FUZZ", true);
        g.setColour(juce::Colour(0xff080808));
        drawImage(g, sheet.get("ring.png"), {1300.0f, y0 + 50.0f, 33.264f, 33.264f});
        drawImage(g, sheet.get("ring_lit.png"), {1345.0f, y0 + 50.0f, 33.264f, 33.264f});
    }

    // The same editor at 2x display scale.
    caption(g, sheet, "Editor at 2x (1800 x 700 pixels), display fully lit", margin, 476);
    {
        juce::Graphics::ScopedSaveState save(g);
        g.setOrigin(margin, 506);
        g.reduceClipRegion(0, 0, 1800, 700);
        // Comes after the origin and clip, which are therefore in sheet pixels, while everything
        // drawEditor() draws is doubled. Text and paths are rendered at the larger size, not
        // enlarged from pixels.
        g.addTransform(juce::AffineTransform::scale(2.0f));
        drawEditor(g, sheet, 2);
    }

    // Every picture at its own size (the display triangles at half size).
    caption(g, sheet, "Pictures at their own pixel size (display triangles at half size)", margin, 1236);
    const juce::Colour light(0xff7fb9ad), mid(0xff4e5457);
    // The extra 8 offsets the backdrop's border, so that the first backdrop in a row lines up with
    // the margin.
    int x = margin + 8, y = 1280;
    const char* row1[] = {"knob.png",  "knob_ring.png", "ring.png",  "ring_lit.png",
                          "round.png", "round_lit.png", "power.png", "power_lit.png"};
    // Each step is the backdrop's width plus a gap, so a picture of another size moves those after
    // it, while the row heights stay fixed.
    for (auto* name : row1)
        x += tile(g, sheet, name, x, y, 1.0f, mid) + 16;
    x = margin + 8;
    y = 1620;
    const char* row2[] = {"pill.png", "pill_lit.png", "wide.png", "wide_lit.png"};
    for (auto* name : row2)
        x += tile(g, sheet, name, x, y, 1.0f, mid) + 20;
    x = margin + 8;
    y = 1880;
    const char* row3[] = {"triangle_dim.png", "triangle_mid.png", "triangle_bright.png"};
    for (auto* name : row3)
        x += tile(g, sheet, name, x, y, 0.5f, mid) + 24;
    x = margin + 8;
    y = 2340;
    const char* row4[] = {"triangle_button.png", "triangle_button_lit.png", "tile.jpg"};
    for (auto* name : row4)
        x += tile(g, sheet, name, x, y, 0.5f, mid) + 24;
    // Continues the last row from where x stopped, on the light backdrop instead of the mid grey.
    tile(g, sheet, "logo.png", x, y + 20, 0.8f, light);
    return image;
}

} // namespace artgen
