// The sequence views (core sequences and dynamic activities that start with,
// end with or contain a chosen core icon) and the link search: every stored
// message that opens an activity or a page, written as key pictures with
// their texts.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "desktop/commands.h"
#include "desktop/desktop.h"
#include "desktop/lookup.h"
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
#include "vocab/userarea.h"

// Walks the stored vocabulary by key prefix and pastes the matching records into the vocabulary
// display as key pictures with text. RunSequenceTextDialog stores the chosen icon in
// selected_core_icon and then asks for the view; ShowCoreSequences and ShowDynamicActivities read
// it from there and return 0 while it is -1. The link search starts from a name instead: ShowLinks
// turns it into a four-byte token, and FindTokenUses passes token and heading on to the searches
// of core sequences, activities and pages. Headings are held back until the first match.
int selected_core_icon = -1;

namespace {

// CORE_TEXT_MAX bounds the text of one core sequence. FIRST_ICONS is how many first key bytes the
// core walks try, 0 to 127, the range that the 0x7F masks leave.
enum { CORE_TEXT_MAX = 8192, FIRST_ICONS = 128 };

bool Large() { return status.locations() == 5; }
// Layout 5 is drawn large but inserted as key type 1; any other layout number serves as its own
// key type.
int KeyType() { return Large() ? 1 : status.locations(); }

// Falls back in steps: the icon's own name, then the label of the key it sits on, then that key's
// picture name, then "Icon #n". strnlen bounds each read, so a field that fills its array without
// a terminator is still read correctly. A location outside the key table falls back to key 0.
std::string IconNameOf(int icon) {
  const IconTabSTRUCT& ic = icontab[icon & 0x7F];
  if (ic.name[0]) return std::string(ic.name, strnlen(ic.name, sizeof ic.name));
  int location = ic.location < N_KEYTAB ? ic.location : 0;
  const KeyTabSTRUCT& k = keytab[location];
  if (k.label[0]) return std::string(k.label, strnlen(k.label, sizeof k.label));
  if (k.picture[0]) return std::string(k.picture, strnlen(k.picture, sizeof k.picture));
  return FormatText("Icon #%d", icon);
}

bool Contains(const std::string& message, const uint8_t token[4]) {
  // The explicit length of 4 keeps a zero byte inside the token from cutting the search string
  // short.
  return message.find(std::string(reinterpret_cast<const char*>(token), 4)) != std::string::npos;
}

std::string PageNameOf(int page) { return page > 0 && page < MAX_PAGES ? page_names[page] : ""; }

// Compares without regard to case and returns the lowest matching page number. Unnamed slots are
// skipped, so an empty name finds nothing; 0 can mean "none" because pages count from 1.
int PageByName(const char* name) {
  for (int p = 1; p < MAX_PAGES; p++)
    if (page_names[p][0] && CompareNoCase(page_names[p], name) == 0) return p;
  return 0;
}

// The box of a view that found nothing, and the display closed.
int NothingFound(const char* headingFormat, const std::string& iconName) {
  // The icon name is filled in first and the result then passed as an argument, so a percent sign
  // in a name is not read as a format. The heading's own line breaks put "for Area" on a later
  // line of the box.
  std::string heading = FormatText(headingFormat, iconName.c_str());
  if (plat::HaveHost())
    plat::host().MessageBox(FormatText("No %s for Area %d", heading.c_str(), user_area), "", plat::BOX_OK,
                            plat::BOX_ICON_NONE);
  CloseVocabularyDisplay(false);
  return 0;
}

}  // namespace

// Compares key bytes with the icon as they are. For the icons 5, 9, 5, icon 5 passes all three
// tests while icon 9 passes the "contains" test alone. The count check comes first because
// icons[0] and icons[count - 1] need at least one icon.
bool SequenceQualifies(int commandId, const uint8_t* icons, int count, int icon) {
  if (count < 1) return false;
  switch (commandId) {
    case CMD_CORE_STARTS_WITH:
    case CMD_DYNAMIC_STARTS_WITH: return icons[0] == icon;
    case CMD_CORE_ENDS_WITH:
    case CMD_DYNAMIC_ENDS_WITH: return icons[count - 1] == icon;
    case CMD_CORE_CONTAINS:
    case CMD_DYNAMIC_CONTAINS:
      for (int i = 0; i < count; i++)
        if (icons[i] == icon) return true;
      return false;
    default: return false;
  }
}

// Decodes the activity number stored in a dynamic record. One byte is the number itself; two bytes
// hold the low six bits and the rest, each raised by 1 so that neither is zero. Bytes 5 and 3 give
// (3 - 1) << 6 | (5 - 1) = 132. Other lengths and invalid numbers give -1. The first byte is read
// before the length is looked at, so callers pass data with a length above 0.
int DynamicActivityId(const char* data, int length) {
  if (!data) return -1;
  auto b0 = static_cast<uint8_t>(data[0]);
  int id = -1;
  if (length == 1)
    id = b0;
  else if (length == 2 && b0 && data[1])
    id = (static_cast<uint8_t>(data[1]) - 1) << 6 | (b0 - 1);
  return bValidActivity(id) ? id : -1;
}

int ShowCoreSequences(int commandId) {
  static const char* const kHeads[] = {"%s - Core Vocabulary Sequences Starting With %s\r\n\r\n ",
                                       "%s - Core Vocabulary Sequences Ending With %s\r\n\r\n ",
                                       "%s - Core Vocabulary Sequences Containing %s\r\n\r\n "};
  static const char* const kNone[] = {"Core Vocabulary Sequences Starting With %s\r\n\r\n ",
                                      "Core Vocabulary Sequences Ending With %s\r\n\r\n ",
                                      "Core Vocabulary Sequences Containing %s\r\n\r\n "};
  ShowPleaseWait("Please wait for Core Vocabulary info display.");
  // The three commands must be numbered consecutively in the order of kHeads and kNone, since
  // their distance from the first one is the index.
  int which = commandId - CMD_CORE_STARTS_WITH;
  if (which < 0 || which > 2 || selected_core_icon < 0) return 0;
  int icon = selected_core_icon;
  std::string name = IconNameOf(icon);
  bool any = false;
  // Each possible first icon is used as a one-byte prefix, so the sequences come out grouped by
  // their first icon.
  for (int first = 0; first < FIRST_ICONS; first++) {
    auto prefix = static_cast<uint8_t>(first);
    for (const auto& key : RecordsWithPrefix(PCT_AREA, &prefix, 1)) {
      if (!SequenceQualifies(commandId, key.data(), static_cast<int>(key.size()), icon)) continue;
      // The hint and heading are written at the first match. The body mark goes between them,
      // which leaves the hint outside the view's body and the heading inside.
      if (!any) {
        PasteText(kSaveAndOpenHint);
        MarkViewBodyStart();
        PasteText(FormatText(kHeads[which], ViewAreaName().c_str(), name.c_str()));
        any = true;
      }
      WriteCoreSequence(key.data(), static_cast<int>(key.size()));
    }
  }
  return any ? 1 : NothingFound(kNone[which], name);
}

int ShowDynamicActivities(int commandId) {
  static const char* const kHeads[] = {"%s - Dynamic Activities Starting With %s\r\n\r\n ",
                                       "%s - Dynamic Activities Ending With %s\r\n\r\n ",
                                       "%s - Dynamic Activities Containing %s\r\n\r\n "};
  static const char* const kNone[] = {"Dynamic Activities Starting With %s\r\n\r\n ",
                                      "Dynamic Activities Ending With %s\r\n\r\n ",
                                      "Dynamic Activities Containing %s\r\n\r\n "};
  ShowPleaseWait("Please wait for Dynamic Activity info display.");
  int which = commandId - CMD_DYNAMIC_STARTS_WITH;
  if (which < 0 || which > 2 || selected_core_icon < 0) return 0;
  int icon = selected_core_icon;
  std::string name = IconNameOf(icon);
  bool any = false, headed = false;
  // The key prefix of dynamic activities is the character '0', not a zero byte.
  const uint8_t zero = '0';
  for (const auto& key : RecordsWithPrefix(SPELL_AREA, &zero, 1)) {
    // The icons begin after the '0', so the pointer moves on by one and the length drops by one. A
    // key holding just the '0' has length 0 here and is rejected.
    if (!SequenceQualifies(commandId, key.data() + 1, static_cast<int>(key.size()) - 1, icon)) continue;
    if (!headed) {
      headed = true;
      PasteText(kSaveAndOpenHint);
      MarkViewBodyStart();
      PasteText(FormatText(kHeads[which], ViewAreaName().c_str(), name.c_str()));
    }
    // A qualifying key counts only once WriteDynamicActivity has written it. With no valid
    // activity behind any of them, the heading is already pasted but the view still ends in
    // NothingFound.
    if (WriteDynamicActivity(key.data(), static_cast<int>(key.size()), false)) any = true;
  }
  return any ? 1 : NothingFound(kNone[which], name);
}

// Draws one picture per icon and returns whether the sequence is itself stored in the core area.
// With dynamic set, the icons are drawn even when it is not; otherwise an unknown sequence draws
// nothing. A count out of range returns before message is touched.
bool DrawSequenceIcons(const uint8_t* icons, int count, bool withHeading, bool dynamic, bool withLabels,
                       std::string* message) {
  if (count < 1 || count > DB_MAX_ICONS) return false;
  char* msg = nullptr;
  char picture[DB_MAX_PICTURE + 1] = "", label[LABELLEN + 1] = "";
  int len = LookupMessage(PCT_AREA, icons, count, &msg, picture, label);
  // A length of 0 still counts as stored: the record exists but its message is empty.
  bool stored = len >= 0;
  // The message is copied, cut to whole tokens, before the buffer is freed below.
  if (message) *message = stored && msg ? WholeTokens(msg, len) : "";
  if (msg) BufFree(&msg);
  if (!dynamic && !stored) return false;
  if (withHeading && withLabels) PasteText("\r\n\r\nDynamic Activity\r\n ");
  for (int k = 1; k <= count; k++) {
    // A location packs the row in the high four bits and the column in the low four: 0x23 is row
    // 2, column 3, shown as R3C4.
    int location = icontab[icons[k - 1] & 0x7F].location;
    int row = location >> 4, col = location & 15;
    KeyFaceSTRUCT face{};
    // The face is drawn for the first k icons, so each picture stands for the sequence up to that
    // point.
    DrawVocKey(dynamic ? 7 : 8, &face, row, col, -1, icons, k, Large());
    InsertKeyPicture(KeyType());
    if (show_labels && withLabels) {
      PasteText(FormatText(" (R%dC%d)  ", row + 1, col + 1));
      // The last key is drawn a second time without its sequence when the record has a picture of
      // its own, to show the plain icon beside the embellished one.
      if (k == count && picture[0] && status.embellished_icons()) {
        PasteText(" Embellishes... ");
        KeyFaceSTRUCT plain{};
        DrawVocKey(8, &plain, row, col, -1, nullptr, 0, Large());
        InsertKeyPicture(KeyType());
      }
    }
  }
  return stored;
}

void WriteCoreSequence(const uint8_t* icons, int count) {
  std::string message;
  if (DrawSequenceIcons(icons, count, false, false, true, &message)) {
    PasteText("\r\n ");
    // The limit shrinks by the number of icons: three icons leave 8189 of the 8192.
    std::string text = ShownText(message, CORE_TEXT_MAX - count);
    ToDisplayBytes(text);
    PasteText(text);
  }
  PasteText("\r\n\r\n ");
}

// Writes the icons, then the activity they open, and returns 1 only if it did. The key needs the
// '0' and at least one icon.
int WriteDynamicActivity(const uint8_t* key, int keyLength, bool withHeading) {
  if (keyLength < 2 || key[0] != '0') return 0;
  char* data = nullptr;
  int len = LookupMessage(SPELL_AREA, key, keyLength, &data);
  int id = len > 0 ? DynamicActivityId(data, len) : -1;
  if (data) BufFree(&data);
  if (id < 0) return 0;
  // withHeading also switches the dynamic flag off. The link search passes true and so gets only
  // prefixes that are stored core sequences too, while the dynamic view passes false and draws
  // them all.
  bool stored = DrawSequenceIcons(key + 1, keyLength - 1, withHeading, !withHeading, true, nullptr);
  if (withHeading && !stored) return 0;
  KeyFaceSTRUCT face{};
  DrawVocKey(3, &face, -1, -1, id, nullptr, 0, Large());
  std::string label;
  ActivityInfo(id, &label, nullptr);
  PasteText(FormatText(" Activity %s ", label.c_str()));
  InsertKeyPicture(KeyType());
  PasteText("\r\n\r\n ");
  return 1;
}

// Goes through every dynamic record without stopping at the first hit, since several icon
// sequences may open the same activity.
int FindPrefixActivities(int activity) {
  int found = 0;
  const uint8_t zero = '0';
  for (const auto& key : RecordsWithPrefix(SPELL_AREA, &zero, 1)) {
    char* data = nullptr;
    int len = LookupMessage(SPELL_AREA, key.data(), static_cast<int>(key.size()), &data);
    int id = len > 0 ? DynamicActivityId(data, len) : -1;
    if (data) BufFree(&data);
    if (id == activity && WriteDynamicActivity(key.data(), static_cast<int>(key.size()), true)) found = 1;
  }
  return found;
}

// Kind 1 looks up an activity by label, kind 3 a page by name; other kinds find nothing. The
// result is 1 if any use was written.
int ShowLinks(int kind, const char* name) {
  if (!name) return 0;
  int found = 0;
  if (kind == 1) {
    int id = FindActivityByLabel(name);
    if (id < 0) return 0;
    // The token is the lead byte, the function code and the number in two encoded bytes, the form
    // looked for inside stored messages.
    uint8_t token[4] = {TK_LEAD_2ARGS, FUNC_SET_ACTIVITY_WIDE, 0, 0};
    EncodeWideNumber(id, token + 2);
    found |= FindTokenUses(token);
  } else if (kind == 3) {
    int page = PageByName(name);
    if (page <= 0 || page > 4000) return 0;
    // A page can be set for good or temporarily. Both codes are searched, each under its own
    // heading.
    for (uint8_t code : {FUNC_SET_PAGE_WIDE, FUNC_SET_PAGE_TEMPORARY_WIDE}) {
      uint8_t token[4] = {TK_LEAD_2ARGS, code, 0, 0};
      EncodeWideNumber(page, token + 2);
      found |= FindTokenUses(token);
    }
  }
  return found;
}

int FindTokenUses(const uint8_t token[4]) {
  int number = DecodeWideNumber(token + 2);
  std::string heading;
  int found = 0;
  if (token[1] == FUNC_SET_ACTIVITY_WIDE) {
    // Activities are also opened by dynamic records, which hold a bare number instead of this
    // token, so they need a search of their own.
    found |= FindPrefixActivities(number);
    std::string label;
    ActivityInfo(number, &label, nullptr);
    heading = FormatText("\r\n\r\nSet Activity %s\r\n", label.c_str());
  } else if (token[1] == FUNC_SET_PAGE_WIDE) {
    heading = FormatText("\r\n\r\nSet Page %s\r\n", PageNameOf(number).c_str());
  } else {
    heading = FormatText("\r\n\r\nSet Page Temporary %s\r\n", PageNameOf(number).c_str());
  }
  // The results are joined with |= so that all three searches run; a short-circuiting || would
  // stop after the first hit.
  found |= FindInCoreSequences(token, heading);
  found |= FindInActivities(token, heading);
  found |= FindInPages(token, heading);
  return found;
}

int FindInCoreSequences(const uint8_t token[4], const std::string& heading) {
  bool any = false;
  for (int first = 0; first < FIRST_ICONS; first++) {
    auto prefix = static_cast<uint8_t>(first);
    for (const auto& key : RecordsWithPrefix(PCT_AREA, &prefix, 1)) {
      if (!Contains(StoredMessage(PCT_AREA, key.data(), static_cast<int>(key.size())), token)) continue;
      if (!any) {
        PasteText(heading);
        PasteText("\r\n\r\nFound in Core Vocabulary:\r\n ");
        any = true;
      }
      WriteCoreSequence(key.data(), static_cast<int>(key.size()));
    }
  }
  if (any) PasteText("\r\n ");
  return any;
}

int FindInActivities(const uint8_t token[4], const std::string& heading) {
  bool any = false;
  // The list ends at the first negative id; 4000 is the upper bound on positions tried.
  for (int position = 0; position < 4000; position++) {
    int id = GetActivityAt(position);
    if (id < 0) break;
    // The key holds the low six bits and then the rest, without the added 1 of DynamicActivityId:
    // activity 132 is 4, 2 here and 5, 3 there.
    uint8_t prefix[2] = {static_cast<uint8_t>(id & 0x3F), static_cast<uint8_t>(id >> 6)};
    bool in_this = false;
    for (const auto& key : RecordsWithPrefix(ACT_AREA, prefix, 2)) {
      // An item's key is the two activity bytes, its row and its number; keys of other lengths are
      // passed over.
      if (key.size() != 4) continue;
      if (!Contains(StoredMessage(ACT_AREA, key.data(), 4), token)) continue;
      if (!any) {
        PasteText(heading);
        PasteText("\r\n\r\nFound in Activities:\r\n ");
        any = true;
      }
      // The activity's own key is drawn once, ahead of its first matching item.
      if (!in_this) {
        int shown = 0;
        ActivityInfo(id, nullptr, &shown);
        PasteText(shown ? "Activity:\r\n " : "Activity: (HIDDEN)\r\n ");
        KeyFaceSTRUCT face{};
        DrawVocKey(3, &face, -1, -1, id, nullptr, 0, Large());
        InsertKeyPicture(KeyType());
        PasteText("\r\n ");
        in_this = true;
      }
      int row = key[2], number = key[3];
      // One FASTFWRD key is drawn for each row above the item, so an item in row 2 follows two of
      // them.
      for (int r = 0; r < row; r++) {
        DrawBlankKey(3, "FASTFWRD", Large());
        PasteText(" ");
      }
      KeyFaceSTRUCT face{};
      DrawVocKey(3, &face, row, number, id, nullptr, 0, Large());
      InsertKeyPicture(KeyType());
      PasteText("\r\n ");
    }
  }
  if (any) PasteText("\r\n ");
  return any;
}

int FindInPages(const uint8_t token[4], const std::string& heading) {
  bool any = false;
  for (int page = 1; page < MAX_PAGES && page < 4000; page++) {
    if (!page_names[page][0]) continue;
    uint8_t prefix[2];
    PageKeyPrefix(page, prefix);
    bool in_this = false;
    for (const auto& key : RecordsWithPrefix(PAGE_AREA, prefix, 2)) {
      // A page key is the two prefix bytes and the location.
      if (key.size() != 3) continue;
      if (!Contains(StoredMessage(PAGE_AREA, key.data(), 3), token)) continue;
      if (!any) {
        PasteText(heading);
        PasteText("\r\n\r\nFound in Pages:\r\n ");
        any = true;
      }
      if (!in_this) {
        PasteText(FormatText("Page: %s\r\n  ", page_names[page]));
        in_this = true;
      }
      int location = key[2];
      KeyFaceSTRUCT face{};
      DrawVocKey(6, &face, location >> 4, location & 15, page, nullptr, 0, Large());
      // Outside the large layout the key type is taken from the face after drawing, not from the
      // device's layout.
      InsertKeyPicture(Large() ? 1 : face.keytype);
      if (show_labels) PasteText(FormatText("(R%dC%d)\r\n ", (location >> 4) + 1, (location & 15) + 1));
    }
  }
  if (any) PasteText("\r\n ");
  return any;
}

// Puts "NO " in front of a heading word. A negative position searches backwards from the selection
// for the whole word in any case; a given position must hold the word already, or nothing changes.
void ReplaceHeadingWithNo(const char* word, int at) {
  if (!word || !word[0]) return;
  std::string w = word;
  int n = static_cast<int>(w.size());
  if (at < 0) {
    int s, e;
    voc_doc.GetSel(s, e);
    at = voc_doc.Find(w, s, false, true, false);
    if (at < 0) return;
  } else if (at + n > voc_doc.Length() || CompareNoCase(voc_doc.Text(at, at + n).c_str(), word) != 0) {
    return;
  }
  // The display may be read-only, so the flag is lifted for the replacement and then put back as
  // it was.
  bool ro = voc_doc.read_only;
  voc_doc.read_only = false;
  voc_doc.SetSel(at, at + n);
  voc_doc.ReplaceSel(FormatText("NO %s", word));
  voc_doc.read_only = ro;
  voc_doc.SetSel(-1, -1);
}

// Dialog 185: the core icons by name, with their key pictures.
void RunSequenceTextDialog(int commandId) {
  struct Entry {
    int icon, location;
    std::string name;
  };
  std::vector<Entry> entries;
  int layout = status.locations();
  int rows = 0, cols = 0;
  GetOverlayRowsCols(layout, &rows, &cols);
  for (int r = (layout == 1 || layout == 5) ? 1 : 0; r < rows; r++)
    for (int c = 0; c < cols && entries.size() < 128; c++) {
      int location = r << 4 | c;
      // Keys beyond the table and keys that are not icons are left out. An icon on two keys is
      // listed twice.
      if (location >= N_KEYTAB || keytab[location].func != KEY_FN_ICON) continue;
      int icon = keytab[location].icon & 0x7F;
      std::string name = IconNameOf(icon);
      // toupper is undefined for negative values, so each character goes through unsigned char.
      for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      entries.push_back({icon, location, name});
    }
  plat::DialogModel model;
  model.id = 185;
  model.title = "Core Icons";
  plat::DialogChoice choice;
  choice.label = "Select a Core Icon ";
  for (const Entry& e : entries) {
    choice.items.push_back(e.name);
    // Pictures are added in step with the names, and both follow the order of entries; the
    // dialog's index can therefore pick the entry directly.
    model.item_pictures.push_back(KeyListPicture(8, e.location >> 4, e.location & 15, -1, nullptr, 0));
  }
  choice.selected = entries.empty() ? -1 : 0;
  model.fields.push_back(choice);
  bool ok = plat::HaveHost() ? plat::host().RunDialog(model) : plat::ScriptedDialog(model);
  int sel = model.fields[0].selected;
  if (!ok || sel < 0 || sel >= static_cast<int>(entries.size())) return;
  // The icon must be stored before the view is asked for, because the view functions read it from
  // here.
  selected_core_icon = entries[sel].icon;
  ShowVocView(commandId);
}
