// The device's menu tables that other files can name: the settings menus with
// every variant, the maintenance menus, help, the manual and the settings menu.
#pragma once

#include <vector>

#include "applets/help.h"
#include "menus/devicemenus.h"
#include "runtime/status.h"

namespace testenv {

struct MenuTable {
  const MenuSTRUCT* menu;
  int count;
};

inline std::vector<MenuTable> DeviceMenuTables() {
  return {{&feedback_menu, feedback_menu_items},
          {&technique_menus[0], technique_menu_items[0]},
          {&technique_menus[1], technique_menu_items[1]},
          {&technique_menus[2], technique_menu_items[2]},
          {&technique_menus[3], technique_menu_items[3]},
          {&technique_menus[4], technique_menu_items[4]},
          {&output_menus[0], output_menu_items[0]},
          {&output_menus[1], output_menu_items[1]},
          {&output_menus[2], output_menu_items[2]},
          {&gesture_menu, gesture_menu_items},
          {&maintenance_menu, maintenance_menu_items},
          {&dictionary_menu, dictionary_menu_items},
          {&review_menu, review_menu_items},
          {&auditory_menu, auditory_menu_items},
          {&dynamic_menu, dynamic_menu_items},
          {&clock_menu, clock_menu_items},
          {&help_menu, help_menu_items},
          {&manual_menu, manual_menu_items},
          {&settings_menu, SETTINGS_MENU_ITEMS}};
}

}  // namespace testenv
