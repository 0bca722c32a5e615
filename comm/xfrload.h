// Loading transfer files: the records of a stream applied to the device
// (database records of every area, settings, the key and icon tables, area
// names, named files), the load behind the transfer menu, the toolbox page at
// start-up, the fixed page and activity sets of the overlay menu, and the
// notebook menu's copies of a notebook to and from disk.
//
// A file chosen from the transfer menu is read twice: once to check it whole
// (header, framing, checksums, record contents, an end between records), and
// only when it is sound once more to apply it. So a damaged, cut-short or
// unsuitable file is refused with the vocabulary as it was. Page and
// activity numbers of a merged or page load are mapped before anything is
// applied, from the headers the file holds, so key records follow their page
// or activity whatever order the file lists them in.
#pragma once

#include <cstdint>
#include <string>

enum {
  XFR_MAP_ENTRIES = 4000,    // old page or activity number -> number used here
  XFR_PAGE_MAP_OWNER = 121,  // pool owner tags of the two maps
  XFR_ACT_MAP_OWNER = 122,
  OLD_PAGE_NAME_MAX = 19,  // name of an older version's page
  OLD_MESSAGE_MAX = 8192,  // longest message of an older page or activity row entry
  NOTEBOOK_NAME_MAX = 30,
};

// The fixed files.
#define TOOLBOX_FILE "Voc\\Default\\Toolbox.xfr"

// ---------------------------------------------------------------------------
// Importer state (besides the stream state of comm/xfr.h).

// Present only in the merged (3) and page (7) loads; identity where the file
// brings no header of that number, -1 where a page or activity is dropped.
extern int16_t* page_map;
extern int16_t* act_map;
// The page an older version's page goes to; the activity older activity rows
// and headers go to (-1: they are dropped).
extern int xfr_page;
extern int xfr_activity;
// 1 until the first area-name record of a load was applied.
extern int first_area_flag;
// An infrared record was stored / the prediction dictionary arrived during
// the load.
extern int ir_loaded;
extern int wp_loaded;
// Records of the running load that were dropped: bad, or holding values the
// device cannot take (a name that is not a plain file name, a number out of
// range, lengths that break the record). Any drop makes the load end with an
// error.
extern int xfr_dropped;

// ---------------------------------------------------------------------------
// Operations.

// Applies the record ReceiveXfrRecord left in the transfer buffers: 1 applied
// or ignored, 0 refused (no room in the database).
int ImportXfrRecord();
// Whether the record in the transfer buffers holds values the importer can
// take (1) or must drop (0). A record that is not applied in the current mode
// is still checked.
int CheckXfrRecord();

// The load driver behind the transfer menu's load items: targetArea 0 loads an
// entire device, 1..6 into that user area. xfr_mode is set by the caller.
void LoadXfrFile(int targetArea);
// The load of a file already chosen (a host path), from opening it to the
// closing message. Returns the device text shown at the end (0 none), or
// XFR_OWN_TEXT for a box of the load's own, which names the file: one that
// does not begin with a transfer header ("NAME is not a transfer file.
// Nothing was loaded."), is damaged, cut short or unreadable ("NAME is
// damaged: 2 records in it are bad. Nothing was loaded."), and nothing of it
// is applied; records the database refused after the rest went in ("NAME is
// loaded, except for 1 record that the device cannot take."); a complete load
// that left out notebooks whose names the device cannot take (named after
// "Memory Transfer Complete."). XFR_CHANGED_TEXT for a file read again for
// its apply that no longer holds what was checked ("NAME changed while it was
// loading. Nothing was loaded."): the device is left as its files hold it.
// fromCable: the file gathered from a cable transfer, whose failures keep the
// transfer's own texts.
enum { XFR_OWN_TEXT = -1, XFR_CHANGED_TEXT = -2 };
int LoadXfrFileFrom(int targetArea, const char* hostPath, bool fromCable = false);
// The most bytes of a file's checked records kept for their apply (beyond it
// the file is read a second time); returns the one before. For tests.
size_t SetXfrCheckedRecordsLimit(size_t bytes);
// Runs just before a file is read the second time. For tests.
void SetXfrRereadHook(void (*hook)());

// Loads TOOLBOX_FILE into the toolbox area as page 3. Declared in comm/comm.h.
void LoadToolbox();
// Whether the last LoadToolbox refused the file in its place (unreadable,
// damaged, not a file) and told so in a box: the toolbox page is empty for a
// reason the person was given.
bool bToolboxRefused();
// Loads a computer-access or remote-control file (a device path) into page or
// activity number, which is emptied first. A page: its name's length + 1 (0
// when it has no header); an activity: 1 when it has a header (put first in
// the directory), else 0; -1 when the file is missing (told by the caller,
// which names every missing file of its set; nothing is emptied) or refused.
int LoadMajorFile(const char* path, int number, int bIsPage);

// Finishes the named file in progress: the file is written in one piece
// (replacing an old one only then), or an older version's page or activity
// row is built from it. A file whose blocks did not all arrive is dropped and
// the old one stays.
void CloseNamedFile();

// The notebook menu's "Save Notebook to Disk" (of the named notebook of the
// current area) and "Load Notebook From Disk".
void SaveNotebookToDisk(const char* name);
void LoadNotebookFromDisk();

// Shared by the transfer drivers: a pending touch is dropped (the transfer
// keeps the screen); the warning after a failed transfer (pauses, '?' to a
// peer, beeps); "Error opening file %s."; the dialog filters of a pattern
// ("XFR Files (*.xfr)" and "All Files (*.*)"); the device text a failed load
// ends with for a result code (the header refusals, else the transfer error).
void CancelPendingTouch();
void FailureSignal();
void ShowOpenError(const char* path);
std::string XfrDialogFilters(const char* pattern);
int XfrLoadErrorText(int result);
