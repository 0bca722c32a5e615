// Input decoding: a key through the QWERTY page, the current page, the key
// table of icon communication mode, the activity row, the user keys and the
// prediction strip; and the walk of a stored message token by token.
#include "input/decode.h"

#include <cstring>

#include "input/keys.h"
#include "menus/editor.h"
#include "runtime/buffers.h"
#include "runtime/commands.h"
#include "runtime/device.h"
#include "runtime/idle.h"
#include "runtime/progerror.h"
#include "runtime/status.h"
#include "screen/keydraw.h"
#include "vocab/vocab.h"
#include "wordpred/wordpred.h"

PageKeyReader page_key_reader = ReadPageKey;
RespellSTRUCT respell = {};

namespace {

enum {
  TOKEN_LEAD = 252,
  TOKEN_LEAD_1ARG = 253,
  OWNER_USER_KEY = 134,
  USER_KEY_LEN = 5,
  NOTEBOOK_NAME_MAX = 30,
  ACTIVITY_AREA = 7,
  NOT_A_CHARACTER = 255,
};

// Function codes (the command executor's numbering) that text entry reads.
enum {
  FC_WAIT_ANY_KEY = 28,
  FC_OK = 45,
  FC_ARROW_UP = 51,
  FC_ARROW_LEFT = 52,
  FC_ARROW_RIGHT = 53,
  FC_ARROW_DOWN = 54,
  FC_DELETE_CHARACTER = 55,
  FC_MORE_ITEMS = 44,
  FC_SET_ACTIVITY = 78,
  FC_CANCEL = 112,
  FC_OPEN_NOTEBOOK = 125,
  FC_SPEAK_NOTEBOOK = 127,
  FC_SET_ACTIVITY_WIDE = 139,
};

// Codes that edit or move in the text being entered.
constexpr uint8_t kEditingCodes[] = {
    88,  37,  38,  39,  47,  48,  85,  86,  87,  148, 137, 50,  43,  131, 55,  138, 57,  56, 96,
    54,  52,  53,  51,  33,  34,  103, 102, 44,  63,  147, 23,  67,  68,  69,  139, 78,  140, 46,
    141, 61,  130, 29,  95,  93,  82,  81,  83,  80,  40,  41,  132, 133, 35,  36,  149, 28,
};
// Codes that end the entry or mark the text.
constexpr uint8_t kControlCodes[] = {58, 112, 115, 123, 29, 117, 116, 118, 120, 28, 65, 45};

template <size_t N>
bool bInList(const uint8_t (&list)[N], int code) {
  for (uint8_t c : list)
    if (c == code) return true;
  return false;
}

bool bTextEntryAccepts(int code) { return bInList(kEditingCodes, code) || bInList(kControlCodes, code); }

// The key gave text: DELETE-LAST-SELECTION removes it as a whole.
void TextProduced() {
  last_output_kind = 0;
  last_output_result = 2;
}

void DecodePcKey(int key) {
  switch (key) {
    case PC_BACKSPACE: func_code = FC_DELETE_CHARACTER; break;
    case PC_ENTER: func_code = FC_OK; break;
    case PC_ESC: func_code = FC_CANCEL; break;
    case PC_F10: func_code = FUNC_GOTO_TOOLBOX; break;
    case PC_UP: func_code = FC_ARROW_UP; break;
    case PC_LEFT: func_code = FC_ARROW_LEFT; break;
    case PC_RIGHT: func_code = FC_ARROW_RIGHT; break;
    case PC_DOWN: func_code = FC_ARROW_DOWN; break;
    default: crnt_char = key & 0xFF; break;  // other scan codes give 0: ignored
  }
}

// A user key's token as a message of its own.
char* UserKeyMessage(const uint8_t* token) {
  char* m = BufAlloc(OWNER_USER_KEY, 64);
  if (m) std::memcpy(m, token, USER_KEY_LEN);
  return m;
}

void DecodeActivityKey(int key, const KeyTabSTRUCT& k) {
  char* text = nullptr;
  if (!bDynamicActivityShown() && status.get_activity()) {
    // The row offers activities: a tool key gives its record, another key opens
    // the activity it shows.
    if (!bIsActTool(key)) {
      SelectActivityRowKey(key);
      return;
    }
    if (LookupToolRecord(key, &text) < 1 && text) BufFree(&text);
    pending_msg = text;
    if (text) TextProduced();
    return;
  }
  int id, row, recorded = 0;
  ShownActivity(id, row);
  ReadActivityKey(id, row, k.icon, &text, nullptr, nullptr, &recorded, nullptr, nullptr);
  if (status.pict_pred()) CountActivityKeyUse(id, row, k.icon);
  if (!text) return;
  if (bDynamicActivityShown() && bKeepsDynamicActivity(text)) dyn_act_keep = 1;
  else ClearSequence(1, 1);
  pending_msg = text;
  TextProduced();
}

void DecodePageKey(int key) {
  char* text = nullptr;
  int recorded = 0;
  int len = page_key_reader(status.page(), key, &text, &recorded);
  if (len < 1 || !text) {
    if (text) BufFree(&text);
    ErrorBeep(0);
    return;
  }
  if (len == 1) {
    crnt_char = static_cast<uint8_t>(text[0]);
    BufFree(&text);
    TextProduced();
  } else if (len == 2 && static_cast<uint8_t>(text[0]) == TOKEN_LEAD) {
    func_code = static_cast<uint8_t>(text[1]);
    BufFree(&text);
  } else {
    pending_msg = text;
    text_key_read = 1;
    TextProduced();
  }
}

// Decodes one key; false when the wait must end with nothing read (a QWERTY
// index past the page).
bool DecodeKey(int key) {
  if (key == 0 && pc_key) {
    DecodePcKey(pc_key);
    return true;
  }
  switch (key) {
    case KEY_TOOLS: func_code = FUNC_GOTO_TOOLBOX; return true;
    case KEY_USER1:
      if (status.raw(111) >= TOKEN_LEAD) pending_msg = UserKeyMessage(status.user_key1());
      return true;
    case KEY_USER2:
      if (status.raw(105)) pending_msg = UserKeyMessage(status.user_key2());
      return true;
    default: break;
  }
  if (key >= KEY_PRED_FIRST && key <= KEY_PRED_LAST) {
    if (bPredictionStripShown()) {
      pending_msg = AcceptPrediction(key);
      if (pending_msg) TextProduced();
    }
    return true;
  }
  if (qwerty_mode) {
    if (!DEV_ASSERT(key < N_QWRTY_KEYS) || key < 0) return false;
    const QwertyKeySTRUCT& q = qwerty[key];
    if (q.code == QWERTY_FUNCTION) {
      func_code = q.shifted;
    } else {
      crnt_char = q.code;
      TextProduced();
    }
    return true;
  }
  if (key < 0 || key >= N_KEYTAB) return true;  // not a key location
  if (status.sp_com() != COMM_MODE) {
    DecodePageKey(key);
    return true;
  }
  const KeyTabSTRUCT& k = keytab[key];
  switch (k.func) {
    case KEY_FN_ICON:
      seq_state = last_output_result = AddIconToSequence(k.icon, key, &pending_msg, 0);
      last_output_kind = 2;
      return true;
    case KEY_FN_ACTIVITY: DecodeActivityKey(key, k); return true;
    case KEY_FN_LETTER: {
      uint8_t letter[2] = {0, static_cast<uint8_t>(key)};
      char* text = nullptr;
      int len = LookupMessage(SPELL_AREA, letter, 2, &text);
      DEV_ASSERT(len > 0);
      pending_msg = text;
      if (text) text_key_read = 1;
      return true;
    }
    default: func_code = k.func; return true;
  }
}

// The first token of a key's message: a token lead gives its code (and, for
// the one-argument lead, that argument); anything else gives nothing.
void TakeFirstToken(char* text, int len) {
  std::memset(func_args, 0, sizeof func_args);
  if (text && len > 1) {
    uint8_t lead = static_cast<uint8_t>(text[0]);
    if (lead == TOKEN_LEAD || lead == TOKEN_LEAD_1ARG) {
      func_code = static_cast<uint8_t>(text[1]);
      if (lead == TOKEN_LEAD_1ARG && len > 2) func_args[0] = static_cast<uint8_t>(text[2]);
    }
  }
  if (text) BufFree(&text);
}

// Steps over the "(name)" that follows a notebook token, when it is one.
char* SkipNotebookName(char* p) {
  if (*p != '(') return p;
  for (int i = 1; i <= NOTEBOOK_NAME_MAX + 1 && p[i]; i++)
    if (p[i] == ')') return p + i + 1;
  return p;
}

}  // namespace

// Whether a message holds MORE-ITEMS or SET-ACTIVITY, which keep a dynamic
// activity on the screen.
bool bKeepsDynamicActivity(const char* text) {
  int saved_char = crnt_char, saved_code = func_code;
  uint8_t saved_args[3];
  std::memcpy(saved_args, func_args, sizeof saved_args);
  bool keep = false;
  for (const char* p = text; *p && !keep;) {
    p = ReadToken(p);
    keep = func_code == FC_MORE_ITEMS || func_code == FC_SET_ACTIVITY || func_code == FC_SET_ACTIVITY_WIDE;
  }
  crnt_char = saved_char;
  func_code = saved_code;
  std::memcpy(func_args, saved_args, sizeof saved_args);
  return keep;
}

// The activity and row whose keys the activity row shows.
void ShownActivity(int& id, int& row) {
  if (bDynamicActivityShown()) {
    id = DynamicActivityId();
    row = DynamicActivityRow();
  } else {
    id = status.act_id();
    row = status.act_frame();
  }
}

int LookupToolRecord(int key, char** text) {
  uint8_t tool[2] = {'L', static_cast<uint8_t>(key)};
  return LookupMessage(ACTIVITY_AREA, tool, 2, text);
}

const char* ReadToken(const char* p) {
  func_code = 0;
  uint8_t c = static_cast<uint8_t>(*p);
  crnt_char = c;
  if (c < TOKEN_LEAD) return c ? p + 1 : p;
  crnt_char = 0;
  std::memset(func_args, 0, sizeof func_args);
  uint8_t code = static_cast<uint8_t>(p[1]);
  if (code == 0) return p + 1;  // a lead without its code
  const char* q = p + 2;
  for (int i = 0; i < c - TOKEN_LEAD; i++) {
    if (*q == 0) return q;  // the message ends inside the token
    func_args[i] = static_cast<uint8_t>(*q++);
  }
  func_code = code;
  return q;
}

void GetNextInput(int inTextEntry) {
  while (!pending_msg) {
    if (func_code || crnt_char) return;
    UpdateTemporaryPage();
    DrawPredictions();
    PrepareForKey();
    int key = GetNextKey(inTextEntry ? GNK_TOOLS | GNK_USER1 | GNK_USER2 : 0);
    text_key_read = 0;
    func_code = 0;
    crnt_char = 0;
    if (!DecodeKey(key)) return;
  }
}

int GetNextToken(int type) {
  ret_func = func_code;
  word_mode = static_cast<uint8_t>(KeepWordMode(word_mode, func_code));
  crnt_char = 0;
  func_code = 0;
  bool key_read = false;
  for (;;) {
    if (pending_msg && msg_ptr && *msg_ptr) {
      msg_ptr = const_cast<char*>(ReadToken(msg_ptr));
      if (func_code == FC_OPEN_NOTEBOOK || func_code == FC_SPEAK_NOTEBOOK) msg_ptr = SkipNotebookName(msg_ptr);
    } else {
      if (pending_msg) BufFree(&pending_msg);
      msg_ptr = nullptr;
      GetNextInput(1);
      if (pending_msg) msg_ptr = pending_msg;
      key_read = true;
    }
    if (!crnt_char && !func_code) continue;
    if (crnt_char) crnt_char = ApplyModifiers(crnt_char);
    if (type != TOKEN_TEXT_ENTRY) {
      // HELP takes whatever was read; another type is a caller's mistake.
      if (type != TOKEN_HELP) ProgramError("FALSE", __FILE__, __LINE__);
      return 0;
    }
    if (crnt_char) {
      // DELETE-LAST-SELECTION removes what this key typed.
      if (key_read) EditorSetMark();
      return 1;
    }
    if (bTextEntryAccepts(func_code)) return 1;
    ErrorBeep(0);
    func_code = 0;
  }
}

int KeyToToken(int key) {
  func_code = 0;
  if (key == 0 && pc_key) {
    func_code = pc_key == PC_ENTER ? FC_OK : pc_key == PC_ESC ? FC_CANCEL : 0;
    return NOT_A_CHARACTER;
  }
  if (key < 0 || key >= N_KEYTAB) return NOT_A_CHARACTER;
  char* text = nullptr;
  int recorded = 0;
  if (status.sp_com() != COMM_MODE) {
    int len = page_key_reader(status.page(), key, &text, &recorded);
    TakeFirstToken(text, len);
    return NOT_A_CHARACTER;
  }
  const KeyTabSTRUCT& k = keytab[key];
  switch (k.func) {
    case KEY_FN_ICON: return k.icon;
    case KEY_FN_LETTER: return NOT_A_CHARACTER;
    case KEY_FN_ACTIVITY:
      if (bDynamicActivityShown() || !status.get_activity()) {
        int id, row;
        ShownActivity(id, row);
        int len = ReadActivityKey(id, row, k.icon, &text, nullptr, nullptr, &recorded, nullptr, nullptr);
        TakeFirstToken(text, len);
      } else if (bIsActTool(key)) {
        int len = LookupToolRecord(key, &text);
        TakeFirstToken(text, len);
      } else {
        SelectActivityRowKey(key);
      }
      return NOT_A_CHARACTER;
    default: func_code = k.func; return NOT_A_CHARACTER;
  }
}

int RespellPendingKeys() {
  if (icon_seq.pending <= 0) {
    icon_seq.pending = 0;
    return 0;
  }
  int n = icon_seq.pending < SEQ_MAX_ICONS ? icon_seq.pending : SEQ_MAX_ICONS;
  std::memcpy(respell.keys, icon_seq.keys, n);
  respell.count = n;
  GotoSpell();
  PushBackKeys(icon_seq.keys, n);
  seq_len = 0;
  icon_seq.pending = 0;
  return 1;
}
