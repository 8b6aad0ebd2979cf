// Forwards to the helper's home in helpers/ for the one test that still includes it from here
// (WarpPathTest.cpp). Delete this file once that test includes "helpers/StageTestSignals.h".
#pragma once

#include "helpers/StageTestSignals.h"
