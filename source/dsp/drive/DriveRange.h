// Drive's range in decibels and the knob law that maps a knob position onto it. The chain follows
// a moving knob through this law, and the parameter layout is built from the same numbers.
#pragma once

#include <DriveVoicing.h>

namespace DriveRange
{
// The range and the skew are part of the drive core's voicing, which training reads too.
constexpr float start = DriveVoicing::driveStart;
constexpr float end = DriveVoicing::driveEnd;
constexpr float interval = 0.1f;
// Puts Drive 10 at the middle of the knob.
constexpr float skew = DriveVoicing::driveSkew;

// Plain Drive from a normalised knob position, through the skewed range, without snapping.
float fromNormalised(float proportion) noexcept;
} // namespace DriveRange
