// The look-up of a word: every way the current area produces it (icon
// sequences, page keys, activity keys), each written into the vocabulary
// display as a row of key pictures and the text the keys give. The path
// decoding and drawing here serve Write with Icons too.
#include "desktop/lookup.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "desktop/commands.h"
#include "desktop/desktop.h"
#include "desktop/menustate.h"
#include "input/textentry.h"
#include "menus/editor.h"
#include "platform/platform.h"
#include "runtime/buffers.h"
#include "runtime/commands.h"
#include "runtime/globals.h"
#include "runtime/shims.h"
#include "runtime/status.h"
#include "screen/keydraw.h"
#include "vocab/activity.h"
#include "vocab/database.h"
#include "vocab/keyfaces.h"
#include "vocab/pages.h"
#include "vocab/tutor.h"
#include "vocab/userarea.h"

// Looks a word up in the search index and writes the paths that produce it into the vocabulary
// display. FindVocabularyText cleans the typed text and has the word's path list put in
// word_paths; WriteAllPaths walks that list, BuildPathText decodes one path into the path buffers,
// and WriteSequenceIcons draws from them. These buffers are shared globals, and BuildPathText
// appends to them, so ClearPathBuffers must run before each path. A filled write_word switches the
// same functions to Write with Icons, where ChoosePath settles on one path instead of the list
// being written out.
std::string search_text, write_word, word_paths, path_words, path_codes;
std::vector<PathStep> path_steps;
std::vector<PathWord> path_word_list;

namespace {

const char kDelimiters[] = ".,!?;:\"\t\r\n ";
// MAX_PATHS limits the paths examined for one word and is also the match total that ends a
// part-word search; MESSAGE_SHOWN limits the text taken from one step's message.
enum { MAX_PATHS = 25, MESSAGE_SHOWN = 120 };

// The test for zero is needed because strchr also finds the terminating NUL, which would make 0 a
// delimiter.
bool IsDelimiter(unsigned char c) { return c && std::strchr(kDelimiters, c); }

// Changes A to Z only and keeps the length, so device codes pass through and an offset found in
// the lowered copy holds in the original.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Whether a DELETE-CHARACTER token comes before the word in the message.
bool DeleteBeforeWord(const std::string& message, const std::string& word) {
  if (word.empty()) return false;
  size_t at = Lower(message).find(Lower(word));
  if (at == std::string::npos) return false;
  const char* base = message.c_str();
  const char* p = base;
  const char* end = base + message.size();
  MessageToken t;
  // Goes token by token up to the word's offset, so that an argument byte equal to
  // FUNC_DELETE_CHARACTER is not taken for the function itself.
  while (static_cast<size_t>(p - base) < at && NextMessageToken(p, end, t))
    if (t.code == FUNC_DELETE_CHARACTER) return true;
  return false;
}

int Layout() { return status.locations(); }

// Whether key 8 of the activity's row holds a MORE-ITEMS token.
bool RowHasMore(int id, int row) {
  // Key numbers count from 0, so key 8 is the one WriteSequenceIcons would label "Key 9".
  char* message = nullptr;
  int len = ReadActivityKey(id, row, 8, &message, nullptr, nullptr, nullptr, nullptr, nullptr);
  bool more = false;
  if (len > 0 && message) {
    std::string m = WholeTokens(message, len);
    const char* p = m.c_str();
    MessageToken t;
    while (!more && NextMessageToken(p, p + std::strlen(p), t)) more = t.code == FUNC_MORE_ITEMS;
  }
  if (message) BufFree(&message);
  return more;
}

// Adds the word to path_words and path_word_list together, so the two stay in step. The step
// number is the index the step will get in path_steps, since AddCodes stores the step only after
// its words.
void AddWord(const std::string& label, int step, bool fastfwd = false, bool own = false) {
  path_words += label;
  path_words += ' ';
  path_word_list.push_back({label, step, fastfwd, own});
}

void AddCodes(const PathStep& step) {
  path_codes += EncodeStep(step);
  path_codes += ' ';
  path_steps.push_back(step);
}

// ---------------------------------------------------------------------------
// The search index: each word's path list.

// The path list of a word of the index.
bool IndexWordPaths(const std::string& word, std::string& paths) {
  // A word outside the index's length range is refused before the store is asked; paths is then
  // left as it was.
  if (word.empty() || word.size() > IT_MAX_WORD) return false;
  char* data = nullptr;
  int n = LookupITWord(word.data(), static_cast<int>(word.size()), &data);
  // A word can be found without data: the result is still true and paths keeps its old content.
  // FindVocabularyText empties word_paths after each use for the next word.
  if (n >= 0 && data) paths.assign(data, static_cast<size_t>(n));
  if (data) BufFree(&data);
  return n >= 0;
}

// Walks the words of the index in order; fn returns false to stop. The words
// are taken first: what fn writes reads the store.
template <typename Fn>
void ForEachIndexWord(Fn fn) {
  std::vector<std::string> words;
  ITWordCursor cursor;
  char word[IT_MAX_WORD + 1];
  for (int n; (n = NextITWord(&cursor, word)) > 0;) words.emplace_back(word, static_cast<size_t>(n));
  for (const std::string& w : words)
    if (!fn(w)) return;
}

}  // namespace

// ---------------------------------------------------------------------------
// Helpers of the three tools.

const char kSaveAndOpenHint[] =
    "*\tGo to File->Save and Open to save this information for printing,\r\n\tor to copy and paste into a "
    "PowerPoint\xAE presentation.\r\n\r\n ";

std::string ViewAreaName() {
  char name[AREA_NAME_LEN + 1] = "";
  GetAreaName(user_area, name);
  return name;
}

void MarkViewBodyStart() {
  int s, e;
  voc_doc.GetSel(s, e);
  view_body_start = s == e ? s : -1;
}

std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatText(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  // A va_list cannot be walked twice, so the measuring pass uses a copy and the writing pass the
  // original.
  va_list copy;
  va_copy(copy, ap);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  // The measured length leaves out the NUL; the size() + 1 below lets vsnprintf put it on the
  // string's own terminator. A format error gives an empty string.
  std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(out.data(), out.size() + 1, format, ap);
  va_end(ap);
  return out;
}

// The message up to the first token cut short, so that no reader meets one.
std::string WholeTokens(const char* message, int length) {
  if (!message || length <= 0) return "";
  const char* p = message;
  // Bounded by length and by the first NUL, so the message need not be terminated.
  const char* end = message + strnlen(message, static_cast<size_t>(length));
  MessageToken t;
  // The empty body is intended: the call itself moves p, and on a token cut short it leaves p at
  // that token's first byte. An 'A' followed by a lone lead byte therefore gives "A".
  while (NextMessageToken(p, end, t)) {
  }
  return std::string(message, static_cast<size_t>(p - message));
}

std::string ShownText(const std::string& message, int max) {
  // One byte more than max, all zero, so the text is terminated even when it fills the limit.
  std::vector<char> shown(static_cast<size_t>(max) + 1, 0);
  MessageDisplayText(message.c_str(), max, shown.data(), STYLE_ANGLES);
  // The soft blank is a blank to a reader, as the device shows and speaks it.
  std::string text = shown.data();
  for (char& c : text)
    if (static_cast<uint8_t>(c) == CH_SOFT_BLANK) c = ' ';
  return text;
}

// The activity's label and shown flag; false when it has no header.
bool ActivityInfo(int id, std::string* label, int* shown) {
  int s = 0, no_predict = 0, rows = 0, colour = 0;
  char icon[DB_MAX_PICTURE + 1] = "", lab[LABELLEN + 1] = "", prompt[ACTPROMPTLEN + 1] = "";
  // Both results are written only on success, so a caller's starting value stands when the
  // activity has no header.
  if (!ReadActivityHeader(id, &s, &no_predict, &rows, icon, lab, prompt, &colour)) return false;
  if (label) *label = lab;
  if (shown) *shown = s;
  return true;
}

std::vector<std::vector<uint8_t>> RecordsWithPrefix(int area, const uint8_t* prefix, int len) {
  std::vector<std::vector<uint8_t>> keys;
  DbLock lock(db_lock);
  // The iterator is global state that this search moves. Saving it, with the database lock held
  // throughout, lets a walk already under way in a caller go on from its own place.
  CSecondaryLink saved_iter = prefix_iter;
  int saved_icon = prefix_iter_icon;
  if (PredictNextIcons(prefix, len, nullptr, area) > 0) {
    uint8_t key[DB_MAX_KEY];
    int klen = 0;
    while (NextPrefixMatch(prefix, len, key, &klen) == 1)
      if (klen > 0 && klen <= DB_MAX_KEY) keys.emplace_back(key, key + klen);
  }
  prefix_iter = saved_iter;
  prefix_iter_icon = saved_icon;
  return keys;
}

std::string StoredMessage(int area, const uint8_t* key, int len, bool* found) {
  char* msg = nullptr;
  int n = LookupMessage(area, key, len, &msg);
  std::string m = n > 0 && msg ? std::string(msg, strnlen(msg, static_cast<size_t>(n))) : "";
  if (msg) BufFree(&msg);
  // Zero length still counts as found: a record with an empty message gives "" and true, a missing
  // record "" and false.
  if (found) *found = n >= 0;
  return m;
}

// ---------------------------------------------------------------------------

int DecodeStep(const uint8_t* p, const uint8_t* end, PathStep& step) {
  // The step is reset first, so its size is 0 unless a whole step was read. Callers advance by
  // size only after a result of 1.
  step = PathStep{};
  if (!p || p >= end || *p == 0 || *p == PATH_END) return 0;
  uint8_t b = *p;
  // The lead byte decides the length: below 0x80 an icon in one byte, 0x80 to 0xEF a page key in
  // three, 0xF0 to 0xFE an activity key in four. 0xFF was turned away above as the path's end.
  int need = b < 0x80 ? 1 : b >= 0xF0 ? 4 : 3;
  if (end - p < need) return -1;
  // An end byte inside a step means the path stopped early; reading over it would run into the
  // next path of the list.
  for (int i = 1; i < need; i++)
    if (p[i] == 0 || p[i] == PATH_END) return -1;
  step.size = need;
  if (need == 1) {
    step.kind = STEP_ICON;
    // Values are stored plus one because 0 ends a path: byte 1 is icon 0.
    step.icon = b - 1;
  } else if (need == 3) {
    step.kind = STEP_PAGE;
    step.location = b & 0x7F;
    // Six low bits come first, then the high part, each less one. The bytes 0x85 0x03 0x02 give
    // location 5 and page 2 | 1 << 6 = 66.
    step.page = (p[1] - 1) | (p[2] - 1) << 6;
  } else {
    step.kind = STEP_ACTIVITY;
    // The row sits in the lead byte, so it ranges from 0 to 14. 0xF2 0x05 0x01 0x03 is row 2,
    // activity 4, key 2.
    step.row = b - 0xF0;
    step.id = (p[1] - 1) | (p[2] - 1) << 6;
    step.key = p[3] - 1;
  }
  return 1;
}

// The inverse of DecodeStep: location 5 on page 66 becomes 0x85, 2 + 1 and 1 + 1. The added one
// keeps 0 out of the bytes. A step without a kind gives an empty string.
std::string EncodeStep(const PathStep& step) {
  std::string s;
  switch (step.kind) {
    case STEP_ICON: s += static_cast<char>(step.icon + 1); break;
    case STEP_PAGE:
      s += static_cast<char>(0x80 | step.location);
      s += static_cast<char>((step.page & 0x3F) + 1);
      s += static_cast<char>((step.page >> 6) + 1);
      break;
    case STEP_ACTIVITY:
      s += static_cast<char>(0xF0 + step.row);
      s += static_cast<char>((step.id & 0x3F) + 1);
      s += static_cast<char>((step.id >> 6) + 1);
      s += static_cast<char>(step.key + 1);
      break;
    default: break;
  }
  return s;
}

bool NextMessageToken(const char*& p, const char* end, MessageToken& token) {
  token = MessageToken{};
  if (!p || p >= end || *p == 0) return false;
  auto c = static_cast<uint8_t>(*p);
  // Bytes below TK_LEAD are plain characters; from there on a byte opens a token whose length
  // TokenLength tells.
  if (c < TK_LEAD) {
    token.ch = c;
    p++;
    return true;
  }
  int n = TokenLength(c);
  // On a token cut short p stays where it is, which WholeTokens relies on to find the end of the
  // whole tokens.
  if (end - p < n) return false;
  for (int i = 1; i < n; i++)
    if (p[i] == 0) return false;
  token.code = static_cast<uint8_t>(p[1]);
  // The function code is the second byte and the arguments follow it. args has room for three, so
  // a token may have five bytes at most.
  for (int i = 2; i < n; i++) token.args[i - 2] = static_cast<uint8_t>(p[i]);
  p += n;
  return true;
}

// The four are emptied together because path_word_list holds indexes into path_steps.
void ClearPathBuffers() {
  path_words.clear();
  path_codes.clear();
  path_steps.clear();
  path_word_list.clear();
}

void ToDisplayBytes(std::string& text) {
  for (char& c : text) {
    auto b = static_cast<uint8_t>(c);
    if (b == 130)
      c = static_cast<char>(252);
    else if (b == 131)
      c = static_cast<char>(176);
  }
}

void FromDisplayBytes(std::string& text) {
  for (char& c : text) {
    auto b = static_cast<uint8_t>(c);
    if (b == 252)
      c = static_cast<char>(130);
    else if (b == 176)
      c = static_cast<char>(131);
  }
}

int TextMatches(const char* message, int wholeWord, int matchCase) {
  std::string m = message ? message : "";
  std::string w = search_text;
  if (wholeWord) {
    auto trim = [](std::string& s) {
      // Takes off trailing blanks, 176 and punctuation in any mix: "cat. " and "cat" compare
      // equal.
      while (!s.empty() && (static_cast<uint8_t>(s.back()) == 176 || IsDelimiter(static_cast<uint8_t>(s.back()))))
        s.pop_back();
    };
    trim(m);
    trim(w);
    // Conversion has to follow the trimming, which looks for 176; converted, that byte would be
    // 131 and stay on the word.
    FromDisplayBytes(w);
    return matchCase ? m == w : Lower(m) == Lower(w);
  }
  if (matchCase) {
    FromDisplayBytes(w);
    return m.find(w) != std::string::npos;
  }
  return 1;
}

int BuildPathText(const uint8_t*& cursor, const uint8_t* end, const std::string& word, int& stop, int activityFirst,
                  int wholeWord, int matchCase) {
  // Without a filter the messages are not compared with the search text, and the DELETE-CHARACTER
  // test at the end of the loop applies instead.
  bool filter = wholeWord || matchCase;
  bool ok = true;
  std::vector<uint8_t> icons;
  const uint8_t* p = cursor;
  bool first = true;
  while (true) {
    PathStep step;
    int r = DecodeStep(p, end, step);
    if (r == 0) break;
    if (r < 0) {  // a damaged path: it does not qualify
      ok = false;
      while (p < end && *p != 0 && *p != PATH_END) p++;
      break;
    }
    p += step.size;
    // Once the path has failed, its remaining steps are still decoded but not written, only to
    // bring the cursor to the next path.
    if (!ok || stop) continue;
    // The step's words are added before the step itself, so the current size is the index it will
    // have.
    int index = static_cast<int>(path_steps.size());
    std::string message;
    bool have_message = false;
    // With activityFirst a path may not open with a page key, and an opening activity must have a
    // header and be shown. Its own label then goes in ahead of the key's label.
    if (first && activityFirst) {
      if (step.kind == STEP_PAGE) {
        ok = false;
        continue;
      }
      if (step.kind == STEP_ACTIVITY) {
        std::string label;
        int shown = 0;
        if (!ActivityInfo(step.id, &label, &shown) || !shown) {
          ok = false;
          continue;
        }
        AddWord(label.empty() ? "NULL" : label, index, false, true);
      }
    }
    first = false;
    if (step.kind == STEP_ICON) {
      // Icons pile up, so each icon step looks up the sequence so far: icons 4 and 9 look up {4},
      // then {4, 9}.
      icons.push_back(static_cast<uint8_t>(step.icon));
      char* msg = nullptr;
      char label[LABELLEN + 1] = "";
      int len = LookupMessage(PCT_AREA, icons.data(), static_cast<int>(icons.size()), &msg, nullptr, label);
      bool stored = len >= 0;
      if (stored && msg) {
        message = WholeTokens(msg, len);
        have_message = true;
      }
      if (msg) BufFree(&msg);
      std::string name;
      // With a filter, a stored message that does not match leaves the name empty, and the test
      // below then fails the path. A beginning of a sequence that has no record of its own is let
      // through.
      if (!filter || !stored || TextMatches(message.c_str(), wholeWord, matchCase)) {
        const IconTabSTRUCT& ic = icontab[step.icon & 0x7F];
        name.assign(ic.picture, strnlen(ic.picture, sizeof ic.picture));
        if (name.empty() && stored) name = "NULL";
        if (label[0] && status.embellished_icons()) name = label;
      }
      int location = icontab[step.icon & 0x7F].location;
      // The icon must also sit on a key that currently works as an icon key; otherwise the path
      // cannot be pressed and is dropped.
      if (location >= N_KEYTAB || keytab[location].func != KEY_FN_ICON || name.empty()) {
        ok = false;
        continue;
      }
      AddWord(name, index);
    } else if (step.kind == STEP_PAGE) {
      char* msg = nullptr;
      char label[LABELLEN + 1] = "";
      int len = -1;
      // Page 0 and numbers from MAX_PAGES up are not read; len stays -1 and the path fails.
      if (step.page > 0 && step.page < MAX_PAGES)
        len = ReadPageKey(step.page, step.location, &msg, nullptr, label, nullptr, nullptr);
      if (len >= 0 && msg) {
        message = WholeTokens(msg, len);
        have_message = true;
      }
      if (msg) BufFree(&msg);
      if (len < 0 || (filter && !TextMatches(message.c_str(), wholeWord, matchCase))) {
        ok = false;
        continue;
      }
      AddWord(label[0] ? label : "NULL", index);
    } else {
      char* msg = nullptr;
      char label[LABELLEN + 1] = "";
      int len = ReadActivityKey(step.id, step.row, step.key, &msg, nullptr, label, nullptr, nullptr, nullptr);
      if (len >= 0 && msg) {
        message = WholeTokens(msg, len);
        have_message = true;
      }
      if (msg) BufFree(&msg);
      if (!status.dynamic_activities()) {
        // Tells the caller why the path failed, apart from the plain 0 of a path that does not
        // match.
        stop = 1;
        ok = false;
        continue;
      }
      if (len < 0 || (filter && !TextMatches(message.c_str(), wholeWord, matchCase))) {
        ok = false;
        continue;
      }
      // One MORE press is counted for each earlier row whose key 8 holds MORE-ITEMS. For row 2
      // with the token in rows 0 and 1, two FASTFWRD words precede the key's label, all three with
      // this step's index.
      for (int row = 0; row < step.row; row++)
        if (RowHasMore(step.id, row)) AddWord("FASTFWRD", index, true);
      AddWord(label[0] ? label : "NULL", index);
    }
    AddCodes(step);
    if (have_message && !filter && DeleteBeforeWord(message, word)) ok = false;
  }
  // Only 0xFF is stepped over. A 0 is left under the cursor, where WriteAllPaths takes it as the
  // end of the list.
  if (p < end && *p == PATH_END) p++;
  cursor = p;
  return ok && !path_steps.empty() ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Writing one path.

void WriteSequenceIcons(const std::string& typedText) {
  bool write_mode = !write_word.empty();
  // Layout 5 is drawn with large keys and key type 1; for other layouts the layout number is
  // itself the key type.
  bool large = Layout() == 5;
  int key_type = large ? 1 : Layout();
  if (path_steps.empty()) return;
  bool icon_path = path_steps[0].kind == STEP_ICON;
  auto last = static_cast<uint8_t>(write_word.empty() ? 0 : write_word.back());
  if (write_mode && !plural_wanted) {
    // Punctuation goes in before the pictures: "cat," pastes a comma and two blanks. Tab and line
    // ends are not above ' ', so they get two blanks here and are written after the keys.
    if (last > ' ' && IsDelimiter(last))
      PasteText(FormatText("%c  ", last));
    else
      PasteText("  ");
  }
  std::vector<uint8_t> icons;
  std::string text;
  // Gathers the text of the steps, parted by single blanks; a message that shows nothing adds no
  // blank.
  auto add_message = [&](const std::string& message) {
    if (message.empty()) return;
    std::string shown = ShownText(message, MESSAGE_SHOWN);
    if (shown.empty()) return;
    if (!text.empty()) text += ' ';
    text += shown;
  };
  int page_run = 0, activity_run = 0;
  size_t w = 0;
  for (size_t i = 0; i < path_steps.size(); i++) {
    const PathStep& step = path_steps[i];
    // The words of this step before its own: the activity's own label and the MORE presses.
    int fastfwd = 0;
    // w runs on from step to step and does not start over, since the words are stored in step
    // order. Only the MORE presses matter here; the labels are drawn with the keys.
    for (; w < path_word_list.size() && path_word_list[w].step == static_cast<int>(i); w++) {
      if (path_word_list[w].fastfwd) fastfwd++;
    }
    if (i == 0) {
      if (step.kind == STEP_PAGE && !write_mode) {
        const char* name = step.page > 0 && step.page < MAX_PAGES ? page_names[step.page] : "";
        PasteText(FormatText("\r\nPage %s\r\n ", name));
      } else if (step.kind == STEP_ICON && !write_mode) {
        PasteText("\r\nCore Sequence\r\n ");
      } else if (step.kind == STEP_ACTIVITY) {
        KeyFaceSTRUCT face{};
        // A path that opens with an activity first shows the activity's own key, in both modes.
        DrawVocKey(3, &face, -1, -1, step.id, nullptr, 0, 1);
        InsertKeyPicture(1);
        if (!write_mode) {
          // Stays 0 when the activity has no header, so such an activity is headed as hidden.
          int shown = 0;
          ActivityInfo(step.id, nullptr, &shown);
          PasteText(shown ? "\r\nActivity\r\n " : "\r\nActivity (HIDDEN)\r\n ");
        }
      }
    }
    KeyFaceSTRUCT face{};
    std::string label_text;
    if (step.kind == STEP_ICON) {
      icons.push_back(static_cast<uint8_t>(step.icon));
      // The high four bits are the row and the low four the column, both from 0: location 0x23 is
      // labelled (R3C4).
      int location = icontab[step.icon & 0x7F].location;
      DrawVocKey(8, &face, location >> 4, location & 15, -1, icons.data(), static_cast<int>(icons.size()), large);
      InsertKeyPicture(key_type);
      char* msg = nullptr;
      int len = LookupMessage(PCT_AREA, icons.data(), static_cast<int>(icons.size()), &msg);
      if (len >= 0 && msg) add_message(WholeTokens(msg, len));
      if (msg) BufFree(&msg);
      label_text = FormatText("(R%dC%d) ", (location >> 4) + 1, (location & 15) + 1);
    } else if (step.kind == STEP_PAGE) {
      // Each kind of link resets the other's count, so at the end only the last unbroken kind has
      // a number to hold against its limit.
      page_run++;
      activity_run = 0;
      DrawVocKey(6, &face, step.location >> 4, step.location & 15, step.page, nullptr, 0, 0);
      InsertKeyPicture(face.keytype);
      char* msg = nullptr;
      int len = step.page > 0 && step.page < MAX_PAGES ? ReadPageKey(step.page, step.location, &msg, nullptr) : -1;
      if (len >= 0 && msg) add_message(WholeTokens(msg, len));
      if (msg) BufFree(&msg);
      // In a path that began with icons the label names the kind of key; in others it gives the
      // key's position.
      label_text =
          icon_path ? " Page Key " : FormatText("(R%dC%d) ", (step.location >> 4) + 1, (step.location & 15) + 1);
    } else {
      activity_run++;
      page_run = 0;
      // The MORE presses are drawn before the key, in the order they are made.
      for (int k = 0; k < fastfwd; k++) DrawBlankKey(3, "FASTFWRD", large);
      DrawVocKey(3, &face, step.row, step.key, step.id, nullptr, 0, large);
      InsertKeyPicture(key_type);
      char* msg = nullptr;
      int len = ReadActivityKey(step.id, step.row, step.key, &msg, nullptr, nullptr, nullptr, nullptr, nullptr);
      if (len >= 0 && msg) add_message(WholeTokens(msg, len));
      if (msg) BufFree(&msg);
      label_text = icon_path ? " Activity Key " : FormatText("(Key %d) ", step.key + 1);
    }
    if (!write_mode && show_labels) PasteText(label_text);
  }
  if (write_mode && icon_path) OfferActivityOf(icons);
  if (!write_mode) {
    PasteText("\r\n ");
    std::string line = text;
    // No step gave text to show. If the word lacks the search text and the closing run of links is
    // longer than the index follows, the line says so; otherwise the word itself stands in.
    if (line.empty()) {
      const std::string& word = typedText;
      if (Lower(word).find(Lower(search_text)) == std::string::npos && page_run > MaxLinkSteps(IT_LINK_PAGES))
        line = FormatText("Complete sequence not shown; more than %d page levels.", MaxLinkSteps(IT_LINK_PAGES));
      else if (Lower(word).find(Lower(search_text)) == std::string::npos &&
               activity_run > MaxLinkSteps(IT_LINK_ACTIVITIES))
        line =
            FormatText("Complete sequence not shown; more than %d activity levels.", MaxLinkSteps(IT_LINK_ACTIVITIES));
      else
        line = word;
    }
    // The line is still in device codes and must be converted before it is pasted.
    ToDisplayBytes(line);
    PasteText(line);
    PasteText("\r\n ");
  } else if (!plural_wanted) {
    // Parts this word from the next: a new line or tab if the word ended with one, else eight
    // blanks.
    PasteText(last == '\r' ? "\r\n " : last == '\t' ? "\t" : "        ");
  }
}

int WriteAllPaths(const std::string& word, int wholeWord, int matchCase) {
  if (!write_word.empty()) {
    int n = ChoosePath();
    if (n == 0) return 0;
    WriteSequenceIcons(word);
    return n;
  }
  int count = 0;
  const auto* cursor = reinterpret_cast<const uint8_t*>(word_paths.data());
  const uint8_t* end = cursor + word_paths.size();
  // The limit counts paths examined, not written, so 25 paths that fail also end the walk.
  for (int examined = 0; examined < MAX_PATHS && cursor < end && *cursor; examined++) {
    ClearPathBuffers();
    int stop = 0;
    if (BuildPathText(cursor, end, word, stop, 0, wholeWord, matchCase) && !path_words.empty() && !stop) {
      WriteSequenceIcons(word);
      count++;
    }
  }
  ClearPathBuffers();
  return count;
}

int FindVocabularyText(const char* typed, int wholeWord, int matchCase, int writeMode) {
  std::string text = typed ? typed : "";
  search_text = text.size() > 255 ? "" : text;
  // Emptied even for a plain look-up: a word left from Write with Icons would put WriteAllPaths
  // and WriteSequenceIcons in write mode.
  write_word.clear();
  if (writeMode) write_word = text;
  char ending = 0;
  if (!writeMode && !text.empty() && text.back() == ' ') ending = ' ';
  std::string word = Lower(text);
  while (!word.empty() && (word.back() == ' ' || static_cast<uint8_t>(word.back()) == 176)) word.pop_back();
  // Takes off one delimiter only, after the blanks: "Cat. " gives the word "cat" and the ending
  // '.', while "cat!?" keeps "cat!".
  if (!word.empty() && IsDelimiter(static_cast<uint8_t>(word.back()))) {
    ending = word.back();
    word.pop_back();
  }
  if (word.empty()) return 0;
  if (!writeMode) {
    if (!BeginNewView()) return 0;
    size_t lead = word.find_first_not_of(' ');
    word = lead == std::string::npos ? "" : word.substr(lead);
  }
  // The index is searched in device codes. This comes after the trimming above, which knows the
  // byte as 176.
  FromDisplayBytes(word);
  int written = 0;
  if (!word.empty() && IndexWordPaths(word, word_paths)) {
    if (!writeMode) {
      std::string shown = word;
      if (ending) shown += ending;
      ToDisplayBytes(shown);
      PasteText(kSaveAndOpenHint);
      int s, e;
      voc_doc.GetSel(s, e);
      // The body starts here, after the hint and before the heading line.
      view_body_start = s == e ? s : -1;
      char area[AREA_NAME_LEN + 1] = "";
      GetAreaName(user_area, area);
      PasteText(FormatText("%s found in the following Vocabulary Locations - %s\r\n ", shown.c_str(), area));
    }
    written += WriteAllPaths(word, wholeWord, matchCase);
    word_paths.clear();
  } else if (writeMode) {
    // Write mode has opened no view, so there is nothing to close or report.
    return 0;
  }
  if (writeMode) {
    if (written) FinishView(false);
    return written ? 1 : 0;
  }
  if (!wholeWord && !word.empty()) {
    int sum = written;
    bool more = false;
    ForEachIndexWord([&](const std::string& other) {
      // A word of equal length can contain the searched one only by being it, and that word has
      // already been written.
      if (other.size() == word.size() || other.find(word) == std::string::npos) return true;
      if (!IndexWordPaths(other, word_paths)) return true;
      int n = WriteAllPaths(other, 0, matchCase);
      word_paths.clear();
      if (n > 0) PasteText("\r\n ");
      sum += n;
      // Tested after a whole word is written, so the total can pass the limit: 24 matches and a
      // word with 3 paths make 27.
      if (sum >= MAX_PATHS) {
        more = true;
        return false;
      }
      return true;
    });
    written = sum;
    // The advice is given only for search texts longer than three characters; shorter ones stop at
    // the limit silently.
    if (more && search_text.size() > 3 && plat::HaveHost())
      plat::host().MessageBox(FormatText("More than %d matches found.\n\nTry a more specific search.", MAX_PATHS),
                              "Find Text", plat::BOX_OK, plat::BOX_ICON_NONE);
  }
  if (written) {
    FinishView(true);
    return 1;
  }
  CloseVocabularyDisplay(false);
  if (plat::HaveHost()) {
    std::string shown = typed ? typed : "";
    plat::host().MessageBox(FormatText("%s not found.", shown.c_str()), "Find Vocabulary Text", plat::BOX_OK,
                            plat::BOX_ICON_NONE);
    plat::host().SetMenuItemText(CMD_RETURN_TO_DEVICE, "Go to &Vocabulary Display\tF2");
  }
  // The display was closed, so the command that would go to it is left grey, with or without a
  // host.
  SetMenuCommandGrey(CMD_RETURN_TO_DEVICE, true);
  return 0;
}
