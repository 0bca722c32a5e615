/*
 * Reports failed checks and lets the program go on. A report goes to the sink when one is set;
 * otherwise it is dropped while reporting is off, queued when another thread than the GUI thread
 * raised it, or shown at once: as a host message box during startup, as a box drawn on the device
 * screen afterwards. Queued reports later run through the same path on the GUI thread.
 */
#include "runtime/progerror.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "input/keys.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "runtime/idle.h"
#include "runtime/prompts.h"
#include "runtime/winmain.h"
#include "screen/labelfont.h"
#include "screen/lcd.h"
#include "screen/screen.h"

int reporting_off = 0;
int startup_flag = 1;
ProgramErrorSink program_error_sink = nullptr;
int error_box_up = 0;

namespace {

const char kMarker[] = "VOC\\REPORTING.OFF";
enum { BOX_X = 230, BOX_Y = 200, BOX_W = 340, BOX_H = 150, BOX_BG = 29, BOX_FG = 255, EXPR_SHOWN = 32 };
enum { FALLBACK_FONT = 2 };  // the 13-pixel label font, closest to the 8 x 12 device font

int drawing_box = 0;  // reports raised while the box is drawn are dropped
std::thread::id gui_thread;
bool gui_thread_known = false;

// Owns copies of the texts, because ProgramError passes the line number in a buffer on its stack
// that is gone before the GUI thread shows the report.
struct Pending {
  std::string expression, path, line;
};
std::mutex pending_m;
std::vector<Pending> pending;

const char* BaseName(const char* path) {
  const char* b = std::strrchr(path, '\\');
  const char* s = std::strrchr(path, '/');  // our own sources use slashes
  // The later of the two separators wins, so a path that mixes both still yields only what follows
  // the last one.
  if (s && (!b || s > b)) b = s;
  return b ? b + 1 : path;
}

// One line of the box in the small device font; without it (a damaged
// SYSTEM\FONT_SM.TRG) in the small label font, so the text always shows.
void DrawBoxLine(int x, int y, const char* text, bool centred) {
  if (bBitmapFontReady(FONT_SMALL)) {
    // 400 is the middle of the box (230 + 340 / 2) and a character is 8 pixels wide, so each one
    // moves the start left by 4: ten characters run from 360 to 440.
    int at = centred ? 400 - 4 * static_cast<int>(std::strlen(text)) : x;
    DrawSmallText(at, y, BOX_FG, BOX_BG, text, 0, 0);
    return;
  }
  LabelRECT r = {centred ? BOX_X : x, y - 2, BOX_X + BOX_W - (centred ? 0 : 4), y + 14};
  DrawLabel(BOX_BG, BOX_FG, FALLBACK_FONT, text, &r, DT_SINGLELINE | DT_NOPREFIX | (centred ? DT_CENTER : 0), -1);
}

void DrawBox(const char* file, const char* line_text, const char* expression) {
  FillScreenRect(BOX_X, BOX_Y, BOX_X + BOX_W - 1, BOX_Y + BOX_H - 1, BOX_BG);
  std::string f = std::string(prompts[1089]) + file;
  std::string l = std::string(prompts[1090]) + line_text;
  std::string e = std::string(prompts[1091]) + std::string(expression).substr(0, EXPR_SHOWN);
  DrawBoxLine(0, 220, prompts[1094], true);
  DrawBoxLine(250, 250, f.c_str(), false);
  DrawBoxLine(250, 270, l.c_str(), false);
  DrawBoxLine(250, 290, e.c_str(), false);
  DrawBoxLine(250, 320, prompts[1093], false);
  FlushScreen();
}

}  // namespace

void MarkGuiThread() {
  gui_thread = std::this_thread::get_id();
  gui_thread_known = true;
}

int ProgramError(const char* expression, const char* file, int line) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", line);
  return ShowProgramError(expression, file, text);
}

int ShowProgramError(const char* expression, const char* path, const char* line_text) {
  // The sink comes before every filter, so it also gets reports while reporting is off, and on the
  // thread that raised them.
  if (program_error_sink) {
    program_error_sink(expression, path, std::atoi(line_text));
    return 0;
  }
  const char* file = BaseName(path);
  if (reporting_off || drawing_box) return 0;
  // Until MarkGuiThread has run, any thread counts as the GUI thread and shows its report
  // directly.
  if (gui_thread_known && std::this_thread::get_id() != gui_thread) {
    // Never draw or wait on the tick or a receive thread: hand it over.
    {
      std::lock_guard<std::mutex> l(pending_m);
      pending.push_back({expression, path, line_text});
    }
    plat::PostMessage(plat::MSG_PROGRAM_ERROR);
    return 0;
  }
  plat::Transcript("error " + plat::Quote(std::string(file) + ":" + line_text + " " + expression));
  if (startup_flag) {
    char text[1024];
    std::snprintf(text, sizeof text,
                  "File: %s\nLine: %s\nExpr: %s\n\nSomething very bad has happened.\nDo you want to keep running anyway?",
                  path, line_text, expression);
    int answer = plat::HaveHost() ? plat::host().MessageBox(text, "Program Error!", plat::BOX_YESNOCANCEL,
                                                            plat::BOX_ICON_ERROR)
                                  : plat::ANSWER_YES;
    if (answer == plat::ANSWER_NO) Shutdown(0, 0);
    return 0;
  }
  drawing_box = 1;
  CSavedArea beneath, box;
  // The screen beneath is saved before the box is drawn and the finished box after it, so
  // KEY_USER2 can swap the two without drawing again.
  beneath.Save(BOX_X, BOX_Y, BOX_W, BOX_H);
  DrawBox(file, line_text, expression);
  box.Save(BOX_X, BOX_Y, BOX_W, BOX_H);
  drawing_box = 0;
  bool shown = true;
  // A report raised while this box waits can put up a second one; restoring the earlier value
  // keeps the flag set for the box still waiting below.
  int outer_box = error_box_up;
  error_box_up = 1;
  for (;;) {
    PumpMessage(100, 1);
    int k = PollKeyRaw();
    if (k == KEY_TOOLS) break;
    if (k == KEY_USER1) {
      if (!reporting_off) ToggleReporting();
      break;
    }
    if (k == KEY_USER2) {
      shown = !shown;
      (shown ? box : beneath).Restore();
      FlushScreen();
    } else if (k == KEY_OFF) {
      Shutdown(0, 0);
    }
  }
  error_box_up = outer_box;
  beneath.Restore();
  FlushScreen();
  return 0;
}

void ShowQueuedProgramErrors() {
  std::vector<Pending> now;
  {
    std::lock_guard<std::mutex> l(pending_m);
    // The queue is emptied under the mutex but shown after its release: a box waits for keys, and
    // other threads must be able to queue reports meanwhile.
    now.swap(pending);
  }
  for (const Pending& p : now) ShowProgramError(p.expression.c_str(), p.path.c_str(), p.line.c_str());
}

int ToggleReporting() {
  int previous = reporting_off;
  if (reporting_off) plat::DeleteDeviceFile(kMarker);
  else plat::CreateEmptyFile(kMarker);
  reporting_off = !reporting_off;
  return previous;
}

// Only the presence of the marker counts, not its contents; this is how the choice made in
// ToggleReporting outlasts a restart.
void ReadReportingMarker() { reporting_off = plat::FileExists(kMarker); }
