// The four-wide lanes against the same operation on single floats, lane by lane and bit for bit:
// the arithmetic (alone and with a single value on either side), the rounding of mulAdd, min and
// max with NaN, the masks, the shuffles, the sums in their stated order and the whole-number lanes.
#include "dsp/common/Lanes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace
{
using Lanes::Float4;
using Lanes::Int4;

constexpr float inf = std::numeric_limits<float>::infinity();
const float nan = std::numeric_limits<float>::quiet_NaN();

// The tests compare bits because == would call 0.0f and -0.0f equal and a NaN unequal to itself.
// memcpy reads the same storage without breaking the aliasing rules.
std::uint32_t bitsOf(float x)
{
    std::uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}
// Also builds comparison masks: 0xffffffff read as a float is a NaN, so a result made here has to
// be checked through bitsOf, not by value.
float floatOf(std::uint32_t bits)
{
    float x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

// Aligned only as a float is, so the load and store used on it must accept any float address.
struct Quad
{
    float lane[4];
};

Quad lanesOf(Float4 x)
{
    Quad q;
    Lanes::store(q.lane, x);
    return q;
}
Float4 vectorOf(const Quad& q)
{
    return Float4::load(q.lane);
}

// Operands that reach every corner of the float operations: zeros of both signs, a subnormal, the
// extremes, infinities, a NaN and values whose products and sums round.
const std::vector<Quad>& operands()
{
    // The tests pair every quad with every quad, itself included, so inf - inf, 0 / 0 and an
    // overflowing 3.4e38f + 3.4e38f all occur. 16777217 is 2^24 + 1, which a float cannot hold; it
    // is stored as 16777216.
    static const std::vector<Quad> quads = {
        {{1.0f, -2.5f, 3.0e-3f, 7.0f}},    {{0.0f, -0.0f, 1.0e-40f, -1.0e-40f}},
        {{0.1f, 0.2f, 0.3f, 1.0f / 3.0f}}, {{3.4e38f, -3.4e38f, 1.0e-30f, 16777217.0f}},
        {{inf, -inf, nan, 0.5f}},          {{-0.7f, 1.0e20f, -1.0e-20f, 2.0f}},
    };
    return quads;
}

// The reference to an array of exactly four floats turns a wrong length into a compile error.
// EXPECT rather than ASSERT lets one failure report all the lanes that differ.
void expectSameBits(const Quad& actual, const float (&expected)[4], const std::string& what)
{
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(bitsOf(actual.lane[k]), bitsOf(expected[k]))
            << what << " lane " << k << ": " << actual.lane[k] << " against " << expected[k];
}
} // namespace

TEST(Lanes, ArithmeticIsTheSingleFloatOperationInEveryLane)
{
    using Binary = std::function<float(float, float)>;
    using Vector = std::function<Float4(Float4, Float4)>;
    struct Case
    {
        const char* name;
        Binary single;
        Vector lanes;
    };
    const Case cases[] = {
        {"a + b", std::plus<float>(), [](Float4 a, Float4 b) { return a + b; }},
        {"a - b", std::minus<float>(), [](Float4 a, Float4 b) { return a - b; }},
        {"a * b", std::multiplies<float>(), [](Float4 a, Float4 b) { return a * b; }},
        {"a / b", std::divides<float>(), [](Float4 a, Float4 b) { return a / b; }},
    };
    const auto& quads = operands();
    for (const Quad& a : quads)
        for (const Quad& b : quads)
        {
            for (const Case& c : cases)
            {
                float expected[4];
                for (int k = 0; k < 4; ++k)
                    expected[k] = c.single(a.lane[k], b.lane[k]);
                expectSameBits(lanesOf(c.lanes(vectorOf(a), vectorOf(b))), expected, c.name);
            }
            // A single value on either side is four copies of it.
            const float s = b.lane[1];
            // Over the six quads s is -2.5, -0.0, 0.2, -3.4e38, -inf and 1e20, so a / s meets a
            // negative zero and an infinity; a NaN comes in only through a. Subtraction and
            // division with s on the left would expose swapped operands.
            float plus[4], minus[4], times[4], over[4], before[4];
            for (int k = 0; k < 4; ++k)
            {
                plus[k] = a.lane[k] + s;
                minus[k] = s - a.lane[k];
                times[k] = s * a.lane[k];
                over[k] = a.lane[k] / s;
                before[k] = s / a.lane[k];
            }
            expectSameBits(lanesOf(vectorOf(a) + s), plus, "a + s");
            expectSameBits(lanesOf(s - vectorOf(a)), minus, "s - a");
            expectSameBits(lanesOf(s * vectorOf(a)), times, "s * a");
            expectSameBits(lanesOf(vectorOf(a) / s), over, "a / s");
            expectSameBits(lanesOf(s / vectorOf(a)), before, "s / a");
        }
}

TEST(Lanes, MulAddRoundsAsStatedAndNegationFlipsOnlyTheSign)
{
    // 1 + 2^-12 squared is 1 + 2^-11 + 2^-24: the product alone rounds the last term away (to
    // even), a fused step keeps it for the sum with -1.
    const float a = 1.0f + 0x1.0p-12f;
    const Quad q =
        lanesOf(Lanes::mulAdd(Float4::broadcast(a), Float4::broadcast(a), Float4::broadcast(-1.0f)));
    // Unfused, the square becomes 1 + 2^-11 and taking 1 away leaves exactly 2^-11; fused, 2^-11 +
    // 2^-24 is left. The expectation follows the fusedMulAdd flag, so a flag that disagrees with
    // what mulAdd does fails here.
    const float expected = Float4::fusedMulAdd ? std::fma(a, a, -1.0f) : 0x1.0p-11f;
    EXPECT_EQ(q.lane[2], expected);
    EXPECT_NE(0x1.0p-11f, std::fma(a, a, -1.0f)); // the two roundings differ here

    // Negating as 0 - x would turn 0.0f into 0.0f instead of -0.0f, which the comparison by bits
    // catches.
    const float signs[4] = {-0.0f, 0.0f, -1.5f, -inf};
    expectSameBits(lanesOf(-Float4::set(0.0f, -0.0f, 1.5f, inf)), signs, "-x");
}

TEST(Lanes, MinMaxAbsMasksAndSelectPerLane)
{
    const auto& quads = operands();
    for (const Quad& a : quads)
        for (const Quad& b : quads)
        {
            float smaller[4], larger[4], magnitude[4], picked[4], mask[4], flipped[4];
            std::uint32_t less[4];
            for (int k = 0; k < 4; ++k)
            {
                const float x = a.lane[k], y = b.lane[k];
#if QUILLMARK_LANES_NEON
                // NaN needs its own test here, since x < y is false for it and would just pick y.
                // The operands hold no other NaN than nan, so the expected bits are known.
                smaller[k] = std::isnan(x) || std::isnan(y) ? nan : (x < y ? x : y);
                larger[k] = std::isnan(x) || std::isnan(y) ? nan : (x > y ? x : y);
#else
                smaller[k] = x < y ? x : y; // y where either is NaN
                larger[k] = x > y ? x : y;
#endif
                // Clearing the top bit alone turns -0.0f into 0.0f and leaves the rest of a NaN's
                // bits as they are.
                magnitude[k] = floatOf(bitsOf(x) & 0x7fffffffu);
                less[k] = x < y ? 0xffffffffu : 0u;
                mask[k] = floatOf(less[k]);
                // Unlike min, select has one expectation for both builds: a NaN makes the mask
                // zero, and a zero mask takes y.
                picked[k] = x < y ? x : y;
                flipped[k] = floatOf(bitsOf(x) ^ bitsOf(y));
            }
            const Float4 x = vectorOf(a), y = vectorOf(b);
            expectSameBits(lanesOf(Lanes::min(x, y)), smaller, "min");
            expectSameBits(lanesOf(Lanes::max(x, y)), larger, "max");
            expectSameBits(lanesOf(Lanes::abs(x)), magnitude, "abs");
            expectSameBits(lanesOf(Lanes::lessThan(x, y)), mask, "lessThan");
            expectSameBits(lanesOf(Lanes::select(Lanes::lessThan(x, y), x, y)), picked, "select");
            expectSameBits(lanesOf(Lanes::bitXor(x, y)), flipped, "bitXor");

            std::uint32_t fromOperator[4];
            // The temporary Quad lives until the end of this statement, so copying out of its lane
            // array is valid.
            std::memcpy(fromOperator, lanesOf(Lanes::floatsOf(x < y)).lane, sizeof fromOperator);
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(fromOperator[k], less[k]) << "x < y lane " << k;
        }
}

TEST(Lanes, ShufflesSumsAndUnalignedMemory)
{
    // Nine floats, because the store at memory + 5 fills indices 5 to 8. With the array on a
    // 16-byte boundary, memory + 4 is aligned, as loadAligned needs, while memory + 1 and memory +
    // 5 are not.
    alignas(16) float memory[9] = {0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f};
    const Float4 x = Float4::load(memory + 1); // not 16-byte aligned
    const float even[4] = {1.0f, 1.0f, 3.0f, 3.0f}, odd[4] = {2.0f, 2.0f, 4.0f, 4.0f};
    const float swapped[4] = {2.0f, 1.0f, 4.0f, 3.0f};
    expectSameBits(lanesOf(Lanes::duplicateEven(x)), even, "duplicateEven");
    expectSameBits(lanesOf(Lanes::duplicateOdd(x)), odd, "duplicateOdd");
    expectSameBits(lanesOf(Lanes::swapPairs(x)), swapped, "swapPairs");
    Lanes::store(memory + 5, x);
    EXPECT_EQ(memory[4], 4.0f);
    EXPECT_EQ(memory[5], 1.0f);
    EXPECT_EQ(memory[8], 4.0f);
    const float scaled[4] = {1.0f, 1.0f, 2.0f, 3.0f};
    // After the store, memory + 4 holds 4, 1, 2, 3; the factor 0.25 brings the first lane to 1.
    expectSameBits(lanesOf(Float4::loadAligned(memory + 4) * Float4::set(0.25f, 1.0f, 1.0f, 1.0f)), scaled,
                   "loadAligned");

    // (x0 + x2) + (x1 + x3): with these lanes any other order rounds to another value.
    const float big = 1.0e8f, small = 3.0f;
    // Near 1e8 floats lie 8 apart, so big + small is still big. The stated order gives 0 + 6 = 6,
    // while adding from left to right gives 3.
    const float ordered = (big + -big) + (small + small);
    EXPECT_EQ(Lanes::sum(Float4::set(big, small, -big, small)), ordered);
    EXPECT_NE(((big + small) + -big) + small, ordered);

    // dot: one partial sum per lane, each product rounded before its add.
    float a[8], b[8], lane[4] = {};
    for (int k = 0; k < 8; ++k)
    {
        a[k] = 0.1f * (float)(k + 1) - 0.35f;
        b[k] = 1.0f / (float)(k + 3);
        // Lane 0 collects the products of k = 0 and 4, lane 1 those of 1 and 5, and so on. The
        // partial sums are then added in the same order as in sum.
        lane[k % 4] = lane[k % 4] + a[k] * b[k];
    }
    EXPECT_EQ(Lanes::dot(a, b, 8), (lane[0] + lane[2]) + (lane[1] + lane[3]));
}

TEST(Lanes, WholeNumberLanesConvertAndShiftAsUnsignedBits)
{
    const Float4 values = Float4::set(-2.75f, 2.75f, -0.5f, 123456.9f);
    const Int4 whole = Lanes::truncate(values);
    // -0.5 comes back as 0.0f, not -0.0f, because a whole number has no negative zero.
    const float back[4] = {-2.0f, 2.0f, 0.0f, 123456.0f};
    expectSameBits(lanesOf(Lanes::toFloat(whole)), back, "toFloat (truncate)");

    // floatsOf passes the bits on unconverted, so this shows the integers themselves, where
    // toFloat would give their values.
    const auto lanesOfWhole = [](Int4 x)
    {
        std::uint32_t out[4];
        std::memcpy(out, lanesOf(Lanes::floatsOf(x)).lane, sizeof out);
        return std::vector<std::uint32_t>(out, out + 4);
    };
    const std::vector<std::uint32_t> truncated = {(std::uint32_t)-2, 2u, 0u, 123456u};
    EXPECT_EQ(lanesOfWhole(whole), truncated);
    EXPECT_EQ(lanesOfWhole(whole >> 31), (std::vector<std::uint32_t>{1u, 0u, 0u, 0u})); // zeros shifted in
    // -2 and 2 both end in the bits 10, which move to the top and give 0x80000000; 123456 is a
    // multiple of 4, so nothing of it remains.
    EXPECT_EQ(lanesOfWhole(whole << 30), (std::vector<std::uint32_t>{0x80000000u, 0x80000000u, 0u, 0u}));
    EXPECT_EQ(lanesOfWhole((whole + 1u) & ~1u), truncated); // already even
    // Bit 1 is set in -2 and 2, giving 0 - 2, which wraps to 0xfffffffe; it is clear in 0 and
    // 123456, which give 0.
    EXPECT_EQ(lanesOfWhole(0u - (whole & 2u)),
              (std::vector<std::uint32_t>{(std::uint32_t)-2, (std::uint32_t)-2, 0u, 0u}));
    EXPECT_EQ(lanesOfWhole(~whole ^ whole), (std::vector<std::uint32_t>(4, 0xffffffffu)));
    // Lanes::bitsOf reinterprets rather than converts: -0.0f keeps its sign bit 0x80000000, where
    // a conversion to a whole number would give 0.
    EXPECT_EQ(lanesOfWhole(Lanes::bitsOf(Float4::broadcast(-0.0f)) | Int4::broadcast(1u)),
              (std::vector<std::uint32_t>(4, 0x80000001u)));
}
