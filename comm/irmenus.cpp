// The infrared menus: IR SETUP MENU (devices), its function menu, the
// ADVANCED INFRARED SETUP MENU, and the picker of the IR command's device and
// function.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "comm/infrared.h"
#include "input/keys.h"
#include "input/textentry.h"
#include "menus/menuitems.h"
#include "runtime/buffers.h"
#include "runtime/idle.h"
#include "runtime/progerror.h"
#include "runtime/prompts.h"
#include "runtime/status.h"
#include "screen/keydraw.h"
#include "screen/labelfont.h"
#include "screen/lcd.h"
#include "screen/screen.h"
#include "vocab/database.h"

namespace {

// The TEXT_ values are indexes into prompts. The panel sizes are pixels, while LIST_ROWS and
// PICKER_COLUMNS count cells and keys.
enum {
  TEXT_OUTPUT_MENU = 80,
  TEXT_MODIFY_AS_NEEDED = 81,
  TEXT_CHOOSE_OUTPUT = 121,
  TEXT_MORE_ITEMS = 561,
  TEXT_NAME_USED = 718,
  TEXT_SELECT_FUNCTION = 719,
  TEXT_SELECT_DEVICE = 721,
  TEXT_IR_SETUP = 722,
  TEXT_SPELL_NEW_NAME = 724,
  TEXT_RENAME_DEVICE = 727,
  TEXT_SPELL_DEVICE = 728,
  TEXT_ADD_DEVICE = 730,
  TEXT_DELETE_DEVICE = 737,
  TEXT_SPELL_FUNCTION = 738,
  TEXT_TOO_MANY_FUNCTIONS = 745,
  TEXT_ADD_FUNCTION = 746,
  TEXT_RENAME_FUNCTION = 747,
  TEXT_RELEARN = 749,
  TEXT_ADVANCED = 753,
  TEXT_UNIT = 754,
  TEXT_PHONE_UNIT = 757,
  TEXT_PHONE_BAUD = 758,
  TEXT_IRR_UNIT = 759,
  TEXT_PROTOCOL = 760,
  TEXT_MODIFY_DEVICE = 806,
  TEXT_CREATE_DEVICES = 807,
  TEXT_FUNCTIONS_OF = 808,
  TEXT_DEVICE_LIST = 809,
  TEXT_FUNCTION_LIST = 810,
  TEXT_DEVICE = 811,
  TEXT_FUNCTION = 812,
  TEXT_DELETE_FUNCTION = 813,
  TEXT_TEST_SIGNAL = 814,
  TEXT_REALLY_DELETE = 815,
  TEXT_TOO_MANY_DEVICES = 816,
  FUNC_OK_CODE = 45,
  WIDE = 9,
  LCD_LINE_MAX = 51,
  HELP_SETUP = 1008,
  HELP_FUNCTIONS = 1007,
  HELP_ADVANCED = 1009,
  HELP_PICKER = 1010,
  PANEL_X = 300,
  PANEL_Y = 254,
  PANEL_H = 244,
  DEVICE_PANEL_W = 150,
  FUNCTION_PANEL_W = 404,
  LIST_ROWS = 16,
  PICKER_COLUMNS = 9,
};

// Review rows and columns of the list panels: 8 x 12 cells.
int ColumnX(int column) { return column * 8 + 8; }
int RowY(int row) { return row * 12 + 154; }

void Lines(const char* first, const char* second) {
  SetLcdCursor(0);
  SetLcdLine(0, 0, first, 0, 1, 0);
  SetLcdLine(1, 0, second, 0, 0, 0);
}

// A name typed by the user: upper case, at most 15 characters. False on Cancel.
bool AskName(char* name, const char* prompt) {
  // The name passed in is the text first offered for editing, so a caller that asks again after a
  // refused name shows what was typed before.
  int len = static_cast<int>(std::strlen(name));
  if (!EditText(IRNAMELEN, name, &len, FUNC_OK_CODE, prompt, nullptr, 0)) return false;
  name[std::min(len, static_cast<int>(IRNAMELEN))] = 0;
  // The cast to unsigned char is needed: toupper is undefined for the negative values a plain char
  // can have.
  for (char* p = name; *p; p++) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
  return true;
}

// The key is two bytes: device and function number for a function, IR_NAME_KEY and device number
// for a device's name. The length is passed along because the data may hold zero bytes.
bool Store(const uint8_t* key, const std::string& data, bool replace) {
  int r = replace ? ReplaceMessage(IR_AREA, key, 2, data.data(), static_cast<int>(data.size()), nullptr, nullptr, 0, 0,
                                   nullptr, 0)
                  : StoreMessage(IR_AREA, key, 2, data.data(), static_cast<int>(data.size()), nullptr, nullptr, 0, 0,
                                 nullptr, 0);
  return r == DB_OK;
}

bool bDeviceStored(int d) {
  char name[IRNAMELEN + 1];
  return GetIrDeviceName(d, name) == 1;
}

bool bFunctionStored(int d, int f) {
  char name[IRNAMELEN + 1];
  return GetIrFunctionName(d, f, name) == 1;
}

// The stored number after (dir 1) or before (dir -1) current, IR_NONE after a
// whole round without one.
int Step(int current, int dir, bool (*stored)(int)) {
  // Numbers wrap at 256 and those from IR_NUMBERS up are skipped. The current number is tested
  // last, so a lone entry leads back to itself. A start at 255 going up tests 0 first and so finds
  // the lowest stored number.
  int n = current;
  for (int i = 0; i < 256; i++) {
    n = (n + dir + 256) % 256;
    if (n < IR_NUMBERS && stored(n)) return n;
  }
  return IR_NONE;
}

// Step takes a plain function of one number, so the device comes from ir_device.
bool FunctionOfCurrent(int f) { return bFunctionStored(ir_device, f); }

void Panel(int width, int title, const std::vector<std::string>& names) {
  DrawBevelBox(PANEL_X, PANEL_Y, width, PANEL_H);
  FillScreenRect(PANEL_X + 4, PANEL_Y + 4, PANEL_X + width - 5, PANEL_Y + PANEL_H - 5, COLOR_WHITE);
  // Column 37 and row 9 give x = 37 * 8 + 8 = 304 and y = 9 * 12 + 154 = 262, just inside the
  // panel's corner at 300, 254. Moving the panel means changing these cell numbers as well.
  DrawSmallText(ColumnX(37), RowY(9), COLOR_BLACK, COLOR_WHITE, prompts[title], 0, 0);
  for (size_t i = 0; i < names.size(); i++) {
    // Names run down a column of 16 rows and then go on 16 cells to the right. Name 20 falls in
    // column 38 + 16 = 54 and row 11 + 4 = 15.
    int column = 38 + static_cast<int>(i) / LIST_ROWS * LIST_ROWS, row = 11 + static_cast<int>(i) % LIST_ROWS;
    DrawSmallText(ColumnX(column), RowY(row), COLOR_BLACK, COLOR_WHITE, names[i].c_str(), 0, 0);
  }
}

void DrawDeviceList() {
  std::vector<std::string> names;
  char name[IRNAMELEN + 1];
  // Device names are stored under IR_NAME_KEY with the device number as second key byte, so
  // listing that key lists the devices.
  for (int d : IrNumbers(IR_NAME_KEY))
    if (GetIrDeviceName(d, name)) names.push_back(name);
  Panel(DEVICE_PANEL_W, TEXT_DEVICE_LIST, names);
}

void DrawFunctionList() {
  std::vector<std::string> names;
  char name[IRNAMELEN + 1];
  for (int f : IrNumbers(ir_device))
    if (GetIrFunctionName(ir_device, f, name)) names.push_back(name);
  // The panel has room for three columns, starting at x = 312, 440 and 568; names past the 48th
  // are not drawn, though the arrows still reach them.
  if (names.size() > 3 * LIST_ROWS) names.resize(3 * LIST_ROWS);
  Panel(FUNCTION_PANEL_W, TEXT_FUNCTION_LIST, names);
}

std::string CurrentDeviceName() {
  char name[IRNAMELEN + 1] = "";
  GetIrDeviceName(ir_device, name);
  return name;
}

void FunctionMenuLines() {
  char line[LCD_LINE_MAX + 8];
  int n = std::snprintf(line, sizeof line, prompts[TEXT_FUNCTIONS_OF], CurrentDeviceName().c_str());
  // snprintf returns the full length wanted, so this also notices a text that was already cut by
  // the buffer. The display line takes 51 characters.
  if (n > LCD_LINE_MAX) {
    ProgramError("strlen(buf) < sizeof(buf)", __FILE__, __LINE__);
    line[LCD_LINE_MAX] = 0;
  }
  Lines(prompts[TEXT_IR_SETUP], line);
}

bool Confirm(const std::string& name) {
  char text[MAX_MSGBOX_LEN];
  std::snprintf(text, sizeof text, prompts[TEXT_REALLY_DELETE], name.c_str());
  return ShowMessageBox(MSGBOX_YESNO, text) == MSGBOX_RESULT_YES;
}

// The parts of a function's record data: name, second text, signal.
struct FunctionData {
  // The signal is held in a std::string for its stored length, as it may contain zero bytes.
  std::string name, second, signal;
};
// A function that is not stored gives three empty parts. The second text is looked for in the
// fixed devices alone; for the others it stays empty.
FunctionData ReadFunction(int d, int f) {
  FunctionData out;
  char name[IRNAMELEN + 1];
  if (!GetIrFunctionName(d, f, name)) return out;
  out.name = name;
  char* message = nullptr;
  const uint8_t key[2] = {static_cast<uint8_t>(d), static_cast<uint8_t>(f)};
  int r = LookupMessage(IR_AREA, key, 2, &message);
  if (r >= 0 && message && bFixedIrDevice(d)) {
    // Copied with its length, since the zero bytes inside separate the parts and a plain C string
    // would end at the first.
    std::string data(message, static_cast<size_t>(r));
    size_t a = data.find('\0');
    if (a != std::string::npos) {
      size_t b = data.find('\0', a + 1);
      // The second text lies between the first two zero bytes. With the name "TV" and the text
      // "abc", a is 2 and b is 6, so 3 characters are taken from position 3. Without a second zero
      // byte the rest of the data is taken.
      out.second = data.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
    }
  }
  // The message block belongs to this function once LookupMessage has filled it in, so it is freed
  // whether or not it was used.
  if (message) BufFree(&message);
  out.signal = IrFunctionSignal(d, f);
  return out;
}

// Stores a learned record as function f: false (told) when it does not fit.
bool StoreSignal(int f, const std::string& name, char* record, bool replace) {
  // The record stays the caller's to free, stored or not. It has to pass two limits: with the name
  // and 14 more bytes it must stay below the 8K buffer, and alone it may not exceed IR_RECORD_MAX.
  int bytes = IrRecordBytes(record, IR_RECORD_BYTES);
  if (bytes + IRNAMELEN + 10 + 4 >= BUF8K_SIZE || bytes > IR_RECORD_MAX) {
    ProgramError("length + IRNAMELEN + 10 + 4 < BUF8K", __FILE__, __LINE__);
    return false;
  }
  const uint8_t key[2] = {static_cast<uint8_t>(ir_device), static_cast<uint8_t>(f)};
  if (!Store(key, IrFunctionData(ir_device, name, "", record, bytes), replace)) {
    ShowMessageBox(MSGBOX_OK, "Not enough memory to store signal.");
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// The function menu.

int start_with_add = 0;

// Acts on MI_SELECT alone; other events return at once. The function number is reserved in no way
// while the user types and the signal is learned: the record is first written by StoreSignal at
// the end.
int AddFunctionItem(int e, int) {
  if (e != MI_SELECT) return 1;
  // Nothing can be learned into a fixed device, nor without a current device.
  if (bFixedIrDevice(ir_device) || ir_device == IR_NONE) {
    ErrorBeep(0);
    return 1;
  }
  int f = FindFreeIrSlot(0);
  // Two kinds of failure: a full list is explained in a message, while a negative result gives
  // just a beep.
  if (f == IR_SLOT_LIMIT) {
    ErrorBeep(0);
    ShowMessageBox(MSGBOX_OK, prompts[TEXT_TOO_MANY_FUNCTIONS]);
    RedrawMenu();
    return 1;
  }
  if (f < 0) {
    ErrorBeep(0);
    return 1;
  }
  char prompt[LCD_LINE_MAX + 16];
  std::snprintf(prompt, sizeof prompt, prompts[TEXT_SPELL_FUNCTION], CurrentDeviceName().c_str());
  char name[IRNAMELEN + 1] = "";
  for (;;) {
    bool ok = AskName(name, prompt);
    // An empty name counts as Cancel.
    if (!ok || !name[0]) {
      RedrawMenu();
      return 1;
    }
    // A name already in use is refused, and the question comes back with that name still in the
    // field.
    if (!bIsIrNameUsed(0, name)) break;
    ShowMessageBox(MSGBOX_OK, prompts[TEXT_NAME_USED]);
  }
  if (char* rec = LearnIrSignal(name)) {
    // The new function becomes the current one after it has been stored, so a failed store leaves
    // the selection as it was. The learned block is freed in both cases.
    if (StoreSignal(f, name, rec, false)) ir_function = f;
    BufFree(&rec);
  }
  RedrawMenu();
  return 1;
}

int RenameFunctionItem(int e, int) {
  if (e != MI_SELECT) return 1;
  if (ir_device == IR_NONE || ir_function == IR_NONE || !bFunctionStored(ir_device, ir_function)) {
    ErrorBeep(0);
    return 1;
  }
  // Read before anything is written: the name is part of the same record as the signal, so a
  // rename writes the whole record anew from these parts.
  FunctionData old = ReadFunction(ir_device, ir_function);
  std::string prompt = std::string(prompts[TEXT_SPELL_NEW_NAME]) + old.name;
  // The old name is added to the prompt, which is cut to what the display line holds.
  if (prompt.size() > LCD_LINE_MAX) {
    ProgramError("strlen(display_buff) <= LCDWIDTH_SM", __FILE__, __LINE__);
    prompt.resize(LCD_LINE_MAX);
  }
  char name[IRNAMELEN + 1] = "";
  for (;;) {
    if (!AskName(name, prompt.c_str()) || !name[0]) {
      RedrawMenu();
      return 1;
    }
    if (!bIsIrNameUsed(0, name)) break;
    ShowMessageBox(MSGBOX_OK, prompts[TEXT_NAME_USED]);
  }
  // The fixed devices keep their second text; a signal stays after the new name.
  const uint8_t key[2] = {static_cast<uint8_t>(ir_device), static_cast<uint8_t>(ir_function)};
  std::string data =
      IrFunctionData(ir_device, name, old.second, old.signal.data(), static_cast<int>(old.signal.size()));
  if (!Store(key, data, true)) ShowMessageBox(MSGBOX_OK, "Not enough memory to rename function.");
  ir_function = 0;
  RedrawMenu();
  return 1;
}

int DeleteFunctionItem(int e, int) {
  if (e != MI_SELECT) return 1;
  if (bFixedIrDevice(ir_device) || ir_device == IR_NONE || ir_function == IR_NONE) return 1;
  char name[IRNAMELEN + 1];
  if (!GetIrFunctionName(ir_device, ir_function, name)) return 1;
  if (Confirm(name)) {
    // The entry is gone after this call, so ir_function has to be moved before the redraw shows
    // it.
    DeleteIrEntry(ir_device, ir_function);
    ir_function = 0;
    // Function 0 is taken if it is stored, otherwise the next one from 1 up. With no function left
    // the result is IR_NONE, which the other items test for.
    if (!bFunctionStored(ir_device, 0)) ir_function = Step(0, 1, FunctionOfCurrent);
  }
  RedrawMenu();
  return 1;
}

// The name stays and the signal is replaced. If learning yields no record, the old one remains
// untouched.
int RelearnItem(int e, int) {
  if (e != MI_SELECT) return 1;
  char name[IRNAMELEN + 1];
  if (ir_function == IR_NONE || bFixedIrDevice(ir_device) || !GetIrFunctionName(ir_device, ir_function, name)) {
    ErrorBeep(0);
    return 1;
  }
  if (char* rec = LearnIrSignal(name)) {
    // The result can be ignored: StoreSignal reports its own failure, and the selection does not
    // change here.
    StoreSignal(ir_function, name, rec, true);
    BufFree(&rec);
  }
  RedrawMenu();
  return 1;
}

int TestSignalItem(int e, int) {
  if (e != MI_SELECT) return 1;
  // Device 0 is refused here along with an empty selection.
  if (ir_function == IR_NONE || ir_device == 0 || ir_device == IR_NONE || !bFunctionStored(ir_device, ir_function)) {
    ErrorBeep(0);
    return 1;
  }
  SendIrFunction(ir_device, ir_function);
  return 1;
}

// The arrows walk through the stored functions of the current device in both directions, wrapping
// at the ends. On a draw the item also paints the display lines and the list panel.
int FunctionValueItem(int e, int k) {
  if (e == MI_ALTERNATE) ir_function = Step(ir_function, 1, FunctionOfCurrent);
  if (e == MI_SELECT) ir_function = Step(ir_function, -1, FunctionOfCurrent);
  if (e == MI_DRAW) {
    FunctionMenuLines();
    DrawFunctionList();
  }
  char name[IRNAMELEN + 1] = "";
  GetIrFunctionName(ir_device, ir_function, name);
  DrawMenuValue(k, WrapIrName(name).c_str());
  if (e == MI_DRAW && start_with_add) {
    // Cleared before the call, because AddFunctionItem redraws the menu and so comes back to this
    // item; with the flag still set it would start adding again.
    start_with_add = 0;
    AddFunctionItem(MI_SELECT, 0x10);
  }
  return 1;
}

// The value item is drawn last: a menu opened for a new device starts
// "Add A Function" once it is all drawn.
const MenuItemSTRUCT function_items[] = {
    MENU_BUTTON(AddFunctionItem, WIDE, 0x10, TEXT_ADD_FUNCTION),
    MENU_BUTTON(RenameFunctionItem, WIDE, 0x20, TEXT_RENAME_FUNCTION),
    MENU_BUTTON(DeleteFunctionItem, WIDE, 0x30, TEXT_DELETE_FUNCTION),
    MENU_BUTTON(RelearnItem, WIDE, 0x40, TEXT_RELEARN),
    MENU_BUTTON(TestSignalItem, WIDE, 0x43, TEXT_TEST_SIGNAL),
    MENU_HELP_OK_CANCEL(CancelItem),
    MENU_ARROWS(FunctionValueItem, TEXT_FUNCTION, 0x03),
};
const MenuSTRUCT function_menu = {HELP_FUNCTIONS, function_items};

// ---------------------------------------------------------------------------
// IR SETUP MENU.

void SetupLines() { Lines(prompts[TEXT_IR_SETUP], prompts[TEXT_CREATE_DEVICES]); }

// Runs the function menu inside the device menu. RunMenu works on the globals crnt_menu, menuitems
// and menu_running, so they are saved here and put back afterwards; without that the device menu
// could not go on.
void OpenFunctionMenu(bool add) {
  const MenuSTRUCT* saved_menu = crnt_menu;
  int saved_items = menuitems, saved_running = menu_running;
  // A number that is not stored for this device moves on to the next stored one. IR_NONE is left
  // alone, as a new device has no functions yet.
  if (ir_function != IR_NONE && !bFunctionStored(ir_device, ir_function))
    ir_function = Step(ir_function, 1, FunctionOfCurrent);
  // Must be set before RunMenu, since the flag is used up during the first drawing of the menu.
  start_with_add = add;
  RunMenu(&function_menu, MenuItemCount(function_items), 0, 1);
  crnt_menu = saved_menu;
  menuitems = saved_items;
  menu_running = saved_running;
  SetupLines();
  RedrawMenu();
}

// Stores the name first and then goes straight on to the function menu, where the first function
// is asked for. Leaving that menu early keeps the device, without functions.
int AddDeviceItem(int e, int) {
  if (e != MI_SELECT) return 1;
  int d = FindFreeIrSlot(1);
  if (d == IR_SLOT_LIMIT) {
    ErrorBeep(0);
    ShowMessageBox(MSGBOX_OK, prompts[TEXT_TOO_MANY_DEVICES]);
    RedrawMenu();
    return 1;
  }
  if (d < 0) {
    ErrorBeep(0);
    return 1;
  }
  char name[IRNAMELEN + 1] = "";
  for (;;) {
    if (!AskName(name, prompts[TEXT_SPELL_DEVICE]) || !name[0]) {
      RedrawMenu();
      return 1;
    }
    if (!bIsIrNameUsed(1, name)) break;
    ShowMessageBox(MSGBOX_OK, prompts[TEXT_NAME_USED]);
  }
  // The record of a device holds its name and nothing else; its functions are stored under keys
  // that begin with the device number.
  const uint8_t key[2] = {IR_NAME_KEY, static_cast<uint8_t>(d)};
  if (!Store(key, name, false)) {
    ShowMessageBox(MSGBOX_OK, "Not enough memory to store new device.");
    RedrawMenu();
    return 1;
  }
  ir_device = d;
  // There is no function to show yet; AddFunctionItem sets the number once a signal has been
  // stored.
  ir_function = IR_NONE;
  OpenFunctionMenu(true);
  return 1;
}

// Fixed devices are let in here. Adding, deleting and relearning refuse them in the function menu
// itself, while renaming a function is allowed.
int ModifyDeviceItem(int e, int) {
  if (e != MI_SELECT) return 1;
  if (ir_device == IR_NONE || !bDeviceStored(ir_device)) {
    ErrorBeep(0);
    return 1;
  }
  OpenFunctionMenu(false);
  return 1;
}

int DeleteDeviceItem(int e, int) {
  if (e != MI_SELECT) return 1;
  // Tested before the check for a stored device, so a fixed device gives a beep and a missing one
  // gives no sign.
  if (bFixedIrDevice(ir_device)) {
    ErrorBeep(0);
    return 1;
  }
  if (ir_device == IR_NONE || !bDeviceStored(ir_device)) return 1;
  if (Confirm(CurrentDeviceName())) {
    DeleteIrDevice(ir_device);
    // The lowest stored device takes over, or IR_NONE when none is left. The function number
    // belonged to the deleted device and starts again at 0.
    ir_device = Step(255, 1, bDeviceStored);
    ir_function = 0;
  }
  RedrawMenu();
  return 1;
}

// Replacing the name record is enough: the functions are found by the device number, which does
// not change.
int RenameDeviceItem(int e, int) {
  if (e != MI_SELECT) return 1;
  if (bFixedIrDevice(ir_device) || ir_device == IR_NONE || !bDeviceStored(ir_device)) {
    ErrorBeep(0);
    return 1;
  }
  std::string prompt = std::string(prompts[TEXT_SPELL_NEW_NAME]) + CurrentDeviceName();
  char name[IRNAMELEN + 1] = "";
  for (;;) {
    if (!AskName(name, prompt.c_str()) || !name[0]) {
      RedrawMenu();
      return 1;
    }
    if (!bIsIrNameUsed(1, name)) break;
    ErrorBeep(0);
    ShowMessageBox(MSGBOX_OK, prompts[TEXT_NAME_USED]);
  }
  const uint8_t key[2] = {IR_NAME_KEY, static_cast<uint8_t>(ir_device)};
  if (!Store(key, name, true)) ShowMessageBox(MSGBOX_OK, "Not enough memory to rename device.");
  RedrawMenu();
  return 1;
}

int DeviceValueItem(int e, int k) {
  // The right half steps back, the left half on.
  if (e == MI_SELECT) ir_device = Step(ir_device, -1, bDeviceStored);
  if (e == MI_ALTERNATE) ir_device = Step(ir_device, 1, bDeviceStored);
  // A function number means nothing for another device, so a press of the arrows resets it.
  // OpenFunctionMenu later moves on to a stored function if 0 is not one.
  if (e != MI_DRAW) ir_function = 0;
  if (e == MI_DRAW) {
    SetupLines();
    DrawDeviceList();
  }
  DrawMenuValue(k, WrapIrName(CurrentDeviceName().c_str()).c_str());
  return 1;
}

const MenuItemSTRUCT setup_items[] = {
    MENU_ARROWS(DeviceValueItem, TEXT_DEVICE, 0x03),
    MENU_BUTTON(AddDeviceItem, WIDE, 0x10, TEXT_ADD_DEVICE),
    MENU_BUTTON(ModifyDeviceItem, WIDE, 0x20, TEXT_MODIFY_DEVICE),
    MENU_BUTTON(DeleteDeviceItem, WIDE, 0x30, TEXT_DELETE_DEVICE),
    MENU_BUTTON(RenameDeviceItem, WIDE, 0x40, TEXT_RENAME_DEVICE),
    MENU_HELP_OK_CANCEL(CancelItem),
};
const MenuSTRUCT setup_menu = {HELP_SETUP, setup_items};

// ---------------------------------------------------------------------------
// ADVANCED INFRARED SETUP MENU.

int UnitStep(int v, int e) { return e == MI_SELECT ? (v + 1) % 4 : e == MI_ALTERNATE ? (v + 3) % 4 : v; }

// As the first item of the menu it also writes the display lines on a draw.
int UnitItem(int e, int k) {
  if (e == MI_DRAW) Lines(prompts[TEXT_ADVANCED], prompts[TEXT_MODIFY_AS_NEEDED]);
  // The unit is kept as 0..3 and shown as 1..4. MI_SELECT goes up and MI_ALTERNATE down, the
  // latter by adding 3 modulo 4, so 0 becomes 3. On a draw UnitStep returns the value unchanged,
  // and the same value is written back.
  status.set_ir_unit(UnitStep(status.ir_unit(), e));
  DrawMenuValue(k, std::to_string(status.ir_unit() + 1).c_str());
  return 1;
}
int PhoneUnitItem(int e, int k) {
  status.set_phone_unit(UnitStep(status.phone_unit(), e));
  DrawMenuValue(k, std::to_string(status.phone_unit() + 1).c_str());
  return 1;
}
int PhoneBaudItem(int e, int k) {
  // There are two rates, so both halves of the arrows do the same: they switch to the other one.
  if (e != MI_DRAW) status.set_phone_baud(!status.phone_baud());
  DrawMenuValue(k, status.phone_baud() ? "1200" : "300");
  return 1;
}
int IrrUnitItem(int e, int k) {
  if (e != MI_DRAW) status.set_irr_unit(!status.irr_unit());
  DrawMenuValue(k, status.irr_unit() ? "2" : "1");
  return 1;
}
// Each half sets its own value instead of switching, so a second press on the same half changes
// nothing. The setting decides whether SendIrPacket builds packets or writes the bytes raw.
int ProtocolItem(int e, int k) {
  if (e == MI_SELECT) status.set_irr_packet(0);
  if (e == MI_ALTERNATE) status.set_irr_packet(1);
  DrawMenuValue(k, status.irr_packet() ? "PACKET" : "PIPELINE");
  return 1;
}

const MenuItemSTRUCT advanced_items[] = {
    MENU_ARROWS(UnitItem, TEXT_UNIT, 0x00),
    MENU_ARROWS(PhoneUnitItem, TEXT_PHONE_UNIT, 0x10),
    MENU_ARROWS(PhoneBaudItem, TEXT_PHONE_BAUD, 0x20),
    MENU_ARROWS(IrrUnitItem, TEXT_IRR_UNIT, 0x30),
    MENU_ARROWS(ProtocolItem, TEXT_PROTOCOL, 0x40),
    MENU_HELP_OK_CANCEL(CancelItem),
};
const MenuSTRUCT advanced_menu = {HELP_ADVANCED, advanced_items};

// ---------------------------------------------------------------------------
// The picker.

uint8_t* picker_numbers = nullptr;
// State of the one running picker, filled by ChooseIrFunction and read by the key handlers. A
// negative picker_device means that devices are being chosen, otherwise functions of that device.
// picker_choice stays -1 until a key is picked.
int picker_count = 0, picker_offset = 0, picker_device = -1, picker_choice = -1;

// The items in use on this page: the names still to show, at most a full page, and the two fixed
// items. With 5 names left it gives 7. The fixed items come first in the table, so a smaller count
// drops unused name keys from its end.
int PickerItems() { return std::min(picker_count - picker_offset, static_cast<int>(IR_PICKER_KEYS)) + 2; }

int PickerMore(int e, int) {
  if (e != MI_SELECT) return 1;
  picker_offset += IR_PICKER_KEYS;
  // After the last page the first one follows.
  if (picker_offset >= picker_count) picker_offset = 0;
  // Must follow the new offset and precede the drawing, as the last page may have fewer keys.
  menuitems = PickerItems();
  DrawMenu(1);
  return 1;
}

int PickerCancel(int e, int) {
  if (e == MI_SELECT) {
    picker_choice = -1;
    menu_running = 0;
  }
  return 1;
}

int PickerKey(int e, int key) {
  // The upper four bits of the key are its row and the lower four its column. Key 0x23 is 2 * 9 +
  // 3 = 21 on the first page; on later pages the offset is added.
  int index = picker_offset + (key >> 4) * PICKER_COLUMNS + (key & 15);
  if (index < 0 || index >= picker_count || !picker_numbers) return 1;
  int number = picker_numbers[index];
  if (e == MI_DRAW) {
    char name[IRNAMELEN + 2] = "";
    if (picker_device < 0)
      GetIrDeviceName(number, name);
    else
      GetIrFunctionName(picker_device, number, name);
    if (!DEV_ASSERT_AS(std::strlen(name) < sizeof name, "strlen(name) < sizeof(name)")) name[IRNAMELEN] = 0;
    DrawKeyText(key, SM_MENU_KEY, WrapIrName(name).c_str(), 1, 255, 0);
  } else if (e == MI_SELECT) {
    // The stored number is returned, not the position in the list, since numbers may have gaps.
    picker_choice = number;
    menu_running = 0;
  }
  return 1;
}

// Builds the item table at compile time, with the name keys laid out row by row.
constexpr std::array<MenuItemSTRUCT, IR_PICKER_KEYS + 2> PickerMenuItems() {
  std::array<MenuItemSTRUCT, IR_PICKER_KEYS + 2> items{};
  // In the numbering of the name keys 0x46 would be key 4 * 9 + 6 = 42 and 0x47 key 43.
  // IR_PICKER_KEYS may therefore not exceed 42, or a name key would share its place with this one.
  items[0] = {PickerMore, -1, 1, 0x46, SM_MENU_KEY, TEXT_MORE_ITEMS, -1, 0, 0};
  items[1] = {PickerCancel, -1, 1, 0x47, SM_MENU_KEY, MT_CANCEL, -1, 0, 0};
  for (int i = 0; i < IR_PICKER_KEYS; i++) {
    // The reverse of the sum in PickerKey: for i = 21 the row is 2 and the column 3, which gives
    // 0x23. Both must use the same number of columns.
    uint8_t key = static_cast<uint8_t>((i / PICKER_COLUMNS) << 4 | (i % PICKER_COLUMNS));
    items[2 + i] = {PickerKey, -1, 1, key, SM_MENU_KEY, -1, -1, 0, 0};
  }
  return items;
}
constexpr std::array<MenuItemSTRUCT, IR_PICKER_KEYS + 2> kPickerItems = PickerMenuItems();
const MenuSTRUCT picker_menu = {HELP_PICKER, kPickerItems.data()};

}  // namespace

void RunIrSetupMenu() {
  // The remembered device may have been deleted since; then the lowest stored one is taken.
  // IR_NONE is kept as it is.
  if (ir_device != IR_NONE && !bDeviceStored(ir_device)) ir_device = Step(255, 1, bDeviceStored);
  RunMenu(&setup_menu, MenuItemCount(setup_items), 1, 1);
}

void RunAdvancedIrSetupMenu() {
  const MenuSTRUCT* saved_menu = crnt_menu;
  int saved_items = menuitems, saved_running = menu_running;
  // The output menu's Cancel goes back to the settings that menu found, not
  // to those this one found.
  const StatusSTRUCT saved_backup = status_backup;
  RunMenu(&advanced_menu, MenuItemCount(advanced_items), 0, 1);
  // Has to come after RunMenu, which replaces the backup with the settings at its own start.
  status_backup = saved_backup;
  crnt_menu = saved_menu;
  menuitems = saved_items;
  menu_running = saved_running;
  Lines(prompts[TEXT_OUTPUT_MENU], prompts[TEXT_CHOOSE_OUTPUT]);
  // Without an outer menu crnt_menu is null and there is nothing to redraw.
  if (crnt_menu) RedrawMenu();
}

// Returns the chosen number, or -1 on Cancel and when no block can be had. IR_NONE or a negative
// device asks for a device, any other value for one of its functions.
int ChooseIrFunction(int device) {
  if (device == IR_NONE) device = -1;
  std::vector<int> numbers = IrNumbers(device < 0 ? IR_NAME_KEY : device);
  char* block = BufAlloc(IR_PICKER_OWNER, 256);
  if (!block) return -1;
  picker_numbers = reinterpret_cast<uint8_t*>(block);
  // The block has 256 bytes, one for each number.
  picker_count = std::min(static_cast<int>(numbers.size()), 256);
  for (int i = 0; i < picker_count; i++) picker_numbers[i] = static_cast<uint8_t>(numbers[i]);
  picker_offset = 0;
  picker_device = device;
  picker_choice = -1;
  SetLcdCursor(0);
  SetLcdLine(0, 0, prompts[device < 0 ? TEXT_SELECT_DEVICE : TEXT_SELECT_FUNCTION], 0, 1, 0);
  // The list, its count and the offset have to be set by now, because PickerItems and the drawing
  // of the keys use them.
  RunChooserMenu(&picker_menu, PickerItems());
  // Cleared before the block is freed; PickerKey tests this pointer and so cannot reach freed
  // memory.
  picker_numbers = nullptr;
  BufFree(&block);
  return picker_choice;
}
