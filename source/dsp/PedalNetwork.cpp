#include "PedalNetwork.h"

#include "LstmKernels.h"
#include "NetworkMath.h"

#include <atomic>

using namespace Eigen::internal;
using NetworkMath::lanes;
using NetworkMath::Packet;

namespace
{
// Hidden units handled together: their four gates make eight packets, eight independent sums that
// keep the multipliers and adders busy (each sum waits only on its own previous add), with room left
// in the sixteen vector registers of x86-64 for the broadcast hidden value and the loaded weights.
// Going unit group by unit group lets the activations and the cell update of one group overlap the
// sums of the next; only the last group's activations wait at the end of the step.
constexpr int unitsPerPass = 8;
constexpr int packetsPerGate = unitsPerPass / lanes;
constexpr int gatesPerUnit = 4;
static_assert(lstmHiddenSize % unitsPerPass == 0 && unitsPerPass % lanes == 0);

float portableStep(const ModelRecord& record, LstmState& state, GateVector& gates) noexcept
{
    constexpr int H = lstmHiddenSize;
    float* a = gates.values;
    float* hidden = state.hidden.data();
    float* cell = state.cell.data();

    Packet output = pset1<Packet>(0.0f);
    for (int unit = 0; unit < H; unit += unitsPerPass)
    {
        // Recurrent part, a[k] += W[j][k] h[j] for j in order, on the rows of gates i, f, g, o of
        // this group's units: unit-major weights put them at q H + unit .. for every j.
        Packet sums[gatesPerUnit][packetsPerGate];
        for (int q = 0; q < gatesPerUnit; ++q)
            for (int p = 0; p < packetsPerGate; ++p)
                sums[q][p] = pload<Packet>(a + q * H + unit + p * lanes);

        const float* weights = record.recurrentWeights + unit;
        for (int j = 0; j < H; ++j, weights += lstmGateRows)
        {
            const Packet hj = pset1<Packet>(hidden[j]);
            for (int q = 0; q < gatesPerUnit; ++q)
                for (int p = 0; p < packetsPerGate; ++p)
                    sums[q][p] = padd(sums[q][p], pmul(pload<Packet>(weights + q * H + p * lanes), hj));
        }

        // c = f c + i g, then h = o t(c); the new h waits in the consumed i rows until every group
        // has read the old one. The dense output is summed in four lanes and reduced once.
        for (int p = 0; p < packetsPerGate; ++p)
        {
            const Packet i = NetworkMath::sigmoid(sums[0][p]);
            const Packet f = NetworkMath::sigmoid(sums[1][p]);
            const Packet g = NetworkMath::tanh(sums[2][p]);
            const Packet o = NetworkMath::sigmoid(sums[3][p]);
            const int j = unit + p * lanes;
            const Packet c = padd(pmul(f, pload<Packet>(cell + j)), pmul(i, g));
            pstore(cell + j, c);
            const Packet h = pmul(o, NetworkMath::tanh(c));
            pstore(a + j, h);
            output = padd(output, pmul(pload<Packet>(record.outputWeights + j), h));
        }
    }
    for (int j = 0; j < H; j += lanes)
        pstore(hidden + j, pload<Packet>(a + j));
    return record.outputBias + predux(output);
}

void portableConditionedInput(const ModelRecord& record, const LstmState& state, float signal,
                              GateVector& gates) noexcept
{
    const Packet x = pset1<Packet>(signal);
    for (int k = 0; k < lstmGateRows; k += lanes)
        pstore(gates.values + k, padd(pload<Packet>(state.effectiveBias.data() + k),
                                      pmul(pload<Packet>(record.inputWeights0 + k), x)));
}

void portableShapedInput(const ModelRecord& record, float signal, float level, float ramp, float subOctave,
                         GateVector& gates) noexcept
{
    const Packet x = pset1<Packet>(signal), l = pset1<Packet>(level);
    const Packet c = pset1<Packet>(ramp), s = pset1<Packet>(subOctave);
    for (int k = 0; k < lstmGateRows; k += lanes)
    {
        Packet sum = padd(pload<Packet>(record.bias + k), pmul(pload<Packet>(record.inputWeights0 + k), x));
        sum = padd(sum, pmul(pload<Packet>(record.inputWeights1 + k), l));
        sum = padd(sum, pmul(pload<Packet>(record.inputWeights2 + k), c));
        sum = padd(sum, pmul(pload<Packet>(record.inputWeights3 + k), s));
        pstore(gates.values + k, sum);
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
            __builtin_cpu_init();
            return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
        case PedalNetwork::Path::avx512:
            __builtin_cpu_init();
            return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
                   __builtin_cpu_supports("fma");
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
} // namespace

namespace LstmKernels
{
const KernelSet portable = {portableStep, portableConditionedInput, portableShapedInput};
}

namespace PedalNetwork
{
float step(const ModelRecord& record, LstmState& state, GateVector& gates) noexcept
{
    return activeKernels().step(record, state, gates);
}

void setConditioning(const ModelRecord& record, LstmState& state, float conditioning) noexcept
{
    const Packet c = pset1<Packet>(conditioning);
    for (int k = 0; k < lstmGateRows; k += lanes)
        pstore(state.effectiveBias.data() + k,
               padd(pmul(pload<Packet>(record.inputWeights1 + k), c), pload<Packet>(record.bias + k)));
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
    for (const Path path : {Path::avx512, Path::avx2})
        if (processorRuns(path))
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
