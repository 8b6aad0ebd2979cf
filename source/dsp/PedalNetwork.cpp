#include "PedalNetwork.h"

#include "NetworkMath.h"

using namespace Eigen::internal;
using NetworkMath::lanes;
using NetworkMath::Packet;

namespace
{
// Gate rows handled together: four packets, which leaves room in the sixteen vector registers of
// x86-64 for the broadcast hidden value and the loaded weights.
constexpr int rowsPerPass = 16;
static_assert(lstmGateRows % rowsPerPass == 0 && lstmHiddenSize % lanes == 0);
} // namespace

namespace PedalNetwork
{
float step(const ModelRecord& record, LstmState& state, GateVector& gates) noexcept
{
    float* a = gates.values;
    const float* h = state.hidden.data();

    // Recurrent part, a[k] += W[j][k] h[j] for j in order: unit-major weights make the 16 gate rows
    // of one pass contiguous for every unit j.
    for (int row = 0; row < lstmGateRows; row += rowsPerPass)
    {
        Packet a0 = pload<Packet>(a + row);
        Packet a1 = pload<Packet>(a + row + 4);
        Packet a2 = pload<Packet>(a + row + 8);
        Packet a3 = pload<Packet>(a + row + 12);
        const float* weights = record.recurrentWeights + row;

        for (int j = 0; j < lstmHiddenSize; ++j, weights += lstmGateRows)
        {
            const Packet hj = pset1<Packet>(h[j]);
            a0 = padd(a0, pmul(pload<Packet>(weights), hj));
            a1 = padd(a1, pmul(pload<Packet>(weights + 4), hj));
            a2 = padd(a2, pmul(pload<Packet>(weights + 8), hj));
            a3 = padd(a3, pmul(pload<Packet>(weights + 12), hj));
        }

        pstore(a + row, a0);
        pstore(a + row + 4, a1);
        pstore(a + row + 8, a2);
        pstore(a + row + 12, a3);
    }

    // Activations and the state update, four units at a time; the dense output is summed in four
    // lanes and reduced once.
    Packet output = pset1<Packet>(0.0f);
    for (int j = 0; j < lstmHiddenSize; j += lanes)
    {
        const Packet inputGate = NetworkMath::sigmoid(pload<Packet>(a + j));
        const Packet forgetGate = NetworkMath::sigmoid(pload<Packet>(a + lstmHiddenSize + j));
        const Packet candidate = NetworkMath::tanh(pload<Packet>(a + 2 * lstmHiddenSize + j));
        const Packet outputGate = NetworkMath::sigmoid(pload<Packet>(a + 3 * lstmHiddenSize + j));

        const Packet cell =
            padd(pmul(forgetGate, pload<Packet>(state.cell.data() + j)), pmul(inputGate, candidate));
        const Packet hidden = pmul(outputGate, NetworkMath::tanh(cell));
        pstore(state.cell.data() + j, cell);
        pstore(state.hidden.data() + j, hidden);
        output = padd(output, pmul(pload<Packet>(record.outputWeights + j), hidden));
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
