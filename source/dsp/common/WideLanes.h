// The wide lanes: Float8 (AVX; its mulAdd AVX2 with fused multiply-adds) and Float16 (AVX-512) of
// the network kernels, Double4 (AVX) of the octave-down bank, with the operations of Float4 and
// Double2 (Lanes.h) under the same names, plus the few the kernels need to gather 24 units out of
// 16-lane rows. Only for code that runs after the processor has been asked (CpuFeatures.h): every
// function carries the instruction set it needs as a target attribute and is always inlined.
//
// Everything here sits in an anonymous namespace, so that no copy compiled for a wider instruction
// set can ever be shared with another file; include this only from the files of the wide code
// (LstmKernelsX86.cpp, OctaveDown.cpp), after <immintrin.h>.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__)

// A region of code compiled for a wider instruction set: every function defined between
// QUILLMARK_BEGIN_TARGET("avx2,fma") and QUILLMARK_END_TARGET, templates and lambdas included, carries
// the target, under GCC's pragmas or clang's attribute push.
#define QUILLMARK_PRAGMA(text) _Pragma(#text)
#if defined(__clang__)
#define QUILLMARK_BEGIN_TARGET(features)                                                                     \
    QUILLMARK_PRAGMA(clang attribute push(__attribute__((target(features))), apply_to = function))
#define QUILLMARK_END_TARGET QUILLMARK_PRAGMA(clang attribute pop)
#else
#define QUILLMARK_BEGIN_TARGET(features)                                                                     \
    QUILLMARK_PRAGMA(GCC push_options) QUILLMARK_PRAGMA(GCC target(features))
#define QUILLMARK_END_TARGET QUILLMARK_PRAGMA(GCC pop_options)
#endif

#define QUILLMARK_AVX_LANE inline __attribute__((target("avx"), always_inline))
#define QUILLMARK_AVX2_LANE inline __attribute__((target("avx2,fma"), always_inline))
#define QUILLMARK_AVX512_LANE inline __attribute__((target("avx512f,avx2,fma"), always_inline))

namespace
{
// mulAdd rounds once on both; the tanh keeps the baseline's clamp rather than the one Eigen pairs
// with fused steps, which keeps the saturated values within an ulp of the four-wide path.
struct Float8
{
    __m256 v;
    static constexpr int width = 8;
    static constexpr int registers = 16; // vector registers of the instruction set
    static constexpr float tanhClamp = 7.90531110763549805f;

    QUILLMARK_AVX_LANE static Float8 load(const float* source) noexcept { return {_mm256_loadu_ps(source)}; }
    QUILLMARK_AVX_LANE static Float8 broadcast(float value) noexcept { return {_mm256_set1_ps(value)}; }
};

QUILLMARK_AVX_LANE void store(float* destination, Float8 x) noexcept
{
    _mm256_storeu_ps(destination, x.v);
}
QUILLMARK_AVX_LANE Float8 operator+(Float8 a, Float8 b) noexcept
{
    return {_mm256_add_ps(a.v, b.v)};
}
QUILLMARK_AVX_LANE Float8 operator-(Float8 a, Float8 b) noexcept
{
    return {_mm256_sub_ps(a.v, b.v)};
}
QUILLMARK_AVX_LANE Float8 operator*(Float8 a, Float8 b) noexcept
{
    return {_mm256_mul_ps(a.v, b.v)};
}
QUILLMARK_AVX_LANE Float8 operator/(Float8 a, Float8 b) noexcept
{
    return {_mm256_div_ps(a.v, b.v)};
}
QUILLMARK_AVX2_LANE Float8 mulAdd(Float8 a, Float8 b, Float8 c) noexcept
{
    return {_mm256_fmadd_ps(a.v, b.v, c.v)};
}
// b where either is NaN, as the instruction does.
QUILLMARK_AVX_LANE Float8 min(Float8 a, Float8 b) noexcept
{
    return {_mm256_min_ps(a.v, b.v)};
}
QUILLMARK_AVX_LANE Float8 max(Float8 a, Float8 b) noexcept
{
    return {_mm256_max_ps(a.v, b.v)};
}
QUILLMARK_AVX_LANE Float8 abs(Float8 x) noexcept
{
    return {_mm256_andnot_ps(_mm256_set1_ps(-0.0f), x.v)};
}
QUILLMARK_AVX_LANE Float8 lessThan(Float8 a, Float8 b) noexcept
{
    return {_mm256_cmp_ps(a.v, b.v, _CMP_LT_OQ)};
}
QUILLMARK_AVX_LANE Float8 bitOr(Float8 a, Float8 b) noexcept
{
    return {_mm256_or_ps(a.v, b.v)};
}
// The bits of whenTrue where mask is set, of whenFalse elsewhere, as one blend. AVX2 only: GCC 12
// turns a blend on a comparison's mask into a per-lane branch where AVX2 is missing, so code for
// AVX alone takes selectBits, the same select in three bit operations (which need more registers).
QUILLMARK_AVX2_LANE Float8 select(Float8 mask, Float8 whenTrue, Float8 whenFalse) noexcept
{
    return {_mm256_blendv_ps(whenFalse.v, whenTrue.v, mask.v)};
}
QUILLMARK_AVX_LANE Float8 selectBits(Float8 mask, Float8 whenTrue, Float8 whenFalse) noexcept
{
    return {_mm256_or_ps(_mm256_and_ps(whenTrue.v, mask.v), _mm256_andnot_ps(mask.v, whenFalse.v))};
}
// ((x0 + x4) + (x2 + x6)) + ((x1 + x5) + (x3 + x7)).
QUILLMARK_AVX_LANE float sum(Float8 x) noexcept
{
    const __m128 quad = _mm_add_ps(_mm256_castps256_ps128(x.v), _mm256_extractf128_ps(x.v, 1));
    const __m128 pair = _mm_add_ps(quad, _mm_movehl_ps(quad, quad));
    return _mm_cvtss_f32(_mm_add_ss(pair, _mm_movehdup_ps(pair)));
}

// Four double-precision lanes on AVX, for the octave-down bank; comparisons give a mask of the
// same type, as Double2 (Lanes.h).
struct Double4
{
    __m256d v;
    static constexpr int width = 4;

    QUILLMARK_AVX_LANE static Double4 load(const double* source) noexcept
    {
        return {_mm256_loadu_pd(source)};
    }
    QUILLMARK_AVX_LANE static Double4 broadcast(double value) noexcept { return {_mm256_set1_pd(value)}; }
    // Four floats widened (exactly).
    QUILLMARK_AVX_LANE static Double4 loadFloats(const float* source) noexcept
    {
        return {_mm256_cvtps_pd(_mm_loadu_ps(source))};
    }
};

QUILLMARK_AVX_LANE void store(double* destination, Double4 x) noexcept
{
    _mm256_storeu_pd(destination, x.v);
}
// The four lanes narrowed to floats, rounded to nearest.
QUILLMARK_AVX_LANE void storeFloats(float* destination, Double4 x) noexcept
{
    _mm_storeu_ps(destination, _mm256_cvtpd_ps(x.v));
}
QUILLMARK_AVX_LANE Double4 operator+(Double4 a, Double4 b) noexcept
{
    return {_mm256_add_pd(a.v, b.v)};
}
QUILLMARK_AVX_LANE Double4 operator-(Double4 a, Double4 b) noexcept
{
    return {_mm256_sub_pd(a.v, b.v)};
}
QUILLMARK_AVX_LANE Double4 operator*(Double4 a, Double4 b) noexcept
{
    return {_mm256_mul_pd(a.v, b.v)};
}
QUILLMARK_AVX_LANE Double4 operator/(Double4 a, Double4 b) noexcept
{
    return {_mm256_div_pd(a.v, b.v)};
}
// Correctly rounded, as std::sqrt.
QUILLMARK_AVX_LANE Double4 sqrt(Double4 x) noexcept
{
    return {_mm256_sqrt_pd(x.v)};
}
QUILLMARK_AVX_LANE Double4 greaterThan(Double4 a, Double4 b) noexcept
{
    return {_mm256_cmp_pd(a.v, b.v, _CMP_GT_OQ)};
}
QUILLMARK_AVX_LANE Double4 operator&(Double4 a, Double4 b) noexcept
{
    return {_mm256_and_pd(a.v, b.v)};
}
// In bit operations, as Float8's selectBits.
QUILLMARK_AVX_LANE Double4 select(Double4 mask, Double4 whenTrue, Double4 whenFalse) noexcept
{
    return {_mm256_or_pd(_mm256_and_pd(whenTrue.v, mask.v), _mm256_andnot_pd(mask.v, whenFalse.v))};
}

struct Mask16
{
    __mmask16 bits;
};

struct Float16
{
    __m512 v;
    static constexpr int width = 16;
    static constexpr int registers = 32;
    static constexpr float tanhClamp = 7.90531110763549805f;

    QUILLMARK_AVX512_LANE static Float16 load(const float* source) noexcept
    {
        return {_mm512_loadu_ps(source)};
    }
    QUILLMARK_AVX512_LANE static Float16 broadcast(float value) noexcept { return {_mm512_set1_ps(value)}; }
    // Lanes 0-7 from memory, lanes 8-15 zero.
    QUILLMARK_AVX512_LANE static Float16 loadLowHalf(const float* source) noexcept
    {
        return {_mm512_zextps256_ps512(_mm256_loadu_ps(source))};
    }
};

QUILLMARK_AVX512_LANE void store(float* destination, Float16 x) noexcept
{
    _mm512_storeu_ps(destination, x.v);
}
// Lanes 0-7 only.
QUILLMARK_AVX512_LANE void storeLowHalf(float* destination, Float16 x) noexcept
{
    _mm256_storeu_ps(destination, _mm512_castps512_ps256(x.v));
}
QUILLMARK_AVX512_LANE Float16 operator+(Float16 a, Float16 b) noexcept
{
    return {_mm512_add_ps(a.v, b.v)};
}
QUILLMARK_AVX512_LANE Float16 operator*(Float16 a, Float16 b) noexcept
{
    return {_mm512_mul_ps(a.v, b.v)};
}
QUILLMARK_AVX512_LANE Float16 operator/(Float16 a, Float16 b) noexcept
{
    return {_mm512_div_ps(a.v, b.v)};
}
QUILLMARK_AVX512_LANE Float16 mulAdd(Float16 a, Float16 b, Float16 c) noexcept
{
    return {_mm512_fmadd_ps(a.v, b.v, c.v)};
}
QUILLMARK_AVX512_LANE Float16 min(Float16 a, Float16 b) noexcept
{
    return {_mm512_min_ps(a.v, b.v)};
}
QUILLMARK_AVX512_LANE Float16 max(Float16 a, Float16 b) noexcept
{
    return {_mm512_max_ps(a.v, b.v)};
}
QUILLMARK_AVX512_LANE Float16 abs(Float16 x) noexcept
{
    return {_mm512_abs_ps(x.v)};
}
// A comparison gives a mask register here, one bit per lane.
QUILLMARK_AVX512_LANE Mask16 lessThan(Float16 a, Float16 b) noexcept
{
    return {_mm512_cmp_ps_mask(a.v, b.v, _CMP_LT_OQ)};
}
QUILLMARK_AVX512_LANE Float16 select(Mask16 mask, Float16 whenTrue, Float16 whenFalse) noexcept
{
    return {_mm512_mask_blend_ps(mask.bits, whenFalse.v, whenTrue.v)};
}
QUILLMARK_AVX512_LANE float sum(Float16 x) noexcept
{
    return _mm512_reduce_add_ps(x.v);
}
// Lanes 8-15 of a then 0-7 of b: sixteen rows that straddle two vectors.
QUILLMARK_AVX512_LANE Float16 upperThenLower(Float16 a, Float16 b) noexcept
{
    const __m512i nextSixteen =
        _mm512_setr_epi32(8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23);
    return {_mm512_permutex2var_ps(a.v, nextSixteen, b.v)};
}
// Lanes 8-15 of x in lanes 0-7 (and again in 8-15).
QUILLMARK_AVX512_LANE Float16 upperHalf(Float16 x) noexcept
{
    return {_mm512_shuffle_f32x4(x.v, x.v, _MM_SHUFFLE(3, 2, 3, 2))};
}
} // namespace

#undef QUILLMARK_AVX_LANE
#undef QUILLMARK_AVX2_LANE
#undef QUILLMARK_AVX512_LANE

#endif
