// Four-wide single-precision lanes and their companions: the one vector dialect of our signal
// code. Float4 (four floats), Int4 (four 32-bit whole numbers or bit patterns) and Double2 (two
// doubles) are SSE2 on x86-64 (the product's baseline), NEON on ARM and plain values elsewhere;
// every operation is the lane-wise IEEE one, so code written on them gives the same bits as the
// same code on single values, except where an operation says otherwise (mulAdd, min and max on
// NaN). The wider lanes of the code chosen at run time (WideLanes.h) have the same operations
// under the same names.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#define QUILLMARK_LANES_SSE2 1
#elif defined(__ARM_NEON) && defined(__aarch64__)
#include <arm_neon.h>
#define QUILLMARK_LANES_NEON 1
#endif

namespace Lanes
{
struct Float4
{
#if QUILLMARK_LANES_SSE2
    using Native = __m128;
#elif QUILLMARK_LANES_NEON
    using Native = float32x4_t;
#else
    struct Native
    {
        float lane[4];
    };
#endif
    Native v;

    static constexpr int width = 4;
    // Whether the lanes are vector registers (false for the plain-float fallback, where a loop over
    // single values is as fast).
#if QUILLMARK_LANES_SSE2 || QUILLMARK_LANES_NEON
    static constexpr bool vectorised = true;
#else
    static constexpr bool vectorised = false;
#endif
    // mulAdd rounds once where fused multiply-adds are part of the baseline (ARMv8), twice
    // elsewhere: the behaviour of Eigen's float tanh on the same build, which the networks were
    // trained with. The tanh clamp goes with it (NetworkMath.h).
#if QUILLMARK_LANES_NEON && defined(__ARM_FEATURE_FMA)
    static constexpr bool fusedMulAdd = true;
    static constexpr float tanhClamp = 7.99881172180175781f;
#else
    static constexpr bool fusedMulAdd = false;
    static constexpr float tanhClamp = 7.90531110763549805f;
#endif

    static Float4 load(const float* source) noexcept;        // any address
    static Float4 loadAligned(const float* source) noexcept; // a 16-byte aligned address
    static Float4 broadcast(float value) noexcept;
    static Float4 zero() noexcept
    {
        return broadcast(0.0f);
    }
    // Lanes 0 .. 3 in this order.
    static Float4 set(float l0, float l1, float l2, float l3) noexcept;
    // Lanes 0 .. 3 from raw bit patterns (sign masks and the like).
    static Float4 fromBits(std::uint32_t l0, std::uint32_t l1, std::uint32_t l2, std::uint32_t l3) noexcept;
};

// Four 32-bit integer lanes: whole numbers converted from and to Float4 (signed, two's complement)
// and the bit patterns of Float4 lanes. The arithmetic and bit operations are those of uint32_t,
// so >> shifts in zeros.
struct Int4
{
#if QUILLMARK_LANES_SSE2
    using Native = __m128i;
#elif QUILLMARK_LANES_NEON
    using Native = uint32x4_t;
#else
    struct Native
    {
        std::uint32_t lane[4];
    };
#endif
    Native v;

    static Int4 broadcast(std::uint32_t value) noexcept;
};

#if QUILLMARK_LANES_SSE2
inline Float4 Float4::load(const float* source) noexcept
{
    return {_mm_loadu_ps(source)};
}
inline Float4 Float4::loadAligned(const float* source) noexcept
{
    return {_mm_load_ps(source)};
}
inline Float4 Float4::broadcast(float value) noexcept
{
    return {_mm_set1_ps(value)};
}
inline Float4 Float4::set(float l0, float l1, float l2, float l3) noexcept
{
    return {_mm_setr_ps(l0, l1, l2, l3)};
}
inline Float4 Float4::fromBits(std::uint32_t l0, std::uint32_t l1, std::uint32_t l2,
                               std::uint32_t l3) noexcept
{
    return {_mm_castsi128_ps(_mm_setr_epi32((int)l0, (int)l1, (int)l2, (int)l3))};
}
inline void store(float* destination, Float4 x) noexcept
{
    _mm_storeu_ps(destination, x.v);
}
inline void storeAligned(float* destination, Float4 x) noexcept
{
    _mm_store_ps(destination, x.v);
}
inline Float4 operator+(Float4 a, Float4 b) noexcept
{
    return {_mm_add_ps(a.v, b.v)};
}
inline Float4 operator-(Float4 a, Float4 b) noexcept
{
    return {_mm_sub_ps(a.v, b.v)};
}
inline Float4 operator*(Float4 a, Float4 b) noexcept
{
    return {_mm_mul_ps(a.v, b.v)};
}
inline Float4 operator/(Float4 a, Float4 b) noexcept
{
    return {_mm_div_ps(a.v, b.v)};
}
// a b + c (rounding: Float4::fusedMulAdd).
inline Float4 mulAdd(Float4 a, Float4 b, Float4 c) noexcept
{
    return {_mm_add_ps(_mm_mul_ps(a.v, b.v), c.v)};
}
// The smaller (larger) of a and b; b where either is NaN, as the instruction does.
inline Float4 min(Float4 a, Float4 b) noexcept
{
    return {_mm_min_ps(a.v, b.v)};
}
inline Float4 max(Float4 a, Float4 b) noexcept
{
    return {_mm_max_ps(a.v, b.v)};
}
inline Float4 abs(Float4 x) noexcept
{
    return {_mm_and_ps(x.v, _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff)))};
}
// All ones in the lanes where a < b, zeros elsewhere (and where either is NaN).
inline Float4 lessThan(Float4 a, Float4 b) noexcept
{
    return {_mm_cmplt_ps(a.v, b.v)};
}
// The bits of whenTrue where mask is set, of whenFalse elsewhere.
inline Float4 select(Float4 mask, Float4 whenTrue, Float4 whenFalse) noexcept
{
    return {_mm_or_ps(_mm_and_ps(whenTrue.v, mask.v), _mm_andnot_ps(mask.v, whenFalse.v))};
}
inline Float4 bitXor(Float4 a, Float4 b) noexcept
{
    return {_mm_xor_ps(a.v, b.v)};
}
inline Float4 bitOr(Float4 a, Float4 b) noexcept
{
    return {_mm_or_ps(a.v, b.v)};
}
// (x0, x0, x2, x2), (x1, x1, x3, x3) and (x1, x0, x3, x2): the real parts, the imaginary parts and
// the swapped halves of two interleaved complex values.
inline Float4 duplicateEven(Float4 x) noexcept
{
    return {_mm_shuffle_ps(x.v, x.v, _MM_SHUFFLE(2, 2, 0, 0))};
}
inline Float4 duplicateOdd(Float4 x) noexcept
{
    return {_mm_shuffle_ps(x.v, x.v, _MM_SHUFFLE(3, 3, 1, 1))};
}
inline Float4 swapPairs(Float4 x) noexcept
{
    return {_mm_shuffle_ps(x.v, x.v, _MM_SHUFFLE(2, 3, 0, 1))};
}
// (x0 + x2) + (x1 + x3).
inline float sum(Float4 x) noexcept
{
    const __m128 pairs = _mm_add_ps(x.v, _mm_movehl_ps(x.v, x.v));
    return _mm_cvtss_f32(_mm_add_ss(pairs, _mm_shuffle_ps(pairs, pairs, 1)));
}

inline Int4 Int4::broadcast(std::uint32_t value) noexcept
{
    return {_mm_set1_epi32((int)value)};
}
inline Int4 operator+(Int4 a, Int4 b) noexcept
{
    return {_mm_add_epi32(a.v, b.v)};
}
inline Int4 operator-(Int4 a, Int4 b) noexcept
{
    return {_mm_sub_epi32(a.v, b.v)};
}
inline Int4 operator&(Int4 a, Int4 b) noexcept
{
    return {_mm_and_si128(a.v, b.v)};
}
inline Int4 operator|(Int4 a, Int4 b) noexcept
{
    return {_mm_or_si128(a.v, b.v)};
}
inline Int4 operator^(Int4 a, Int4 b) noexcept
{
    return {_mm_xor_si128(a.v, b.v)};
}
inline Int4 operator~(Int4 a) noexcept
{
    return {_mm_xor_si128(a.v, _mm_set1_epi32(-1))};
}
inline Int4 operator<<(Int4 a, int bits) noexcept
{
    return {_mm_slli_epi32(a.v, bits)};
}
inline Int4 operator>>(Int4 a, int bits) noexcept
{
    return {_mm_srli_epi32(a.v, bits)};
}
// Toward zero; 0x80000000 where the value does not fit, as the instruction does.
inline Int4 truncate(Float4 x) noexcept
{
    return {_mm_cvttps_epi32(x.v)};
}
inline Float4 toFloat(Int4 x) noexcept
{
    return {_mm_cvtepi32_ps(x.v)};
}
inline Int4 bitsOf(Float4 x) noexcept
{
    return {_mm_castps_si128(x.v)};
}
inline Float4 floatsOf(Int4 x) noexcept
{
    return {_mm_castsi128_ps(x.v)};
}

#elif QUILLMARK_LANES_NEON
inline Float4 Float4::load(const float* source) noexcept
{
    return {vld1q_f32(source)};
}
inline Float4 Float4::loadAligned(const float* source) noexcept
{
    return {vld1q_f32(source)};
}
inline Float4 Float4::broadcast(float value) noexcept
{
    return {vdupq_n_f32(value)};
}
inline Float4 Float4::set(float l0, float l1, float l2, float l3) noexcept
{
    const float lanes[4] = {l0, l1, l2, l3};
    return {vld1q_f32(lanes)};
}
inline Float4 Float4::fromBits(std::uint32_t l0, std::uint32_t l1, std::uint32_t l2,
                               std::uint32_t l3) noexcept
{
    const std::uint32_t lanes[4] = {l0, l1, l2, l3};
    return {vreinterpretq_f32_u32(vld1q_u32(lanes))};
}
inline void store(float* destination, Float4 x) noexcept
{
    vst1q_f32(destination, x.v);
}
inline void storeAligned(float* destination, Float4 x) noexcept
{
    vst1q_f32(destination, x.v);
}
inline Float4 operator+(Float4 a, Float4 b) noexcept
{
    return {vaddq_f32(a.v, b.v)};
}
inline Float4 operator-(Float4 a, Float4 b) noexcept
{
    return {vsubq_f32(a.v, b.v)};
}
inline Float4 operator*(Float4 a, Float4 b) noexcept
{
    return {vmulq_f32(a.v, b.v)};
}
inline Float4 operator/(Float4 a, Float4 b) noexcept
{
    return {vdivq_f32(a.v, b.v)};
}
inline Float4 mulAdd(Float4 a, Float4 b, Float4 c) noexcept
{
#if defined(__ARM_FEATURE_FMA)
    return {vfmaq_f32(c.v, a.v, b.v)};
#else
    return {vmlaq_f32(c.v, a.v, b.v)};
#endif
}
// NaN where either is NaN, as the instruction does.
inline Float4 min(Float4 a, Float4 b) noexcept
{
    return {vminq_f32(a.v, b.v)};
}
inline Float4 max(Float4 a, Float4 b) noexcept
{
    return {vmaxq_f32(a.v, b.v)};
}
inline Float4 abs(Float4 x) noexcept
{
    return {vabsq_f32(x.v)};
}
inline Float4 lessThan(Float4 a, Float4 b) noexcept
{
    return {vreinterpretq_f32_u32(vcltq_f32(a.v, b.v))};
}
inline Float4 select(Float4 mask, Float4 whenTrue, Float4 whenFalse) noexcept
{
    return {vbslq_f32(vreinterpretq_u32_f32(mask.v), whenTrue.v, whenFalse.v)};
}
inline Float4 bitXor(Float4 a, Float4 b) noexcept
{
    return {vreinterpretq_f32_u32(veorq_u32(vreinterpretq_u32_f32(a.v), vreinterpretq_u32_f32(b.v)))};
}
inline Float4 bitOr(Float4 a, Float4 b) noexcept
{
    return {vreinterpretq_f32_u32(vorrq_u32(vreinterpretq_u32_f32(a.v), vreinterpretq_u32_f32(b.v)))};
}
inline Float4 duplicateEven(Float4 x) noexcept
{
    return {vtrn1q_f32(x.v, x.v)};
}
inline Float4 duplicateOdd(Float4 x) noexcept
{
    return {vtrn2q_f32(x.v, x.v)};
}
inline Float4 swapPairs(Float4 x) noexcept
{
    return {vrev64q_f32(x.v)};
}
inline float sum(Float4 x) noexcept
{
    const float32x2_t pairs = vadd_f32(vget_low_f32(x.v), vget_high_f32(x.v));
    return vget_lane_f32(vpadd_f32(pairs, pairs), 0);
}

inline Int4 Int4::broadcast(std::uint32_t value) noexcept
{
    return {vdupq_n_u32(value)};
}
inline Int4 operator+(Int4 a, Int4 b) noexcept
{
    return {vaddq_u32(a.v, b.v)};
}
inline Int4 operator-(Int4 a, Int4 b) noexcept
{
    return {vsubq_u32(a.v, b.v)};
}
inline Int4 operator&(Int4 a, Int4 b) noexcept
{
    return {vandq_u32(a.v, b.v)};
}
inline Int4 operator|(Int4 a, Int4 b) noexcept
{
    return {vorrq_u32(a.v, b.v)};
}
inline Int4 operator^(Int4 a, Int4 b) noexcept
{
    return {veorq_u32(a.v, b.v)};
}
inline Int4 operator~(Int4 a) noexcept
{
    return {vmvnq_u32(a.v)};
}
inline Int4 operator<<(Int4 a, int bits) noexcept
{
    return {vshlq_u32(a.v, vdupq_n_s32(bits))};
}
inline Int4 operator>>(Int4 a, int bits) noexcept
{
    return {vshlq_u32(a.v, vdupq_n_s32(-bits))};
}
inline Int4 truncate(Float4 x) noexcept
{
    return {vreinterpretq_u32_s32(vcvtq_s32_f32(x.v))};
}
inline Float4 toFloat(Int4 x) noexcept
{
    return {vcvtq_f32_s32(vreinterpretq_s32_u32(x.v))};
}
inline Int4 bitsOf(Float4 x) noexcept
{
    return {vreinterpretq_u32_f32(x.v)};
}
inline Float4 floatsOf(Int4 x) noexcept
{
    return {vreinterpretq_f32_u32(x.v)};
}

#else
namespace Detail
{
inline std::uint32_t bitsOf(float x) noexcept
{
    std::uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}
inline float floatOf(std::uint32_t bits) noexcept
{
    float x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}
template <typename Operation>
inline Float4 each(Float4 a, Float4 b, Operation operation) noexcept
{
    Float4 r;
    for (int k = 0; k < 4; ++k)
        r.v.lane[k] = operation(a.v.lane[k], b.v.lane[k]);
    return r;
}
} // namespace Detail

inline Float4 Float4::load(const float* source) noexcept
{
    Float4 r;
    std::memcpy(r.v.lane, source, sizeof r.v.lane);
    return r;
}
inline Float4 Float4::loadAligned(const float* source) noexcept
{
    return load(source);
}
inline Float4 Float4::broadcast(float value) noexcept
{
    return {{{value, value, value, value}}};
}
inline Float4 Float4::set(float l0, float l1, float l2, float l3) noexcept
{
    return {{{l0, l1, l2, l3}}};
}
inline Float4 Float4::fromBits(std::uint32_t l0, std::uint32_t l1, std::uint32_t l2,
                               std::uint32_t l3) noexcept
{
    return set(Detail::floatOf(l0), Detail::floatOf(l1), Detail::floatOf(l2), Detail::floatOf(l3));
}
inline void store(float* destination, Float4 x) noexcept
{
    std::memcpy(destination, x.v.lane, sizeof x.v.lane);
}
inline void storeAligned(float* destination, Float4 x) noexcept
{
    store(destination, x);
}
inline Float4 operator+(Float4 a, Float4 b) noexcept
{
    return Detail::each(a, b, [](float x, float y) { return x + y; });
}
inline Float4 operator-(Float4 a, Float4 b) noexcept
{
    return Detail::each(a, b, [](float x, float y) { return x - y; });
}
inline Float4 operator*(Float4 a, Float4 b) noexcept
{
    return Detail::each(a, b, [](float x, float y) { return x * y; });
}
inline Float4 operator/(Float4 a, Float4 b) noexcept
{
    return Detail::each(a, b, [](float x, float y) { return x / y; });
}
inline Float4 mulAdd(Float4 a, Float4 b, Float4 c) noexcept
{
    return a * b + c;
}
// b where either is NaN, as on x86-64.
inline Float4 min(Float4 a, Float4 b) noexcept
{
    return Detail::each(a, b, [](float x, float y) { return x < y ? x : y; });
}
inline Float4 max(Float4 a, Float4 b) noexcept
{
    return Detail::each(a, b, [](float x, float y) { return x > y ? x : y; });
}
inline Float4 abs(Float4 x) noexcept
{
    return Detail::each(x, x,
                        [](float y, float) { return Detail::floatOf(Detail::bitsOf(y) & 0x7fffffffu); });
}
inline Float4 lessThan(Float4 a, Float4 b) noexcept
{
    return Detail::each(a, b, [](float x, float y) { return Detail::floatOf(x < y ? 0xffffffffu : 0u); });
}
inline Float4 bitXor(Float4 a, Float4 b) noexcept
{
    return Detail::each(
        a, b, [](float x, float y) { return Detail::floatOf(Detail::bitsOf(x) ^ Detail::bitsOf(y)); });
}
inline Float4 bitOr(Float4 a, Float4 b) noexcept
{
    return Detail::each(
        a, b, [](float x, float y) { return Detail::floatOf(Detail::bitsOf(x) | Detail::bitsOf(y)); });
}
inline Float4 select(Float4 mask, Float4 whenTrue, Float4 whenFalse) noexcept
{
    Float4 r;
    for (int k = 0; k < 4; ++k)
    {
        const std::uint32_t m = Detail::bitsOf(mask.v.lane[k]);
        r.v.lane[k] = Detail::floatOf((Detail::bitsOf(whenTrue.v.lane[k]) & m) |
                                      (Detail::bitsOf(whenFalse.v.lane[k]) & ~m));
    }
    return r;
}
inline Float4 duplicateEven(Float4 x) noexcept
{
    return Float4::set(x.v.lane[0], x.v.lane[0], x.v.lane[2], x.v.lane[2]);
}
inline Float4 duplicateOdd(Float4 x) noexcept
{
    return Float4::set(x.v.lane[1], x.v.lane[1], x.v.lane[3], x.v.lane[3]);
}
inline Float4 swapPairs(Float4 x) noexcept
{
    return Float4::set(x.v.lane[1], x.v.lane[0], x.v.lane[3], x.v.lane[2]);
}
inline float sum(Float4 x) noexcept
{
    return (x.v.lane[0] + x.v.lane[2]) + (x.v.lane[1] + x.v.lane[3]);
}

inline Int4 Int4::broadcast(std::uint32_t value) noexcept
{
    return {{{value, value, value, value}}};
}
namespace Detail
{
template <typename Operation>
inline Int4 eachWhole(Int4 a, Int4 b, Operation operation) noexcept
{
    Int4 r;
    for (int k = 0; k < 4; ++k)
        r.v.lane[k] = operation(a.v.lane[k], b.v.lane[k]);
    return r;
}
} // namespace Detail
inline Int4 operator+(Int4 a, Int4 b) noexcept
{
    return Detail::eachWhole(a, b, [](std::uint32_t x, std::uint32_t y) { return x + y; });
}
inline Int4 operator-(Int4 a, Int4 b) noexcept
{
    return Detail::eachWhole(a, b, [](std::uint32_t x, std::uint32_t y) { return x - y; });
}
inline Int4 operator&(Int4 a, Int4 b) noexcept
{
    return Detail::eachWhole(a, b, [](std::uint32_t x, std::uint32_t y) { return x & y; });
}
inline Int4 operator|(Int4 a, Int4 b) noexcept
{
    return Detail::eachWhole(a, b, [](std::uint32_t x, std::uint32_t y) { return x | y; });
}
inline Int4 operator^(Int4 a, Int4 b) noexcept
{
    return Detail::eachWhole(a, b, [](std::uint32_t x, std::uint32_t y) { return x ^ y; });
}
inline Int4 operator~(Int4 a) noexcept
{
    return a ^ Int4::broadcast(0xffffffffu);
}
inline Int4 operator<<(Int4 a, int bits) noexcept
{
    return Detail::eachWhole(a, a, [bits](std::uint32_t x, std::uint32_t) { return x << bits; });
}
inline Int4 operator>>(Int4 a, int bits) noexcept
{
    return Detail::eachWhole(a, a, [bits](std::uint32_t x, std::uint32_t) { return x >> bits; });
}
inline Int4 truncate(Float4 x) noexcept
{
    Int4 r;
    for (int k = 0; k < 4; ++k)
        r.v.lane[k] = (std::uint32_t)(std::int32_t)x.v.lane[k];
    return r;
}
inline Float4 toFloat(Int4 x) noexcept
{
    Float4 r;
    for (int k = 0; k < 4; ++k)
        r.v.lane[k] = (float)(std::int32_t)x.v.lane[k];
    return r;
}
inline Int4 bitsOf(Float4 x) noexcept
{
    Int4 r;
    std::memcpy(r.v.lane, x.v.lane, sizeof r.v.lane);
    return r;
}
inline Float4 floatsOf(Int4 x) noexcept
{
    Float4 r;
    std::memcpy(r.v.lane, x.v.lane, sizeof r.v.lane);
    return r;
}
#endif

// Two double-precision lanes, for the few stages whose state needs doubles. Comparisons give a
// mask of the same type (all ones where true), which & combines and select uses.
struct Double2
{
#if QUILLMARK_LANES_SSE2
    using Native = __m128d;
#elif QUILLMARK_LANES_NEON
    using Native = float64x2_t;
#else
    struct Native
    {
        double lane[2];
    };
#endif
    Native v;

    static constexpr int width = 2;

    static Double2 load(const double* source) noexcept; // any address
    static Double2 broadcast(double value) noexcept;
    // Two floats widened (exactly).
    static Double2 loadFloats(const float* source) noexcept;
};

#if QUILLMARK_LANES_SSE2
inline Double2 Double2::load(const double* source) noexcept
{
    return {_mm_loadu_pd(source)};
}
inline Double2 Double2::broadcast(double value) noexcept
{
    return {_mm_set1_pd(value)};
}
inline Double2 Double2::loadFloats(const float* source) noexcept
{
    return {_mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(source))))};
}
inline void store(double* destination, Double2 x) noexcept
{
    _mm_storeu_pd(destination, x.v);
}
// Both lanes narrowed to floats, rounded to nearest.
inline void storeFloats(float* destination, Double2 x) noexcept
{
    _mm_storel_epi64(reinterpret_cast<__m128i*>(destination), _mm_castps_si128(_mm_cvtpd_ps(x.v)));
}
inline Double2 operator+(Double2 a, Double2 b) noexcept
{
    return {_mm_add_pd(a.v, b.v)};
}
inline Double2 operator-(Double2 a, Double2 b) noexcept
{
    return {_mm_sub_pd(a.v, b.v)};
}
inline Double2 operator*(Double2 a, Double2 b) noexcept
{
    return {_mm_mul_pd(a.v, b.v)};
}
inline Double2 operator/(Double2 a, Double2 b) noexcept
{
    return {_mm_div_pd(a.v, b.v)};
}
// Correctly rounded, as std::sqrt.
inline Double2 sqrt(Double2 x) noexcept
{
    return {_mm_sqrt_pd(x.v)};
}
inline Double2 greaterThan(Double2 a, Double2 b) noexcept
{
    return {_mm_cmpgt_pd(a.v, b.v)};
}
inline Double2 operator&(Double2 a, Double2 b) noexcept
{
    return {_mm_and_pd(a.v, b.v)};
}
inline Double2 select(Double2 mask, Double2 whenTrue, Double2 whenFalse) noexcept
{
    return {_mm_or_pd(_mm_and_pd(whenTrue.v, mask.v), _mm_andnot_pd(mask.v, whenFalse.v))};
}

#elif QUILLMARK_LANES_NEON
inline Double2 Double2::load(const double* source) noexcept
{
    return {vld1q_f64(source)};
}
inline Double2 Double2::broadcast(double value) noexcept
{
    return {vdupq_n_f64(value)};
}
inline Double2 Double2::loadFloats(const float* source) noexcept
{
    return {vcvt_f64_f32(vld1_f32(source))};
}
inline void store(double* destination, Double2 x) noexcept
{
    vst1q_f64(destination, x.v);
}
inline void storeFloats(float* destination, Double2 x) noexcept
{
    vst1_f32(destination, vcvt_f32_f64(x.v));
}
inline Double2 operator+(Double2 a, Double2 b) noexcept
{
    return {vaddq_f64(a.v, b.v)};
}
inline Double2 operator-(Double2 a, Double2 b) noexcept
{
    return {vsubq_f64(a.v, b.v)};
}
inline Double2 operator*(Double2 a, Double2 b) noexcept
{
    return {vmulq_f64(a.v, b.v)};
}
inline Double2 operator/(Double2 a, Double2 b) noexcept
{
    return {vdivq_f64(a.v, b.v)};
}
inline Double2 sqrt(Double2 x) noexcept
{
    return {vsqrtq_f64(x.v)};
}
inline Double2 greaterThan(Double2 a, Double2 b) noexcept
{
    return {vreinterpretq_f64_u64(vcgtq_f64(a.v, b.v))};
}
inline Double2 operator&(Double2 a, Double2 b) noexcept
{
    return {vreinterpretq_f64_u64(vandq_u64(vreinterpretq_u64_f64(a.v), vreinterpretq_u64_f64(b.v)))};
}
inline Double2 select(Double2 mask, Double2 whenTrue, Double2 whenFalse) noexcept
{
    return {vbslq_f64(vreinterpretq_u64_f64(mask.v), whenTrue.v, whenFalse.v)};
}

#else
inline Double2 Double2::load(const double* source) noexcept
{
    return {{{source[0], source[1]}}};
}
inline Double2 Double2::broadcast(double value) noexcept
{
    return {{{value, value}}};
}
inline Double2 Double2::loadFloats(const float* source) noexcept
{
    return {{{(double)source[0], (double)source[1]}}};
}
inline void store(double* destination, Double2 x) noexcept
{
    destination[0] = x.v.lane[0];
    destination[1] = x.v.lane[1];
}
inline void storeFloats(float* destination, Double2 x) noexcept
{
    destination[0] = (float)x.v.lane[0];
    destination[1] = (float)x.v.lane[1];
}
inline Double2 operator+(Double2 a, Double2 b) noexcept
{
    return {{{a.v.lane[0] + b.v.lane[0], a.v.lane[1] + b.v.lane[1]}}};
}
inline Double2 operator-(Double2 a, Double2 b) noexcept
{
    return {{{a.v.lane[0] - b.v.lane[0], a.v.lane[1] - b.v.lane[1]}}};
}
inline Double2 operator*(Double2 a, Double2 b) noexcept
{
    return {{{a.v.lane[0] * b.v.lane[0], a.v.lane[1] * b.v.lane[1]}}};
}
inline Double2 operator/(Double2 a, Double2 b) noexcept
{
    return {{{a.v.lane[0] / b.v.lane[0], a.v.lane[1] / b.v.lane[1]}}};
}
inline Double2 sqrt(Double2 x) noexcept
{
    return {{{std::sqrt(x.v.lane[0]), std::sqrt(x.v.lane[1])}}};
}
namespace Detail
{
inline double maskOf(bool condition) noexcept
{
    const std::uint64_t bits = condition ? ~std::uint64_t{0} : 0;
    double mask;
    std::memcpy(&mask, &bits, sizeof mask);
    return mask;
}
inline std::uint64_t bitsOf(double x) noexcept
{
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}
inline double doubleOf(std::uint64_t bits) noexcept
{
    double x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}
} // namespace Detail
inline Double2 greaterThan(Double2 a, Double2 b) noexcept
{
    return {{{Detail::maskOf(a.v.lane[0] > b.v.lane[0]), Detail::maskOf(a.v.lane[1] > b.v.lane[1])}}};
}
inline Double2 operator&(Double2 a, Double2 b) noexcept
{
    return {{{Detail::doubleOf(Detail::bitsOf(a.v.lane[0]) & Detail::bitsOf(b.v.lane[0])),
              Detail::doubleOf(Detail::bitsOf(a.v.lane[1]) & Detail::bitsOf(b.v.lane[1]))}}};
}
inline Double2 select(Double2 mask, Double2 whenTrue, Double2 whenFalse) noexcept
{
    Double2 r;
    for (int k = 0; k < 2; ++k)
    {
        const std::uint64_t m = Detail::bitsOf(mask.v.lane[k]);
        r.v.lane[k] = Detail::doubleOf((Detail::bitsOf(whenTrue.v.lane[k]) & m) |
                                       (Detail::bitsOf(whenFalse.v.lane[k]) & ~m));
    }
    return r;
}
#endif

// select is already made of bit operations here; the name matches the wide lanes' (WideLanes.h).
inline Float4 selectBits(Float4 mask, Float4 whenTrue, Float4 whenFalse) noexcept
{
    return select(mask, whenTrue, whenFalse);
}

// A single value on either side stands for four copies of it, as in vector arithmetic: the same
// operations lane by lane.
inline Float4 operator+(Float4 a, float b) noexcept
{
    return a + Float4::broadcast(b);
}
inline Float4 operator+(float a, Float4 b) noexcept
{
    return Float4::broadcast(a) + b;
}
inline Float4 operator-(Float4 a, float b) noexcept
{
    return a - Float4::broadcast(b);
}
inline Float4 operator-(float a, Float4 b) noexcept
{
    return Float4::broadcast(a) - b;
}
inline Float4 operator*(Float4 a, float b) noexcept
{
    return a * Float4::broadcast(b);
}
inline Float4 operator*(float a, Float4 b) noexcept
{
    return Float4::broadcast(a) * b;
}
inline Float4 operator/(Float4 a, float b) noexcept
{
    return a / Float4::broadcast(b);
}
inline Float4 operator/(float a, Float4 b) noexcept
{
    return Float4::broadcast(a) / b;
}
// The sign flipped (not 0 - x, which would turn -0 into +0).
inline Float4 operator-(Float4 x) noexcept
{
    return bitXor(x, Float4::broadcast(-0.0f));
}
// All ones where a < b (not where either is NaN), as whole-number lanes.
inline Int4 operator<(Float4 a, Float4 b) noexcept
{
    return bitsOf(lessThan(a, b));
}
inline Int4 operator<(Float4 a, float b) noexcept
{
    return a < Float4::broadcast(b);
}
inline Int4 operator<(float a, Float4 b) noexcept
{
    return Float4::broadcast(a) < b;
}
inline Int4 operator+(Int4 a, std::uint32_t b) noexcept
{
    return a + Int4::broadcast(b);
}
inline Int4 operator-(std::uint32_t a, Int4 b) noexcept
{
    return Int4::broadcast(a) - b;
}
inline Int4 operator&(Int4 a, std::uint32_t b) noexcept
{
    return a & Int4::broadcast(b);
}

// Lane by lane, the sum of a[k] b[k] for k < count (a multiple of four), each product rounded
// before its add, the lanes added at the end (sum above). Neither pointer needs to be aligned.
inline float dot(const float* a, const float* b, int count) noexcept
{
    Float4 total = Float4::zero();
    for (int k = 0; k < count; k += Float4::width)
        total = total + Float4::load(a + k) * Float4::load(b + k);
    return sum(total);
}
} // namespace Lanes
