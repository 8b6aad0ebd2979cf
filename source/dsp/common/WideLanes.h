// The wide lanes of the network kernels: Float8 on AVX2 with fused multiply-adds and Float16 on
// AVX-512, with the operations of Float4 (Lanes.h) under the same names, plus the few the kernels
// need to gather 24 units out of 16-lane rows. Only for code that runs after the processor has been
// asked (CpuFeatures.h): every function carries its instruction set as a target attribute and is
// always inlined.
//
// Everything here sits in an anonymous namespace, so that no copy compiled for a wider instruction
// set can ever be shared with another file; include this only from the file of the wide kernels
// (LstmKernelsX86.cpp), after <immintrin.h>.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__)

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

    QUILLMARK_AVX2_LANE static Float8 load(const float* source) noexcept { return {_mm256_loadu_ps(source)}; }
    QUILLMARK_AVX2_LANE static Float8 broadcast(float value) noexcept { return {_mm256_set1_ps(value)}; }
};

QUILLMARK_AVX2_LANE void store(float* destination, Float8 x) noexcept
{
    _mm256_storeu_ps(destination, x.v);
}
QUILLMARK_AVX2_LANE Float8 operator+(Float8 a, Float8 b) noexcept
{
    return {_mm256_add_ps(a.v, b.v)};
}
QUILLMARK_AVX2_LANE Float8 operator*(Float8 a, Float8 b) noexcept
{
    return {_mm256_mul_ps(a.v, b.v)};
}
QUILLMARK_AVX2_LANE Float8 operator/(Float8 a, Float8 b) noexcept
{
    return {_mm256_div_ps(a.v, b.v)};
}
QUILLMARK_AVX2_LANE Float8 mulAdd(Float8 a, Float8 b, Float8 c) noexcept
{
    return {_mm256_fmadd_ps(a.v, b.v, c.v)};
}
// b where either is NaN, as the instruction does.
QUILLMARK_AVX2_LANE Float8 min(Float8 a, Float8 b) noexcept
{
    return {_mm256_min_ps(a.v, b.v)};
}
QUILLMARK_AVX2_LANE Float8 max(Float8 a, Float8 b) noexcept
{
    return {_mm256_max_ps(a.v, b.v)};
}
QUILLMARK_AVX2_LANE Float8 abs(Float8 x) noexcept
{
    return {_mm256_andnot_ps(_mm256_set1_ps(-0.0f), x.v)};
}
QUILLMARK_AVX2_LANE Float8 lessThan(Float8 a, Float8 b) noexcept
{
    return {_mm256_cmp_ps(a.v, b.v, _CMP_LT_OQ)};
}
QUILLMARK_AVX2_LANE Float8 select(Float8 mask, Float8 whenTrue, Float8 whenFalse) noexcept
{
    return {_mm256_blendv_ps(whenFalse.v, whenTrue.v, mask.v)};
}
// ((x0 + x4) + (x2 + x6)) + ((x1 + x5) + (x3 + x7)).
QUILLMARK_AVX2_LANE float sum(Float8 x) noexcept
{
    const __m128 quad = _mm_add_ps(_mm256_castps256_ps128(x.v), _mm256_extractf128_ps(x.v, 1));
    const __m128 pair = _mm_add_ps(quad, _mm_movehl_ps(quad, quad));
    return _mm_cvtss_f32(_mm_add_ss(pair, _mm_movehdup_ps(pair)));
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

#undef QUILLMARK_AVX2_LANE
#undef QUILLMARK_AVX512_LANE

#endif
