// Fuzzes the two settings files a user or an editor may change by hand. The
// first byte's low bit picks the file; the rest is its text.
// 0, the device's "VOC\TY.INI": every setting loaded lies within its range,
// the current user area is the Area setting's, and from a file with its
// section the file the device writes back loads to the same values.
// 1, the desktop preferences: each reader answers within what it promises
// (a toggle 0, 1 or -1, an install folder of at most 260 bytes), and a value
// set is read back as set while the others stay as they were.
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "harness.h"
#include "desktop/commands.h"
#include "desktop/desktop.h"
#include "platform/files.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "platform/settings.h"
#include "runtime/filereports.h"
#include "runtime/globals.h"
#include "runtime/progerror.h"

namespace {

std::vector<int> Values() {
  std::vector<int> v;
  for (const CGlobalSetting* s : global_settings) v.push_back(s->value);
  return v;
}

void Ini(const std::string& root, const uint8_t* data, size_t size) {
  fuzz::WriteFile(root + "/VOC/TY.INI", data, size);
  ForgetHeldFiles();  // as a new start: no file kept from the input before
  const int found = LoadGlobals();
  for (const CGlobalSetting* s : global_settings) Require(s->value >= s->Min() && s->value <= s->Max());
  Require(user_area == global_settings[GS_AREA]->value);
  if (!found || bFileHeld("Voc\\TY.INI")) return;  // a damaged file is kept for the user, not written over
  const std::vector<int> loaded = Values();
  Require(SaveGlobals(1) == 1);
  for (CGlobalSetting* s : global_settings) s->SetValue(s->Min() == s->value ? s->Max() : s->Min(), 0);
  Require(LoadGlobals() == 1);
  Require(Values() == loaded);
}

const int kRecentCommands[] = {CMD_MAIL_XFR_FILE, CMD_MAIL_SCREEN_CAPTURE, CMD_MAIL_VOCABULARY_FILE};

void Preferences(const std::string& file, const uint8_t* data, size_t size) {
  fuzz::WriteFile(file, data, size);
  for (int at_start : {1, 0}) {
    Require(ToggleShowTips(at_start) >= -1 && ToggleShowTips(at_start) <= 1);
  }
  Require(ReadInstallDir().size() <= 260);
  std::vector<std::string> before;
  for (int id : kRecentCommands) {
    std::string v;
    before.push_back(ReadRecentFile(v, id) ? v : "(none)");
  }
  // A value with the characters the file escapes.
  const std::string key = "Software\\Fuzz\\Key=\n", value = std::string(reinterpret_cast<const char*>(data), size > 40 ? 40 : size) + "\\=\n";
  Require(plat::SetSetting(key, value));
  std::string got;
  Require(plat::GetSetting(key, got) && got == value);
  for (size_t i = 0; i < before.size(); i++) {
    std::string v;
    Require((ReadRecentFile(v, kRecentCommands[i]) ? v : "(none)") == before[i]);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string root = [] {
    std::string r = fuzz::OwnDataRoot("settings_fuzz", {"VOC", "config"});
    plat::SetSettingsFile(r + "/config/settings.ini");
    return r;
  }();
  if (size < 1) return 0;
  if (data[0] & 1)
    Preferences(root + "/config/settings.ini", data + 1, size - 1);
  else
    Ini(root, data + 1, size - 1);
  return 0;
}
