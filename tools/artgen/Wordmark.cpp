// The wordmark: a round emblem with a quill, then the product name in bold script lettering;
// dark fill, white outline, so that it reads on the light and the dark parts of the window.
#include "Pictures.h"
#include "Shapes.h"

namespace artgen
{

namespace
{
constexpr int logoWidth = 1000, logoHeight = 213;
constexpr Point emblemCentre{106.0f, 106.5f};
constexpr float emblemRadius = 98.0f; // to the outside of the white outline
constexpr float outlineWidth = 5.5f;  // white outline, emblem and lettering alike
constexpr float textLeft = 222.0f, textRight = 992.0f, textTop = 12.0f, textBottom = 200.0f;

const Colour4 black{0.0f, 0.0f, 0.0f, 1.0f};
const Colour4 white{1.0f, 1.0f, 1.0f, 1.0f};

// The quill: a curved vane with two notches, and the bare shaft ending in a nib, laid along a
// diagonal of the emblem from lower left to upper right.
juce::Path quillVane()
{
    juce::Path vane;
    // Built along the x axis, tip at x = 0 (upper right once rotated), 118 pixels long.
    vane.startNewSubPath(0.0f, 0.0f);
    vane.cubicTo(22.0f, -20.0f, 70.0f, -27.0f, 112.0f, -8.0f);
    vane.lineTo(118.0f, 0.0f);
    vane.lineTo(112.0f, 4.0f);
    vane.cubicTo(75.0f, 20.0f, 30.0f, 17.0f, 0.0f, 0.0f);
    vane.closeSubPath();
    return vane;
}

juce::AffineTransform quillPlacement()
{
    // Tip towards the upper right, nib towards the lower left.
    return juce::AffineTransform::rotation(2.42f).translated(emblemCentre.x + 47.0f, emblemCentre.y - 52.0f);
}

juce::Path notches()
{
    juce::Path cuts;
    cuts.addTriangle(36.0f, -22.0f, 46.0f, -22.0f, 49.0f, -7.0f);
    cuts.addTriangle(70.0f, 20.0f, 80.0f, 20.0f, 76.0f, 5.0f);
    cuts.addTriangle(88.0f, -22.0f, 95.0f, -22.0f, 94.0f, -9.0f);
    return cuts;
}

juce::Path shaft()
{
    juce::Path line;
    line.startNewSubPath(8.0f, 0.0f);
    line.quadraticTo(70.0f, -3.0f, 150.0f, 2.0f);
    return line;
}

juce::Path lettering(juce::Typeface::Ptr face)
{
    juce::Font font(face);
    font.setHeight(200.0f);
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText(font, "Quillmark", 0.0f, 0.0f);
    juce::Path path;
    glyphs.createPath(path);

    // Fit the lettering into its box, keeping its proportions, left-aligned and centred vertically.
    const auto bounds = path.getBounds();
    const float scale =
        std::min((textRight - textLeft) / bounds.getWidth(), (textBottom - textTop) / bounds.getHeight());
    const float top = textTop + 0.5f * ((textBottom - textTop) - bounds.getHeight() * scale);
    path.applyTransform(juce::AffineTransform::translation(-bounds.getX(), -bounds.getY())
                            .scaled(scale)
                            .translated(textLeft, top));
    return path;
}

// Lights a soft mask as if it were a raised surface: its blurred coverage is the height.
Shading embossed(const Mask& height, float x, float y, float relief)
{
    auto h = [&](float hx, float hy) { return relief * height.sample(hx, hy); };
    return lightHeight(h, x, y, 16.0f);
}
} // namespace

juce::Image drawLogo(juce::Typeface::Ptr scriptFace)
{
    Canvas canvas(logoWidth, logoHeight);

    const juce::Path letters = lettering(scriptFace);
    const Mask letterFill = Mask::fromPath(logoWidth, logoHeight, letters);
    const Mask letterOutline = Mask::fromStroke(logoWidth, logoHeight, letters, 2.0f * outlineWidth);
    const Mask letterRelief = letterFill.blurred(3);

    juce::Path vane = quillVane();
    vane.applyTransform(quillPlacement());
    juce::Path cuts = notches();
    cuts.applyTransform(quillPlacement());
    juce::Path spine = shaft();
    spine.applyTransform(quillPlacement());
    const Mask vaneMask = Mask::fromPath(logoWidth, logoHeight, vane);
    const Mask cutMask = Mask::fromPath(logoWidth, logoHeight, cuts);
    const Mask shaftMask = Mask::fromStroke(logoWidth, logoHeight, spine, 4.0f);
    const Mask vaneRelief = vaneMask.blurred(2);

    // Union of everything the white outline surrounds, for the shadow.
    Mask silhouette(logoWidth, logoHeight);
    for (int y = 0; y < logoHeight; ++y)
        for (int x = 0; x < logoWidth; ++x)
            silhouette.values[(size_t)y * logoWidth + (size_t)x] =
                std::max({letterFill.at(x, y), letterOutline.at(x, y),
                          coverage(sdCircle((float)x + 0.5f, (float)y + 0.5f, emblemCentre, emblemRadius))});
    const Mask shadow = silhouette.blurred(3);

    canvas.layer([&](float x, float y)
                 { return withAlpha(black, 0.4f * shadow.sample(x - 1.5f, y - 3.0f)); });

    // The emblem: white ring, dark domed disc, a fine teal ring inside.
    canvas.layer(
        [&](float x, float y)
        {
            const float d = sdCircle(x, y, emblemCentre, emblemRadius);
            if (d > 1.0f)
                return Colour4{};
            return withAlpha(
                mix(white, argb(0xffe3eeec), smoothstep(-emblemRadius, emblemRadius, y - emblemCentre.y)),
                coverage(d));
        });
    auto discHeight = [&](float x, float y)
    { return roundover(-sdCircle(x, y, emblemCentre, emblemRadius - outlineWidth), 14.0f, 0.9f); };
    canvas.layer(
        [&](float x, float y)
        {
            const float d = sdCircle(x, y, emblemCentre, emblemRadius - outlineWidth);
            if (d > 1.0f)
                return Colour4{};
            const Colour4 base = mix(argb(0xff2f3434), argb(0xff101212),
                                     smoothstep(emblemCentre.y - 90.0f, emblemCentre.y + 90.0f, y));
            Colour4 c = shade(base, lightHeight(discHeight, x, y, 14.0f), 0.5f, 0.35f, white);
            const float ring = std::abs(-d - 9.0f) - 1.2f;
            c = mix(c, argb(palette::accentTeal), 0.85f * coverage(ring));
            return withAlpha(c, coverage(d));
        });

    // The quill: a teal vane with a pale sheen, its notches and shaft cut in dark.
    canvas.layer(
        [&](float x, float y)
        {
            const float m = vaneMask.sample(x, y);
            if (m <= 0.0f)
                return Colour4{};
            const Shading s = embossed(vaneRelief, x, y, 9.0f);
            Colour4 c = shade(mix(argb(0xff5fd3bb), argb(palette::darkTeal), smoothstep(20.0f, 190.0f, y)), s,
                              0.55f, 0.45f, white);
            c = mix(c, argb(0xff121414), std::max(cutMask.sample(x, y), 0.0f));
            return withAlpha(c, m);
        });
    canvas.layer(
        [&](float x, float y)
        {
            const float m = shaftMask.sample(x, y);
            if (m <= 0.0f)
                return Colour4{};
            // The shaft is pale where it is bare (the nib end), dark over the vane.
            const float overVane = vaneMask.sample(x, y);
            return withAlpha(mix(argb(0xffe9f4f2), argb(0xff17302b), overVane), m);
        });

    // The lettering: white outline, then the dark fill with a soft sheen on its upper edges.
    canvas.layer(
        [&](float x, float y)
        {
            const float m = std::max(letterOutline.sample(x, y), letterFill.sample(x, y));
            return withAlpha(mix(white, argb(0xffe3eeec), smoothstep(20.0f, 200.0f, y)), m);
        });
    canvas.layer(
        [&](float x, float y)
        {
            const float m = letterFill.sample(x, y);
            if (m <= 0.0f)
                return Colour4{};
            const Colour4 base = mix(argb(0xff2a2f2f), argb(0xff090a0a), smoothstep(30.0f, 190.0f, y));
            Colour4 c = shade(base, embossed(letterRelief, x, y, 7.0f), 0.55f, 0.4f, argb(0xffcff7ef));
            return withAlpha(c, m);
        });
    return canvas.toImage(false);
}

} // namespace artgen
