// The gate of the drive core (models 1-3) and of Warp: per channel a level detector opening a
// soft-kneed gain above a threshold, a dead zone that takes the smallest samples out before the
// drive, and from Gate 0.3 up the gated fuzz, a clipped and band-limited copy blended in by the gate
// power with a level compensation. The two sounds share all of it but what their voicing names.
#pragma once

#include "dsp/common/DspHelpers.h"
#include "dsp/common/TptFilters.h"

#include <array>
#include <limits>

class Gate
{
public:
    // Longest piece a caller hands over at once: the length of the per-sample gain store.
    static constexpr int maximumSamples = Dsp::minimumWorkSamples;

    // Level compensation (dB) of the gated fuzz: rows at normalised Drive 0.1, 0.3, 0.5, 0.7, 0.9
    // and 1.0, columns at gate power 0, 0.25, 0.5, 0.75 and 1.
    static constexpr int compensationRows = 6, compensationColumns = 5;
    struct CompensationTable
    {
        float decibels[compensationRows][compensationColumns];
    };

    // Where the gate gain and the fuzz output gain are applied: at once after the fuzz (Warp), or
    // by the caller after its own post filter and level (the drive core), through `applyGain`.
    enum class GainPlacement
    {
        afterFuzz,
        afterCallerLevel
    };

    // The fuzz filter's ceiling is 0.49 of the rate, written in double in the drive core and in
    // float in Warp; 0.49f lies 1e-8 above 0.49, which rounds the ceiling of some rates to another
    // float, so each sound keeps its own.
    enum class CeilingPrecision
    {
        doubleShare,
        floatShare
    };

    struct Voicing
    {
        const CompensationTable* compensation = nullptr;
        float compensationFloorDb = -std::numeric_limits<float>::infinity(); // lowest compensation
        GainPlacement gainPlacement = GainPlacement::afterFuzz;
        CeilingPrecision ceilingPrecision = CeilingPrecision::doubleShare;
    };

    // What the latest `setAmount` and `setDrive` derived; kept for inspection.
    struct Settings
    {
        float amount = 0.0f;  // the Gate amount, 0 at or below the off point
        float power = 0.0f;   // the gated fuzz's share, 0 up to amount 0.3, 1 at amount 1
        bool running = false; // the detector runs and its gain is applied
        float thresholdDb = -64.0f, thresholdLow = 0.0f, thresholdHigh = 0.0f; // gain 0 at low, 1 at high
        float deadZone = 0.0f;
        float compensationDb = 0.0f, fuzzIn = 1.0f, fuzzOut = 1.0f;
        float fuzzHighpassHz = 20.0f, fuzzFilterHz = 20000.0f; // while power > 0
    };

    // Computes the detector coefficients and prepares the fuzz filters of both channels; clears
    // every state.
    void prepare(double sampleRate, const Voicing& voicing);

    // The drive core voices the gate per model; the states carry on.
    void setVoicing(const Voicing& voicing) noexcept { voicingInUse = voicing; }

    // Clears the detectors (envelope 0, gain 1); the fuzz filters carry on.
    void resetDetectors() noexcept;

    // Channel `to` continues from channel `from`'s whole state.
    void copyChannel(int from, int to) noexcept;

    // The Gate amount 0..1. `keepDetecting` runs the detector (at the threshold of the amount) even
    // with the gate off: the drive core's excess does.
    void setAmount(float amount, bool keepDetecting = false) noexcept;

    // The level compensation and fuzz gains for a normalised Drive, at the power of `setAmount`.
    void setDrive(float driveNorm) noexcept;

    // Follows the level of one channel's piece, storing the gate gain per sample, and takes the
    // dead zone out of it, in place. Only while running.
    void detect(int channel, float* samples, int numSamples) noexcept;

    // The gated fuzz over one channel's piece, in place, and with `GainPlacement::afterFuzz` the
    // fuzz output gain and the stored gate gains.
    void shape(int channel, float* samples, int numSamples) noexcept;

    // With `GainPlacement::afterCallerLevel`, the fuzz output gain and the stored gate gains over
    // the piece `detect` saw; otherwise nothing (`shape` applied them).
    void applyGain(int channel, float* samples, int numSamples) const noexcept;

    const Settings& getSettings() const noexcept { return settings; }
    bool isRunning() const noexcept { return settings.running; }
    // Envelope attack, release; gain attack, release: the share of the way per sample.
    const std::array<float, 4>& getDetectorCoefficients() const noexcept { return coefficients; }
    float getGain(int channel) const noexcept { return channels[(size_t)channel].gain; }

private:
    // The fuzz output gain and the stored gate gains, while running.
    void multiplyByGains(int channel, float* samples, int numSamples) const noexcept;

    struct Channel
    {
        float envelope = 0.0f;
        float gain = 1.0f;
        Dsp::FirstOrderTpt fuzzHighpass, fuzzLowpass;
        Dsp::StateVariableTpt fuzzFilter;
    };

    Voicing voicingInUse;
    Settings settings;
    double sampleRate = 44100.0;
    std::array<float, 4> coefficients{};
    std::array<Channel, 2> channels;
    std::array<std::array<float, maximumSamples>, 2> gains{}; // per channel, of the latest piece
};
