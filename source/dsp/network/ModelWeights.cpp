/*
 * Decodes the embedded weight files into aligned tables and hands out records of pointers into
 * them. The size checks at compile time stand in for bounds checks, because the reader that walks
 * each file has none. One function-local static holds tables and records together; load() forces
 * its construction, and the two accessors would trigger it themselves if called first. After that
 * everything is constant, so threads can read it without locking.
 */
#include "dsp/network/ModelWeights.h"

#include <ModelData.h>

#include <array>
#include <cassert>
#include <cstdint>
#include <cstring>

namespace
{
constexpr std::size_t floatBytes = 4;
// Plain models hold 96 * 3 + 24 * 96 + 24 + 1 = 2617 floats, 10468 bytes. A file of another size
// stops the build instead of letting the reader run past its end.
static_assert(ModelData::model1_f32Size == ModelWeights::plainModelFloats * floatBytes,
              "model1.f32 has the wrong size");
static_assert(ModelData::model2_f32Size == ModelWeights::plainModelFloats * floatBytes,
              "model2.f32 has the wrong size");
static_assert(ModelData::model3_f32Size == ModelWeights::plainModelFloats * floatBytes,
              "model3.f32 has the wrong size");
static_assert(ModelData::model4_f32Size == ModelWeights::shapedModelFloats * floatBytes,
              "model4.f32 has the wrong size");
static_assert(ModelData::model5_f32Size == ModelWeights::shapedModelFloats * floatBytes,
              "model5.f32 has the wrong size");
static_assert(ModelData::shaperA_f32Size == ModelWeights::shaperFloats * floatBytes,
              "shaperA.f32 has the wrong size");
static_assert(ModelData::shaperB_f32Size == ModelWeights::shaperFloats * floatBytes,
              "shaperB.f32 has the wrong size");

// Reads consecutive little-endian float32 values from an embedded file, whatever the host's order.
class FloatReader
{
public:
    explicit FloatReader(const char* data)
        : bytes(reinterpret_cast<const unsigned char*>(data))
    {
    }

    // Takes the next four bytes and moves on. The cursor never goes back, so callers must read the
    // fields in exact file order.
    float next() noexcept
    {
        // Each byte is widened to unsigned 32 bits before its shift, since a top byte of 128 or
        // more shifted by 24 would overflow int. Bytes 00 00 80 3F give 0x3F800000, which is 1.0f.
        const std::uint32_t bits = (std::uint32_t)bytes[0] | ((std::uint32_t)bytes[1] << 8) |
                                   ((std::uint32_t)bytes[2] << 16) | ((std::uint32_t)bytes[3] << 24);
        bytes += floatBytes;
        float value;
        // Copying the bits avoids the undefined behaviour of reading an integer through a float
        // pointer.
        std::memcpy(&value, &bits, sizeof(value));
        return value;
    }

    template <std::size_t size>
    void read(std::array<float, size>& destination, std::size_t count = size) noexcept
    {
        for (std::size_t i = 0; i < count; ++i)
            destination[i] = next();
    }

private:
    const unsigned char* bytes;
};

// Cache-line aligned: the 8- and 16-wide step paths then never load across two lines.
struct ModelTable
{
    // Each row takes 96 * 4 = 384 bytes, six whole cache lines, so all four rows start on a line
    // boundary.
    alignas(64) std::array<std::array<float, lstmGateRows>, 4> inputWeights{};
    alignas(64) std::array<float, lstmGateRows> bias{};
    alignas(64) std::array<float, lstmHiddenSize * lstmGateRows> recurrentWeights{};
    alignas(64) std::array<float, lstmHiddenSize> outputWeights{};
};

struct ShaperTable
{
    // A padded row is 48 bytes, so every row starts 16-byte aligned; 11 floats (44 bytes) would
    // break that.
    alignas(16) std::array<float, shaperGateRows * shaperInputStride> inputWeights{};
    alignas(16) std::array<float, shaperGateRows * shaperHiddenSize> recurrentWeights{};
    alignas(16) std::array<float, shaperGateRows> inputBias{};
    alignas(16) std::array<float, shaperGateRows> recurrentBias{};
    alignas(16) std::array<float, shaperOutputs * shaperHiddenSize> outputWeights{};
    alignas(16) std::array<float, shaperOutputs> outputBias{};
};

// The records point into the tables of the same object, so a copy would still refer to the
// original's memory. Use it only in place, through tables().
struct WeightTables
{
    WeightTables()
    {
        const char* modelFiles[Sounds::numNetworks] = {ModelData::model1_f32, ModelData::model2_f32,
                                                       ModelData::model3_f32, ModelData::model4_f32,
                                                       ModelData::model5_f32};
        for (int m = 0; m < Sounds::numNetworks; ++m)
        {
            FloatReader reader(modelFiles[m]);
            auto& table = models[(size_t)m];
            // This count must agree with the file sizes checked above: two input rows plus bias
            // for the first three files, four plus bias for the last two. A mismatch would shift
            // every later field.
            const int inputs = Sounds::isSynth(Sounds::ofNetwork(m)) ? 4 : 2;
            for (int i = 0; i < inputs; ++i)
                reader.read(table.inputWeights[(size_t)i]);
            reader.read(table.bias);
            reader.read(table.recurrentWeights);
            reader.read(table.outputWeights);

            auto& record = records[(size_t)m];
            record.hiddenSize = lstmHiddenSize;
            record.inputWeights0 = table.inputWeights[0].data();
            record.inputWeights1 = table.inputWeights[1].data();
            // Rows not in the file stay zero in the table, and their pointers are null, so only
            // synth records may be used with the four-input kernels.
            record.inputWeights2 = inputs > 2 ? table.inputWeights[2].data() : nullptr;
            record.inputWeights3 = inputs > 3 ? table.inputWeights[3].data() : nullptr;
            record.bias = table.bias.data();
            record.recurrentWeights = table.recurrentWeights.data();
            record.outputWeights = table.outputWeights.data();
            // The output bias is the file's last float, so this read must follow all the table
            // reads.
            record.outputBias = reader.next();
        }

        const char* shaperFiles[2] = {ModelData::shaperA_f32, ModelData::shaperB_f32};
        for (int s = 0; s < 2; ++s)
        {
            FloatReader reader(shaperFiles[s]);
            auto& table = shapers[(size_t)s];
            // The file has 11 floats per row, memory 12: file float 11 opens row 1 and lands at
            // index 12, while index 11 keeps its initial zero.
            for (int row = 0; row < shaperGateRows; ++row)
                for (int column = 0; column < shaperFeatures; ++column)
                    table.inputWeights[(size_t)(row * shaperInputStride + column)] = reader.next();
            reader.read(table.recurrentWeights);
            reader.read(table.inputBias);
            reader.read(table.recurrentBias);
            reader.read(table.outputWeights);
            reader.read(table.outputBias);

            // All six members have the same pointer type, so a swapped order would still compile;
            // keep the order of ShaperWeights.
            shaperRecords[(size_t)s] = {table.inputWeights.data(),  table.recurrentWeights.data(),
                                        table.inputBias.data(),     table.recurrentBias.data(),
                                        table.outputWeights.data(), table.outputBias.data()};
        }
    }

    std::array<ModelTable, Sounds::numNetworks> models;
    std::array<ShaperTable, Sounds::numSynths> shapers;
    std::array<ModelRecord, Sounds::numNetworks> records;
    std::array<ShaperWeights, Sounds::numSynths> shaperRecords;
};

// Built on first use; C++ guarantees that concurrent first calls wait for one construction.
const WeightTables& tables()
{
    static const WeightTables instance;
    return instance;
}
} // namespace

namespace ModelWeights
{
void load()
{
    tables();
}

const ModelRecord& modelRecord(Sound sound) noexcept
{
    // With NDEBUG defined this check vanishes and the index is used as it comes, so callers must
    // rule out soundless-network cases themselves.
    assert(Sounds::usesNetwork(sound));
    return tables().records[(size_t)Sounds::networkIndex(sound)];
}

const ShaperWeights& shaperWeights(Sound sound) noexcept
{
    assert(Sounds::isSynth(sound));
    return tables().shaperRecords[(size_t)Sounds::synthIndex(sound)];
}
} // namespace ModelWeights
