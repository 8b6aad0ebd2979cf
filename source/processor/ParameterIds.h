// The thirteen parameter ids. Drive's range and knob law belong to the drive core
// (dsp/drive/DriveRange.h); they are included here for the layout, preset sanitising and the editor.
#pragma once

#include "dsp/drive/DriveRange.h"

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
