// The synthesised phrase of each kind but the guitar one (which DemoInputs.cpp keeps as it always
// was). Each returns the finished phrase: mono at DemoInputs::sampleRate, -6 dBFS peak, no DC.
#pragma once

#include <vector>

namespace DemoPhrases
{
std::vector<float> lead();
std::vector<float> bass();
std::vector<float> drums();
std::vector<float> keys();
} // namespace DemoPhrases
