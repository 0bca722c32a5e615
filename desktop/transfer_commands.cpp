// The menu bar's memory-transfer and comm-port commands.
#include <string>

#include "comm/comm.h"
#include "comm/serial.h"
#include "desktop/desktop.h"
#include "menus/menu.h"
#include "platform/platform.h"

void MemoryTransferCommand() {
  // A device menu on the screen keeps it.
  if (menu_running) return;
  RunTransferMemoryMenu();
}

void SetCommPortCommand() {
  if (main_port.Open(comm_port_name, 57600, 1)) return;
  std::string text = "Can't open main comm port";
  if (!main_port.OpenError().empty()) text += "\n\n" + main_port.OpenError();
  if (plat::HaveHost()) plat::host().MessageBox(text, "", plat::BOX_OK, plat::BOX_ICON_NONE);
}
