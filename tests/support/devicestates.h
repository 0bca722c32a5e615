// The states a user can be in that the whole-program sweeps start from (at
// rest, the toolbox, device menus, icons being chosen for STORE CORE, EDIT
// CORE and ERASE CORE, a name being typed, the message editor, HELP's key
// choice, the vocabulary display, scanning), each with the script that
// reaches it from the start and what it is, as the menu bar's greys go by it.
#pragma once

#include "access/scan.h"
#include "runtime/globals.h"
#include "runtime/status.h"
#include "support/helloarea.h"
#include "support/overlay.h"
#include "vocab/vocab.h"

namespace testenv {

// What a state is, as the menu bar's greys go by it (a namespace of their
// own, for a test to take in whole).
namespace state_kinds {
enum StateKind : unsigned {
  REST = 0,
  MENU = 1,      // a device menu runs: Memory Transfer and the Vocabulary menu are grey
  ICONS = 2,     // icons are chosen for a sequence: Memory Transfer and F10 are grey
  TYPING = 32,   // a text is typed: Memory Transfer is grey
  KEY_VIEW = 4,  // a key view is shown (read-only): Edit, capture, the user keys and F10 grey
  TEXT_VIEW = 8, // an editable display is shown: capture, the user keys and F10 grey
  SCANNING = 16, // a one-switch scanning user area instead of the shipped starter
};
}  // namespace state_kinds
using namespace state_kinds;

struct DeviceState {
  const char* name;
  const char* script;  // from the start to the state
  unsigned kind;
  const char* shows = nullptr;  // what the state shows of its own that a command's sign would be
};

// Toolbox keys (row, column): HELP (0,2), NOTEBOOK MENU (0,4), CALCULATOR
// (0,6), SETTINGS MENU (1,0), TRANSFER MEMORY MENU (2,2), STORE CORE, EDIT
// CORE and ERASE CORE (3,0 to 3,2; each then chooses icons on the strip),
// CREATE PAGE (4,0; asks for a name). EDIT CORE on the eyes' one-icon
// sequence, then the strip's OK, opens the STORE menu; its message box the
// message editor.
inline const DeviceState kDeviceStates[] = {
    {"at rest", "wait 200\n", REST},
    {"the toolbox", "key F9\nwait 300\n", REST},
    {"the settings menu", "key F9\nwait 300\ntap 45 278\nwait 300\n", MENU},
    {"the notebook menu", "key F9\nwait 300\ntap 397 187\nwait 300\n", MENU},
    {"the calculator", "key F9\nwait 300\ntap 573 187\nwait 300\n", MENU},
    {"the transfer memory menu", "key F9\nwait 300\ntap 221 370\nwait 300\n", MENU, "TRANSFER MEMORY MENU"},
    {"help's key choice", "key F9\nwait 300\ntap 221 187\nwait 300\n", REST},
    {"the setup key's key choice", "key F10\nwait 300\n", REST, "Select the key you wish to modify"},
    {"icons chosen for store core", "key F9\nwait 300\ntap 46 461\nwait 300\ntap 133 461\nwait 300\n", ICONS},
    {"icons chosen for edit core", "key F9\nwait 300\ntap 133 461\nwait 300\ntap 484 370\nwait 200\n", ICONS},
    {"icons chosen for erase core", "key F9\nwait 300\ntap 221 461\nwait 300\n", ICONS},
    {"the store menu", "key F9\nwait 300\ntap 133 461\nwait 300\ntap 484 370\nwait 200\ntap 659 100\nwait 300\n", MENU},
    {"a page name typed", "key F9\nwait 300\ntap 46 554\nwait 300\ntype Ab\nwait 100\n", TYPING},
    {"the message editor",
     "key F9\nwait 300\ntap 133 461\nwait 300\ntap 484 370\nwait 200\ntap 659 100\nwait 300\ntype hi\nwait 100\n",
     MENU | TYPING},
    {"the vocabulary display", "menu 32722\nwait 300\n", KEY_VIEW},
    {"write with icons", "menu 32727\nwait 500\n", TEXT_VIEW},
    {"scanning", "switch 1 down\nswitch 1 up\nwait 200\n", SCANNING},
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
