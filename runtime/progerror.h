// Program-error reporting: an internal check that fails is reported with its
// expression, source file and line, and execution goes on.
#pragma once

#include <cstdint>

int ProgramError(const char* expression, const char* file, int line);
int ShowProgramError(const char* expression, const char* path, const char* line_text);
// Inverts reporting_off and keeps the marker file "VOC\REPORTING.OFF" in step;
// returns the previous value.
int ToggleReporting();
void ReadReportingMarker();
// Reports raised on other threads wait for the GUI thread; it shows them when
// it handles MSG_PROGRAM_ERROR.
void MarkGuiThread();
void ShowQueuedProgramErrors();


extern int reporting_off;
extern int startup_flag;
// The on-screen error box waits for its keys: the PC's F1 and F2 reach its raw
// key reader instead of their usual commands.
extern int error_box_up;

// When set, every report goes here instead of to the screen (tests).
using ProgramErrorSink = void (*)(const char* expression, const char* file, int line);
extern ProgramErrorSink program_error_sink;

// DEV_ASSERT(expr) reports a false expr and yields its truth, so callers can
// guard what follows: if (!DEV_ASSERT(len > 0)) return;
#define DEV_ASSERT(expr) ((expr) ? true : (ProgramError(#expr, __FILE__, __LINE__), false))
// The same check reported as text: the expression by the name the device's
// reports give it, where the code spells it otherwise.
#define DEV_ASSERT_AS(expr, text) ((expr) ? true : (ProgramError(text, __FILE__, __LINE__), false))
