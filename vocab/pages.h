// Pages: full keyboards of stored keys in one of the five layouts, kept in
// PAGE_AREA (the toolbox page in TOOLS_AREA). Page numbering and allocation,
// the table of page names, making a page current, the SET-PAGE,
// SET-PAGE-TEMPORARY and OK returns, drawing a page, the page chooser and the
// rows and columns of each layout.
#pragma once

#include <cstdint>
#include <vector>

// Page numbers: 0 no page (as a page to return to: icon communication mode),
// 1 the spelling page, 3 the toolbox (TOOLBOX_PAGE of runtime/status.h), user
// pages 4..3949 as FindFreePage hands them out; 3950..3999 are valid numbers
// never handed out.
enum {
  MAX_PAGES = 4000,
  PAGE_NAME_BYTES = 33,    // at most 32 characters and the terminator
  PAGE_NAME_MAX = 32,
  SPELLING_PAGE = 1,
  FIRST_USER_PAGE = 4,
  LAST_FREE_PAGE = 3949,   // the highest number FindFreePage hands out
  PAGE_HEADER_LEAD = 0x40, // byte 0 of a header key; never byte 0 of a key record
  PAGE_PROMPT_MARK = 0xF0, // byte 2 of a category-prompt key
  LAST_PAGE_KEY = 'B',     // the SPELL_AREA record holding the last page handed out
  PAGES_PER_SCREEN = 36,   // names on one screen of the page chooser
  PAGE_TITLE_MAX = 81,
};

// The QWERTY page is shown: keys index the QWERTY table.
extern int qwerty_mode;

// Each page's name ("" = the page does not exist).
extern char page_names[MAX_PAGES][PAGE_NAME_BYTES];
// The layout code of the page being shown: hit-testing, scanning and key drawing
// use it in place of status.locations while a page is shown.
extern int page_layout;
// The page OK returns to; 0 = icon communication mode.
extern int page_prev;
// The SET-PAGE-TEMPORARY return, -1 each when idle: the page to come back to
// (0: icon communication mode) as the command set it, as armed by the
// selection that ran the command, and the origin the return goes to.
extern int temp_page_pending, temp_page_armed, temp_page_return;
// Screens of the page chooser.
extern int pages;

// The key of a page's header ({0x40, page & 63, page >> 6}) and the first two
// bytes of its key records ({page & 63, page >> 6}).
inline void PageHeaderKey(int page, uint8_t key[3]) {
  key[0] = PAGE_HEADER_LEAD;
  key[1] = static_cast<uint8_t>(page & 0x3F);
  key[2] = static_cast<uint8_t>(page >> 6);
}
inline void PageKeyPrefix(int page, uint8_t key[2]) {
  key[0] = static_cast<uint8_t>(page & 0x3F);
  key[1] = static_cast<uint8_t>(page >> 6);
}

// Numbering.
// A page number without a header: upward from the last one handed out + 1 to
// 3949, then from 4 to 3949; -1 when none. With bRemember it becomes the last
// one handed out.
int FindFreePage(int bRemember);
int SetLastPage(int page);
// No PAGE_AREA record begins with the page's header key.
bool bIsPageFree(int page);

// Records. A layout code is 1..5; a name at most 32 characters.
// Stores a new header (none may exist); a full database shows "Not enough
// memory to store this item" and gives 0. The name goes into page_names when
// the header was stored. 1 when stored.
int CreatePageHeader(int page, int layout, const char* name);
// Replaces the header (kept as it was when the new one does not fit); 1 when
// stored. page_names is the caller's.
int WritePageHeader(int page, int layout, const char* name);
// 1 with the layout code and the name (33 bytes; may be null); 0, layout 0 and
// an empty name when there is no header.
int ReadPageHeader(int page, int* layout, char* name);
// The key at location (row << 4 | column): its message (a pool block the caller
// frees, in *message), picture (9 bytes), label (33 bytes), recorded flag and
// colour; any output may be null but message. Returns the message length,
// negative when the key is empty.
int ReadPageKey(int page, int location, char** message, char* picture, char* label, int* recorded, int* colour);
// The same with the message and the recorded flag only.
int ReadPageKey(int page, int location, char** message, int* recorded);
// Replaces the key: stored when the message is not empty or recorded is set
// (the database result; the old record is kept when the new one does not
// fit), else deleted and 1.
int WritePageKey(int page, int location, const char* message, const char* picture, const char* label, int recorded,
                 int colour);
// 0 when the page has no header; else it is the current page and 1.
int SelectPage(int page);
// The header, every key and category prompt, the name and the recordings.
void DeletePage(int page);
// No pages, no current page, PAGE_AREA empty.
void ClearPageArea();
// page_names from the stored headers (the toolbox's too); page_prev 0; a
// current page that no longer exists gives way to the toolbox.
void LoadPageNames();

// Navigation.
// Makes page current and shows it (SET-PAGE, the spelling commands, the page
// menu, restoring the screen); page 1 is the spelling page. bNoRedraw selects
// without drawing.
void GoToPage(int page, int bNoRedraw);
// "<name> PAGE" in the top panel.
void ShowPageTitle(int page);
// Drops a pending SET-PAGE-TEMPORARY return. Returns -1.
int CancelTemporaryPage();
// After each selection and before each key read: arms the return, or returns.
void UpdateTemporaryPage();
// OK: back to the page shown before the last change, or icon communication mode.
void ReturnToPreviousPage();

// Drawing and choosing.
// Draws the current page's keys and sets key_flags; bEditing draws the
// pictures of layouts 1 and 5 through the picture cache.
void DrawPage(int bEditing);
// The page chooser: device text textIndex on the first message line; pages
// 0..3 only with bIncludeToolbox. The page chosen; 0 on Cancel or when there are
// no pages.
int ChoosePage(int textIndex, int bIncludeToolbox);
// Rows and columns of a layout code (any other value counts as 1).
void GetOverlayRowsCols(int layout, int* rows, int* cols);
// A stored layout code as the device uses it: 1..5, any other value counts as 1.
int PageLayoutCode(int layout);

// ---------------------------------------------------------------------------
// Page editing, swap and copy.

struct EditKeySTRUCT;
// CREATE-PAGE, MODIFY-PAGE (page and key -1: chosen by the user),
// SWAP-PAGE-KEYS, DELETE-PAGE, PAGE-MENU.
void CreatePage();
void ModifyPage(int page, int key);
void SwapPageKeys();
void ChooseAndDeletePage();
void ShowPageMenu();
// 1 when no page of 1..3999 but leaveOut has that name (case ignored); else
// the beep, "That name is already used!" and 0.
int CheckPageNameUnique(const char* name, int leaveOut);
// The user page (4..3999) named like name, case ignored, that the user agreed
// to replace (deleted first); 0 when none or declined.
int ConfirmReplacePage(const char* name, int bDuringTransfer);
// Stores the edited key (the record first, then its recording moves in or
// goes), written at once as one change. 1 stored; DB_FULL told and nothing
// changed; 0 when a file could not be written (told, nothing changed).
int SavePageKey(int page, int location, EditKeySTRUCT& key);
// Every key and category prompt of source stored under page, recordings
// copied. 0 when the database filled (told).
int CopyPageKeys(int source, int page);
// Exchanges two keys of a page with their recordings; prompts stay. The
// records and recordings are written at once, as one change. 1 done; 0 when
// the database filled or a file could not be written (told, nothing changed).
int SwapPageKeyPair(int page, int location1, int location2);
// Copies all (1) or the chosen (0) user pages to another user area; the
// number of pages copied.
int CopyPages(int all);
// The copy itself: the pages of list (in that order) to user area target, with
// the replace question for a page of the same name when askReplace.
int CopyPagesToArea(int target, const std::vector<int>& list, int askReplace);
// The page-key editor left pictures of its own in the key-picture cache.
extern int page_editor_pictures;
