// The INI settings: the eight setting objects and the file "Voc\TY.INI".
#include "runtime/globals.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/files.h"
#include "runtime/devclock.h"
#include "runtime/filereports.h"
#include "runtime/idle.h"
#include "runtime/progerror.h"

namespace {

constexpr const char* INI_FILE = "Voc\\TY.INI";
constexpr const char* INI_SECTION = "[Globals]";
constexpr const char* SYSTEM_FONT_FILE = "SYSTEM\\FONT_SM.TRG";
constexpr int INI_LINE_MAX = 100;   // 99 bytes and a NUL
// The most of the file that is read: its settings take a few hundred bytes,
// room is left for lines a hand added.
constexpr size_t INI_FILE_MAX = 256u << 10;
constexpr int INI_WRITE_MAX = 60;
constexpr const char* kDefaultsText = "The device starts with the default settings";

// The settings file could not be read (the reason; 0 when it was): the
// defaults stand for it (ini_stand_in), and it is read again before it is
// written, the settings the person changed going onto what it holds.
int ini_unread = 0;
int ini_stand_in[NUM_GLOBAL_SETTINGS];
constexpr const char* CLOCK_OFFSET_KEY = "ClockOffset=";

constexpr int CODEC_SPEAKER = 132;
constexpr int CODEC_EARPHONE = 130;
constexpr int CODEC_BASS = 0x20;
constexpr int CODEC_TREBLE = 0x40;

class CAreaSetting : public CGlobalSetting {
 public:
  constexpr CAreaSetting() : CGlobalSetting(1) {}
  int Min() const override { return 1; }
  int Max() const override { return 6; }
  int Default() const override { return 1; }
  bool ResetWithDefaults() const override { return false; }
  const char* Name() const override { return "Area"; }
};

class CMicGainSetting : public CGlobalSetting {
 public:
  constexpr CMicGainSetting() : CGlobalSetting(5) {}
  int Min() const override { return 0; }
  int Max() const override { return 15; }
  int Default() const override { return 5; }
  bool ResetWithDefaults() const override { return true; }
  const char* Name() const override { return "MicGain"; }
};

class CBrightnessSetting : public CGlobalSetting {
 public:
  constexpr CBrightnessSetting() : CGlobalSetting(6) {}
  int Min() const override { return 0; }
  int Max() const override { return 6; }
  int Default() const override { return 6; }
  bool ResetWithDefaults() const override { return false; }
  const char* Name() const override { return "Brightness"; }
};

class CDataLoggingSetting : public CGlobalSetting {
 public:
  constexpr CDataLoggingSetting() : CGlobalSetting(0) {}
  int Min() const override { return 0; }
  int Max() const override { return 1; }
  int Default() const override { return 0; }
  bool ResetWithDefaults() const override { return true; }
  const char* Name() const override { return "DataLogging"; }
};

// The four tone controls share their range and default.
class CToneSetting : public CGlobalSetting {
 public:
  constexpr CToneSetting() : CGlobalSetting(6) {}
  int Min() const override { return 0; }
  int Max() const override { return 12; }
  int Default() const override { return 6; }
  bool ResetWithDefaults() const override { return true; }
};

class CBassSetting : public CToneSetting {
 public:
  const char* Name() const override { return "Bass"; }
};
class CTrebleSetting : public CToneSetting {
 public:
  const char* Name() const override { return "Treble"; }
};
class CEarBassSetting : public CToneSetting {
 public:
  const char* Name() const override { return "EarBass"; }
};
class CEarTrebleSetting : public CToneSetting {
 public:
  const char* Name() const override { return "EarTreble"; }
};

CAreaSetting area_setting;
CMicGainSetting mic_gain_setting;
CBrightnessSetting brightness_setting;
CDataLoggingSetting data_logging_setting;
CBassSetting bass_setting;
CTrebleSetting treble_setting;
CEarBassSetting ear_bass_setting;
CEarTrebleSetting ear_treble_setting;

// Reads the decimal number at p (leading blanks and a sign allowed, as written
// by hand). Returns 0 when there is none.
int ParseSettingValue(const char* p, int& out) {
  char* end = nullptr;
  long v = std::strtol(p, &end, 10);
  if (end == p) return 0;
  if (v > INT_MAX) v = INT_MAX;
  if (v < INT_MIN) v = INT_MIN;
  out = static_cast<int>(v);
  return 1;
}

}  // namespace

CGlobalSetting* const global_settings[NUM_GLOBAL_SETTINGS] = {
    &area_setting, &mic_gain_setting, &brightness_setting, &data_logging_setting,
    &bass_setting, &treble_setting,   &ear_bass_setting,   &ear_treble_setting,
};
int settings_dirty = 0;
int user_area = 1;
int saved_area_pin = 0;

int CGlobalSetting::SetValue(int v, int markDirty) {
  if (v < Min()) v = Min();
  if (v > Max()) v = Max();
  if (markDirty && v != value) settings_dirty = 1;
  value = v;
  if (this == &area_setting) user_area = v;
  return v;
}

int ReadIniLine(IniFile& f, char* line, int size) {
  if (f.pos >= f.bytes.size()) return 0;
  int n = 0;
  while (f.pos < f.bytes.size()) {
    uint8_t c = f.bytes[f.pos++];
    if (c == '\n') break;
    if (c == '\r') {
      if (f.pos < f.bytes.size() && f.bytes[f.pos] == '\n') f.pos++;
      break;
    }
    // A longer line is cut; its rest is not taken for a line of its own.
    if (n < size - 1) line[n++] = static_cast<char>(c);
  }
  line[n] = '\0';
  return 1;
}

int ReadSetting(CGlobalSetting& setting, IniFile& file) {
  const char* name = setting.Name();
  size_t len = std::strlen(name);
  char line[INI_LINE_MAX];
  while (ReadIniLine(file, line, sizeof line)) {
    if (line[0] == '[') break;
    if (std::strncmp(line, name, len) != 0) continue;
    // The key, one separator character ("=", ":", a blank, ...) and the value
    // is this setting; a longer key ("AreaX=") is another one; a bare "Name"
    // has no value.
    if (line[len] == '\0') break;
    if (std::isalnum(static_cast<unsigned char>(line[len]))) continue;
    int v;
    if (!ParseSettingValue(line + len + 1, v)) break;
    setting.SetValue(v, 0);
    return 1;
  }
  setting.SetValue(setting.Default(), 0);
  settings_dirty = 1;
  return 0;
}

int LoadGlobals() {
  settings_dirty = 0;
  IniFile file;
  if (!plat::ReadWholeFile(INI_FILE, file.bytes, INI_FILE_MAX)) {
    // None at all is a first start; one that cannot be read is told, and
    // stays as it is until a setting changes; one that cannot be a settings
    // file (too large, a folder or a pipe in its place) is moved aside.
    const int error = errno, trouble = ReadTrouble(error);
    if (trouble != FILE_MISSING) ReportFileTrouble(INI_FILE, trouble, kDefaultsText, trouble != FILE_UNREADABLE, error);
    ResetGlobals(1);
    if (trouble == FILE_UNREADABLE) {
      settings_dirty = 0;
      ini_unread = error ? error : EIO;
      for (int i = 0; i < NUM_GLOBAL_SETTINGS; i++) ini_stand_in[i] = global_settings[i]->value;
    }
    return 0;
  }
  ini_unread = 0;
  // The byte-order mark an editor may put before the first line is not part of it.
  if (file.bytes.size() >= 3 && file.bytes[0] == 0xEF && file.bytes[1] == 0xBB && file.bytes[2] == 0xBF) file.pos = 3;
  char line[INI_LINE_MAX];
  for (;;) {
    if (!ReadIniLine(file, line, sizeof line)) {
      // No section line: nothing in the file can be taken.
      ReportFileTrouble(INI_FILE, file.bytes.empty() ? FILE_EMPTY : FILE_DAMAGED, kDefaultsText, true);
      ResetGlobals(1);
      return 0;
    }
    if (std::strcmp(line, INI_SECTION) == 0) break;
  }
  size_t section = file.pos;
  for (CGlobalSetting* s : global_settings) {
    file.pos = section;
    ReadSetting(*s, file);
  }
  // The device clock's offset; without the line the clock is the host's.
  file.pos = section;
  clock_offset = 0;
  size_t key_len = std::strlen(CLOCK_OFFSET_KEY);
  while (ReadIniLine(file, line, sizeof line) && line[0] != '[')
    if (std::strncmp(line, CLOCK_OFFSET_KEY, key_len) == 0) {
      TakeClockOffset(line + key_len);
      break;
    }
  return 1;
}

int WriteSetting(const CGlobalSetting& setting, std::string& file) {
  char buf[INI_WRITE_MAX];
  int n = std::snprintf(buf, sizeof buf, "%s=%d\r\n", setting.Name(), setting.value);
  if (n < 0 || n >= static_cast<int>(sizeof buf)) {
    ProgramError("strlen(buf) < sizeof(buf)", __FILE__, __LINE__);
    return 0;
  }
  file += buf;
  return 1;
}

namespace {

// The settings file that could not be read, read again: the settings changed
// since go onto what it holds; the user area stays the one the device is in.
// 0 when it still cannot be read (noted for the save's box).
bool RereadGlobals() {
  if (!ini_unread) return true;
  std::vector<uint8_t> bytes;
  if (!plat::ReadWholeFile(INI_FILE, bytes, INI_FILE_MAX) && errno != ENOENT) {
    ini_unread = errno ? errno : EIO;
    NoteOwnReadFailure(INI_FILE, ini_unread, " The changed settings are not saved.");
    return false;
  }
  int mine[NUM_GLOBAL_SETTINGS], stand_in[NUM_GLOBAL_SETTINGS];
  for (int i = 0; i < NUM_GLOBAL_SETTINGS; i++) mine[i] = global_settings[i]->value;
  std::memcpy(stand_in, ini_stand_in, sizeof stand_in);
  LoadGlobals();
  if (ini_unread) {  // failed again in between: told by the load
    for (int i = 0; i < NUM_GLOBAL_SETTINGS; i++) global_settings[i]->SetValue(mine[i], 0);
    NoteOwnReadFailure(INI_FILE, ini_unread, " The changed settings are not saved.");
    return false;
  }
  for (int i = 0; i < NUM_GLOBAL_SETTINGS; i++)
    if (i == GS_AREA || mine[i] != stand_in[i]) global_settings[i]->SetValue(mine[i], 0);
  settings_dirty = 1;
  return true;
}

}  // namespace

int SaveGlobals(int force) {
  if (!settings_dirty && !force) return 0;
  if (!RereadGlobals()) return 0;
  std::string out = INI_SECTION;
  out += "\r\n";
  for (const CGlobalSetting* s : global_settings) {
    if (s == &area_setting && saved_area_pin)
      out += std::string(s->Name()) + "=" + std::to_string(saved_area_pin) + "\r\n";
    else
      WriteSetting(*s, out);
  }
  if (clock_offset) out += CLOCK_OFFSET_KEY + std::to_string(clock_offset) + "\r\n";
  // A failed write keeps the old file whole and the settings marked, so the
  // next save tries again.
  if (!WriteOverHeldFile(INI_FILE)) {
    NoteWriteFailure(INI_FILE, errno);
    plat::FailBatchWrite(INI_FILE, errno);  // the change it is part of goes in whole or not at all
    return 0;
  }
  if (!plat::WriteFileAtomic(INI_FILE, out.data(), out.size())) {
    NoteWriteFailure(INI_FILE, errno);
    return 0;
  }
  settings_dirty = 0;
  return 1;
}

void ResetGlobals(int all) {
  if (all) ini_unread = 0;  // all replaced: nothing to read again
  for (CGlobalSetting* s : global_settings)
    if (all || s->ResetWithDefaults()) s->SetValue(s->Default(), 0);
  settings_dirty = 1;
}

void RestoreDefaultGlobals() {
  ResetGlobals(0);
  ApplyToneControls();
}

void ApplyToneControls() {
  CodecWrite(CODEC_SPEAKER, global_settings[GS_BASS]->value | CODEC_BASS);
  CodecWrite(CODEC_SPEAKER, global_settings[GS_TREBLE]->value | CODEC_TREBLE);
  CodecWrite(CODEC_EARPHONE, global_settings[GS_EARBASS]->value | CODEC_BASS);
  CodecWrite(CODEC_EARPHONE, global_settings[GS_EARTREBLE]->value | CODEC_TREBLE);
  HardwareHook();
}

int CheckSystemFont() {
  std::vector<uint8_t> bytes;
  if (!plat::ReadWholeFile(SYSTEM_FONT_FILE, bytes, 1u << 20)) {
    // The shipped tree always has it: a missing one is the program's fault;
    // anything else in its place is told and moved aside, so that the next
    // start copies the shipped font afresh.
    const int error = errno;
    if (error == ENOENT)
      ProgramError("fp != INVALID_HANDLE_VALUE", __FILE__, __LINE__);
    else
      ReportFileTrouble(SYSTEM_FONT_FILE, ReadTrouble(error), "The device shows no text in its small font", true,
                        error);
    return 0;
  }
  return 1;
}
