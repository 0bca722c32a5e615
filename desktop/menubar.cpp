// The desktop menu bar, in order, with the items that start grey.
#include "desktop/desktop.h"

namespace {

using plat::MenuItem;

MenuItem Cmd(uint32_t id, const char* text, bool grey = false) {
  MenuItem m;
  m.kind = MenuItem::Command;
  m.id = id;
  m.text = text;
  m.grey = grey;
  return m;
}

MenuItem Sep() {
  MenuItem m;
  m.kind = MenuItem::Separator;
  return m;
}

MenuItem Pop(const char* text, std::vector<MenuItem> items, bool grey = false) {
  MenuItem m;
  m.kind = MenuItem::Popup;
  m.text = text;
  m.grey = grey;
  m.items = std::move(items);
  return m;
}

std::vector<MenuItem> Build() {
  return {
      Pop("&File",
          {Cmd(32700, "&New...\tCtrl+N"), Cmd(32701, "&Open...\tCtrl+O"),
           Cmd(32702, "&Save...\tCtrl+S", true), Cmd(32703, "Save &and Open...", true), Sep(),
           Pop("&Preferences",
               {Cmd(32704, "Set &Graphics Program..."), Cmd(32705, "Set &Word Processor..."),
                Cmd(32706, "Set &Comm Port..."), Sep(), Cmd(32764, "Turn &Sequence Choices Off"),
                Cmd(32737, "&Turn Welcome Message Off"),
                Cmd(32726, "Turn &Vocabulary Output Labels Off")}),
           Sep(), Cmd(40001, "E&xit")}),
      Pop("&Edit",
          {Cmd(32707, "&Undo\tCtrl+Z"), Sep(), Cmd(32708, "Cu&t\tCtrl+X"), Cmd(32709, "&Copy\tCtrl+C"),
           Cmd(32710, "&Paste\tCtrl+V"), Cmd(32711, "Cle&ar\tDel"), Cmd(32712, "Select A&ll\tCtrl+A"),
           Sep(), Cmd(32713, "&Find...\tCtrl+F"), Cmd(32714, "Find &Next\tF3")},
          true),
      Pop("&Options",
          {Cmd(40002, "Go to &Toolbox\tF9"), Cmd(40004, "User &Defined Key #1\tF8"),
           Cmd(40005, "&User Defined Key #2\tF7"), Sep(), Cmd(40003, "&Hide Menu Bar\tF4")}),
      Pop("&Tools",
          {Cmd(32718, "&Memory Transfer (XFR)"), Cmd(32715, "Screen &Capture\tCtrl+G"),
           Pop("&Email",
               {Cmd(32716, "&Memory Transfer File (XFR)..."), Cmd(32721, "&Screen Capture File (BMP)..."),
                Cmd(32736, "&Vocabulary File (RTF)...")})}),
      Pop("&Vocabulary",
          {Cmd(32720, "Return to &Emulator\tF2", true),
           Pop("Vocabulary &Display Options",
               {Cmd(32722, "Core &Key Assignments"),
                Pop("&Core Vocabulary (Sequences)",
                    {Cmd(32730, "&Starts with..."), Cmd(32731, "&Ends with..."), Cmd(32732, "&Contains...")}),
                Pop("&Dynamic Activities",
                    {Cmd(32733, "&Starts with..."), Cmd(32734, "&Ends with..."), Cmd(32735, "&Contains...")}),
                Cmd(32728, "Specific &Activity..."), Cmd(32729, "Specific &Page...")}),
           Cmd(32724, "Look up &Vocabulary Location..."), Cmd(32727, "&Write with Icons")}),
      Pop("&Help",
          {Cmd(32739, "&Boardwright Help..."), Sep(), Cmd(32738, "&Welcome Message..."), Sep(),
           Cmd(40008, "&About Tessary/Mirelock Boardwright...")}),
  };
}

}  // namespace

const std::vector<plat::MenuItem>& DesktopMenuBar() {
  static const std::vector<plat::MenuItem> menu = Build();
  return menu;
}
