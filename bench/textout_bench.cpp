// Text output through a pseudo-terminal: a long message goes into the transmit
// ring and the receive thread sends it byte by byte; the other end reads it.
// A pseudo-terminal has no line rate, so the limit, measured alternately with
// it, is the same bytes written to the same node opened and configured the
// same way by the host's own serial layer, and read at the other end.
#include <benchmark/benchmark.h>
#include <pty.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/pairs.h"
#include "bench/scratch.h"
#include "comm/comm.h"
#include "comm/serial.h"
#include "platform/files.h"
#include "platform/serial.h"
#include "platform/settings.h"
#include "runtime/buffers.h"
#include "runtime/globals.h"
#include "runtime/progerror.h"
#include "runtime/status.h"

namespace {

namespace fs = std::filesystem;

void Quiet(const char*, const char*, int) {}

// The settings (where COM1 is mapped) and the data root in a folder of this run.
struct RunFolder : ScratchFolder {
  RunFolder() : ScratchFolder("textout") {
    plat::SetDataRoot(path);
    plat::SetSettingsFile(path + "/settings.ini");
  }
};

// Reads n bytes at the terminal's other end; false when it ends first.
bool ReadAll(int master, size_t n) {
  char buf[4096];
  size_t got = 0;
  while (got < n) {
    ssize_t r = ::read(master, buf, sizeof buf);
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

void BM_TextOutput(benchmark::State& state) {
  RunFolder folder;
  program_error_sink = Quiet;
  InitBufferPools();
  int master = -1, slave = -1;
  char name[128];
  if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) {
    state.SkipWithError("no pseudo-terminal");
    return;
  }
  ::close(slave);
  plat::SetSetting(plat::SerialNodeKey("COM1"), name);
  std::snprintf(comm_port_name, sizeof comm_port_name, "COM1");
  status = StatusSTRUCT{};
  status.set_output_on(1);
  status.set_baud(static_cast<int>(state.range(0)));
  const std::string text(4000, 'x');
  bool ok = true;
  auto device = [&] {
    ok = ok && SerialOutputText(text.data(), static_cast<int>(text.size()), 0) == 1 && ReadAll(master, text.size());
  };
  auto limit = [&] {
    // The port is the device's between its runs: closed for the limit's, opened again by the next text.
    main_port.Close(1);
    std::string why;
    std::unique_ptr<plat::SerialDevice> port = plat::OpenSerialDevice(name, &why);
    ok = ok && port && port->Configure(baud_tab[state.range(0)], 8) &&
         port->Write(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size())) &&
         ReadAll(master, text.size());
  };
  Pairs pairs;
  for (auto _ : state) {
    pairs.Run(state, 1, device, limit);
    if (!ok) {
      state.SkipWithError("the text was not sent");
      break;
    }
  }
  main_port.Close(1);
  ::close(master);
  pairs.Report(state, 1e3, "ms");
  state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_TextOutput)->Arg(5)->Arg(9)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

}  // namespace
