// Loading transfer files: the importer of every record kind, the load driver
// of the transfer menu, the toolbox and major-file loads, named files and the
// notebook copies.
#include "comm/xfrload.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include <unistd.h>
#include <vector>

#include "applets/notebook.h"
#include "comm/xfr.h"
#include "comm/xfrsave.h"
#include "desktop/desktop.h"
#include "input/keys.h"
#include "menus/editor.h"
#include "menus/menu.h"
#include "platform/devicechars.h"
#include "platform/files.h"
#include "runtime/buffers.h"
#include "runtime/commands.h"
#include "runtime/filereports.h"
#include "runtime/globals.h"
#include "runtime/idle.h"
#include "runtime/iolock.h"
#include "runtime/progerror.h"
#include "runtime/prompts.h"
#include "runtime/status.h"
#include "runtime/timers.h"
#include "runtime/winmain.h"
#include "screen/keydraw.h"
#include "screen/lcd.h"
#include "speech/speech.h"
#include "vocab/activity.h"
#include "vocab/database.h"
#include "vocab/pages.h"
#include "vocab/vocab.h"
#include "wordpred/wordpred.h"

int16_t* page_map = nullptr;
int16_t* act_map = nullptr;
int xfr_page = 0;
int xfr_activity = -1;
int first_area_flag = 1;
int ir_loaded = 0;
int wp_loaded = 0;
int xfr_dropped = 0;

namespace {

// Device texts.
enum {
  TEXT_IN_PROGRESS = 223,
  TEXT_MENU_TITLE = 230,
  TEXT_NO_MEMORY = 231,
  TEXT_NOT_COMPATIBLE = 232,
  TEXT_COMPLETE = 234,
  TEXT_TRANSFER_ERROR = 235,
  TEXT_NEWER_VERSION = 239,
  TEXT_WHOLE_DEVICE = 240,
  TEXT_NOT_PAGE = 250,
  TEXT_SELECT_FILE = 254,
  TEXT_DISK_ERROR = 271,
  TEXT_SPELL_NOTEBOOK = 299,
  TEXT_NOTEBOOK_EXISTS = 300,
  TEXT_OPEN_ERROR = 945,
  TEXT_XFR_FILES = 954,
  TEXT_ALL_FILES = 955,
};

enum {
  ICON_NAME_LEN = 8,    // ICONNAMELEN: a picture name
  OLD_PAGE_ENTRY = 22,  // an older page's key entry
  OLD_ROW_ENTRY = 24,   // an older activity row's key entry
  OLD_PAGE_ROWS = 7,
  OLD_ACT_HEADER_MIN = 2,  // shown flags and number at least
  RECORDING_CODES = 5,
  NAMED_BLOCK_SIZE = 32,
  OLD_COLOUR_VERSION = 320,  // before it a colour above 6 meant none
  OLD_AREA_VERSION = 310,    // before it named files went into user area 1
};

// The header key of an activity ({'H', id & 63, id >> 6}) and its first two
// key-record bytes.
void PutNumber(uint8_t* at, int number) {
  at[0] = static_cast<uint8_t>(number & 0x3F);
  at[1] = static_cast<uint8_t>(number >> 6);
}
int GetNumber(const uint8_t* at) { return at[0] | at[1] << 6; }

// A name from the file that becomes one component of a path: not empty, no
// separator, drive or control character, no "..".
bool bSafeFileName(const char* name, int maxLen) {
  int n = static_cast<int>(std::strlen(name));
  if (n < 1 || n > maxLen || std::strstr(name, "..")) return false;
  for (int i = 0; i < n; i++)
    if (static_cast<uint8_t>(name[i]) < 32) return false;
  return plat::IsSafeName(name);
}

// A text of at most max bytes from a field of len bytes, cut at its NUL.
std::string FieldText(const void* field, int len, int max) {
  const char* p = static_cast<const char*>(field);
  int n = 0;
  while (n < len && n < max && p[n]) n++;
  return std::string(p, n);
}

// ---------------------------------------------------------------------------
// The kinds of database record an 'm' or 'X' record can carry.

enum DbKind { DB_BAD_FORM, DB_ICONS, DB_IR, DB_ACT_ITEM, DB_ACT_RAW, DB_PAGE_ITEM, DB_PAGE_RAW };

struct DbForm {
  DbKind kind = DB_BAD_FORM;
  int skip = 0;         // key bytes before the area's key (the prefix byte)
  int number_at = -1;   // index in xfr_key of the page or activity number, -1 none
  bool header = false;  // a page or activity header
  bool extra = false;   // structured data carries extra data
};

DbForm ClassifyDbKey(const uint8_t* key, int klen) {
  DbForm f;
  if (klen < 1) return f;
  const int alen = klen - 1;
  if (key[0] < XFR_KEY_PAGE) {
    if (klen <= DB_MAX_ICONS) f.kind = DB_ICONS;
    return f;
  }
  f.skip = 1;
  if (alen < 1 || alen > DB_MAX_ICONS) return f;
  const int b = key[1];
  switch (key[0]) {
    case XFR_KEY_IR: f.kind = DB_IR; break;
    case XFR_KEY_ACTIVITY:
      f.extra = true;
      if (b < 64) {
        if (alen == 4) f.kind = DB_ACT_ITEM, f.number_at = 1;
      } else if (b == ACT_HEADER_KEY) {
        if (alen == 3) f.kind = DB_ACT_ITEM, f.number_at = 2, f.header = true;
      } else if (b == ACT_TOOL_KEY) {
        if (alen == 2) f.kind = DB_ACT_ITEM;
      } else {
        f.kind = DB_ACT_RAW, f.extra = false;
      }
      break;
    default:  // XFR_KEY_PAGE
      if (b == PAGE_HEADER_LEAD) {
        if (alen == 3) f.kind = DB_PAGE_ITEM, f.number_at = 2, f.header = true;
      } else if (b < PAGE_HEADER_LEAD) {
        if (alen == 3 || alen == 4) f.kind = DB_PAGE_ITEM, f.number_at = 1;
      } else {
        f.kind = DB_PAGE_RAW;
      }
      break;
  }
  return f;
}

// The structured data of the record in the buffers, label and picture cut to
// what the database holds.
struct Item {
  XfrItem x;
  char label[LABELLEN + 1] = {};
  char picture[ICON_NAME_LEN + 1] = {};
  uint8_t extra[sizeof(CPictPred)] = {};
  int extra_len = 0;
  bool bEmpty() const { return !x.message_len && !label[0] && !picture[0] && !x.recorded; }
};

// A label or picture name longer than the database holds is cut.
bool UnpackItem(bool withExtra, Item& it) {
  if (!UnpackXfrItem(xfr_data, xfr_data_len, withExtra, &it.x)) return false;
  std::string l = FieldText(it.x.label, it.x.label_len, LABELLEN), p = FieldText(it.x.picture, it.x.picture_len, 8);
  std::memcpy(it.label, l.c_str(), l.size() + 1);
  std::memcpy(it.picture, p.c_str(), p.size() + 1);
  it.extra_len = std::min(it.x.extra_len, static_cast<int>(sizeof it.extra));
  if (it.extra_len) std::memcpy(it.extra, it.x.extra, it.extra_len);
  return true;
}

// The number a page or activity record carries, -1 when it has none.
int RecordNumber(const DbForm& f) { return f.number_at < 0 ? -1 : GetNumber(xfr_key + f.number_at); }

// ---------------------------------------------------------------------------
// Named files. The blocks are gathered in memory at block x 32; the file is
// written in one piece when it is closed, so a file cut short never replaces
// a good one.

struct NamedFile {
  bool open = false;  // blocks go into image
  int type = 0;
  std::string target;  // device path written at the close
  int read_only = 0;
  std::string icon;       // a picture: its name for the imported-icons list
  int row = 0;            // an older activity row: its row
  std::string page_name;  // an older page: its name
  std::vector<uint8_t> image;
  bool damaged = false;  // the load ended inside the file
};
NamedFile named;
bool named_write_failed = false;
// Notebooks of the load whose names the device cannot take: left out, and
// named at the end.
std::vector<std::string> notebooks_left_out;

// A named file of the load that could not be written, named in the box.
void NamedWriteFailed(const std::string& device_path) {
  NoteWriteFailure(device_path, errno);
  named_write_failed = true;
}

void OpenNamed(int type, const std::string& target) {
  named = NamedFile{};
  named.open = true;
  named.type = type;
  named.target = target;
}

void PutNamedBlock(int block, const uint8_t* data, int n) {
  size_t at = static_cast<size_t>(block) * NAMED_BLOCK_SIZE;
  // A repeated block overwrites itself; the file ends after the last block.
  named.image.resize(at + n);
  if (n > 0) std::memcpy(named.image.data() + at, data, n);
}

bool SetReadOnly(const std::string& device_path, bool on) {
  auto host = plat::ResolvePath(device_path);
  if (!host) return false;
  namespace fs = std::filesystem;
  std::error_code ec;
  const auto w = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  fs::permissions(*host, on ? w : fs::perms::owner_write, on ? fs::perm_options::remove : fs::perm_options::add, ec);
  return !ec;
}

// Appends name as a line to the imported-icons list unless a line equals it.
void AddImportedIcon(const std::string& name) {
  static const char kList[] = "ICONS\\CATS\\IMPORTS";
  std::vector<uint8_t> bytes;
  plat::ReadWholeFile(kList, bytes);
  std::string list(bytes.begin(), bytes.end());
  size_t at = 0;
  while (at < list.size()) {
    size_t end = list.find('\n', at);
    std::string line = list.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line == name) return;
    if (end == std::string::npos) break;
    at = end + 1;
  }
  list += name + "\r\n";
  if (!plat::WriteFileAtomic(kList, list.data(), list.size())) NamedWriteFailed(kList);
}

// An older version's page: byte 0 the layout, then per key its position, a
// 22-byte entry (flags, picture name 8, label 11, message length) and the
// message.
void BuildOldPage(const NamedFile& file) {
  const std::vector<uint8_t>& img = file.image;
  if (img.empty() || !bValidPage(xfr_page)) return;
  const int page = xfr_page, layout = PageLayoutCode(img[0]);
  WritePageHeader(page, layout, file.page_name.c_str());
  std::snprintf(page_names[page], PAGE_NAME_BYTES, "%s", file.page_name.c_str());
  size_t pos = 1;
  while (pos + 1 + OLD_PAGE_ENTRY <= img.size()) {
    int loc = img[pos++];
    const uint8_t* e = img.data() + pos;
    pos += OLD_PAGE_ENTRY;
    size_t mlen = e[20] | e[21] << 8;
    if (mlen > OLD_MESSAGE_MAX || pos + mlen > img.size()) break;
    std::string msg(reinterpret_cast<const char*>(img.data() + pos), mlen);
    pos += mlen;
    if ((loc >> 4) >= OLD_PAGE_ROWS) {
      xfr_dropped++;  // a key of no row
      continue;
    }
    int recorded = e[0] & 1, colour = e[0] >> 1;
    if (xfr_version < OLD_COLOUR_VERSION && colour > 6) colour = 0;
    if (msg.empty() && !recorded) continue;
    msg = msg.substr(0, std::strlen(msg.c_str()));
    std::string picture = FieldText(e + 1, 8, 8), label = FieldText(e + 9, 11, LABELLEN);
    int col = loc & 15;
    if (layout == 5 || col <= 8) {
      WritePageKey(page, loc, msg.c_str(), picture.c_str(), label.c_str(), recorded, colour);
      continue;
    }
    // The scan prompts of the narrow layouts rode in the unused positions.
    int target = loc >= 9 && loc <= 15    ? loc - 9
                 : loc == 26              ? 7
                 : loc == 27              ? 8
                 : loc >= 28 && loc <= 31 ? (loc - 27) << 4
                                          : -1;
    if (target < 0) continue;
    uint8_t key[4] = {0, 0, PAGE_PROMPT_MARK, static_cast<uint8_t>(target)};
    PageKeyPrefix(page, key);
    ReplaceMessage(PAGE_AREA, key, 4, msg.data(), static_cast<int>(msg.size()), nullptr, nullptr, 0, 0, nullptr, 0);
  }
}

// An older version's activity row: 9 (12) keys of a 24-byte entry (flags at
// byte 1, label from 2, picture name from 12, message length at 22) and the
// message.
void BuildOldRow(const NamedFile& file) {
  const std::vector<uint8_t>& img = file.image;
  if (xfr_activity < 0 || file.row >= MAX_FRAMES) return;
  AddActivityFrame(xfr_activity, file.row, 0);
  static const uint8_t kNoExtra[sizeof(CPictPred)] = {};
  size_t pos = 0;
  for (int k = 0; k < KEYS_PER_FRAME && pos + OLD_ROW_ENTRY <= img.size(); k++) {
    const uint8_t* e = img.data() + pos;
    pos += OLD_ROW_ENTRY;
    size_t mlen = e[22] | e[23] << 8;
    if (mlen > OLD_MESSAGE_MAX || pos + mlen > img.size()) break;
    std::string msg(reinterpret_cast<const char*>(img.data() + pos), mlen);
    pos += mlen;
    int recorded = e[1] & 1, colour = e[1] >> 1;
    if (msg.empty() && !recorded) continue;
    msg = msg.substr(0, std::strlen(msg.c_str()));
    std::string label = FieldText(e + 2, 10, LABELLEN), picture = FieldText(e + 12, 10, 8);
    WriteActivityKey(xfr_activity, file.row, k, msg.c_str(), picture.c_str(), label.c_str(), recorded, colour,
                     kNoExtra);
  }
}

// ---------------------------------------------------------------------------
// Page and activity maps of the merged and page loads.

// A header the file holds: what it numbers, its number and name.
struct HeaderRef {
  bool page;
  int number;
  std::string name;
};
std::vector<HeaderRef> file_headers;

// Only the first header of each number counts (BuildMaps), so only that one
// is kept: a file that repeats a header needs no memory for each.
void AddHeader(bool page, int number, const std::string& name) {
  static std::vector<bool> noted[2];
  if (file_headers.empty())
    for (std::vector<bool>& n : noted) n.assign(XFR_MAP_ENTRIES, false);
  if (number < 0 || number >= XFR_MAP_ENTRIES || noted[page][static_cast<size_t>(number)]) return;
  noted[page][static_cast<size_t>(number)] = true;
  file_headers.push_back({page, number, name});
}

void NoteHeader() {
  if (xfr_letter == 'm' || xfr_letter == 'X') {
    DbForm f = ClassifyDbKey(xfr_key, xfr_key_len);
    if (!f.header) return;
    Item it;
    UnpackItem(f.extra, it);
    AddHeader(f.kind == DB_PAGE_ITEM, RecordNumber(f), it.label);
  } else if (xfr_letter == 'N' && xfr_named_type == XFR_NAMED_OLD_PAGE && xfr_key_len >= 1) {
    AddHeader(true, xfr_key[0], FieldText(xfr_key + 1, xfr_key_len - 1, OLD_PAGE_NAME_MAX));
  } else if (xfr_letter == 'N' && xfr_named_type == XFR_NAMED_OLD_ACTIVITY && xfr_key_len >= OLD_ACT_HEADER_MIN) {
    AddHeader(false, xfr_key[1], "");
  }
}

bool AllocMaps() {
  page_map = reinterpret_cast<int16_t*>(BufAlloc(XFR_PAGE_MAP_OWNER, XFR_MAP_ENTRIES * sizeof(int16_t)));
  act_map = reinterpret_cast<int16_t*>(BufAlloc(XFR_ACT_MAP_OWNER, XFR_MAP_ENTRIES * sizeof(int16_t)));
  if (!page_map || !act_map) return false;
  for (int i = 0; i < XFR_MAP_ENTRIES; i++) page_map[i] = act_map[i] = static_cast<int16_t>(i);
  return true;
}

void FreeMaps() {
  for (int16_t** m : {&page_map, &act_map}) {
    if (!*m) continue;
    char* block = reinterpret_cast<char*>(*m);
    BufFree(&block);
    *m = nullptr;
  }
}

// A number handed out by next that no earlier header of this load took; -1
// when none is left.
template <typename Next>
int FreshNumber(Next next, const std::vector<char>& taken) {
  for (int tries = 0; tries < XFR_MAP_ENTRIES; tries++) {
    int n = next();
    if (n < 0) return -1;
    if (!taken[n]) return n;
  }
  return -1;
}

// Every header of the file gets the number it will have here: its own when
// that is free (and no earlier header took it), else a new one. In a page
// load the user may first agree to replace a page of the same name.
void BuildMaps() {
  std::vector<char> page_taken(XFR_MAP_ENTRIES), act_taken(XFR_MAP_ENTRIES), page_done(XFR_MAP_ENTRIES),
      act_done(XFR_MAP_ENTRIES);
  for (const HeaderRef& h : file_headers) {
    if (h.number < 0 || h.number >= XFR_MAP_ENTRIES) continue;
    if (h.page) {
      if (page_done[h.number]) continue;
      page_done[h.number] = 1;
      int page = h.number;
      if (xfr_mode == XFR_MODE_PAGE) {
        int replaced = ConfirmReplacePage(h.name.c_str(), 1);
        if (replaced > 0 && replaced < MAX_PAGES) page = replaced;
      }
      if (!bIsPageFree(page) || page_taken[page]) page = FreshNumber([] { return FindFreePage(1); }, page_taken);
      page_map[h.number] = static_cast<int16_t>(page);
      if (page >= 0) page_taken[page] = 1;
    } else {
      if (act_done[h.number]) continue;
      act_done[h.number] = 1;
      int id = h.number;
      if (!bIsActivityIdFree(id) || act_taken[id]) id = FreshNumber(AllocateActivityId, act_taken);
      act_map[h.number] = static_cast<int16_t>(id);
      if (id >= 0) act_taken[id] = 1;
    }
  }
}

int MapPage(int page) { return page_map && page >= 0 && page < XFR_MAP_ENTRIES ? page_map[page] : page; }
int MapActivity(int id) { return act_map && id >= 0 && id < XFR_MAP_ENTRIES ? act_map[id] : id; }

// ---------------------------------------------------------------------------
// Storing.

// Stores a record; with bReplace an existing one is replaced, else kept.
// 0 when the database is full, else 1; *stored says whether it went in.
int StoreRecord(int area, const uint8_t* key, int klen, const char* msg, int mlen, const char* picture,
                const char* label, int recorded, int colour, const uint8_t* extra, int elen, bool bReplace,
                bool* stored = nullptr) {
  colour = std::clamp(colour, 0, 63);
  int r = StoreMessage(area, key, klen, msg, mlen, picture, label, recorded, colour, extra, elen);
  bool replaced = false;
  if (r == DB_FAIL && bReplace) {
    r = ReplaceMessage(area, key, klen, msg, mlen, picture, label, recorded, colour, extra, elen);
    replaced = r == DB_OK;
  }
  if (stored) *stored = r == DB_OK;
  if (r == DB_FULL) return 0;
  if (r == DB_BADLEN) xfr_dropped++;
  if (replaced && area == PCT_AREA) DeleteRecording(key, klen, 'M');
  return 1;
}

bool bErase() { return xfr_mode == XFR_MODE_ERASE; }

// A user area of the load could not be switched to.
bool area_unreachable = false;

int ImportAreaName() {
  CloseNamedFile();
  int area = xfr_target_area ? xfr_target_area : xfr_key_len;
  // An area that cannot be reached (the one before it not saved) takes none
  // of the records meant for it: the load stops.
  if (area != user_area && !SwitchUserArea(area, 0, 0)) {
    area_unreachable = true;
    return 0;
  }
  if (bErase() && first_area_flag) {
    if (xfr_target_area) {
      ResetVocabulary(0);
      MarkAllDirty();
    } else {
      ResetVocabulary(1);
      InitWpDictionary(0);
      ir_loaded = wp_loaded = 0;
    }
  }
  first_area_flag = 0;
  if (xfr_data_len >= 1) SetAreaName(area, FieldText(xfr_data, xfr_data_len, AREA_NAME_LEN).c_str());
  return 1;
}

int ImportSettings() {
  if (!bErase()) return 1;
  StatusSTRUCT* slot = xfr_key_len == 0 ? &status : SettingsSlot(xfr_key_len);
  if (!slot) return 1;
  StatusSTRUCT record;
  std::memcpy(record.data, xfr_data, STATUS_SIZE);
  UpgradeStatusRecord(record, xfr_version);
  ValidateStatusRecord(record);
  *slot = record;
  return 1;
}

int ImportKeyBlock() {
  if (!bErase()) return 1;
  uint8_t table[N_KEYTAB * KEYTAB_REC_SIZE];
  PackKeyTab(table);
  int at = xfr_data[0] * XFR_KEYTAB_BLOCK;
  int n = std::min(static_cast<int>(XFR_KEYTAB_BLOCK), static_cast<int>(sizeof table) - at);
  std::memcpy(table + at, xfr_data + 1, n);
  UnpackKeyTab(table);
  tables_dirty = 1;
  return 1;
}

int ImportIconEntry() {
  if (bErase()) {
    uint8_t table[N_ICONTAB * ICONTAB_REC_SIZE];
    PackIconTab(table);
    uint8_t* entry = table + xfr_key_len * ICONTAB_REC_SIZE;
    std::memset(entry, 0, ICONTAB_REC_SIZE);
    std::memcpy(entry, xfr_data, std::min(xfr_data_len, static_cast<int>(ICONTAB_REC_SIZE)));
    UnpackIconTab(table);
  }
  tables_dirty = 1;
  return 1;
}

int ImportKeyed(int area) {
  return StoreRecord(area, xfr_key, xfr_key_len, reinterpret_cast<const char*>(xfr_data), xfr_data_len, nullptr,
                     nullptr, 0, 0, nullptr, 0, bErase());
}

// A sibling's record of a built-in infrared command gets the signal appended
// at the next 4-byte boundary; the signal, or null when there is none to add
// (sig_len, at: its length and place).
const uint8_t* BuiltInSignalToAdd(const DbForm& f, int* sig_len, int* at) {
  const uint8_t* key = xfr_key + f.skip;
  *sig_len = 0;
  *at = (xfr_data_len + 3) & ~3;
  if (key[0] != 1 || xfr_key_len - f.skip < 2 || !xfr_foreign) return nullptr;
  const uint8_t* sig = BuiltInIrSignal(key[1], sig_len);
  return sig && *sig_len > 0 ? sig : nullptr;
}

int ImportIr(const DbForm& f) {
  uint8_t* key = xfr_key + f.skip;
  const int klen = xfr_key_len - f.skip;
  char* data = reinterpret_cast<char*>(xfr_data);
  int len = xfr_data_len;
  if (key[0] != 254 && xfr_foreign) {
    int sig_len = 0, at = 0;
    if (key[0] >= 2) {
      ImportIrSignal(data, &len);
    } else if (const uint8_t* sig = BuiltInSignalToAdd(f, &sig_len, &at)) {
      std::memset(data + len, 0, at - len);  // the check made sure it fits
      std::memcpy(data + at, sig, sig_len);
      len = at + sig_len;
    }
    len = std::clamp(len, 0, static_cast<int>(XFR_DATA_SIZE) - 1);
  }
  bool stored = false;
  int r = StoreRecord(IR_AREA, key, klen, data, len, nullptr, nullptr, 0, 0, nullptr, 0, bErase(), &stored);
  if (r) ir_loaded = 1;
  return r;
}

// The activity directory of a merged load: the file's activities, under the
// numbers they have here, join the directory at its end.
int MergeDirectory() {
  for (int i = 0; i + 1 < xfr_data_len; i += 2) {
    int id = MapActivity(xfr_data[i] | xfr_data[i + 1] << 8);
    if (id < 0 || id >= MAX_ACTIVITIES || GetActivityPosition(id) >= 0) continue;
    if (InsertActivityInDirectory(id, -1) == DB_FULL) return 0;
  }
  return 1;
}

int ImportActivity(const DbForm& f) {
  uint8_t* key = xfr_key + f.skip;
  const int klen = xfr_key_len - f.skip;
  if (f.kind == DB_ACT_RAW) {
    if (act_map && key[0] == ACT_DIRECTORY_KEY && klen == 1) return MergeDirectory();
    return StoreRecord(ACT_AREA, key, klen, reinterpret_cast<const char*>(xfr_data), xfr_data_len, nullptr, nullptr, 0,
                       0, nullptr, 0, bErase());
  }
  Item it;
  UnpackItem(true, it);
  if (f.number_at >= 0) {
    int id = MapActivity(RecordNumber(f));
    if (id < 0) return 1;  // no number left for it here
    PutNumber(xfr_key + f.number_at, id);
    if (f.header) xfr_activity = id;
  }
  if (it.bEmpty()) return 1;
  // Every activity key carries its use count and lock.
  if (!f.header && key[0] != ACT_TOOL_KEY) it.extra_len = sizeof(CPictPred);
  return StoreRecord(ACT_AREA, key, klen, it.x.message, it.x.message_len, it.picture, it.label, it.x.recorded,
                     it.x.colour, it.extra, it.extra_len, !bErase());
}

int ImportPage(const DbForm& f) {
  uint8_t* key = xfr_key + f.skip;
  const int klen = xfr_key_len - f.skip;
  if (f.kind == DB_PAGE_RAW) {
    // Keys from 64 on keep the page number in bytes 1 and 2; missing bytes count 0.
    int page = (klen > 1 ? key[1] : 0) | (klen > 2 ? key[2] : 0) << 6;
    return StoreRecord(page == TOOLBOX_PAGE ? TOOLS_AREA : PAGE_AREA, key, klen,
                       reinterpret_cast<const char*>(xfr_data), xfr_data_len, nullptr, nullptr, 0, 0, nullptr, 0,
                       bErase());
  }
  Item it;
  UnpackItem(false, it);
  int page = MapPage(RecordNumber(f));
  if (page < 0) return 1;  // no page left for it here
  PutNumber(xfr_key + f.number_at, page);
  if (it.bEmpty()) return 1;
  return StoreRecord(page == TOOLBOX_PAGE ? TOOLS_AREA : PAGE_AREA, key, klen, it.x.message, it.x.message_len,
                     it.picture, it.label, it.x.recorded, it.x.colour, nullptr, 0, !bErase());
}

int ImportDbRecord() {
  DbForm f = ClassifyDbKey(xfr_key, xfr_key_len);
  switch (f.kind) {
    case DB_IR: return ImportIr(f);
    case DB_ACT_ITEM:
    case DB_ACT_RAW: return ImportActivity(f);
    case DB_PAGE_ITEM:
    case DB_PAGE_RAW: return ImportPage(f);
    case DB_ICONS: {
      Item it;
      UnpackItem(false, it);
      return StoreRecord(PCT_AREA, xfr_key, xfr_key_len, it.x.message, it.x.message_len, it.picture, it.label,
                         it.x.recorded, it.x.colour, nullptr, 0, bErase());
    }
    default: return 1;
  }
}

// The older activity header: shown flags, number, then the icon (9 bytes) and
// the name (33 bytes) of the activity; its prompt follows in the blocks.
void ImportOldActivityHeader() {
  if (NumberOfActivities() >= MAX_ACTIVITIES) {
    xfr_activity = -1;
    return;
  }
  int id = xfr_key[1];
  if (!bIsActivityIdFree(id)) {
    id = act_map ? MapActivity(id) : -1;
    if (id >= 0 && !bIsActivityIdFree(id)) id = -1;
  }
  xfr_activity = id;
  if (id < 0) return;
  std::string icon = xfr_key_len > 2 ? FieldText(xfr_key + 2, xfr_key_len - 2, 8) : "";
  std::string label = xfr_key_len > 11 ? FieldText(xfr_key + 11, xfr_key_len - 11, LABELLEN) : "";
  if (CreateActivity(icon.c_str(), label.c_str(), "", xfr_key[0] & 0x7F, 0, id, 0, -1) <= 0) xfr_activity = -1;
}

int ImportNamedHeader() {
  xfr_last_block = 0;
  if (doing_xfr == XFR_NOTEBOOK_COPY) return 1;
  if (xfr_version < OLD_AREA_VERSION && user_area != 1) SwitchUserArea(1, 0, 0);
  CloseNamedFile();
  switch (xfr_named_type) {
    case XFR_NAMED_ICON: {
      std::string name = FieldText(xfr_key, xfr_key_len, ICON_NAME_LEN);
      OpenNamed(XFR_NAMED_ICON, IconPictureFile(name.c_str(), 0));
      named.icon = name;
      break;
    }
    case XFR_NAMED_WP_DICT:
      wp_loaded = 1;
      OpenNamed(XFR_NAMED_WP_DICT, "VOC\\WP_DICT");
      break;
    case XFR_NAMED_WP_REC: OpenNamed(XFR_NAMED_WP_REC, "VOC\\WP_REC"); break;
    case XFR_NAMED_NOTEBOOK: {
      const std::string name = FieldText(xfr_data, xfr_data_len, NOTEBOOK_NAME_MAX);
      std::string path = NotebookFileName(name.c_str(), -1);
      if (path.empty()) {
        notebooks_left_out.push_back(name);
        break;
      }
      // Outside the erase-first load a notebook of that name is kept.
      if (!bErase() && plat::FileExists(path)) break;
      OpenNamed(XFR_NAMED_NOTEBOOK, path);
      named.read_only = xfr_key[1] ? 1 : 0;
      break;
    }
    case XFR_NAMED_RECORDING: {
      uint8_t* codes = xfr_key + 2;
      const int kind = xfr_key[0], count = xfr_key[1];
      if (count >= 2 && (kind == 'A' || kind == 'P')) {
        int n = kind == 'A' ? MapActivity(GetNumber(codes)) : MapPage(GetNumber(codes));
        if (n < 0) break;
        PutNumber(codes, n);
      }
      std::string path = RecordingFileName(codes, count, static_cast<char>(kind), 0);
      if (xfr_foreign) {
        // The sibling's recordings do not play here: a one-byte file marks them.
        static const uint8_t kMark[1] = {0};
        if (!plat::WriteFileAtomic(path, kMark, 1)) NamedWriteFailed(path);
        break;
      }
      OpenNamed(XFR_NAMED_RECORDING, path);
      break;
    }
    case XFR_NAMED_OLD_PAGE: {
      std::string name = FieldText(xfr_key + 1, xfr_key_len - 1, OLD_PAGE_NAME_MAX);
      int page = MapPage(xfr_key[0]);
      if (page < 1) break;
      xfr_page = page;
      OpenNamed(XFR_NAMED_OLD_PAGE, "");
      named.page_name = name;
      break;
    }
    case XFR_NAMED_OLD_ROW:
      if (xfr_activity < 0) break;
      OpenNamed(XFR_NAMED_OLD_ROW, "");
      named.row = xfr_key[0];
      break;
    case XFR_NAMED_OLD_ACTIVITY:
      ImportOldActivityHeader();
      if (xfr_activity >= 0) OpenNamed(XFR_NAMED_OLD_ACTIVITY, "");
      break;
    default: ProgramError("FALSE", __FILE__, __LINE__); break;
  }
  return 1;
}

int ImportNamedBlock() {
  if (doing_xfr == XFR_NOTEBOOK_COPY) {
    if (named.open) named.image.insert(named.image.end(), xfr_data, xfr_data + xfr_data_len);
    return 1;
  }
  xfr_last_block = xfr_block;
  if (!named.open) return 1;
  switch (named.type) {
    case XFR_NAMED_OLD_ACTIVITY: {
      int shown, no_predict, rows, colour;
      char icon[DB_MAX_PICTURE + 1], label[LABELLEN + 1], prompt[ACTPROMPTLEN + 1];
      if (ReadActivityHeader(xfr_activity, &shown, &no_predict, &rows, icon, label, prompt, &colour))
        WriteActivityHeader(xfr_activity, shown, no_predict, rows, icon, label,
                            FieldText(xfr_data, xfr_data_len, ACTPROMPTLEN).c_str(), colour);
      break;
    }
    case XFR_NAMED_OLD_ROW:
      if (xfr_activity >= 0) PutNamedBlock(xfr_block, xfr_data, xfr_data_len);
      break;
    case XFR_NAMED_OLD_PAGE:
      if (bValidPage(xfr_page)) PutNamedBlock(xfr_block, xfr_data, xfr_data_len);
      break;
    default: PutNamedBlock(xfr_block, xfr_data, xfr_data_len); break;
  }
  return 1;
}

// Icon-only loads take the pictures and pass over everything else.
int ImportIconsOnly() {
  if (xfr_letter == 'N') {
    if (xfr_named_type == XFR_NAMED_ICON) return ImportNamedHeader();
    xfr_last_block = 0;
    CloseNamedFile();
  } else if (xfr_letter == 'n') {
    return ImportNamedBlock();
  }
  return 1;
}

// ---------------------------------------------------------------------------
// The fixed-file loads write their page or activity number into the records'
// keys: only into keys that number a page (or an activity), at the place the
// key form keeps it.
void RewriteFixedKey(int number, bool pages, bool activities) {
  if (xfr_letter != 'm' && xfr_letter != 'X') return;
  DbForm f = ClassifyDbKey(xfr_key, xfr_key_len);
  if (f.number_at < 0) return;
  if ((f.kind == DB_PAGE_ITEM && pages) || (f.kind == DB_ACT_ITEM && activities))
    PutNumber(xfr_key + f.number_at, number);
}

// Records a file load reads between two looks at the window's messages: a
// few microseconds of work, against a look that costs as much as a record.
constexpr int XFR_PUMP_EVERY = 32;

// The records the whole-file check read, kept for the apply: the file is
// decoded once, and what is applied is what was checked. Only good records
// are kept (a file with any other is not applied), each with what the
// importers read of it. A file whose records would need more than the limit
// is read again for the apply instead.
class CheckedRecords {
 public:
  void Start() {
    bytes_.clear();
    at_ = 0;
    whole_ = true;
  }
  bool bWhole() const { return whole_; }
  void Keep();
  // The next record into the reader's buffers: XFR_GOOD, or END_OF_TX after
  // the last, as the reader gives them.
  int Next();
  void Free() { std::vector<uint8_t>().swap(bytes_); }

 private:
  struct Head {
    uint8_t letter, named_type, kind, foreign;
    uint16_t key_len, data_len, block, version;
    uint16_t key_bytes, data_bytes;
  };
  std::vector<uint8_t> bytes_;
  size_t at_ = 0;
  bool whole_ = true;
};

size_t checked_records_limit = 64u << 20;
CheckedRecords checked;

// A digest of the good records read, in order: a file read again for the
// apply must give the records the check read.
uint64_t RecordsDigest(uint64_t h) {
  auto mix = [&h](const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; i++) h = (h ^ b[i]) * 1099511628211ull;
  };
  const int head[] = {xfr_letter, xfr_key_len, xfr_data_len, xfr_block};
  mix(head, sizeof head);
  // The bytes a record carries, as the kept records hold them.
  const bool number = std::strchr("aAUIKkx", xfr_letter) != nullptr;
  if (!number) mix(xfr_key, static_cast<size_t>(std::clamp(xfr_key_len, 0, static_cast<int>(XFR_KEY_SIZE))));
  if (xfr_letter != 'x') mix(xfr_data, static_cast<size_t>(std::max(xfr_data_len, 0)));
  return h;
}
constexpr uint64_t kDigestStart = 1469598103934665603ull;
uint64_t checked_digest = kDigestStart;

}  // namespace

size_t SetXfrCheckedRecordsLimit(size_t bytes) { return std::exchange(checked_records_limit, bytes); }

namespace {
void (*reread_hook)() = nullptr;
}  // namespace

void SetXfrRereadHook(void (*hook)()) { reread_hook = hook; }

namespace {

void CheckedRecords::Keep() {
  if (!whole_) return;
  Head h{xfr_letter, xfr_named_type, static_cast<uint8_t>(xfr_kind), static_cast<uint8_t>(xfr_foreign),
         static_cast<uint16_t>(xfr_key_len), static_cast<uint16_t>(xfr_data_len), static_cast<uint16_t>(xfr_block),
         static_cast<uint16_t>(xfr_version), 0, 0};
  // For these letters the key length is a number, not bytes in the key. An
  // 'x' record's bytes reach the importers whole with the 'X' after it.
  const bool number = std::strchr("aAUIKkx", xfr_letter) != nullptr;
  h.key_bytes = number ? 0 : static_cast<uint16_t>(std::min(xfr_key_len + 1, static_cast<int>(XFR_KEY_SIZE)));
  h.data_bytes = xfr_letter == 'x' ? 0 : static_cast<uint16_t>(xfr_data_len);
  const size_t size = sizeof h + h.key_bytes + h.data_bytes;
  if (bytes_.size() + size > checked_records_limit) {
    whole_ = false;
    Free();
    return;
  }
  const size_t at = bytes_.size();
  bytes_.resize(at + size);
  uint8_t* p = bytes_.data() + at;
  std::memcpy(p, &h, sizeof h);
  std::memcpy(p + sizeof h, xfr_key, h.key_bytes);
  std::memcpy(p + sizeof h + h.key_bytes, xfr_data, h.data_bytes);
}

int CheckedRecords::Next() {
  if (at_ >= bytes_.size()) {
    xfr_error = END_OF_TX;
    xfr_end_read = 1;
    return END_OF_TX;
  }
  Head h;
  const uint8_t* p = bytes_.data() + at_;
  std::memcpy(&h, p, sizeof h);
  std::memcpy(xfr_key, p + sizeof h, h.key_bytes);
  std::memcpy(xfr_data, p + sizeof h + h.key_bytes, h.data_bytes);
  at_ += sizeof h + h.key_bytes + h.data_bytes;
  xfr_error = 0;
  xfr_letter = h.letter;
  xfr_named_type = h.named_type;
  xfr_kind = h.kind;
  xfr_foreign = h.foreign;
  xfr_key_len = h.key_len;
  xfr_data_len = h.data_len;
  xfr_block = h.block;
  xfr_version = h.version;
  if (h.data_bytes) xfr_data[h.data_len] = 0;
  return XFR_GOOD;
}

// The most vocabulary a load takes: every user area's heaps full. A file
// whose records hold more (one record repeated without end) is refused
// once its records pass that, before they cost more memory.
constexpr uint64_t kMostVocabularyBytes = uint64_t{NUM_USER_AREAS} * (DB_MAX_MEM + IRDB_MAX_MEM);

// The least a good record takes of the vocabulary heaps once stored: its
// record head and its data (the bytes of its key come on top).
uint64_t VocabularyBytes() {
  return xfr_letter && std::strchr("mXPdD", xfr_letter)
             ? static_cast<uint64_t>(REC_HEAD_SIZE + std::max(xfr_data_len, 0))
             : 0;
}

// Reads the whole file without applying it: the reader's end code (or
// XFR_OVER_CAPACITY), with the records that were bad or could not be taken
// counted in bad and the headers noted for the maps.
int CheckWholeFile(int* bad) {
  file_headers.clear();
  xfr_last_block = 0;
  // A transfer file begins with its header line: anything else (an empty
  // file, zeros, another kind of file) is not one.
  xfr_letter = 0;
  checked.Start();
  checked_digest = kDigestStart;
  int r = ReceiveXfrRecord();
  if (xfr_letter != 'v' && xfr_letter != 'V' && r != XFR_DISK_ERROR && r != XFR_ABORTED) return XFR_NO_HEADER;
  uint64_t vocabulary = 0;
  for (int n = 0;; r = ReceiveXfrRecord(), n++) {
    if (r < 0) return r;
    if (r == XFR_GOOD && (vocabulary += VocabularyBytes()) > kMostVocabularyBytes) {
      checked.Free();
      return XFR_OVER_CAPACITY;
    }
    if (n % XFR_PUMP_EVERY == 0) PumpMessage(0, 0);
    // The block order the reader checks follows the records as they come.
    if (r == XFR_GOOD && xfr_letter == 'N') xfr_last_block = 0;
    if (r == XFR_GOOD && xfr_letter == 'n') xfr_last_block = xfr_block;
    if (r == XFR_GOOD) checked_digest = RecordsDigest(checked_digest);
    if (r != XFR_GOOD || !CheckXfrRecord()) {
      (*bad)++;
      continue;
    }
    if (!*bad) checked.Keep();
    NoteHeader();
  }
}

// Applies the file: the reader's end code; *refused when the database had no
// room for a record. A file read again gives *changed when its records are
// not the ones the check read.
int ApplyWholeFile(bool* refused, bool* changed) {
  xfr_last_block = 0;
  // The records go into their areas in one pass per area, not one move each.
  BulkStores bulk;
  const bool kept = checked.bWhole();
  uint64_t digest = kDigestStart;
  for (int n = 0;; n++) {
    int r = kept ? checked.Next() : ReceiveXfrRecord();
    if (!kept && (r == END_OF_TX ? digest != checked_digest : r != XFR_GOOD)) {
      *changed = true;
      return r == END_OF_TX ? XFR_BAD : r;
    }
    if (r < 0) return r;
    if (!kept) digest = RecordsDigest(digest);
    if (n % XFR_PUMP_EVERY == 0) PumpMessage(0, 0);
    if (r == XFR_GOOD) {
      if (!ImportXfrRecord()) {
        *refused = true;
        return r;
      }
      SendXfrControl(XFR_ACK);
    } else {
      xfr_dropped++;
      SendXfrControl(XFR_NAK);
    }
    RestartPowerDownTimer();
  }
}

// The fixed loads' texts: missing file (null: the caller tells the user),
// refused record, what a file refused as a whole leaves.
struct FixedTexts {
  const char* missing;
  const char* refused;
  const char* not_loaded;
};

// The toolbox and major-file loads: plain mode, no maps. Bad records are
// skipped and the rest loads, with one box naming the file; a file that does
// not end with its end line (cut short) is refused as a whole, told about and
// kept aside. A missing file or a refused record is a program error.
// Empties what a fixed load fills: the toolbox area, or the target page or activity.
void ClearFixedTarget(int number, int bIsPage, bool toolbox) {
  if (toolbox)
    ClearArea(TOOLS_AREA);
  else if (bIsPage)
    DeletePage(number);
  else
    DeleteActivity(number);
}

// -1 when the file was not loaded; FIXED_LOAD_TOLD when it was refused and a
// box told so.
enum { FIXED_LOAD_TOLD = -2 };

int RunFixedLoad(const char* path, int number, int bIsPage, bool toolbox, const FixedTexts& texts) {
  if (!DEV_ASSERT(!doing_xfr)) return -1;
  if (!OpenXfrFile(path, 0)) {
    // A missing toolbox is the program's fault; anything else in its place
    // is told: a file that cannot be read is kept for the next read, a
    // folder or a pipe is moved aside, as in a shipped file's place, so that
    // the next start copies the toolbox afresh. A set's files are the set's
    // to tell.
    const int error = errno;
    if (!texts.missing) return -1;
    if (error == ENOENT || error == 0) {
      ProgramError(texts.missing, __FILE__, __LINE__);
      return -1;
    }
    const int trouble = ReadTrouble(error);
    ReportFileTrouble(path, trouble, texts.not_loaded, toolbox && trouble == FILE_NOT_A_FILE, error);
    return FIXED_LOAD_TOLD;
  }
  ClearFixedTarget(number, bIsPage, toolbox);
  if (!AllocXfrBuffers()) {
    CloseXfrFile();
    return -1;
  }
  xfr_file_mode = 1;
  ResetXfrReader();
  named = NamedFile{};
  named_write_failed = false;
  xfr_mode = XFR_MODE_PLAIN;
  xfr_version = 0;
  xfr_foreign = 0;
  xfr_target_area = 0;
  xfr_last_block = 0;
  xfr_dropped = 0;
  first_area_flag = 1;
  int r;
  while ((r = ReceiveXfrRecord()) >= 0) {
    if (r != XFR_GOOD) {
      xfr_dropped++;
      continue;
    }
    RewriteFixedKey(number, bIsPage, !bIsPage);
    if (ImportXfrRecord() < 1) ProgramError(texts.refused, __FILE__, __LINE__);
  }
  int error = errno;
  bool whole = r == END_OF_TX && xfr_end_read;
  if (!whole) named.damaged = true;
  CloseNamedFile();
  xfr_file_mode = 0;
  FreeXfrBuffers();
  CloseXfrFile();
  xfr_mode = XFR_MODE_PLAIN;
  if (whole) {
    if (xfr_dropped) ReportFileNote(std::string(path) + " has damaged records. The rest of it is loaded.");
    return 1;
  }
  ClearFixedTarget(number, bIsPage, toolbox);  // what a refused file gave is taken back
  int trouble = FILE_DAMAGED;  // a header the load refuses
  if (r == XFR_DISK_ERROR)
    trouble = FILE_UNREADABLE;
  else if (r == END_OF_TX || r == XFR_CUT_SHORT)
    trouble = FILE_CUT_SHORT;
  ReportFileTrouble(path, trouble, texts.not_loaded, true, error);
  return FIXED_LOAD_TOLD;
}

// Host files for the notebook copies: read whole through the file layer
// (a regular file, bounded; false with errno set), written beside the target
// and renamed over it when complete.
bool ReadHostFile(const std::string& path, std::string& out) {
  std::vector<uint8_t> bytes;
  if (!plat::ReadHostFile(path, bytes)) return false;
  out.assign(bytes.begin(), bytes.end());
  return true;
}

bool WriteHostFile(const std::string& path, const std::string& bytes) {
  std::string temp = path + ".tmp~";
  {
    std::FILE* out = plat::OpenFreshHostStream(temp);
    if (!out) return false;
    const bool whole = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    if (std::fclose(out) != 0 || !whole) {
      std::remove(temp.c_str());
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(temp, path, ec);
  if (ec) std::remove(temp.c_str());
  return !ec;
}

// The end of a notebook copy.
void EndNotebookCopy(CMenuMessage& msg) {
  msg.Close();
  SetBaud(status.baud(), 2);
  doing_xfr = XFR_IDLE;
  RedrawStatusPanel();
  SetLcdLine(0, 0, prompts[TEXT_MENU_TITLE], 0, 1, 0);
}

}  // namespace

void CancelPendingTouch() {
  IoLock hold(io_lock);
  if (touch_timer >= 0) StopTimer(touch_timer);
}

namespace {
// The beeps after a failed transfer or copy.
void FailureBeeps() {
  ErrorBeep(0);
  Delay(700);
  ErrorBeep(0);
  RestartPowerDownTimer();
}
}  // namespace

// The warning after a failed transfer: a peer on the line is told first.
void FailureSignal() {
  Delay(200);
  SendXfrControl(XFR_ABORT_BYTE);
  FailureBeeps();
}

// "XFR Files (*.xfr)\0*.xfr\0All Files (*.*)\0*.*\0\0" for a pattern.
int XfrLoadErrorText(int result) {
  switch (result) {
    case XFR_WHOLE_DEVICE: return TEXT_WHOLE_DEVICE;
    case XFR_NOT_COMPATIBLE: return TEXT_NOT_COMPATIBLE;
    case XFR_NOT_PAGE: return TEXT_NOT_PAGE;
    case XFR_NEWER_VERSION: return TEXT_NEWER_VERSION;
    default: return TEXT_TRANSFER_ERROR;
  }
}

std::string XfrDialogFilters(const char* pattern) {
  std::string f;
  f += std::string(prompts[TEXT_XFR_FILES]) + " (" + pattern + ")";
  f += '\0';
  f += pattern;
  f += '\0';
  f += std::string(prompts[TEXT_ALL_FILES]) + " (*.*)";
  f += '\0';
  f += "*.*";
  f += '\0';
  f += '\0';
  return f;
}

void ShowOpenError(const char* path) {
  ShowMessageBox(MSGBOX_OK,
                 FitNameInBox(prompts[TEXT_OPEN_ERROR], plat::DeviceTextFromHostName(path ? path : "")).c_str());
}

// ---------------------------------------------------------------------------
// Records.

int CheckXfrRecord() {
  // Icon-only loads take nothing else.
  if (xfr_mode == XFR_MODE_ICONS && !(xfr_letter == 'N' && xfr_named_type == XFR_NAMED_ICON)) return 1;
  switch (xfr_letter) {
    case 'a':
    case 'A': return bValidUserArea(xfr_target_area ? xfr_target_area : xfr_key_len);
    case 'U': return xfr_key_len >= 0 && xfr_key_len <= NUM_SETTINGS_SLOTS && xfr_data_len == STATUS_SIZE;
    case 'K': return xfr_data_len >= 1 && xfr_data[0] < XFR_KEYTAB_BLOCKS;
    case 'I': return xfr_key_len >= 0 && xfr_key_len < N_ICONTAB;
    case 'P':
    case 'D':
    case 'd': return xfr_key_len >= 1 && xfr_key_len <= (xfr_letter == 'P' ? DB_MAX_ICONS : DB_MAX_KEY);
    case 'k': return 0;  // a form of the key table this device never takes
    case 'm':
    case 'X': {
      DbForm f = ClassifyDbKey(xfr_key, xfr_key_len);
      if (f.kind == DB_BAD_FORM) return 0;
      bool structured = f.kind == DB_ICONS || f.kind == DB_ACT_ITEM || f.kind == DB_PAGE_ITEM;
      XfrItem x;
      if (structured && !UnpackXfrItem(xfr_data, xfr_data_len, f.extra, &x)) return 0;
      int n = RecordNumber(f);
      if (f.kind == DB_PAGE_ITEM) return bValidPage(n);
      if (f.kind == DB_ACT_ITEM && f.number_at >= 0) return bValidActivity(n);
      // A built-in signal that would not fit beside the record's data.
      int sig_len = 0, at = 0;
      if (f.kind == DB_IR && BuiltInSignalToAdd(f, &sig_len, &at) && at + sig_len >= BUF8K_SIZE) return 0;
      return 1;
    }
    case 'N':
      switch (xfr_named_type) {
        case XFR_NAMED_ICON: {
          std::string name = FieldText(xfr_key, xfr_key_len, ICON_NAME_LEN);
          return bSafeFileName(name.c_str(), ICON_NAME_LEN) && IconPictureFile(name.c_str(), 0)[0];
        }
        case XFR_NAMED_NOTEBOOK:
          return xfr_key_len >= 2 && xfr_data_len <= NOTEBOOK_NAME_MAX + 1 &&
                 bSafeFileName(FieldText(xfr_data, xfr_data_len, NOTEBOOK_NAME_MAX + 1).c_str(), NOTEBOOK_NAME_MAX);
        case XFR_NAMED_RECORDING:
          return xfr_key_len >= 2 && (xfr_key[0] == 'M' || xfr_key[0] == 'A' || xfr_key[0] == 'P') && xfr_key[1] >= 1 &&
                 xfr_key[1] <= RECORDING_CODES;
        case XFR_NAMED_OLD_PAGE: return xfr_key_len >= 1 && xfr_key_len - 1 <= OLD_PAGE_NAME_MAX;
        case XFR_NAMED_OLD_ROW: return xfr_key_len >= 1;
        case XFR_NAMED_OLD_ACTIVITY: return xfr_key_len >= OLD_ACT_HEADER_MIN;
        case XFR_NAMED_WP_DICT:
        case XFR_NAMED_WP_REC: return 1;
        default: return doing_xfr == XFR_NOTEBOOK_COPY;
      }
    default: return 1;
  }
}

int ImportXfrRecord() {
  if (!CheckXfrRecord()) {
    xfr_dropped++;
    // The block numbering goes on past a dropped header.
    if (xfr_letter == 'N') {
      xfr_last_block = 0;
      CloseNamedFile();
    }
    return 1;
  }
  if (xfr_mode == XFR_MODE_ICONS) return ImportIconsOnly();
  switch (xfr_letter) {
    case 'a':
    case 'A': return ImportAreaName();
    case 'U': return ImportSettings();
    case 'K': return ImportKeyBlock();
    case 'I': return ImportIconEntry();
    case 'P': return ImportKeyed(SPELL_AREA);
    case 'D':
    case 'd': return ImportKeyed(DICT_AREA);
    case 'm':
    case 'X': return ImportDbRecord();
    case 'N': return ImportNamedHeader();
    case 'n': return ImportNamedBlock();
    default: return 1;
  }
}

void CloseNamedFile() {
  if (!named.open) {
    named = NamedFile{};
    return;
  }
  NamedFile file = std::move(named);
  named = NamedFile{};
  if (file.damaged) return;  // an old file of that name stays as it was
  switch (file.type) {
    case XFR_NAMED_OLD_PAGE: BuildOldPage(file); break;
    case XFR_NAMED_OLD_ROW: BuildOldRow(file); break;
    case XFR_NAMED_OLD_ACTIVITY: break;
    default:
      if (file.target.empty()) {
        named_write_failed = true;
        break;
      }
      if (!plat::WriteFileAtomic(file.target, file.image.data(), file.image.size())) {
        NamedWriteFailed(file.target);
        break;
      }
      if (file.type == XFR_NAMED_ICON) AddImportedIcon(file.icon);
      if (file.type == XFR_NAMED_NOTEBOOK && file.read_only) SetReadOnly(file.target, true);
      break;
  }
}

// ---------------------------------------------------------------------------
// The load driver.

void LoadXfrFile(int targetArea) {
  xfr_target_area = targetArea;
  xfr_file_mode = 1;
  if (test_mode == TEST_MODE_RANDOM) return;
  char path[kHostPathRoom];
  if (!ChooseXfrHostFile(0, path, sizeof path)) return;
  LoadXfrFileFrom(targetArea, path);
}

namespace {

std::string Plural(size_t n, const char* one, const char* many) {
  return n == 1 ? std::string("1 ") + one : std::to_string(n) + " " + many;
}

// The box of a file load that did not go in whole: the file named, what was
// wrong with it and what of it was loaded.
std::string FileLoadFailureText(const std::string& name, int result, int bad, int read_error, bool applied) {
  std::string why;
  if (applied && result == END_OF_TX)
    return FitListInBox("", {name},
                        " is loaded, except for " + Plural(static_cast<size_t>(xfr_dropped), "record", "records") +
                            " that the device cannot take.");
  if (result == XFR_DISK_ERROR)
    why = " could not be read: " + std::string(std::strerror(read_error ? read_error : EIO)) + ".";
  else if (result == XFR_CUT_SHORT)
    why = " is cut short: it ends inside a record.";
  else if (bad > 0)
    why = " is damaged: " + Plural(static_cast<size_t>(bad), "record in it is bad.", "records in it are bad.");
  else
    why = " is damaged.";
  return FitListInBox("", {name}, why + " Nothing was loaded.");
}

// "Memory Transfer Complete." and the notebooks that were left out.
std::string CompleteText() {
  std::string text = prompts[TEXT_COMPLETE];
  const size_t n = notebooks_left_out.size();
  if (n == 0) return text;
  return FitListInBox(text + (n == 1 ? "\nThe notebook " : "\nThe notebooks "), notebooks_left_out,
                      n == 1 ? " was left out: the device cannot take its name."
                             : " were left out: the device cannot take their names.");
}

}  // namespace

// The tries of a read of the loaded file that fails: a read error of a
// moment does not cost the load.
constexpr int kChosenFileReadTries = 3;

int LoadXfrFileFrom(int targetArea, const char* hostPath, bool fromCable) {
  xfr_target_area = targetArea;
  xfr_file_mode = 1;
  if (test_mode == TEST_MODE_RANDOM || !DEV_ASSERT(!doing_xfr)) return 0;

  SaveOpenNotebook();
  CloseNotebook();
  named = NamedFile{};
  named_write_failed = false;
  notebooks_left_out.clear();
  ir_loaded = wp_loaded = 1;
  xfr_dropped = 0;
  xfr_page = 0;
  xfr_activity = -1;
  const int area_before = user_area;
  // A restore of the whole device passes through every area by itself: its
  // failure is the restore's.
  CUserAreaWalk walk(xfr_mode == XFR_MODE_ERASE && targetArea == 0
                         ? " Nothing was restored."
                         : " User area %d could not be reached, so nothing was loaded.");
  ClearWriteFailures();
  area_unreachable = false;
  const bool with_maps = xfr_mode == XFR_MODE_MERGE || xfr_mode == XFR_MODE_PAGE;
  if (!AllocXfrBuffers() || (with_maps && !AllocMaps())) {
    FreeMaps();
    FreeXfrBuffers();
    return 0;
  }
  if (!status.on_release()) CancelPendingTouch();

  if (!hostPath || !OpenXfrHostFile(hostPath, 0, kChosenFileReadTries)) {
    ShowOpenError(hostPath ? hostPath : "");
    FreeMaps();
    FreeXfrBuffers();
    return TEXT_OPEN_ERROR;
  }
  CMenuMessage progress;
  progress.Open(prompts[TEXT_IN_PROGRESS], 0);
  doing_xfr = XFR_RUNNING;
  xfr_version = 0;
  xfr_foreign = 1;
  first_area_flag = 1;

  // The whole file is read once before anything of it is applied.
  int bad = 0;
  int result = CheckWholeFile(&bad);
  int read_error = result == XFR_DISK_ERROR ? errno : 0;
  bool applied = false, refused = false, changed = false;
  // What the person changed and the device has not saved yet is saved first,
  // on its own, so that a load that fails (or a file too large to keep, read
  // again and found changed meanwhile) leaves it as the device's files hold
  // it. A save that fails keeps it unsaved, and nothing is loaded (its box
  // said so).
  bool unsaved_kept = false;
  if (result == END_OF_TX && bad == 0 && !SavePendingWork()) {
    unsaved_kept = true;
    result = XFR_ABORTED;
  }
  // Whatever the load writes, the erase included, goes in together or not at
  // all.
  std::optional<CVocabularyChange> change(std::in_place);
  if (result == END_OF_TX && bad == 0) {
    CloseXfrFile();
    if (!checked.bWhole() && reread_hook) reread_hook();
    if (!checked.bWhole() && !OpenXfrHostFile(hostPath, 0, kChosenFileReadTries)) {
      read_error = errno;
      result = XFR_DISK_ERROR;
    } else {
      xfr_version = 0;
      xfr_foreign = 1;
      if (with_maps && targetArea && user_area != targetArea && !SwitchUserArea(targetArea, 0, 0)) {
        area_unreachable = refused = true;
      } else {
        if (with_maps) BuildMaps();
        applied = true;
        result = ApplyWholeFile(&refused, &changed);
        if (changed) change->Abandon();
      }
    }
  } else if (result == END_OF_TX) {
    result = XFR_BAD;  // records that were bad or could not be taken: nothing is applied
  }

  // The last named file is finished before the verdict, which its write
  // counts in; one still open in a load that did not end did not receive all
  // its blocks.
  if (result != END_OF_TX || refused) named.damaged = true;
  CloseNamedFile();
  const std::string file_name = plat::DeviceTextFromHostName(std::filesystem::path(hostPath).filename().string());
  int text = 0;
  std::string own;  // the text of a box of the load's own
  bool complete = result == END_OF_TX && !refused && !xfr_dropped && !named_write_failed;
  if (complete) {
    text = TEXT_COMPLETE;
    if (!notebooks_left_out.empty()) own = CompleteText();
  } else if (result == XFR_NO_HEADER) {
    FailureSignal();
    own = FitListInBox("", {file_name}, " is not a transfer file. Nothing was loaded.");
  } else if (result == XFR_OVER_CAPACITY) {
    FailureSignal();
    own = FitListInBox("", {file_name}, " holds more than the device can take. Nothing was loaded.");
  } else if (result != XFR_ABORTED) {
    FailureSignal();
    text = XfrLoadErrorText(result);
    if (area_unreachable)
      text = 0;  // the switch's box named what failed
    else if (refused)
      text = TEXT_NO_MEMORY;
    else if (text == TEXT_TRANSFER_ERROR && named_write_failed)
      text = TEXT_DISK_ERROR;
    else if (text == TEXT_TRANSFER_ERROR && !fromCable)
      own = FileLoadFailureText(file_name, result, bad, read_error, applied);
    else if (result == XFR_DISK_ERROR)
      text = TEXT_DISK_ERROR;
  }
  if (!own.empty()) text = XFR_OWN_TEXT;
  progress.Close();
  CloseXfrFile();

  if (applied && targetArea == 0) {
    if (xfr_mode == XFR_MODE_ERASE && !ir_loaded) LoadDefaultIrDatabase();
    if (xfr_mode == XFR_MODE_ERASE && !wp_loaded)
      LoadDefaultWpDictionary();
    else
      LoadWpDictionary(nullptr);
  }

  checked.Free();
  FreeMaps();
  FreeXfrBuffers();
  SetBaud(status.baud(), 2);
  LoadPageNames();
  RebuildActivityRowTable();
  ValidateCurrentActivity();
  SyncPredictionStrip(1);
  RedrawStatusPanel();
  // A file changed meanwhile, an area that could not be reached (its box
  // said nothing was loaded) or a write that failed: nothing of the load goes
  // in, and the device is as its files hold it. Else the loaded vocabulary
  // goes in with the rest of the load, before the device says it is complete.
  if (changed || area_unreachable || unsaved_kept) change->Abandon();
  if (!changed && !area_unreachable && !unsaved_kept && !bChangeFailed()) {
    // The way back that cannot be taken told why: nothing of the load goes in.
    if (user_area != area_before && !SwitchUserArea(area_before, 1, 0)) {
      area_unreachable = true;
      change->Abandon();
      text = 0;
      own.clear();
    }
    if (!area_unreachable && !bChangeFailed() && xfr_mode != XFR_MODE_ICONS) SaveChanges(0, 0);
  }
  // The transfer is over: a device read again from its files loads its toolbox.
  doing_xfr = XFR_IDLE;
  const int committed = change->Commit();
  if (committed == 0 && !unsaved_kept) {
    change.reset();
    ReloadDeviceFromFiles();
    if (changed) text = XFR_CHANGED_TEXT;
  } else if (committed < 0) {
    text = 0;  // the change's box named the file and said nothing was changed
  }
  change.reset();
  FlushKeyPictureCache();
  SetLcdLine(0, 0, prompts[TEXT_MENU_TITLE], 0, 1, 0);
  if (text == XFR_CHANGED_TEXT) {
    ShowMessageBox(MSGBOX_OK,
                   FitListInBox("", {file_name}, " changed while it was loading. Nothing was loaded.").c_str());
  } else if (text == XFR_OWN_TEXT) {
    ShowMessageBox(MSGBOX_OK, own.c_str());
  } else if (text) {
    ShowMessageBox(MSGBOX_OK, prompts[text]);
  }
  return text;
}

// ---------------------------------------------------------------------------
// The fixed-file loads.

namespace {
bool toolbox_refused = false;
}  // namespace

void LoadToolbox() {
  static const FixedTexts kTexts = {"Can't find Toolbox", "\"Error Loading Toolbox\" && result > 0",
                                    "The toolbox page is empty"};
  toolbox_refused = RunFixedLoad(TOOLBOX_FILE, TOOLBOX_PAGE, 1, true, kTexts) == FIXED_LOAD_TOLD;
}

bool bToolboxRefused() { return toolbox_refused; }

int LoadMajorFile(const char* path, int number, int bIsPage) {
  // A set's file that is not there is the set's to tell (it names them all).
  static const FixedTexts kPageTexts = {nullptr, "\"Error Loading File!\" && result > 0", "The page is not loaded"};
  static const FixedTexts kActivityTexts = {nullptr, "\"Error Loading File!\" && result > 0",
                                            "The activity is not loaded"};
  if (!(bIsPage ? bValidPage(number) : bValidActivity(number))) {
    ProgramError(bIsPage ? "page >= 0 && page < MAX_PAGES" : "activity >= 0 && activity < MAX_ACTIVITIES", __FILE__,
                 __LINE__);
    return -1;
  }
  if (RunFixedLoad(path, number, bIsPage, false, bIsPage ? kPageTexts : kActivityTexts) < 0) return -1;
  if (bIsPage) {
    int layout = 0;
    char name[PAGE_NAME_BYTES] = {};
    if (!ReadPageHeader(number, &layout, name)) return 0;
    std::snprintf(page_names[number], PAGE_NAME_BYTES, "%s", name);
    return static_cast<int>(std::strlen(name)) + 1;
  }
  if (!ReadActivityHeader(number, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)) return 0;
  RemoveActivityFromDirectory(number);
  InsertActivityInDirectory(number, 0);
  RebuildActivityRowTable();
  return 1;
}

// ---------------------------------------------------------------------------
// Notebook copies.

void SaveNotebookToDisk(const char* name) {
  SaveOpenNotebook();
  if (!name || !bSafeFileName(name, NOTEBOOK_NAME_MAX)) return;
  char path[kHostPathRoom];
  std::string filters = XfrDialogFilters("*.txt");
  if (!ChooseFileDialog(1, filters.c_str(), prompts[TEXT_SELECT_FILE], "*.txt", path, sizeof path)) return;
  std::string target = path;
  size_t slash = target.find_last_of('/');
  if (target.find('.', slash == std::string::npos ? 0 : slash + 1) == std::string::npos) target += ".txt";
  RememberRecentXfrFile(target.c_str());

  CMenuMessage progress;
  progress.Open(prompts[TEXT_IN_PROGRESS], 0);
  doing_xfr = XFR_NOTEBOOK_COPY;
  std::vector<uint8_t> bytes;
  bool ok = plat::ReadWholeFile(NotebookFileName(name, -1), bytes) &&
            WriteHostFile(target, std::string(bytes.begin(), bytes.end()));
  EndNotebookCopy(progress);
  if (!ok) ShowOpenError(target.c_str());
}

void LoadNotebookFromDisk() {
  CloseNotebook();
  char path[kHostPathRoom];
  std::string filters = XfrDialogFilters("*.xfr");
  if (!ChooseFileDialog(0, filters.c_str(), prompts[TEXT_SELECT_FILE], "*.xfr", path, sizeof path)) return;
  std::string bytes;
  if (!ReadHostFile(path, bytes)) {
    const int error = errno;
    FailureBeeps();
    TellReadFailure(path, error, " The notebook was not loaded.");
    return;
  }
  if (bytes.size() > static_cast<size_t>(XFR_NAMED_MAX_BYTES)) {  // a backup could not carry it
    ShowMessageBox(MSGBOX_OK,
                   FitListInBox("", {plat::DeviceTextFromHostName(path)}, std::string(" is ") + XFR_TOO_LARGE + ". The notebook was not loaded.").c_str());
    return;
  }
  char name[NOTEBOOK_NAME_MAX + 1] = {};
  if (!EnterNotebookName(name, NOTEBOOK_NAME_MAX, prompts[TEXT_SPELL_NOTEBOOK])) return;
  if (!bSafeFileName(name, NOTEBOOK_NAME_MAX)) return;
  std::string target = NotebookFileName(name, -1);
  // The old notebook is replaced by the rename of the new one: a write that
  // fails leaves it whole.
  bool was_read_only = false;
  if (plat::FileExists(target)) {
    if (ShowMessageBox(MSGBOX_YESNO, prompts[TEXT_NOTEBOOK_EXISTS]) != MSGBOX_RESULT_YES) return;
    auto host = plat::ResolvePath(target);
    std::error_code ec;
    was_read_only = host && (std::filesystem::status(*host, ec).permissions() & std::filesystem::perms::owner_write) ==
                                std::filesystem::perms::none;
    SetReadOnly(target, false);
  }
  CMenuMessage progress;
  progress.Open(prompts[TEXT_IN_PROGRESS], 0);
  doing_xfr = XFR_NOTEBOOK_COPY;
  bool ok = plat::WriteFileAtomic(target, bytes.data(), bytes.size());
  const int error = errno;
  if (!ok) {
    FailureBeeps();  // a copy from disk has no peer on a line to tell
    if (was_read_only) SetReadOnly(target, true);
  }
  EndNotebookCopy(progress);
  if (ok)
    ShowMessageBox(MSGBOX_OK, prompts[TEXT_COMPLETE]);
  else
    TellWriteFailure(target, error, " The notebook was not loaded.");
}
