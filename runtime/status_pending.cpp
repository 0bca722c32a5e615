// Stand-ins for the calls of the status record and the INI settings into
// modules that are not built yet.
#include <cstring>

#include "runtime/globals.h"
#include "runtime/status.h"

// Until the selection techniques land.
void StopScanning() {}

// Until the user areas land: the factory user keys, SETUP-KEY and CHOOSE-ACTIVITY.
void ApplyAreaSettings(int) {}
void SetDefaultUserKeys(StatusSTRUCT& r) {
  const uint8_t key2[5] = {252, 101, 0, 0, 0}, key1[5] = {252, 43, 0, 0, 0};
  std::memcpy(r.user_key2(), key2, 5);
  std::memcpy(r.user_key1(), key1, 5);
}

// Until the voices land: the factory voices of the default synthesizer.
int SetDefaultVoiceSettings() {
  status.set_main_voice(0x4220);
  status.set_prompt_voice(0x3121);
  return 1;
}
