// The factory overlay of the 5 x 9 layout for whole-program fixtures: row 0 is
// the activity row; from row 1 on, the key at row r, column c carries icon
// (r - 1) * 16 + c.
#pragma once

#include <cstdio>
#include <cstring>

#include <gtest/gtest.h>

#include "runtime/commands.h"
#include "runtime/device.h"
#include "runtime/globals.h"
#include "runtime/status.h"
#include "vocab/database.h"
#include "vocab/vocab.h"

namespace testenv {

inline void FactoryOverlay() {
  std::memset(keytab, 0, sizeof keytab);
  std::memset(icontab, 0, sizeof icontab);
  for (int r = 0; r < 5; r++) {
    for (int c = 0; c < 9; c++) {
      int l = r << 4 | c;
      if (r == 0) {
        keytab[l].icon = static_cast<uint8_t>(l);
        keytab[l].func = KEY_FN_ACTIVITY;
      } else {
        keytab[l].icon = static_cast<uint8_t>(l - 16);
        icontab[l - 16].location = static_cast<uint8_t>(l);
      }
      std::snprintf(icontab[l].name, sizeof icontab[l].name, "ICON_%d", l);
    }
  }
}

// User area 1 in memory as a fresh device has it, in icon communication mode
// on the factory overlay: what a test stores next is saved with SaveChanges.
inline void FactoryArea() {
  InitDatabase(1);
  SetFactoryDefaults(0);
  status.set_sp_com(COMM_MODE);
  status.set_locations(1);
  status.set_dynamic_activities(0);
  global_settings[GS_AREA]->SetValue(1, 0);
  FactoryOverlay();
}

// User area 1 saved with user key 2 (F7) running NOTEBOOK MENU, and icon 4 of
// the factory overlay giving "Dear diary. ".
inline void WriteNotebookArea() {
  FactoryArea();
  const uint8_t icon[] = {4};
  ASSERT_EQ(StoreMessage(PCT_AREA, icon, 1, "Dear diary. ", 12, nullptr, nullptr, 0, 0, nullptr, 0), DB_OK);
  status.user_key2()[0] = TK_LEAD;
  status.user_key2()[1] = FUNC_NOTEBOOK_MENU;
  MarkAllDirty();
  ASSERT_EQ(SaveChanges(1, 0), 1);
  FreeDatabase();
}

}  // namespace testenv
