// Script lines that touch the device's keys as a user does, and user key 1
// given the switch to another user area through ASSIGN-CORE-KEYS.
#pragma once

#include <algorithm>
#include <string>

#include "input/textentry.h"
#include "runtime/commands.h"
#include "screen/keydraw.h"

namespace testenv {

// The middle of a key face of a key type at a grid position.
inline std::string TapKey(int row, int col, int type) {
  const KeyGeomSTRUCT& g = key_geom[type];
  int x = KeyCellX(col, type) + g.x + g.width / 2, y = KeyCellY(row, type) + g.y + g.height / 2;
  return "tap " + std::to_string(x) + " " + std::to_string(y) + "\nwait 200\n";
}
// A key of the 5 x 9 layout: an icon key, a toolbox key.
inline std::string Tap(int row, int col) { return TapKey(row, col, 1); }

inline const std::string kToolbox = "key F9\nwait 300\n";
// A cell of a device menu's 5 x 9 grid and a wide menu key, each followed by
// the wait a menu needs to draw; the toolbox page, then one of its keys.
inline std::string MenuCell(int row, int col) {
  return "tap " + std::to_string(col * 88 + 45) + " " + std::to_string(row * 91 + 187) + "\nwait 400\n";
}
inline std::string MenuWideKey(int row, int col) {
  return "tap " + std::to_string(col * 88 + 134) + " " + std::to_string(row * 91 + 190) + "\nwait 400\n";
}
inline std::string ToolboxKey(int row, int col) { return "key F9\nwait 400\n" + MenuCell(row, col) + "wait 300\n"; }
inline const std::string kAssignCoreKeys = Tap(3, 4);
// SWAP PAGE KEYS from the toolbox on the page chooser's first page: the keys
// at (row1, col1) and (row2, col2) of the page, then the message window that
// ends it.
inline std::string SwapPageKeys(int row1, int col1, int row2, int col2) {
  const std::string wait = "wait 100\n";
  return "wait 300\n" + kToolbox + "wait 100\n" + TapKey(4, 3, 0) + "wait 300\n" + TapKey(0, 0, 0) + wait +
         TapKey(row1, col1, 0) + wait + TapKey(row2, col2, 0) + wait;
}
inline const std::string kEndSwap = "tap 400 35\nwait 300\n";

// User key 1 (F8) is given SWITCH-USER-AREA to area, through ASSIGN-CORE-KEYS,
// the tool chooser and the area chooser.
inline std::string AssignAreaSwitchToUserKey1(int area) {
  SortToolList();
  int index = static_cast<int>(std::find(tool_list, tool_list + NUM_TOOLS, FUNC_SWITCH_USER_AREA) - tool_list);
  // Each answer is queued before the touch that opens its box.
  std::string s = kToolbox + kAssignCoreKeys + "answer yes\nkey F8\nwait 200\n";
  for (int screen = 0; screen < index / TOOLS_PER_SCREEN; screen++) s += Tap(4, 7);  // More Items
  int at = index % TOOLS_PER_SCREEN;
  s += Tap(at / 9, at % 9);
  return s + "answer ok\n" + TapKey((area - 1) % 3, (area - 1) / 3 * 3, 9);  // the area's key
}
// The same, then F8 switches.
inline std::string SwitchByUserKey(int area) { return AssignAreaSwitchToUserKey1(area) + "key F8\nwait 500\n"; }

}  // namespace testenv
