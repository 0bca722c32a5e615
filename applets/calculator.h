// The talking calculator.
#pragma once

// ---------------------------------------------------------------------------
// Not built yet: stand-in in applets/pending.cpp.

void RunCalculator();
