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
// sizes of the vocabulary's layout, as the key shows it.
// The output depends only on the sources and the rest of DATAROOT.

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <stdlib.h>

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

enum { PAGE_LAYOUT = 1 };  // the pages are 45-location pages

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
  std::string text = message + " ";
  Check(StoreMessage(PCT_AREA, seq, count, text.data(), static_cast<int>(text.size()), nullptr, label.c_str(), 0, 0,
                     nullptr, 0) == DB_OK,
        where, "not stored");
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

// Every key of the overlay before any icon, and every key that completes or
// continues a sequence after each prefix, shows its text whole. A key face
// is told by the source line that gave it: the key's own line, or the
// sequence's.
void CheckOverlayFaces(const std::vector<uint8_t>& prefix, const std::map<int, std::string>& key_lines,
                       const std::map<std::vector<uint8_t>, std::string>& sequence_lines) {
  for (const KeyFaceSTRUCT& face : FacesAfter(prefix)) {
    int location = face.row << 4 | face.col;
    bool icon_key = keytab[location].func == KEY_FN_ICON;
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

Source Build(const std::string& path) {
  std::ifstream in(path);
  if (!in) Fail(path, "cannot read");
  Source src;
  std::map<std::string, int> icons;  // icon name -> icon code
  std::map<int, std::string> key_lines;  // overlay key location -> the line that made it
  std::map<std::vector<uint8_t>, std::string> sequence_lines;
  int activity = -1, page = -1, line_no = 0, activity_keys = 0;
  std::string line;
  while (std::getline(in, line)) {
    line_no++;
    std::string where = path + ":" + std::to_string(line_no);
    line = Trim(line);
    if (line.empty() || line[0] == '#') continue;
    std::string head = line, message;
    size_t eq = line.find(" = ");
    if (eq != std::string::npos) {
      head = Trim(line.substr(0, eq));
      message = Trim(line.substr(eq + 3));
    }
    std::istringstream words(head);
    std::string kind;
    words >> kind;
    if (kind == "folder") {
      words >> src.folder;
      Check(bSafeVocabularyFolder(src.folder), where, "bad folder name");
    } else if (kind == "name") {
      src.name = Trim(head.substr(4));
    } else if (kind == "keys") {
      words >> src.keys;
      int layout = LayoutOfKeyCount(src.keys);
      Check(layout != 0, where, "bad key count");
      status.set_locations(layout);
      InitBlankOverlay();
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
      // Without a message the icon only begins sequences; its word is its label.
      if (eq != std::string::npos) StoreSequence(&code, 1, message, message, where);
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
    } else if (kind == "phrase") {
      std::string a, b, label;
      words >> a >> b;
      std::getline(words, label);
      Check(icons.count(a) && icons.count(b), where, "unknown icon");
      uint8_t seq[2] = {static_cast<uint8_t>(icons[a]), static_cast<uint8_t>(icons[b])};
      StoreSequence(seq, 2, message, Trim(label), where);
      sequence_lines[{seq[0], seq[1]}] = where;
    } else if (kind == "activity") {
      std::string name, picture;
      words >> name >> picture;
      activity = AllocateActivityId();
      Check(activity >= 0 && CreateActivity(picture.c_str(), name.c_str(), message.c_str(), 1, 0, activity, 0, -1) > 0,
            where, "activity not stored");
      // Its key on the activity row.
      CheckWhole(LabelledFace(activity_keys++, status.locations(), picture, name), where);
      // The last key of the row is MORE.
      const uint8_t locked[2] = {0, 1};
      const char more[3] = {static_cast<char>(252), static_cast<char>(FUNC_MORE_ITEMS), 0};
      Check(WriteActivityKey(activity, 0, KEYS_PER_FRAME - 1, more, "fastfwrd", prompts[641], 0, 0, locked) == DB_OK,
            where, "MORE not stored");
    } else if (kind == "item") {
      int row = -1, key = -1;
      std::string picture, label;
      words >> row >> key >> picture >> label;
      Check(activity >= 0 && row == 0 && key >= 0 && key < KEYS_PER_FRAME - 1, where, "bad item");
      std::string text = message + " ";
      const uint8_t extra[2] = {0, 0};
      Check(WriteActivityKey(activity, row, key, text.c_str(), picture.c_str(), label.c_str(), 0, 0, extra) == DB_OK,
            where, "item not stored");
      CheckWhole(LabelledFace(key, status.locations(), picture, label), where);
    } else if (kind == "page") {
      std::string name = Trim(head.substr(4));
      page = FindFreePage(1);
      Check(page > 0 && CreatePageHeader(page, PAGE_LAYOUT, name.c_str()), where, "page not stored");
    } else if (kind == "prompt" || kind == "key") {
      int row = -1, col = -1;
      words >> row >> col;
      int location = row << 4 | col;
      Check(page > 0 && row >= 0 && row < 5 && col >= 0 && col < 9, where, "bad page key");
      if (kind == "prompt") {
        uint8_t key[4] = {static_cast<uint8_t>(page & 0x3F), static_cast<uint8_t>(page >> 6), PAGE_PROMPT_MARK,
                          static_cast<uint8_t>(location)};
        Check(StoreMessage(PAGE_AREA, key, 4, message.data(), static_cast<int>(message.size()), nullptr, nullptr, 0, 0,
                           nullptr, 0) == DB_OK,
              where, "prompt not stored");
      } else {
        std::string picture, label;
        words >> picture >> label;
        std::string text = message + " ";
        Check(WritePageKey(page, location, text.c_str(), picture.c_str(), label.c_str(), 0, 0) > 0, where,
              "key not stored");
        CheckWhole(LabelledFace(location, PAGE_LAYOUT, picture, label), where);
      }
    } else {
      Fail(where, "unknown line");
    }
  }
  Check(!src.folder.empty() && !src.name.empty() && src.keys > 0, path, "folder, name and keys are needed");
  // An icon that says nothing must begin something.
  for (const auto& [name, code] : icons) {
    uint8_t icon = static_cast<uint8_t>(code);
    Check(FindSequence(PCT_AREA, &icon, 1) != 0, path, "icon " + name + " has no message and begins no sequence");
  }
  CheckOverlayFaces({}, key_lines, sequence_lines);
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
