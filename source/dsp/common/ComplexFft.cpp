#include "dsp/common/ComplexFft.h"

#include "dsp/common/Lanes.h"

#include <cmath>
#include <functional>

namespace
{
struct Twiddle
{
    float re, im;
};

// The framework's twiddle table: the first quarter from cos and sin in double precision, the rest
// by symmetry (a quarter turn, then conjugates), so the same floats come out.
std::vector<Twiddle> twiddleTable(int size, bool inverse)
{
    std::vector<Twiddle> table((size_t)size);
    const double inverseFactor = (inverse ? 2.0 : -2.0) * 3.141592653589793238 / (double)size;
    if (size <= 4)
    {
        for (int i = 0; i < size; ++i)
        {
            const double phase = i * inverseFactor;
            table[(size_t)i] = {(float)std::cos(phase), (float)std::sin(phase)};
        }
        return table;
    }

    for (int i = 0; i < size / 4; ++i)
    {
        const double phase = i * inverseFactor;
        table[(size_t)i] = {(float)std::cos(phase), (float)std::sin(phase)};
    }
    for (int i = size / 4; i < size / 2; ++i)
    {
        const Twiddle other = table[(size_t)(i - size / 4)];
        table[(size_t)i] = {inverse ? -other.im : other.im, inverse ? other.re : -other.re};
    }
    table[(size_t)size / 2] = {-1.0f, 0.0f};
    for (int i = size / 2; i < size; ++i)
    {
        const Twiddle other = table[(size_t)(size / 2 - (i - size / 2))];
        table[(size_t)i] = {other.re, -other.im};
    }
    return table;
}

// (a + bi)(c + di) as the compiler multiplies complex floats: ac - bd, ad + bc.
inline void multiply(float a, float b, const Twiddle& w, float& re, float& im) noexcept
{
    re = a * w.re - b * w.im;
    im = a * w.im + b * w.re;
}

using Lanes::Float4;

// Two complex values (re0, im0, re1, im1) times two twiddles, each product rounded as above.
inline Float4 multiply(Float4 x, Float4 w) noexcept
{
    const Float4 negateReal = Float4::fromBits(0x80000000u, 0u, 0x80000000u, 0u);
    // ac + (-(bd)) is ac - bd exactly; ad + bc as it is.
    return Lanes::duplicateEven(x) * w +
           Lanes::bitXor(Lanes::duplicateOdd(x) * Lanes::swapPairs(w), negateReal);
}

// (re, im) -> (im, -re) for both values: the quarter turn the radix-4 butterfly applies.
inline Float4 quarterTurn(Float4 x) noexcept
{
    const Float4 negateOdd = Float4::fromBits(0u, 0x80000000u, 0u, 0x80000000u);
    return Lanes::bitXor(Lanes::swapPairs(x), negateOdd);
}
} // namespace

namespace Dsp
{
ComplexFft::ComplexFft(int transformOrder)
    : size(1 << transformOrder)
{
    const auto forwardTable = twiddleTable(size, false);
    const auto inverseTable = twiddleTable(size, true);

    // The framework's factors: radix 4 while it divides what is left, then 2; the recursion stops
    // at the first stage of single-point sub-transforms.
    std::vector<Stage> factors;
    for (int left = size, stride = 1; left > 1;)
    {
        Stage stage;
        stage.radix = left % 4 == 0 ? 4 : 2;
        left /= stage.radix;
        stage.length = left;
        stage.stride = stride;
        stride *= stage.radix;
        for (int i = 0; i < stage.length; ++i)
            for (int q = 1; q < stage.radix; ++q)
            {
                const auto index = (size_t)(q * i * stage.stride);
                stage.forward.insert(stage.forward.end(), {forwardTable[index].re, forwardTable[index].im});
                stage.inverse.insert(stage.inverse.end(), {inverseTable[index].re, inverseTable[index].im});
            }
        factors.push_back(std::move(stage));
    }
    stages.assign(factors.rbegin(), factors.rend());

    // Where each output starts: the framework's recursion gathers every `stride`-th input into
    // each sub-transform, down to single points.
    inputIndex.assign((size_t)size, 0);
    std::function<void(int, int, int, size_t)> place = [&](int in, int out, int stride, size_t level)
    {
        const Stage& factor = factors[level];
        for (int k = 0; k < factor.radix; ++k)
        {
            if (factor.length == 1)
                inputIndex[(size_t)(out + k)] = in + k * stride;
            else
                place(in + k * stride, out + k * factor.length, stride * factor.radix, level + 1);
        }
    };
    if (size > 1)
        place(0, 0, 1, 0);
}

void ComplexFft::perform(const float* input, float* output, bool inverse) const noexcept
{
    if (size == 1)
    {
        output[0] = input[0];
        output[1] = input[1];
        return;
    }

    for (int j = 0; j < size; ++j)
    {
        output[2 * j] = input[2 * inputIndex[(size_t)j]];
        output[2 * j + 1] = input[2 * inputIndex[(size_t)j] + 1];
    }
    for (const auto& stage : stages)
        runStage(stage, output, inverse);

    if (inverse)
    {
        const float scale = 1.0f / (float)size;
        for (int k = 0; k < 2 * size; ++k)
            output[k] *= scale;
    }
}

// One stage over the whole transform: blocks of radix x length points, each the butterflies
// i = 0 .. length - 1 of points i, i + length, ... In every butterfly the operations and their
// order are the framework's.
void ComplexFft::runStage(const Stage& stage, float* data, bool inverse) const noexcept
{
    const int length = stage.length;
    const int block = stage.radix * length;
    const float* twiddles = inverse ? stage.inverse.data() : stage.forward.data();

    if (stage.radix == 2)
    {
        for (int start = 0; start < size; start += block)
        {
            float* d = data + 2 * start;
            for (int i = 0; i < length; ++i)
            {
                float sRe, sIm;
                multiply(d[2 * (length + i)], d[2 * (length + i) + 1],
                         reinterpret_cast<const Twiddle*>(twiddles)[i], sRe, sIm);
                d[2 * (length + i)] = d[2 * i] - sRe;
                d[2 * (length + i) + 1] = d[2 * i + 1] - sIm;
                d[2 * i] += sRe;
                d[2 * i + 1] += sIm;
            }
        }
        return;
    }

    for (int start = 0; start < size; start += block)
    {
        float* d0 = data + 2 * start;
        float* d1 = d0 + 2 * length;
        float* d2 = d1 + 2 * length;
        float* d3 = d2 + 2 * length;
        int i = 0;
        // Two butterflies at once where the lanes are vectors; the twiddles of i and i + 1 lie
        // interleaved, three per butterfly.
        for (; Float4::vectorised && i + 2 <= length; i += 2)
        {
            const float* w = twiddles + 6 * i;
            const Float4 w1 = Float4::set(w[0], w[1], w[6], w[7]);
            const Float4 w2 = Float4::set(w[2], w[3], w[8], w[9]);
            const Float4 w3 = Float4::set(w[4], w[5], w[10], w[11]);
            const Float4 s0 = multiply(Float4::load(d1 + 2 * i), w1);
            const Float4 s1 = multiply(Float4::load(d2 + 2 * i), w2);
            const Float4 s2 = multiply(Float4::load(d3 + 2 * i), w3);
            const Float4 s3 = s0 + s2;
            const Float4 s4 = s0 - s2;
            const Float4 first = Float4::load(d0 + 2 * i);
            const Float4 s5 = first - s1;
            const Float4 sum = first + s1;
            Lanes::store(d2 + 2 * i, sum - s3);
            Lanes::store(d0 + 2 * i, sum + s3);
            // Forward: s5 + (s4.im, -s4.re) and s5 - (s4.im, -s4.re); the inverse the other way.
            const Float4 turned = quarterTurn(s4);
            Lanes::store(d1 + 2 * i, inverse ? s5 - turned : s5 + turned);
            Lanes::store(d3 + 2 * i, inverse ? s5 + turned : s5 - turned);
        }
        for (; i < length; ++i)
        {
            const auto* w = reinterpret_cast<const Twiddle*>(twiddles) + 3 * i;
            float s0Re, s0Im, s1Re, s1Im, s2Re, s2Im;
            multiply(d1[2 * i], d1[2 * i + 1], w[0], s0Re, s0Im);
            multiply(d2[2 * i], d2[2 * i + 1], w[1], s1Re, s1Im);
            multiply(d3[2 * i], d3[2 * i + 1], w[2], s2Re, s2Im);
            const float s3Re = s0Re + s2Re, s3Im = s0Im + s2Im;
            const float s4Re = s0Re - s2Re, s4Im = s0Im - s2Im;
            const float s5Re = d0[2 * i] - s1Re, s5Im = d0[2 * i + 1] - s1Im;
            const float sumRe = d0[2 * i] + s1Re, sumIm = d0[2 * i + 1] + s1Im;
            d2[2 * i] = sumRe - s3Re;
            d2[2 * i + 1] = sumIm - s3Im;
            d0[2 * i] = sumRe + s3Re;
            d0[2 * i + 1] = sumIm + s3Im;
            if (inverse)
            {
                d1[2 * i] = s5Re - s4Im;
                d1[2 * i + 1] = s5Im + s4Re;
                d3[2 * i] = s5Re + s4Im;
                d3[2 * i + 1] = s5Im - s4Re;
            }
            else
            {
                d1[2 * i] = s5Re + s4Im;
                d1[2 * i + 1] = s5Im - s4Re;
                d3[2 * i] = s5Re - s4Im;
                d3[2 * i + 1] = s5Im + s4Re;
            }
        }
    }
}
} // namespace Dsp
