// Predefined vocabularies: the list in "Maps.def" at the top of the data root,
// the load of a predefined vocabulary or a blank overlay into the current
// user area, the factory fill of all six areas, the overlay menu
// (CHOOSE-OVERLAY-MENU) with its choosers, and the fixed key sets loaded into
// pages and activities 3050..3099.
//
// Maps.def: lines end in CR LF (LF alone is taken too), at most 500 bytes. An
// empty line or one beginning with ';' between records is a comment;
// "StartInArea=N" (1..6) sets the area LoadAllMaps ends in; any other line
// begins a record of four lines: the folder under VOC\, the button label (or
// "nobutton": loaded only by LoadAllMaps), the key count (4, 8, 15, 45, 84)
// and the user area LoadAllMaps loads it into (0 none).
#pragma once

#include <string>
#include <vector>

// MAPS_DEF_MAX: the most of the file that is read, far more than 50 records
// and their comments take; a longer file is refused.
enum { MAX_MAPS = 50, MAPS_LINE_MAX = 500, MAPS_DEF_MAX = 1 << 20 };

struct MapRecord {
  std::string folder;
  std::string label;
  int layout = 0;  // layout code of the key count
  int area = 0;
};

extern std::vector<MapRecord> maps;
extern int maps_buttons;  // records whose label is not "nobutton"
extern int maps_start_area;

// What a Maps.def holds; problems lists one text per record or line left out
// ("line 7: ...").
struct MapsDefSTRUCT {
  std::vector<MapRecord> records;
  int start_area = 1;
  std::vector<std::string> problems;
};
MapsDefSTRUCT ParseMapsDef(const std::string& text);
// A folder name Maps.def may give: one plain name of letters, digits, blanks,
// '_' and '-', at most 18 characters.
bool bSafeVocabularyFolder(const std::string& folder);
// The layout code of a key count, 0 for another count.
int LayoutOfKeyCount(int keys);

// Reads "Maps.def" (start-up, before the window); a missing file is reported
// as a program error and leaves the list empty; left-out records are told in
// one box.
void LoadMapsDef();
// The record i of the chooser: the i-th record with a button, in file order.
const MapRecord* MapButton(int i);

// Loads a predefined vocabulary folder (null: a blank overlay of layout) into
// the current user area, erasing what it held. Unless bQuiet the user is asked
// first and keeps their settings. 1 loaded, 0 refused (nothing erased).
int LoadOverlay(const char* folder, int layout, int bQuiet);
// Blank 45-location overlays in all six areas, then every record with an area
// loaded into it; ends in the start area.
void LoadAllMaps();
// "Load Remote Control Pages": the set's pages 3050-3056 and activity 3050; the
// completion text only when every file loaded (1), else the missing files named (0).
int LoadRemoteControlPages();
// CHOOSE-OVERLAY-MENU.
void ShowOverlayMenu();
// A set file "VOC\Default\" + folder + name + ".xfr" loaded into page or
// activity number. 1 loaded, 0 not.
int LoadMajorPage(const char* folder, const char* name, int page);
int LoadMajorActivity(const char* folder, const char* name, int id);
