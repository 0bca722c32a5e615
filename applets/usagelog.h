// The usage log: what the user selected, with the time, for the clinician.
#pragma once

// ---------------------------------------------------------------------------
// Not built yet: stand-ins in applets/pending.cpp.

void DataLogAdd(const char* tag, const char* text);
void DataLogSave();
