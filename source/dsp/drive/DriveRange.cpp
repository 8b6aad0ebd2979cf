/*
 * Maps knob position to Drive; a non-positive input skips the logarithm.
 */
#include "dsp/drive/DriveRange.h"

#include <cmath>

float DriveRange::fromNormalised(float proportion) noexcept
{
    return proportion > 0.0f ? start + (end - start) * std::exp(std::log(proportion) / skew) : start;
}
