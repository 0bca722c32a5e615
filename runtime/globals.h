// The device-wide settings of the INI settings file "Voc\TY.INI": the current
// user area, microphone gain, brightness, usage logging and the four tone
// controls. Each is one object that knows its range, default and key.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CGlobalSetting {
 public:
  int value;

  constexpr explicit CGlobalSetting(int initial) : value(initial) {}
  virtual int Min() const = 0;
  virtual int Max() const = 0;
  virtual int Default() const = 0;
  // Whether restoring the defaults resets this setting.
  virtual bool ResetWithDefaults() const = 0;
  // The key in the INI file.
  virtual const char* Name() const = 0;

  // Clamps v to [Min, Max] and stores it; with markDirty, a change sets
  // settings_dirty. Returns the stored value. Change values only through here,
  // so user_area stays in step with the Area setting.
  int SetValue(int v, int markDirty);

 protected:
  ~CGlobalSetting() = default;
};

// Positions in global_settings (and the order of the file).
enum {
  GS_AREA,
  GS_MICGAIN,
  GS_BRIGHTNESS,
  GS_DATALOGGING,
  GS_BASS,
  GS_TREBLE,
  GS_EARBASS,
  GS_EARTREBLE,
  NUM_GLOBAL_SETTINGS
};

extern CGlobalSetting* const global_settings[NUM_GLOBAL_SETTINGS];
// A value changed since the file was written.
extern int settings_dirty;
// The current user area 1..6: the value of the Area setting.
extern int user_area;
// While the device passes through other user areas on the user's behalf (a
// transfer walking the six, an area expanded from another), the Area the file
// names: the user's own, so that a crash on the way restarts where the user
// was. 0: the current area.
extern int saved_area_pin;

// Reads the file into the eight settings; a missing file, section or key gives
// the defaults and marks the file for writing. Returns 1 when the section was
// found, 0 otherwise.
int LoadGlobals();
// Writes the file when settings_dirty or force. Returns 1 written; 0 when there
// was nothing to write or the write failed (reported; settings_dirty stays set).
int SaveGlobals(int force);
// Every setting that resets with the defaults (all of them with all) takes its
// default; marks the file for writing.
void ResetGlobals(int all);
// The maintenance reset: ResetGlobals(0), then ApplyToneControls.
void RestoreDefaultGlobals();

// The INI file as read: its bytes and the read position.
struct IniFile {
  std::vector<uint8_t> bytes;
  size_t pos = 0;
};
// Reads the next line (up to CR, LF or CR LF; at most size - 1 bytes kept) into
// line. Returns 0 at the end of the file.
int ReadIniLine(IniFile& file, char* line, int size);
// Searches file from its position for setting's line. Returns 1 when a value
// was read; 0 when the key is missing or has no value: the setting then takes
// its default and settings_dirty is set.
int ReadSetting(CGlobalSetting& setting, IniFile& file);
// Appends the line "Name=value\r\n" to file.
int WriteSetting(const CGlobalSetting& setting, std::string& file);

// Hands Bass, Treble, EarBass and EarTreble to the audio codec.
void ApplyToneControls();
// Reports a program error when the small device font cannot be read. Returns 1
// when it can.
int CheckSystemFont();

