// tessary: the device program. Chooses the backend, prepares the data root and
// runs the device until it powers off.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/audio.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/headless/headless.h"
#include "platform/instance.h"
#include "platform/platform.h"
#include "platform/power.h"
#include "platform/serial.h"
#include "platform/script.h"
#include "platform/tts.h"
#include "runtime/devclock.h"
#include "runtime/progerror.h"
#include "runtime/timers.h"
#include "runtime/winmain.h"
#include "screen/labelfont.h"
#include "screen/screen.h"
#ifdef TESSARY_HAVE_QT
#include "platform/qt/qt_module.h"
#endif

namespace {

const char kUsage[] =
    "usage: tessary [--headless] [--data DIR] [--script FILE] [--transcript FILE]\n"
    "               [--screen WxH] [--audio-out FILE] [--audio-in FILE]\n"
    "               [--port NAME=DEVICE]... [--power-supply DIR] [--clock YYYY-MM-DDTHH:MM:SS]\n"
    "               [--real-time] [--help]\n"
    "  --headless         run without a window (scripted)\n"
    "  --data DIR         the data root (default $TESSARY_DATA, else $XDG_DATA_HOME/tessary)\n"
    "  --script FILE      drive the device from a script (the language: docs/scripts.md,\n"
    "                     installed as /usr/share/doc/tessary/docs/scripts.md.gz)\n"
    "  --transcript FILE  write what the device did to FILE (headless: default stdout)\n"
    "  --screen WxH       headless: the size of the pretended desktop screen\n"
    "  --audio-out FILE   headless: write the speech as a WAV file\n"
    "  --audio-in FILE    headless: the microphone hears this WAV file (16-bit or 8-bit PCM)\n"
    "  --clock TIME       headless: the host's local time at the start (it runs on from there)\n"
    "  --port NAME=DEVICE this run: port NAME (COM1..COM8, IOBOARD, HEADPTR, TRACKER) is DEVICE\n"
    "                     (infrared: IR a LIRC node or a file of mode2 words, IRSEND a file\n"
    "                     sends are appended to, IRLINK the infrared receiver's serial line)\n"
    "  --power-supply DIR the host's power_supply folder (default /sys/class/power_supply;\n"
    "                     headless: none, the device runs on mains)\n"
    "  --real-time        headless: the device's time is the host's (a scripted run keeps\n"
    "                     its own, which only the script's steps move on)\n";

struct Options {
  bool headless = false, real_time = false;
  std::string data, script, transcript, audio_out, audio_in, power_supply;
  std::vector<std::pair<std::string, std::string>> ports;
  int screen_w = 1024, screen_h = 768;
  bool clock = false;
  plat::LocalTime clock_start{};
};

// Whether t is a time the local clock shows: not one skipped when the clocks
// go forward (mktime moves such a time by the hour it lacks).
bool bExistsLocally(const plat::LocalTime& t) {
  std::tm tm{};
  tm.tm_year = t.year - 1900;
  tm.tm_mon = t.month - 1;
  tm.tm_mday = t.day;
  tm.tm_hour = t.hour;
  tm.tm_min = t.minute;
  tm.tm_sec = t.second;
  tm.tm_isdst = -1;
  if (std::mktime(&tm) == static_cast<std::time_t>(-1)) return false;
  return tm.tm_year == t.year - 1900 && tm.tm_mon == t.month - 1 && tm.tm_mday == t.day && tm.tm_hour == t.hour &&
         tm.tm_min == t.minute && tm.tm_sec == t.second;
}

// "YYYY-MM-DDTHH:MM:SS", a real date and a time the local clock shows.
bool ParseClock(const std::string& s, plat::LocalTime& t) {
  char extra = 0;
  t = {};
  if (s.size() != 19 || std::sscanf(s.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &t.year, &t.month, &t.day, &t.hour,
                                    &t.minute, &t.second, &extra) != 6)
    return false;
  return t.year >= 1970 && t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= DaysInMonth(t.year, t.month) &&
         t.hour < 24 && t.minute < 60 && t.second < 60 && t.hour >= 0 && t.minute >= 0 && t.second >= 0 &&
         bExistsLocally(t);
}

// Toolkit options (left to Qt) that take a value of their own.
bool bToolkitOptionWithValue(const std::string& a) {
  static const char* const kWithValue[] = {"-platform", "-platformpluginpath", "-platformtheme", "-plugin",
                                           "-style", "-stylesheet", "-session", "-display", "-geometry",
                                           "-qwindowgeometry", "-qwindowtitle", "-qwindowicon", "-title", "-name",
                                           "-visual", "-ncols", "-cmap", "-qmljsdebugger"};
  for (const char* o : kWithValue)
    if (a == o) return true;
  return false;
}

// False, with the reason, on anything it does not understand: an unknown
// option, an option without its value or with an empty one, a stray argument.
bool Parse(int argc, char** argv, Options& o, std::string& why) {
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) {
        why = a + " needs a value";
        return false;
      }
      if (!argv[i + 1][0]) {
        why = a + " with an empty value";
        return false;
      }
      out = argv[++i];
      return true;
    };
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    } else if (a == "--headless") {
      o.headless = true;
    } else if (a == "--real-time") {
      o.real_time = true;
    } else if (a == "--data") {
      if (!value(o.data)) return false;
    } else if (a == "--script") {
      if (!value(o.script)) return false;
    } else if (a == "--transcript") {
      if (!value(o.transcript)) return false;
    } else if (a == "--audio-out") {
      if (!value(o.audio_out)) return false;
    } else if (a == "--audio-in") {
      if (!value(o.audio_in)) return false;
    } else if (a == "--clock") {
      std::string s;
      if (!value(s)) return false;
      if (!ParseClock(s, o.clock_start)) {
        why = "--clock " + s + ": expected YYYY-MM-DDTHH:MM:SS, a date and a local time that exist";
        return false;
      }
      o.clock = true;
    } else if (a == "--port") {
      std::string s;
      if (!value(s)) return false;
      size_t eq = s.find('=');
      std::string name = s.substr(0, eq);
      if (eq == std::string::npos || eq + 1 == s.size() || !plat::bPortTableName(name)) {
        why = "--port " + s + ": expected NAME=DEVICE, NAME one of COM1..COM8, IOBOARD, HEADPTR, TRACKER, IR, IRSEND, IRLINK";
        return false;
      }
      o.ports.emplace_back(name, s.substr(eq + 1));
    } else if (a == "--power-supply") {
      if (!value(o.power_supply)) return false;
    } else if (a == "--screen") {
      std::string s;
      char extra = 0;
      if (!value(s)) return false;
      if (std::sscanf(s.c_str(), "%dx%d%c", &o.screen_w, &o.screen_h, &extra) != 2) {
        why = "--screen " + s + ": expected WxH";
        return false;
      }
    } else if (a.size() > 1 && a[0] == '-' && a[1] != '-') {
      // Left to the toolkit, with its value.
      if (bToolkitOptionWithValue(a) && ++i >= argc) {
        why = a + " needs a value";
        return false;
      }
    } else {
      why = (a.rfind("--", 0) == 0 ? "unknown option " : "unexpected argument ") + plat::Quote(a);
      return false;
    }
  }
  // The window plays the speech on the sound device; only a headless run captures it.
  if (!o.headless && !o.audio_out.empty()) {
    why = "--audio-out is for --headless runs (the window plays the speech)";
    return false;
  }
  return true;
}

// An output file must be writable where it is asked for; a run whose output
// would be lost is refused before it starts. Empty when it can be written.
std::string OutputFileProblem(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return "is a folder";
  size_t slash = path.find_last_of('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  if (::stat(folder.c_str(), &st) != 0) return "the folder " + folder + " does not exist";
  if (!S_ISDIR(st.st_mode)) return folder + " is not a folder";
  if (::access(folder.c_str(), W_OK) != 0) return "cannot write in " + folder + ": " + std::strerror(errno);
  return "";
}

// The folder of the running executable, with its final slash ("" when the
// system does not tell).
std::string ProgramFolder() {
  char exe[4096];
  ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return "";
  std::string bin(exe, static_cast<size_t>(n));
  bin.erase(bin.find_last_of('/') + 1);
  return bin;
}

// The shipped data: $TESSARY_SHIPPED_DATA, else share/tessary beside the
// folder of the executable (an installed or moved tree); the program of the
// build tree falls back to the source tree it was built from.
std::string ShippedData() {
  if (const char* d = std::getenv("TESSARY_SHIPPED_DATA"); d && *d) return d;
  std::string installed;
  if (std::string bin = ProgramFolder(); !bin.empty()) {
    installed = bin + "../share/tessary";
    struct stat st{};
    if (::stat(installed.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return installed;
  }
#ifdef TESSARY_SOURCE_DATA
  return TESSARY_SOURCE_DATA;
#else
  return installed;
#endif
}

#ifdef TESSARY_HAVE_QT
bool bIsFile(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The Qt window's host, from its module: beside the executable in the build
// tree, else where the install puts it relative to the executable. Only the
// executable's own place chooses the file, never a search path or the
// current folder. Null, with the reason on stderr, when it cannot be loaded.
std::unique_ptr<plat::Host> LoadQtHost(int& argc, char** argv) {
  const std::string bin = ProgramFolder();
  std::string module = bin + TESSARY_QT_MODULE, why = "the program's own folder is unknown";
  if (!bin.empty()) {
    if (!bIsFile(module))  // the executable's path has no links: ".." is its parent
      module = std::filesystem::path(bin + TESSARY_QT_MODULE_INSTALLED).lexically_normal().string();
    if (void* lib = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL)) {
      if (auto make = reinterpret_cast<QtHostFactory>(::dlsym(lib, TESSARY_QT_HOST_FACTORY)))
        return std::unique_ptr<plat::Host>(make(&argc, argv));
      why = std::string("it has no ") + TESSARY_QT_HOST_FACTORY;
    } else {
      why = ::dlerror();
      if (why.rfind(module + ": ", 0) == 0) why.erase(0, module.size() + 2);  // the file is named once
    }
  }
  std::fprintf(stderr, "tessary: cannot load the window module %s: %s (--headless runs without a window)\n",
               module.c_str(), why.c_str());
  return nullptr;
}
#endif

// The host the program shows itself through: headless, or the Qt window
// (null, with the reason on stderr, when there is none).
std::unique_ptr<plat::Host> MakeHost(const Options& o, int& argc, char** argv) {
  if (o.headless) return std::make_unique<plat::HeadlessHost>(o.screen_w, o.screen_h);
#ifdef TESSARY_HAVE_QT
  return LoadQtHost(argc, argv);
#else
  std::fputs("tessary: no desktop backend in this build; use --headless\n", stderr);
  return nullptr;
#endif
}

// A start that ends before the device runs: its transcript closes as every
// run's does, with the exit code.
int EndStart(int code) {
  plat::Transcript("exit " + std::to_string(code));
  plat::CloseTranscript();
  return code;
}

// A start that cannot go on ends: the line on stderr for scripts, and a box
// for the person who started the program. Exit code 1.
int StartFailure(plat::Host& host, const std::string& line, const std::string& box) {
  std::fprintf(stderr, "tessary: %s\n", line.c_str());
  plat::SetHost(&host);
  // The box names host folders as they are (UTF-8).
  host.MessageBox(box, "Tessary/Mirelock Boardwright", plat::BOX_OK, plat::BOX_ICON_ERROR | plat::BOX_TEXT_UTF8);
  plat::SetHost(nullptr);
  return EndStart(1);
}

// A data folder that cannot be used: the box names the folder and the
// system's reason.
int DataFolderFailure(plat::Host& host, const char* what, int error) {
  const std::string& dir = plat::DataRoot();
  return StartFailure(host, std::string(what) + " the data folder " + dir + ": " + std::strerror(error),
                      "Tessary cannot use its data folder\n" + dir + "\n" +
                          std::strerror(error) + ".\nThe program ends.");
}

// The files of the program's own data without which the device cannot start:
// its fonts, the list of its vocabularies and its toolbox.
const char* const kProgramFiles[] = {"Maps.def", "SYSTEM/FONT_SM.TRG", "SYSTEM/FONT_LG.TRG", "SYSTEM/FONT_XLG.TRG",
                                     "VOC/Default/Toolbox.xfr"};

// Whether the shipped data folder holds the program's own data.
bool bShippedDataFound(const std::string& shipped) {
  for (const char* f : kProgramFiles) {
    struct stat st{};
    if (::stat((shipped + "/" + f).c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) return false;
  }
  return true;
}

// Whether the data root holds them already, from an earlier start.
bool bDataRootHasProgramData() {
  for (std::string f : kProgramFiles) {
    std::replace(f.begin(), f.end(), '/', '\\');
    if (!plat::FileExists(f)) return false;
  }
  return true;
}

// A broken install (its data folder missing or empty) on a data root that
// was never filled: one box says what is missing, where it was looked for and
// how to mend the install; nothing is written, so the next start of a mended
// install fills the data root as a first start does.
int ProgramDataFailure(plat::Host& host, const std::string& shipped) {
  const std::string dir = std::filesystem::path(shipped).lexically_normal().string();
  const char* env = std::getenv("TESSARY_SHIPPED_DATA");
  const bool named = env && *env;
  return StartFailure(
      host,
      "the program's own data was not found in " + dir + (named ? " (TESSARY_SHIPPED_DATA)" : "") +
          ": reinstall the program, or set TESSARY_SHIPPED_DATA to the folder that holds it",
      "Tessary cannot find its own data: the device's fonts, toolbox and vocabularies.\nIt was looked for in\n" +
          dir + (named ? "\n(the folder TESSARY_SHIPPED_DATA names)" : "") +
          ".\nReinstall the program (for the package: sudo apt install --reinstall tessary), or set "
          "TESSARY_SHIPPED_DATA to the folder that holds it.\nThe program ends.");
}

// Ports given on the command line that cannot be reached are named at the
// start, as the device names the peripheral ports it cannot open; the device
// goes on and reports the port again when it is used.
void CheckPortOverrides(const Options& o) {
  for (const auto& [name, node] : o.ports) {
    if (name.rfind("COM", 0) != 0) continue;
    if (::access(node.c_str(), R_OK | W_OK) != 0)
      std::fprintf(stderr, "tessary: cannot open %s (%s): %s\n", name.c_str(), node.c_str(), std::strerror(errno));
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  std::string why;
  if (!Parse(argc, argv, o, why)) {
    std::fprintf(stderr, "tessary: %s\n", why.c_str());
    std::fputs(kUsage, stderr);
    return 2;
  }
  PrepareLabelFonts(nullptr);  // beside the data folder's checks and the loading
  if (!o.script.empty()) {
    std::string error;
    if (!plat::LoadScript(o.script, error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 2;
    }
    // A scripted headless run keeps the device's own time (platform/clock.h),
    // from before any thread of the device starts.
    if (o.headless && !o.real_time) plat::UseDeviceTime(true);
  }
  for (const auto& [option, path] :
       {std::pair{"--transcript", &o.transcript}, std::pair{"--audio-out", &o.audio_out}}) {
    if (path->empty()) continue;
    std::string problem = OutputFileProblem(*path);
    if (!problem.empty()) {
      std::fprintf(stderr, "tessary: %s %s: %s\n", option, path->c_str(), problem.c_str());
      return 2;
    }
  }
  plat::SetDataRoot(o.data.empty() ? plat::DefaultDataRoot() : o.data);
  // The host first: a start that cannot show its window ends (exit 1, the
  // reason on stderr) before it has touched any file.
  std::unique_ptr<plat::Host> host = MakeHost(o, argc, argv);
  if (!host) return 1;
  if ((o.headless || !o.transcript.empty()) && !plat::OpenTranscript(o.transcript)) {
    std::fprintf(stderr, "tessary: --transcript %s: %s\n", o.transcript.c_str(), std::strerror(errno));
    return 2;
  }
  if (!plat::CreateDataRoot()) return DataFolderFailure(*host, "cannot prepare", errno);
  switch (plat::ClaimInstance(plat::DataRoot())) {
    case plat::InstanceResult::OtherRunning:
      plat::Transcript("raise other");
      return EndStart(0);
    case plat::InstanceResult::Failed:
      return DataFolderFailure(*host, "cannot lock", errno);
    case plat::InstanceResult::First:
      break;
  }
  const std::string shipped = ShippedData();
  if (!bShippedDataFound(shipped)) {
    if (!bDataRootHasProgramData()) {
      plat::ReleaseInstance();
      return ProgramDataFailure(*host, shipped);
    }
    // The data root was filled by an earlier start: the device runs on it.
    std::fprintf(stderr, "tessary: the program's own data was not found in %s; the data folder's copy is used\n",
                 shipped.c_str());
  }
  // The speech engine's library is set up beside the rest of the start. A
  // thread made while it is being loaded waits for the loader: the tick thread
  // is made first (no timer runs before the device sets one).
  StartTimerThread();
  plat::EspeakPreparation speech_setup;
  // Seeded under the lock: a second start at the same moment raises this one
  // instead of copying beside it.
  if (!plat::SeedDataRoot(shipped)) {
    int error = errno;
    StopTimerThread();
    plat::ReleaseInstance();
    return DataFolderFailure(*host, "cannot prepare", error);
  }
  CheckPortOverrides(o);

  if (o.clock) {
    // The pretended host clock starts at the given time and runs on.
    int64_t start = CivilSeconds(o.clock_start), started = plat::Milliseconds();
    plat::SetClock([start, started] { return CivilTime(start + (plat::Milliseconds() - started) / 1000); });
  }
  plat::SetHost(host.get());
  for (const auto& [name, node] : o.ports) plat::SetSerialNodeOverride(name, node);
  plat::SetPowerSupplyFolder(!o.power_supply.empty() ? o.power_supply
                             : o.headless            ? ""
                                                     : "/sys/class/power_supply");
  // Sound: headless captures it; the desktop plays it on the sound device,
  // which the sound out opens on its own thread (keeping time silently when
  // there is none), so the start never waits for it.
  std::unique_ptr<plat::AudioSink> sink;
  if (o.headless) sink = std::make_unique<plat::CaptureSink>(o.audio_out, false);
  else sink = plat::MakeDeviceSink();
  plat::SetAudioOut(sink.get());
  // The microphone: headless hears the --audio-in file, if any.
  std::unique_ptr<plat::AudioSource> mic;
  if (o.headless) {
    if (!o.audio_in.empty()) mic = plat::MakeWavFileSource(o.audio_in);
  } else {
    mic = plat::MakeDeviceSource();
  }
  plat::SetAudioIn(mic.get());
  MarkGuiThread();
  std::unique_ptr<plat::TtsEngine> tts = plat::MakeEspeakEngine(sink.get());
  plat::SetTtsEngine(tts.get());
  plat::SetShotHandler([](const std::string& file) { return WriteScreenBmp(file.c_str()); });
  int r = WinMain();
  // The device normally ends the process in its power-off; here only when the
  // window could not be made.
  StopTimerThread();
  plat::ExitProcess(r ? 0 : 1);
}
