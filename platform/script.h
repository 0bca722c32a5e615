// The script runner: drives the device as a user would, one command a line.
// Both backends feed it when the device waits with nothing queued.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace plat {

struct ScriptCommand {
  enum Kind { Press, Release, Drag, Tap, Key, Ctrl, Type, Switch, Menu, Display, Answer, Wait, WaitFor, Shot, Quit };
  Kind kind;
  int a = 0, b = 0;       // coordinates, switch number and state, a key held or let go, menu id, ms, count
  std::string text;       // key name, typed text (device characters), answer, file, line start
  int line = 0;
};

// Parses a script; on error returns false with "LINE: message" in error.
bool ParseScript(const std::string& source, std::vector<ScriptCommand>& out, std::string& error);
// Key names accepted by "key" and "ctrl": F1..F10, Enter, Esc, Backspace, Delete,
// Left, Up, Right, Down, Space, or one character. Returns the key identity, 0 if unknown.
uint32_t KeyByName(const std::string& name, char* character);

bool LoadScript(const std::string& path, std::string& error);
bool ScriptActive();
// Runs the next command. Returns the milliseconds the script wants to wait before
// the next one (0 = continue at once); posts the events of the command.
int FeedScript();
// The next queued "answer" value, or false when none is queued.
bool TakeAnswer(std::string& answer);
// Writes the device screen to a BMP file; installed by the device code.
void SetShotHandler(std::function<bool(const std::string&)> handler);

// An unattended run always ends: a box answered by its default that comes
// straight back (within kBoxRepeatGapMs, no command of the script run in
// between) kBoxRepeatsMax times in a row is a loop nobody can leave. The run
// is ended as a script that does not end is: an error line, exit 124. Every
// box answered by its default calls this with its text; only a run whose
// backend feeds the script (FeedScript) is ended.
enum { kBoxRepeatsMax = 100, kBoxRepeatGapMs = 250 };
void NoteDefaultAnswer(const std::string& text);

// "wait for N LINE" waits for N more transcript lines that start with LINE (a
// scan step's "click", a "speak"), at most kWaitForMaxMs of the device's time;
// then the script goes on, after an error line when they did not all come.
// On the device's time each such line wakes the script; with the host's time
// (the Qt window) it looks again every kWaitForSliceMs.
enum { kWaitForMaxMs = 60000, kWaitForSliceMs = 5 };

// A message box answered from the script (or by its default button); writes the
// transcript line. Returns a BoxAnswer.
int ScriptedMessageBox(const std::string& text, int buttons);
// The host's message box, or the script's answer when no host is installed.
int HostOrScriptedMessageBox(const std::string& text, const std::string& caption, int buttons, int icon);
// A file dialog answered from the script: "answer file PATH" chooses PATH,
// "answer cancel" (or no answer, the default) cancels. Writes the transcript
// line "file open|save "TITLE" -> "PATH"" (or "-> cancel").
bool ScriptedFileDialog(const FileDialogRequest& request, std::string& path);
// The filter (from 1) a scripted file takes: the starting one when its pattern
// fits the file's extension, else the first that fits, else the starting one.
int ScriptedFilter(const FileDialogRequest& request, const std::string& path);
// A dialog answered from the script: "answer ok" (or no answer, the default)
// keeps its selections, "answer cancel" cancels, "answer value TEXT" selects
// the entry of that text and takes OK. Writes the transcript line
// "dialog "TITLE" "SELECTED"... -> ok|cancel".
bool ScriptedDialog(DialogModel& model);

}  // namespace plat
