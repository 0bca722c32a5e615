// The host's power supply, from the kernel's power_supply class folder: a
// battery's capacity, whether it drains, whether it is critical, and whether
// mains power is on. A host with no readable battery runs on mains.
#pragma once

#include <string>

namespace plat {

struct PowerReading {
  bool battery = false;      // a battery was read
  int percent = 100;         // 0..100
  bool discharging = false;  // the battery drains (no mains)
  bool critical = false;     // its capacity_level says Critical
};

// Reads a power_supply folder now (its entries BAT0, AC, ...). Text that
// cannot be read or understood counts as no battery.
PowerReading ReadPowerSupply(const std::string& folder);

// The folder the device reads ("" none: mains); the default is none.
void SetPowerSupplyFolder(const std::string& folder);
// The host's state, read again at most every POWER_READ_MS.
constexpr int POWER_READ_MS = 10000;
PowerReading HostPower();

}  // namespace plat
