// mkvocab: writes predefined vocabularies from readable sources.
//
//   mkvocab DATAROOT SOURCE.voc...
//
// Each source (see Starter45.voc for the format) is built in the device's own
// database and written with its own file writers into DATAROOT/VOC/<folder>
// as user area 1's files (STATUS.1, PICTOLEX.1, SPELL.1, PAGE.1, ACT.1,
// KEYTAB.1, ICONTAB.1, AREA.1, TUTOR.1); DATAROOT/Maps.def lists them in
// the order given, with CR LF line ends. No vocabulary is written with a
// message that cannot be said: the device's own store check refuses a
// sequence that another would hide or that would hide another. Then the
// device's own factory reset runs on a scratch copy of DATAROOT, and the
// files it leaves for the user areas the vocabularies go into (and the shared
// areas) are written into DATAROOT/VOC: what a fresh device starts with.
// No text is written that its key cannot show whole: every label, word and
// key text is measured by the device's own key drawing, in the fonts and key
// sizes of the vocabulary's layout, as the key shows it. No vocabulary is
// written with a dead end: every page must be opened by a key the user can
// reach from the first screen and have a key back, every activity row a key
// back to the list of activities; MORE goes only on activities of more than
// one row. The activity template, which every row a user makes starts from,
// must end in that key back. After each icon that begins sequences, every
// picture the board draws must complete or continue one: none is silent.
// Pages have the overlay's own layout.
// The output depends only on the sources and the rest of DATAROOT.

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <stdlib.h>
#include <strings.h>

#include "platform/files.h"
#include "runtime/buffers.h"
#include "runtime/commands.h"
#include "runtime/device.h"
#include "runtime/globals.h"
#include "runtime/prompts.h"
#include "runtime/status.h"
#include "screen/keydraw.h"
#include "vocab/keyfaces.h"
#include "vocab/sequence.h"
#include "vocab/vocab.h"
#include "wordpred/dictionary.h"

namespace {

struct Source {
  std::string folder, name;
  int keys = 0, area = 0;
};

[[noreturn]] void Fail(const std::string& where, const std::string& what) {
  std::fprintf(stderr, "mkvocab: %s: %s\n", where.c_str(), what.c_str());
  std::exit(1);
}

std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t\r");
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

int FunctionCode(const std::string& name) {
  for (int f = 0; f < N_FUNCTIONS; f++)
    if (func_names[f] && name == func_names[f]) return f;
  return -1;
}

void Check(bool ok, const std::string& where, const std::string& what) {
  if (!ok) Fail(where, what);
}

// The device's own refusal of a sequence that a shorter stored one would hide
// or that would hide longer stored ones: no message of a shipped vocabulary
// may be one that cannot be said.
std::string ConflictText() { return std::string(prompts[454]) + " " + prompts[455]; }

void StoreSequence(const uint8_t* seq, int count, const std::string& message, const std::string& label,
                   const std::string& where) {
  Check(!message.empty() && !label.empty(), where, "no message or no label");
  Check(label.size() <= LABELLEN, where, "label longer than " + std::to_string(LABELLEN) + " characters");
  Check(!bSequenceConflicts(seq, count), where, ConflictText());
  Check(StoreMessage(PCT_AREA, seq, count, message.data(), static_cast<int>(message.size()), nullptr, label.c_str(), 0,
                     0, nullptr, 0) == DB_OK,
        where, "not stored");
}

// The label a key without a picture is written with: the device draws a
// one-letter label as a letter key of a spelling board, the letter large and
// its capital in the corner, so a word of one letter ("a", "I") gets a blank
// after it, which the key drawing leaves out: the key shows the word alone.
std::string WordLabel(const std::string& picture, const std::string& label) {
  bool letter = label.size() == 1 && std::isalpha(static_cast<unsigned char>(label[0]));
  return letter && strcasecmp(picture.c_str(), "TEXTICON") == 0 ? label + " " : label;
}

// The key shows the face's text whole, or the source line is refused.
void CheckWhole(const KeyFaceSTRUCT& face, const std::string& where) {
  std::string text(face.label, strnlen(face.label, sizeof face.label));
  Check(KeyFaceTextFits(&face) == 1, where, "\"" + Trim(text) + "\" does not fit on its key");
}

// A key that always shows its own label and picture: a page key, an activity
// key, an activity on the activity row.
KeyFaceSTRUCT LabelledFace(int location, int layout, const std::string& picture, const std::string& label) {
  KeyFaceSTRUCT face{};
  face.state = FACE_COMPLETE;
  face.row = location >> 4;
  face.col = location & 15;
  face.keytype = layout;
  face.pic_kind = 1;
  face.custom_label = 1;
  CopyText(face.label, sizeof face.label, label.c_str());
  CopyText(face.picture, sizeof face.picture, picture.c_str());
  return face;
}

// The faces the overlay's keys get, recorded instead of drawn.
std::vector<KeyFaceSTRUCT> recorded_faces;
void RecordFace(const KeyFaceSTRUCT* face, int) { recorded_faces.push_back(*face); }

// The overlay's faces after the icons of prefix, as the device builds them.
std::vector<KeyFaceSTRUCT> FacesAfter(const std::vector<uint8_t>& prefix) {
  seq_len = static_cast<int>(prefix.size());
  std::copy(prefix.begin(), prefix.end(), icon_seq.icons);
  seq_state = prefix.empty() ? SEQ_EMPTY : SEQ_PREFIX;
  recorded_faces.clear();
  KeyFaceDrawer saved = key_face_drawer;
  key_face_drawer = RecordFace;
  ClearKeyFaceCache();
  RefreshKeyFaces(0, 0);
  key_face_drawer = saved;
  ClearKeyFaceCache();
  seq_len = 0;
  seq_state = SEQ_EMPTY;
  return recorded_faces;
}

// The pictures found silent after a prefix, each told with the prefix's line.
std::vector<std::string> silent_pictures;

// Every key of the overlay before any icon, and every key that completes or
// continues a sequence after each prefix, shows its text whole. A key face
// is told by the source line that gave it: the key's own line, or the
// sequence's.
void CheckOverlayFaces(const std::vector<uint8_t>& prefix, const std::map<int, std::string>& key_lines,
                       const std::map<std::vector<uint8_t>, std::string>& sequence_lines) {
  for (const KeyFaceSTRUCT& face : FacesAfter(prefix)) {
    int location = face.row << 4 | face.col;
    bool icon_key = keytab[location].func == KEY_FN_ICON;
    // A picture drawn after a prefix that neither completes nor continues a
    // sequence does nothing when touched (the prefix's own icons aside).
    if (!prefix.empty() && icon_key && face.state == FACE_NONE && face.picture[0] &&
        std::find(prefix.begin(), prefix.end(), keytab[location].icon) == prefix.end()) {
      std::string names;
      for (uint8_t icon : prefix) names += std::string(icontab[icon].name) + " ";
      silent_pictures.push_back(sequence_lines.at(prefix) + ": after " + names + "the picture " +
                                icontab[keytab[location].icon].name + " says nothing: give it a sentence");
    }
    if (!prefix.empty() && (!icon_key || face.state == FACE_NONE)) continue;
    std::vector<uint8_t> next = prefix;
    if (icon_key) next.push_back(keytab[location].icon);
    const std::string* where = nullptr;
    auto sequence = sequence_lines.find(next);
    if (icon_key && (face.state & FACE_COMPLETE) && sequence != sequence_lines.end()) where = &sequence->second;
    auto key = key_lines.find(location);
    if (!where && key != key_lines.end()) where = &key->second;
    if (where) CheckWhole(face, *where);
    int n = static_cast<int>(next.size());
    int found = icon_key && n < DB_MAX_ICONS ? FindSequence(PCT_AREA, next.data(), n) : 0;
    if (found > 0 && (found & FOUND_LONGER))
      CheckOverlayFaces(next, key_lines, sequence_lines);
  }
}

// A stored message of the vocabulary, as the walk from the first screen
// meets it.
struct Stored {
  enum Kind { CORE, TOOL, ACTIVITY, PAGE } kind;
  int owner;  // the activity or page; -1 for the core and the tool keys
  int row;    // of the activity
  int key;    // of the activity's row
  std::string bytes;
  std::string where;
};

// A key face of the vocabulary: its picture, the word or name it shows, the
// line that made it.
struct Face {
  std::string picture, label, where;
};

// No picture stands for two keys that say or open different things, on one
// screen or on the screens one tap apart (Snack and the apple in it): a child
// reads a picture as one word. Pictures of text (TEXTICON) show their own
// label.
void CheckOnePicturePerWord(const std::vector<const std::vector<Face>*>& screen) {
  std::map<std::string, const Face*> seen;
  for (const std::vector<Face>* faces : screen)
    for (const Face& f : *faces) {
      if (f.picture == "TEXTICON" || f.picture.empty()) continue;
      auto [it, fresh] = seen.emplace(f.picture, &f);
      Check(fresh || strcasecmp(it->second->label.c_str(), f.label.c_str()) == 0, f.where,
            "the picture " + f.picture + " stands for \"" + it->second->label + "\" too (" + it->second->where +
                ")");
    }
}

// The function tokens of a message: code and the number its arguments name
// (-1 none).
std::vector<std::pair<int, int>> Tokens(const std::string& bytes) {
  std::vector<std::pair<int, int>> out;
  for (size_t i = 0; i < bytes.size();) {
    uint8_t lead = static_cast<uint8_t>(bytes[i]);
    if (lead < TK_LEAD) {
      i++;
      continue;
    }
    size_t n = static_cast<size_t>(TokenLength(lead));
    int code = i + 1 < bytes.size() ? static_cast<uint8_t>(bytes[i + 1]) : 0;
    int number = -1;
    if (lead == TK_LEAD_2ARGS && i + 3 < bytes.size())
      number = DecodeWideNumber(reinterpret_cast<const uint8_t*>(bytes.data() + i + 2));
    out.emplace_back(code, number);
    i += n;
  }
  return out;
}

bool bHasToken(const std::string& bytes, int code) {
  for (const auto& [c, n] : Tokens(bytes))
    if (c == code) return true;
  return false;
}

// Codes whose arguments this source can give: by the name of a page or an
// activity, in the two-byte form the device's own editors store.
int NamedArgumentCode(const std::string& name) {
  if (name == "SET-PAGE") return FUNC_SET_PAGE_WIDE;
  if (name == "SET-PAGE-TEMPORARY") return FUNC_SET_PAGE_TEMPORARY_WIDE;
  if (name == "SET-ACTIVITY") return FUNC_SET_ACTIVITY_WIDE;
  return -1;
}

// Codes that take arguments (or a name after the token) this source cannot give.
bool bTakesOtherArguments(int code) {
  switch (code) {
    case FUNC_SING:
    case FUNC_SET_PAGE:
    case FUNC_SET_PAGE_TEMPORARY:
    case FUNC_IR:
    case FUNC_SWITCH_USER_AREA:
    case FUNC_SET_ACTIVITY:
    case FUNC_ACTIVATE_KEY:
    case FUNC_OPEN_NOTEBOOK:
    case FUNC_SPEAK_NOTEBOOK: return true;
    default: return false;
  }
}

// A message of the source as the device stores it: text with a blank after
// it (so words typed after it stay apart), <NAME> a function token and
// <NAME WHAT> one that opens the page or activity named WHAT.
std::string EncodeMessage(const std::string& text, const std::map<std::string, int>& pages,
                          const std::map<std::string, int>& activities, const std::string& where) {
  std::string out;
  bool ends_in_text = false;
  for (size_t i = 0; i < text.size();) {
    if (text[i] == '>') Fail(where, "a '>' outside a command");
    if (text[i] != '<') {
      out += text[i++];
      ends_in_text = true;
      continue;
    }
    ends_in_text = false;
    size_t close = text.find('>', i);
    Check(close != std::string::npos, where, "a command without its '>'");
    std::string inside = Trim(text.substr(i + 1, close - i - 1)), name = inside, what;
    size_t blank = inside.find(' ');
    if (blank != std::string::npos) {
      name = inside.substr(0, blank);
      what = Trim(inside.substr(blank + 1));
    }
    int code = NamedArgumentCode(name);
    if (code >= 0) {
      const auto& names = code == FUNC_SET_ACTIVITY_WIDE ? activities : pages;
      auto found = names.find(what);
      Check(found != names.end(), where,
            "<" + inside + ">: no " + (code == FUNC_SET_ACTIVITY_WIDE ? "activity" : "page") + " is named \"" + what +
                "\"");
      uint8_t args[2];
      EncodeWideNumber(found->second, args);
      out += {static_cast<char>(TK_LEAD_2ARGS), static_cast<char>(code), static_cast<char>(args[0]),
              static_cast<char>(args[1])};
    } else {
      code = FunctionCode(name);
      Check(code > 0 && (func_class[code] & CLASS_ISFUNC), where, "<" + name + "> is no device command");
      Check(!bTakesOtherArguments(code), where, "<" + name + "> takes arguments a source cannot give");
      Check(what.empty(), where, "<" + name + "> takes no argument");
      out += {static_cast<char>(TK_LEAD), static_cast<char>(code)};
    }
    i = close + 1;
  }
  if (ends_in_text) out += ' ';
  return out;
}

// The lines of a source, comments and blanks left out, with where each is.
struct Line {
  std::string where, kind, head, message;
  bool has_message = false;
};

std::vector<Line> ReadSource(const std::string& path) {
  std::ifstream in(path);
  if (!in) Fail(path, "cannot read");
  std::vector<Line> out;
  std::string text;
  for (int line_no = 1; std::getline(in, text); line_no++) {
    text = Trim(text);
    if (text.empty() || text[0] == '#') continue;
    Line l;
    l.where = path + ":" + std::to_string(line_no);
    l.head = text;
    size_t eq = text.find(" = ");
    if (eq != std::string::npos) {
      l.head = Trim(text.substr(0, eq));
      l.message = Trim(text.substr(eq + 3));
      l.has_message = true;
    }
    std::istringstream words(l.head);
    words >> l.kind;
    out.push_back(l);
  }
  return out;
}

// From the first screen (the core and the list of activities) every stored
// message is reached and every activity row and page has a way back.
void CheckNoDeadEnds(const std::vector<Stored>& stored, const std::set<int>& listed,
                     const std::map<int, std::string>& activity_lines, const std::map<int, int>& activity_rows,
                     const std::map<int, std::string>& page_lines, bool overlay_chooses_activity) {
  std::set<int> pages_reached, activities_reached = listed;
  for (bool grew = true; grew;) {
    grew = false;
    for (const Stored& s : stored) {
      bool reached = s.kind == Stored::CORE || s.kind == Stored::TOOL ||
                     (s.kind == Stored::ACTIVITY && activities_reached.count(s.owner)) ||
                     (s.kind == Stored::PAGE && pages_reached.count(s.owner));
      if (!reached) continue;
      for (const auto& [code, number] : Tokens(s.bytes)) {
        if ((code == FUNC_SET_PAGE_WIDE || code == FUNC_SET_PAGE_TEMPORARY_WIDE) && pages_reached.insert(number).second)
          grew = true;
        if (code == FUNC_SET_ACTIVITY_WIDE && activities_reached.insert(number).second) grew = true;
      }
    }
  }
  for (const auto& [page, where] : page_lines) {
    Check(pages_reached.count(page), where, "no key that can be reached opens this page (<SET-PAGE>)");
    bool back = false;
    for (const Stored& s : stored)
      if (s.kind == Stored::PAGE && s.owner == page)
        back |= bHasToken(s.bytes, FUNC_GOTO_PICTOLEX) || bHasToken(s.bytes, FUNC_OK);
    Check(back, where, "no key of this page goes back (<GOTO-PICTOLEX> or <OK>)");
  }
  for (const auto& [id, where] : activity_lines) {
    Check(activities_reached.count(id), where, "neither the list nor a key that can be reached opens this activity");
    int rows = activity_rows.at(id);
    for (int row = 0; row < rows && !overlay_chooses_activity; row++) {
      bool back = false;
      for (const Stored& s : stored)
        if (s.kind == Stored::ACTIVITY && s.owner == id && s.row == row)
          back |= bHasToken(s.bytes, FUNC_CHOOSE_ACTIVITY);
      Check(back, where,
            "row " + std::to_string(row) + " has no key back to the list of activities (<CHOOSE-ACTIVITY>)");
    }
  }
}

Source Build(const std::string& path) {
  const std::vector<Line> lines = ReadSource(path);
  Source src;
  std::map<std::string, int> icons;  // icon name -> icon code
  std::map<int, std::string> key_lines;  // overlay key location -> the line that made it
  std::map<std::vector<uint8_t>, std::string> sequence_lines;
  // Pages and activities are made first, in the order given, so that a
  // message can open one named further down.
  std::map<std::string, int> pages, activities;
  std::map<int, std::string> page_lines, activity_lines;
  std::map<int, int> activity_rows;
  std::set<int> listed_activities;  // shown on the list of activities
  int template_id = -1;
  std::vector<Stored> stored;
  for (const Line& l : lines) {
    std::istringstream words(l.head);
    std::string kind, name, picture;
    words >> kind;
    if (kind == "keys") {
      words >> src.keys;
      int layout = LayoutOfKeyCount(src.keys);
      Check(layout != 0, l.where, "bad key count");
      status.set_locations(layout);
      InitBlankOverlay();
    } else if (kind == "page") {
      name = Trim(l.head.substr(4));
      int page = FindFreePage(1);
      Check(!pages.count(name), l.where, "page named twice");
      Check(page > 0 && CreatePageHeader(page, status.locations(), name.c_str()), l.where, "page not stored");
      pages[name] = page;
      page_lines[page] = l.where;
    } else if (kind == "activity" || kind == "template") {
      std::string hidden;
      words >> name >> picture >> hidden;
      Check(status.locations() == 1 || status.locations() == 5, l.where, "this layout has no activity row");
      Check(!activities.count(name), l.where, "activity named twice");
      Check(hidden.empty() || (hidden == "hidden" && kind == "activity"), l.where, "only \"hidden\" may follow");
      bool shown = kind == "activity" && hidden.empty();
      Check(kind == "activity" || template_id < 0, l.where, "a second template");
      int id = AllocateActivityId();
      Check(id >= 0 && CreateActivity(picture.c_str(), name.c_str(), l.message.c_str(), shown, 0, id, 0, -1) > 0,
            l.where, "activity not stored");
      // Template 0 stands for none.
      Check(kind == "activity" || id > 0, l.where,
            "the template cannot be the first activity: activity 0 stands for none");
      if (kind == "template") {
        template_id = id;
        status.set_act_template(id);
      }
      activities[name] = id;
      activity_lines[id] = l.where;
      activity_rows[id] = 1;
      if (shown) listed_activities.insert(id);
    }
  }
  auto encode = [&](const Line& l) { return EncodeMessage(l.message, pages, activities, l.where); };
  int activity = -1, page = -1, activity_keys = 0;
  // The faces of the core, the list of activities, each row of an activity
  // and each page.
  std::vector<Face> core_faces, list_faces;
  std::map<std::pair<int, int>, std::vector<Face>> row_faces;
  std::map<int, std::vector<Face>> page_faces;
  std::set<int> tool_keys;
  bool overlay_chooses_activity = false;
  for (const Line& l : lines) {
    const std::string& where = l.where;
    std::istringstream words(l.head);
    std::string kind;
    words >> kind;
    if (kind == "folder") {
      words >> src.folder;
      Check(bSafeVocabularyFolder(src.folder), where, "bad folder name");
    } else if (kind == "name") {
      src.name = Trim(l.head.substr(4));
    } else if (kind == "keys") {
    } else if (kind == "area") {
      words >> src.area;
    } else if (kind == "icon") {
      int row = -1, col = -1;
      std::string name, picture;
      words >> row >> col >> name >> picture;
      int location = row << 4 | col;
      Check(bOverlayLocation(location) && !bActivityRowLocation(location), where, "no icon key there");
      Check(name.size() <= 9 && picture.size() <= DB_MAX_PICTURE, where, "name or picture too long");
      uint8_t code = keytab[location].icon;
      CopyText(icontab[code].name, sizeof icontab[code].name, name.c_str());
      CopyText(icontab[code].picture, sizeof icontab[code].picture, picture.c_str());
      Check(!icons.count(name), where, "icon named twice");
      icons[name] = code;
      key_lines[location] = where;
      sequence_lines[{code}] = where;
      bool says = l.has_message && l.message.find('<') == std::string::npos;
      core_faces.push_back({picture, says ? l.message : name, where});
      // Without a message the icon only begins sequences; its word is its label,
      // or its name when it holds a command.
      if (l.has_message) {
        std::string message = encode(l);
        bool command = message.find_first_of("\xFC\xFD\xFE\xFF") != std::string::npos;
        StoreSequence(&code, 1, message, command ? name : WordLabel(picture, l.message), where);
        stored.push_back({Stored::CORE, -1, 0, 0, message, where});
      }
    } else if (kind == "func") {
      int row = -1, col = -1;
      std::string function, label;
      words >> row >> col >> function >> label;
      int location = row << 4 | col;
      int code = FunctionCode(function);
      Check(code >= 0 && bOverlayLocation(location), where, "bad function key");
      Check(!label.empty() && label.size() < sizeof keytab[location].label, where, "no label or one too long");
      keytab[location].func = static_cast<uint8_t>(code);
      CopyText(keytab[location].label, sizeof keytab[location].label, label.c_str());
      key_lines[location] = where;
      overlay_chooses_activity |= code == FUNC_CHOOSE_ACTIVITY;
    } else if (kind == "phrase") {
      std::string a, b, label;
      words >> a >> b;
      std::getline(words, label);
      Check(icons.count(a) && icons.count(b), where, "unknown icon");
      uint8_t seq[2] = {static_cast<uint8_t>(icons[a]), static_cast<uint8_t>(icons[b])};
      std::string message = encode(l);
      StoreSequence(seq, 2, message, Trim(label), where);
      stored.push_back({Stored::CORE, -1, 0, 0, message, where});
      sequence_lines[{seq[0], seq[1]}] = where;
    } else if (kind == "activity" || kind == "template") {
      std::string name, picture;
      words >> name >> picture;
      activity = activities[name];
      // Its key on the list of activities; the template and a hidden activity
      // are not on the list.
      if (listed_activities.count(activity)) {
        CheckWhole(LabelledFace(activity_keys++, status.locations(), picture, name), where);
        list_faces.push_back({picture, name, where});
      }
    } else if (kind == "tool") {
      int key = -1;
      std::string picture, label;
      words >> key >> picture >> label;
      label = WordLabel(picture, label);
      Check(status.locations() == 1 || status.locations() == 5, where, "this layout has no activity row");
      Check(key >= 0 && key < KEYS_PER_FRAME && keytab[key].func == KEY_FN_ACTIVITY, where,
            "no key of the activity row there");
      Check(tool_keys.insert(key).second, where, "a second tool key there");
      std::string message = encode(l);
      // The device's tool key editor keeps no empty assignment and no longer one.
      Check(!message.empty() && message.size() <= KEY_ASSIGNMENT_MAX, where, "no assignment or one too long");
      const uint8_t tkey[2] = {ACT_TOOL_KEY, static_cast<uint8_t>(key)};
      Check(StoreMessage(ACT_AREA, tkey, 2, message.data(), static_cast<int>(message.size()), picture.c_str(),
                         label.c_str(), 0, 0, nullptr, 0) == DB_OK,
            where, "tool key not stored");
      CheckWhole(LabelledFace(key, status.locations(), picture, label), where);
      stored.push_back({Stored::TOOL, -1, 0, key, message, where});
      list_faces.push_back({picture, label, where});
    } else if (kind == "item") {
      int row = -1, key = -1;
      std::string picture, label;
      words >> row >> key >> picture;
      std::getline(words, label);  // a label may hold blanks
      label = WordLabel(picture, Trim(label));
      Check(activity >= 0 && row >= 0 && row < MAX_FRAMES && key >= 0 && key < KEYS_PER_FRAME, where, "bad item");
      while (activity_rows[activity] <= row) AddActivityFrame(activity, activity_rows[activity]++, 0);
      Check(GetNumberOfFrames(activity) == activity_rows[activity], where, "row not stored");
      std::string message = encode(l);
      const uint8_t extra[2] = {0, 0}, locked[2] = {0, 1};
      // A key that holds a command (Back) is locked, as MORE is: picture
      // prediction never moves it from where the user looks for it.
      bool command = message.find_first_of("\xFC\xFD\xFE\xFF") != std::string::npos;
      Check(WriteActivityKey(activity, row, key, message.c_str(), picture.c_str(), label.c_str(), 0, 0,
                             command ? locked : extra) == DB_OK,
            where, "item not stored");
      CheckWhole(LabelledFace(key, status.locations(), picture, label), where);
      stored.push_back({Stored::ACTIVITY, activity, row, key, message, where});
      row_faces[{activity, row}].push_back({picture, label, where});
    } else if (kind == "page") {
      page = pages[Trim(l.head.substr(4))];
    } else if (kind == "prompt" || kind == "key") {
      int row = -1, col = -1;
      words >> row >> col;
      int location = row << 4 | col;
      int rows = 0, cols = 0;
      GetOverlayRowsCols(status.locations(), &rows, &cols);
      Check(page > 0 && row >= 0 && row < rows && col >= 0 && col < cols, where, "bad page key");
      if (kind == "prompt") {
        uint8_t key[4] = {static_cast<uint8_t>(page & 0x3F), static_cast<uint8_t>(page >> 6), PAGE_PROMPT_MARK,
                          static_cast<uint8_t>(location)};
        Check(StoreMessage(PAGE_AREA, key, 4, l.message.data(), static_cast<int>(l.message.size()), nullptr, nullptr, 0,
                           0, nullptr, 0) == DB_OK,
              where, "prompt not stored");
      } else {
        std::string picture, label;
        words >> picture;
        std::getline(words, label);  // a label may hold blanks
        label = WordLabel(picture, Trim(label));
        std::string message = encode(l);
        Check(WritePageKey(page, location, message.c_str(), picture.c_str(), label.c_str(), 0, 0) > 0, where,
              "key not stored");
        CheckWhole(LabelledFace(location, status.locations(), picture, label), where);
        stored.push_back({Stored::PAGE, page, 0, location, message, where});
        page_faces[page].push_back({picture, label, where});
      }
    } else {
      Fail(where, "unknown line");
    }
  }
  Check(!src.folder.empty() && !src.name.empty() && src.keys > 0, path, "folder, name and keys are needed");
  // MORE in the last key of every row of an activity that has more than one;
  // on a one-row activity it would show the same row again.
  const char more[3] = {static_cast<char>(TK_LEAD), static_cast<char>(FUNC_MORE_ITEMS), 0};
  const uint8_t locked[2] = {0, 1};
  for (const Stored& s : stored) {
    if (s.kind != Stored::ACTIVITY) continue;
    int rows = activity_rows[s.owner];
    Check(rows > 1 || !bHasToken(s.bytes, FUNC_MORE_ITEMS), s.where, "MORE does nothing on a one-row activity");
    Check(rows == 1 || s.key != KEYS_PER_FRAME - 1, s.where, "the last key of a row of this activity is MORE's");
  }
  for (const auto& [id, rows] : activity_rows)
    for (int row = 0; rows > 1 && row < rows; row++)
      Check(WriteActivityKey(id, row, KEYS_PER_FRAME - 1, more, "fastfwrd", prompts[641], 0, 0, locked) == DB_OK,
            activity_lines[id], "MORE not stored");
  // An icon that says nothing must begin something.
  for (const auto& [name, code] : icons) {
    uint8_t icon = static_cast<uint8_t>(code);
    Check(FindSequence(PCT_AREA, &icon, 1) != 0, path, "icon " + name + " has no message and begins no sequence");
  }
  // The list of activities shows them all, or a key pages it.
  int room = KEYS_PER_FRAME - static_cast<int>(tool_keys.size());
  bool pages_list = false;
  for (const Stored& s : stored) pages_list |= s.kind == Stored::TOOL && bHasToken(s.bytes, FUNC_MORE_ITEMS);
  // Every row the user makes begins with the template's row, which must end in the way back.
  if (template_id >= 0) {
    char* message = nullptr;
    int n = ReadActivityKey(template_id, 0, KEYS_PER_FRAME - 1, &message, nullptr, nullptr, nullptr, nullptr, nullptr);
    bool back = n > 0 && bHasToken(std::string(message, static_cast<size_t>(n)), FUNC_CHOOSE_ACTIVITY);
    if (message) BufFree(&message);
    Check(back && activity_rows[template_id] == 1, activity_lines[template_id],
          "the template is one row whose last key is <CHOOSE-ACTIVITY>");
  }
  Check(static_cast<int>(listed_activities.size()) <= room || pages_list, path,
        "the activities do not fit their list and no tool key of it is <MORE-ITEMS>");
  // The template is no activity of its own: the rows a user makes start from it.
  std::set<int> reached_by_itself = listed_activities;
  if (template_id >= 0) reached_by_itself.insert(template_id);
  CheckNoDeadEnds(stored, reached_by_itself, activity_lines, activity_rows, page_lines, overlay_chooses_activity);
  std::vector<const std::vector<Face>*> all = {&core_faces, &list_faces};
  for (const auto& [row, faces] : row_faces) all.push_back(&faces);
  for (const auto& [number, faces] : page_faces) all.push_back(&faces);
  CheckOnePicturePerWord(all);
  silent_pictures.clear();
  CheckOverlayFaces({}, key_lines, sequence_lines);
  if (!silent_pictures.empty()) {
    std::string all;
    for (const std::string& s : silent_pictures) all += "\n" + s;
    Fail(path, "a picture says nothing after an icon that begins sentences:" + all);
  }
  RebuildActivityRowTable();
  return src;
}

void Write(const Source& src) {
  std::snprintf(area_name, sizeof area_name, "%s", src.name.c_str());
  if (!SetDbSubdir(src.folder.c_str())) Fail(src.folder, "bad folder");
  bool ok = SaveArea(PCT_AREA) && SaveArea(SPELL_AREA) && SaveArea(PAGE_AREA) && SaveArea(ACT_AREA) && SaveIconTab() &&
            SaveKeyTab() && SaveAreaName(1, area_name) && SaveIconTutor() && SaveStatus();
  db_subdir[0] = 0;
  if (!ok) Fail(src.folder, "not written");
}

// Every sequence of PCT_AREA, read back from the loaded vocabulary.
std::vector<std::vector<uint8_t>> StoredSequences() {
  std::vector<std::vector<uint8_t>> out;
  for (int first = 0; first < 256; first++) {
    uint8_t prefix = static_cast<uint8_t>(first);
    if (PredictNextIcons(&prefix, 1, nullptr, PCT_AREA) <= 0) continue;
    uint8_t key[DB_MAX_KEY];
    int length = 0;
    while (NextPrefixMatch(&prefix, 1, key, &length) == 1) out.emplace_back(key, key + length);
  }
  return out;
}

// Maps.def as the device reads it: every record names a vocabulary that
// loads, with the key count given, and whose every message can be said.
void CheckMaps(const std::string& maps, const std::vector<Source>& sources) {
  MapsDefSTRUCT def = ParseMapsDef(maps);
  Check(def.problems.empty() && def.records.size() == sources.size(), "Maps.def", "not read back whole");
  for (const MapRecord& r : def.records) {
    InitDatabase(1);
    SetFactoryDefaults(0);
    Check(LoadVocabulary(r.folder.c_str(), 0) > 0, r.folder, "does not load");
    Check(status.locations() == r.layout, r.folder, "its layout is not the one Maps.def gives");
    std::vector<std::vector<uint8_t>> sequences = StoredSequences();
    Check(!sequences.empty(), r.folder, "no icon sequences");
    for (const std::vector<uint8_t>& seq : sequences)
      Check(!bSequenceConflicts(seq.data(), static_cast<int>(seq.size())), r.folder, ConflictText());
    FreeDatabase();
  }
}

// The user area a file of VOC belongs to (NAME.digit), 0 for the shared
// pronunciation and infrared areas, -1 for any other file.
int FactoryFileArea(const std::string& name) {
  if (name == "DECTALK" || name == "IR") return 0;
  size_t n = name.size();
  if (n < 3 || name[n - 2] != '.' || name[n - 1] < '1' || name[n - 1] > '0' + NUM_USER_AREAS) return -1;
  return name[n - 1] - '0';
}

// What "Reset to Factory Defaults" leaves in VOC, made by the device's own
// reset in a scratch copy of the data root and written into root's VOC, so
// that a fresh device starts with the predefined vocabularies loaded. Files
// of areas no vocabulary is loaded into are left out: such an area starts
// blank whether or not they exist.
void WriteFactoryState(const std::string& root, const MapsDefSTRUCT& def) {
  namespace fs = std::filesystem;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(root + "/VOC", ec))
    if (e.is_regular_file() && FactoryFileArea(e.path().filename().string()) >= 0) fs::remove(e.path(), ec);
  std::string scratch_dir = (fs::temp_directory_path(ec) / "mkvocab-XXXXXX").string();
  Check(!ec && mkdtemp(scratch_dir.data()) != nullptr, "scratch folder", "not made");
  std::string scratch = scratch_dir + "/root";
  plat::SetDataRoot(scratch);
  Check(plat::SeedDataRoot(root), scratch, "not seeded");
  InitDatabase(1);
  SetFactoryDefaults(0);
  InitBlankOverlay();
  LoadMapsDef();
  ResetVocabulary(1);
  LoadDefaultIrDatabase();
  LoadDefaultDictionary();
  LoadDefaultWpDictionary();
  LoadAllMaps();
  Check(SaveChanges(1, 0) == 1, scratch, "not saved");
  FreeDatabase();
  std::vector<bool> kept(NUM_USER_AREAS + 1);
  kept[0] = true;
  for (const MapRecord& r : def.records) kept[r.area] = true;
  int written = 0;
  for (const auto& e : fs::directory_iterator(scratch + "/VOC", ec)) {
    std::string name = e.path().filename().string();
    int area = FactoryFileArea(name);
    if (!e.is_regular_file() || area < 0 || !kept[area]) continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream out(root + "/VOC/" + name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    Check(static_cast<bool>(out), name, "not written");
    written++;
  }
  fs::remove_all(scratch_dir, ec);
  Check(written > 0, root + "/VOC", "no factory files");
  plat::SetDataRoot(root);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: mkvocab DATAROOT SOURCE.voc...\n");
    return 2;
  }
  InitBufferPools();
  plat::SetDataRoot(argv[1]);
  user_area = 1;
  std::string maps =
      "; The predefined vocabularies: folder under VOC, button label, key count, user area.\r\n"
      "; Written by tools/mkvocab from tools/mkvocab/*.voc.\r\n"
      "StartInArea=1\r\n";
  std::vector<Source> sources;
  for (int i = 2; i < argc; i++) {
    InitDatabase(1);
    SetFactoryDefaults(0);
    for (int c = 0; c < 16; c++) status.set_key_shown(c, 0xFF);
    status.set_sp_com(COMM_MODE);  // a starter opens on its icons
    Source src = Build(argv[i]);
    Write(src);
    FreeDatabase();
    maps +=
        src.folder + "\r\n" + src.name + "\r\n" + std::to_string(src.keys) + "\r\n" + std::to_string(src.area) + "\r\n";
    sources.push_back(src);
  }
  CheckMaps(maps, sources);
  if (!plat::WriteFileAtomic("Maps.def", maps.data(), maps.size())) Fail("Maps.def", "not written");
  WriteFactoryState(argv[1], ParseMapsDef(maps));
  return 0;
}
