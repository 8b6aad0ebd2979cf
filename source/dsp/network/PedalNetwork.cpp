#include "dsp/network/PedalNetwork.h"

#include "dsp/common/CpuFeatures.h"
#include "dsp/network/LstmKernels.h"
#include "dsp/network/NetworkMath.h"

#include <atomic>

using Lanes::Float4;
constexpr int lanes = Float4::width;

namespace
{
// Gate rows handled together: eight vectors, eight independent sums that keep the multipliers and
// adders busy (each sum waits only on its own previous add), with room left in the sixteen vector
// registers of x86-64 for the broadcast hidden value and the loaded weights.
constexpr int vectorsPerPass = 8;
constexpr int rowsPerPass = vectorsPerPass * lanes;
static_assert(lstmGateRows % rowsPerPass == 0 && lstmHiddenSize % lanes == 0);

// Vectors of one gate whose activations are evaluated together.
constexpr int activationVectors = 3;
static_assert(lstmHiddenSize % (activationVectors * lanes) == 0);

// The step, its sums started from inputPart(k), the input part of gate rows k .. k + 3; `a` is
// scratch for the activations.
template <typename InputPart>
inline float portableStepFrom(const ModelRecord& record, LstmState& state, float* a,
                              InputPart inputPart) noexcept
{
    constexpr int H = lstmHiddenSize;
    float* hidden = state.hidden.data();
    float* cell = state.cell.data();

    // Recurrent part, a[k] += W[j][k] h[j] for j in order, each product rounded before its add: the
    // order and rounding the shipped results are pinned to. Unit-major weights make the 32 gate rows
    // of one pass contiguous for every unit j. Each hidden value is broadcast once for all passes.
    Float4 broadcast[H];
    for (int j = 0; j < H; ++j)
        broadcast[j] = Float4::broadcast(hidden[j]);

    for (int row = 0; row < lstmGateRows; row += rowsPerPass)
    {
        Float4 sums[vectorsPerPass];
        for (int p = 0; p < vectorsPerPass; ++p)
            sums[p] = inputPart(row + p * lanes);

        const float* weights = record.recurrentWeights + row;
        for (int j = 0; j < H; ++j, weights += lstmGateRows)
        {
            const Float4 hj = broadcast[j];
            for (int p = 0; p < vectorsPerPass; ++p)
                sums[p] = sums[p] + Float4::loadAligned(weights + p * lanes) * hj;
        }

        for (int p = 0; p < vectorsPerPass; ++p)
            storeAligned(a + row + p * lanes, sums[p]);
    }

    // The gate activations, a few vectors of one gate at a time through tanhEach: independent
    // work side by side keeps the long chains of the tanh (a dozen dependent steps and a division)
    // overlapping better than one vector after the other.
    const Float4 half = Float4::broadcast(0.5f);
    for (int k = 0; k < lstmGateRows; k += activationVectors * lanes)
    {
        const bool candidateRows = k >= 2 * H && k < 3 * H;
        Float4 x[activationVectors];
        for (int p = 0; p < activationVectors; ++p)
        {
            x[p] = Float4::loadAligned(a + k + p * lanes);
            if (!candidateRows)
                x[p] = half * x[p];
        }
        NetworkMath::tanhEach(x);
        for (int p = 0; p < activationVectors; ++p)
            storeAligned(a + k + p * lanes, candidateRows ? x[p] : half * x[p] + half);
    }

    // c = f c + i g, then h = o t(c), the tanh again a few vectors at a time; the dense output is
    // summed in four lanes and reduced once.
    Float4 output = Float4::zero();
    for (int j0 = 0; j0 < H; j0 += activationVectors * lanes)
    {
        Float4 t[activationVectors];
        for (int p = 0; p < activationVectors; ++p)
        {
            const int j = j0 + p * lanes;
            t[p] = Float4::loadAligned(a + H + j) * Float4::loadAligned(cell + j) +
                   Float4::loadAligned(a + j) * Float4::loadAligned(a + 2 * H + j);
            storeAligned(cell + j, t[p]);
        }
        NetworkMath::tanhEach(t);
        for (int p = 0; p < activationVectors; ++p)
        {
            const int j = j0 + p * lanes;
            const Float4 h = Float4::loadAligned(a + 3 * H + j) * t[p];
            storeAligned(hidden + j, h);
            output = output + Float4::loadAligned(record.outputWeights + j) * h;
        }
    }
    return record.outputBias + sum(output);
}

float portableStep(const ModelRecord& record, LstmState& state, GateVector& gates) noexcept
{
    float* a = gates.values;
    return portableStepFrom(record, state, a, [a](int k) { return Float4::loadAligned(a + k); });
}

// Models 1-3: the input part computed where the sums start, exactly as portableConditionedInput
// does, without the trip through memory.
float portableConditionedStep(const ModelRecord& record, LstmState& state, float signal) noexcept
{
    GateVector scratch;
    const Float4 x = Float4::broadcast(signal);
    const float* bias = state.effectiveBias.data();
    return portableStepFrom(
        record, state, scratch.values,
        [&](int k)
        { return Float4::loadAligned(bias + k) + Float4::loadAligned(record.inputWeights0 + k) * x; });
}

void portableConditionedInput(const ModelRecord& record, const LstmState& state, float signal,
                              GateVector& gates) noexcept
{
    const Float4 x = Float4::broadcast(signal);
    for (int k = 0; k < lstmGateRows; k += lanes)
        storeAligned(gates.values + k, Float4::loadAligned(state.effectiveBias.data() + k) +
                                           Float4::loadAligned(record.inputWeights0 + k) * x);
}

void portableShapedInput(const ModelRecord& record, float signal, float level, float ramp, float subOctave,
                         GateVector& gates) noexcept
{
    const Float4 x = Float4::broadcast(signal), l = Float4::broadcast(level);
    const Float4 c = Float4::broadcast(ramp), s = Float4::broadcast(subOctave);
    for (int k = 0; k < lstmGateRows; k += lanes)
    {
        Float4 sum = Float4::loadAligned(record.bias + k) + Float4::loadAligned(record.inputWeights0 + k) * x;
        sum = sum + Float4::loadAligned(record.inputWeights1 + k) * l;
        sum = sum + Float4::loadAligned(record.inputWeights2 + k) * c;
        sum = sum + Float4::loadAligned(record.inputWeights3 + k) * s;
        storeAligned(gates.values + k, sum);
    }
}

bool processorRuns(PedalNetwork::Path path) noexcept
{
    switch (path)
    {
        case PedalNetwork::Path::sse2:
            return true;
#if QUILLMARK_WIDE_LSTM_KERNELS
        case PedalNetwork::Path::avx2:
            return cpuFeatures().hasAvx2WithFma();
        case PedalNetwork::Path::avx512:
            return cpuFeatures().hasAvx512();
#endif
        default:
            return false;
    }
}

const LstmKernels::KernelSet& kernelsFor(PedalNetwork::Path path) noexcept
{
    switch (path)
    {
#if QUILLMARK_WIDE_LSTM_KERNELS
        case PedalNetwork::Path::avx2:
            return LstmKernels::avx2;
        case PedalNetwork::Path::avx512:
            return LstmKernels::avx512;
#endif
        default:
            return LstmKernels::portable;
    }
}

// The kernels in use; null until the first step detects the best path. One load and one indirect
// call per use, through a pointer that stays fixed between preparations: the predictor learns it.
std::atomic<const LstmKernels::KernelSet*> activeKernelSet{nullptr};

const LstmKernels::KernelSet& activeKernels() noexcept
{
    const LstmKernels::KernelSet* kernels = activeKernelSet.load(std::memory_order_acquire);
    if (kernels == nullptr)
    {
        // Every thread that gets here detects the same path; the first store wins.
        const LstmKernels::KernelSet* detected = &kernelsFor(PedalNetwork::bestPath());
        if (activeKernelSet.compare_exchange_strong(kernels, detected, std::memory_order_acq_rel))
            kernels = detected;
    }
    return *kernels;
}

// The choice is made when the program (or plug-in) loads, long before the first audio callback;
// the check in activeKernels only guards calls from other static initialisers.
const bool kernelsChosenAtLoad = (activeKernels(), true);
} // namespace

namespace LstmKernels
{
const KernelSet portable = {portableStep, portableConditionedStep, portableConditionedInput,
                            portableShapedInput};
}

namespace PedalNetwork
{
float step(const ModelRecord& record, LstmState& state, GateVector& gates) noexcept
{
    return activeKernels().step(record, state, gates);
}

void setConditioning(const ModelRecord& record, LstmState& state, float conditioning) noexcept
{
    const Float4 c = Float4::broadcast(conditioning);
    for (int k = 0; k < lstmGateRows; k += lanes)
        storeAligned(state.effectiveBias.data() + k, Float4::loadAligned(record.inputWeights1 + k) * c +
                                                         Float4::loadAligned(record.bias + k));
}

float conditionedStep(const ModelRecord& record, LstmState& state, float signal) noexcept
{
    return activeKernels().conditionedStep(record, state, signal);
}

void conditionedInput(const ModelRecord& record, const LstmState& state, float signal,
                      GateVector& gates) noexcept
{
    activeKernels().conditionedInput(record, state, signal, gates);
}

void shapedInput(const ModelRecord& record, float signal, float level, float ramp, float subOctave,
                 GateVector& gates) noexcept
{
    activeKernels().shapedInput(record, signal, level, ramp, subOctave, gates);
}

const char* pathName(Path path) noexcept
{
    switch (path)
    {
        case Path::avx2:
            return "AVX2";
        case Path::avx512:
            return "AVX512";
        default:
            return "SSE2";
    }
}

std::vector<Path> availablePaths()
{
    std::vector<Path> paths;
    for (const Path path : {Path::sse2, Path::avx2, Path::avx512})
        if (processorRuns(path))
            paths.push_back(path);
    return paths;
}

Path bestPath() noexcept
{
    // Processors whose clock drops while 512-bit multiply-adds run (CpuFeatures.h) would slow down
    // every other plug-in and the host sharing that core for a network step that is only a
    // fraction of the block; they take the AVX2 path. Later processors keep their clock.
    for (const Path path : {Path::avx512, Path::avx2})
        if (processorRuns(path) && !(path == Path::avx512 && cpuFeatures().wideVectorsSlowTheCore))
            return path;
    return Path::sse2;
}

Path activePath() noexcept
{
    const LstmKernels::KernelSet* kernels = &activeKernels();
    for (const Path path : {Path::avx512, Path::avx2})
        if (processorRuns(path) && kernels == &kernelsFor(path))
            return path;
    return Path::sse2;
}

bool setPath(Path path) noexcept
{
    if (!processorRuns(path))
        return false;
    activeKernelSet.store(&kernelsFor(path), std::memory_order_release);
    return true;
}
} // namespace PedalNetwork
