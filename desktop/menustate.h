// The menu bar's greys as the device's state sets them, and the refusal of a
// command that is grey when it arrives.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/platform.h"

// The high word of a command's wParam when the accelerator table gave it.
enum : uint32_t { COMMAND_FROM_KEY = 1 };

// The Vocabulary menu's grey state (a command's: bMenuItemGrey).
bool bVocabularyMenuGrey();
void SetMenuCommandGrey(int id, bool grey);
// Brings the bar's greys up to the device's state: Memory Transfer and the
// Vocabulary menu while a device menu runs, Memory Transfer and the setup key
// while icons are chosen on the strip, Memory Transfer while a text is typed.
// Only changes reach the window.
void UpdateDeviceStateMenus();
// A command given while it is greyed, or from a greyed menu of the bar (a
// key: while the command itself is grey), is not carried out: true, and the
// transcript says so.
bool RefuseMenuCommand(int id, bool fromKey);
// The menu table with the greys of now, for attaching the bar again.
std::vector<plat::MenuItem> DesktopMenuBarAsShown();
