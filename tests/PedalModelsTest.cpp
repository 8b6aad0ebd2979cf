// The pedal networks: the vectorised LSTM step and shaper GRU against plain scalar references on
// random weights, the activation functions, the weight-file layout, and the models 4-5 front end.
#include "dsp/drive/PedalModels.h"
#include "dsp/network/NetworkMath.h"
#include "helpers/SoundPrinting.h"

#include <AliasingAnalysis.h>
#include <DriveVoicing.h>

#include <Eigen/Core>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr int H = lstmHiddenSize;
// The rows form four runs of H, in the order i, f, g, o, so unit j finds its values at j, H + j,
// 2H + j and 3H + j. With the 24 units checked in the weight test, that is 96 rows.
constexpr int G = lstmGateRows;

// The activation functions written out plainly, on Eigen's own float tanh through its public array
// API (a one-element array takes Eigen's scalar form).
float referenceTanh(float x)
{
    return Eigen::Array<float, 1, 1>(x).tanh()(0);
}
float referenceSigmoid(float x)
{
    return 0.5f * referenceTanh(0.5f * x) + 0.5f;
}

// Random weights in test-owned aligned storage, and a record pointing at them.
struct RandomModel
{
    // The record points into this object's own arrays, so a copy would still refer to the
    // original's weights. Keep the instance in place and alive for as long as its record is used.
    RandomModel(unsigned seed, bool shaped, float scale)
    {
        std::mt19937 rng(seed);
        std::normal_distribution<float> normal(0.0f, scale);
        // All four input arrays are drawn even when only two are used, so the later weights for a
        // given seed and scale do not depend on the shaped flag.
        for (auto& array : inputs)
            for (auto& v : array)
                v = normal(rng);
        for (auto& v : bias)
            v = normal(rng);
        for (auto& v : recurrent)
            v = normal(rng);
        for (auto& v : output)
            v = normal(rng);
        record.inputWeights0 = inputs[0].data();
        record.inputWeights1 = inputs[1].data();
        // Null third and fourth inputs mark a conditioned model, as in the records of models 1 to
        // 3.
        record.inputWeights2 = shaped ? inputs[2].data() : nullptr;
        record.inputWeights3 = shaped ? inputs[3].data() : nullptr;
        record.bias = bias.data();
        record.recurrentWeights = recurrent.data();
        record.outputWeights = output.data();
        record.outputBias = normal(rng);
    }

    // Only the outer array is given the alignment. The inner ones keep it because each holds G
    // floats, 384 bytes for 96 rows, which is a multiple of 16.
    alignas(16) std::array<std::array<float, G>, 4> inputs{};
    alignas(16) std::array<float, G> bias{};
    // Stored unit by unit: the G weights that unit j sends to the gate rows lie together, starting
    // at j * G.
    alignas(16) std::array<float, H * G> recurrent{};
    alignas(16) std::array<float, H> output{};
    ModelRecord record;
};

// One LSTM step as the cell is defined: gate input a, recurrent sum over units in order,
// gates i f g o, c = f c + i g, h = o t(c), y = bias + sum w h.
float referenceStep(const ModelRecord& m, std::vector<float>& h, std::vector<float>& c, std::vector<float> a)
{
    // The vector a is the function's own copy, so adding to it leaves the caller's input intact
    // for the next step. The h read here is still that of the previous step, so this loop has to
    // finish before the next one overwrites h.
    for (int j = 0; j < H; ++j)
        for (int k = 0; k < G; ++k)
            a[(size_t)k] += m.recurrentWeights[j * G + k] * h[(size_t)j];
    for (int j = 0; j < H; ++j)
    {
        const float i = referenceSigmoid(a[(size_t)j]), f = referenceSigmoid(a[(size_t)(H + j)]);
        const float g = referenceTanh(a[(size_t)(2 * H + j)]), o = referenceSigmoid(a[(size_t)(3 * H + j)]);
        // The cell comes first because the hidden value on the next line is taken from the new c,
        // not the old one.
        c[(size_t)j] = f * c[(size_t)j] + i * g;
        h[(size_t)j] = o * referenceTanh(c[(size_t)j]);
    }
    float y = m.outputBias;
    for (int j = 0; j < H; ++j)
        y += m.outputWeights[j] * h[(size_t)j];
    return y;
}
} // namespace

TEST(PedalNetwork, ActivationsAreEigensClampedTanhAndTheSigmoidDerivedFromIt)
{
    // The rational approximation clamps at +-7.90531111 in the product's (non-FMA) build: beyond the
    // clamp the value no longer changes; a build with the wider FMA clamp would fail here.
    const float clamp = 7.90531110763549805f;
    const float atClamp = NetworkMath::tanh(clamp);
    EXPECT_EQ(NetworkMath::tanh(8.0f), atClamp);
    EXPECT_EQ(NetworkMath::tanh(100.0f), atClamp);
    EXPECT_EQ(NetworkMath::tanh(-8.0f), -atClamp);
    EXPECT_NE(NetworkMath::tanh(7.8f), atClamp);

    alignas(16) float in[4], out[4];
    for (float x = -12.0f; x <= 12.0f; x += 0.37f)
    {
        EXPECT_NEAR(NetworkMath::tanh(x), std::tanh(x), 2e-6f) << x;
        // sigma(x) = 0.5 t(0.5 x) + 0.5 exactly, in the scalar and the packet forms.
        EXPECT_EQ(NetworkMath::sigmoid(x), 0.5f * NetworkMath::tanh(0.5f * x) + 0.5f) << x;
        for (int lane = 0; lane < 4; ++lane)
            in[lane] = x + 0.1f * (float)lane;
        Lanes::storeAligned(out, NetworkMath::sigmoid(Lanes::Float4::loadAligned(in)));
        for (int lane = 0; lane < 4; ++lane)
            EXPECT_EQ(out[lane], NetworkMath::sigmoid(in[lane])) << in[lane];
    }
}

TEST(PedalNetwork, VectorisedStepMatchesScalarReferenceOverThousandsOfSteps)
{
    // Large enough weights that gates saturate and the tanh clamp is reached now and then.
    for (const bool shaped : {false, true})
    {
        SCOPED_TRACE(shaped ? "four inputs" : "conditioned");
        RandomModel model(shaped ? 11u : 7u, shaped, 0.45f);
        LstmState state;
        state.record = &model.record;
        // The reference starts from zeros, so agreement at step 0 also requires a new LstmState to
        // start with zero hidden and cell values.
        std::vector<float> h((size_t)H, 0.0f), c((size_t)H, 0.0f);
        std::mt19937 rng(3);
        std::uniform_real_distribution<float> signal(-1.0f, 1.0f);
        const float conditioning = 0.37f;
        // Has to run before the first conditionedInput, which is not given the conditioning value
        // and relies on the bias prepared here.
        PedalNetwork::setConditioning(model.record, state, conditioning);

        float largestError = 0.0f;
        for (int n = 0; n < 5000; ++n)
        {
            // The ramp is mapped to the range 0 to 1, while the other inputs cover -1 to 1. The
            // draws happen in the written order, so a seed gives the same sequence in each run.
            const float x = signal(rng), level = signal(rng), ramp = 0.5f + 0.5f * signal(rng),
                        sub = signal(rng);
            std::vector<float> a((size_t)G);
            GateVector gates;
            for (int k = 0; k < G; ++k)
            {
                if (shaped)
                    a[(size_t)k] = model.bias[(size_t)k] + model.inputs[0][(size_t)k] * x +
                                   model.inputs[1][(size_t)k] * level + model.inputs[2][(size_t)k] * ramp +
                                   model.inputs[3][(size_t)k] * sub;
                else
                    a[(size_t)k] = (model.inputs[1][(size_t)k] * conditioning + model.bias[(size_t)k]) +
                                   model.inputs[0][(size_t)k] * x;
            }
            if (shaped)
                PedalNetwork::shapedInput(model.record, x, level, ramp, sub, gates);
            else
                PedalNetwork::conditionedInput(model.record, state, x, gates);

            // Each side carries its own h and c forward and they are not brought back together, so
            // rounding differences can build up over the 5000 steps. The limits below therefore
            // bound the drift as well as the error of one step.
            const float expected = referenceStep(model.record, h, c, a);
            const float actual = PedalNetwork::step(model.record, state, gates);
            largestError = std::max(largestError, std::abs(actual - expected));
            // The output gets a wider limit than the hidden values because it adds up H of them,
            // each with its own error and weight.
            ASSERT_NEAR(actual, expected, 2e-5f) << "step " << n;
            for (int j = 0; j < H; ++j)
            {
                // A hidden value is a gate times a tanh and stays within -1 to 1, while a cell can
                // grow beyond that, so the cell's limit is looser.
                ASSERT_NEAR(state.hidden[(size_t)j], h[(size_t)j], 2e-6f) << "step " << n << " unit " << j;
                ASSERT_NEAR(state.cell[(size_t)j], c[(size_t)j], 1e-5f) << "step " << n << " unit " << j;
            }
        }
        // The network really moved: saturated or constant outputs would make the comparison weak.
        EXPECT_GT(std::abs(h[0]) + std::abs(h[5]) + std::abs(h[23]), 0.05f);
    }
}

TEST(PedalNetwork, SilenceSettlesToTheNetworksOwnConstantNotToZero)
{
    // Zero input still drives the gates through the conditioned bias: the output settles to the
    // network's constant response, which the runtime must produce rather than a shortcut to 0.
    RandomModel model(13u, false, 0.15f);
    LstmState state;
    state.record = &model.record;
    PedalNetwork::setConditioning(model.record, state, 0.7f);
    std::vector<float> h((size_t)H, 0.0f), c((size_t)H, 0.0f);
    std::vector<float> a((size_t)G);
    // With a zero signal the gate input is just the effective bias and is the same at each step,
    // so it is built once. referenceStep takes it by value and cannot alter it.
    for (int k = 0; k < G; ++k)
        a[(size_t)k] = model.inputs[1][(size_t)k] * 0.7f + model.bias[(size_t)k];

    float y = 0.0f, previous = 0.0f, expected = 0.0f;
    for (int n = 0; n < 3000; ++n)
    {
        GateVector gates;
        PedalNetwork::conditionedInput(model.record, state, 0.0f, gates);
        previous = y;
        y = PedalNetwork::step(model.record, state, gates);
        expected = referenceStep(model.record, h, c, a);
    }
    EXPECT_NEAR(y, expected, 2e-6f);
    // The last two outputs must agree to 1e-7, which shows that the network has settled and not
    // merely that it matches the reference.
    EXPECT_NEAR(y, previous, 1e-7f);
    // With all hidden values at zero, y would be exactly outputBias. The distance from it proves
    // that the gates are still driven in silence.
    EXPECT_GT(std::abs(y - model.record.outputBias), 1e-3f);
}

TEST(PedalNetwork, ConditioningRebuildsTheEffectiveBias)
{
    RandomModel model(5u, false, 0.3f);
    LstmState state;
    PedalNetwork::setConditioning(model.record, state, 0.8f);
    // Exact equality holds only while both sides do the product and then the sum with the same
    // rounding; a fused multiply-add on one side could break it.
    for (int k = 0; k < G; ++k)
        EXPECT_EQ(state.effectiveBias[(size_t)k], model.inputs[1][(size_t)k] * 0.8f + model.bias[(size_t)k]);
}

namespace
{
struct RandomShaper
{
    // The output bias is set by the caller to choose the output range: 0 keeps exp near ordinary
    // values, 4 pushes it over the cap. As with RandomModel, the weight pointers refer to this
    // object's own arrays.
    explicit RandomShaper(unsigned seed, float outputBiasValue)
    {
        std::mt19937 rng(seed);
        std::normal_distribution<float> normal(0.0f, 0.4f);
        // Rows are shaperInputStride apart but only the first shaperFeatures entries are drawn.
        // The rest stay zero, as the padding in the real tables does.
        for (int r = 0; r < shaperGateRows; ++r)
            for (int m = 0; m < shaperFeatures; ++m)
                input[(size_t)(r * shaperInputStride + m)] = normal(rng);
        // The arrays differ in length: the recurrent one has a value for each row and unit, the
        // biases one per row. The bound is picked by comparing pointers, and the longer count
        // would write past the end of a bias array.
        for (auto* array : {recurrent.data(), inputBias.data(), recurrentBias.data()})
            for (int i = 0;
                 i < (array == recurrent.data() ? shaperGateRows * shaperHiddenSize : shaperGateRows); ++i)
                array[i] = normal(rng);
        for (auto& v : output)
            v = normal(rng);
        outputBias.fill(outputBiasValue);
        weights = {input.data(),         recurrent.data(), inputBias.data(),
                   recurrentBias.data(), output.data(),    outputBias.data()};
    }

    alignas(16) std::array<float, shaperGateRows * shaperInputStride> input{};
    alignas(16) std::array<float, shaperGateRows * shaperHiddenSize> recurrent{};
    alignas(16) std::array<float, shaperGateRows> inputBias{}, recurrentBias{};
    alignas(16) std::array<float, shaperOutputs * shaperHiddenSize> output{};
    alignas(16) std::array<float, shaperOutputs> outputBias{};
    ShaperWeights weights;
};

// The GRU update as defined: x_r and h_r per gate row, then reset, update, candidate per unit.
void referenceGru(const RandomShaper& s, const float* features, std::vector<float>& h, float* outputs)
{
    std::vector<float> x((size_t)shaperGateRows), hr((size_t)shaperGateRows);
    for (int r = 0; r < shaperGateRows; ++r)
    {
        float sum = 0.0f, recurrentSum = 0.0f;
        for (int m = 0; m < shaperFeatures; ++m)
            sum += s.input[(size_t)(r * shaperInputStride + m)] * features[m];
        // Here the weights lie row by row, r * shaperHiddenSize + k, the other way round from the
        // LSTM's recurrent table. All rows read h before the unit loop below starts to overwrite
        // it.
        for (int k = 0; k < shaperHiddenSize; ++k)
            recurrentSum += s.recurrent[(size_t)(r * shaperHiddenSize + k)] * h[(size_t)k];
        x[(size_t)r] = s.inputBias[(size_t)r] + sum;
        hr[(size_t)r] = s.recurrentBias[(size_t)r] + recurrentSum;
    }
    for (int u = 0; u < shaperHiddenSize; ++u)
    {
        const float reset = referenceSigmoid(x[(size_t)u] + hr[(size_t)u]);
        // The offsets 32 and 64 assume 32 hidden units: rows 0 to 31 hold reset, 32 to 63 update
        // and 64 to 95 the candidate. They have to change along with shaperHiddenSize.
        const float update = referenceSigmoid(x[(size_t)(32 + u)] + hr[(size_t)(32 + u)]);
        // Reset scales the finished recurrent sum, bias included, rather than h before the
        // multiplication. The two forms of the GRU give different results with the same weights.
        const float candidate = referenceTanh(x[(size_t)(64 + u)] + reset * hr[(size_t)(64 + u)]);
        // An update near 1 keeps the old state. With update 0.75, h 0.4 and candidate 0.8, the new
        // value is 0.3 + 0.2 = 0.5.
        h[(size_t)u] = update * h[(size_t)u] + (1.0f - update) * candidate;
    }
    for (int k = 0; k < shaperOutputs; ++k)
    {
        float sum = s.outputBias[(size_t)k];
        for (int u = 0; u < shaperHiddenSize; ++u)
            sum += s.output[(size_t)(k * shaperHiddenSize + u)] * h[(size_t)u];
        // The exponential keeps each output positive, and the cap takes effect once the sum passes
        // ln 8, about 2.08.
        outputs[k] = std::min(std::exp(sum), 8.0f);
    }
}
} // namespace

TEST(PedalNetwork, ShaperGruMatchesScalarReferenceOverThousandsOfUpdates)
{
    RandomShaper shaper(17u, 0.0f);
    alignas(16) std::array<float, shaperHiddenSize> hidden{};
    std::vector<float> expectedHidden((size_t)shaperHiddenSize, 0.0f);
    std::mt19937 rng(23);
    std::uniform_real_distribution<float> feature(-2.0f, 1.5f);

    for (int n = 0; n < 3000; ++n)
    {
        // The whole stride is zeroed because the loop sets only the real features, so padding that
        // gets loaded with them adds nothing.
        alignas(16) float features[shaperInputStride] = {};
        for (int m = 0; m < shaperFeatures; ++m)
            features[m] = feature(rng);
        float expected[shaperOutputs], actual[shaperOutputs];
        referenceGru(shaper, features, expectedHidden, expected);
        shaperNetworkStep(shaper.weights, features, hidden.data(), actual);
        for (int u = 0; u < shaperHiddenSize; ++u)
            ASSERT_NEAR(hidden[(size_t)u], expectedHidden[(size_t)u], 2e-6f)
                << "update " << n << " unit " << u;
        // An error in the sum becomes a relative error after exp, so the limit grows with outputs
        // above 1: at the cap of 8 it is 1.6e-5. Below 1 it stays at 2e-6.
        for (int k = 0; k < shaperOutputs; ++k)
            ASSERT_NEAR(actual[k], expected[k], 2e-6f * std::max(1.0f, expected[k]))
                << "update " << n << " output " << k;
    }
}

TEST(PedalNetwork, ShaperOutputsAreCappedAtEight)
{
    // To fall below the cap, the weighted hidden sum would have to be under about 2.08 - 4 =
    // -1.92. The hidden state starts at zero and one update keeps it within -1 to 1, so this seed
    // stays above it.
    RandomShaper shaper(29u, 4.0f); // exp(4 + small) is well above 8
    alignas(16) std::array<float, shaperHiddenSize> hidden{};
    alignas(16) float features[shaperInputStride] = {};
    float outputs[shaperOutputs];
    shaperNetworkStep(shaper.weights, features, hidden.data(), outputs);
    for (float value : outputs)
        EXPECT_EQ(value, 8.0f);
}

namespace
{
std::vector<float> readWeightFile(const char* name)
{
    // The test data folder is <root>/tests/data; the weights live in <root>/resources/models.
    std::string root = QUILLMARK_TEST_DATA_DIR;
    // Cuts at the last "/tests", so the path must use forward slashes. If the text is not found,
    // rfind returns npos and the whole path is kept.
    root = root.substr(0, root.rfind("/tests"));
    // A file that cannot be opened gives an empty vector, not an error. The callers assert the
    // size before they use the values, and that check must come before file.back().
    std::ifstream file(root + "/resources/models/" + name, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<float> values(bytes.size() / 4);
    for (size_t i = 0; i < values.size(); ++i)
    {
        const auto* b = reinterpret_cast<const unsigned char*>(bytes.data() + 4 * i);
        // The bytes are joined lowest first, so the result does not depend on the byte order of
        // the machine: 00 00 80 3F becomes 0x3F800000, which is 1.0. The top byte is cast first
        // because shifting 128 or more by 24 would overflow an int.
        const uint32_t bits = b[0] | (b[1] << 8) | (b[2] << 16) | ((uint32_t)b[3] << 24);
        // Copying the bits avoids reading an integer through a float pointer, which the aliasing
        // rules forbid.
        std::memcpy(&values[i], &bits, 4);
    }
    return values;
}

bool isAligned(const float* p)
{
    return reinterpret_cast<uintptr_t>(p) % 16 == 0;
}
} // namespace

TEST(PedalWeights, TablesFollowTheFileLayoutFieldByField)
{
    // The weight files are model1.f32 .. model5.f32 in the order of the networks.
    for (int network = 0; network < Sounds::numNetworks; ++network)
    {
        const Sound sound = Sounds::ofNetwork(network);
        SCOPED_TRACE(nameOf(sound));
        const auto file = readWeightFile(("model" + std::to_string(network + 1) + ".f32").c_str());
        const bool shaped = Sounds::isSynth(sound);
        ASSERT_EQ(file.size(), shaped ? 2809u : 2617u);
        const auto& record = ModelWeights::modelRecord(sound);
        EXPECT_EQ(record.hiddenSize, 24);
        EXPECT_EQ(record.outputBias, DriveVoicing::outputBias[(size_t)network]);
        EXPECT_EQ(record.outputBias, file.back());
        EXPECT_EQ(record.inputWeights2 == nullptr, !shaped);
        EXPECT_EQ(record.inputWeights3 == nullptr, !shaped);

        std::vector<const float*> fields{record.inputWeights0, record.inputWeights1};
        if (shaped)
            fields.insert(fields.end(), {record.inputWeights2, record.inputWeights3});
        std::vector<int> sizes(fields.size(), G);
        fields.insert(fields.end(), {record.bias, record.recurrentWeights, record.outputWeights});
        sizes.insert(sizes.end(), {G, H * G, H});
        size_t offset = 0;
        for (size_t f = 0; f < fields.size(); ++f)
        {
            EXPECT_TRUE(isAligned(fields[f]));
            for (int i = 0; i < sizes[f]; ++i)
                ASSERT_EQ(fields[f][i], file[offset + (size_t)i]) << "field " << f << " index " << i;
            offset += (size_t)sizes[f];
        }
        EXPECT_EQ(offset + 1, file.size());
    }

    for (const Sound sound : {Sound::saw, Sound::bassy})
    {
        SCOPED_TRACE(nameOf(sound));
        const auto file = readWeightFile(sound == Sound::saw ? "shaperA.f32" : "shaperB.f32");
        ASSERT_EQ(file.size(), 4914u);
        const auto& w = ModelWeights::shaperWeights(sound);
        size_t offset = 0;
        for (int r = 0; r < shaperGateRows; ++r)
        {
            for (int m = 0; m < shaperFeatures; ++m)
                ASSERT_EQ(w.inputWeights[r * shaperInputStride + m], file[offset++]);
            EXPECT_EQ(w.inputWeights[r * shaperInputStride + shaperFeatures], 0.0f); // padding
        }
        const std::pair<const float*, int> rest[] = {{w.recurrentWeights, 96 * 32},
                                                     {w.inputBias, 96},
                                                     {w.recurrentBias, 96},
                                                     {w.outputWeights, 18 * 32},
                                                     {w.outputBias, 18}};
        for (const auto& [field, size] : rest)
        {
            EXPECT_TRUE(isAligned(field));
            for (int i = 0; i < size; ++i)
                ASSERT_EQ(field[i], file[offset++]);
        }
        EXPECT_EQ(offset, file.size());
    }
}

TEST(PedalModel, ShapedModelEqualsThePlainNetworkForItsFirst512Samples)
{
    for (const Sound sound : {Sound::saw, Sound::bassy})
    {
        PedalModel pedal;
        pedal.resetModel(sound);
        for (int b = 0; b < SpectralShaper::numBands; ++b)
        {
            EXPECT_EQ(pedal.getShaper().getBandGain(b), 1.0f);
            EXPECT_EQ(pedal.getShaper().getBandInject(b), 0.0f);
        }
        for (int n = 0; n < 512; ++n)
        {
            const float x = 0.4f * std::sin(0.02f * (float)n) + 0.1f * std::sin(0.31f * (float)n);
            const float y = pedal.stepShapedModel(x, 44100.0);
            ASSERT_EQ(y, pedal.getLastNetworkOutput()) << sound << " sample " << n;
        }
        // The 512th sample updated the shaper network; from here the band gains move.
        EXPECT_EQ(pedal.getShaper().getFrameCounter(), 0);
        pedal.stepShapedModel(0.3f, 44100.0);
        EXPECT_NE(pedal.getShaper().getBandGain(0), 1.0f);
        EXPECT_NE(pedal.getShaper().getBandInject(8), 0.0f);
    }
}

TEST(PedalModel, SubOctaveSquareFlipsOncePerInputPeriod)
{
    // Whatever rate the model runs at while the wah glides it (about 18.5 kHz at the middle of the
    // wah, 104.9 kHz at its top), a held note's sub-octave keeps switching: once per period of
    // the note as played.
    struct Case
    {
        double modelRate, frequency;
    };
    for (const auto& c : {Case{44100.0, 110.0}, Case{44100.0, 880.0}, Case{18540.0, 440.0},
                          Case{18540.0, 880.0}, Case{104900.0, 440.0}})
    {
        SCOPED_TRACE(std::to_string(c.frequency) + " Hz at a model rate of " + std::to_string(c.modelRate));
        PedalModel pedal;
        pedal.resetModel(Sound::saw);
        SpectralShaper shaper = pedal.getShaper();
        int flips = 0, sinceFlip = 0;
        bool levelChecked = false;
        float last = shaper.getSubOctave();
        // One second after a second of settling.
        const int settle = (int)c.modelRate, measured = (int)c.modelRate;
        for (int n = 0; n < settle + measured; ++n)
        {
            const float x = 0.5f * (float)std::sin(2.0 * pi * c.frequency * n / c.modelRate);
            const FrontEndFeatures features = shaper.frontEnd(x, c.modelRate);
            sinceFlip = shaper.getSubOctave() != last ? 0 : sinceFlip + 1;
            if (n >= settle && sinceFlip == 0)
                ++flips;
            last = shaper.getSubOctave();
            // Six samples after a flip its band-limited step is over: the square is at full height.
            if (n >= settle && sinceFlip >= 6 && !levelChecked)
            {
                levelChecked = true;
                EXPECT_FLOAT_EQ(std::abs(features.subOctave), std::min(8.0f * shaper.getEnvelope(), 1.0f));
            }
        }
        EXPECT_TRUE(levelChecked);
        EXPECT_NEAR(flips, c.frequency, 1.0 + 0.01 * c.frequency);
    }
}

TEST(PedalModel, SubOctaveEdgesFallBetweenModelSamples)
{
    // 1049 Hz at 44.1 kHz, 440 Hz as the networks hear it at the wah's middle: the crossings fall
    // at a different fraction of a sample each time. The band-limited steps placed there leave the
    // square's energy off the grid of the tone's half-harmonics far below that of the square
    // switched on whole samples (the front end before them, here with the same envelope).
    PedalModel pedal;
    pedal.resetModel(Sound::saw);
    SpectralShaper shaper = pedal.getShaper();
    constexpr double rate = 44100.0, frequency = 1049.0;
    std::vector<float> bandLimited, switched;
    for (int n = 0; n < 3 * (int)rate; ++n)
    {
        const float x = 0.3f * (float)std::sin(2.0 * pi * frequency * n / rate);
        const FrontEndFeatures features = shaper.frontEnd(x, rate);
        if (n >= 2 * (int)rate)
        {
            bandLimited.push_back(features.subOctave);
            switched.push_back(std::min(8.0f * shaper.getEnvelope(), 1.0f) * shaper.getSubOctave());
        }
    }
    AliasingAnalysis::Settings settings;
    settings.sampleRate = rate;
    settings.fundamental = frequency;
    const double before = AliasingAnalysis::analyse(switched, settings).aliasDb;
    const double after = AliasingAnalysis::analyse(bandLimited, settings).aliasDb;
    EXPECT_LT(after, -48.0) << "switched: " << before << " dB";
    EXPECT_LT(after, before - 25.0);
}

TEST(PedalModel, FrontEndRampAndOnsetDetector)
{
    PedalModel pedal;
    pedal.resetModel(Sound::bassy);
    SpectralShaper shaper = pedal.getShaper();
    const double rate = 44100.0;
    EXPECT_FLOAT_EQ(shaper.timeSinceOnset(), 1.4f);

    // Silence: level -4/3, ramp at 1, no onset.
    FrontEndFeatures features;
    for (int n = 0; n < 1000; ++n)
        features = shaper.frontEnd(0.0f, rate);
    EXPECT_FLOAT_EQ(features.level, (20.0f * std::log10(0.00001f) + 60.0f) / 30.0f);
    EXPECT_EQ(features.ramp, 1.0f);
    EXPECT_FLOAT_EQ(shaper.timeSinceOnset(), 1.4f);

    // A note: the ramp restarts at 0 and the onset clock restarts; both then grow.
    int restartSample = -1;
    for (int n = 0; n < 4410; ++n)
    {
        features = shaper.frontEnd(0.5f * (float)std::sin(2.0 * pi * 220.0 * n / rate), rate);
        if (restartSample < 0 && features.ramp < 1.0f)
            restartSample = n;
    }
    ASSERT_GE(restartSample, 0);
    EXPECT_LT(restartSample, 200); // a 4 ms attack crosses 0.0295 within a few milliseconds
    // 0.1 s after the note: the ramp has risen by the increment per sample since its restart.
    EXPECT_NEAR(features.ramp, 9.38953872e-6f * (4410 - restartSample), 2e-5f);
    EXPECT_GT(shaper.timeSinceOnset(), 0.0f);
    EXPECT_LT(shaper.timeSinceOnset(), 0.1f);
}
