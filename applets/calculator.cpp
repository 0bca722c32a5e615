// The talking calculator. Two number strings, the accumulator and the entry,
// each a sign position (blank or '-') and the digits; the cleared form is " 0".
// Results are computed in double and written with 15 significant digits.
#include "applets/calculator.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "comm/comm.h"
#include "menus/editor.h"
#include "menus/menu.h"
#include "menus/menuitems.h"
#include "menus/msglines.h"
#include "runtime/device.h"
#include "runtime/idle.h"
#include "runtime/prompts.h"
#include "runtime/status.h"
#include "screen/keydraw.h"
#include "screen/labelfont.h"
#include "screen/lcd.h"
#include "screen/screen.h"
#include "speech/speech.h"

namespace {

enum {
  NUMBER_SIZE = 25,
  ENTRY_MAX = 15,  // digits are taken while the entry length is at most this
  T_CLEAR = 662,
  T_ALL_CLEAR = 663,
  T_SQUARE_ROOT = 664,
  T_DELETE_CHARACTER = 665,
  T_ERROR = 666,
  T_DECIMAL_POINT = 667,
  T_PLUS = 668,
  T_MINUS = 669,
  T_DIVIDED_BY = 670,
  T_TIMES = 671,
  T_EQUALS = 672,
  T_PERCENT = 673,
  T_RECIPROCAL = 674,
  T_RAISED_TO = 675,
  T_NEGATIVE = 676,
  T_POSITIVE = 677,
  HELP_TOPIC_CALCULATOR = 1078,
  KEY_TYPE = 1,     // the white 80 x 82 key
  FACE_WIDTH = 80,
  FACE_HEIGHT = 82,
  LABEL_FONT = 2,
  // Key characters beside the digits and operators.
  SIGN = '~',
  DELETE = 'D',
  CLEAR = 'C',
  ALL_CLEAR = 'A',
};

// One calculator key: its place, its character, its face (a device text for
// the labelled keys, else the text in a bitmap font) and its spoken word.
struct CalcKeySTRUCT {
  uint8_t location;
  char ch;
  const char* face;
  int label;  // device text drawn as a label, -1 for a bitmap-font face
  int word;   // device text spoken, -1 the face itself, -2 none
};
constexpr CalcKeySTRUCT kKeys[] = {
    {0x32, SIGN, "\xA4", -1, -2},  // character 164 of the device fonts is the plus-minus sign
    {0x31, '0', "0", -1, -1},
    {0x21, '1', "1", -1, -1},
    {0x22, '2', "2", -1, -1},
    {0x23, '3', "3", -1, -1},
    {0x11, '4', "4", -1, -1},
    {0x12, '5', "5", -1, -1},
    {0x13, '6', "6", -1, -1},
    {0x01, '7', "7", -1, -1},
    {0x02, '8', "8", -1, -1},
    {0x03, '9', "9", -1, -1},
    {0x33, '.', ".", -1, T_DECIMAL_POINT},
    {0x34, '+', "+", -1, T_PLUS},
    {0x24, '-', "-", -1, T_MINUS},
    {0x14, '*', "\xD7", -1, T_TIMES},
    {0x04, '/', "\xF7", -1, T_DIVIDED_BY},
    {0x35, '=', "=", -1, T_EQUALS},
    {0x25, '%', "%", -1, T_PERCENT},
    {0x15, 'X', "1/x", -1, T_RECIPROCAL},
    {0x05, '^', "x^y", -1, T_RAISED_TO},
    {0x06, 'S', nullptr, T_SQUARE_ROOT, T_SQUARE_ROOT},
    {0x16, DELETE, nullptr, T_DELETE_CHARACTER, -2},
    {0x26, CLEAR, nullptr, T_CLEAR, -2},
    {0x36, ALL_CLEAR, nullptr, T_ALL_CLEAR, -2},
};

// The calculator's state.
char accumulator[NUMBER_SIZE], entry[NUMBER_SIZE];
int entry_length = 1;  // the next write position in entry
bool decimal_seen = false, negative = false, after_result = false;
char pending = 'n';
char* last_shown = entry;

void Cleared(char* number) { std::snprintf(number, NUMBER_SIZE, " 0"); }

bool bErrorShown() { return std::strcmp(last_shown, prompts[T_ERROR]) == 0; }

void Show(char* number) {
  char line[LCDWIDTH_LG + 1];
  int length = static_cast<int>(std::strlen(number));
  std::memset(line, ' ', LCDWIDTH_LG);
  std::memcpy(line + LCDWIDTH_LG - length, number, static_cast<size_t>(length));
  line[LCDWIDTH_LG] = 0;
  SetLcdLine(0, 0, line, LCDWIDTH_LG, 1, 1);
  RefreshLcd();
  last_shown = number;
}

void Say(const char* word) {
  if (status.speech_on()) calculator_speech(word);
}
void SayDisplay() { Say(nullptr); }

void ResetEntryState() {
  after_result = false;
  negative = false;
  decimal_seen = false;
  entry_length = 1;
}

// A new entry: " 0" (or "-0" when the sign was changed first); after a result
// the accumulator is cleared too and a negative result's sign is not carried.
void StartEntry() {
  if (after_result) {
    Cleared(accumulator);
    pending = 'n';
    negative = false;
  }
  Cleared(entry);
  if (negative) entry[0] = '-';
  after_result = false;
}

// The value of a shown number (" 12.5", "-3", " 1e+16"); 0 for the error text.
// Read without the locale, as it was written.
double Value(const char* number) {
  while (*number == ' ') number++;
  double v = 0;
  if (std::from_chars(number, number + std::strlen(number), v).ec != std::errc()) return 0;
  return v;
}

// Computes op into the accumulator (binary operators) or the entry (one-operand
// keys). A failed or non-finite result clears everything and shows as -ERROR-.
void Compute(char op) {
  if (op == 'n') return;
  double a = Value(accumulator), b = Value(entry), r = 0;
  bool error = false;
  char* target = accumulator;
  switch (op) {
    case '+': r = a + b; break;
    case '-': r = a - b; break;
    case '*': r = a * b; break;
    case '/':
      error = b == 0;
      if (!error) r = a / b;
      break;
    case '^':
      error = a == 0 && b < 0;
      if (!error) r = std::pow(a, b);
      break;
    case '%':
      r = a * b * 0.01;
      target = entry;
      break;
    case 'S':
      error = b < 0;
      if (!error) r = std::sqrt(b);
      target = entry;
      break;
    case 'X':
      error = b == 0;
      if (!error) r = 1 / b;
      target = entry;
      break;
    default: return;
  }
  if (error || !std::isfinite(r)) {
    Cleared(accumulator);
    Cleared(entry);
    ResetEntryState();
    pending = 'n';
    std::snprintf(target, NUMBER_SIZE, "%s", prompts[T_ERROR]);
    return;
  }
  if (r == 0) r = 0;  // no "-0"
  negative = r < 0;
  // As "%.15g" under the C locale: the point is a point whatever the desktop's locale.
  char* at = negative ? target : target + 1;
  target[0] = ' ';
  auto [end, ec] = std::to_chars(at, target + NUMBER_SIZE - 1, r, std::chars_format::general, 15);
  *(ec == std::errc() ? end : at) = 0;
}

void Digit(char ch) {
  if (entry_length > ENTRY_MAX) return;
  if (entry_length == 1) StartEntry();
  entry[entry_length++] = ch;
  entry[entry_length] = 0;
  Show(entry);
}

void DecimalPoint() {
  if (decimal_seen) return;
  if (entry_length == 1) {
    StartEntry();
    entry[entry_length++] = '0';
  }
  entry[entry_length++] = '.';
  entry[entry_length] = 0;
  Show(entry);
  decimal_seen = true;
}

void Operator(char op) {
  bool computed = false;
  if (after_result && pending != 'n') {
    std::memcpy(entry, accumulator, NUMBER_SIZE);
  } else if (pending != 'n') {
    Compute(pending);
    Say(prompts[T_EQUALS]);
    computed = true;
  } else {
    std::memcpy(accumulator, entry, NUMBER_SIZE);
  }
  pending = op;
  Show(accumulator);
  if (computed) SayDisplay();
  ResetEntryState();
}

void OneOperand(char op) {
  if (after_result) std::memcpy(entry, accumulator, NUMBER_SIZE);
  Compute(op);
  Show(entry);
  Say(prompts[T_EQUALS]);
  SayDisplay();
  ResetEntryState();
}

void Equals() {
  char kept[NUMBER_SIZE];
  std::memcpy(kept, entry, NUMBER_SIZE);
  Compute(pending);
  // The operand stays, so a repeated '=' repeats the operation with it.
  std::memcpy(entry, kept, NUMBER_SIZE);
  Show(accumulator);
  SayDisplay();
  decimal_seen = false;
  after_result = true;
  entry_length = 1;
}

void DeleteCharacter() {
  if (entry_length < 2) return;
  if (entry[--entry_length] == '.') decimal_seen = false;
  entry[entry_length] = 0;
  // Down to a single 0 (or nothing) the next digit replaces it.
  if (entry_length == 1 || (entry_length == 2 && entry[1] == '0')) {
    entry[1] = '0';
    entry[2] = 0;
    entry_length = 1;
  }
  Show(entry);
}

void AllClear() {
  Cleared(accumulator);
  Cleared(entry);
  ResetEntryState();
  pending = 'n';
  Show(entry);
}

void Clear() {
  if (after_result) {
    AllClear();
    return;
  }
  Cleared(entry);
  entry_length = 1;
  negative = false;
  decimal_seen = false;
  Show(entry);
}

void SignChange() {
  if (bErrorShown()) {
    ErrorBeep(0);
    return;
  }
  negative = !negative;
  Say(prompts[negative ? T_NEGATIVE : T_POSITIVE]);
  last_shown[0] = negative ? '-' : ' ';
  Show(last_shown);
}

void Press(const CalcKeySTRUCT& key) {
  if (key.word >= 0) Say(prompts[key.word]);
  else if (key.word == -1) Say(key.face);
  switch (key.ch) {
    case SIGN: SignChange(); break;
    case '.': DecimalPoint(); break;
    case '+':
    case '-':
    case '*':
    case '/':
    case '^': Operator(key.ch); break;
    case '%':
    case 'X':
    case 'S': OneOperand(key.ch); break;
    case '=': Equals(); break;
    case DELETE: DeleteCharacter(); break;
    case CLEAR: Clear(); break;
    case ALL_CLEAR: AllClear(); break;
    default: Digit(key.ch); break;
  }
}

void DrawFace(const CalcKeySTRUCT& key) {
  int x = KeyCellX(key.location & 15, SM_MENU_KEY), y = KeyCellY(key.location >> 4, SM_MENU_KEY);
  if (key.label >= 0) {
    LabelRECT r = {x + 2, y + 2, x + FACE_WIDTH - 2, y + FACE_HEIGHT - 2};
    DrawLabel(COLOR_WHITE, COLOR_BLACK, LABEL_FONT, prompts[key.label], &r, LABEL_KEY_TEXT, -1);
    return;
  }
  int length = static_cast<int>(std::strlen(key.face));
  bool small = length == 3;  // "1/x" and "x^y" in the 15 x 25 font
  int glyph_width = small ? 15 : 30, glyph_height = small ? 25 : 50;
  int width = glyph_width * length;
  DrawLcdText(x + (FACE_WIDTH - width) / (length + 1), y + (FACE_HEIGHT - glyph_height) / 2, COLOR_WHITE,
              COLOR_BLACK, small ? FONT_LARGE : FONT_XLARGE, key.face);
}

int CalculatorKeyItem(int event, int location) {
  for (const CalcKeySTRUCT& key : kKeys) {
    if (key.location != location) continue;
    if (event == MI_DRAW) DrawFace(key);
    else if (event == MI_SELECT) Press(key);
    break;
  }
  return 1;
}

int CalculatorCancelItem(int event, int) {
  if (event == MI_SELECT) menu_running = 0;
  return 1;
}

// Types the shown number and a blank, also to the serial output in IMMEDIATE
// mode. An error has no number to type.
int CalculatorOkItem(int event, int) {
  if (event != MI_SELECT) return 1;
  if (bErrorShown()) {
    ErrorBeep(0);
    return 1;
  }
  const char* text = last_shown[0] == '-' ? last_shown : last_shown + 1;
  int length = static_cast<int>(std::strlen(text));
  if (length > 0) {
    for (int i = 0; i < length; i++) EditorInsertChar(crnt_edit, static_cast<uint8_t>(text[i]));
    EditorInsertChar(crnt_edit, ' ');
    if (status.output_on() && !status.output_delayed() && serial_out_active) {
      SerialOutputText(text, length, 0);
      SerialOutputText(" ", 1, 0);
    }
  }
  menu_running = 0;
  return 1;
}

// The display is the big line the number is shown on.
void SpeakWordOrDisplay(const char* word) {
  char shown[LCD_LINE_BYTES];
  if (!word) {
    std::snprintf(shown, sizeof shown, "%s", lcd_lines.line0);
    word = shown;
  }
  SpeakString(word);
  FlushSpeechBuffer(1);
}

#define CALC_KEY(location) MENU_BUTTON(CalculatorKeyItem, KEY_TYPE, location, -1)
const MenuItemSTRUCT calculator_items[] = {
    CALC_KEY(0x32), CALC_KEY(0x31), CALC_KEY(0x21), CALC_KEY(0x22), CALC_KEY(0x23), CALC_KEY(0x11),
    CALC_KEY(0x12), CALC_KEY(0x13), CALC_KEY(0x01), CALC_KEY(0x02), CALC_KEY(0x03), CALC_KEY(0x33),
    CALC_KEY(0x34), CALC_KEY(0x24), CALC_KEY(0x14), CALC_KEY(0x04), CALC_KEY(0x35), CALC_KEY(0x25),
    CALC_KEY(0x15), CALC_KEY(0x05), CALC_KEY(0x06), CALC_KEY(0x16), CALC_KEY(0x26), CALC_KEY(0x36),
    MENU_BUTTON(HelpItem, SM_MENU_KEY, 0x46, MT_HELP),
    MENU_BUTTON(CalculatorCancelItem, SM_MENU_KEY, 0x47, MT_CANCEL),
    MENU_BUTTON(CalculatorOkItem, SM_MENU_KEY, 0x48, MT_OK),
};
#undef CALC_KEY

}  // namespace

const MenuSTRUCT calculator_menu = {HELP_TOPIC_CALCULATOR, calculator_items};
const int calculator_menu_items = MenuItemCount(calculator_items);
void (*calculator_speech)(const char* word) = SpeakWordOrDisplay;

void ResetCalculator() {
  Cleared(accumulator);
  Cleared(entry);
  ResetEntryState();
  pending = 'n';
  Show(entry);
}

const char* CalculatorShown() { return last_shown; }

void RunCalculator() {
  int cursor = bLcdCursorOn();
  SetLcdCursor(0);
  ClearLcd(1);
  ResetCalculator();
  RunMenu(&calculator_menu, calculator_menu_items, 1, 1);
  SetLcdCursor(cursor);
  RedrawEditor(crnt_edit);
  RefreshMessageLines();
  SyncLcdCursor();
}
