// The ids of the desktop menu commands: the menu bar sends them, the accelerator
// tables map keys to them, the window procedure and the desktop shell act on
// them. The window procedure handles the 40000s itself and hands the rest
// (IsDesktopToolCommand) to the shell.
#pragma once

enum DesktopCommand : int {
  CMD_NEW = 32700,
  CMD_OPEN = 32701,
  CMD_SAVE = 32702,
  CMD_SAVE_AND_OPEN = 32703,
  CMD_SET_GRAPHICS_PROGRAM = 32704,
  CMD_SET_WORD_PROCESSOR = 32705,
  CMD_SET_COMM_PORT = 32706,
  CMD_UNDO = 32707,
  CMD_CUT = 32708,
  CMD_COPY = 32709,
  CMD_PASTE = 32710,
  CMD_CLEAR = 32711,
  CMD_SELECT_ALL = 32712,
  CMD_FIND = 32713,
  CMD_FIND_NEXT = 32714,
  CMD_SCREEN_CAPTURE = 32715,
  CMD_MAIL_XFR_FILE = 32716,
  CMD_MEMORY_TRANSFER = 32718,
  CMD_MEMORY_TRANSFER_2 = 32719,  // greyed with CMD_MEMORY_TRANSFER while a device menu runs
  CMD_RETURN_TO_DEVICE = 32720,
  CMD_MAIL_SCREEN_CAPTURE = 32721,
  CMD_VIEW_CORE_KEYS = 32722,
  CMD_LOOK_UP_LOCATION = 32724,
  CMD_TOGGLE_OUTPUT_LABELS = 32726,
  CMD_WRITE_WITH_ICONS = 32727,
  CMD_VIEW_ACTIVITY = 32728,
  CMD_VIEW_PAGE = 32729,
  CMD_CORE_STARTS_WITH = 32730,
  CMD_CORE_ENDS_WITH = 32731,
  CMD_CORE_CONTAINS = 32732,
  CMD_DYNAMIC_STARTS_WITH = 32733,
  CMD_DYNAMIC_ENDS_WITH = 32734,
  CMD_DYNAMIC_CONTAINS = 32735,
  CMD_MAIL_VOCABULARY_FILE = 32736,
  CMD_TOGGLE_WELCOME = 32737,
  CMD_WELCOME_MESSAGE = 32738,
  CMD_HELP = 32739,
  CMD_TOGGLE_SEQUENCE_CHOICES = 32764,

  CMD_EXIT = 40001,
  CMD_GO_TO_TOOLBOX = 40002,
  CMD_TOGGLE_MENU_BAR = 40003,
  CMD_USER_KEY_1 = 40004,
  CMD_USER_KEY_2 = 40005,
  CMD_SETUP_KEY = 40006,
  CMD_ABOUT = 40008,
};

// The commands that leave the device's screen and the work in hand alone:
// desktop dialogs and settings, help, capture, mail, quitting, and the keys the
// device reads as its own (toolbox, user keys). Every other command opens a
// device screen or the vocabulary display over the device, and is refused while
// the device has something of its own open (bDeviceAtRest).
constexpr bool bCommandSafeInAnyState(int id) {
  switch (id) {
    case CMD_NEW:
    case CMD_OPEN:
    case CMD_SAVE:
    case CMD_SAVE_AND_OPEN:
    case CMD_SET_GRAPHICS_PROGRAM:
    case CMD_SET_WORD_PROCESSOR:
    case CMD_TOGGLE_SEQUENCE_CHOICES:
    case CMD_TOGGLE_WELCOME:
    case CMD_TOGGLE_OUTPUT_LABELS:
    case CMD_SCREEN_CAPTURE:
    case CMD_MAIL_XFR_FILE:
    case CMD_MAIL_SCREEN_CAPTURE:
    case CMD_MAIL_VOCABULARY_FILE:
    case CMD_HELP:
    case CMD_WELCOME_MESSAGE:
    case CMD_ABOUT:
    case CMD_EXIT:
    case CMD_GO_TO_TOOLBOX:
    case CMD_USER_KEY_1:
    case CMD_USER_KEY_2:
    case CMD_TOGGLE_MENU_BAR: return true;
    default: return false;
  }
}

// The commands the desktop shell acts on (OnMenuCommand).
constexpr bool IsDesktopToolCommand(int id) {
  return (id >= CMD_NEW && id <= CMD_VIEW_CORE_KEYS) || id == CMD_LOOK_UP_LOCATION ||
         (id >= CMD_TOGGLE_OUTPUT_LABELS && id <= CMD_HELP) || id == CMD_TOGGLE_SEQUENCE_CHOICES;
}
