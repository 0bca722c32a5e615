// The states a user can be in that the whole-program sweeps start from: at
// rest, device menus, icons being chosen for STORE CORE, EDIT CORE and ERASE
// CORE, a name being typed, the message editor, the vocabulary display,
// scanning; each with the script that reaches it from the start.
#pragma once

#include "access/scan.h"
#include "runtime/globals.h"
#include "runtime/status.h"
#include "support/helloarea.h"
#include "support/overlay.h"
#include "vocab/vocab.h"

namespace testenv {

struct DeviceState {
  const char* name;
  const char* script;  // from the start to the state
  bool at_rest;        // the device waits in its main loop
  bool scanning;       // a one-switch scanning user area (WriteScanningArea) instead of the shipped starter
};

// Toolbox keys: STORE CORE, EDIT CORE and ERASE CORE at row 3, columns 0 to 2
// (each then chooses icons on the strip), SETTINGS MENU at row 1, column 0,
// CREATE PAGE at row 4, column 0 (asks for a name); EDIT CORE on the eyes'
// one-icon sequence, then OK, opens the message editor.
inline const DeviceState kDeviceStates[] = {
    {"at rest", "wait 200\n", true, false},
    {"the toolbox menu", "key F9\nwait 300\n", false, false},
    {"the settings menu", "key F9\nwait 300\ntap 45 278\nwait 300\n", false, false},
    {"icons chosen for store core", "key F9\nwait 300\ntap 46 461\nwait 300\ntap 133 461\nwait 300\n", false, false},
    {"icons chosen for edit core", "key F9\nwait 300\ntap 133 461\nwait 300\ntap 484 370\nwait 200\n", false, false},
    {"icons chosen for erase core", "key F9\nwait 300\ntap 221 461\nwait 300\n", false, false},
    {"a page name typed", "key F9\nwait 300\ntap 46 554\nwait 300\ntype Ab\nwait 100\n", false, false},
    {"the message editor",
     "key F9\nwait 300\ntap 133 461\nwait 300\ntap 484 370\nwait 200\ntap 659 100\nwait 300\ntype hi\nwait 100\n", false,
     false},
    {"the vocabulary display", "menu 32722\nwait 300\n", true, false},
    {"scanning", "switch 1 down\nswitch 1 up\nwait 200\n", true, true},
};

// A user area that scans with one switch, "hello world " under icons 1 and 2.
inline void WriteScanningArea() {
  InitDatabase(1);
  SetFactoryDefaults(0);
  status.set_sp_com(COMM_MODE);
  status.set_technique(TECH_1SWITCH);
  status.set_scan_type(SCAN_AUTO);
  status.set_scan_speed(8);
  status.set_rescans(3);
  global_settings[GS_AREA]->SetValue(1, 0);
  testenv::FactoryOverlay();
  testenv::SaveHelloWorldUnder({1, 2});
}

}  // namespace testenv
