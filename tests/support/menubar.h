// Every command the desktop menu bar and its keys give, as a user can choose it.
#pragma once

#include <functional>
#include <vector>

#include "desktop/commands.h"
#include "desktop/desktop.h"
#include "platform/platform.h"

namespace testenv {

inline std::vector<int> MenuBarCommands() {
  std::vector<int> ids;
  std::function<void(const std::vector<plat::MenuItem>&)> walk = [&](const std::vector<plat::MenuItem>& items) {
    for (const plat::MenuItem& m : items) {
      if (m.kind == plat::MenuItem::Command) ids.push_back(static_cast<int>(m.id));
      if (m.kind == plat::MenuItem::Popup) walk(m.items);
    }
  };
  walk(DesktopMenuBar());
  // Not on the bar: the second memory-transfer item and the setup key's (F10).
  ids.push_back(CMD_MEMORY_TRANSFER_2);
  ids.push_back(CMD_SETUP_KEY);
  return ids;
}

}  // namespace testenv
