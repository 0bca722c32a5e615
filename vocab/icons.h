// Icon pictures of the user's own: bitmap import onto the device palette, the
// picture file encoder, the imported-icons list, and the icon picker over the
// category files of "ICONS\CATS".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum {
  ICONNAMELEN = 8,
  MAX_CAT_ICONS = 4000,
  MAX_CATEGORIES = 255,
  ICON_FILE_MAX = 10000,   // the buffer an import encodes into
  BITMAP_SIDE_MAX = 8192,  // larger bitmaps are refused
  BITMAP_COLOURS = 256,
  ICON_PADDING = 245,  // off-white: padding and the white of imports
  HELP_TOPIC_ICON_PICKER = 1006,
};

// ---------------------------------------------------------------------------
// The bitmap being imported.

struct IconImport {
  // The headers' fields that matter (file type 'BM', 40-byte information header).
  uint16_t file_type = 0;
  uint32_t data_offset = 0;
  uint32_t info_size = 0;
  int width = 0, height = 0;  // the pixels as they are now (after FitIcon 74 x 62)
  int bit_count = 0;
  uint32_t compression = 0;
  int colours_used = 0;
  uint8_t colours[BITMAP_COLOURS][4] = {};  // blue, green, red, spare; 6-bit after reading
  std::vector<uint8_t> pixels;              // rows bottom first, each padded to a multiple of 4
  int keep_aspect = 1;                      // "Maintain Aspect Ratio"
  int loaded = 0;                           // the current file loaded
  int refused = 0;                          // the current file is no 256-colour bitmap
  char name[ICONNAMELEN + 1] = {};
  int palette_made = 0;                   // the device palette for previews exists
  uint32_t palette[BITMAP_COLOURS] = {};  // 0x00RRGGBB, the device palette as 8-bit colours

  int Stride() const { return (width + 3) & ~3; }
};
extern IconImport icon_import;

// Reads an 8-bit 'BM' file (host path) into icon_import, colours reduced to 6
// bits. 0 with a message box when it cannot be opened or is no 256-colour
// bitmap, or when its sizes or offsets do not fit the file.
int ReadBitmapFile(const char* path);
// Decodes RLE8 codes into icon_import.pixels; nothing is written outside them.
void ReadBitmapRle8(const uint8_t* data, size_t size);
void CreateDevicePalette();
// The device palette index of a 6-bit colour as imports snap it; -1 (a program
// error) when none has exactly the snapped components.
int DevicePaletteIndex(int red, int green, int blue);
// The device palette's colour of an index with 6-bit components.
void DevicePaletteColour(int index, int& red, int& green, int& blue);
void RemapToDevicePalette();
// Brings icon_import to 74 x 62 (whole-percent factors, nearest pixels, padding 245).
void FitIcon(int keepAspect);
// Encodes width x height pixels (rows of stride, bottom row first) as a picture
// file; the number of bytes, 0 when out is too small.
int EncodeIconPixels(const uint8_t* pixels, int width, int height, int stride, uint8_t* out, size_t size);
// The 74 x 62 import as a picture file.
int EncodeIconFile(uint8_t* out, size_t size = ICON_FILE_MAX);
// Writes the picture of name and lists it in "ICONS\CATS\IMPORTS" once. 1
// saved, 0 (with a message box) when the name is refused or a file cannot be
// written.
int SaveImportedIcon(const char* name, const uint8_t* data, int size);
// ReadBitmapFile, palette, remap and fit: 1 ready, 0 failed.
int LoadBitmapForIcon(const char* path, int keepAspect);
// The import of the transfer menu: files chosen, each named in "Icon Properties".
// Returns 1.
int ImportBitmapIcons();

// The name a typed text gives: at most 11 characters, the extension taken off.
// A folder typed before the name stays, so that the name is refused for its
// separator rather than cut to another name.
std::string IconNameFromTyped(const std::string& typed);
// The refusal of a name as the dialog says it, "" when the name is good.
std::string IconNameProblem(const std::string& name);
// A desktop message box of the import (the script answers it when headless);
// a BoxAnswer. A pattern with one %s filled.
int IconBox(const std::string& text, const std::string& caption, int buttons);
// The same box naming a host file: text is UTF-8, the name shown as it is.
int IconBoxNamingHostFile(const std::string& text, const std::string& caption, int buttons);
std::string IconFormat(const char* pattern, const std::string& value);
// An icon name read from a list file is one path component.
bool IsIconFileName(const std::string& name);

// ---------------------------------------------------------------------------
// The icon picker.

struct IconEntry {
  char name[13];
  char description[33];
};
struct IconPicker {
  std::vector<IconEntry> list;  // MAX_CAT_ICONS entries while it runs; a name "" is an empty place
  int count = 0;
  int first = 0;
  int level = 0;  // 0 the categories, 1 a subfolder's, 2 the icons of a category
  char category_path[49] = {};
  int delete_mode = 0;
  int chosen = -1;
  int cancelled = 0;
  int prompt1 = 0, prompt2 = 0;
};
extern IconPicker icon_picker;

// The picker: icon >= 0 starts with that icon's variants (its picture name
// and ".MPH"), -1 with the categories, -2 where the last run ended. picture
// receives 9 bytes, label (when not null) the icon's description cut to
// length, or its name in lower case. 1 chosen, 0 cancelled.
int ChooseIcon(int icon, char* picture, char* label, int length, int prompt1, int prompt2);
// Lists the categories of the level (0 "ICONS\CATS", 1 the folder of
// category_path): each NAME.NNN at place NNN, then IMPORTS. With redraw the
// menu is drawn again and 0 returned, else the entry count.
int ListCategories(int redraw);
// Reads the category file of category_path: 1 loaded, 0 it cannot be opened.
int LoadCategory(int redraw);
// Takes a name off the imported-icons list and deletes its picture.
void DeleteImportedIcon(const char* name);
// Deletes every imported picture and the list.
void DeleteAllImportedIcons();
