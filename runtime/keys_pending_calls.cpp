// Stand-ins for the calls of the key source and the input decoder into parts
// that are not built yet: no scanning, no prompts.
#include "runtime/decode.h"
#include "runtime/device.h"
#include "runtime/keys.h"
#include "runtime/misc_pending.h"

// Selection techniques: direct touch, every key selectable.
StatusSTRUCT scan_settings = {};
int scan_rearm = 0;
int bIsKeySelectable(int) { return 1; }
void ClearScanTouchFlag() {}
void EndWordListScan() {}

// No auditory prompts.
void StopScanPrompt() {}
void RequestKeyPrompt(int, int) {}

int bKeyStateOverride() { return 0; }

// The desktop battery: full, not on the charger.
CBattery battery;
int CBattery::bIsLow() { return 0; }
int CBattery::bIsOnCharger() { return 0; }

RespellSTRUCT respell = {};
