// The vocabulary files. Every file is written whole to a temporary file and
// renamed over the old one, so a failed save leaves the last good file; a dirty
// flag is cleared only by a write that succeeded. Loaded files are outside
// input: sizes are bounded before reading, area files must pass the list check,
// and the zero-terminated fields of the tables keep their terminators.
#include "vocab/vocfiles.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "applets/notebook.h"
#include "comm/comm.h"
#include "comm/xfrload.h"
#include "menus/devicemenus.h"
#include "menus/msglines.h"
#include "platform/files.h"
#include "runtime/globals.h"
#include "runtime/progerror.h"
#include "runtime/prompts.h"
#include "runtime/shims.h"
#include "runtime/status.h"
#include "speech/speech.h"
#include "vocab/database.h"
#include "vocab/vocab.h"
#include "wordpred/wordpred.h"

int pct_area_dirty, spell_area_dirty, dict_area_dirty, ir_area_dirty, page_area_dirty, act_area_dirty;
int tables_dirty, area_name_dirty, it_dirty;
int voc_changed;

char area_name[AREA_NAME_LEN + 1];
char db_subdir[DB_SUBDIR_LEN + 2];

namespace {

const char kOldDatabase[] = "Old database! Load aborted! Call DZC Service!";
const char kFileMissing[] = "hfile != INVALID_HANDLE_VALUE";
constexpr int kTextLimit = 65536;  // more than any table, status or name file holds

bool area_protected[COPY_AREA + 1];

bool bSharedArea(int area) { return area == DICT_AREA || area == IR_AREA; }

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

// The device path of a vocabulary file: the character after the name's '.' is
// the user-area digit. "" when the path is too long.
std::string DbPath(const char* name, int digit) {
  std::string n = name;
  size_t dot = n.find('.');
  if (dot != std::string::npos && dot + 1 < n.size()) n[dot + 1] = static_cast<char>('0' + digit);
  return DbFileName(n.c_str());
}

enum ReadResult { READ_OK, READ_MISSING, READ_FAILED, READ_TOO_BIG };

// Reads a file of at most max bytes; with prefix, a longer file gives its
// first max bytes.
ReadResult ReadDeviceFile(const std::string& path, long max, std::vector<uint8_t>& out, bool prefix) {
  out.clear();
  if (path.empty() || !plat::FileExists(path)) return READ_MISSING;
  auto host = plat::ResolvePath(path);
  if (!host) return READ_FAILED;
  FILE* f = std::fopen(host->c_str(), "rb");
  if (!f) return READ_FAILED;
  long size = -1;
  if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
  if (size < 0 || std::fseek(f, 0, SEEK_SET) != 0) {
    std::fclose(f);
    return READ_FAILED;
  }
  if (size > max) {
    if (!prefix) {
      std::fclose(f);
      return READ_TOO_BIG;
    }
    size = max;
  }
  out.resize(static_cast<size_t>(size));
  size_t got = size ? std::fread(out.data(), 1, out.size(), f) : 0;
  bool failed = std::ferror(f) || got != out.size();
  std::fclose(f);
  if (failed) {
    out.clear();
    return READ_FAILED;
  }
  return READ_OK;
}

bool WriteDeviceFile(const std::string& path, const void* data, size_t size) {
  if (!path.empty() && plat::WriteFileAtomic(path, data, size)) return true;
  ProgramError(kFileMissing, __FILE__, __LINE__);
  return false;
}

void OldDatabaseMessage() {
  if (menu_running)
    ShowMessageBox(1, kOldDatabase);
  else
    ShowMessage(0, kOldDatabase, 0);
}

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

void ReportTooBig(int area) {
  if (area == IR_AREA)
    ProgramError("ir_mem_used + size <= IRDB_MAX_MEM", __FILE__, __LINE__);
  else
    ProgramError("mem_used + size <= DB_MAX_MEM", __FILE__, __LINE__);
}

// Whether any file of the vocabulary of user area n exists (the shared files
// too when they are loaded with it).
bool bAnyVocabularyFile(int n, int shared) {
  static const char* const own[] = {"PICTOLEX.X", "SPELL.X", "PAGE.X", "ACT.X", "KEYTAB.X", "ICONTAB.X", "AREA.X"};
  for (const char* name : own)
    if (plat::FileExists(DbPath(name, n))) return true;
  if (shared)
    for (const char* name : {"DECTALK", "IR"})
      if (plat::FileExists(DbPath(name, n))) return true;
  return false;
}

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

}  // namespace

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
// Protection

bool bAreaProtected(int area) { return area >= 0 && area <= COPY_AREA && area_protected[area]; }

void SetAreaProtected(int area, bool on) {
  if (area >= 0 && area <= COPY_AREA) area_protected[area] = on;
}

void ReleaseAreaProtection(int area) {
  if (area == 0)
    std::memset(area_protected, 0, sizeof area_protected);
  else
    SetAreaProtected(area, false);
}

// ---------------------------------------------------------------------------
// Area files

int SaveArea(int area) {
  const char* name = AreaFileName(area);
  if (!name) {
    ProgramError("FALSE", __FILE__, __LINE__);
    return 0;
  }
  if (!DEV_ASSERT(!bAreaProtected(area))) return 0;
  uint8_t* start = AreaStart(area);
  uint8_t* end = AreaEnd(area);
  if (!DEV_ASSERT(start && end - start >= MAIN_LINK_SIZE)) return 0;
  std::vector<uint8_t> image(3 + (end - MAIN_LINK_SIZE - start));
  image[0] = 'D';
  image[1] = 'B';
  image[2] = '1';
  std::memcpy(image.data() + 3, start, image.size() - 3);
  return WriteDeviceFile(DbPath(name, bSharedArea(area) ? 0 : user_area), image.data(), image.size()) ? 1 : 0;
}

int LoadAreaImage(int area, const uint8_t* bytes, int size) {
  uint8_t* start = AreaStart(area);
  if (!AreaFileName(area) || !start) {
    ProgramError("FALSE", __FILE__, __LINE__);
    return 0;
  }
  if (!CheckLoadable(area)) return 0;
  if (size < 2 || bytes[0] != 'D' || bytes[1] != 'B') {
    OldDatabaseMessage();
    return 0;
  }
  if (size < 4) return 1;
  int n = size - 3;
  if (n > RoomFor(area)) {
    ReportTooBig(area);
    return 0;
  }
  uint8_t* used_end = area == IR_AREA ? EndOfIrDB : EndOfDB;
  MoveDbUp(start, start + n, static_cast<int>(used_end - start));
  std::memcpy(start, bytes + 3, n);
  if (area == IR_AREA)
    ir_mem_used += n;
  else
    mem_used += n;
  if (!DEV_ASSERT(CheckAreaList(area))) {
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
  // Only a refused file that a save of this area would replace is protected.
  bool own = !db_subdir[0] && (bSharedArea(area) || digit == user_area);
  if (own) SetAreaProtected(area, false);
  std::vector<uint8_t> bytes;
  ReadResult got = ReadDeviceFile(DbPath(name, digit), 3 + RoomFor(area), bytes, false);
  if (got == READ_MISSING) return 1;
  *DirtyFlag(area) = 0;
  int loaded = 0;
  if (got == READ_TOO_BIG)
    ReportTooBig(area);
  else if (DEV_ASSERT(got == READ_OK))
    loaded = LoadAreaImage(area, bytes.data(), static_cast<int>(bytes.size()));
  if (!loaded && own && (got != READ_OK || !bytes.empty())) SetAreaProtected(area, true);
  return loaded;
}

// ---------------------------------------------------------------------------
// Status, tables and name

int SaveStatus() {
  uint8_t image[STATUS_FILE_SIZE];
  const StatusSTRUCT* records[4] = {&status, &settings1, &settings2, &settings3};
  for (int i = 0; i < 4; i++) std::memcpy(image + i * STATUS_SIZE, records[i]->bytes(), STATUS_SIZE);
  return WriteDeviceFile(DbPath("STATUS.X", user_area), image, sizeof image) ? 1 : 0;
}

int LoadStatus(int digit) {
  std::vector<uint8_t> bytes;
  ReadResult got = ReadDeviceFile(DbPath("STATUS.X", digit), STATUS_FILE_SIZE, bytes, true);
  if (got != READ_OK) {
    ProgramError(kFileMissing, __FILE__, __LINE__);
    return 0;
  }
  StatusSTRUCT* records[4] = {&status, &settings1, &settings2, &settings3};
  for (int i = 0; i < 4; i++) {
    if (bytes.size() < static_cast<size_t>((i + 1) * STATUS_SIZE)) break;
    std::memcpy(records[i]->bytes(), bytes.data() + i * STATUS_SIZE, STATUS_SIZE);
    ValidateStatusRecord(*records[i]);
  }
  return 1;
}

int SaveIconTab() {
  uint8_t image[N_ICONTAB * ICONTAB_REC_SIZE];
  PackIconTab(image);
  return WriteDeviceFile(DbPath("ICONTAB.X", user_area), image, sizeof image) ? 1 : 0;
}

int SaveKeyTab() {
  uint8_t image[N_KEYTAB * KEYTAB_REC_SIZE];
  PackKeyTab(image);
  return WriteDeviceFile(DbPath("KEYTAB.X", user_area), image, sizeof image) ? 1 : 0;
}

// Reads a table file of exactly need bytes (a longer one gives its first need).
static bool ReadTable(const char* name, int digit, size_t need, std::vector<uint8_t>& bytes) {
  ReadResult got = ReadDeviceFile(DbPath(name, digit), kTextLimit, bytes, true);
  if (got != READ_OK) {
    ProgramError(kFileMissing, __FILE__, __LINE__);
    return false;
  }
  return DEV_ASSERT(bytes.size() >= need);
}

int LoadIconTab(int digit) {
  std::vector<uint8_t> bytes;
  if (!ReadTable("ICONTAB.X", digit, N_ICONTAB * ICONTAB_REC_SIZE, bytes)) return 0;
  UnpackIconTab(bytes.data());
  return 1;
}

int LoadKeyTab(int digit) {
  std::vector<uint8_t> bytes;
  if (!ReadTable("KEYTAB.X", digit, N_KEYTAB * KEYTAB_REC_SIZE, bytes)) return 0;
  UnpackKeyTab(bytes.data());
  return 1;
}

int SaveAreaName(int area, const char* name) {
  size_t n = name ? strnlen(name, AREA_NAME_LEN) : 0;
  return WriteDeviceFile(DbPath("AREA.X", area), name ? name : "", n) ? 1 : 0;
}

int LoadAreaName(int area, char* buffer) {
  std::vector<uint8_t> bytes;
  ReadResult got = ReadDeviceFile(DbPath("AREA.X", area), AREA_NAME_LEN, bytes, true);
  if (got != READ_OK) {
    ProgramError(kFileMissing, __FILE__, __LINE__);
    return 0;
  }
  if (!bytes.empty()) std::memcpy(buffer, bytes.data(), bytes.size());
  buffer[bytes.size()] = 0;
  return 1;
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
  // What is loaded now replaces what the refused files held.
  for (int area : {PCT_AREA, SPELL_AREA, PAGE_AREA, ACT_AREA}) ReleaseAreaProtection(area);
  if (loadShared) {
    ReleaseAreaProtection(DICT_AREA);
    ReleaseAreaProtection(IR_AREA);
  }

  if (!plat::FileExists(DbPath("STATUS.X", n))) {
    // Without a status file an area that has no other file is new; one that has
    // them loads with factory settings, so that its files are never replaced
    // by an empty vocabulary.
    if (!bAnyVocabularyFile(n, loadShared)) {
      db_subdir[0] = 0;
      return 0;
    }
    ProgramError(kFileMissing, __FILE__, __LINE__);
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
  // A missing or short table gives the area the factory overlay, never the
  // tables of the area loaded before.
  int icons = LoadIconTab(n);
  int keys = LoadKeyTab(n);
  if (!icons || !keys) InitBlankOverlay();
  if (!LoadAreaName(n, area_name)) std::snprintf(area_name, sizeof area_name, prompts[370], n);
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

int SaveChanges(int all, int showProgress) {
  int ok = 1;
  bool progress = false;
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
    if (wp_changed) {
      if (SaveWpDictionary())
        wp_changed = 0;
      else
        ok = 0;
    }
  } else {
    ok = 0;
  }
  if (!SaveStatus()) ok = 0;
  SaveGlobals(0);
  if (settings_dirty) ok = 0;
  if (progress) CloseSaveProgress();
  return ok;
}

void MarkAllDirty() {
  it_dirty = wp_changed = area_name_dirty = tables_dirty = 1;
  act_area_dirty = page_area_dirty = ir_area_dirty = dict_area_dirty = spell_area_dirty = pct_area_dirty = 1;
  voc_changed = 1;
}

void ResetVocabulary(int all) {
  if (!all) {
    for (int area : {ACT_AREA, PAGE_AREA, SPELL_AREA, PCT_AREA}) {
      ClearArea(area);
      ReleaseAreaProtection(area);
    }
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
    ReleaseAreaProtection(0);
  } else {
    InitDatabase(0);
    LoadToolbox();
  }
  SetFactoryDefaults(0);
  for (int area = NUM_USER_AREAS; area >= 1; area--) {
    global_settings[GS_AREA]->SetValue(area, 1);
    DeleteSearchIndex(area);
    SetAreaName(area, nullptr);
    InitBlankOverlay();
    ClearPageArea();
    DeleteAreaNotebooks();
    DeleteAreaRecordings();
    SaveChanges(1, 0);
  }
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
  bool result = plat::ReadWholeFile(source, bytes) && plat::WriteFileAtomic(destination, bytes.data(), bytes.size());
  return DEV_ASSERT(result) ? 1 : 0;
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
