// The spelling page as the whole-program tests reach it: user key 1 (F8) going
// there, and a tap on one of its QWERTY keys.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "input/keys.h"
#include "runtime/globals.h"
#include "runtime/status.h"
#include "vocab/vocab.h"

namespace testenv {

inline constexpr int kFuncGotoSpell = 132;
inline constexpr int kFuncDeleteCharacter = 55;

// A tap on the middle of the QWERTY key with that code (and for a function key,
// that function).
inline std::string TapQwerty(int code, int function = 0) {
  for (int i = 0; i < N_QWRTY_KEYS; i++)
    if (qwerty[i].code == code && (code != QWERTY_FUNCTION || qwerty[i].shifted == function)) {
      int x = qwerty[i].x + QWERTY_KEY_W / 2, y = qwerty[i].y + QWERTY_KEY_H / 2;
      return "tap " + std::to_string(x) + " " + std::to_string(y) + "\nwait 150\n";
    }
  ADD_FAILURE() << "no QWERTY key " << code << " " << function;
  return "";
}

// User area 1 with the factory settings and user key 1 going to the spelling
// page; word prediction on when asked. Written into the current data root.
inline void WriteSpellingSettings(int prediction = 0) {
  InitDatabase(1);
  SetFactoryDefaults(0);
  status.set_wp_on(prediction);
  global_settings[GS_AREA]->SetValue(1, 0);
  status.set_raw(111, 252);
  status.set_raw(112, kFuncGotoSpell);
  MarkAllDirty();
  ASSERT_EQ(SaveChanges(1, 0), 1);
  FreeDatabase();
}

}  // namespace testenv
