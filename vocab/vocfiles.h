// The vocabulary files of the user areas under "VOC\": one file per database
// area, the status file, the key and icon tables and the area name; loading a
// user area (or a predefined vocabulary folder), saving what changed, and the
// factory reset of one or all user areas.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/files.h"

enum {
  AREA_NAME_LEN = 25,
  DB_FILE_NAME_LEN = 48,   // longest path DbFileName gives
  DB_SUBDIR_LEN = 18,      // longest db_subdir
  COPY_PATH_LEN = 58,      // longest source folder + pattern of CopyFolderFiles
  NUM_USER_AREAS = 6,
  STATUS_FILE_SIZE = 512,  // status and the three settings slots
};

// Dirty flags: set by the changing code, cleared by a save that succeeded.
extern int pct_area_dirty, spell_area_dirty, dict_area_dirty, ir_area_dirty, page_area_dirty, act_area_dirty;
extern int tables_dirty, area_name_dirty, it_dirty;
// The vocabulary changed since the search index was built (nothing is saved for it).
extern int voc_changed;

// The current user area's name, at most AREA_NAME_LEN characters.
extern char area_name[AREA_NAME_LEN + 1];
// The folder read from while a predefined vocabulary or DEFAULT is loaded.
extern char db_subdir[DB_SUBDIR_LEN + 2];

// "VOC\" [+ db_subdir + "\"] + name, in one static buffer; "" (reported) when
// the path would be longer than DB_FILE_NAME_LEN.
const char* DbFileName(const char* name);
// Sets db_subdir; a folder of more than DB_SUBDIR_LEN characters is reported and
// refused (db_subdir emptied, result 0).
int SetDbSubdir(const char* folder);
// The file name of an area ("PICTOLEX.X", "DECTALK", ...); null for another code.
const char* AreaFileName(int area);

// Writes a vocabulary file (temporary file and rename). 1 written; 0 failed,
// the failure noted for the box after the save (NoteWriteFailure).
int WriteVocabularyFile(const std::string& path, const void* data, size_t size);
// Whether a save would write anything: a dirty flag, the INI settings, or the
// status records changed since the status file was read or written.
bool bUnsavedChanges();

// The dirty flag of a database area; null for another code.
int* DirtyFlag(int area);
// Writes the area file. 1 written; 0 failed (noted).
int SaveArea(int area);
// Loads an area file into the empty area. 1 loaded (or nothing to load); 0
// refused: told in a box, the file moved aside and the area left empty and
// dirty, so the next save writes it afresh.
int LoadArea(int area, int digit);
// The check and load of an area file's bytes (the "DB" marker, the room, the
// list check). 1 loaded; 0 refused, the area left empty. Tells nothing.
int LoadAreaImage(int area, const uint8_t* bytes, int size);
// An area of the user area whose file could not be read at the load, and
// that nothing changed since, read again and loaded (told when refused).
// 0 when it still cannot be read; 1 otherwise.
int RereadArea(int area);

int SaveStatus();
// Writes the status file with settings slot (1..3) as it is in memory and
// every other record as the file has it: what is saved under a slot is on
// disk at once, while the current settings a menu may still undo are not. 1
// written; 0 failed (errno says why; a status file that could not be read
// at the load and still cannot is noted, NoteOwnReadFailure).
int SaveSettingsSlot(int slot);
// Whether the live record took settings from a status file read again after
// its read had failed (once: the caller applies them at a quiet moment).
bool bTakeStatusReadLate();
// The files that could not be read are replaced as a whole (a restore of the
// whole device): none is read again before it is written.
void ForgetUnreadFiles();
// Takes each record of the status file that has its magic and passes the
// validation; the others become the factory record, and a file that is not
// four sound records is told about and moved aside. 0 when it is missing.
int LoadStatus(int digit);
int SaveIconTab();
int SaveKeyTab();
// A table file of exactly the table's size is taken (1); any other, or none,
// is told about and the table becomes the factory one (0).
int LoadIconTab(int digit);
int LoadKeyTab(int digit);
int SaveAreaName(int area, const char* name);
// 1 read (a longer file gives its first AREA_NAME_LEN bytes); 0 when missing or
// unreadable (told).
int LoadAreaName(int area, char* buffer);

// A change of several vocabulary files made all or nothing (a batch of
// atomic writes whose reads see its changes): every save of an area, a load,
// an erase, a copy between areas. Commit ends it: 1 when every file went in,
// or when the change went past its commit point and the disk then refused a
// rename or deletion: the change is made (in memory as it is), one box names
// the file, the reason and that the change will be completed at the next
// start, which completes it; 0 for an abandoned change (nothing written,
// nothing told); -1 when a file could not be written and so nothing was: the
// files are as they were, each failure is noted as a failed write is, and then
// - kRestore (a load, an erase, a copy): the device goes back to what its
//   files hold (ReloadDeviceFromFiles) and one box names the file, the reason
//   and that nothing was changed, so no later save writes half of the change;
// - kKeepForNextSave (a save of what the person did): the changes stay in
//   memory and the area and the settings are written afresh by the next
//   save, whose caller tells the failure.
// The outermost change settles an open notebook whose file it deleted
// (SettleDeletedNotebook).
class CVocabularyChange {
 public:
  enum OnFailure { kRestore, kKeepForNextSave };
  explicit CVocabularyChange(OnFailure on_failure = kRestore)
      : batch_(plat::AtomicWriteBatch::Sees::kOwnChanges), on_failure_(on_failure) {}
  int Commit();
  void Abandon() { batch_.Abandon(); }

 private:
  int CommitFiles();
  bool outermost_ = !plat::InBatch();  // before batch_ opens one
  plat::AtomicWriteBatch batch_;
  OnFailure on_failure_;
};
// Whether a write of the open change failed, so that it will change nothing:
// the rest of the change need not be made.
inline bool bChangeFailed() { return plat::BatchFailed(); }
// Before a change that restores the device from its files when it fails (a
// load, an erase, a copy between areas): the person's unsaved changes are
// saved first, on their own, so that such a failure keeps them. 1 when
// nothing is unsaved, or it was saved (or a change is already open: the
// outermost saved it); 0 when the save failed: one box names the file and
// says nothing was changed, the changes stay in memory to be saved, and the
// caller must not make its change.
int SavePendingWork();
// Forgets every unsaved change in memory (the dirty flags), as before the
// device is read again from its files.
void ForgetUnsavedChanges();

int LoadVocabulary(const char* folder, int loadShared);
// 1 when every file that had to be written was written.
int SaveChanges(int all, int showProgress);
// The shutdown's form: SaveChanges(0, showProgress).
inline int SaveChanges(int showProgress) { return SaveChanges(0, showProgress); }
// Whether a save with progress shows the wait window (not for pages or
// activities alone).
bool bSaveShowsProgress();
void ResetVocabulary(int all);
void MarkAllDirty();
void LoadDefaultIrDatabase();
void LoadDefaultDictionary();

// Copies every file of source (a folder path ending in '\') matching pattern
// to destination. 1 when every copy succeeded.
int CopyFolderFiles(const char* source, const char* destination, const char* pattern);
// Copies one file, replacing the destination; the copy is writable. 0 when
// the source cannot be read or the copy cannot be written: noted as a failed
// write of the destination (and inside a change, the change fails).
int CopyFileChecked(const char* source, const char* destination);
