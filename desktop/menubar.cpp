// The desktop menu bar, in order, with the items that start grey.
#include "desktop/commands.h"
#include "desktop/desktop.h"

namespace {

using plat::MenuItem;

// Builds the desktop's menu bar as a tree of plain menu items: small helpers make commands,
// separators and popups, Build nests them in the order they appear, and DesktopMenuBar hands out
// the finished tree. The tree describes the starting state only; it holds ids, labels and grey
// flags but no handlers.
MenuItem Cmd(uint32_t id, const char* text, bool grey = false) {
  MenuItem m;
  m.kind = MenuItem::Command;
  m.id = id;
  m.text = text;
  m.grey = grey;
  return m;
}

// A separator needs only its kind; id, text and grey flag keep their defaults.
MenuItem Sep() {
  MenuItem m;
  m.kind = MenuItem::Separator;
  return m;
}

// Takes the items by value, so the vector made from a braced list can be moved into the popup.
// Popups get no id, as they are not commands, and can hold further popups.
MenuItem Pop(const char* text, std::vector<MenuItem> items, bool grey = false) {
  MenuItem m;
  m.kind = MenuItem::Popup;
  m.text = text;
  m.grey = grey;
  m.items = std::move(items);
  return m;
}

std::vector<MenuItem> Build() {
  // A closing true makes an item start grey: Save, Save and Open, and the return command. For Edit
  // it greys the popup itself and leaves its items' own flags unset. The part of a label after the
  // tab only shows a shortcut; nothing here binds the key, so a changed shortcut must be changed
  // in both places.
  return {
      Pop("&File",
          {Cmd(CMD_NEW, "&New...\tCtrl+N"), Cmd(CMD_OPEN, "&Open...\tCtrl+O"),
           Cmd(CMD_SAVE, "&Save...\tCtrl+S", true), Cmd(CMD_SAVE_AND_OPEN, "Save &and Open...", true), Sep(),
           Pop("&Preferences",
               {Cmd(CMD_SET_GRAPHICS_PROGRAM, "Set &Graphics Program..."), Cmd(CMD_SET_WORD_PROCESSOR, "Set &Word Processor..."),
                Cmd(CMD_SET_COMM_PORT, "Set &Comm Port..."), Sep(), Cmd(CMD_TOGGLE_SEQUENCE_CHOICES, "Turn &Sequence Choices Off"),
                Cmd(CMD_TOGGLE_WELCOME, "&Turn Welcome Message Off"),
                Cmd(CMD_TOGGLE_OUTPUT_LABELS, "Turn &Vocabulary Output Labels Off")}),
           Sep(), Cmd(CMD_EXIT, "E&xit")}),
      Pop("&Edit",
          {Cmd(CMD_UNDO, "&Undo\tCtrl+Z"), Sep(), Cmd(CMD_CUT, "Cu&t\tCtrl+X"), Cmd(CMD_COPY, "&Copy\tCtrl+C"),
           Cmd(CMD_PASTE, "&Paste\tCtrl+V"), Cmd(CMD_CLEAR, "Cle&ar\tDel"), Cmd(CMD_SELECT_ALL, "Select A&ll\tCtrl+A"),
           Sep(), Cmd(CMD_FIND, "&Find...\tCtrl+F"), Cmd(CMD_FIND_NEXT, "Find &Next\tF3")},
          true),
      Pop("&Options",
          {Cmd(CMD_GO_TO_TOOLBOX, "Go to &Toolbox\tF9"), Cmd(CMD_USER_KEY_1, "User &Defined Key #1\tF8"),
           Cmd(CMD_USER_KEY_2, "&User Defined Key #2\tF7"), Sep(), Cmd(CMD_TOGGLE_MENU_BAR, "&Hide Menu Bar\tF4")}),
      Pop("&Tools",
          {Cmd(CMD_MEMORY_TRANSFER, "&Memory Transfer (XFR)"), Cmd(CMD_SCREEN_CAPTURE, "Screen &Capture\tCtrl+G"),
           Pop("&Email",
               {Cmd(CMD_MAIL_XFR_FILE, "&Memory Transfer File (XFR)..."), Cmd(CMD_MAIL_SCREEN_CAPTURE, "&Screen Capture File (BMP)..."),
                Cmd(CMD_MAIL_VOCABULARY_FILE, "&Vocabulary File (RTF)...")})}),
      Pop("&Vocabulary",
          {Cmd(CMD_RETURN_TO_DEVICE, "Return to &Emulator\tF2", true),
           Pop("Vocabulary &Display Options",
               {Cmd(CMD_VIEW_CORE_KEYS, "Core &Key Assignments"),
                Pop("&Core Vocabulary (Sequences)",
                    {Cmd(CMD_CORE_STARTS_WITH, "&Starts with..."), Cmd(CMD_CORE_ENDS_WITH, "&Ends with..."), Cmd(CMD_CORE_CONTAINS, "&Contains...")}),
                Pop("&Dynamic Activities",
                    {Cmd(CMD_DYNAMIC_STARTS_WITH, "&Starts with..."), Cmd(CMD_DYNAMIC_ENDS_WITH, "&Ends with..."), Cmd(CMD_DYNAMIC_CONTAINS, "&Contains...")}),
                Cmd(CMD_VIEW_ACTIVITY, "Specific &Activity..."), Cmd(CMD_VIEW_PAGE, "Specific &Page..."),
                Cmd(CMD_LOOK_UP_LOCATION, "Look up &Vocabulary Location..."), Cmd(CMD_WRITE_WITH_ICONS, "&Write with Icons")})}),
      Pop("&Help",
          {Cmd(CMD_HELP, "&Boardwright Help..."), Sep(), Cmd(CMD_WELCOME_MESSAGE, "&Welcome Message..."), Sep(),
           Cmd(CMD_ABOUT, "&About Tessary/Mirelock Boardwright...")}),
  };
}

}  // namespace

const std::vector<plat::MenuItem>& DesktopMenuBar() {
  // Built on the first call and kept until the program ends, so callers may hold on to the
  // reference. It is const: later changes to labels or grey states do not show up here.
  static const std::vector<plat::MenuItem> menu = Build();
  return menu;
}
