// What a pedal network is fed in the plug-in: the drive core's input stage ahead of the network,
// for a fixed Drive setting, so that the training data covers the signals the network meets.
//
// Models 1-3 get a conditioning value; the Drive settings that give it also set the input stage:
// conditioning 0 comes with Drive at or below 0 dB ... -10 dB (an attenuation of up to 10 dB),
// conditioning 1 with any further drive excess (up to 50, 30 or 15 dB for models 1, 2, 3), which
// the core applies as gain into a soft knee at 0.6. Models 4-5 have no conditioning input: Drive
// below the middle attenuates by up to 14 dB, above it a tanh stage 0.5 tanh(2 v g) with g up
// to 36 dB squares the signal up.
#pragma once

#include <vector>

namespace traindata
{

// Drive excess (dB) at which the pedal networks (models 1..3: Fuzz, Mouse, Wooly) top out.
double maximumExcess(int model);

// Models 1-3: gain (dB, <= 0) and excess (dB, >= 0) applied to x.
void applyConditionedInput(std::vector<float>& x, double gainDb, double excessDb);

// Models 4-5: the input stage for conditioning value c (0..1, the core's c3).
void applySynthInput(std::vector<float>& x, double conditioning);

} // namespace traindata
