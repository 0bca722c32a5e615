// Write with Icons: the vocabulary display as a typing surface. Every word
// ended by a blank or punctuation is looked up in the search index and
// followed by the pictures of the keys that say it; a phrase can be marked
// (F6, F7), a plural asked for (F8); a word with several sequences lets the
// user choose one, and a word whose icons open an activity offers that
// activity's keys to complete it.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "desktop/commands.h"
#include "desktop/desktop.h"
#include "desktop/lookup.h"
#include "input/textentry.h"
#include "platform/platform.h"
#include "platform/script.h"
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
#include "vocab/vocfiles.h"

// Filled by RememberPluralSequences with the key of a stored record whose message begins with the
// plural function. While it is empty, a plural is still written as text but no icons follow it.
std::vector<uint8_t> plural_sequence;
// -1 means that no activity is being offered. The row choice functions read it instead of taking
// an activity argument, so it has to be set before they are called.
int selected_activity = -1;

namespace {

const char kDelimiters[] = ".,!?;:\"\t\r\n ";
// MAX_PATHS bounds how many paths are considered for one word. WORD_WINDOW is how far back from
// the caret a word is searched for, WINDOW_MAX the longest marked phrase, and CHAIN_MAX the most
// choices taken in a row when activities open one another.
enum { MAX_PATHS = 25, WORD_WINDOW = 25, WINDOW_MAX = 256, CHAIN_MAX = 16 };

// strchr also finds the terminating null of the list, so without the test of c first a zero byte
// would count as a delimiter.
bool IsDelimiter(unsigned char c) { return c && std::strchr(kDelimiters, c); }

int Caret() {
  int s, e;
  voc_doc.GetSel(s, e);
  return s;
}

// The path numbers (in word_paths) of the paths dialog 226 lists, in its order.
std::vector<int> candidate_order;
// Both lists run parallel to candidate_order: an entry is inserted at the same index in all three,
// so a list selection can be turned back into a path number.
std::vector<std::string> candidate_words;
std::vector<plat::RichPicture> candidate_pictures;

// The steps of the path in the buffers drawn side by side, 75 pixels a step.
plat::RichPicture PathPicture() {
  // Step k starts at column 1 + 75k, so two steps fill columns 1 to 74 and 76 to 149 of a row 151
  // wide. The columns between them and one row above and below stay white.
  enum { STEP_W = 75, PIC_W = 74, PIC_H = 76, ROW_H = 78 };
  plat::RichPicture row;
  int n = static_cast<int>(path_steps.size());
  row.width = STEP_W * n + 1;
  row.height = ROW_H;
  row.rgb.assign(static_cast<size_t>(row.width) * row.height * 3, 255);
  std::vector<uint8_t> icons;
  for (int k = 0; k < n; k++) {
    const PathStep& s = path_steps[k];
    plat::RichPicture pic;
    if (s.kind == STEP_ICON) {
      // The icons pile up over the steps, so the picture of the third icon is drawn with all three
      // icons of the sequence so far, not with its own alone.
      icons.push_back(static_cast<uint8_t>(s.icon));
      // The location packs the row in the high bits and the key in the low four. The mask keeps
      // the index below 128.
      int location = icontab[s.icon & 0x7F].location;
      pic = KeyListPicture(8, location >> 4, location & 15, -1, icons.data(), static_cast<int>(icons.size()));
    } else if (s.kind == STEP_PAGE) {
      pic = KeyListPicture(6, s.location >> 4, s.location & 15, s.page, nullptr, 0);
    } else {
      // An activity step at the start of a path is shown by the activity's own picture; later ones
      // are shown as a key within that activity.
      pic = k == 0 ? ActivityListPicture(s.id) : KeyListPicture(3, s.row, s.key, s.id, nullptr, 0);
    }
    // A picture smaller than its cell leaves the rest white, and a larger one is cut off, so a
    // step can't write into its neighbour.
    for (int y = 0; y < PIC_H && y < pic.height; y++)
      for (int x = 0; x < PIC_W && x < pic.width; x++)
        for (int c = 0; c < 3; c++)
          row.rgb[(static_cast<size_t>(y + 1) * row.width + 1 + STEP_W * k + x) * 3 + c] =
              pic.rgb[(static_cast<size_t>(y) * pic.width + x) * 3 + c];
  }
  return row;
}

// Whether the path at p begins with an icon step or an activity step of a
// shown activity.
bool IsCandidate(const uint8_t* p, const uint8_t* end) {
  // Only the first step is decoded. A path that starts with a page step, or whose first step can't
  // be decoded, is refused.
  PathStep step;
  if (DecodeStep(p, end, step) != 1) return false;
  if (step.kind == STEP_ICON) return true;
  if (step.kind != STEP_ACTIVITY) return false;
  int shown = 0;
  return ActivityInfo(step.id, nullptr, &shown) && shown;
}

// The start of each path of word_paths.
std::vector<size_t> PathStarts() {
  // The index in the result is the path number used by candidate_order. A zero byte or the end of
  // the string ends the list, and a last path without PATH_END still counts. Paths of 3 and 2
  // bytes, each closed by PATH_END, start at 0 and 4.
  std::vector<size_t> starts;
  size_t i = 0;
  while (i < word_paths.size() && word_paths[i] != 0) {
    starts.push_back(i);
    size_t e = word_paths.find(static_cast<char>(PATH_END), i);
    if (e == std::string::npos) break;
    i = e + 1;
  }
  return starts;
}

// The result leaves out PATH_END and is cut at a zero byte, so it can stand alone as a new
// word_paths.
std::string PathAt(size_t start) {
  size_t e = word_paths.find(static_cast<char>(PATH_END), start);
  std::string p = word_paths.substr(start, e == std::string::npos ? std::string::npos : e - start);
  size_t z = p.find('\0');
  if (z != std::string::npos) p.resize(z);
  return p;
}

// Dialog 226: the path number chosen, -1 on Cancel, -2 when none is listed.
int RunSequenceSelection() {
  int listed = BuildPathList(true);
  if (listed == 0) return -2;
  plat::DialogModel model;
  model.id = 226;
  model.title = "Icon Sequence Selection";
  plat::DialogChoice choice;
  choice.label = "Icon sequence";
  choice.items = candidate_words;
  choice.selected = 0;
  model.fields.push_back(choice);
  model.item_pictures = candidate_pictures;
  bool ok = plat::HaveHost() ? plat::host().RunDialog(model) : plat::ScriptedDialog(model);
  int sel = model.fields[0].selected;
  if (!ok) return -1;
  // An index outside the list falls back to the first entry, which has the fewest steps because
  // BuildPathList sorts by step count.
  if (sel < 0 || sel >= static_cast<int>(candidate_order.size())) sel = 0;
  return candidate_order[sel];
}

// Replaces the last whole-word occurrence of word before the caret by
// replacement, the caret keeping its place after it.
void ReplaceBeforeCaret(const std::string& word, const std::string& replacement) {
  // The caret is read before the selection moves, since SetSel below would lose it. When the word
  // isn't found, text and caret stay as they were.
  int caret = Caret();
  if (word.empty()) return;
  int at = voc_doc.Find(word, caret, false, true, false);
  if (at < 0) return;
  voc_doc.SetSel(at, at + static_cast<int>(word.size()));
  voc_doc.ReplaceSel(replacement);
  // The caret shifts by the difference in length: with "cat" replaced by "cats  " and the caret at
  // 4, it goes to 4 + 6 - 3 = 7.
  int moved = caret + static_cast<int>(replacement.size()) - static_cast<int>(word.size());
  voc_doc.SetSel(moved, moved);
}

// write_word without its ending character (a blank or a delimiter).
std::string WordWithoutEnding() {
  // Takes off one ending character at most, so "cat " gives "cat", while a word without an ending
  // comes back whole.
  std::string w = write_word;
  if (!w.empty() && IsDelimiter(static_cast<uint8_t>(w.back()))) w.pop_back();
  return w;
}

struct KeyChoice {
  int row, key;
};

}  // namespace

// ---------------------------------------------------------------------------
// Starting and typing.

void StartWriteWithIcons() {
  if (unsupported_os) return;
  plat::RichText* doc = BeginNewView();
  if (!doc) {
    if (bVocabDisplayExists()) {
      FinishView(false);
      if (plat::HaveHost()) plat::host().SetMenuItemText(CMD_RETURN_TO_DEVICE, "Return to &Emulator\tF2");
    }
    return;
  }
  // Typed words are looked up in the search index, so the view is given up when the index can't be
  // loaded.
  if (voc_changed || !search_index_loaded) EnsureSearchIndex();
  if (!search_index_loaded) {
    CloseVocabularyDisplay(false);
    return;
  }
  // WriteWithIconsWordEnd does nothing unless this id is set.
  voc_view_id = CMD_WRITE_WITH_ICONS;
  doc->SetSel(0, 0);
  PasteText(
      " \xB7"
      "A single space at the end of each typed word is needed to display the icon(s).\r\n\r\n ");
  PasteText(
      "\xB7When a word in Nemba Enhanced that is linked to a Clausemill is typed, the \"Activity Row Choices\" page "
      "appears.\r\n\tYou can then select the desired Clausemill word from the list,\r\n\tor the \"No Activity Key\" "
      "if you do not want one of the Clausemill words.\r\n\r\n ");
  PasteText(
      "\xB7"
      "By default, Write with Icons will generate your typed message a single word at a time.\r\n\tFor example, "
      "if you enter \"Do you want,\" it will write each single word with its icon(s).\r\n\tIn contrast, Nemba "
      "Enhanced stores the pronoun phrase \"Do you want\" under only two icons:  WANT + YOU.\r\n\tTo get Write with "
      "Icons to give you the phrase \"Do you want\" as a single unit, represented by\r\n\tthe icon sequence WANT + "
      "YOU, select F6 at the beginning of the phrase and F7 at the end of the phrase.\r\n\r\n ");
  PasteText(
      "\xB7To get Write with Icons to show the plural of a word, type the singular form of the word,\r\n\tthen F8 to "
      "indicate you want the plural.  Type a single space to display the icons.\r\n\r\n ");
  PasteText(
      "*\tGo to File->Save and Open to save this information for printing,\r\n\tor to copy and paste into a "
      "PowerPoint\xAE presentation.\r\n\r\n ");
  view_body_start = Caret();
  voc_doc.mark = view_body_start;  // follows the user's edits of the instructions
  // Marks and a plural request left from an earlier session would otherwise apply to the first
  // word typed here.
  phrase_start = phrase_end = -1;
  plural_wanted = 0;
  FinishView(false);
}

// Must run while the caret still stands directly behind the word: if the ending character were
// already in the text, the backward scan would stop at once and find nothing. An empty result
// means there is nothing to look up.
std::string WordBeforeCaret(int ch) {
  int c = Caret();
  bool marks = phrase_start >= 0 && phrase_end >= 0 && phrase_start < phrase_end && phrase_end <= c;
  // A phrase that has been started but not ended holds back the lookup of its single words. This
  // test has to come before the next line, which would clear the open start mark.
  if (phrase_start >= 0 && phrase_end < 0) return "";
  if (!marks) phrase_start = phrase_end = -1;
  std::string word;
  if (marks) {
    int start = phrase_start, end = phrase_end;
    // The marks serve one lookup only and are cleared even when the phrase turns out too long.
    phrase_start = phrase_end = -1;
    if (end - start > WINDOW_MAX) return "";
    word = voc_doc.Text(start, end);
    while (!word.empty() && IsDelimiter(static_cast<uint8_t>(word.back()))) word.pop_back();
  } else {
    int start = c < WORD_WINDOW ? 0 : c - WORD_WINDOW;
    std::string window = voc_doc.Text(start, c);
    size_t i = window.size();
    while (i > 0 && !IsDelimiter(static_cast<uint8_t>(window[i - 1]))) i--;
    // With no delimiter in the window and text before it, the start of the word is unknown, so it
    // is not looked up. In mid-text 24 letters still pass, as the delimiter before them fits in
    // the window of 25; 25 letters do not.
    if (i == 0 && start != 0) return "";
    word = window.substr(i);
  }
  // This is the case when a second blank follows the first: the caret then stands behind a
  // delimiter.
  if (word.empty()) return "";
  word += static_cast<char>(ch);
  return word;
}

// Returns 1 only when the word was found and written, and 0 when the view is not active, there is
// no word, or the index or the lookup fails.
int WriteWithIconsWordEnd(int ch) {
  if (voc_view_id != CMD_WRITE_WITH_ICONS || !bVocabDisplayShown()) return 0;
  std::string word = WordBeforeCaret(ch);
  if (word.empty()) return 0;
  if (voc_changed || !search_index_loaded) {
    EnsureSearchIndex();
    if (bVocabDisplayExists() && !bVocabDisplayShown()) ToggleVocabularyDisplay();
  }
  if (!search_index_loaded) return 0;
  int s, e;
  voc_doc.GetSel(s, e);
  // Collapses a selection to its end, so that what is pasted does not replace the user's selected
  // text.
  voc_doc.SetSel(e, e);
  // What is written for the word is one change, not one undo step a paste.
  bool keep_undo = voc_doc.keep_undo;
  // Each way out from here on has to put the saved value back, as the failed lookup below does.
  voc_doc.keep_undo = false;
  if (!FindVocabularyText(word.c_str(), 1, 0, 1)) {
    voc_doc.keep_undo = keep_undo;
    return 0;
  }
  if (plural_wanted) {
    // Cleared before the plural is written, so one request serves one word. A failed lookup
    // returns earlier and leaves the request standing for the next word that is found.
    plural_wanted = 0;
    WritePluralWord();
    if (!plural_sequence.empty()) {
      DrawSequenceIcons(plural_sequence.data(), static_cast<int>(plural_sequence.size()), false, false, false, nullptr);
      PasteText("    ");
    }
  }
  voc_doc.GetSel(s, e);
  voc_doc.SetSel(e, e);
  voc_doc.keep_undo = keep_undo;
  RefreshVocDisplay();
  return 1;
}

// ---------------------------------------------------------------------------
// Paths.

int StepCount(const std::string& codes) {
  const auto* p = reinterpret_cast<const uint8_t*>(codes.data());
  const uint8_t* end = p + codes.size();
  int n = 1;
  while (p < end) {
    int size = *p < 0x80 ? 1 : *p >= 0xF0 ? 4 : 3;
    p += size + 1;
    n++;
  }
  return n;
}

// With toListBox it collects all qualifying paths up to the limit, sorted by step count, and
// leaves the path buffers empty. Without it, it stops at the first qualifying path and leaves that
// path in the buffers for the caller. The result is the number of qualifying paths, so at most 1
// in the second case.
int BuildPathList(bool toListBox) {
  candidate_order.clear();
  candidate_words.clear();
  candidate_pictures.clear();
  std::vector<int> counts;
  int qualifying = 0, number = 0;
  const auto* cursor = reinterpret_cast<const uint8_t*>(word_paths.data());
  const uint8_t* end = cursor + word_paths.size();
  ClearPathBuffers();
  while (cursor < end && *cursor && qualifying < MAX_PATHS) {
    if (toListBox) ClearPathBuffers();
    int stop = 0;
    // Refused paths are numbered too, so that the number stays the position in word_paths that
    // PathStarts counts.
    int path = number++;
    // The loop has no other step forward: BuildPathText has to move cursor past the path, also
    // when it refuses it.
    if (!BuildPathText(cursor, end, WordWithoutEnding(), stop, 1, 0, 0) || stop) {
      if (!toListBox) ClearPathBuffers();
      continue;
    }
    qualifying++;
    if (!toListBox) break;
    int steps = StepCount(path_codes);
    // Stepping over equal counts keeps paths of the same length in their original order: with 2,
    // 3, 3, 5 in the list, a new 3 goes in at index 3.
    size_t at = 0;
    while (at < counts.size() && counts[at] <= steps) at++;
    counts.insert(counts.begin() + static_cast<long>(at), steps);
    candidate_order.insert(candidate_order.begin() + static_cast<long>(at), path);
    std::string words = path_words;
    while (!words.empty() && words.back() == ' ') words.pop_back();
    candidate_words.insert(candidate_words.begin() + static_cast<long>(at), words);
    candidate_pictures.insert(candidate_pictures.begin() + static_cast<long>(at), PathPicture());
  }
  if (toListBox) ClearPathBuffers();
  return qualifying;
}

// Returns 0 when no path is suitable or the user cancels. Otherwise word_paths is cut down to the
// chosen path and its steps are left in the path buffers.
int ChoosePath() {
  std::vector<size_t> starts = PathStarts();
  const auto* base = reinterpret_cast<const uint8_t*>(word_paths.data());
  const uint8_t* end = base + word_paths.size();
  std::vector<int> candidates;
  for (size_t i = 0; i < starts.size() && i < static_cast<size_t>(MAX_PATHS); i++)
    if (IsCandidate(base + starts[i], end)) candidates.push_back(static_cast<int>(i));
  if (candidates.empty()) return 0;
  int chosen = candidates[0];
  if (candidates.size() > 1 && ToggleShowSequenceChoices(1)) {
    int picked = RunSequenceSelection();
    if (picked == -1) return 0;
    // When the dialog had nothing to list (-2), the first candidate stays chosen.
    if (picked >= 0) chosen = picked;
  }
  std::string path = PathAt(starts[static_cast<size_t>(chosen)]);
  // From here base, end and starts no longer describe word_paths, so they must not be used after
  // this assignment.
  word_paths = path;
  return BuildPathList(false);
}

// ---------------------------------------------------------------------------
// Plurals.

void PluralSuffixOf(const std::string& word, int& dropCount, std::string& suffix) {
  // dropCount includes the character that ends the typed word, so 1 removes no letter. The word
  // must be in capitals, as the endings are compared that way. BABY gives 2 and "ies", KNIFE 3 and
  // "ves", WOLF 3 and "lves".
  dropCount = 1;
  suffix = "s";
  auto in = [](const std::string& ending, std::initializer_list<const char*> list) {
    for (const char* e : list)
      if (ending == e) return true;
    return false;
  };
  size_t n = word.size();
  // The two-letter endings are tried first, and a later one-letter match overwrites their result.
  for (size_t len : {size_t{2}, size_t{1}}) {
    if (n < len) continue;
    std::string ending = word.substr(n - len);
    if (in(ending, {"Y"})) {
      suffix = "ies";
      dropCount = 2;
    }
    // Returns at once, because the one-letter pass would otherwise apply the rule for Y and turn
    // DAY into "daies".
    if (n >= 2 && in(ending, {"AY", "EY", "IY", "OY", "UY", "ZO"})) {
      suffix = "s";
      dropCount = 1;
      return;
    }
    if (in(ending, {"O", "S", "X", "Z", "CH", "SH", "ZZ"})) {
      suffix = "es";
      dropCount = 1;
    }
    if (n >= 2 && in(ending, {"FE"})) {
      suffix = "ves";
      dropCount = 3;
    }
    if (n >= 2 && in(ending, {"LF"})) {
      suffix = "lves";
      dropCount = 3;
    }
  }
}

void EnglishPluralSuffix(int& dropCount, std::string& suffix) {
  std::string word = write_word.substr(0, write_word.find(' '));
  while (!word.empty() && IsDelimiter(static_cast<uint8_t>(word.back()))) word.pop_back();
  // PluralSuffixOf knows its endings in capitals only.
  for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  PluralSuffixOf(word, dropCount, suffix);
}

void WritePluralWord() {
  std::string word = WordWithoutEnding();
  if (word.empty()) return;
  auto ending = static_cast<uint8_t>(write_word.back());
  // Only visible punctuation is written again behind the plural; a blank is covered by the two
  // blanks that end the replacement.
  std::string punctuation = ending > ' ' && IsDelimiter(ending) ? std::string(1, static_cast<char>(ending)) : "";
  int drop = 1;
  std::string suffix;
  EnglishPluralSuffix(drop, suffix);
  // The drop count counts the ending character.
  int keep = static_cast<int>(word.size()) - std::clamp(drop - 1, 0, static_cast<int>(word.size()));
  // For "baby," the drop count is 2, so keep is 4 - 1 = 3 and the text becomes "bab" + "ies" + ","
  // and two blanks.
  std::string replacement = word.substr(0, static_cast<size_t>(keep)) + suffix + punctuation + "  ";
  ReplaceBeforeCaret(word, replacement);
}

// The plural function must be the very first token of the message. Each match overwrites the one
// before, so the last matching record decides.
void RememberPluralSequence(const uint8_t* icons, int count, const char* message) {
  if (!icons || count < 1 || count > DB_MAX_ICONS || !message || !message[0]) return;
  if (static_cast<uint8_t>(message[0]) == TK_LEAD && static_cast<uint8_t>(message[1]) == FUNC_PLURAL)
    plural_sequence.assign(icons, icons + count);
}

void RememberPluralSequences() {
  plural_sequence.clear();
  // Going through all 128 possible first icons as one-byte prefixes reaches the records whatever
  // icon they begin with.
  for (int first = 0; first < 128; first++) {
    auto prefix = static_cast<uint8_t>(first);
    for (const auto& key : RecordsWithPrefix(PCT_AREA, &prefix, 1)) {
      std::string m = StoredMessage(PCT_AREA, key.data(), static_cast<int>(key.size()));
      RememberPluralSequence(key.data(), static_cast<int>(key.size()), m.c_str());
    }
  }
}

// ---------------------------------------------------------------------------
// Activity Row Choices.

int MessageWrittenText(const char* message, std::string& out) {
  // Collects the plain characters of a message in lower case and leaves out the speech, serial and
  // prompt sections. Blanks and control characters at both ends are dropped, so " Dogs " gives
  // "dogs" and a length of 4.
  out.clear();
  if (!message) return 0;
  const char* p = message;
  const char* end = message + std::strlen(message);
  MessageToken t;
  int skip_until = 0;  // 1 up to a TEXT-MARKER; a marker code: up to another code
  while (NextMessageToken(p, end, t)) {
    if (skip_until == 1) {
      if (t.code == FUNC_TEXT_MARKER || t.code == FUNC_TEXT_SPEECH_MARKER) skip_until = 0;
      continue;
    }
    if (skip_until > 1) {
      // Plain characters inside a serial or prompt section are skipped. A different code ends the
      // section and falls through, because it may itself open a new section.
      if (t.code == 0 || t.code == skip_until) {
        if (t.code == skip_until) skip_until = 0;  // a second marker ends the section
        continue;
      }
      skip_until = 0;
    }
    if (t.code == FUNC_SPEECH_MARKER) {
      skip_until = 1;
    } else if (t.code == FUNC_SERIAL_MARKER || t.code == FUNC_PROMPT_MARKER) {
      skip_until = t.code;
    } else if (t.code == 0) {
      unsigned char c = LowerChar(t.ch);
      if (out.empty() && !std::isalnum(c) && !std::ispunct(c)) continue;
      out += static_cast<char>(c);
    }
  }
  while (!out.empty() && !std::isalnum(static_cast<unsigned char>(out.back())) &&
         !std::ispunct(static_cast<unsigned char>(out.back())))
    out.pop_back();
  return static_cast<int>(out.size());
}

// word is expected with its ending character, which the drop count includes. A plural sets the
// count instead of adding to it, while deletions that follow it add again. When several tokens set
// a valid activity, the last one is returned in nextActivity.
int DropCount(const char* message, int length, const std::string& word, std::string& suffix, int& nextActivity) {
  int drop = 0;
  suffix.clear();
  nextActivity = -1;
  std::string m = WholeTokens(message, length);
  const char* p = m.c_str();
  MessageToken t;
  while (NextMessageToken(p, p + std::strlen(p), t)) {
    if (t.code == FUNC_DELETE_CHARACTER) {
      drop++;
    } else if (t.code == FUNC_DELETE_WORD) {
      drop += static_cast<int>(word.size());
    } else if (t.code == FUNC_PLURAL) {
      EnglishPluralSuffix(drop, suffix);
    } else if (t.code == FUNC_SET_ACTIVITY || t.code == FUNC_SET_ACTIVITY_WIDE) {
      int id = TokenActivityId(t.code, t.args);
      if (bValidActivity(id)) nextActivity = id;
    }
  }
  // The limit keeps the caller's subtraction from the word's length from going below zero when a
  // message deletes more than was typed.
  return std::clamp(drop, 0, static_cast<int>(word.size()));
}

namespace {

// Draws from selected_activity, so it has to run before ReplaceWordWithChoice, which resets that
// to -1.
void InsertChoicePicture(int row, int key) {
  bool large = status.locations() == 5;
  KeyFaceSTRUCT face{};
  DrawVocKey(3, &face, row, key, selected_activity, nullptr, 0, large);
  InsertKeyPicture(large ? 1 : status.locations());
}

}  // namespace

void ReplaceWordWithChoice(int row, int key) {
  for (int chain = 0; selected_activity >= 0; chain++) {
    char* msg = nullptr;
    int len = ReadActivityKey(selected_activity, row, key, &msg, nullptr, nullptr, nullptr, nullptr, nullptr);
    // The message is copied before the buffer is freed below.
    std::string message = len > 0 && msg ? WholeTokens(msg, len) : "";
    if (msg) BufFree(&msg);
    std::string suffix;
    int next = -1;
    int drop = DropCount(message.c_str(), static_cast<int>(message.size()), write_word, suffix, next);
    std::string text;
    MessageWrittenText(message.c_str(), text);
    if (!suffix.empty()) text = suffix + text;
    // For "baby " and a plural key, 2 of the 5 characters are dropped, giving "bab" + "ies". A key
    // that deletes nothing keeps the ending character, and its text follows that.
    std::string replacement = write_word.substr(0, write_word.size() - static_cast<size_t>(drop)) + text;
    // The ending is taken off for the search, since ReplaceBeforeCaret looks for a whole word in
    // the document.
    std::string typed = write_word;
    while (!typed.empty() && IsDelimiter(static_cast<uint8_t>(typed.back()))) typed.pop_back();
    ReplaceBeforeCaret(typed, replacement);
    // A key that opens another activity offers its keys in turn.
    if (next < 0 || chain + 1 >= CHAIN_MAX) break;
    selected_activity = next;
    // The added blank stands in for the ending character, which the drop counts of the next round
    // take for granted.
    write_word = replacement + " ";
    // Overwrites row and key with the new choice, which the next round then reads in the new
    // activity.
    if (!RunActivityRowChoices(row, key)) break;
    InsertChoicePicture(row, key);
  }
  selected_activity = -1;
}

void ChooseActivityRowItem(int row, int key) {
  InsertChoicePicture(row, key);
  ReplaceWordWithChoice(row, key);
}

// row and key are set only when the result is true. When the activity has no keys or the user
// declines, selected_activity goes back to -1, which also ends the loop in ReplaceWordWithChoice.
bool RunActivityRowChoices(int& row, int& key) {
  if (selected_activity < 0) return false;
  int limit = status.locations() == 5 ? 192 : 144;
  std::vector<KeyChoice> keys;
  plat::DialogChoice choice;
  choice.label = "Select an Activity Row Item to complete the Word, Phrase, or Sentence";
  for (int r = 0; r < 16 && static_cast<int>(keys.size()) < limit; r++)
    for (int k = 0; k < KEYS_PER_FRAME && static_cast<int>(keys.size()) < limit; k++) {
      char* msg = nullptr;
      char label[LABELLEN + 1] = "";
      int len = ReadActivityKey(selected_activity, r, k, &msg, nullptr, label, nullptr, nullptr, nullptr);
      std::string message = len > 0 && msg ? WholeTokens(msg, len) : "";
      if (msg) BufFree(&msg);
      // A negative length leaves the key out of the list; a key with an empty message is still
      // offered.
      if (len < 0) continue;
      std::string text = label;
      text.erase(0, text.find_first_not_of(' ') == std::string::npos ? text.size() : text.find_first_not_of(' '));
      // The label is preferred, then the text the key would write, and last the shown form of its
      // message, so that a key without a label can still be recognised.
      if (text.empty()) MessageWrittenText(message.c_str(), text);
      if (text.empty()) text = ShownText(message, LABELLEN);
      // keys and choice.items grow together, so the selected index finds its row and key.
      keys.push_back({r, k});
      choice.items.push_back(text);
    }
  if (keys.empty()) {
    selected_activity = -1;
    return false;
  }
  plat::DialogModel model;
  model.id = 186;
  model.title = "Activity Row Choices";
  model.picture = ActivityListPicture(selected_activity);
  std::string label;
  ActivityInfo(selected_activity, &label, nullptr);
  model.text = label;
  model.ok_text = "OK";
  model.cancel_text = "No Activity Key";
  model.cancel_is_default = true;
  choice.selected = 0;
  model.fields.push_back(choice);
  bool ok = plat::HaveHost() ? plat::host().RunDialog(model) : plat::ScriptedDialog(model);
  int sel = model.fields[0].selected;
  if (!ok || sel < 0 || sel >= static_cast<int>(keys.size())) {
    selected_activity = -1;
    return false;
  }
  row = keys[static_cast<size_t>(sel)].row;
  key = keys[static_cast<size_t>(sel)].key;
  return true;
}

// Does nothing unless the sequence itself is stored. Then an activity kept for it in SPELL_AREA
// takes precedence over one set within its message.
void OfferActivityOf(const std::vector<uint8_t>& icons) {
  if (icons.empty() || icons.size() > DB_MAX_ICONS) return;
  bool stored = false;
  std::string own = StoredMessage(PCT_AREA, icons.data(), static_cast<int>(icons.size()), &stored);
  int id = -1;
  if (stored) {
    // The record in SPELL_AREA is filed under the character '0' followed by the icons, so two
    // icons make a key of three bytes.
    std::vector<uint8_t> key{'0'};
    key.insert(key.end(), icons.begin(), icons.end());
    char* data = nullptr;
    int len = LookupMessage(SPELL_AREA, key.data(), static_cast<int>(key.size()), &data);
    if (len > 0) id = DynamicActivityId(data, len);
    if (data) BufFree(&data);
    if (id < 0) {
      std::string m = WholeTokens(own.c_str(), static_cast<int>(own.size()));
      const char* p = m.c_str();
      MessageToken t;
      const char* end = m.c_str() + m.size();
      while (NextMessageToken(p, end, t))
        if (t.code == FUNC_SET_ACTIVITY || t.code == FUNC_SET_ACTIVITY_WIDE) {
          int a = TokenActivityId(t.code, t.args);
          // There is no break, so the last valid activity in the message is the one offered.
          if (bValidActivity(a)) id = a;
        }
    }
  }
  if (id < 0) return;
  selected_activity = id;
  int row = 0, key = 0;
  if (RunActivityRowChoices(row, key)) ChooseActivityRowItem(row, key);
  selected_activity = -1;
}
