// The host layer: everything the device code needs from the machine it runs on.
// Device code talks only to the free functions and types declared here; a backend
// (headless or Qt) implements the Host interface and is installed by main().
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/messages.h"
#include "platform/richtext.h"

namespace plat {

// Key identities carried by MSG_KEYDOWN / MSG_KEYUP in wParam. Letters and digits
// are their upper-case ASCII codes.
enum : uint32_t {
  VK_BACK = 0x08,
  VK_RETURN = 0x0D,
  VK_ESCAPE = 0x1B,
  VK_SPACE = 0x20,
  VK_LEFT = 0x25,
  VK_UP = 0x26,
  VK_RIGHT = 0x27,
  VK_DOWN = 0x28,
  VK_DELETE = 0x2E,
  VK_F1 = 0x70,
  VK_F2, VK_F3, VK_F4, VK_F5, VK_F6, VK_F7, VK_F8, VK_F9, VK_F10,
};

// Modifier bits in lParam of MSG_KEYDOWN.
enum : int32_t { KEYMOD_CTRL = 1, KEYMOD_SHIFT = 2 };

struct Message {
  uint32_t msg = MSG_NULL;
  uint32_t wParam = 0;
  int32_t lParam = 0;
};

inline int32_t MakePoint(int x, int y) {
  return static_cast<int32_t>((static_cast<uint32_t>(y & 0xFFFF) << 16) |
                              static_cast<uint32_t>(x & 0xFFFF));
}
inline int PointX(int32_t lp) { return static_cast<int16_t>(lp & 0xFFFF); }
inline int PointY(int32_t lp) {
  return static_cast<int16_t>((static_cast<uint32_t>(lp) >> 16) & 0xFFFF);
}

// ---------------------------------------------------------------------------
// Menu bar description, built by device code from its menu table.
struct MenuItem {
  enum Kind { Command, Separator, Popup } kind = Command;
  uint32_t id = 0;          // command id (Command)
  std::string text;         // with '&' mnemonic and an optional "\t" shortcut text
  bool grey = false;
  std::vector<MenuItem> items;  // Popup
};

// Message box types and answers.
enum BoxButtons { BOX_OK = 0, BOX_OKCANCEL = 1, BOX_YESNOCANCEL = 3, BOX_YESNO = 4 };
// Or'ed into the buttons: the second button (No of Yes/No) is the default.
constexpr int BOX_DEFAULT_SECOND = 0x100, BOX_BUTTONS_MASK = 0xFF;
enum BoxIcon { BOX_ICON_NONE = 0, BOX_ICON_ERROR = 0x10, BOX_ICON_INFO = 0x40 };
// Or'ed into the icon: the text is UTF-8, as the host names its files and
// folders, not device characters (a desktop box that names a host path shows
// it as it is; the device's own boxes show device text).
constexpr int BOX_TEXT_UTF8 = 0x1000;
enum BoxAnswer { ANSWER_OK = 1, ANSWER_CANCEL = 2, ANSWER_YES = 6, ANSWER_NO = 7 };

struct LocalTime {
  int year, month, day, hour, minute, second, weekday;
};

// An open or save dialog. Filters pair a shown name ("XFR Files (*.xfr)") with
// a pattern ("*.xfr"; several may be separated by ';').
struct FileFilter {
  std::string name, pattern;
};
struct FileDialogRequest {
  bool save = false;
  std::string title;
  std::vector<FileFilter> filters;
  std::string initial;    // the name field as it starts ("*.xfr")
  std::string directory;  // the host folder it opens in; "" the toolkit's own choice
  int filter_index = 1;   // the filter it starts with, from 1
  int* chosen_filter = nullptr;  // when set, receives the filter the user left chosen (from 1)
  // Open dialogs: with multiple several files may be chosen, all of them in
  // *paths (the first also in the path returned).
  bool multiple = false;
  std::vector<std::string>* paths = nullptr;
};

// A dialog of the program's own, described by its model: a title and choice
// fields (a labelled list with one entry selected), OK and Cancel. The
// backend shows it; a script answers it.
struct DialogChoice {
  std::string label;
  std::vector<std::string> items;
  int selected = -1;  // -1 none
};
// A text field: "answer value TEXT" fills the first one when no choice has
// an entry of that text.
struct DialogEdit {
  std::string label, text;
  int max_len = 0;  // 0 no limit
  bool multi_line = false;
};
// A check box.
struct DialogCheck {
  std::string label;
  bool checked = false;
};
// An indexed picture: rows top down, one palette index a pixel, 256 colours of
// 0x00RRGGBB.
struct DialogIndexedPicture {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;
  std::vector<uint32_t> palette;
};
struct DialogModel {
  int id = 0;
  std::string title;
  std::string text;  // a block of text shown above the fields
  RichPicture picture;  // a picture shown above the fields (none when empty)
  std::vector<RichPicture> item_pictures;  // beside the items of the first field, or none
  std::vector<std::string> item_notes;     // the same: what each item stands for, or none
  std::vector<DialogChoice> fields;
  std::vector<DialogEdit> edits;
  std::vector<DialogCheck> checks;
  DialogIndexedPicture preview;  // shown in a "Preview" group when it has pixels
  // Called after a check box changed; the model may change its preview.
  std::function<void(DialogModel&)> on_check;
  // Called on OK with the fields as left; false keeps the dialog open (the
  // model may change its edits' texts).
  std::function<bool(DialogModel&)> on_ok;
  // The buttons' texts ("" OK and Cancel) and which is the default, the one
  // an unanswered script takes.
  std::string ok_text, cancel_text;
  bool cancel_is_default = false;
};

// One topic of the help window: its title in the list, its text (paragraphs
// separated by an empty line).
struct HelpTopic {
  std::string title, text;
};

// ---------------------------------------------------------------------------
// The backend interface.
void Transcript(const std::string& line);  // (below)

class Host {
 public:
  virtual ~Host() = default;

  virtual const char* Name() const = 0;
  virtual void ScreenSize(int& width, int& height) = 0;
  // Creates the device window with an 800x600 client. Returns false on failure.
  virtual bool CreateMainWindow(const std::string& title) = 0;
  virtual void SetTitle(const std::string& title) = 0;
  virtual void Raise() = 0;
  virtual void SetMenuBar(const std::vector<MenuItem>* menu) = 0;  // nullptr removes it
  virtual void SetMenuItemGrey(uint32_t id, bool grey) = 0;
  // Greys or enables a whole top-level menu of the bar, by its position from 0.
  virtual void SetMenuPopupGrey(int position, bool grey) = 0;
  virtual void SetMenuItemText(uint32_t id, const std::string& text) = 0;
  virtual void ShowCursor(bool show) = 0;
  // The wait cursor over the main window while long work goes on.
  virtual void SetBusyCursor(bool busy) {}
  // Shows the rectangle [x0,x1) x [y0,y1) of the indexed back buffer (800x600)
  // through palette (256 entries of 0x00RRGGBB).
  virtual void Present(const uint8_t* pixels, const uint32_t* palette, int x0, int y0,
                       int x1, int y1) = 0;
  // Modal message box; returns a BoxAnswer.
  virtual int MessageBox(const std::string& text, const std::string& caption, int buttons,
                         int icon) = 0;
  // Blocks until at least one message is queued or timeout_ms has passed,
  // handling toolkit events (and, when scripted, feeding the script) meanwhile.
  virtual void WaitEvents(int timeout_ms) = 0;
  // Handles pending toolkit events without blocking.
  virtual void PollEvents() = 0;
  // Called from any thread after a message was queued, to wake WaitEvents.
  virtual void Wake() = 0;
  // Modal open or save dialog: true and the chosen host path, false on Cancel.
  // By default the script answers it (or its default, Cancel, is taken).
  virtual bool FileDialog(const FileDialogRequest& request, std::string& path);
  // Modal dialog over a model: true on OK with the model's selections as the
  // user left them, false on Cancel. By default the script answers it.
  virtual bool RunDialog(DialogModel& model);
  // The vocabulary display laid over the device screen: shown (doc not null)
  // or hidden (null). Called again whenever the document or the look changes.
  virtual void ShowRichText(const RichText* doc, const RichTextLook& look) {}
  // The position of the character under a point of the display, -1 none; and
  // the top-left of a character's position (false when not laid out).
  virtual int RichTextCharFromPoint(int x, int y) { return -1; }
  virtual bool RichTextPointFromChar(int pos, int& x, int& y) { return false; }
  // The key-detail pop-up, shown while the right button stays down. By
  // default the transcript line "popup "TEXT"".
  virtual void DetailPopup(const std::string& text, int left, int top, int right, int bottom);
  // The help window: the topics listed beside the text of the chosen one,
  // topic first chosen; opened again it is brought forward. It does not hold
  // up the device. By default the transcript lines "help "TITLE" N topics"
  // and "help topic "TITLE"" for each.
  virtual void ShowHelpWindow(const std::string& title, const std::vector<HelpTopic>& topics, int first);
  // A notice that does not hold up the device: a box beside the window that
  // stays until it is closed while the device goes on taking its taps and
  // keys; a later notice takes the place of one still open. By default the
  // transcript line "notice "TEXT"".
  virtual void ShowNotice(const std::string& text, const std::string& caption);
  // The notice shown last is over (what it told has passed): it goes. By
  // default the transcript line "notice gone".
  virtual void EndNotice() { Transcript("notice gone"); }
  // A switch user is active: the host's screen saver is told (at most once
  // a second); nothing by default.
  virtual void WakeScreen() {}
  // Starts another program with an argument list (argv[0] its path): 0 when
  // it started, else the errno of why not. A program that ends with an error
  // at once (see SpawnProgram) is told to failed, on another thread. By
  // default it is not started: the transcript line "run "PROGRAM" "ARG"..."
  // stands for it.
  virtual int StartProgram(const std::vector<std::string>& argv, std::function<void(int wait_status)> failed = nullptr);
};

void SetHost(Host* host);
Host& host();
bool HaveHost();

// ---------------------------------------------------------------------------
// The window-message queue (thread-safe).
void PostMessage(uint32_t msg, uint32_t wParam = 0, int32_t lParam = 0);
// Takes the next message; with block, waits for one (the window timer ticks
// arrive as MSG_TIMER). Returns false when none was taken.
bool TakeMessage(Message& out, bool block);
bool MessageWaiting();
void ClearMessages();
// The one window timer: a MSG_TIMER every period_ms while set (0 stops it).
void SetWindowTimer(uint32_t id, int period_ms);
uint32_t RegisterWindowMessage(const std::string& name);

// ---------------------------------------------------------------------------
// Transcript: one line per thing the device showed or did.
bool OpenTranscript(const std::string& path);  // "" = stdout; false (errno set) when it cannot be written
void CloseTranscript();
bool TranscriptOn();
void Transcript(const std::string& line);
// Counts the transcript lines that start with `start` from now on ("" stops);
// the script's `wait for N LINE` reads the count.
void WatchTranscript(const std::string& start);
uint64_t TranscriptLinesWatched();
// A device text in transcript quoting: "..." with \n, \r, \t, \" and \\ escaped and
// bytes 128..255 as \xNN.
std::string Quote(const std::string& text);

// ---------------------------------------------------------------------------
// Process end. Runs the exit hook (tests replace it); by default flushes the
// transcript and ends the process with code.
[[noreturn]] void ExitProcess(int code);
void SetExitHook(std::function<void(int)> hook);  // the hook must not return

// Local time; tests may install a fake clock. On device time it runs on from
// the host's by the device's time.
LocalTime GetLocalTime();
void SetClock(std::function<LocalTime()> clock);
// The device's time in milliseconds from an arbitrary start, monotonic, and a
// sleep by it: the host's, or on device time the script's (platform/clock.h).
int64_t Milliseconds();
void SleepMs(int ms);

}  // namespace plat
