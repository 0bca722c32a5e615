// The toolbox page: page 3 of the 5 x 9 layout, one key per tool or menu of
// the device. Each key holds the function's token and no label, so its face
// shows the function's own name (with its line breaks) and the settings menus
// are drawn highlighted; the colour groups the keys by kind. No key has a
// picture: the shipped data holds none.
//
// mktoolbox writes this table into data/VOC/Default/Toolbox.xfr; the tests
// check the shipped file against it.
#pragma once

#include <cstdint>

#include "runtime/commands.h"

namespace toolbox {

enum {
  LAYOUT = 1,        // 5 x 9
  NAME_TEXT = 1033,  // device text "TOOLBOX": the page's name
};

// Key colours (indexes of the key colour table).
enum {
  MODES = 7,     // pale yellow: modes, help and the device's own tools
  SETTINGS = 4,  // light blue: the settings menus and the saved settings
  MENUS = 1,     // lavender: the other menus
  CORE = 9,      // rose: the core vocabulary
  PAGES = 10,    // light orange: pages and activities
  POWER = 2,     // orange: power off
};

struct Key {
  uint8_t location;  // row << 4 | column
  uint8_t code;      // the function the key runs
  uint8_t colour;
};

inline constexpr Key kKeys[] = {
    // Row 0: modes, help, saving and the tools of the device.
    {0x00, FUNC_GOTO_PICTOLEX, MODES},
    {0x01, FUNC_GOTO_SPELL, MODES},
    {0x02, FUNC_HELP, MODES},
    {0x03, FUNC_SAVE_CHANGES, MODES},
    {0x04, FUNC_NOTEBOOK_MENU, MODES},
    {0x05, FUNC_CLOCK_MENU, MODES},
    {0x06, FUNC_CALCULATOR, MODES},
    {0x07, FUNC_MAINT_MENU, MODES},
    {0x08, FUNC_POWER_OFF, POWER},
    // Row 1: the settings menus and the three saved settings.
    {0x10, FUNC_SETTINGS_MENU, SETTINGS},
    {0x11, FUNC_SETTINGS_1, SETTINGS},
    {0x12, FUNC_SETTINGS_2, SETTINGS},
    {0x13, FUNC_SETTINGS_3, SETTINGS},
    {0x14, FUNC_SPEECH_MENU, SETTINGS},
    {0x15, FUNC_AUDITORY_PROMPT_MENU, SETTINGS},
    {0x16, FUNC_FEEDBACK_MENU, SETTINGS},
    {0x17, FUNC_OUTPUT_MENU, SETTINGS},
    {0x18, FUNC_SELECTION_TECHNIQUE_MENU, SETTINGS},
    // Row 2: the other menus.
    {0x20, FUNC_WORD_PREDICT_MENU, SETTINGS},
    {0x21, FUNC_DICTIONARY_MENU, MENUS},
    {0x22, FUNC_TRANSFER_MEMORY_MENU, MENUS},
    {0x23, FUNC_IR_SETUP_MENU, MENUS},
    {0x24, FUNC_REVIEW_VOCAB_MENU, MENUS},
    {0x25, FUNC_CHOOSE_OVERLAY_MENU, MENUS},
    {0x26, FUNC_DYNAMIC_ACTIVITY_MENU, MENUS},
    {0x27, FUNC_ONLINE_MANUAL, MODES},
    {0x28, FUNC_LESSON_PLAN, MODES},
    // Row 3: the core vocabulary.
    {0x30, FUNC_STORE_CORE, CORE},
    {0x31, FUNC_EDIT_CORE, CORE},
    {0x32, FUNC_ERASE_CORE, CORE},
    {0x33, FUNC_INSERT_TOOL, CORE},
    {0x34, FUNC_ASSIGN_CORE_KEYS, CORE},
    {0x35, FUNC_SWAP_CORE_KEYS, CORE},
    // Row 4: pages and activities.
    {0x40, FUNC_CREATE_PAGE, PAGES},
    {0x41, FUNC_MODIFY_PAGE, PAGES},
    {0x42, FUNC_PAGE_MENU, PAGES},
    {0x43, FUNC_SWAP_PAGE_KEYS, PAGES},
    {0x44, FUNC_DELETE_PAGE, PAGES},
    {0x45, FUNC_CREATE_ACTIVITY, PAGES},
    {0x46, FUNC_MODIFY_ACTIVITY, PAGES},
};

}  // namespace toolbox
