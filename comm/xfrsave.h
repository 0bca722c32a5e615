// Saving transfer files: the exporters, which turn the device's contents into
// transfer records (one user area, the entire device, one page), the save
// driver behind the transfer menu's save items, and the transfers over the
// cable port, both ways.
//
// A save walks each area's records once, in key order, reading every record
// where it lies. A saved file goes to a temporary file beside the chosen one
// and replaces it only when the whole save was written.
#pragma once

#include <cstdint>

enum {
  XFR_SAVE_MSG_OWNER = 56,   // pool owner tags of an export's two blocks
  XFR_SAVE_DATA_OWNER = 57,
  XFR_FIRST_KEY_BYTES = 128, // first key bytes walked in areas 1, 6 and 7
  XFR_IR_KEY_BYTES = 255,    // ... in the infrared area
  XFR_KEYED_KEY_BYTES = 256, // ... in the spelling and pronunciation areas
  NOTEBOOK_XFR_NAME = 31,    // a notebook's name field
  RECORDING_XFR_CODES = 5,
  CABLE_BAD_RUN_MAX = 20,            // bad records in a row that end a cable load
  CABLE_STAGE_MAX = 64 * 1024 * 1024,  // the most a cable load takes in
};

// The imported-icons list: one icon name per line.
#define IMPORTED_ICONS_LIST "ICONS\\CATS\\IMPORTS"
// Where a cable load gathers the stream before it is checked and applied.
#define CABLE_STAGE_FILE "Voc\\Cable.xfr"

// ---------------------------------------------------------------------------
// Exporters. Each returns a positive value when all its records were
// acknowledged, else the writer's result (0 or a negative code). A missing
// named file (picture, recording, notebook, dictionary) gives 1 and nothing.

int ExportAreaName(int area);
int ExportSettings();
int ExportKeyTable();
// 128 'I' records; in a one-area save then the imported pictures they name.
int ExportIconTable();
// The records of a database area (every one, or those beginning with prefix),
// under letter ('m' for areas 1, 4, 6 and 7, 'P' area 2, 'd' area 3).
int ExportArea(int area, int letter, const uint8_t* prefix, int prefixLength);
// A page's header, then its keys and scan prompts.
int ExportPage(int page);
int ExportIconPicture(const char* name);
int ExportImportedIcons();
int ExportPredictionFiles();
// A recording from its file name ("M0A0B.WAV": kind letter, codes in hex).
int ExportRecording(const char* fileName);
int ExportAreaRecordings();
int ExportNotebook(const char* name);
int ExportAreaNotebooks();

// A picture name counts as imported when its picture file is not read-only
// and the imported-icons list holds a line equal to it.
int bIsImportedIcon(const char* name);

// ---------------------------------------------------------------------------
// Drivers. area 0 is the entire device, 1..6 one user area; page > 0 a page of
// the current area. Each returns the device text it ended with (0 none).

// The transfer menu's save: the save dialog, then SaveXfrFileTo.
void SaveXfrFile(int area, int page);
int SaveXfrFileTo(int area, int page, const char* hostPath);
// Over the cable port at the transfer baud rate (status.xfr_baud), with the
// record handshake. The receiver gathers the whole stream before anything of
// it is applied, then loads it as a file, so an unfinished or damaged
// transfer leaves the vocabulary as it was. xfr_mode is set by the caller.
int SendXfrOverCable(int area, int page);
int ReceiveXfrOverCable(int targetArea);

// The host folder of the transfer method ("SD Card", "USB Disk" under the data
// root, made when missing); null for the methods without one.
const char* XfrMethodFolder();
// The open (bSave 0) or save dialog of the transfer menu's files: it starts in
// the method's folder, else where the last transfer file was chosen, else in
// the user's documents folder. 1 and the host path, 0 when cancelled.
int ChooseXfrHostFile(int bSave, char* path, int size);
