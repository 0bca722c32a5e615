// The six user areas: their names, the chooser, the switch from one to another
// (saving the old area, loading the new one) and the settings applied after a
// switch, a settings recall or a transfer.
#pragma once

#include "vocab/vocfiles.h"

// The name of area 1..6 in name (AREA_NAME_LEN + 1 bytes): the current area's
// from memory, another's from its AREA file; "Area %d" when empty. Names read
// from files are cut to AREA_NAME_LEN and their control bytes become blanks.
// 1 for an area in range; 0 (reported, name "") otherwise.
int GetAreaName(int area, char* name);
// Writes the AREA file of area (null: "Area %d"); the current area's name in
// memory follows. 1 written, 0 refused or failed.
int SetAreaName(int area, const char* name);
// name made fit to show: at most AREA_NAME_LEN bytes, control bytes as blanks.
void CleanAreaName(char* name);

// The user area chosen (1..6), 0 on Cancel; textIndex is the device text of line 0.
int ChooseUserArea(int textIndex);

// Saves the current area and loads area (factory settings and a blank overlay
// when it has no vocabulary). 1 switched; 0 when area is out of range or the
// save failed: the user keeps working in the old area (the failure is shown).
int SwitchUserArea(int area, int bResetSerial, int bShowWait);
// The whole device as its files hold it, in the area the settings file
// names: after a change that was given up, nothing of which was written.
void ReloadDeviceFromFiles();
// Held while the device passes through other areas for the user and comes
// back (a transfer, an expansion): the settings file keeps naming the area the
// user was in when it began. Nested walks keep the outer one's area.
// stopped, when given, ends the box of a switch that fails on the way in
// place of "The user area was not switched." (the user asked for no switch):
// a sentence with a blank before it and %d for the area, saying what the walk
// does not do.
class CUserAreaWalk {
 public:
  explicit CUserAreaWalk(const char* stopped = nullptr);
  ~CUserAreaWalk();
  CUserAreaWalk(const CUserAreaWalk&) = delete;
  CUserAreaWalk& operator=(const CUserAreaWalk&) = delete;

 private:
  int outer_;
  const char* outer_stopped_;
};
// SWITCH-USER-AREA: the switch with its wait box, then the screen anew.
void SwitchUserAreaAndRedraw(int area);
void ApplyAreaSettings(int bResetSerial);
// Text output back to the cable at the rate status.baud selects.
void ResetSerialOutput();
