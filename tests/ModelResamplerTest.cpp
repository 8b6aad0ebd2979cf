// The model-rate resampler: the Kaiser-windowed sinc table, kernel sizes and cutoffs per rate, the
// cutoff hysteresis, and sines through host -> model -> host conversion (delay, amplitude and the
// precision of the round trip).
#include "dsp/drive/ModelResampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double lowestModelRate = 7795.852262581687;
constexpr double highestModelRate = 104888.06754323999;
} // namespace

TEST(ModelResampler, SincTableIsAKaiserWindowedSincBuiltOnce)
{
    EXPECT_NEAR(ModelResampling::besselI0(8.0), 427.56411572180474, 1e-9);
    EXPECT_NEAR(ModelResampling::besselI0(0.0), 1.0, 1e-15);
    EXPECT_NEAR(ModelResampling::besselI0(1.0), 1.2660658777520082, 1e-14);

    const auto& table = ModelResampling::sincTable();
    ASSERT_EQ(table.size(), 4097u);
    EXPECT_EQ(table[0], 1.0f);
    // Zero crossings every 512 points; the window reaches 1 / I0(8) at the edge.
    for (int crossing = 1; crossing <= 8; ++crossing)
        EXPECT_NEAR(table[(size_t)(512 * crossing)], 0.0f, 1e-7f) << crossing;
    const double x = 0.5, edge = x / 8.0;
    const double expected = std::sin(pi * x) / (pi * x) *
                            ModelResampling::besselI0(8.0 * std::sqrt(1.0 - edge * edge)) /
                            427.56411572180474;
    EXPECT_NEAR(table[256], expected, 1e-7);
    const double x2 = 2.75, edge2 = x2 / 8.0; // a negative lobe
    EXPECT_NEAR(table[1408],
                std::sin(pi * x2) / (pi * x2) *
                    ModelResampling::besselI0(8.0 * std::sqrt(1.0 - edge2 * edge2)) / 427.56411572180474,
                1e-7);

    // Interpolated lookup, and nothing beyond the table.
    EXPECT_FLOAT_EQ(ModelResampling::kernelAt(0.5 / 512.0), 0.5f * (table[0] + table[1]));
    EXPECT_EQ(ModelResampling::kernelAt(8.0), 0.0f);
    EXPECT_EQ(ModelResampling::kernelAt(9.5), 0.0f);

    // Concurrent first uses all see the one table.
    std::vector<const void*> seen(4);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = ModelResampling::sincTable().data(); });
    for (auto& t : threads)
        t.join();
    for (const void* p : seen)
        EXPECT_EQ(p, table.data());
}

namespace
{
struct KernelCase
{
    double hostRate, modelRate, ratio;
    double inCutoff;
    int inHalf, inTaps, inStride;
    double outCutoff;
    int outHalf, outTaps, outStride;
};

// Expected values worked out by hand from the cutoff rules (floors 0.95 min(1, 7795.85 / host) and
// 0.95 host / 104888.07 or 0.285; cutoffs 0.95 min(ratio, 1) and 0.95 min(1 / ratio, 1)).
const KernelCase kernelCases[] = {
    {48000, 44100, 0.91875, 0.8728125, 10, 20, 108, 0.95, 9, 20, 60},
    {44100, 44100 / std::pow(2.0, 1.25), 0.42044820762685725, 0.39942579724551437, 21, 44, 100, 0.95, 9, 20,
     60},
    {44100, highestModelRate, 2.378414230005442, 0.95, 9, 20, 100, 0.39942579724551437, 21, 44, 60},
    {96000, 44100, 0.459375, 0.43640625, 19, 40, 212, 0.95, 9, 20, 60},
    {96000, highestModelRate, 1.0925840369087499, 0.95, 9, 20, 212, 0.8694983341398954, 10, 20, 60},
    {44100, lowestModelRate, 0.17677669529663687, 0.16793786053180503, 48, 96, 100, 0.95, 9, 20, 60},
};
} // namespace

TEST(ModelResampler, RatiosCutoffsAndKernelSizes)
{
    for (const auto& c : kernelCases)
    {
        SCOPED_TRACE(testing::Message() << c.hostRate << " Hz host, " << c.modelRate << " Hz model");
        ChannelResampler resampler;
        resampler.prepare(c.hostRate);
        // Before any ratio: both kernels at 0.95, half length 9, 20 taps.
        EXPECT_EQ(resampler.getInKernel().getCutoff(), 0.95);
        EXPECT_EQ(resampler.getInKernel().getHalfLength(), 9);
        EXPECT_EQ(resampler.getOutKernel().getTaps(), 20);

        resampler.setRatio(c.modelRate);
        EXPECT_NEAR(resampler.getRatio(), c.ratio, 1e-12);
        const auto& in = resampler.getInKernel();
        const auto& out = resampler.getOutKernel();
        EXPECT_NEAR(in.getCutoff(), c.inCutoff, 1e-6);
        EXPECT_EQ(in.getHalfLength(), c.inHalf);
        EXPECT_EQ(in.getTaps(), c.inTaps);
        EXPECT_EQ(in.getRowStride(), c.inStride);
        EXPECT_NEAR(out.getCutoff(), c.outCutoff, 1e-6);
        EXPECT_EQ(out.getHalfLength(), c.outHalf);
        EXPECT_EQ(out.getTaps(), c.outTaps);
        EXPECT_EQ(out.getRowStride(), c.outStride);
    }
}

TEST(ModelResampler, CutoffChangesOnlyBeyondTheHysteresisAndRebuildsRowsLazily)
{
    ChannelResampler resampler;
    resampler.prepare(48000.0);
    resampler.setRatio(44100.0);
    float sample = 0.0f;
    resampler.process(&sample, 1, [](float x) { return x; });
    const double cutoff = resampler.getInKernel().getCutoff();

    // 0.1 % lower: below the 0.2 % hysteresis, the cutoff and the built rows stay.
    const int usedRow = [&]
    {
        for (int phase = 0; phase < PolyphaseKernel::numPhases; ++phase)
            if (resampler.getOutKernel().isRowReady(phase))
                return phase;
        return -1;
    }();
    ASSERT_GE(usedRow, 0);
    resampler.setRatio(44100.0 * 0.999);
    EXPECT_EQ(resampler.getInKernel().getCutoff(), cutoff);

    // 0.3 % lower: the new cutoff is taken and every row is marked for rebuilding.
    resampler.setRatio(44100.0 * 0.997);
    EXPECT_NEAR(resampler.getInKernel().getCutoff(), 0.95 * 44100.0 * 0.997 / 48000.0, 1e-12);
    for (int phase = 0; phase < PolyphaseKernel::numRows; ++phase)
        EXPECT_FALSE(resampler.getInKernel().isRowReady(phase));
}

namespace
{
struct SineCase
{
    double hostRate, modelRate, frequency;
};

const SineCase sineCases[] = {
    {48000.0, 44100.0, 1000.0},                       // ratio 0.919
    {96000.0, 44100.0, 3000.0},                       // 0.459
    {44100.0, 44100.0 / std::pow(2.0, 1.25), 1500.0}, // 0.420, the Wah's lowest glide at its middle
    {44100.0, highestModelRate, 5000.0},              // 2.378, more model samples than host samples
    {44100.0, lowestModelRate, 440.0},                // 0.177
    {192000.0, 55000.0, 2000.0},                      // 0.286
};
} // namespace

TEST(ModelResampler, SineThroughHostModelHostKeepsAmplitudeFrequencyAndTheStatedDelay)
{
    for (const auto& c : sineCases)
    {
        SCOPED_TRACE(testing::Message()
                     << c.hostRate << " Hz host, " << c.modelRate << " Hz model, " << c.frequency << " Hz");
        ChannelResampler resampler;
        resampler.prepare(c.hostRate);
        resampler.setRatio(c.modelRate);
        const double ratio = resampler.getRatio();
        const int inHalf = resampler.getInKernel().getHalfLength();
        const int outHalf = resampler.getOutKernel().getHalfLength();

        const int length = (int)(0.25 * c.hostRate);
        std::vector<float> signal((size_t)length);
        for (int n = 0; n < length; ++n)
            signal[(size_t)n] = (float)std::sin(2.0 * pi * c.frequency * n / c.hostRate);

        // Network calls: one each time the phase reaches 1, so floor(n x ratio) after n samples.
        long calls = 0;
        int offset = 0;
        for (const int block : {1, 7, 64, 500, 4096})
        {
            const int n = std::min(block, length - offset);
            resampler.process(signal.data() + offset, n,
                              [&calls](float x)
                              {
                                  ++calls;
                                  return x;
                              });
            offset += n;
        }
        resampler.process(signal.data() + offset, length - offset,
                          [&calls](float x)
                          {
                              ++calls;
                              return x;
                          });
        EXPECT_NEAR((double)calls, std::floor(length * ratio), 1.0);

        // Output = the input delayed by H_in host samples plus H_out model samples.
        const double delay = inHalf + outHalf / ratio;
        const int start = (int)(0.05 * c.hostRate);
        double largestError = 0.0, outputPower = 0.0, inputPower = 0.0;
        for (int n = start; n < length; ++n)
        {
            const double expected = std::sin(2.0 * pi * c.frequency * (n - delay) / c.hostRate);
            largestError = std::max(largestError, std::abs(signal[(size_t)n] - expected));
            outputPower += (double)signal[(size_t)n] * signal[(size_t)n];
            inputPower += expected * expected;
        }
        EXPECT_LT(largestError, 0.004);
        EXPECT_NEAR(10.0 * std::log10(outputPower / inputPower), 0.0, 0.02); // dB
    }
}

namespace
{
struct PrecisionCase
{
    double hostRate, modelRate, frequency;
    double limitDb; // error power over the sine's power
    const char* what;
};

// Tones below the model rate's Nyquist must come back as the delayed sine; tones above it must be
// rejected on the way in, so the ideal output is silence.
const PrecisionCase precisionCases[] = {
    {48000.0, 44100.0, 1000.0, -80.0, "48 kHz host, low tone"},
    {48000.0, 44100.0, 5000.0, -80.0, "48 kHz host, mid tone"},
    {48000.0, 44100.0, 10000.0, -80.0, "48 kHz host, high tone: timing errors grow with frequency"},
    {96000.0, 44100.0, 1000.0, -80.0, "96 kHz host, low tone"},
    {96000.0, 44100.0, 5000.0, -80.0, "96 kHz host, mid tone"},
    {96000.0, 44100.0, 10000.0, -80.0, "96 kHz host, high tone"},
    {96000.0, 44100.0, 30000.0, -70.0, "96 kHz host, tone above the model's Nyquist is rejected"},
    {44100.0, highestModelRate, 10000.0, -80.0, "more model samples than host samples"},
    {192000.0, 44100.0, 10000.0, -80.0, "192 kHz host, the longest input kernel"},
};
} // namespace

TEST(ModelResampler, RoundTripErrorAgainstTheIdeallyDelayedSine)
{
    for (const auto& c : precisionCases)
    {
        SCOPED_TRACE(testing::Message() << c.what << ": " << c.hostRate << " Hz host, " << c.modelRate
                                        << " Hz model, " << c.frequency << " Hz");
        ChannelResampler resampler;
        resampler.prepare(c.hostRate);
        resampler.setRatio(c.modelRate);
        const double delay = resampler.getInKernel().getHalfLength() +
                             resampler.getOutKernel().getHalfLength() / resampler.getRatio();
        const bool passes = c.frequency < 0.5 * c.modelRate;

        const int length = (int)(0.5 * c.hostRate);
        std::vector<float> signal((size_t)length);
        for (int n = 0; n < length; ++n)
            signal[(size_t)n] = (float)std::sin(2.0 * pi * c.frequency * n / c.hostRate);
        // Uneven blocks, so that block edges fall on every kind of phase.
        const int blocks[] = {1, 61, 512, 3000};
        for (int offset = 0, b = 0; offset < length; b = (b + 1) % 4)
        {
            const int n = std::min(blocks[b], length - offset);
            resampler.process(signal.data() + offset, n, [](float x) { return x; });
            offset += n;
        }

        // Error power against the ideal output, from well after both kernels have filled.
        double errorPower = 0.0, sinePower = 0.0;
        for (int n = (int)(0.05 * c.hostRate); n < length; ++n)
        {
            const double sine = std::sin(2.0 * pi * c.frequency * (n - delay) / c.hostRate);
            const double error = signal[(size_t)n] - (passes ? sine : 0.0);
            errorPower += error * error;
            sinePower += sine * sine;
        }
        EXPECT_LE(10.0 * std::log10(errorPower / sinePower), c.limitDb);
    }
}

TEST(ModelResampler, ClearAndCopyStateRestartFromTheSameSignalState)
{
    ChannelResampler a, b;
    a.prepare(48000.0);
    b.prepare(48000.0);
    a.setRatio(30000.0);
    b.setRatio(30000.0);
    std::vector<float> x(300), y(300);
    for (size_t n = 0; n < x.size(); ++n)
        x[n] = y[n] = (float)std::sin(0.05 * (double)n);
    auto square = [](float v) { return v * std::abs(v); };
    a.process(x.data(), 300, square);
    b.copyStateFrom(a);
    std::vector<float> more(200, 0.25f), moreCopy(200, 0.25f);
    a.process(more.data(), 200, square);
    b.process(moreCopy.data(), 200, square);
    EXPECT_EQ(more, moreCopy);

    a.clear();
    std::vector<float> silence(64, 0.0f);
    a.process(silence.data(), 64, square);
    for (float v : silence)
        EXPECT_EQ(v, 0.0f);
}
