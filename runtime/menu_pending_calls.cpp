// Stand-ins for the calls of the menu engine and the idle step into parts that
// are not built yet: no prediction strip, no scanning, no switch events, a
// healthy battery, no auditory prompts, no gauges.
#include "runtime/idle.h"
#include "runtime/menu.h"

int bScanArmedAndIdle() { return 0; }
int TakeTechniqueStartRequest() { return 0; }
void StartCurrentTechnique() {}
void DispatchSwitchEvent() {}
void CheckBattery() {}
int scan_prompt_due = 0;
void SpeakScanPrompt() {}
void RedrawGauges() {}
