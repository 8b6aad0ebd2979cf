// Signed distance functions, coverage and lighting for the artwork generator.
//
// Distances are in pixels, negative inside a shape. Surfaces are described as height fields
// (pixels of height over the picture plane); their normals are lit by one soft key light from the
// upper left, the same for every picture, so that all the artwork shares one lighting.
#pragma once

#include "Canvas.h"

#include <algorithm>
#include <cmath>

namespace artgen
{

struct Point
{
    float x, y;
};

constexpr float pi = 3.14159265358979f;

inline float length(float x, float y)
{
    return std::sqrt(x * x + y * y);
}

inline float sdCircle(float x, float y, Point centre, float radius)
{
    return length(x - centre.x, y - centre.y) - radius;
}

// Distance to the segment a-b (a capsule of radius r is this minus r).
inline float sdSegment(float x, float y, Point a, Point b)
{
    const float px = x - a.x, py = y - a.y, bx = b.x - a.x, by = b.y - a.y;
    const float lengthSquared = bx * bx + by * by;
    const float h = lengthSquared > 0.0f ? clamp01((px * bx + py * by) / lengthSquared) : 0.0f;
    return length(px - bx * h, py - by * h);
}

// Exact signed distance to the triangle a, b, c.
inline float sdTriangle(float x, float y, Point a, Point b, Point c)
{
    const float e0x = b.x - a.x, e0y = b.y - a.y, e1x = c.x - b.x, e1y = c.y - b.y, e2x = a.x - c.x,
                e2y = a.y - c.y;
    const float v0x = x - a.x, v0y = y - a.y, v1x = x - b.x, v1y = y - b.y, v2x = x - c.x, v2y = y - c.y;
    auto edge = [](float vx, float vy, float ex, float ey, float& qx, float& qy)
    {
        const float h = clamp01((vx * ex + vy * ey) / (ex * ex + ey * ey));
        qx = vx - ex * h;
        qy = vy - ey * h;
    };
    float q0x, q0y, q1x, q1y, q2x, q2y;
    edge(v0x, v0y, e0x, e0y, q0x, q0y);
    edge(v1x, v1y, e1x, e1y, q1x, q1y);
    edge(v2x, v2y, e2x, e2y, q2x, q2y);
    const float s = (e0x * e2y - e0y * e2x) > 0.0f ? 1.0f : -1.0f;
    const float d0 = q0x * q0x + q0y * q0y, d1 = q1x * q1x + q1y * q1y, d2 = q2x * q2x + q2y * q2y;
    const float s0 = s * (v0x * e0y - v0y * e0x), s1 = s * (v1x * e1y - v1y * e1x),
                s2 = s * (v2x * e2y - v2y * e2x);
    const float d = std::min({d0, d1, d2});
    const float side = std::min({s0, s1, s2});
    // Inside, every edge test is positive: the distance is negative there.
    return side > 0.0f ? -std::sqrt(d) : std::sqrt(d);
}

// A triangle whose edges stay where they are but whose corners are rounded with the given radius:
// the triangle shrunk towards its incentre by the radius, grown back by the radius.
struct RoundedTriangle
{
    RoundedTriangle(Point a, Point b, Point c, float radius)
        : cornerRadius(radius)
    {
        const float la = length(b.x - c.x, b.y - c.y), lb = length(c.x - a.x, c.y - a.y),
                    lc = length(a.x - b.x, a.y - b.y);
        const float perimeter = la + lb + lc;
        const Point incentre{(la * a.x + lb * b.x + lc * c.x) / perimeter,
                             (la * a.y + lb * b.y + lc * c.y) / perimeter};
        const float area = 0.5f * std::abs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y));
        const float inradius = 2.0f * area / perimeter;
        const float k = (inradius - radius) / inradius;
        auto shrink = [&](Point p) {
            return Point{incentre.x + (p.x - incentre.x) * k, incentre.y + (p.y - incentre.y) * k};
        };
        pa = shrink(a);
        pb = shrink(b);
        pc = shrink(c);
    }

    float operator()(float x, float y) const { return sdTriangle(x, y, pa, pb, pc) - cornerRadius; }

    Point pa, pb, pc;
    float cornerRadius;
};

// Coverage of a pixel by a shape from its signed distance at the pixel centre: a one-pixel
// anti-aliased edge.
inline float coverage(float distance)
{
    return clamp01(0.5f - distance);
}

// Height of a rounded edge: a quarter ellipse rising over `width` pixels from the edge inward to
// `height` pixels; depth is the distance inside the edge.
inline float roundover(float depth, float width, float height)
{
    const float s = clamp01(depth / width);
    return height * std::sqrt(std::max(0.0f, 1.0f - (1.0f - s) * (1.0f - s)));
}

// A soft glow around a shape: 1 at the edge, falling off with the distance outside it, forced to
// reach 0 at `limit` so that no glow is cut off by the picture's border.
inline float glow(float distance, float radius, float limit)
{
    const float d = std::max(0.0f, distance);
    return std::exp(-d / radius) * (1.0f - smoothstep(0.6f * limit, limit, d));
}

// Blurred coverage (a drop shadow or a soft mask) from a signed distance.
inline float softCoverage(float distance, float blur)
{
    return 1.0f - smoothstep(-blur, blur, distance);
}

struct Shading
{
    float diffuse;  // 1 for a surface facing the viewer, more when turned to the light
    float specular; // highlight, 0..1
};

// Lights a height field at (x, y) with the shared key light (upper left, 35 degrees above the
// picture plane) and the viewer straight in front.
template <typename Height>
Shading lightHeight(Height&& height, float x, float y, float shininess)
{
    constexpr float e = 0.5f;
    const float gx = (height(x + e, y) - height(x - e, y)) / (2.0f * e);
    const float gy = (height(x, y + e) - height(x, y - e)) / (2.0f * e);
    const float nLength = std::sqrt(gx * gx + gy * gy + 1.0f);
    const float nx = -gx / nLength, ny = -gy / nLength, nz = 1.0f / nLength;

    constexpr float lx = -0.5f, ly = -0.68f, lz = 0.535f; // unit vector
    const float nDotL = nx * lx + ny * ly + nz * lz;
    // Half vector between the light and the viewer (0, 0, 1).
    const float hxRaw = lx, hyRaw = ly, hzRaw = lz + 1.0f;
    const float hLength = std::sqrt(hxRaw * hxRaw + hyRaw * hyRaw + hzRaw * hzRaw);
    const float nDotH = std::max(0.0f, (nx * hxRaw + ny * hyRaw + nz * hzRaw) / hLength);
    return {std::max(0.0f, nDotL) / lz, std::pow(nDotH, shininess)};
}

// A base colour under the key light: ambient plus diffuse, then the highlight in the tint given.
inline Colour4 shade(Colour4 base, Shading s, float ambient, float specularAmount, Colour4 highlight)
{
    const float light = ambient + (1.0f - ambient) * s.diffuse;
    Colour4 c = lit(base, light);
    const float k = s.specular * specularAmount;
    c.r += highlight.r * k;
    c.g += highlight.g * k;
    c.b += highlight.b * k;
    return c;
}

} // namespace artgen
