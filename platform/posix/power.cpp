// The host's power supply through sysfs: each entry of the folder has a
// "type" (Battery, Mains, USB, ...); a battery gives "capacity", "status"
// and "capacity_level", a mains supply "online".
#include "platform/power.h"

#include <dirent.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <vector>

#include "platform/platform.h"

namespace plat {

namespace {

bool ReadWord(const std::string& path, std::string& out) {
  std::ifstream f(path);
  if (!f || !(f >> out)) return false;
  return true;
}

std::mutex g_m;
std::string g_folder;
PowerReading g_last;
std::atomic<int64_t> g_next_read{0};

}  // namespace

PowerReading ReadPowerSupply(const std::string& folder) {
  PowerReading r;
  if (folder.empty()) return r;
  DIR* d = ::opendir(folder.c_str());
  if (!d) return r;
  std::vector<std::string> entries;
  while (dirent* e = ::readdir(d))
    if (e->d_name[0] != '.') entries.push_back(e->d_name);
  ::closedir(d);
  bool mains_online = false;
  for (const std::string& name : entries) {
    std::string base = folder + "/" + name + "/", type;
    if (!ReadWord(base + "type", type)) continue;
    if (type == "Mains") {
      std::string online;
      if (ReadWord(base + "online", online) && online == "1") mains_online = true;
      continue;
    }
    if (type != "Battery" || r.battery) continue;
    std::string capacity, state, level;
    if (!ReadWord(base + "capacity", capacity) || !ReadWord(base + "status", state)) continue;
    char* end = nullptr;
    long p = std::strtol(capacity.c_str(), &end, 10);
    if (end == capacity.c_str() || *end || p < 0 || p > 100) continue;
    r.battery = true;
    r.percent = static_cast<int>(p);
    r.discharging = state == "Discharging";
    r.critical = ReadWord(base + "capacity_level", level) && level == "Critical";
  }
  // Mains on: whatever the battery says, it does not drain.
  if (mains_online) r.discharging = false;
  if (!r.battery) r = PowerReading{};
  return r;
}

void SetPowerSupplyFolder(const std::string& folder) {
  std::lock_guard<std::mutex> l(g_m);
  g_folder = folder;
  g_last = PowerReading{};
  g_next_read = 0;
}

PowerReading HostPower() {
  int64_t now = Milliseconds();
  std::lock_guard<std::mutex> l(g_m);
  if (now >= g_next_read.load(std::memory_order_relaxed)) {
    g_last = ReadPowerSupply(g_folder);
    g_next_read = now + POWER_READ_MS;
  }
  return g_last;
}

}  // namespace plat
