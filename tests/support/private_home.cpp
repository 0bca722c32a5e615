// Every test program runs in a home of its own, removed at exit: HOME and the
// XDG folders (data, settings, cache, state, runtime) point into a new
// temporary folder before any test runs, so no test reads or writes the data
// root, the preferences or any other file of the account running it (nor
// finds a help file or a vocabulary that a real start left there). The
// programs a test starts inherit it unless the test gives them their own.
// The rest of what the program reads from the environment is the tests' own
// too: no sound server (a test that plays on one names its own), no display
// (a window test names its desktop), one locale and one time zone, and none of
// the program's own variables; a test that wants another value sets it.
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

// Whether the program, or a library it loads, reads the variable name.
bool bReadByTheProgram(const std::string& name) {
  static const char* const kNames[] = {
      "PULSE_SERVER", "ALSA_CONFIG_PATH", "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM",
      "LANG",         "LANGUAGE",         "TZ",      "TESSARY_DATA",    "TESSARY_SHIPPED_DATA"};
  // The libraries' own families (PulseAudio's client, the C library's locale)
  // and the program's test hooks (a file call that fails, a kill at a step).
  static const char* const kPrefixes[] = {"PULSE_", "LC_", "TESSARY_TEST_"};
  for (const char* n : kNames)
    if (name == n) return true;
  for (const char* p : kPrefixes)
    if (name.rfind(p, 0) == 0 && name != "TESSARY_TEST_PACKAGE_DIR") return true;
  return false;
}

struct PrivateHome {
  std::string dir;
  PrivateHome() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tessary-home-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    dir = pattern;
    const std::string home = dir + "/home";
    struct Folder {
      const char* variable;
      std::string path;
    };
    for (const Folder& f : {Folder{"HOME", home}, Folder{"XDG_CONFIG_HOME", home + "/.config"},
                            Folder{"XDG_DATA_HOME", home + "/.local/share"}, Folder{"XDG_CACHE_HOME", home + "/.cache"},
                            Folder{"XDG_STATE_HOME", home + "/.local/state"}, Folder{"XDG_RUNTIME_DIR", dir + "/run"}}) {
      std::error_code ec;
      std::filesystem::create_directories(f.path, ec);
      if (ec || ::chmod(f.path.c_str(), 0700) != 0) std::abort();
      ::setenv(f.variable, f.path.c_str(), 1);
    }
    std::vector<std::string> names;
    for (char** e = environ; *e; e++)
      if (const char* eq = std::strchr(*e, '='); eq && bReadByTheProgram(std::string(*e, eq - *e)))
        names.emplace_back(*e, eq - *e);
    for (const std::string& name : names) ::unsetenv(name.c_str());
    // No server is started for a client that finds none.
    const std::string pulse = dir + "/pulse-client.conf";
    std::ofstream(pulse) << "autospawn = no\n";
    ::setenv("PULSE_CLIENTCONFIG", pulse.c_str(), 1);
    ::setenv("LANG", "C.UTF-8", 1);
    ::setenv("TZ", "UTC", 1);
  }
  ~PrivateHome() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

PrivateHome private_home;

}  // namespace
