// The desktop's word look-up, the sequence views and link search, and Write
// with Icons: the shared path buffers and the operations the three use of one
// another. A path is a run of steps of the search index (icon, page key,
// activity key) as vocab/ stores them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------
// Helpers.

std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The views' instruction line on saving and printing.
extern const char kSaveAndOpenHint[];
// The current user area's name, for view headings.
std::string ViewAreaName();
// Records where the view's body starts (view_body_start): the caret, or -1 with a selection.
void MarkViewBodyStart();
// The message up to the first token cut short, so that no reader meets one.
std::string WholeTokens(const char* message, int length);
// The display text of a message, at most max characters; a soft blank is a blank.
std::string ShownText(const std::string& message, int max);
// The activity's label and shown flag; false when it has no header.
bool ActivityInfo(int id, std::string* label, int* shown);
// The keys of the records of area that begin with prefix (the prefix iterator
// is saved and restored).
std::vector<std::vector<uint8_t>> RecordsWithPrefix(int area, const uint8_t* prefix, int len);
// The stored message of a key ("" when none; found says whether the record exists).
std::string StoredMessage(int area, const uint8_t* key, int len, bool* found = nullptr);

// ---------------------------------------------------------------------------
// Steps of a path.

enum { STEP_ICON = 1, STEP_PAGE = 2, STEP_ACTIVITY = 3 };
enum : uint8_t { PATH_END = 0xFF };

struct PathStep {
  int kind = 0;
  int icon = 0;      // STEP_ICON
  int location = 0;  // STEP_PAGE: row << 4 | column
  int page = 0;      // STEP_PAGE
  int row = 0;       // STEP_ACTIVITY: the MORE presses that reach the row
  int id = 0;        // STEP_ACTIVITY
  int key = 0;       // STEP_ACTIVITY
  int size = 0;      // bytes of the step
};

// Decodes the step at p (never reading at or past end, nor past a 0 or 0xFF
// byte): 1 and the step, 0 at the end of the path (0, 0xFF or end), -1 when
// the step is cut short or holds an end byte (a damaged path).
int DecodeStep(const uint8_t* p, const uint8_t* end, PathStep& step);
// The step's bytes.
std::string EncodeStep(const PathStep& step);

// ---------------------------------------------------------------------------
// The working buffers.

extern std::string search_text;  // the text being looked up, as typed ("" when longer than 255)
extern std::string write_word;   // Write with Icons: the word or phrase with its ending character
extern std::string word_paths;   // the word's path list: paths ended by 0xFF
extern std::string path_words;   // the labels of one path's steps, each followed by a blank
extern std::string path_codes;   // the steps of one path, each step's bytes followed by a blank
// The steps and words of the path in path_words / path_codes: each word with
// the step it belongs to ("FASTFWRD" words and an activity's own label belong
// to the activity step after them).
struct PathWord {
  std::string label;
  int step = 0;          // index into path_steps
  bool fastfwd = false;  // a MORE press
  bool own = false;      // the activity's own label of an activity-first path
};
extern std::vector<PathStep> path_steps;
extern std::vector<PathWord> path_word_list;
void ClearPathBuffers();

// Device codes 130 and 131 <-> display bytes 252 and 176; 128 and 129 stay.
void ToDisplayBytes(std::string& text);
void FromDisplayBytes(std::string& text);

// The message against search_text: whole word (trailing blanks, 176 and the
// delimiters cut from both, then equal, without case unless matchCase), or
// with matchCase alone containing it exactly. Without either: 1.
int TextMatches(const char* message, int wholeWord, int matchCase);

// Reads one path of the list at cursor into path_words / path_codes (the
// buffers are appended to) and moves cursor past it and its 0xFF. 1 when the
// path qualifies. stop is set when an activity step is met while dynamic
// activities are off.
int BuildPathText(const uint8_t*& cursor, const uint8_t* end, const std::string& word, int& stop, int activityFirst,
                  int wholeWord, int matchCase);
// Writes the path in the buffers at the caret.
void WriteSequenceIcons(const std::string& typedText);
// The paths of word_paths written to the display: their number.
int WriteAllPaths(const std::string& word, int wholeWord, int matchCase);

// One character or function token of a stored message.
struct MessageToken {
  int code = 0;    // the function code; 0 for a character
  uint8_t ch = 0;  // the character
  uint8_t args[3] = {};
};
// The token at p (before end, never past a NUL): false at the end or at a
// token cut short, which ends the message.
bool NextMessageToken(const char*& p, const char* end, MessageToken& token);

// ---------------------------------------------------------------------------
// Sequence views and the link search.

// Draws the pictures of a sequence: true and the sequence's message when it is
// stored. A core sequence that is not stored draws nothing.
bool DrawSequenceIcons(const uint8_t* icons, int count, bool withHeading, bool dynamic, bool withLabels,
                       std::string* message);
void WriteCoreSequence(const uint8_t* icons, int count);
// A dynamic-activity record (key '0' and its icons; data the activity): 1 written.
int WriteDynamicActivity(const uint8_t* key, int keyLength, bool withHeading);
int FindPrefixActivities(int activity);
// The activity id of a dynamic-activity record's data; -1 when it names none.
int DynamicActivityId(const char* data, int length);
int FindTokenUses(const uint8_t token[4]);
int FindInCoreSequences(const uint8_t token[4], const std::string& heading);
int FindInActivities(const uint8_t token[4], const std::string& heading);
int FindInPages(const uint8_t token[4], const std::string& heading);
// Makes "NO %s" of the last whole-word occurrence of word before the caret.
// At a position >= 0: the word there, when it is there.
void ReplaceHeadingWithNo(const char* word, int at = -1);
// Whether a stored sequence qualifies for a sequence view command (core views:
// icons is the sequence; dynamic views: the icons after the '0').
bool SequenceQualifies(int commandId, const uint8_t* icons, int count, int icon);
// The core icon chosen in dialog 185: its icon code, -1 none.
extern int selected_core_icon;

// ---------------------------------------------------------------------------
// Write with Icons.

extern std::vector<uint8_t> plural_sequence;  // icons of the sequence whose message is the PLURAL token
extern int selected_activity;                 // the activity offered in Activity Row Choices, -1 none

int StepCount(const std::string& codes);
int BuildPathList(bool toListBox);
int ChoosePath();
void WritePluralWord();
// The suffix and the characters it replaces for the plural of write_word.
void EnglishPluralSuffix(int& dropCount, std::string& suffix);
// The plural suffix of one upper-case word.
void PluralSuffixOf(const std::string& word, int& dropCount, std::string& suffix);
// After OK in Activity Row Choices for key (row, key) of selected_activity.
void ReplaceWordWithChoice(int row, int key);
void ChooseActivityRowItem(int row, int key);
// The activity the icons of a written word open (its dynamic activity, else
// the last SET-ACTIVITY of the sequence's message), offered in Activity Row Choices.
void OfferActivityOf(const std::vector<uint8_t>& icons);
// Dialog 186 for selected_activity: true and the chosen key; false (and the
// activity dropped) for "No Activity Key" or an activity without keys.
bool RunActivityRowChoices(int& row, int& key);
// The written words of a message (markers' sections left out), lower case.
int MessageWrittenText(const char* message, std::string& out);
// The word window of a word-ending character typed at the caret: the text to
// look up, ending with ch; "" when the character is typed normally. The
// phrase marks are used (when start < end <= caret) and cleared.
std::string WordBeforeCaret(int ch);
// Characters the typed word drops for a key's message and its replacement text.
int DropCount(const char* message, int length, const std::string& word, std::string& suffix, int& nextActivity);
