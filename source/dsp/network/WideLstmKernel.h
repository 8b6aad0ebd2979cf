// The LSTM step and its input parts on wide lanes (WideLanes.h), written once for every width W
// whose lanes divide the 96 gate rows: Float8 (AVX2) and Float16 (AVX-512).
//
// Deliberately without an include guard: LstmKernelsX86.cpp includes it, with the networks' tanh
// (NetworkTanh.h), inside each of its instruction-set regions, into a namespace of its own, because
// a template defined outside such a region could not call that region's instructions. It includes
// nothing, so that nothing else is compiled for the wider instruction sets.

template <typename W>
struct WideLstmKernel
{
    static constexpr int H = lstmHiddenSize;
    static constexpr int G = lstmGateRows;
    static constexpr int width = W::width;
    static constexpr int rowVectors = G / width;
    static_assert(G % width == 0);

    // The recurrent sums run as twelve independent chains of fused steps: enough to keep both
    // multiply-add units busy. Twelve row vectors (8 lanes) are twelve chains of 24 steps; six (16
    // lanes) would leave the units waiting, so the sum over the units j is split into parts, twelve
    // chains of twelve steps, added at the end.
    static constexpr int sumChains = 12;
    static constexpr int sumParts = sumChains / rowVectors;
    static constexpr int partLength = H / sumParts;
    static_assert(sumChains % rowVectors == 0 && H % sumParts == 0);

    // Vectors whose tanh runs side by side: each holds x, x^2, p, q and the small-argument mask,
    // so a group fills the registers (three gate vectors on AVX2, all six rows on AVX-512).
    static constexpr int tanhGroup = W::registers / 5 < rowVectors ? W::registers / 5 : rowVectors;
    static_assert(rowVectors % tanhGroup == 0);

    // The units in vectors: 24 in three 8-lane vectors; 16 and 8 in two 16-lane ones, the second
    // half of the second unused.
    static constexpr int unitVectors = (H + width - 1) / width;
    static_assert(H % (width / 2) == 0);

    // Every row scaled for a sigmoid (0.5) or a tanh (1, the candidate rows 2H .. 3H):
    // t(s x) s + (1 - s) is the sigmoid 0.5 t(0.5 x) + 0.5 for s = 0.5 and t for s = 1, with exact
    // halvings, so that the fused form equals the separate one.
    struct GateScales
    {
        alignas(64) float scale[G];
        alignas(64) float offset[G];
    };
    static constexpr GateScales makeGateScales() noexcept
    {
        GateScales scales{};
        for (int row = 0; row < G; ++row)
        {
            const bool candidate = row >= 2 * H && row < 3 * H;
            scales.scale[row] = candidate ? 1.0f : 0.5f;
            scales.offset[row] = 1.0f - scales.scale[row];
        }
        return scales;
    }
    static constexpr GateScales gateScales = makeGateScales();

    template <typename Function, int... k>
    static void forEachIndex(Function&& function, std::integer_sequence<int, k...>) noexcept
    {
        (function(std::integral_constant<int, k>{}), ...);
    }

    // Gate rows row .. row + width - 1 from the row vectors in registers (only the first half of
    // them for the last units of a gate where a vector holds more lanes than remain).
    template <int row>
    static W rowsFrom(const W (&rows)[rowVectors]) noexcept
    {
        constexpr int vector = row / width, lane = row % width;
        constexpr int needed = H - row % H < width ? H - row % H : width;
        if constexpr (lane == 0)
            return rows[vector];
        else if constexpr (lane == width / 2 && needed <= width / 2)
            return upperHalf(rows[vector]);
        else
        {
            static_assert(lane == width / 2 && vector + 1 < rowVectors);
            return upperThenLower(rows[vector], rows[vector + 1]);
        }
    }

    // Unit vector u (units u width .. ) of a state array, whole or its first half.
    template <int u>
    static W loadUnits(const float* source) noexcept
    {
        if constexpr (H - u * width >= width)
            return W::load(source + u * width);
        else
            return W::loadLowHalf(source + u * width);
    }
    template <int u>
    static void storeUnits(float* destination, W x) noexcept
    {
        if constexpr (H - u * width >= width)
            store(destination + u * width, x);
        else
            storeLowHalf(destination + u * width, x);
    }

    static float step(const ModelRecord& record, LstmState& state, GateVector& gates) noexcept
    {
        const float* a = gates.values;
        float* hidden = state.hidden.data();
        float* cell = state.cell.data();
        const float* weights = record.recurrentWeights;

        // The first unit's products start the first part from the input part (each load feeding its
        // fused step directly, which also keeps the compiler from copying the gate vector to the
        // stack); the other parts start at their own first unit.
        W sums[sumParts][rowVectors];
        W firstUnit[sumParts];
        for (int part = 0; part < sumParts; ++part)
            firstUnit[part] = W::broadcast(hidden[part * partLength]);
        for (int v = 0; v < rowVectors; ++v)
        {
            sums[0][v] = mulAdd(W::load(weights + width * v), firstUnit[0], W::load(a + width * v));
            for (int part = 1; part < sumParts; ++part)
                sums[part][v] = W::load(weights + part * partLength * G + width * v) * firstUnit[part];
        }
        // Every part's step for unit j side by side, vector by vector.
#pragma GCC unroll 24
        for (int j = 1; j < partLength; ++j)
        {
            // With one part, one broadcast in a plain variable: the general form's array of them
            // made GCC spill more of AVX2's sixteen registers, and the step measured slower.
            if constexpr (sumParts == 1)
            {
                const W hj = W::broadcast(hidden[j]);
                const float* w = weights + j * G;
                for (int v = 0; v < rowVectors; ++v)
                    sums[0][v] = mulAdd(W::load(w + width * v), hj, sums[0][v]);
            }
            else
            {
                W hj[sumParts];
                for (int part = 0; part < sumParts; ++part)
                    hj[part] = W::broadcast(hidden[part * partLength + j]);
                for (int v = 0; v < rowVectors; ++v)
                    for (int part = 0; part < sumParts; ++part)
                        sums[part][v] = mulAdd(W::load(weights + (part * partLength + j) * G + width * v),
                                               hj[part], sums[part][v]);
            }
        }

        // The activations, a group of row vectors at a time, all of them once the sums are done
        // (staggering them between the sums was slower).
        W rows[rowVectors];
#pragma GCC unroll 12
        for (int first = 0; first < rowVectors; first += tanhGroup)
        {
            W x[tanhGroup];
            for (int k = 0; k < tanhGroup; ++k)
            {
                const int v = first + k;
                W total = sums[0][v];
                for (int part = 1; part < sumParts; ++part)
                    total = total + sums[part][v];
                x[k] = W::load(gateScales.scale + width * v) * total;
            }
            tanhEach(x);
            for (int k = 0; k < tanhGroup; ++k)
            {
                const int v = first + k;
                rows[v] = mulAdd(W::load(gateScales.scale + width * v), x[k],
                                 W::load(gateScales.offset + width * v));
            }
        }

        // c = f c + i g and h = o t(c) per unit vector, each gate's units gathered from the row
        // vectors in registers; the dense output summed across the vectors and reduced once.
        constexpr auto units = std::make_integer_sequence<int, unitVectors>{};
        W i[unitVectors], f[unitVectors], g[unitVectors], o[unitVectors], t[unitVectors];
        forEachIndex(
            [&](auto index)
            {
                constexpr int u = decltype(index)::value;
                i[u] = rowsFrom<u * width>(rows);
                f[u] = rowsFrom<H + u * width>(rows);
                g[u] = rowsFrom<2 * H + u * width>(rows);
                o[u] = rowsFrom<3 * H + u * width>(rows);
            },
            units);
        forEachIndex(
            [&](auto index)
            {
                constexpr int u = decltype(index)::value;
                t[u] = mulAdd(f[u], loadUnits<u>(cell), i[u] * g[u]);
            },
            units);
        forEachIndex([&](auto index) { storeUnits<decltype(index)::value>(cell, t[decltype(index)::value]); },
                     units);
        tanhEach(t);
        W output{};
        forEachIndex(
            [&](auto index)
            {
                constexpr int u = decltype(index)::value;
                const W h = o[u] * t[u];
                storeUnits<u>(hidden, h);
                const W w = loadUnits<u>(record.outputWeights);
                if constexpr (u == 0)
                    output = w * h;
                else
                    output = mulAdd(w, h, output);
            },
            units);
        return record.outputBias + sum(output);
    }

    // The input parts in whole rows, stored as the step loads them (a load that spans two narrower
    // stores could not take its data from them while they are in flight).
    static void conditionedInput(const ModelRecord& record, const LstmState& state, float signal,
                                 GateVector& gates) noexcept
    {
        const W x = W::broadcast(signal);
        for (int k = 0; k < G; k += width)
            store(gates.values + k,
                  mulAdd(W::load(record.inputWeights0 + k), x, W::load(state.effectiveBias.data() + k)));
    }

    static void shapedInput(const ModelRecord& record, float signal, float level, float ramp, float subOctave,
                            GateVector& gates) noexcept
    {
        const W x = W::broadcast(signal), l = W::broadcast(level);
        const W r = W::broadcast(ramp), s = W::broadcast(subOctave);
        for (int k = 0; k < G; k += width)
        {
            W total = mulAdd(W::load(record.inputWeights0 + k), x, W::load(record.bias + k));
            total = mulAdd(W::load(record.inputWeights1 + k), l, total);
            total = mulAdd(W::load(record.inputWeights2 + k), r, total);
            total = mulAdd(W::load(record.inputWeights3 + k), s, total);
            store(gates.values + k, total);
        }
    }

    // Models 1-3: the input part through memory, as two calls would. Starting the sums from the
    // input part computed in registers measured slower on these paths (unlike SSE2): the separate
    // input part runs ahead, during the previous step's activations.
    static float conditionedStep(const ModelRecord& record, LstmState& state, float signal) noexcept
    {
        GateVector gates;
        conditionedInput(record, state, signal, gates);
        return step(record, state, gates);
    }
};
