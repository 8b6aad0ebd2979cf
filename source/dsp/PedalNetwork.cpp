#include "PedalNetwork.h"

#include "NetworkMath.h"

using namespace Eigen::internal;
using NetworkMath::lanes;
using NetworkMath::Packet;

namespace
{
// Gate rows handled together: eight packets, eight independent sums that keep the multipliers and
// adders busy (each sum waits only on its own previous add), with room left in the sixteen vector
// registers of x86-64 for the broadcast hidden value and the loaded weights.
constexpr int packetsPerPass = 8;
constexpr int rowsPerPass = packetsPerPass * lanes;
static_assert(lstmGateRows % rowsPerPass == 0 && lstmHiddenSize % lanes == 0);
} // namespace

namespace PedalNetwork
{
float step(const ModelRecord& record, LstmState& state, GateVector& gates) noexcept
{
    constexpr int H = lstmHiddenSize;
    float* a = gates.values;
    float* hidden = state.hidden.data();
    float* cell = state.cell.data();

    // Recurrent part, a[k] += W[j][k] h[j] for j in order: unit-major weights make the 32 gate rows
    // of one pass contiguous for every unit j.
    for (int row = 0; row < lstmGateRows; row += rowsPerPass)
    {
        Packet sums[packetsPerPass];
        for (int p = 0; p < packetsPerPass; ++p)
            sums[p] = pload<Packet>(a + row + p * lanes);

        const float* weights = record.recurrentWeights + row;
        for (int j = 0; j < H; ++j, weights += lstmGateRows)
        {
            const Packet hj = pset1<Packet>(hidden[j]);
            for (int p = 0; p < packetsPerPass; ++p)
                sums[p] = padd(sums[p], pmul(pload<Packet>(weights + p * lanes), hj));
        }

        for (int p = 0; p < packetsPerPass; ++p)
            pstore(a + row + p * lanes, sums[p]);
    }

    // The gate activations, all 24 packets one after the other: being independent, the processor
    // overlaps their long dependency chains (a tanh is a dozen dependent steps and a division).
    for (int k = 0; k < lstmGateRows; k += lanes)
    {
        const Packet x = pload<Packet>(a + k);
        const bool candidateRow = k >= 2 * H && k < 3 * H;
        pstore(a + k, candidateRow ? NetworkMath::tanh(x) : NetworkMath::sigmoid(x));
    }

    // c = f c + i g, then h = o t(c); the dense output is summed in four lanes and reduced once.
    for (int j = 0; j < H; j += lanes)
        pstore(cell + j, padd(pmul(pload<Packet>(a + H + j), pload<Packet>(cell + j)),
                              pmul(pload<Packet>(a + j), pload<Packet>(a + 2 * H + j))));

    Packet output = pset1<Packet>(0.0f);
    for (int j = 0; j < H; j += lanes)
    {
        const Packet h = pmul(pload<Packet>(a + 3 * H + j), NetworkMath::tanh(pload<Packet>(cell + j)));
        pstore(hidden + j, h);
        output = padd(output, pmul(pload<Packet>(record.outputWeights + j), h));
    }
    return record.outputBias + predux(output);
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
    const Packet x = pset1<Packet>(signal);
    for (int k = 0; k < lstmGateRows; k += lanes)
        pstore(gates.values + k, padd(pload<Packet>(state.effectiveBias.data() + k),
                                      pmul(pload<Packet>(record.inputWeights0 + k), x)));
}

void shapedInput(const ModelRecord& record, float signal, float level, float ramp, float subOctave,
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
} // namespace PedalNetwork
