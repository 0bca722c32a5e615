// The hidden DEBUGGING MENU (MAINT-MENU with SHIFT and CTRL pending): starts
// the random-keys test with its seed and limit, and ends the program behind a
// password kept as a setting.
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "input/keys.h"
#include "input/textentry.h"
#include "menus/menu.h"
#include "menus/menuitems.h"
#include "platform/settings.h"
#include "runtime/commands.h"
#include "runtime/idle.h"
#include "runtime/progerror.h"
#include "runtime/prompts.h"
#include "screen/gauges.h"
#include "screen/lcd.h"

namespace {

enum {
  T_COMPUTER_ESCAPE = 12,
  T_RANDOM_TEST = 91,
  T_ENTER_SEED = 92,
  T_RANDOM_SEED = 93,
  T_ENTER_LIMIT = 94,
  T_RANDOM_LIMIT = 95,
  T_DEBUG_MENU = 97,
  EXTRA_WIDE = 9,  // key type of a button three columns wide
  NUMBER_MAX = 10,
  PASSWORD_MAX = 19,
  HELP_TOPIC_DEBUG = 1004,
};

int RandomTestItem(int e, int k) {
  if (e == MI_SELECT) {
    test_mode = TEST_MODE_RANDOM;
    test_count = 0;
    std::srand(test_seed);
    if (!reporting_off) ToggleReporting();
    menu_running = 0;
  } else if (e == MI_ALTERNATE) {
    test_mode = 0;
  }
  DrawMenuValue(k, prompts[test_mode == TEST_MODE_RANDOM ? MT_ON : MT_OFF]);
  return 1;
}

// Asks for a new value of a number setting: a text that is not a number in
// 0..max beeps and keeps the old value, as a cancelled entry does.
bool AskNumber(int promptText, long max, long* value) {
  char text[NUMBER_MAX + 1] = "";
  int length = 0;
  if (!EditText(NUMBER_MAX, text, &length, FUNC_OK, prompts[promptText], nullptr, 0)) return false;
  text[length] = 0;
  if (ParseDebugNumber(text, max, value)) return true;
  ErrorBeep(0);
  return false;
}

// A number item: either half asks for a new value; the value is shown in
// decimal.
int NumberItem(int e, int k, int promptText, long max, long current, void (*set)(long)) {
  if (e == MI_SELECT || e == MI_ALTERNATE) {
    long v = 0;
    if (AskNumber(promptText, max, &v)) set(v);
    RedrawMenu();
    return 1;
  }
  char text[16];
  std::snprintf(text, sizeof text, "%ld", current);
  DrawMenuValue(k, text);
  return 1;
}
int SeedItem(int e, int k) {
  return NumberItem(e, k, T_ENTER_SEED, UINT16_MAX, test_seed, [](long v) { test_seed = static_cast<uint16_t>(v); });
}
int LimitItem(int e, int k) {
  return NumberItem(e, k, T_ENTER_LIMIT, INT_MAX, test_limit, [](long v) { test_limit = static_cast<int>(v); });
}

int PasswordItem(int e, int) {
  if (e != MI_SELECT) return 1;
  std::string password = DebugPassword();
  if (password.empty()) {
    ErrorBeep(0);  // no password set: the exit is off
    return 1;
  }
  char text[PASSWORD_MAX + 1] = "";
  int length = 0;
  if (EditText(PASSWORD_MAX, text, &length, FUNC_OK, "Password?", nullptr, 0) &&
      password == std::string(text, static_cast<size_t>(length))) {
    Shutdown(1, 1);
    menu_running = 0;
  }
  RedrawMenu();
  return 1;
}

int DebugCancelItem(int e, int) {
  if (e == MI_DRAW) {
    SetLcdCursor(0);
    SetLcdLine(0, 0, prompts[T_DEBUG_MENU], 0, 1, 0);
  } else if (e == MI_SELECT) {
    menu_running = 0;
  }
  return 1;
}

const MenuItemSTRUCT debug_items[] = {
    MENU_ONOFF(RandomTestItem, T_RANDOM_TEST, 0x10),
    MENU_ARROWS(SeedItem, T_RANDOM_SEED, 0x20),
    MENU_ARROWS(LimitItem, T_RANDOM_LIMIT, 0x30),
    MENU_BUTTON(PasswordItem, EXTRA_WIDE, 0x06, T_COMPUTER_ESCAPE),
    MENU_BUTTON(OkItem, SM_MENU_KEY, 0x48, MT_OK),
    MENU_BUTTON(DebugCancelItem, SM_MENU_KEY, 0x47, MT_CANCEL),
    MENU_BUTTON(HelpItem, SM_MENU_KEY, 0x46, MT_HELP),
};

}  // namespace

const MenuSTRUCT debug_menu = {HELP_TOPIC_DEBUG, debug_items};
const int debug_menu_items = MenuItemCount(debug_items);

std::string DebugPassword() {
  std::string value;
  if (!plat::GetSetting(kDebugPasswordKey, value)) return "";
  return value;
}

int ParseDebugNumber(const char* text, long max, long* value) {
  if (!text[0]) return 0;
  for (const char* p = text; *p; p++)
    if (*p < '0' || *p > '9') return 0;
  errno = 0;
  long v = std::strtol(text, nullptr, 10);
  if (errno == ERANGE || v > max) return 0;
  *value = v;
  return 1;
}

void RunDebugMenu() { RunMenu(&debug_menu, debug_menu_items, 1, 1); }
