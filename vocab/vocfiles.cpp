// The vocabulary files. Every file is written whole to a temporary file and
// renamed over the old one, so a failed save leaves the last good file; a dirty
// flag is cleared only by a write that succeeded, and a file that could not be
// written is noted for the box that follows the save. Loaded files are outside
// input: sizes are bounded before reading, area files must pass the list check,
// status records their magic and validation, tables their exact size and the
// ranges of every record (zero-terminated fields ended). A file that
// fails is named in a box that says what the device does instead, and is moved
// aside so that the next save does not replace its bytes.
#include "vocab/vocfiles.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "applets/notebook.h"
#include "comm/comm.h"
#include "comm/xfrload.h"
#include "menus/devicemenus.h"
#include "menus/menu.h"
#include "menus/msglines.h"
#include "platform/files.h"
#include "runtime/filereports.h"
#include "runtime/globals.h"
#include "runtime/idle.h"
#include "runtime/iolock.h"
#include "runtime/progerror.h"
#include "runtime/prompts.h"
#include "runtime/shims.h"
#include "runtime/status.h"
#include "speech/speech.h"
#include "vocab/database.h"
#include "vocab/overlay.h"
#include "vocab/userarea.h"
#include "vocab/vocab.h"
#include "wordpred/wordpred.h"

int pct_area_dirty, spell_area_dirty, dict_area_dirty, ir_area_dirty, page_area_dirty, act_area_dirty;
int tables_dirty, area_name_dirty, it_dirty;
int voc_changed;

char area_name[AREA_NAME_LEN + 1];
char db_subdir[DB_SUBDIR_LEN + 2];

namespace {

// What a status file that could be taken only in part leaves: which of the
// current settings and the saved Settings #1 to #3 came from it and which are
// factory settings again, in a sentence short enough for the box.
std::string StatusKeptText(const bool sound[4]) {
  // The records of one kind by name, and a count that is above one when the
  // names take a plural verb ("the current settings" always do).
  auto names = [&](bool kept, int* n) {
    std::vector<int> slots;
    for (int i = 1; i < 4; i++)
      if (sound[i] == kept) slots.push_back(i);
    std::string s = slots.size() == 3 ? "Settings #1 to #3" : "";
    for (size_t i = 0; slots.size() < 3 && i < slots.size(); i++)
      s += (i ? " and #" : "Settings #") + std::to_string(slots[i]);
    *n = (sound[0] == kept ? 2 : 0) + static_cast<int>(slots.size());
    if (sound[0] != kept) return s;
    return s.empty() ? std::string("the current settings") : "the current settings and " + s;
  };
  auto sentence = [](std::string s, int n, const char* what) {
    s[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
    return s + (n > 1 ? " are " : " is ") + what;
  };
  int n_kept, n_reset;
  std::string kept = names(true, &n_kept), reset = names(false, &n_reset);
  if (!n_kept) return "The device uses factory settings";
  if (!n_reset) return sentence(kept, n_kept, "kept");
  if (sound[0] && n_reset == 3) return "The current settings are kept; Settings #1 to #3 are factory settings";
  // The shorter of the two named, the other as the rest.
  if (kept.size() <= reset.size()) return sentence(kept, n_kept, "kept; the rest is reset to factory settings");
  return sentence(reset, n_reset, "reset to factory settings; the rest is kept");
}

// The status records as the status file holds them, once loaded or saved.
uint8_t status_on_disk[STATUS_FILE_SIZE];
bool status_on_disk_known = false;

void StatusImage(uint8_t* image) {
  IoLock lock(io_lock);
  const StatusSTRUCT* records[4] = {&status, &settings1, &settings2, &settings3};
  for (int i = 0; i < 4; i++) std::memcpy(image + i * STATUS_SIZE, records[i]->bytes(), STATUS_SIZE);
}

bool bSharedArea(int area) { return area == DICT_AREA || area == IR_AREA; }

// The area's status file could not be read (the reason; 0 when it was): the
// records in status_on_disk stand for it, and it is read again before it is
// written, the session's changes going onto its records.
int status_unread = 0;
// The live record took settings from the file read again: applied at the
// next quiet moment.
bool status_taken_late = false;

// The fields of a status record as bit spans over its bytes (bit b of byte i
// is bit 8 * i + b). Bits of no listed field are fields of one bit each.
struct BitSpan {
  int start, width;
};
constexpr BitSpan F(int byte, int shift, int width) { return {byte * 8 + shift, width}; }
constexpr BitSpan kStatusFields[] = {
    F(0, 0, 8),    F(1, 0, 8),    F(2, 0, 8),    F(3, 0, 8),    F(4, 0, 12),  F(4, 12, 4),   F(6, 0, 8),
    F(7, 0, 8),    F(8, 0, 8),    F(9, 0, 8),    F(10, 0, 3),   F(10, 3, 2),  F(11, 1, 2),   F(11, 5, 2),
    F(12, 4, 2),   F(29, 3, 5),   F(33, 0, 4),   F(33, 4, 4),   F(34, 0, 5),  F(34, 5, 2),   F(35, 0, 5),
    F(36, 0, 5),   F(37, 0, 5),   F(38, 0, 3),   F(38, 3, 5),   F(39, 0, 5),  F(39, 5, 2),   F(40, 0, 5),
    F(40, 6, 2),   F(41, 0, 2),   F(42, 0, 16),  F(44, 0, 16),  F(46, 0, 4),  F(47, 1, 2),   F(48, 0, 4),
    F(49, 1, 4),   F(50, 0, 8),   F(51, 0, 8),   F(52, 0, 160), F(104, 4, 4), F(105, 0, 40), F(110, 0, 8),
    F(111, 0, 40), F(116, 0, 2),  F(116, 2, 2),  F(116, 4, 2),  F(117, 1, 5), F(118, 0, 3),  F(118, 3, 5),
    F(119, 0, 16), F(121, 0, 16), F(123, 0, 12), F(123, 12, 4),
};
// Where the device is (page, spelling page, activity, and what follows them:
// the layout, the input mode, the activity's template): moving there is no
// change of the person's settings.
constexpr BitSpan kPlaceFields[] = {F(4, 0, 12),   F(4, 12, 4),   F(10, 0, 3),  F(11, 1, 2),
                                    F(119, 0, 16), F(121, 0, 16), F(123, 0, 12)};

bool Bit(const uint8_t* r, int b) { return (r[b / 8] >> (b % 8)) & 1; }
void PutBit(uint8_t* r, int b, bool v) {
  r[b / 8] = static_cast<uint8_t>(v ? r[b / 8] | (1 << (b % 8)) : r[b / 8] & ~(1 << (b % 8)));
}
bool SpanDiffers(const uint8_t* a, const uint8_t* b, BitSpan f) {
  for (int i = f.start; i < f.start + f.width; i++)
    if (Bit(a, i) != Bit(b, i)) return true;
  return false;
}
bool bPlaceField(BitSpan f) {
  for (BitSpan p : kPlaceFields)
    if (p.start == f.start && p.width == f.width) return true;
  return false;
}

// Calls one(span) for every field of a record, the listed ones and the bits
// of none.
template <typename One>
void ForEachStatusField(One one) {
  bool listed[STATUS_SIZE * 8] = {};
  for (BitSpan f : kStatusFields) {
    for (int i = f.start; i < f.start + f.width; i++) listed[i] = true;
    one(f);
  }
  for (int i = 0; i < STATUS_SIZE * 8; i++)
    if (!listed[i]) one(BitSpan{i, 1});
}

// Whether the person changed a setting of the records base stood for: any
// field of a slot, any of the live record but where the device is.
bool bSettingsChanged(const uint8_t* base, const uint8_t* mine) {
  bool changed = false;
  for (int r = 0; r < 4; r++)
    ForEachStatusField([&](BitSpan f) {
      if (!(r == 0 && bPlaceField(f)) && SpanDiffers(base + r * STATUS_SIZE, mine + r * STATUS_SIZE, f)) changed = true;
    });
  return changed;
}

// The fields in which records mine differ from base, put onto file's.
void MergeStatusChanges(const uint8_t* base, const uint8_t* mine, uint8_t* file, int records = 4) {
  for (int r = 0; r < records; r++)
    ForEachStatusField([&](BitSpan f) {
      const int o = r * STATUS_SIZE;
      if (!SpanDiffers(base + o, mine + o, f)) return;
      for (int i = f.start; i < f.start + f.width; i++) PutBit(file + o, i, Bit(mine + o, i));
    });
}

}  // namespace

int* DirtyFlag(int area) {
  switch (area) {
    case PCT_AREA: return &pct_area_dirty;
    case SPELL_AREA: return &spell_area_dirty;
    case DICT_AREA: return &dict_area_dirty;
    case IR_AREA: return &ir_area_dirty;
    case PAGE_AREA: return &page_area_dirty;
    case ACT_AREA: return &act_area_dirty;
    default: return nullptr;
  }
}

namespace {

// The device path of a vocabulary file: the character after the name's '.' is
// the user-area digit. "" when the path is too long.
std::string DbPath(const char* name, int digit) {
  std::string n = name;
  size_t dot = n.find('.');
  if (dot != std::string::npos && dot + 1 < n.size()) n[dot + 1] = static_cast<char>('0' + digit);
  return DbFileName(n.c_str());
}

enum ReadResult { READ_OK, READ_MISSING, READ_FAILED, READ_TOO_BIG };

ReadResult ReadFileOnce(const std::string& path, long max, std::vector<uint8_t>& out);

// Reads a file of at most max bytes; a longer one gives READ_TOO_BIG and its
// first max bytes. READ_FAILED leaves errno telling why (a folder or a pipe
// in the file's place is refused by the file layer). A file a change reads
// that cannot be read fails the change: nothing of it goes in, and its box
// names the file (FailBatchRead).
// A change that replaced every user area's files (a restore of the whole
// device), until it ends: a read of the files it passes through that fails
// is tried again before it fails the change (plat::TryBatchReadsAgain), so
// that a read error of a moment does not cost the restore.
constexpr int kReadTries = 3;

ReadResult ReadDeviceFile(const std::string& path, long max, std::vector<uint8_t>& out) {
  ReadResult got = ReadFileOnce(path, max, out);
  for (int i = 1; i < kReadTries && got == READ_FAILED && plat::BatchTriesReadsAgain(); i++)
    got = ReadFileOnce(path, max, out);
  if (got == READ_FAILED && plat::InBatch()) {
    const int error = errno;
    plat::FailBatchRead(path, error);
    errno = error;
  }
  return got;
}

// The area's own files that could not be read (a read error may pass), with
// the reason: what memory holds of them is not what they hold, so nothing is
// written over them until they are read whole or the area is replaced as a
// whole (MarkAllDirty).
std::map<std::string, int> unread_files;

// Tells a file a reader could not use; one of the area's own that could not
// be read is left as it is.
void ReportTrouble(const std::string& path, int trouble, const char* does, bool own, int error, bool tell = true) {
  const bool unread = own && trouble == FILE_UNREADABLE;
  if (unread) unread_files[path] = error ? error : EIO;
  if (tell) ReportFileTrouble(path, trouble, does, own && !unread, error);
}

// Whether what a reader found is left untold: inside a change that will make
// nothing (a file of it could not be read or written), whose box tells the
// failure, and after which the device is read again from its files.
bool bToldByChange() { return bChangeFailed(); }

ReadResult ReadFileOnce(const std::string& path, long max, std::vector<uint8_t>& out) {
  out.clear();
  if (path.empty()) return READ_MISSING;
  auto host = plat::ResolvePath(path);
  if (!host) {
    errno = EINVAL;
    return READ_FAILED;
  }
  int fd = plat::OpenHostFileToRead(*host);
  if (fd < 0) return errno == ENOENT ? READ_MISSING : READ_FAILED;
  // One byte past max tells a file too large.
  out.resize(static_cast<size_t>(std::max(max, 0L)) + 1);
  size_t got = 0;
  const bool read = plat::ReadUpTo(fd, out.data(), out.size(), &got);
  const int err = errno;
  ::close(fd);
  if (!read) {
    out.clear();
    errno = err ? err : EIO;
    return READ_FAILED;
  }
  const bool too_big = got > static_cast<size_t>(std::max(max, 0L));
  out.resize(too_big ? got - 1 : got);
  unread_files.erase(path);
  return too_big ? READ_TOO_BIG : READ_OK;
}

// The trouble of a file that was read but refused; error is the reason of a
// read that failed.
int Trouble(ReadResult got, const std::vector<uint8_t>& bytes, int error) {
  if (got == READ_FAILED) return ReadTrouble(error);
  if (got == READ_MISSING) return FILE_MISSING;
  if (got == READ_OK && bytes.empty()) return FILE_EMPTY;
  return FILE_DAMAGED;
}

// Whether a file of user area digit is the current area's own (not one of a
// predefined folder): the next save would replace it.
bool bOwnFile(int digit) { return !db_subdir[0] && digit == user_area; }

bool bAreaEmpty(int area) { return AreaSize(area) == MAIN_LINK_SIZE; }

// The emptiness a load needs, reported as the area's own pair of pointers.
bool CheckLoadable(int area) {
  switch (area) {
    case PCT_AREA: return DEV_ASSERT(SpellAreaStart - PctAreaStart == sizeof(MainLinkSTRUCT));
    case SPELL_AREA: return DEV_ASSERT(DictAreaStart - SpellAreaStart == sizeof(MainLinkSTRUCT));
    case DICT_AREA: return DEV_ASSERT(ToolsAreaStart - DictAreaStart == sizeof(MainLinkSTRUCT));
    case PAGE_AREA: return DEV_ASSERT(ActAreaStart - PageAreaStart == sizeof(MainLinkSTRUCT));
    case ACT_AREA: return DEV_ASSERT(EndOfDB - ActAreaStart == sizeof(MainLinkSTRUCT));
    case IR_AREA: return DEV_ASSERT(EndOfIrDB - IrAreaStart == sizeof(MainLinkSTRUCT));
    default: return DEV_ASSERT(bAreaEmpty(area));
  }
}

// Room left in the heap that holds area.
long RoomFor(int area) { return area == IR_AREA ? IRDB_MAX_MEM - ir_mem_used : DB_MAX_MEM - mem_used; }

// What an area file holds, for the box that tells it was not loaded.
const char* AreaContents(int area) {
  switch (area) {
    case PCT_AREA: return "icon sequences";
    case SPELL_AREA: return "spelling keys";
    case DICT_AREA: return "pronunciations";
    case IR_AREA: return "infrared codes";
    case PAGE_AREA: return "pages";
    default: return "activities";
  }
}

// Whether any of user area n's own files exists; the shared files apart.
bool bAnyOwnFile(int n) {
  static const char* const own[] = {"PICTOLEX.X", "SPELL.X", "PAGE.X", "ACT.X", "KEYTAB.X", "ICONTAB.X", "AREA.X"};
  for (const char* name : own)
    if (plat::FileExists(DbPath(name, n))) return true;
  return false;
}

bool bAnySharedFile() { return plat::FileExists(DbPath("DECTALK", 0)) || plat::FileExists(DbPath("IR", 0)); }

// Every icon key of the overlay tells its icon where it sits (the activity row
// of layouts 1 and 5 carries no icons).
void RebuildIconLocations() {
  int layout = status.locations(), rows = 0, cols = 0;
  GetOverlayRowsCols(layout, &rows, &cols);
  for (int r = (layout == 1 || layout == 5) ? 1 : 0; r < rows; r++) {
    for (int c = 0; c < cols; c++) {
      int loc = r << 4 | c;
      if (loc >= N_KEYTAB) continue;
      const KeyTabSTRUCT& k = keytab[loc];
      if (k.func == KEY_FN_ICON && k.icon < N_ICONTAB) icontab[k.icon].location = static_cast<uint8_t>(loc);
    }
  }
}

void DeleteSearchIndex(int area) { plat::DeleteDeviceFile(DbPath("BWSEARCH.X", area)); }

// "Area 3": the name of an area without one.
std::string DefaultAreaName(int area) {
  char name[64];
  std::snprintf(name, sizeof name, prompts[370], area);
  return name;
}

}  // namespace

int WriteVocabularyFile(const std::string& path, const void* data, size_t size) {
  if (path.empty()) return 0;  // a name too long, reported where it was made
  if (const auto unread = unread_files.find(path); unread != unread_files.end()) {
    // A save of what was loaded without it would hide what it holds.
    NoteOwnReadFailure(path, unread->second, "");
    plat::FailBatchRead(path, unread->second);
    errno = unread->second;
    return 0;
  }
  if (!WriteOverHeldFile(path)) {
    NoteWriteFailure(path, errno);
    plat::FailBatchWrite(path, errno);
    return 0;
  }
  if (plat::WriteFileAtomic(path, data, size)) return 1;
  NoteWriteFailure(path, errno);
  return 0;
}

bool bUnsavedChanges() {
  if (pct_area_dirty || spell_area_dirty || dict_area_dirty || ir_area_dirty || page_area_dirty || act_area_dirty ||
      tables_dirty || area_name_dirty || it_dirty || wp_changed || settings_dirty)
    return true;
  if (!status_on_disk_known) return true;
  uint8_t image[STATUS_FILE_SIZE];
  StatusImage(image);
  return std::memcmp(image, status_on_disk, sizeof image) != 0;
}

// ---------------------------------------------------------------------------
// Names

const char* DbFileName(const char* name) {
  static char fname[DB_FILE_NAME_LEN + 2];
  std::string p = "VOC\\";
  if (db_subdir[0]) p += std::string(db_subdir) + "\\";
  p += name;
  if (p.size() > DB_FILE_NAME_LEN) {
    ProgramError("strlen(fname) < sizeof(fname) - 1", __FILE__, __LINE__);
    fname[0] = 0;
    return fname;
  }
  std::memcpy(fname, p.c_str(), p.size() + 1);
  return fname;
}

int SetDbSubdir(const char* folder) {
  db_subdir[0] = 0;
  if (!folder) return 1;
  size_t n = std::strlen(folder);
  if (n > DB_SUBDIR_LEN) {
    ProgramError("strlen(subdir) < sizeof(db_subdir)-1", __FILE__, __LINE__);
    return 0;
  }
  std::memcpy(db_subdir, folder, n + 1);
  return 1;
}

const char* AreaFileName(int area) {
  switch (area) {
    case PCT_AREA: return "PICTOLEX.X";
    case SPELL_AREA: return "SPELL.X";
    case DICT_AREA: return "DECTALK";
    case IR_AREA: return "IR";
    case PAGE_AREA: return "PAGE.X";
    case ACT_AREA: return "ACT.X";
    default: return nullptr;
  }
}

// ---------------------------------------------------------------------------
// Area files

int SaveArea(int area) {
  const char* name = AreaFileName(area);
  if (!name) {
    ProgramError("FALSE", __FILE__, __LINE__);
    return 0;
  }
  std::string path = DbPath(name, bSharedArea(area) ? 0 : user_area);
  uint8_t* start = AreaStart(area);
  uint8_t* end = AreaEnd(area);
  if (!DEV_ASSERT(start && end - start >= MAIN_LINK_SIZE)) return 0;
  std::vector<uint8_t> image(3 + (end - MAIN_LINK_SIZE - start));
  image[0] = 'D';
  image[1] = 'B';
  image[2] = '1';
  std::memcpy(image.data() + 3, start, image.size() - 3);
  return WriteVocabularyFile(path, image.data(), image.size());
}

int RereadArea(int area) {
  const char* name = AreaFileName(area);
  int* dirty = DirtyFlag(area);
  if (!name || !dirty || db_subdir[0]) return 1;
  const std::string path = DbPath(name, bSharedArea(area) ? 0 : user_area);
  // Changed since: what memory holds is the session's, which a load would undo.
  if (!unread_files.count(path) || *dirty || !bAreaEmpty(area)) return 1;
  std::vector<uint8_t> bytes;
  const ReadResult got = ReadFileOnce(path, 3 + RoomFor(area), bytes);
  if (got == READ_FAILED) {
    unread_files[path] = errno ? errno : EIO;
    return 0;
  }
  if (got == READ_MISSING || (got == READ_OK && LoadAreaImage(area, bytes.data(), static_cast<int>(bytes.size()))))
    return 1;
  std::string does = std::string("Its ") + AreaContents(area) + " are not loaded";
  ReportTrouble(path, got == READ_TOO_BIG ? FILE_TOO_LARGE : Trouble(got, bytes, 0), does.c_str(), true, 0);
  *dirty = 1;
  return 1;
}

int LoadAreaImage(int area, const uint8_t* bytes, int size) {
  uint8_t* start = AreaStart(area);
  if (!AreaFileName(area) || !start) {
    ProgramError("FALSE", __FILE__, __LINE__);
    return 0;
  }
  if (!CheckLoadable(area)) return 0;
  if (size < 2 || bytes[0] != 'D' || bytes[1] != 'B') return 0;
  if (size < 4) return 1;
  int n = size - 3;
  if (n > RoomFor(area)) return 0;
  uint8_t* used_end = area == IR_AREA ? EndOfIrDB : EndOfDB;
  MoveDbUp(start, start + n, static_cast<int>(used_end - start));
  std::memcpy(start, bytes + 3, n);
  if (area == IR_AREA)
    ir_mem_used += n;
  else
    mem_used += n;
  if (!CheckAreaList(area)) {
    ClearArea(area);
    return 0;
  }
  return 1;
}

int LoadArea(int area, int digit) {
  const char* name = AreaFileName(area);
  if (!name || !AreaStart(area)) {
    ProgramError("FALSE", __FILE__, __LINE__);
    return 0;
  }
  if (!CheckLoadable(area)) return 0;
  // Only a refused file that a save of this area would replace is moved aside.
  bool own = !db_subdir[0] && (bSharedArea(area) || digit == user_area);
  std::string path = DbPath(name, digit);
  std::vector<uint8_t> bytes;
  ReadResult got = ReadDeviceFile(path, 3 + RoomFor(area), bytes);
  if (got == READ_MISSING) return 1;
  int error = errno;
  *DirtyFlag(area) = 0;
  if (got == READ_OK && LoadAreaImage(area, bytes.data(), static_cast<int>(bytes.size()))) return 1;
  if (bToldByChange()) return 0;
  std::string does = std::string("Its ") + AreaContents(area) + " are not loaded";
  const int trouble = got == READ_TOO_BIG ? FILE_TOO_LARGE : Trouble(got, bytes, error);
  ReportTrouble(path, trouble, does.c_str(), own, error);
  // The next save writes a refused file's area afresh; one that could not be
  // read stays as it is until the area changes.
  if (own && trouble != FILE_UNREADABLE) *DirtyFlag(area) = 1;
  return 0;
}

// ---------------------------------------------------------------------------
// Status, tables and name

namespace {

constexpr char kSettingsNotSaved[] = " The changed settings are not saved.";

// Takes the records a status file holds, read whole (0 when it was not:
// nothing changes, errno tells why). A record that is not sound keeps the
// one that stood for it.
bool TakeStatusFile(std::vector<uint8_t>& bytes, ReadResult got, uint8_t* file) {
  std::memcpy(file, status_on_disk, STATUS_FILE_SIZE);
  if (got != READ_OK) return got == READ_MISSING;
  bool sound[4] = {};
  for (int i = 0; i < 4; i++) {
    if (bytes.size() < static_cast<size_t>((i + 1) * STATUS_SIZE)) break;
    StatusSTRUCT checked;
    std::memcpy(checked.bytes(), bytes.data() + i * STATUS_SIZE, STATUS_SIZE);
    sound[i] = checked.magic() == STATUS_MAGIC && ValidateStatusRecord(checked) == 0;
    if (sound[i]) std::memcpy(file + i * STATUS_SIZE, bytes.data() + i * STATUS_SIZE, STATUS_SIZE);
  }
  if (!(sound[0] && sound[1] && sound[2] && sound[3]))
    ReportFileTrouble(DbPath("STATUS.X", user_area), bytes.empty() ? FILE_EMPTY : FILE_DAMAGED,
                      StatusKeptText(sound).c_str(), true);
  return true;
}

// The status file that could not be read, read again: the session's changes
// go onto its records, which the device then holds. 0 when it still cannot
// be read (noted for the save's box).
bool RereadStatus() {
  if (!status_unread) return true;
  const std::string path = DbPath("STATUS.X", user_area);
  std::vector<uint8_t> bytes;
  const ReadResult got = ReadFileOnce(path, STATUS_FILE_SIZE, bytes);
  if (got == READ_FAILED) {
    status_unread = errno ? errno : EIO;
    NoteOwnReadFailure(path, status_unread, kSettingsNotSaved);
    errno = status_unread;
    return false;
  }
  uint8_t file[STATUS_FILE_SIZE], mine[STATUS_FILE_SIZE];
  TakeStatusFile(bytes, got, file);
  StatusImage(mine);
  uint8_t merged[STATUS_FILE_SIZE];
  std::memcpy(merged, file, sizeof merged);
  MergeStatusChanges(status_on_disk, mine, merged);
  {
    IoLock lock(io_lock);
    StatusSTRUCT* records[4] = {&status, &settings1, &settings2, &settings3};
    for (int i = 0; i < 4; i++) std::memcpy(records[i]->bytes(), merged + i * STATUS_SIZE, STATUS_SIZE);
    // What a settings menu's Cancel goes back to: its changes on the file's record too.
    StatusSTRUCT backup;
    std::memcpy(backup.bytes(), file, STATUS_SIZE);
    MergeStatusChanges(status_on_disk, status_backup.bytes(), backup.bytes(), 1);
    status_backup = backup;
  }
  status_taken_late = status_taken_late || std::memcmp(merged, mine, STATUS_SIZE) != 0;
  std::memcpy(status_on_disk, file, sizeof file);
  status_unread = 0;
  return true;
}

}  // namespace

bool bTakeStatusReadLate() {
  const bool taken = status_taken_late;
  status_taken_late = false;
  return taken;
}

void ForgetUnreadFiles() {
  unread_files.clear();
  status_unread = 0;
  ForgetUnreadWpFiles();
}

int SaveStatus() {
  uint8_t image[STATUS_FILE_SIZE];
  StatusImage(image);
  std::string path = DbPath("STATUS.X", user_area);
  if (status_unread) {
    if (!bSettingsChanged(status_on_disk, image)) {
      // Where the device moved is no reason to write over the file: it
      // stays as it is for the next start.
      std::memcpy(status_on_disk, image, STATUS_SIZE);
      return 1;
    }
    if (!RereadStatus()) return 0;
    StatusImage(image);
  }
  // A file that could not be read stays where it is while nothing changed
  // the records the device started with in its place (LoadStatus).
  if (bFileHeld(path) && status_on_disk_known && std::memcmp(image, status_on_disk, sizeof image) == 0) return 1;
  if (!WriteVocabularyFile(path, image, sizeof image)) return 0;
  std::memcpy(status_on_disk, image, sizeof image);
  status_on_disk_known = true;
  return 1;
}

int SaveSettingsSlot(int slot) {
  if (!RereadStatus()) return 0;
  uint8_t image[STATUS_FILE_SIZE];
  StatusImage(image);
  if (status_on_disk_known) {
    uint8_t mine[STATUS_SIZE];
    std::memcpy(mine, image + slot * STATUS_SIZE, STATUS_SIZE);
    std::memcpy(image, status_on_disk, sizeof image);
    std::memcpy(image + slot * STATUS_SIZE, mine, STATUS_SIZE);
  }
  std::string path = DbPath("STATUS.X", user_area);
  if (slot < 1 || slot > 3 || path.empty()) {
    errno = EINVAL;
    return 0;
  }
  if (!WriteOverHeldFile(path) || !plat::WriteFileAtomic(path, image, sizeof image)) return 0;
  std::memcpy(status_on_disk, image, sizeof image);
  status_on_disk_known = true;
  return 1;
}

int LoadStatus(int digit) {
  std::string path = DbPath("STATUS.X", digit);
  std::vector<uint8_t> bytes;
  ReadResult got = ReadDeviceFile(path, STATUS_FILE_SIZE, bytes);
  int error = errno;
  if (got == READ_MISSING) {
    if (!bToldByChange()) ReportFileTrouble(path, FILE_MISSING, "The device keeps the settings it has", false);
    return 0;
  }
  // A record is taken only with its magic and fields that need no correction.
  StatusSTRUCT read[4];
  bool sound[4] = {};
  int n_sound = 0;
  for (int i = 0; i < 4 && got != READ_FAILED; i++) {
    if (bytes.size() < static_cast<size_t>((i + 1) * STATUS_SIZE)) break;
    std::memcpy(read[i].bytes(), bytes.data() + i * STATUS_SIZE, STATUS_SIZE);
    StatusSTRUCT checked = read[i];
    sound[i] = read[i].magic() == STATUS_MAGIC && ValidateStatusRecord(checked) == 0;
    n_sound += sound[i];
  }
  StatusSTRUCT* records[4] = {&status, &settings1, &settings2, &settings3};
  if (got == READ_OK && n_sound == 4) {
    IoLock lock(io_lock);
    if (bOwnFile(digit)) status_unread = 0;
    for (int i = 0; i < 4; i++) *records[i] = read[i];
    if (bOwnFile(digit)) {
      std::memcpy(status_on_disk, bytes.data(), STATUS_FILE_SIZE);
      status_on_disk_known = true;
    }
    return 1;
  }
  // The factory record in place of every record that could not be taken.
  SetFactoryDefaults(0);
  {
    IoLock lock(io_lock);
    for (int i = 0; i < 4; i++)
      if (sound[i]) *records[i] = read[i];
  }
  const int trouble = Trouble(got, bytes, error);
  const bool unread = bOwnFile(digit) && trouble == FILE_UNREADABLE;
  if (bOwnFile(digit)) {
    // A read that failed may pass: the records the device starts with stand
    // for the file, which is read again before anything is written over it
    // (SaveStatus), so that a session that changes none leaves it where it
    // is for the next start. Else the next save writes the file afresh.
    status_on_disk_known = unread;
    if (unread) StatusImage(status_on_disk);
    status_unread = unread ? (error ? error : EIO) : 0;
  }
  if (!bToldByChange())
    ReportFileTrouble(path, trouble, StatusKeptText(sound).c_str(), bOwnFile(digit) && !unread, error);
  return 1;
}

int SaveIconTab() {
  uint8_t image[N_ICONTAB * ICONTAB_REC_SIZE];
  PackIconTab(image);
  return WriteVocabularyFile(DbPath("ICONTAB.X", user_area), image, sizeof image);
}

int SaveKeyTab() {
  uint8_t image[N_KEYTAB * KEYTAB_REC_SIZE];
  PackKeyTab(image);
  return WriteVocabularyFile(DbPath("KEYTAB.X", user_area), image, sizeof image);
}

// Reads a table file of exactly need bytes whose every record is in range.
// Any other file is told about and the table becomes the factory one (the
// other table stays as it is).
static int LoadTable(const char* name, int digit, size_t need, const char* does, int (*unpack)(const uint8_t*)) {
  std::string path = DbPath(name, digit);
  std::vector<uint8_t> bytes;
  ReadResult got = ReadDeviceFile(path, static_cast<long>(need), bytes);
  int error = errno;
  int trouble = Trouble(got, bytes, error);
  if (got == READ_OK && bytes.size() == need) {
    ValidateOverlayTables();  // only the new image's fields are counted
    if (unpack(bytes.data()) == 0) return 1;
    trouble = FILE_DAMAGED;
  }
  ReportTrouble(path, trouble, does, bOwnFile(digit) && got != READ_MISSING, error, !bToldByChange());
  uint8_t keys[N_KEYTAB * KEYTAB_REC_SIZE], icons[N_ICONTAB * ICONTAB_REC_SIZE];
  PackKeyTab(keys);
  PackIconTab(icons);
  InitBlankOverlay();
  if (std::strcmp(name, "KEYTAB.X") == 0)
    UnpackIconTab(icons);
  else
    UnpackKeyTab(keys);
  if (bOwnFile(digit) && trouble != FILE_UNREADABLE) tables_dirty = 1;  // written afresh by the next save
  return 0;
}

int LoadIconTab(int digit) {
  return LoadTable("ICONTAB.X", digit, N_ICONTAB * ICONTAB_REC_SIZE, "The device starts with the factory icon table",
                   UnpackIconTab);
}

int LoadKeyTab(int digit) {
  return LoadTable("KEYTAB.X", digit, N_KEYTAB * KEYTAB_REC_SIZE, "The device starts with the factory key table",
                   UnpackKeyTab);
}

int SaveAreaName(int area, const char* name) {
  size_t n = name ? strnlen(name, AREA_NAME_LEN) : 0;
  return WriteVocabularyFile(DbPath("AREA.X", area), name ? name : "", n);
}

int LoadAreaName(int area, char* buffer) {
  std::string path = DbPath("AREA.X", area);
  std::vector<uint8_t> bytes;
  ReadResult got = ReadDeviceFile(path, AREA_NAME_LEN, bytes);
  int error = errno;
  // An empty name is a name, and a longer file gives its first AREA_NAME_LEN.
  if (got == READ_OK || got == READ_TOO_BIG) {
    if (!bytes.empty()) std::memcpy(buffer, bytes.data(), bytes.size());
    buffer[bytes.size()] = 0;
    return 1;
  }
  char does[64];
  std::snprintf(does, sizeof does, "The area is called %s", DefaultAreaName(area).c_str());
  const int trouble = Trouble(got, bytes, error);
  ReportTrouble(path, trouble, does, bOwnFile(area) && got != READ_MISSING, error, !bToldByChange());
  if (bOwnFile(area) && trouble != FILE_UNREADABLE) area_name_dirty = 1;
  return 0;
}

// ---------------------------------------------------------------------------
// Loading and saving a user area

int LoadVocabulary(const char* folder, int loadShared) {
  int n = user_area;
  if (folder) {
    if (!SetDbSubdir(folder)) return 0;
    n = 1;
  } else {
    db_subdir[0] = 0;
  }
  if (!folder) {
    status_on_disk_known = false;  // until this area's status file is read
    status_unread = 0;
  }

  // Anything in the status file's place is read, and told when it is not one.
  bool has_status = plat::AnythingAt(DbPath("STATUS.X", n));
  // An area without any file of its own is new: it starts from the factory
  // settings and a blank overlay, beside the shared files when they exist.
  bool fresh = !has_status && !bAnyOwnFile(n);
  if (fresh && !(loadShared && bAnySharedFile())) {
    db_subdir[0] = 0;
    return 0;
  }
  if (!has_status) {
    // The area's other files load with factory settings, so that they are
    // never replaced by an empty vocabulary.
    if (!fresh)
      ReportFileTrouble(DbPath("STATUS.X", n), FILE_MISSING, "The device starts with factory settings", false);
    SetFactoryDefaults(0);
    InitBlankOverlay();
  } else {
    LoadStatus(n);
  }
  LoadArea(PCT_AREA, n);
  LoadArea(SPELL_AREA, n);
  if (loadShared) {
    LoadArea(DICT_AREA, n);
    LoadArea(IR_AREA, n);
  }
  LoadArea(PAGE_AREA, n);
  LoadArea(ACT_AREA, n);
  if (fresh) {
    std::snprintf(area_name, sizeof area_name, "%s", DefaultAreaName(n).c_str());
    if (!folder) MarkAllDirty();  // the new area's files are written by the next save
  } else {
    LoadIconTab(n);
    LoadKeyTab(n);
    if (!LoadAreaName(n, area_name)) std::snprintf(area_name, sizeof area_name, "%s", DefaultAreaName(n).c_str());
  }
  LoadIconTutor(n);
  RebuildIconLocations();
  db_subdir[0] = 0;
  if (folder) {
    std::string digit(1, static_cast<char>('0' + user_area));
    std::string base = std::string("VOC\\") + folder + "\\";
    CopyFolderFiles((base + "RSP\\").c_str(), ("RSP\\" + digit + "\\").c_str(), "*.*");
    CopyFolderFiles((base + "Notebooks\\").c_str(), ("Notebooks\\" + digit + "\\").c_str(), "*.*");
  }
  RebuildActivityRowTable();
  return 1;
}

bool bSaveShowsProgress() {
  return pct_area_dirty || spell_area_dirty || dict_area_dirty || tables_dirty || ir_area_dirty || wp_changed ||
         it_dirty;
}

int CVocabularyChange::Commit() {
  const int result = CommitFiles();
  if (outermost_) SettleDeletedNotebook(result == 1);
  return result;
}

int CVocabularyChange::CommitFiles() {
  if (batch_.Commit()) return 1;
  if (batch_.failures().empty()) return 0;  // abandoned: nothing was changed
  if (batch_.unfinished()) {
    // Past its commit point: the change is made, and the files the disk
    // refused are completed at the next start.
    const plat::AtomicWriteBatch::Failure& f = batch_.failures().front();
    ErrorBeep(0);
    TellUnfinishedChange(f.device_path, f.error, f.deleted, static_cast<int>(batch_.failures().size()) - 1);
    return 1;
  }
  for (const plat::AtomicWriteBatch::Failure& f : batch_.failures())
    f.read ? NoteReadFailure(f.device_path, f.error) : NoteWriteFailure(f.device_path, f.error);
  if (on_failure_ == kRestore) {
    ForgetUnsavedChanges();
    ReloadDeviceFromFiles();
    ErrorBeep(0);
    ShowMessageBox(MSGBOX_OK, WriteFailureText(" Nothing was changed.").c_str());
    return -1;
  }
  // The save marks again what it had to write; the status is written afresh.
  status_on_disk_known = false;
  return -1;
}

int SavePendingWork() {
  if (plat::InBatch() || !bUnsavedChanges()) return 1;
  ClearWriteFailures();
  if (SaveChanges(0, 0)) return 1;
  ErrorBeep(0);
  const char kNothing[] = " Nothing was changed.";
  ShowMessageBox(MSGBOX_OK, (WriteFailureCount() ? WriteFailureText(kNothing)
                                                 : std::string("The changes could not be saved.") + kNothing)
                                .c_str());
  return 0;
}

void ForgetUnsavedChanges() {
  it_dirty = wp_changed = wp_used = area_name_dirty = tables_dirty = 0;
  act_area_dirty = page_area_dirty = ir_area_dirty = dict_area_dirty = spell_area_dirty = pct_area_dirty = 0;
  settings_dirty = 0;
}

int SaveChanges(int all, int showProgress) {
  int ok = 1;
  bool progress = false;
  // The area's files come from one save: all of them or none. What it had to
  // write stays to be written when the save fails.
  int* const flags[] = {&pct_area_dirty,  &spell_area_dirty, &page_area_dirty, &act_area_dirty,
                        &dict_area_dirty, &ir_area_dirty,    &tables_dirty,    &area_name_dirty,
                        &it_dirty,        &wp_changed,       &wp_used,         &settings_dirty};
  int was[std::size(flags)];
  for (size_t i = 0; i < std::size(flags); i++) was[i] = *flags[i] || all;
  // The status file as it is on disk, which a save that fails leaves so.
  uint8_t disk_before[STATUS_FILE_SIZE];
  std::memcpy(disk_before, status_on_disk, sizeof disk_before);
  const bool known_before = status_on_disk_known;
  CVocabularyChange change(CVocabularyChange::kKeepForNextSave);
  if (CheckDatabase()) {
    if (showProgress && bSaveShowsProgress()) {
      OpenSaveProgress(prompts[115]);
      progress = true;
    }
    for (int area : {PCT_AREA, SPELL_AREA, PAGE_AREA, ACT_AREA, DICT_AREA, IR_AREA}) {
      int* flag = DirtyFlag(area);
      if (!*flag && !all) continue;
      if (SaveArea(area))
        *flag = 0;
      else
        ok = 0;
    }
    if (tables_dirty || all) {
      int icons = SaveIconTab();
      int keys = SaveKeyTab();
      if (icons && keys)
        tables_dirty = 0;
      else
        ok = 0;
    }
    if (area_name_dirty || all) {
      if (SaveAreaName(user_area, area_name))
        area_name_dirty = 0;
      else
        ok = 0;
    }
    if (it_dirty || all) {
      if (SaveIconTutor())
        it_dirty = 0;
      else
        ok = 0;
    }
    // The words used go with the other changes, not with every use.
    if (wp_changed || wp_used) {
      if (SaveWpDictionary())
        wp_changed = wp_used = 0;
      else
        ok = 0;
    }
  } else {
    ok = 0;
  }
  if (!SaveStatus()) ok = 0;
  SaveGlobals(0);
  if (change.Commit() != 1) {
    ok = 0;
    for (size_t i = 0; i < std::size(flags); i++) *flags[i] |= was[i];
    if (!plat::InBatch()) {
      std::memcpy(status_on_disk, disk_before, sizeof disk_before);
      status_on_disk_known = known_before;
    }
  }
  if (settings_dirty) ok = 0;
  if (progress) CloseSaveProgress();
  return ok;
}

void MarkAllDirty() {
  unread_files.clear();  // replaced as a whole: a file that could not be read is written over
  it_dirty = wp_changed = area_name_dirty = tables_dirty = 1;
  act_area_dirty = page_area_dirty = ir_area_dirty = dict_area_dirty = spell_area_dirty = pct_area_dirty = 1;
  voc_changed = 1;
}

void ResetVocabulary(int all) {
  if (!all) {
    for (int area : {ACT_AREA, PAGE_AREA, SPELL_AREA, PCT_AREA}) ClearArea(area);
    InitIconTutor(0);
    DeleteSearchIndex(user_area);
    InitBlankOverlay();
    ClearPageArea();
    DeleteAreaNotebooks();
    DeleteAreaRecordings();
    MarkAllDirty();
    RebuildActivityRowTable();
    return;
  }
  if (doing_xfr) {
    for (int area : {ACT_AREA, PAGE_AREA, SPELL_AREA, PCT_AREA}) ClearArea(area);
    InitIconTutor(0);
    ClearArea(IR_AREA);
    ClearArea(DICT_AREA);
  } else {
    InitDatabase(0);
    LoadToolbox();
  }
  SetFactoryDefaults(0);
  ForgetUnreadFiles();  // every one is replaced whole
  // The areas' files (about a dozen each, the shared ones again each time) go
  // in together, with one flush.
  CVocabularyChange change;
  if (doing_xfr) plat::TryBatchReadsAgain();  // until the restore's change ends
  for (int area = NUM_USER_AREAS; area >= 1; area--) {
    global_settings[GS_AREA]->SetValue(area, 1);
    DeleteSearchIndex(area);
    SetAreaName(area, nullptr);
    InitBlankOverlay();
    ClearPageArea();
    DeleteAreaNotebooks();  // the open notebook saved and closed
    DeleteAreaRecordings();
    SaveChanges(1, 0);
  }
  change.Commit();
  DeleteAllImportedIcons();
  RebuildActivityRowTable();
}

// The shipped copy of a shared area; the user's copy is written by the next save.
static void LoadDefaultArea(int area) {
  ClearArea(area);
  SetDbSubdir("DEFAULT");
  LoadArea(area, 0);
  db_subdir[0] = 0;
  *DirtyFlag(area) = 1;
}

void LoadDefaultIrDatabase() { LoadDefaultArea(IR_AREA); }
void LoadDefaultDictionary() { LoadDefaultArea(DICT_AREA); }

// ---------------------------------------------------------------------------
// Copies

int CopyFileChecked(const char* source, const char* destination) {
  std::vector<uint8_t> bytes;
  if (!plat::ReadWholeFile(source, bytes)) {
    // A source that vanished or cannot be read leaves its copy unwritten.
    const int error = errno;
    if (plat::InBatch()) {
      plat::FailBatchRead(source, error);
    } else {
      NoteReadFailure(source, error);
    }
    return 0;
  }
  return WriteVocabularyFile(destination, bytes.data(), bytes.size());
}

int CopyFolderFiles(const char* source, const char* destination, const char* pattern) {
  std::string from = std::string(source) + pattern;
  if (from.size() > COPY_PATH_LEN) {
    ProgramError("strlen(fsource) < sizeof(fsource) - 1", __FILE__, __LINE__);
    return 0;
  }
  std::vector<std::string> names;
  FileSearchSTRUCT found;
  for (int r = FindFirstMatch(from.c_str(), 0, &found); r == 0; r = FindNextMatch(&found)) names.push_back(found.name);
  int ok = 1;
  for (const std::string& name : names) {
    // A name that is not one plain component would lead the copy elsewhere.
    if (!plat::IsSafeName(name)) continue;
    if (!CopyFileChecked((source + name).c_str(), (destination + name).c_str())) ok = 0;
  }
  return ok;
}
