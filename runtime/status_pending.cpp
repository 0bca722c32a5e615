// Stand-ins for the calls of the status record and the INI settings into
// modules that are not built yet.
#include <cstring>

#include "platform/platform.h"
#include "platform/script.h"
#include "runtime/globals.h"
#include "runtime/status.h"

// Until the menu engine lands: no menu runs; a box takes the scripted answer
// (or its default button) through the host.
int menu_running = 0;
void RunMenu(const MenuSTRUCT*, int, int, int) {}
int ShowMessageBox(int set, const char* text) {
  static const int buttons[4] = {plat::BOX_OKCANCEL, plat::BOX_OK, plat::BOX_YESNO, plat::BOX_OK};
  int b = set >= 0 && set < 4 ? buttons[set] : plat::BOX_OK;
  int a = plat::HaveHost() ? plat::host().MessageBox(text, "", b, 0) : plat::ScriptedMessageBox(text, b);
  if (set == 2) return a == plat::ANSWER_YES ? 6 : 0;
  return set == 3 || a == plat::ANSWER_CANCEL ? 2 : 1;
}
int OkItem(int event, int) {
  if (event == MI_SELECT) menu_running = 0;
  return 1;
}
int HelpItem(int, int) { return 1; }
int CancelItem(int event, int) {
  if (event == MI_SELECT) status = status_backup, menu_running = 0;
  return 1;
}

// Until the message-window text and the label fonts land.
int SetLcdLine(int, int, const char* text, int length, int, int) {
  return length ? length : static_cast<int>(std::strlen(text));
}
void SetLcdCursor(int) {}
void DrawKeyText(int, int, const char*, int, int, int) {}

// Until the selection techniques land.
void StopScanning() {}

// Until the user areas land: the factory user keys, SETUP-KEY and CHOOSE-ACTIVITY.
void ApplyAreaSettings(int) {}
void SetDefaultUserKeys(StatusSTRUCT& r) {
  const uint8_t key2[5] = {252, 101, 0, 0, 0}, key1[5] = {252, 43, 0, 0, 0};
  std::memcpy(r.user_key2(), key2, 5);
  std::memcpy(r.user_key1(), key1, 5);
}

// Until word prediction lands: its defaults, English, synthesizer kind 0.
void SetWordPredictionDefaults(StatusSTRUCT& r) {
  r.set_wp_on(0);
  r.set_wp_recent(5);
  r.set_wp_large(0);
  r.set_wp_highlight(245);
  r.set_wp_text(0);
  std::memset(r.wp_delete_cmd(), 0, 20);
  std::strcpy(r.wp_delete_cmd(), "\033BACKSPACE.");
}
int LANG = 0;
int LangSynthKind() { return 0; }

// Until the voices land: the factory voices of the default synthesizer.
int SetDefaultVoiceSettings() {
  status.set_main_voice(0x4220);
  status.set_prompt_voice(0x3121);
  return 1;
}

// Until the hardware hooks land: the codec has no registers on the PC.
int CodecWrite(int, int) { return 1; }
