// Help, the manual and the lesson viewer: tool help ("{T025 B}" .. "{T025 E}")
// and menu help ("{M1032 B}", items "{M1032:2}", "{M1032 E}") from
// HELP\TESSARY.HLP, the on-line manual HELP\TESSARY.MAN ("{Document B}", its
// contents "{Contents BC}" .. "{Contents EC}" with "{C12}" after entry 12 and
// where section 12 starts) and the lesson plan HELP\LESSON.TXT ("{Lesson B}",
// "{Contents BP}", "{P3}"). A line holding both braces is a marker, never
// shown; the text line after one is a heading.
#pragma once

#include <string>
#include <vector>

#include "menus/menu.h"

enum {
  HELP_LINE_MAX = 128,     // bytes of a line as read
  HELP_PAGES = 2048,       // page table entries (the last one ends it)
  HELP_SPEECH_SIZE = 10240,
  HELP_CONTENTS = 512,     // contents entries, and section targets
  HELP_FIND_MAX = 51,
};

// The Help key was pressed before the tool key whose help is asked for: the
// next ShowHelp explains that key (also ONLINE-MANUAL and LESSON-PLAN).
extern int help_key_pending;

// Allocates the buffers once (with allocate) and clears them.
void InitHelpBuffers(int allocate);
void FreeHelpBuffers();
// Help for a function code (help_type), or for a menu (its help topic) and
// item (index + 1, 0 the menu itself); ONLINE-MANUAL (30) and LESSON-PLAN (90)
// open the manual and the lesson plan. A missing file or topic is told once
// ("No Help available"). Returns 1 when something was shown.
int ShowHelp(int help_type, int menu, int item);
// While a help menu runs, the message lines show its title. Otherwise on shows
// "Select the key you want HELP for." and off puts the lines back.
void HelpTitle(int on);

// Finds the open file's topic and builds its page table (and with contents the
// contents and section tables). 0, or -1 when the topic is not there.
int IndexHelpTopic(int withContents);
// Draws the page that holds the file offset: 0, or -1 when there is none.
int ShowHelpPage(int offset);
void SpeakHelpPage(int offset);
// Searches the find text from after the last match, wrapping once. 1 found.
int FindInHelp();
void HelpTopicMenu();
void EnterManualMode();

extern const MenuSTRUCT help_menu, manual_menu;
extern const int help_menu_items, manual_menu_items;

// What the viewer shows, for tests and the benchmark.
struct HelpView {
  bool open = false;
  int page = 0, page_count = 0, lines_per_page = 0, item_page = -1;
  int contents_count = 0, selection = 0, in_contents = 0;
  int match_offset = -1, match_column = 0;
  std::vector<std::string> rows;  // the rows drawn last
  std::vector<int> page_starts;
};
HelpView CurrentHelpView();
// Opens a help file (a device path) at a topic, as ShowHelp does, without
// running a menu: the result of IndexHelpTopic, -1 also when the file is missing.
int OpenHelpForTest(const char* path, char kind, const char* key, const char* item_key, int large_font);
void SetHelpFindText(const char* text, int scopeAll);
void SetHelpContentsMode(int on, int selection);
void CloseHelpForTest();
