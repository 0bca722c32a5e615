// The desktop developer tools as the device sees them.
#pragma once

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "vocab/tutor.h"

extern int device_paint_enabled;

// The menu bar (menu 173).
const std::vector<plat::MenuItem>& DesktopMenuBar();
void PreInitDesktopShell();
void InitDesktopShell();
int HandleFindReplaceMessage(uint32_t msg, uint32_t wParam, int32_t lParam);
bool bFindDialogOpen();
void OnMenuCommand(int id);
bool bVocabDisplayExists();
bool bVocabDisplayShown();
void ToggleVocabularyDisplay();
void UpdateVocabularyDisplayMenus(int refresh);
void OnVocabDisplayResize(int w, int h);
void FocusVocabDisplay();
void FreeVocabularyDisplay();
// The vocabulary behind the display is changing (another user area, an
// overlay, a transfer, a reset): its views name keys that will not be there,
// so the display closes with them.
void CloseDisplayForVocabularyChange();
// The user area the display's view was made from.
int VocDisplayArea();
// The program's key in the settings store.
inline constexpr char kProgramKey[] = "Software\\Dorwick Zelmar Company\\Tessary Benchkit";

// ---------------------------------------------------------------------------
// Preferences, recent files and e-mail (desktop/prefs.cpp).

// At start (at_start 1) each reads its preference and creates it as 1 when it
// is missing; from the menu it turns it over. They set their menu texts and
// return the value; ShowTips shows the welcome dialog when it is 1. Without a
// writable store the preferences read as 1 (labels: as they were) and are
// never stored.
int ToggleShowTips(int at_start);
int ToggleShowLabels(int at_start);
int ToggleShowSequenceChoices(int at_start);
extern uint8_t show_labels;  // the views write location labels
// The recent files of the e-mail commands 32716 (XFR), 32721 (BMP) and 32736 (RTF).
void SaveRecentFile(const char* path, int commandId);
bool ReadRecentFile(std::string& out, int commandId);
// The path becomes the recent transfer file.
void RememberRecentXfrFile(const char* path);
// The installation folder ("" when none is stored) and that folder with its
// last two components removed, where the program choosers open.
std::string ReadInstallDir();
std::string InstallParentDir();
// The mail system (xdg-email on PATH): 0 available, 2 missing. UnloadMapi -> 0.
int LoadMapi();
int UnloadMapi();
// Asks for a file (the command's recent file first) and hands it to the mail program.
void EmailFile(int commandId);

// ---------------------------------------------------------------------------
// Screen capture and the program launchers (desktop/launch.cpp).

// Set when the association in use was read from or written to the store.
extern int association_stored;
// The device screen as a 24-bit bottom-up BMP file's bytes (800 x 600).
std::vector<uint8_t> ScreenBitmap24();
// Writes BMP\SCREENDUMP.BMP under the data root: 1 written, 0 not (no file left).
int CaptureScreen();
// Screen Capture: the capture, shown in the graphics program.
void ViewScreenPrint();
int ReadBmpAssociation(std::string& out);
int StoreGraphicsProgram(const std::string& path);
int FindGraphicsProgram(std::string& out, bool ask);
// With no out: Set Graphics Program.
int ChooseGraphicsProgram(std::string* out = nullptr);
int ReadRtfAssociation(std::string& out);
int StoreWordProcessor(const std::string& path);
int FindWordProcessor(std::string& out, bool ask);
// With no out: Set Word Processor.
int ChooseWordProcessor(std::string* out = nullptr);
// New (nothing), Open (askForFile) and Save and Open (path).
void OpenInWordProcessor(int askForFile, const char* path);
// Starts argv (argv[0] a path). When it cannot start, or ends at once with an
// error, a box says so: lead (what could not be done), the program and how it
// failed, then about (what became of the file; "" nothing). true when it started.
bool StartWatched(const std::vector<std::string>& argv, const std::string& lead, const std::string& about);
// The boxes of the started programs that ended at once with an error
// (MSG_PROGRAM_FAILED).
void ShowFailedPrograms();

// The room a chosen host path takes: the longest path the system opens
// (PATH_MAX, its NUL included).
constexpr int kHostPathRoom = PATH_MAX;
// The open (bSave 0) or save dialog: filters as pairs of NUL-terminated texts
// (shown name, pattern) ended by an empty one; folder the host folder it opens
// in (null: the toolkit's choice). 1 and the chosen host path, 0 on Cancel
// (or a path longer than size, which a box tells).
int ChooseFileDialog(int bSave, const char* filters, const char* title, const char* initial, char* path, int size,
                     const char* folder = nullptr);
// Where a dialog for a kind of file ("XFR", "BMP", ...) starts: the folder of
// the last such file chosen (kept in the settings as recent\XFRfolder, ...)
// while it is there, else the user's documents folder; never the working folder.
std::string DialogFolderFor(const std::string& kind);
// The folder of a chosen host path becomes the kind's.
void RememberDialogFolder(const std::string& kind, const std::string& path);

// Menu commands: Memory Transfer (nothing while a device menu runs) and Set
// Comm Port (opens the main port, or says it cannot).
void MemoryTransferCommand();
void SetCommPortCommand();

// ---------------------------------------------------------------------------
// The shell (desktop/shell.cpp).

extern int unsupported_os;  // the vocabulary tools are refused (set once at start)
extern int last_menu_command;

// Find flags of a find record.
enum { FR_DOWN = 1, FR_WHOLEWORD = 2, FR_MATCHCASE = 4, FR_FINDNEXT = 8, FR_REPLACE = 16, FR_DIALOGTERM = 64,
       FR_HIDEUPDOWN = 0x4000 };
struct FindRecord {
  int flags = 0;
  std::string find_text, replace_text;
};
enum { FIND_TEXT_LEN = 80 };
// Opens the Find dialog (or, for Find Next, repeats the last search).
void OpenFindDialog(int commandId, bool inDisplay);
void FindInDisplay(const FindRecord& record);
void OnLookupFindMessage(const FindRecord& record);
// Save and Save and Open: 1 saved, 0 not.
int SaveVocabularyDisplay(int openAfterwards, int selectionOnly);
void ShowWelcomeDialog();
// Boardwright Help (desktop/helpwindow.cpp): the topics of the desktop help
// file (none when it cannot be read), and the help window showing them.
std::vector<plat::HelpTopic> DesktopHelpTopics();
void ShowDesktopHelp();
// The welcome text of dialog 187.
const char* WelcomeText();
// The menu state as UpdateVocabularyDisplayMenus leaves it, for the screen and tests.
bool bMenuItemGrey(int id);
bool bEditMenuGrey();
// Forgets the Find records and the shell's state (tests, a new start).
void ResetDesktopShell();

// ---------------------------------------------------------------------------
// The vocabulary display (desktop/display.cpp).

struct KeyFaceSTRUCT;

extern plat::RichText voc_doc;  // the display's document
extern int voc_read_only;
extern int voc_view_id;
extern int view_body_start;
extern int phrase_start, phrase_end, plural_wanted;
extern int search_index_loaded;

class CMenuMessage;
enum { PROGRESS_TEXT_MAX = 255, CURSOR_ARROW = 0, CURSOR_WAIT = 1 };
// A progress message over the device screen: text, or "text text2", cut to
// PROGRESS_TEXT_MAX characters. An open box gets the new text; without one a
// new box opens (no Cancel button). Close deletes the box.
CMenuMessage* OpenProgressMessage(CMenuMessage* box, const char* text, const char* text2);
void CloseProgressMessage(CMenuMessage* box);
// The progress message of the view being made, with the wait cursor; it goes
// when the view is finished or the display closed.
void ShowPleaseWait(const char* text);
const CMenuMessage* ViewProgressMessage();
// The pointer's shape: CURSOR_WAIT or CURSOR_ARROW.
void SetCursorShape(int shape);
int CursorShape();

plat::RichText* BeginNewView();
void FinishView(bool caretToStart);
plat::RichText* ReplaceDisplay();
plat::RichText* CreateVocDisplay();
void CloseVocabularyDisplay(bool freeLists);
// Shows the document again after a change (the backend redraws it).
void RefreshVocDisplay();
// Text at the caret (replacing the selection).
void PasteText(const char* text);
void PasteText(const std::string& text);
// The key drawn at the top-left key cell as a picture at the caret: its
// position, or -1 when the selection was not empty.
int InsertKeyPicture(int keyType);
// Draws a key face at the top-left key cell for a picture.
void DrawVocKeyFace(int kind, KeyFaceSTRUCT* face, int blue, int large);
// Fills a face from the vocabulary and draws it (kind 3 activity key, 6 page
// key, 7 and 8 core key).
void DrawVocKey(int kind, KeyFaceSTRUCT* face, int row, int col, int id, const uint8_t* icons, int ilen,
                int large);
void DrawBlankKey(int kind, const char* pictureName, int large);
// The activity's own key, large, as the activity list shows it (74 x 76).
plat::RichPicture ActivityListPicture(int id);
// A key drawn large as a list shows it (74 x 76), as DrawVocKey draws it.
plat::RichPicture KeyListPicture(int kind, int row, int col, int id, const uint8_t* icons, int ilen);
// The face DrawVocKey would draw, without drawing it; false when nothing is drawn.
bool VocKeyFace(int kind, KeyFaceSTRUCT* face, int row, int col, int id, const uint8_t* icons, int ilen,
                int* blue);
void ShowKeyDetailPopup(const char* text, int left, int top, int right, int bottom);
// Keys, characters and mouse messages while the display is shown: 1 when the
// display took the message.
int VocDisplayMessage(uint32_t msg, uint32_t wParam, int32_t lParam);
void EnsureSearchIndex();
int LoadSearchIndex(int area);
// The icon tutor store's contents (its terminator left off).
std::vector<uint8_t> SearchIndexStore();

// ---------------------------------------------------------------------------
// The views (desktop/views.cpp).

int VocViewIsEmpty(int kind);
int ShowVocView(int commandId);
void ShowCoreKeyAssignments(plat::RichText* display);
// Dialogs 181 and 180: choose an activity or a page, then show it.
void RunActivityChooser();
void RunPageChooser();
// Dialog 183 for the core key whose picture is at character position pos.
void EditRationaleAt(int pos);
// The key-detail pop-up of the key picture at character position pos.
void KeyDetailAt(int pos);
// The rationale of a core key location, and storing it (split into two records).
std::string ReadRationale(int location);
int StoreRationale(int location, const std::string& text);
void FreeKeyDetailLists();
// The page the last page view showed; the activity the chooser handed over.
extern char selected_page_name[33];
extern int selected_activity_id;

// ---------------------------------------------------------------------------
// The look-up, the sequence views, the link search and Write with Icons
// (desktop/lookup.cpp, seqviews.cpp, writeicons.cpp).

// Writes every way the current area produces text into a new view (writeMode
// 0), or the pictures of the word being written (1): 1 when something was written.
int FindVocabularyText(const char* text, int wholeWord, int matchCase, int writeMode);
int ShowCoreSequences(int commandId);
int ShowDynamicActivities(int commandId);
// Dialog 185: choose a core icon, then the sequence view of commandId.
void RunSequenceTextDialog(int commandId);
// The link search for an activity (kind 1) or a page (3) by name: 1 found.
int ShowLinks(int kind, const char* name);
void StartWriteWithIcons();
// A word-ending character typed in Write with Icons: 1 when it was taken.
int WriteWithIconsWordEnd(int ch);
void RememberPluralSequences();
// Notes the sequence when its message asks for a plural (the index builder
// calls it for every sequence it indexes).
void RememberPluralSequence(const uint8_t* icons, int count, const char* message);

// ---------------------------------------------------------------------------
// The document writers (desktop/docwriter.cpp).

enum { SAVE_TXT = 1, SAVE_RTF = 2, SAVE_RTF_NO_OBJECTS = 3, SAVE_TEXTIZED = 4 };
// The bytes of [start, end) of the document in a save format.
std::string WriteDocument(const plat::RichText& doc, int format, int start, int end);
// Writes bytes to a host file whole or not at all (a temporary file renamed
// over it). 0 on success, else the errno.
int WriteWholeFile(const std::string& path, const std::string& bytes);

