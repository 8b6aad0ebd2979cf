// Drive's range in decibels and the knob law that maps a knob position onto it. The chain follows
// a moving knob through this law, and the parameter layout is built from the same numbers.
#pragma once

namespace DriveRange
{
constexpr float start = -10.0f;
constexpr float end = 50.0f;
constexpr float interval = 0.1f;
// Puts Drive 10 at the middle of the knob.
constexpr float skew = 0.63092977f;

// Plain Drive from a normalised knob position, through the skewed range, without snapping.
float fromNormalised(float proportion) noexcept;
} // namespace DriveRange
