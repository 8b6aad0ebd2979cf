/*
 * Leaves both channels as they came in and keeps no state.
 */
#include "AmpStage.h"

void AmpStage::prepare (double, int) {}

void AmpStage::process (float*, float*, int, bool, bool) noexcept {}
