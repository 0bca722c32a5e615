// The host's power supply through sysfs: each entry of the folder has a
// "type" (Battery, Mains, USB, ...); a battery gives "capacity", "status"
// and "capacity_level", a mains supply "online".
#include "platform/power.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <vector>

#include "platform/platform.h"

namespace plat {

namespace {

// The first word of a small regular file. Opened without blocking and read
// only when it is a regular file, so a pipe or a device in an entry's place
// cannot hold the start.
bool ReadWord(const std::string& path, std::string& out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  char buf[64];
  ssize_t n = -1;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
    while ((n = ::read(fd, buf, sizeof buf)) < 0 && errno == EINTR) {
    }
  ::close(fd);
  if (n <= 0) return false;
  std::istringstream words(std::string(buf, static_cast<size_t>(n)));
  return static_cast<bool>(words >> out);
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
