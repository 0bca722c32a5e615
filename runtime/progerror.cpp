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
#include "screen/screen.h"

int reporting_off = 0;
int startup_flag = 1;
ProgramErrorSink program_error_sink = nullptr;

namespace {

const char kMarker[] = "VOC\\REPORTING.OFF";
enum { BOX_X = 230, BOX_Y = 200, BOX_W = 340, BOX_H = 150, BOX_BG = 29, BOX_FG = 255, EXPR_SHOWN = 32 };

int drawing_box = 0;  // reports raised while the box is drawn are dropped
std::thread::id gui_thread;
bool gui_thread_known = false;

struct Pending {
  std::string expression, path, line;
};
std::mutex pending_m;
std::vector<Pending> pending;

const char* BaseName(const char* path) {
  const char* b = std::strrchr(path, '\\');
  const char* s = std::strrchr(path, '/');  // our own sources use slashes
  if (s && (!b || s > b)) b = s;
  return b ? b + 1 : path;
}

void DrawBox(const char* file, const char* line_text, const char* expression) {
  FillScreenRect(BOX_X, BOX_Y, BOX_X + BOX_W - 1, BOX_Y + BOX_H - 1, BOX_BG);
  const char* title = prompts[1094];
  DrawSmallText(400 - 4 * static_cast<int>(std::strlen(title)), 220, BOX_FG, BOX_BG, title, 0, 0);
  std::string f = std::string(prompts[1089]) + file;
  std::string l = std::string(prompts[1090]) + line_text;
  std::string e = std::string(prompts[1091]) + std::string(expression).substr(0, EXPR_SHOWN);
  DrawSmallText(250, 250, BOX_FG, BOX_BG, f.c_str(), 0, 0);
  DrawSmallText(250, 270, BOX_FG, BOX_BG, l.c_str(), 0, 0);
  DrawSmallText(250, 290, BOX_FG, BOX_BG, e.c_str(), 0, 0);
  DrawSmallText(250, 320, BOX_FG, BOX_BG, prompts[1093], 0, 0);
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
  if (program_error_sink) {
    program_error_sink(expression, path, std::atoi(line_text));
    return 0;
  }
  const char* file = BaseName(path);
  if (reporting_off || drawing_box) return 0;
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
  beneath.Save(BOX_X, BOX_Y, BOX_W, BOX_H);
  DrawBox(file, line_text, expression);
  box.Save(BOX_X, BOX_Y, BOX_W, BOX_H);
  drawing_box = 0;
  bool shown = true;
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
  beneath.Restore();
  FlushScreen();
  return 0;
}

void ShowQueuedProgramErrors() {
  std::vector<Pending> now;
  {
    std::lock_guard<std::mutex> l(pending_m);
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

void ReadReportingMarker() { reporting_off = plat::FileExists(kMarker); }
