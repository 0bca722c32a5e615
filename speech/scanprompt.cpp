// Auditory prompts: with prompts on, each move of the scan highlight (and, with
// direct selection, the first touch of a key) is announced in the prompt voice
// before anything goes on. What is said is what the highlight shows: a word of
// the prediction strip, the message window, a QWERTY character, a row's or a
// column's stored prompt, the activity row, or the key's own prompt, message,
// label or icon name. The prompt's end mark lets the scan go on.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "access/access.h"
#include "input/decode.h"
#include "input/keys.h"
#include "menus/menu.h"
#include "platform/messages.h"
#include "platform/platform.h"
#include "runtime/buffers.h"
#include "runtime/commands.h"
#include "runtime/device.h"
#include "runtime/progerror.h"
#include "runtime/prompts.h"
#include "runtime/shims.h"
#include "runtime/status.h"
#include "screen/keydraw.h"
#include "speech/speech.h"
#include "vocab/vocab.h"
#include "wordpred/wordpred.h"

// Turns the position of the highlight or of a touched key into words and queues them as speech.
// ScanPromptText picks the source, most stored messages pass through SpokenPartOfMessage, and
// EscapedForSpeech cleans the result. SpeakScanPrompt copies that text into a pool block and
// queues it, or calls ScanPromptDone at once when there is nothing to say or no block, so the scan
// is not left waiting. StopScanPrompt depends on prompt_thread, which SpeakScanPrompt sets just
// before it queues a prompt.
uint8_t prompt_state = 0;
int scan_prompt_due = 0;

namespace {

enum {
  TEXT_ACTIVITY_ROW = 8,
  TEXT_COMPUTER_ESCAPE = 12,
  TEXT_SPACE = 13,
  TEXT_RETURN = 14,
  TEXT_LEFT_SQUARE_BRACKET = 15,
  TEXT_RIGHT_SQUARE_BRACKET = 16,
  TEXT_EMPTY = 17,
  TEXT_MACRO = 18,
  TEXT_NUMBER_SIGN = 20,
  TEXT_PERIOD = 21,
  TEXT_COMMA = 22,
  TEXT_EXCLAMATION_POINT = 23,
  TEXT_QUESTION_MARK = 24,
  TEXT_SEMICOLON = 25,
  TEXT_COLON = 26,
  TEXT_QUOTE = 27,
  TEXT_LEFT_PARENTHESIS = 28,
  TEXT_RIGHT_PARENTHESIS = 29,
  TEXT_LEFT_BRACE = 30,
  TEXT_RIGHT_BRACE = 31,
  TEXT_SPEAK_DISPLAY = 33,
  TEXT_UP = 34,
  TEXT_DOWN = 35,
  TEXT_LEFT = 36,
  TEXT_RIGHT = 37,
  TEXT_ROW = 38,
  TEXT_COLUMN = 39,
  TEXT_ACTIVITY = 573,
};

enum {
  OWNER_SCAN_PROMPT = 11,
  PROMPT_TEXT_MAX = 253,  // characters a prompt says at most
  SLOT_WORD_MAX = 32,
  ICON_NAME_CHARS = 8,
  TOKEN_LEAD = 252,  // 252 + n: a function token with n argument bytes
  ESC = 27,
};

// The key a direct-selection touch asked a prompt for.
int touched_key = -1;
// The thread that queued the running prompt: speech is stopped only there.
std::atomic<std::thread::id> prompt_thread{};

struct CharNameSTRUCT {
  uint8_t c;
  int text;
};
constexpr CharNameSTRUCT kCharNames[] = {
    {' ', TEXT_SPACE},
    {'\r', TEXT_RETURN},
    {ESC, TEXT_COMPUTER_ESCAPE},
    {'[', TEXT_LEFT_SQUARE_BRACKET},
    {']', TEXT_RIGHT_SQUARE_BRACKET},
    {'#', TEXT_NUMBER_SIGN},
    {'.', TEXT_PERIOD},
    {',', TEXT_COMMA},
    {'!', TEXT_EXCLAMATION_POINT},
    {'?', TEXT_QUESTION_MARK},
    {';', TEXT_SEMICOLON},
    {':', TEXT_COLON},
    {'"', TEXT_QUOTE},
    {'(', TEXT_LEFT_PARENTHESIS},
    {')', TEXT_RIGHT_PARENTHESIS},
    {'{', TEXT_LEFT_BRACE},
    {'}', TEXT_RIGHT_BRACE},
};

std::string CharName(uint8_t c) {
  // Characters without an entry are spoken as themselves, and a zero byte gives an empty string.
  for (const CharNameSTRUCT& n : kCharNames)
    if (n.c == c) return prompts[n.text];
  return c ? std::string(1, static_cast<char>(c)) : std::string();
}

// The arrows by the way they move; other codes by their command names, with
// the hyphens that break a key label and the slashes read as blanks.
std::string FunctionName(int code) {
  switch (code) {
    case FUNC_CURSOR_UP: return prompts[TEXT_UP];
    case FUNC_CURSOR_LEFT: return prompts[TEXT_LEFT];
    case FUNC_CURSOR_RIGHT: return prompts[TEXT_RIGHT];
    case FUNC_CURSOR_DOWN: return prompts[TEXT_DOWN];
    default: break;
  }
  // A code out of range or without a name gives an empty string, which callers treat as nothing to
  // say and replace with a fallback.
  if (code <= 0 || code >= N_FUNCTIONS || !func_names[code]) return "";
  std::string name = func_names[code];
  for (char& ch : name)
    if (ch == '-' || ch == '/') ch = ' ';
  return name;
}

// An empty string counts as blank too, because the search then finds nothing and returns npos.
bool bBlank(const std::string& s) { return s.find_first_not_of(' ') == std::string::npos; }

// "row N" or "column N", numbered from 1.
std::string GroupNumber(int position, int columns) {
  // A position packs the row in its high four bits and the column in the low four: 0x23 gives "row
  // 3" or "column 4".
  char out[32];
  if (columns) std::snprintf(out, sizeof out, "%s %d", prompts[TEXT_COLUMN], (position & 15) + 1);
  else std::snprintf(out, sizeof out, "%s %d", prompts[TEXT_ROW], (position >> 4) + 1);
  return out;
}

// A looked-up message as a string; the pool block goes back.
std::string Taken(char* message, int length) {
  std::string s;
  // The length is only an upper bound: a zero byte inside the message ends the string earlier. A
  // negative length yields an empty string, but the block is still freed below.
  if (message && length > 0) s.assign(message, strnlen(message, static_cast<size_t>(length)));
  if (message) BufFree(&message);
  return s;
}

std::string Lookup(int area, const uint8_t* key, int length, char* label = nullptr, int* found = nullptr) {
  char* message = nullptr;
  int n = LookupMessage(area, key, length, &message, nullptr, label);
  // Tells a stored but empty message (found = 1) from a missing one (found = 0), since both come
  // back as an empty string.
  if (found) *found = n >= 0;
  return Taken(message, n);
}

}  // namespace

// Works in two passes. The first looks for a prompt marker, whose text wins over everything else.
// Without one, the second collects the speakable characters and counts characters and tokens, so
// that a message of one character or of tokens alone can be named instead of read out.
std::string SpokenPartOfMessage(const std::string& message) {
  const auto* p = reinterpret_cast<const uint8_t*>(message.c_str());
  // One step: a character, or a token with its arguments (never past the end).
  auto step = [](const uint8_t* q, int* code) {
    *code = -1;
    if (*q < TOKEN_LEAD) return q + 1;
    *code = q[1];
    // A lead byte at the very end has no code after it. Stepping over the lead alone leaves q on
    // the terminator, which ends the caller's loop.
    if (!q[1]) return q + 1;
    q += 2;
    for (int i = 0; i < q[-2] - TOKEN_LEAD && *q; i++) q++;
    return q;
  };
  int code;
  for (const uint8_t* q = p; *q;) {
    const uint8_t* next = step(q, &code);
    if (code == FUNC_PROMPT_MARKER) {
      std::string out;
      // The prompt runs to the next token, the end of the message or the length limit. It is
      // returned even when empty, so callers test it with bBlank before falling back.
      for (q = next; *q && *q < TOKEN_LEAD && out.size() < PROMPT_TEXT_MAX; q++) out += static_cast<char>(*q);
      return out;
    }
    q = next;
  }
  std::string out;
  int characters = 0, tokens = 0, first_code = 0;
  bool text_only = false, serial = false;
  for (const uint8_t* q = p; *q;) {
    const uint8_t* next = step(q, &code);
    if (code < 0) {
      // Characters in text-only or serial stretches are counted though not collected, so such a
      // message is not mistaken below for tokens alone.
      characters++;
      if (!text_only && !serial && out.size() < PROMPT_TEXT_MAX) out += static_cast<char>(*q);
    } else {
      if (tokens++ == 0) first_code = code;
      // Text-only and serial are separate switches: a speech marker ends the first but not the
      // second, which only another serial marker turns off. Characters are collected while both
      // are off.
      if (code == FUNC_TEXT_MARKER) text_only = true;
      if (code == FUNC_SPEECH_MARKER || code == FUNC_TEXT_SPEECH_MARKER) text_only = false;
      if (code == FUNC_SERIAL_MARKER) serial = !serial;
    }
    q = next;
  }
  // A message that is just "." is spoken by its name from kCharNames. With no tokens in it, p[0]
  // is that character.
  if (characters == 1 && tokens == 0) return CharName(p[0]);
  if (characters == 0 && tokens == 1) return FunctionName(first_code);
  // Several tokens without any characters have no single name, so they are announced as a macro.
  if (characters == 0 && tokens > 1) return prompts[TEXT_MACRO];
  return out;
}

std::string SpokenIconName(int icon) {
  if (icon < 0 || icon >= N_ICONTAB) return "";
  const char* name = icontab[icon].name;
  std::string out;
  for (int i = 0; i < ICON_NAME_CHARS && name[i]; i++) {
    char c = name[i];
    if (c == '-' || c == '/' || c == '_') c = ' ';
    // The blank before each digit makes the digits separate words: "CAR12" becomes "CAR 1 2".
    if (c >= '0' && c <= '9') out += ' ';
    out += c;
  }
  return out;
}

namespace {

std::string QwertyText(int index) {
  if (index < 0 || index >= N_QWRTY_KEYS) return "";
  const QwertyKeySTRUCT& q = qwerty[index];
  // For a function key the shifted field holds the function code, not a character.
  if (q.code == QWERTY_FUNCTION) return FunctionName(q.shifted);
  uint8_t c = q.code;
  // A key without a shifted character of its own falls back to the capital of its plain one.
  if (shift_pending && c) c = q.shifted ? q.shifted : UpperChar(c);
  return c ? CharName(c) : std::string(prompts[TEXT_EMPTY]);
}

std::string PageGroupText(int position, int columns) {
  int page = status.page();
  if (page < 0 || page >= MAX_PAGES) return "";
  // The page number is split into its low six bits and the rest, so page 70 gives 6 and 1. The
  // last byte keeps a row in its high four bits: position 0x23 looks up 0x20 for the row and 0x03
  // for the column.
  uint8_t key[4] = {static_cast<uint8_t>(page & 63), static_cast<uint8_t>(page >> 6), PAGE_PROMPT_MARK,
                    static_cast<uint8_t>(columns ? position & 15 : position & 0xF0)};
  std::string prompt = SpokenPartOfMessage(Lookup(PAGE_AREA, key, 4));
  return bBlank(prompt) ? GroupNumber(position, columns) : prompt;
}

bool bActivityId(int id) { return id >= 0 && id < MAX_ACTIVITIES; }

std::string ActivityRowText() {
  // Names the activity whose keys are shown, trying its stored prompt first, then its label. If
  // neither has words, or the row offers activities instead, the general row prompt below is used.
  if (!status.get_activity() || bDynamicActivityShown()) {
    int id = -1, row = 0;
    ShownActivity(id, row);
    char label[LABELLEN + 1] = "", prompt[ACTPROMPTLEN + 1] = "";
    if (bActivityId(id) && ReadActivityHeader(id, nullptr, nullptr, nullptr, nullptr, label, prompt, nullptr)) {
      std::string said = SpokenPartOfMessage(prompt);
      if (!bBlank(said)) return said;
      if (!bBlank(label)) {
        char out[PROMPT_TEXT_MAX + 1];
        // The row is named only past the first, and counted from 1: row = 1 is spoken as "row 2".
        if (row > 0) std::snprintf(out, sizeof out, "%s %s, %s %d", prompts[TEXT_ACTIVITY], label, prompts[TEXT_ROW], row + 1);
        else std::snprintf(out, sizeof out, "%s %s", prompts[TEXT_ACTIVITY], label);
        return out;
      }
    }
  }
  return prompts[TEXT_ACTIVITY_ROW];
}

bool bRowLayout() { return status.locations() == 1 || status.locations() == 5; }

std::string CommGroupText(int position, int columns) {
  if (bRowLayout() && !columns && (position >> 4) == 0) return ActivityRowText();
  int at = columns ? position & 15 : position & 0xF0;
  // Column 3 is looked up as 0x13 here, because row 0 is the activity row in these layouts.
  if (columns && bRowLayout()) at |= 0x10;  // the column's prompt lives on its first key row
  uint8_t key[2] = {CATEGORY_PROMPT_MARK, static_cast<uint8_t>(at)};
  std::string prompt = SpokenPartOfMessage(Lookup(SPELL_AREA, key, 2));
  return bBlank(prompt) ? GroupNumber(position, columns) : prompt;
}

// A key's message, or its label when prompts go by label and it has one.
std::string MessageOrLabel(const std::string& message, const char* label) {
  if (status.prompt_by_label() && label && !bBlank(label)) return label;
  return SpokenPartOfMessage(message);
}

std::string ActivityKeyText(int position, const KeyTabSTRUCT& k) {
  char label[LABELLEN + 1] = "";
  if (status.get_activity() && !bDynamicActivityShown()) {
    // The row offers activities.
    if (bIsActTool(position)) {
      uint8_t key[2] = {ACT_TOOL_KEY, static_cast<uint8_t>(position)};
      int found = 0;
      std::string message = Lookup(ACT_AREA, key, 2, label, &found);
      if (!found) {
        ProgramError("content != NULL", __FILE__, __LINE__);
        return "";
      }
      return MessageOrLabel(message, label);
    }
    int id = GetActivityForRowKey(position);
    if (!bActivityId(id)) return prompts[TEXT_EMPTY];
    char prompt[ACTPROMPTLEN + 1] = "";
    ReadActivityHeader(id, nullptr, nullptr, nullptr, nullptr, label, prompt, nullptr);
    std::string said = SpokenPartOfMessage(prompt);
    // A blank label may go back from here; ScanPromptText then puts the empty-key prompt in its
    // place.
    return bBlank(said) ? std::string(label) : said;
  }
  int id = -1, row = 0;
  ShownActivity(id, row);
  // The icon field serves as the key's number within the activity's row here, so it must stay
  // below KEYS_PER_FRAME.
  if (!bActivityId(id) || row < 0 || row >= MAX_FRAMES || k.icon >= KEYS_PER_FRAME) return prompts[TEXT_EMPTY];
  char* message = nullptr;
  int n = ReadActivityKey(id, row, k.icon, &message, nullptr, label, nullptr, nullptr, nullptr);
  // Taken runs before the check of n, so a returned block is freed on the failure path as well.
  std::string text = Taken(message, n);
  if (n < 0) return prompts[TEXT_EMPTY];
  return MessageOrLabel(text, label);
}

std::string KeyText(int position, bool comm) {
  if (position < 0 || position >= N_KEYTAB) return "";
  // Outside communication mode the keys come from the current page, and keytab is not consulted.
  if (!comm) {
    char* message = nullptr;
    char label[LABELLEN + 1] = "";
    int n = ReadPageKey(status.page(), position, &message, nullptr, label, nullptr, nullptr);
    std::string text = Taken(message, n);
    if (n < 0) return prompts[TEXT_EMPTY];
    return MessageOrLabel(text, label);
  }
  const KeyTabSTRUCT& k = keytab[position];
  if (k.func == KEY_FN_ACTIVITY) return ActivityKeyText(position, k);
  if (status.prompt_by_label()) {
    if (k.func == KEY_FN_ICON) return SpokenIconName(k.icon);
    // Bounded by the field's size, so a label that fills the whole field needs no terminator.
    std::string label(k.label, strnlen(k.label, sizeof k.label));
    if (!bBlank(label)) return label;
  }
  switch (k.func) {
    case KEY_FN_LETTER: {
      uint8_t key[2] = {TEXT_KEY_MARK, static_cast<uint8_t>(position)};
      return SpokenPartOfMessage(Lookup(SPELL_AREA, key, 2));
    }
    case KEY_FN_ICON: {
      char* message = PeekKeyMessage(position);
      std::string said = message ? SpokenPartOfMessage(message) : "";
      // The peeked message is a pool block that this function has to give back once its words are
      // copied.
      if (message) BufFree(&message);
      return bBlank(said) ? SpokenIconName(k.icon) : said;
    }
    // For the remaining keys func is itself a function code, so the command's name is spoken.
    default: return FunctionName(k.func);
  }
}

// Stored texts reach the engine as words only: its command brackets and
// control bytes become blanks.
std::string EscapedForSpeech(std::string text) {
  // The cut can come first because the loop replaces characters one for one and never lengthens
  // the text.
  if (text.size() > PROMPT_TEXT_MAX) text.resize(PROMPT_TEXT_MAX);
  for (char& ch : text) {
    auto c = static_cast<uint8_t>(ch);
    if (c < ' ' || c == 127 || c == '[' || c == ']' || c >= TOKEN_LEAD) ch = ' ';
  }
  return text;
}

}  // namespace

std::string ScanPromptText() {
  if (menu_running) return "";
  // With direct selection the touched key stands in for the cursor, and the zero fields mark it as
  // a single key, not a group. It is -1 until the first touch, which yields no prompt.
  ScanPromptCursorSTRUCT c{touched_key, 0, 0};
  if (scan_settings.technique() != TECH_KEYBOARD) c = ScanPromptCursor();
  int position = c.position;
  if (position < 0) return "";
  bool comm = status.sp_com() == COMM_MODE;
  std::string text;
  // The prediction strip is tested first; otherwise its positions would be read as QWERTY or
  // ordinary keys while words are showing.
  if (wp_shown && position >= KEY_PRED_FIRST && position <= KEY_PRED_LAST) {
    const char* word = wp_slots[position - KEY_PRED_FIRST].text;
    text.assign(word, strnlen(word, SLOT_WORD_MAX));
  } else if (position == KEY_DISPLAY) {
    text = prompts[TEXT_SPEAK_DISPLAY];
  } else if (qwerty_mode) {
    text = QwertyText(position);
  } else if (c.group) {
    text = comm ? CommGroupText(position, c.columns) : PageGroupText(position, c.columns);
  } else {
    text = KeyText(position, comm);
  }
  // A highlighted place without words still gets a prompt: a number for a group, "empty" for a
  // key, or "macro" outside communication mode.
  if (bBlank(text)) text = comm ? (c.group ? GroupNumber(position, c.columns) : prompts[TEXT_EMPTY]) : prompts[TEXT_MACRO];
  return EscapedForSpeech(text);
}

void SpeakScanPrompt() {
  std::string text = bBuf8kAvailable() ? ScanPromptText() : std::string();
  char* block = text.empty() ? nullptr : BufAlloc(OWNER_SCAN_PROMPT, static_cast<int>(text.size()) + 1);
  if (!block) {
    ScanPromptDone();
    return;
  }
  std::memcpy(block, text.c_str(), text.size() + 1);
  // The old prompt is stopped before prompt_thread changes. If the new id were stored first, this
  // thread would look like the owner of a prompt that another thread had queued.
  StopScanPrompt();
  prompt_thread.store(std::this_thread::get_id());
  // The block is handed over here and must not be freed or used afterwards by this function.
  QueuePromptText(block);
}

int ScanPromptDone() {
  // Cleared before the scan resumes, so that a StopScanPrompt call made on the way finds no prompt
  // to stop.
  prompt_state = 0;
  ResumeScanAfterPrompt();
  return 1;
}

void StopScanPrompt() {
  if (prompt_state == 0) return;
  std::thread::id owner = prompt_thread.load();
  // A default id means that no prompt has been queued from here yet; speech is then stopped
  // directly on the calling thread.
  if (owner != std::thread::id{} && owner != std::this_thread::get_id()) {
    // A timer on the tick thread stopped the scan: speech stops on its own thread.
    plat::PostMessage(plat::MSG_STOP_SCAN_PROMPT);
    return;
  }
  StopSpeech();
}

void RequestKeyPrompt(int row, int col) {
  // Packed like a scan position, so col must be 0 to 15: row 2, column 3 gives 0x23. Nothing is
  // spoken here; the key is kept for ScanPromptText and the flag marks a prompt as due.
  touched_key = row << 4 | col;
  scan_prompt_due = 1;
}
