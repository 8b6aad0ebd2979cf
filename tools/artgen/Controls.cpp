// Knob, slider thumb, button backgrounds and the power symbol.
#include "Pictures.h"
#include "Shapes.h"

namespace artgen
{

namespace
{
const Colour4 black{0.0f, 0.0f, 0.0f, 1.0f};
const Colour4 white{1.0f, 1.0f, 1.0f, 1.0f};

// Knob geometry, in pixels of the 300 x 300 picture: the slider draws it as wide as itself,
// and its needle (drawn by the look) spans radii of about 25 to 56 pixels here, so it lies on
// the face.
constexpr float knobCentre = 150.0f;
constexpr float skirtRadius = 113.0f;  // mean radius of the fluted rim
constexpr float fluteCount = 24.0f;    // waves around the rim
constexpr float fluteDepth = 2.6f;     // half height of a wave of the outline
constexpr float faceRadius = 84.0f;    // flat top face
constexpr float knobShadowDrop = 7.0f; // the cap floats over the panel

float skirtDistance(float x, float y)
{
    const float dx = x - knobCentre, dy = y - knobCentre;
    const float angle = std::atan2(dy, dx);
    // Divided by the outline's steepest slope so that it stays a usable distance.
    return (length(dx, dy) - (skirtRadius + fluteDepth * std::cos(fluteCount * angle))) / 1.1f;
}
} // namespace

juce::Image drawKnob()
{
    Canvas canvas(300, 300);
    const Point centre{knobCentre, knobCentre};

    // Contact shadow under the cap, then a wider soft one.
    canvas.layer(
        [&](float x, float y)
        {
            return withAlpha(
                black, 0.35f * softCoverage(sdCircle(x, y, {knobCentre, knobCentre + 2.0f * knobShadowDrop},
                                                     skirtRadius),
                                            16.0f));
        });
    canvas.layer(
        [&](float x, float y)
        {
            return withAlpha(
                black, 0.6f * softCoverage(sdCircle(x, y, {knobCentre, knobCentre + knobShadowDrop * 0.6f},
                                                    skirtRadius),
                                           5.0f));
        });

    // The fluted skirt: a shallow cone with a rounded outer edge, rippled by the flutes.
    auto skirtHeight = [&](float x, float y)
    {
        const float dx = x - knobCentre, dy = y - knobCentre;
        const float r = length(dx, dy);
        const float ripple =
            0.7f * std::cos(fluteCount * std::atan2(dy, dx)) * smoothstep(faceRadius, faceRadius + 12.0f, r);
        return roundover(-skirtDistance(x, y), 10.0f, 0.9f) - 0.12f * (r - faceRadius) + ripple;
    };
    const Colour4 skirtColour = argb(0xff1d3631);
    canvas.layer(
        [&](float x, float y)
        {
            const float d = skirtDistance(x, y);
            if (d > 1.0f)
                return Colour4{};
            Colour4 c =
                shade(skirtColour, lightHeight(skirtHeight, x, y, 28.0f), 0.32f, 0.55f, argb(0xffbdf3e8));
            return withAlpha(c, coverage(d));
        });

    // The face sits in a dark groove and throws a small shadow onto the skirt.
    canvas.layer(
        [&](float x, float y)
        {
            return withAlpha(
                black,
                0.55f * softCoverage(
                            sdCircle(x, y, {knobCentre + 1.5f, knobCentre + 3.0f}, faceRadius + 1.0f), 4.0f));
        });
    canvas.layer([&](float x, float y)
                 { return withAlpha(black, 0.8f * coverage(sdCircle(x, y, centre, faceRadius + 2.0f))); });

    // The face: chamfered edge, a very shallow dish and fine concentric turning marks.
    auto faceHeight = [&](float x, float y)
    {
        const float r = length(x - knobCentre, y - knobCentre);
        return roundover(faceRadius - r, 7.0f, 1.1f) + 0.0003f * r * r + 0.02f * std::sin(r * 1.05f);
    };
    const Colour4 faceInner = argb(0xff2a4f47), faceOuter = argb(0xff203d37);
    canvas.layer(
        [&](float x, float y)
        {
            const float d = sdCircle(x, y, centre, faceRadius);
            if (d > 1.0f)
                return Colour4{};
            const float r = length(x - knobCentre, y - knobCentre);
            const Colour4 base = mix(faceInner, faceOuter, smoothstep(0.0f, faceRadius, r));
            Colour4 c = shade(base, lightHeight(faceHeight, x, y, 14.0f), 0.45f, 0.22f, argb(0xffd8fff6));
            return withAlpha(c, coverage(d));
        });

    // A soft reflection of the room on the upper left of the face.
    canvas.layer(
        [&](float x, float y)
        {
            const float d = sdCircle(x, y, {knobCentre - 24.0f, knobCentre - 34.0f}, 46.0f);
            const float inside = coverage(sdCircle(x, y, centre, faceRadius - 6.0f));
            return withAlpha(white, 0.05f * softCoverage(d, 26.0f) * inside);
        });
    return canvas.toImage(false);
}

juce::Image drawKnobRing()
{
    Canvas canvas(300, 300);
    const Colour4 glowColour = argb(palette::litText), coreColour = argb(0xffc8fff8);

    struct RingLine
    {
        float radius, width, strength, glowRadius;
    };
    // A bright ring just outside the fluted rim, a fainter outer echo, and a thin ring around
    // the face; the face itself stays clear.
    const RingLine rings[] = {
        {122.0f, 3.0f, 1.0f, 5.0f}, {133.0f, 1.6f, 0.55f, 3.0f}, {86.5f, 1.6f, 0.6f, 3.0f}};

    canvas.layer(
        [&](float x, float y)
        {
            const float r = length(x - knobCentre, y - knobCentre);
            float glowSum = 0.0f, core = 0.0f;
            for (const auto& ring : rings)
            {
                const float d = std::abs(r - ring.radius) - 0.5f * ring.width;
                glowSum += ring.strength * 0.55f * glow(d, ring.glowRadius, 4.5f * ring.glowRadius);
                core += ring.strength * coverage(d);
            }
            // A faint haze between the two outer rings.
            glowSum += 0.18f * std::exp(-std::pow((r - 127.5f) / 8.0f, 2.0f));
            glowSum *= 1.0f - smoothstep(143.0f, 149.0f, r);
            const float alpha = clamp01(glowSum + core);
            if (alpha <= 0.0f)
                return Colour4{};
            return withAlpha(mix(glowColour, coreColour, clamp01(core)), alpha);
        });
    return canvas.toImage(false);
}

juce::Image drawRing(bool isLit)
{
    Canvas canvas(200, 200);
    const Point centre{100.0f, 100.0f};
    constexpr float outerRadius = 86.0f, tubeCentre = 66.0f, tubeHalfWidth = 15.0f, holeRadius = 50.0f;

    if (!isLit)
        canvas.layer(
            [&](float x, float y) {
                return withAlpha(black,
                                 0.55f * softCoverage(sdCircle(x, y, {100.0f, 105.0f}, outerRadius), 8.0f));
            });
    else
        canvas.layer(
            [&](float x, float y)
            {
                // The glow spreads from the ring over whatever lies under the thumb.
                const float d = sdCircle(x, y, centre, outerRadius - 4.0f);
                return withAlpha(argb(palette::litText), 0.75f * glow(d, 5.0f, 13.5f));
            });

    // Dark bezel holding the ring.
    auto bezelHeight = [&](float x, float y)
    { return roundover(-sdCircle(x, y, centre, outerRadius), 6.0f, 0.8f); };
    canvas.layer(
        [&](float x, float y)
        {
            const float d = sdCircle(x, y, centre, outerRadius);
            if (d > 1.0f)
                return Colour4{};
            return withAlpha(
                shade(argb(0xff1c1d1d), lightHeight(bezelHeight, x, y, 20.0f), 0.4f, 0.35f, white),
                coverage(d));
        });

    // The ring itself: a torus, lit teal, or glowing cyan when lit.
    auto torusHeight = [&](float x, float y)
    {
        const float t = (length(x - 100.0f, y - 100.0f) - tubeCentre) / tubeHalfWidth;
        return 11.0f * std::sqrt(std::max(0.0f, 1.0f - t * t));
    };
    const Colour4 ringColour = argb(isLit ? 0xff2acbd6 : palette::accentTeal);
    canvas.layer(
        [&](float x, float y)
        {
            const float d = std::abs(length(x - 100.0f, y - 100.0f) - tubeCentre) - tubeHalfWidth;
            if (d > 1.0f)
                return Colour4{};
            const Shading s = lightHeight(torusHeight, x, y, 22.0f);
            Colour4 c = isLit ? shade(ringColour, s, 0.75f, 0.7f, white)
                              : shade(ringColour, s, 0.3f, 0.55f, argb(0xffe0fff8));
            if (isLit) // emission: the middle of the tube glows paler
                c = mix(c, argb(0xffb6fbf5), 0.45f * clamp01(-d / tubeHalfWidth));
            else
                c = mix(c, argb(palette::darkTeal), 0.35f * (1.0f - clamp01(-d / 5.0f)));
            return withAlpha(c, coverage(d));
        });

    // The recessed centre, with the ring's shadow on its upper edge.
    canvas.layer(
        [&](float x, float y)
        {
            const float d = sdCircle(x, y, centre, holeRadius);
            if (d > 1.0f)
                return Colour4{};
            const float shadowEdge = sdCircle(x, y, {100.0f, 104.0f}, holeRadius - 1.0f);
            Colour4 c = mix(argb(0xff202222), argb(0xff121313), smoothstep(-holeRadius, 0.0f, shadowEdge));
            if (isLit)
                c = mix(c, argb(palette::litText), 0.25f * std::exp(d / 9.0f));
            return withAlpha(c, coverage(d));
        });
    return canvas.toImage(false);
}

juce::Image drawButton(int width, int height, ButtonFace face, bool darkFace)
{
    Canvas canvas(width, height);
    const float h = (float)height, radius = 0.5f * h;
    const Point left{radius, radius}, right{(float)width - radius, radius};
    // Distances are those of a capsule whose round ends span the full height, so that the
    // straight middle only changes from top to bottom and can be sliced and stretched.
    auto outer = [&](float x, float y) { return sdSegment(x, y, left, right) - radius; };
    const float rimWidth = 0.085f * h;
    auto inner = [&](float x, float y) { return outer(x, y) + rimWidth; };

    const bool glowing = face == ButtonFace::greyLit || face == ButtonFace::tealLit;
    Colour4 top, bottom;
    switch (face)
    {
        case ButtonFace::grey:
        case ButtonFace::greyLit:
            top = argb(darkFace ? 0xff3a3c3d : 0xff5d6062);
            bottom = argb(darkFace ? 0xff262828 : 0xff383a3b);
            break;
        case ButtonFace::teal:
            top = argb(0xff5cc4ad);
            bottom = argb(0xff3d9a87);
            break;
        case ButtonFace::tealLit:
            top = argb(0xff1d3a33);
            bottom = argb(0xff12231f);
            break;
    }

    // Dark surround with a rounded, softly lit edge.
    auto surroundHeight = [&](float x, float y) { return roundover(-outer(x, y), 0.07f * h, 0.8f); };
    canvas.layer(
        [&](float x, float y)
        {
            const float d = outer(x, y);
            if (d > 1.0f)
                return Colour4{};
            const Colour4 base = mix(argb(0xff252626), argb(0xff151616), y / h);
            return withAlpha(shade(base, lightHeight(surroundHeight, x, y, 24.0f), 0.45f, 0.3f, white),
                             coverage(d));
        });

    // The face, domed slightly, with its own small shadow in the groove.
    canvas.layer(
        [&](float x, float y)
        {
            const float d = sdSegment(x, y - 0.02f * h, left, right) - radius + rimWidth - 0.01f * h;
            return withAlpha(black, 0.6f * softCoverage(d, 0.02f * h));
        });
    auto faceHeight = [&](float x, float y) { return roundover(-inner(x, y), 0.16f * h, 0.1f * h); };
    canvas.layer(
        [&](float x, float y)
        {
            const float d = inner(x, y);
            if (d > 1.0f)
                return Colour4{};
            const Colour4 base = mix(top, bottom, smoothstep(0.1f * h, 0.9f * h, y));
            const float specular = face == ButtonFace::teal ? 0.35f : 0.25f;
            Colour4 c = shade(base, lightHeight(faceHeight, x, y, 18.0f), 0.55f, specular, white);
            return withAlpha(c, coverage(d));
        });

    if (glowing)
    {
        // A lit line in the groove between face and surround; its light falls inward over the
        // face and a little outward over the rim.
        const Colour4 teal = argb(palette::litText), pale = argb(0xffbff9f1);
        canvas.layer(
            [&](float x, float y)
            {
                const float d = inner(x, y) + 0.012f * h;
                const float line = std::exp(-std::pow(d / (0.014f * h), 2.0f));
                const float inward = d < 0.0f ? 0.6f * std::exp(d / (0.09f * h)) : 0.0f;
                const float outward = d > 0.0f ? 0.45f * std::exp(-d / (0.025f * h)) : 0.0f;
                const float alpha = clamp01((line + inward + outward) * coverage(outer(x, y)));
                return withAlpha(mix(teal, pale, 0.7f * line), alpha);
            });
    }
    return canvas.toImage(false);
}

juce::Image drawPower(bool isLit)
{
    Canvas canvas(100, 100);
    const Point centre{50.0f, 55.0f};
    constexpr float ringRadius = 30.0f, stroke = 10.0f,
                    gapHalfAngle = 0.72f; // radians either side of the top

    // The ring with its gap, round-ended, and the bar through the gap.
    auto symbol = [&](float x, float y)
    {
        const float dx = x - centre.x, dy = y - centre.y;
        const float angleFromTop = std::atan2(dx, -dy);
        float ring;
        if (std::abs(angleFromTop) < gapHalfAngle)
        {
            const float side = angleFromTop < 0.0f ? -1.0f : 1.0f;
            const Point end{centre.x + side * ringRadius * std::sin(gapHalfAngle),
                            centre.y - ringRadius * std::cos(gapHalfAngle)};
            ring = length(x - end.x, y - end.y) - 0.5f * stroke;
        }
        else
            ring = std::abs(length(dx, dy) - ringRadius) - 0.5f * stroke;
        const float bar = sdSegment(x, y, {50.0f, 12.0f}, {50.0f, 52.0f}) - 0.5f * stroke;
        return std::min(ring, bar);
    };

    if (isLit)
        canvas.layer([&](float x, float y)
                     { return withAlpha(argb(palette::litText), 0.6f * glow(symbol(x, y), 3.0f, 6.5f)); });
    else
        canvas.layer([&](float x, float y)
                     { return withAlpha(black, 0.45f * softCoverage(symbol(x, y - 1.5f), 2.0f)); });

    auto height = [&](float x, float y) { return roundover(-symbol(x, y), 0.5f * stroke, 2.5f); };
    canvas.layer(
        [&](float x, float y)
        {
            const float d = symbol(x, y);
            if (d > 1.0f)
                return Colour4{};
            const Shading s = lightHeight(height, x, y, 20.0f);
            Colour4 c = isLit ? shade(argb(palette::accentTeal), s, 0.7f, 0.5f, white)
                              : shade(argb(0xffa4a7ab), s, 0.55f, 0.35f, white);
            if (isLit)
                c = mix(c, argb(0xff9ff3e4), 0.5f * clamp01(-d / (0.5f * stroke)));
            return withAlpha(c, coverage(d));
        });
    return canvas.toImage(false);
}

} // namespace artgen
