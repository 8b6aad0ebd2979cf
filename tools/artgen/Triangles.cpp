// The display triangle with its three tubes, and the sound buttons' downward triangle.
#include "Pictures.h"
#include "Shapes.h"

namespace artgen
{

namespace
{
const Colour4 black{0.0f, 0.0f, 0.0f, 1.0f};
const Colour4 white{1.0f, 1.0f, 1.0f, 1.0f};

// The display's geometry is 500 x 403 units at 2 pixels per unit; the arcs the display animates
// run from the centre along the tubes to these end points.
constexpr float pixelsPerUnit = 2.0f;
constexpr Point apex{500.0f, 0.0f}, baseLeft{0.0f, 806.0f}, baseRight{1000.0f, 806.0f};
constexpr Point tubeCentre{250.0f * pixelsPerUnit, 248.0f * pixelsPerUnit};
constexpr Point tubeEnds[] = {{84.0f * pixelsPerUnit, 357.0f * pixelsPerUnit},
                              {250.0f * pixelsPerUnit, 65.0f * pixelsPerUnit},
                              {417.0f * pixelsPerUnit, 357.0f * pixelsPerUnit}};
constexpr float frameWidth = 30.0f;   // the bevelled frame: 15 units, the arcs' clip inset
constexpr float tubeRadius = 12.0f;   // glass tube
constexpr float hubRadius = 30.0f;    // the socket where the tubes meet
constexpr float tubeStart = 26.0f;    // tubes leave the hub this far from the centre
constexpr float socketRadius = 15.0f; // end caps

float triangleDistance(float x, float y)
{
    return sdTriangle(x, y, apex, baseLeft, baseRight);
}

Point tubeStartPoint(int tube)
{
    const Point end = tubeEnds[tube];
    const float dx = end.x - tubeCentre.x, dy = end.y - tubeCentre.y, l = length(dx, dy);
    return {tubeCentre.x + dx / l * tubeStart, tubeCentre.y + dy / l * tubeStart};
}

// Distance to the nearest tube axis and that tube's index.
float tubeAxisDistance(float x, float y, int& nearest)
{
    float best = 1.0e9f;
    for (int i = 0; i < 3; ++i)
    {
        const float d = sdSegment(x, y, tubeStartPoint(i), tubeEnds[i]);
        if (d < best)
        {
            best = d;
            nearest = i;
        }
    }
    return best;
}

float socketDistance(float x, float y)
{
    float d = 1.0e9f;
    for (const auto& end : tubeEnds)
        d = std::min(d, sdCircle(x, y, end, socketRadius));
    return d;
}
} // namespace

juce::Image drawDisplayTriangle(int level)
{
    Canvas canvas(1000, 806);
    const float energy = level == 0 ? 0.0f : (level == 1 ? 0.5f : 1.0f);
    const Colour4 glowColour = argb(palette::litText), paleCyan = argb(palette::paleCyan);

    // The bevelled frame: a rounded bar whose outer and inner edges catch the light on the sides
    // that face it.
    auto frameHeight = [&](float x, float y)
    {
        const float t = -triangleDistance(x, y);
        return 7.0f * std::sin(pi * clamp01(t / frameWidth));
    };
    canvas.layer(
        [&](float x, float y)
        {
            const float d = triangleDistance(x, y);
            if (d > 1.0f || d < -frameWidth - 1.0f)
                return Colour4{};
            const float t = -d;
            Colour4 c = shade(argb(palette::accentTeal), lightHeight(frameHeight, x, y, 26.0f), 0.3f, 0.6f,
                              argb(0xffe4fff9));
            // Thin dark seams at both edges of the frame.
            const float seam = std::max(std::exp(-t / 1.6f), std::exp(-(frameWidth - t) / 1.6f));
            c = mix(c, argb(0xff0f1d1a), 0.7f * seam);
            return withAlpha(c, coverage(d) * coverage(-d - frameWidth));
        });

    // The black glass inside, slightly lighter towards the middle, with a soft inner shadow
    // under the frame's top edges.
    canvas.layer(
        [&](float x, float y)
        {
            const float d = triangleDistance(x, y) + frameWidth;
            if (d > 1.0f)
                return Colour4{};
            const float fromCentre = length(x - tubeCentre.x, y - tubeCentre.y) / 520.0f;
            Colour4 c = mix(argb(0xff0d1213), argb(0xff040505), smoothstep(0.0f, 1.0f, fromCentre));
            c = lit(c, 1.0f - 0.75f * std::exp(d / 10.0f));
            return withAlpha(c, coverage(d));
        });

    // Light the tubes throw onto the glass: a wide haze and a tighter halo.
    if (energy > 0.0f)
        canvas.layer(
            [&](float x, float y)
            {
                const float inside = triangleDistance(x, y) + frameWidth;
                if (inside > 1.0f)
                    return Colour4{};
                int nearest = 0;
                const float d = tubeAxisDistance(x, y, nearest) - tubeRadius;
                const float hub = sdCircle(x, y, tubeCentre, hubRadius);
                const float dd = std::min(d, hub);
                const float haze = 0.28f * std::exp(-std::max(0.0f, dd) / 70.0f);
                const float halo = 0.6f * std::exp(-std::max(0.0f, dd) / 16.0f);
                const float alpha = energy * (haze + halo) * coverage(inside + 4.0f);
                return withAlpha(glowColour, clamp01(alpha));
            });

    // Sockets at the tube ends and the hub at the centre: dark metal rings.
    auto metalHeight = [&](float x, float y)
    {
        const float d = std::min(socketDistance(x, y), sdCircle(x, y, tubeCentre, hubRadius));
        return roundover(-d, 6.0f, 1.0f);
    };
    canvas.layer(
        [&](float x, float y)
        {
            const float d = std::min(socketDistance(x - 2.0f, y - 4.0f),
                                     sdCircle(x - 2.0f, y - 4.0f, tubeCentre, hubRadius));
            return withAlpha(black, 0.6f * softCoverage(d, 5.0f));
        });
    canvas.layer(
        [&](float x, float y)
        {
            const float d = std::min(socketDistance(x, y), sdCircle(x, y, tubeCentre, hubRadius));
            if (d > 1.0f)
                return Colour4{};
            Colour4 c =
                shade(argb(0xff2b3837), lightHeight(metalHeight, x, y, 30.0f), 0.35f, 0.7f, argb(0xffdffaf5));
            return withAlpha(c, coverage(d));
        });

    // The glass tubes: a cylinder lit along its upper side, edges brighter (glass seen at a
    // grazing angle), a filament along the axis that glows with the level.
    canvas.layer(
        [&](float x, float y)
        {
            int nearest = 0;
            const float axis = tubeAxisDistance(x, y, nearest);
            const float d = axis - tubeRadius;
            if (d > 1.0f)
                return Colour4{};
            const float across = clamp01(axis / tubeRadius);
            auto height = [&](float hx, float hy)
            {
                int n = 0;
                const float a = clamp01(tubeAxisDistance(hx, hy, n) / tubeRadius);
                return tubeRadius * std::sqrt(std::max(0.0f, 1.0f - a * a));
            };
            const Shading s = lightHeight(height, x, y, 40.0f);
            const Colour4 glass = mix(argb(0xff0f1a19), argb(0xff2e4d49), std::pow(across, 4.0f));
            Colour4 c = shade(glass, s, 0.6f, 0.0f, white);
            // Emission inside the glass, strongest at the filament.
            const float filament = std::exp(-std::pow(axis / (level == 2 ? 5.0f : 3.2f), 2.0f));
            const Colour4 dark = argb(0xff22403b);
            c = mix(c, dark, 0.8f * filament * (1.0f - energy));
            c = mix(c, glowColour, energy * 0.85f * (1.0f - across * across));
            c = mix(c, level == 2 ? argb(0xffeafffc) : paleCyan, energy * filament);
            // Specular streak along the lit side.
            const float streak = s.specular;
            c.r += 0.55f * streak;
            c.g += 0.55f * streak;
            c.b += 0.55f * streak;
            return withAlpha(c, coverage(d));
        });

    // The hub's window: a small round lens that glows with the tubes.
    canvas.layer(
        [&](float x, float y)
        {
            const float d = sdCircle(x, y, tubeCentre, 15.0f);
            if (d > 1.0f)
                return Colour4{};
            const float r = clamp01(length(x - tubeCentre.x, y - tubeCentre.y) / 15.0f);
            Colour4 c = mix(argb(0xff16302c), argb(0xff07100f), r);
            c = mix(c, mix(paleCyan, white, energy > 0.75f ? 0.6f : 0.1f), energy * (1.0f - 0.6f * r * r));
            // A pinpoint highlight up and left.
            const float spot =
                std::exp(-std::pow(length(x - tubeCentre.x + 5.0f, y - tubeCentre.y + 5.0f) / 3.0f, 2.0f));
            c = mix(c, white, 0.6f * spot);
            return withAlpha(c, coverage(d));
        });

    // Fully lit: a bright bloom over the tubes themselves.
    if (level == 2)
        canvas.layer(
            [&](float x, float y)
            {
                int nearest = 0;
                const float axis = std::min(tubeAxisDistance(x, y, nearest),
                                            length(x - tubeCentre.x, y - tubeCentre.y) - 8.0f);
                const float bloom = 0.45f * std::exp(-std::max(0.0f, axis) / 11.0f);
                return withAlpha(paleCyan, bloom * coverage(triangleDistance(x, y) + frameWidth));
            });

    // A faint reflection of the room across the upper left of the glass.
    canvas.layer(
        [&](float x, float y)
        {
            const float inside = triangleDistance(x, y) + frameWidth;
            const float band = smoothstep(-140.0f, 0.0f, 0.55f * x + y - 520.0f) *
                               (1.0f - smoothstep(0.0f, 40.0f, 0.55f * x + y - 520.0f));
            return withAlpha(white, 0.025f * band * coverage(inside));
        });
    return canvas.toImage(false);
}

juce::Image drawTriangleButton(bool isLit)
{
    Canvas canvas(402, 350);
    // The used area x 26, y 22, w 347, h 304: base along its top, apex at its bottom centre,
    // exactly the button's hit area.
    const RoundedTriangle triangle({26.0f, 22.0f}, {373.0f, 22.0f}, {199.5f, 326.0f}, 5.0f);

    if (!isLit)
    {
        auto height = [&](float x, float y) { return roundover(-triangle(x, y), 9.0f, 0.7f); };
        canvas.layer(
            [&](float x, float y)
            {
                const float d = triangle(x, y);
                if (d > 1.0f)
                    return Colour4{};
                const Colour4 base = mix(argb(0xff474a4b), argb(0xff353838), smoothstep(22.0f, 326.0f, y));
                Colour4 c = shade(base, lightHeight(height, x, y, 20.0f), 0.5f, 0.25f, white);
                // A darker hairline at the very edge separates it from the panel.
                c = mix(c, argb(0xff1b1c1c), 0.6f * std::exp(d / 1.5f));
                return withAlpha(c, coverage(d));
            });
        return canvas.toImage(false);
    }

    const Colour4 teal = argb(palette::litText), pale = argb(0xffc4fbf3);
    auto height = [&](float x, float y) { return roundover(-triangle(x, y), 6.0f, 0.6f); };
    canvas.layer(
        [&](float x, float y)
        {
            const float d = triangle(x, y);
            if (d > 1.0f)
                return Colour4{};
            const Colour4 base = mix(argb(0xff1e2222), argb(0xff141616), smoothstep(22.0f, 326.0f, y));
            Colour4 c = shade(base, lightHeight(height, x, y, 20.0f), 0.55f, 0.25f, white);
            // The glowing outline, set a little in from the edge; its light spreads inward.
            const float lineDistance = -d - 8.0f;
            const float line = std::exp(-std::pow(lineDistance / 2.6f, 2.0f));
            const float inward = lineDistance > 0.0f ? 0.5f * std::exp(-lineDistance / 16.0f) : 0.0f;
            const float outward = lineDistance < 0.0f ? 0.55f * std::exp(lineDistance / 3.5f) : 0.0f;
            c = mix(c, teal, clamp01(inward + outward + line));
            c = mix(c, pale, 0.65f * line);
            return withAlpha(c, coverage(d));
        });
    return canvas.toImage(false);
}

} // namespace artgen
