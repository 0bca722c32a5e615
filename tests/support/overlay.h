// The factory overlay of the 5 x 9 layout for whole-program fixtures: row 0 is
// the activity row; from row 1 on, the key at row r, column c carries icon
// (r - 1) * 16 + c.
#pragma once

#include <cstdio>
#include <cstring>

#include "vocab/database.h"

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

}  // namespace testenv
