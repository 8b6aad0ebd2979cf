// The LSTM step on 8-wide AVX2 with fused multiply-adds and on 16-wide AVX-512, in raw intrinsics.
//
// This file is compiled with the build's baseline flags; only the functions below carry the wider
// instruction sets, through target attributes, and all of them live in an anonymous namespace. No
// Eigen and no shared inline code is used here: a template instantiated for AVX2 could otherwise be
// the copy the linker keeps for the SSE2 callers too. A test (tests/portability) checks the product
// library for AVX instructions outside these functions.
#include "dsp/network/LstmKernels.h"

#if QUILLMARK_WIDE_LSTM_KERNELS

#include <immintrin.h>

// GCC 12's AVX-512 headers start some intrinsics from a deliberately undefined vector, which its
// own -Wuninitialized then reports at every use.
#pragma GCC diagnostic ignored "-Wuninitialized"

#define QUILLMARK_AVX2 __attribute__((target("avx2,fma")))
#define QUILLMARK_AVX512 __attribute__((target("avx512f,avx2,fma")))

namespace
{
constexpr int H = lstmHiddenSize;
constexpr int G = lstmGateRows;
static_assert(H == 24, "the rows of each gate below are laid out for 24 units: 3 x 8, 1.5 x 16");

// The networks' tanh: the 13/6 rational of the portable path (Eigen's float tanh), its argument
// clamped at +-7.90531111 as there, the polynomials in fused steps, and x itself below 0.0004.
// Keeping the baseline's clamp rather than the one Eigen pairs with fused steps keeps the
// saturated values of both paths within an ulp of each other.
constexpr float tanhClamp = 7.90531110763549805f;
constexpr float tanhTiny = 0.0004f;
constexpr float alpha1 = 4.89352455891786e-03f, alpha3 = 6.37261928875436e-04f,
                alpha5 = 1.48572235717979e-05f, alpha7 = 5.12229709037114e-08f,
                alpha9 = -8.60467152213735e-11f, alpha11 = 2.00018790482477e-13f,
                alpha13 = -2.76076847742355e-16f;
constexpr float beta0 = 4.89352518554385e-03f, beta2 = 2.26843463243900e-03f, beta4 = 1.18534705686654e-04f,
                beta6 = 1.19825839466702e-06f;

// The tanh on several vectors at once, stage by stage, so that the processor always has independent
// work at hand instead of one long chain per vector. min(c, x) then max(-c, .) in this operand
// order lets a NaN through, as the portable path does.
template <int count>
QUILLMARK_AVX2 inline void tanh8Each(__m256 (&values)[count]) noexcept
{
    __m256 x[count], x2[count], p[count], q[count], tiny[count];
    for (int k = 0; k < count; ++k)
    {
        x[k] = _mm256_max_ps(_mm256_set1_ps(-tanhClamp), _mm256_min_ps(_mm256_set1_ps(tanhClamp), values[k]));
        tiny[k] = _mm256_cmp_ps(_mm256_andnot_ps(_mm256_set1_ps(-0.0f), values[k]), _mm256_set1_ps(tanhTiny),
                                _CMP_LT_OQ);
        x2[k] = _mm256_mul_ps(x[k], x[k]);
        p[k] = _mm256_fmadd_ps(x2[k], _mm256_set1_ps(alpha13), _mm256_set1_ps(alpha11));
        q[k] = _mm256_fmadd_ps(x2[k], _mm256_set1_ps(beta6), _mm256_set1_ps(beta4));
    }
    const float alphas[] = {alpha9, alpha7, alpha5, alpha3, alpha1};
    for (int stage = 0; stage < 5; ++stage)
        for (int k = 0; k < count; ++k)
            p[k] = _mm256_fmadd_ps(x2[k], p[k], _mm256_set1_ps(alphas[stage]));
    for (int k = 0; k < count; ++k)
    {
        q[k] = _mm256_fmadd_ps(x2[k], q[k], _mm256_set1_ps(beta2));
        q[k] = _mm256_fmadd_ps(x2[k], q[k], _mm256_set1_ps(beta0));
        p[k] = _mm256_mul_ps(x[k], p[k]);
    }
    for (int k = 0; k < count; ++k)
        values[k] = _mm256_blendv_ps(_mm256_div_ps(p[k], q[k]), x[k], tiny[k]);
}

QUILLMARK_AVX2 inline float sum8(__m256 v) noexcept
{
    const __m128 quad = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    const __m128 pair = _mm_add_ps(quad, _mm_movehl_ps(quad, quad));
    return _mm_cvtss_f32(_mm_add_ss(pair, _mm_movehdup_ps(pair)));
}

// AVX2: the 96 gate rows are twelve 8-wide sums, twelve independent chains of 24 fused steps: enough
// to keep both multiply-add units busy with the sixteen vector registers, and all activations start
// together once the sums are done (staggering them between the sums was slower).
QUILLMARK_AVX2 float avx2Step(const ModelRecord& record, LstmState& state, GateVector& gates) noexcept
{
    constexpr int vectors = G / 8;
    float* a = gates.values;
    float* hidden = state.hidden.data();
    float* cell = state.cell.data();

    // The first unit's products start the sums from the input part (each load feeding its fused
    // step directly, which also keeps the compiler from copying the gate vector to the stack).
    __m256 sums[vectors];
    const __m256 h0 = _mm256_broadcast_ss(hidden);
    const float* weights = record.recurrentWeights;
    for (int v = 0; v < vectors; ++v)
        sums[v] = _mm256_fmadd_ps(_mm256_loadu_ps(weights + 8 * v), h0, _mm256_loadu_ps(a + 8 * v));
    weights += G;
#pragma GCC unroll 23
    for (int j = 1; j < H; ++j, weights += G)
    {
        const __m256 hj = _mm256_broadcast_ss(hidden + j);
        for (int v = 0; v < vectors; ++v)
            sums[v] = _mm256_fmadd_ps(_mm256_loadu_ps(weights + 8 * v), hj, sums[v]);
    }
    // Gates i, f, g, o, three vectors each, a gate at a time; sigma(x) = 0.5 t(0.5 x) + 0.5 with an
    // exact halving, so the fused form equals the separate one.
    const __m256 half = _mm256_set1_ps(0.5f);
    __m256 act[4][3];
    for (int gate = 0; gate < 4; ++gate)
    {
        const bool candidate = gate == 2;
        for (int u = 0; u < 3; ++u)
            act[gate][u] = candidate ? sums[3 * gate + u] : _mm256_mul_ps(half, sums[3 * gate + u]);
        tanh8Each(act[gate]);
        if (!candidate)
            for (int u = 0; u < 3; ++u)
                act[gate][u] = _mm256_fmadd_ps(half, act[gate][u], half);
    }

    __m256 t[3];
    for (int u = 0; u < 3; ++u)
    {
        t[u] = _mm256_fmadd_ps(act[1][u], _mm256_loadu_ps(cell + 8 * u), _mm256_mul_ps(act[0][u], act[2][u]));
        _mm256_storeu_ps(cell + 8 * u, t[u]);
    }
    tanh8Each(t);
    __m256 output = _mm256_setzero_ps();
    for (int u = 0; u < 3; ++u)
    {
        const __m256 h = _mm256_mul_ps(act[3][u], t[u]);
        _mm256_storeu_ps(hidden + 8 * u, h);
        output = _mm256_fmadd_ps(_mm256_loadu_ps(record.outputWeights + 8 * u), h, output);
    }
    return record.outputBias + sum8(output);
}

QUILLMARK_AVX2 void avx2ConditionedInput(const ModelRecord& record, const LstmState& state, float signal,
                                         GateVector& gates) noexcept
{
    const __m256 x = _mm256_set1_ps(signal);
    for (int k = 0; k < G; k += 8)
        _mm256_storeu_ps(gates.values + k, _mm256_fmadd_ps(_mm256_loadu_ps(record.inputWeights0 + k), x,
                                                           _mm256_loadu_ps(state.effectiveBias.data() + k)));
}

QUILLMARK_AVX2 void avx2ShapedInput(const ModelRecord& record, float signal, float level, float ramp,
                                    float subOctave, GateVector& gates) noexcept
{
    const __m256 x = _mm256_set1_ps(signal), l = _mm256_set1_ps(level);
    const __m256 r = _mm256_set1_ps(ramp), s = _mm256_set1_ps(subOctave);
    for (int k = 0; k < G; k += 8)
    {
        __m256 sum =
            _mm256_fmadd_ps(_mm256_loadu_ps(record.inputWeights0 + k), x, _mm256_loadu_ps(record.bias + k));
        sum = _mm256_fmadd_ps(_mm256_loadu_ps(record.inputWeights1 + k), l, sum);
        sum = _mm256_fmadd_ps(_mm256_loadu_ps(record.inputWeights2 + k), r, sum);
        sum = _mm256_fmadd_ps(_mm256_loadu_ps(record.inputWeights3 + k), s, sum);
        _mm256_storeu_ps(gates.values + k, sum);
    }
}

// The same 16 lanes wide.
template <int count>
QUILLMARK_AVX512 inline void tanh16Each(__m512 (&values)[count]) noexcept
{
    __m512 x[count], x2[count], p[count], q[count];
    __mmask16 tiny[count];
    for (int k = 0; k < count; ++k)
    {
        x[k] = _mm512_max_ps(_mm512_set1_ps(-tanhClamp), _mm512_min_ps(_mm512_set1_ps(tanhClamp), values[k]));
        tiny[k] = _mm512_cmp_ps_mask(_mm512_abs_ps(values[k]), _mm512_set1_ps(tanhTiny), _CMP_LT_OQ);
        x2[k] = _mm512_mul_ps(x[k], x[k]);
        p[k] = _mm512_fmadd_ps(x2[k], _mm512_set1_ps(alpha13), _mm512_set1_ps(alpha11));
        q[k] = _mm512_fmadd_ps(x2[k], _mm512_set1_ps(beta6), _mm512_set1_ps(beta4));
    }
    const float alphas[] = {alpha9, alpha7, alpha5, alpha3, alpha1};
    for (int stage = 0; stage < 5; ++stage)
        for (int k = 0; k < count; ++k)
            p[k] = _mm512_fmadd_ps(x2[k], p[k], _mm512_set1_ps(alphas[stage]));
    for (int k = 0; k < count; ++k)
    {
        q[k] = _mm512_fmadd_ps(x2[k], q[k], _mm512_set1_ps(beta2));
        q[k] = _mm512_fmadd_ps(x2[k], q[k], _mm512_set1_ps(beta0));
        p[k] = _mm512_mul_ps(x[k], p[k]);
    }
    for (int k = 0; k < count; ++k)
        values[k] = _mm512_mask_blend_ps(tiny[k], _mm512_div_ps(p[k], q[k]), x[k]);
}

// AVX-512: the 96 gate rows are six 16-wide sums. Six chains of 24 steps would leave the
// multiply-add units waiting, so the sum over j is split in halves, twelve chains of twelve steps,
// added at the end. The activations then run on whole row vectors, each lane scaled for a sigmoid
// (0.5) or a tanh (1): t(s x) s + (1 - s) is the sigmoid for s = 0.5 and t for s = 1.
constexpr int avx512Lanes = 16;
constexpr int avx512Vectors = G / avx512Lanes;
constexpr int halfHidden = H / 2;
static_assert(G % avx512Lanes == 0 && H % 8 == 0 && H % 2 == 0);

QUILLMARK_AVX512 float avx512Step(const ModelRecord& record, LstmState& state, GateVector& gates) noexcept
{
    const float* a = gates.values;
    float* hidden = state.hidden.data();
    float* cell = state.cell.data();

    // The first unit's products start the low sums from the input part; the high sums start at
    // unit H / 2.
    const float* weights = record.recurrentWeights;
    const __m512 firstLow = _mm512_set1_ps(hidden[0]), firstHigh = _mm512_set1_ps(hidden[halfHidden]);
    __m512 low[avx512Vectors], high[avx512Vectors];
    for (int v = 0; v < avx512Vectors; ++v)
    {
        low[v] = _mm512_fmadd_ps(_mm512_loadu_ps(weights + v * avx512Lanes), firstLow,
                                 _mm512_loadu_ps(a + v * avx512Lanes));
        high[v] = _mm512_mul_ps(_mm512_loadu_ps(weights + halfHidden * G + v * avx512Lanes), firstHigh);
    }
#pragma GCC unroll 11
    for (int j = 1; j < halfHidden; ++j)
    {
        const __m512 hLow = _mm512_set1_ps(hidden[j]);
        const __m512 hHigh = _mm512_set1_ps(hidden[j + halfHidden]);
        const float* wLow = weights + j * G;
        const float* wHigh = weights + (j + halfHidden) * G;
        for (int v = 0; v < avx512Vectors; ++v)
        {
            low[v] = _mm512_fmadd_ps(_mm512_loadu_ps(wLow + v * avx512Lanes), hLow, low[v]);
            high[v] = _mm512_fmadd_ps(_mm512_loadu_ps(wHigh + v * avx512Lanes), hHigh, high[v]);
        }
    }

    // Rows 0-15 i, 16-23 i | 24-31 f, 32-47 f, 48-63 g, 64-71 g | 72-79 o, 80-95 o: every lane
    // scaled for a sigmoid (0.5) or a tanh (1), t(s x) s + (1 - s).
    __m512 gate[avx512Vectors], scale[avx512Vectors];
    for (int v = 0; v < avx512Vectors; ++v)
    {
        scale[v] = _mm512_set1_ps(v == 3 ? 1.0f : 0.5f);
        if (v == 4)
            scale[v] = _mm512_mask_blend_ps(0x00ff, _mm512_set1_ps(0.5f), _mm512_set1_ps(1.0f));
        gate[v] = _mm512_mul_ps(scale[v], _mm512_add_ps(low[v], high[v]));
    }
    tanh16Each(gate);
    for (int v = 0; v < avx512Vectors; ++v)
        gate[v] = _mm512_fmadd_ps(scale[v], gate[v], _mm512_sub_ps(_mm512_set1_ps(1.0f), scale[v]));

    // Units 0-15 in one vector, units 16-23 in the low half of another (its high half unused), each
    // gate gathered from the row vectors in registers.
    const __m512i nextSixteen =
        _mm512_setr_epi32(8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23);
    const __m512 i0 = gate[0], i1 = gate[1];
    const __m512 f0 = _mm512_permutex2var_ps(gate[1], nextSixteen, gate[2]);
    const __m512 f1 = _mm512_shuffle_f32x4(gate[2], gate[2], _MM_SHUFFLE(3, 2, 3, 2));
    const __m512 g0 = gate[3], g1 = gate[4];
    const __m512 o0 = _mm512_permutex2var_ps(gate[4], nextSixteen, gate[5]);
    const __m512 o1 = _mm512_shuffle_f32x4(gate[5], gate[5], _MM_SHUFFLE(3, 2, 3, 2));

    const __m512 c0 = _mm512_fmadd_ps(f0, _mm512_loadu_ps(cell), _mm512_mul_ps(i0, g0));
    const __m512 c1 =
        _mm512_fmadd_ps(f1, _mm512_zextps256_ps512(_mm256_loadu_ps(cell + 16)), _mm512_mul_ps(i1, g1));
    _mm512_storeu_ps(cell, c0);
    _mm256_storeu_ps(cell + 16, _mm512_castps512_ps256(c1));
    __m512 t[2] = {c0, c1};
    tanh16Each(t);
    const __m512 h0 = _mm512_mul_ps(o0, t[0]);
    const __m512 h1 = _mm512_mul_ps(o1, t[1]);
    _mm512_storeu_ps(hidden, h0);
    _mm256_storeu_ps(hidden + 16, _mm512_castps512_ps256(h1));

    const __m512 output = _mm512_fmadd_ps(_mm512_zextps256_ps512(_mm256_loadu_ps(record.outputWeights + 16)),
                                          h1, _mm512_mul_ps(_mm512_loadu_ps(record.outputWeights), h0));
    return record.outputBias + _mm512_reduce_add_ps(output);
}

// The input parts in whole 16-wide rows, stored as the step loads them (a load that spans two
// narrower stores could not take its data from them while they are in flight).
QUILLMARK_AVX512 void avx512ConditionedInput(const ModelRecord& record, const LstmState& state, float signal,
                                             GateVector& gates) noexcept
{
    const __m512 x = _mm512_set1_ps(signal);
    for (int k = 0; k < G; k += avx512Lanes)
        _mm512_storeu_ps(gates.values + k, _mm512_fmadd_ps(_mm512_loadu_ps(record.inputWeights0 + k), x,
                                                           _mm512_loadu_ps(state.effectiveBias.data() + k)));
}

QUILLMARK_AVX512 void avx512ShapedInput(const ModelRecord& record, float signal, float level, float ramp,
                                        float subOctave, GateVector& gates) noexcept
{
    const __m512 x = _mm512_set1_ps(signal), l = _mm512_set1_ps(level);
    const __m512 r = _mm512_set1_ps(ramp), s = _mm512_set1_ps(subOctave);
    for (int k = 0; k < G; k += avx512Lanes)
    {
        __m512 sum =
            _mm512_fmadd_ps(_mm512_loadu_ps(record.inputWeights0 + k), x, _mm512_loadu_ps(record.bias + k));
        sum = _mm512_fmadd_ps(_mm512_loadu_ps(record.inputWeights1 + k), l, sum);
        sum = _mm512_fmadd_ps(_mm512_loadu_ps(record.inputWeights2 + k), r, sum);
        sum = _mm512_fmadd_ps(_mm512_loadu_ps(record.inputWeights3 + k), s, sum);
        _mm512_storeu_ps(gates.values + k, sum);
    }
}

// Models 1-3: the input part through memory, as two calls would. Starting the sums from the input
// part computed in registers measured slower on these paths (unlike SSE2): the separate input
// part runs ahead, during the previous step's activations.
QUILLMARK_AVX2 float avx2ConditionedStep(const ModelRecord& record, LstmState& state, float signal) noexcept
{
    GateVector gates;
    avx2ConditionedInput(record, state, signal, gates);
    return avx2Step(record, state, gates);
}

QUILLMARK_AVX512 float avx512ConditionedStep(const ModelRecord& record, LstmState& state,
                                             float signal) noexcept
{
    GateVector gates;
    avx512ConditionedInput(record, state, signal, gates);
    return avx512Step(record, state, gates);
}
} // namespace

namespace LstmKernels
{
const KernelSet avx2 = {avx2Step, avx2ConditionedStep, avx2ConditionedInput, avx2ShapedInput};
const KernelSet avx512 = {avx512Step, avx512ConditionedStep, avx512ConditionedInput, avx512ShapedInput};
} // namespace LstmKernels

#endif
