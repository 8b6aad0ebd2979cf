// For tests that put windows on a virtual X display: the window-manager atoms a bare server lacks.
// The test mains construct one before anything else, so that windows the tests make themselves
// (and a hosting program's own windows) find them too. The virtual server runs with -noreset, so
// it keeps them once defined.
#pragma once

#include "../../source/editor/WindowManagerAtoms.h"

namespace TestDisplay
{
using WindowManagerAtoms = ::WindowManagerAtoms;
} // namespace TestDisplay
