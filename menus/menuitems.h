// Shorthands for the item tables of the device menus (included only by the
// files that define those tables): value items with their two halves, plain
// buttons, and the Help, Cancel and OK buttons of the bottom row.
#pragma once

#include "menus/menu.h"

// Device texts of the common buttons and halves.
enum {
  MT_UP = 470,  // an up arrow
  MT_DOWN = 471,
  MT_OFF = 475,
  MT_ON = 476,
  MT_OK = 537,
  MT_CANCEL = 538,
  MT_HELP = 914,
};

#define MENU_VALUE(handler, label, key, t1, t2) {handler, label, 2, key, SM_MENU_KEY, t1, t2, 0, 0}
#define MENU_ARROWS(handler, label, key) MENU_VALUE(handler, label, key, MT_DOWN, MT_UP)
#define MENU_ONOFF(handler, label, key) MENU_VALUE(handler, label, key, MT_OFF, MT_ON)
#define MENU_BUTTON(handler, type, key, text) {handler, -1, 1, key, type, text, -1, 0, 0}
#define MENU_HELP_OK_CANCEL(cancel)                                                         \
  MENU_BUTTON(HelpItem, SM_MENU_KEY, 0x46, MT_HELP), MENU_BUTTON(cancel, SM_MENU_KEY, 0x47, MT_CANCEL), \
      MENU_BUTTON(OkItem, SM_MENU_KEY, 0x48, MT_OK)
