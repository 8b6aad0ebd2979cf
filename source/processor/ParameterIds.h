// The thirteen parameter ids and the fixed facts of their ranges that code outside the parameter
// layout needs (the chain's Drive conversion, preset sanitising, the editor).
#pragma once

namespace ParameterIds
{
constexpr const char* drive = "Drive";
constexpr const char* out = "Out";
constexpr const char* mix = "Mix";
constexpr const char* down = "Down";
constexpr const char* up = "Up";
constexpr const char* fat = "Fat";
constexpr const char* body = "Body";
constexpr const char* sound = "Sound";
constexpr const char* wah = "Wah";
constexpr const char* gate = "Gate";
constexpr const char* onOff = "OnOff";
constexpr const char* amp = "Amp";
constexpr const char* tone = "Tone";
} // namespace ParameterIds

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
