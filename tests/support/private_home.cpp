// Every test program runs in a home of its own, removed at exit: HOME and the
// XDG folders (data, settings, cache, state, runtime) point into a new
// temporary folder before any test runs, so no test reads or writes the data
// root, the preferences or any other file of the account running it (nor
// finds a help file or a vocabulary that a real start left there). The
// programs a test starts inherit it unless the test gives them their own.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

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
    // The account's own data root, named outside the XDG folders.
    ::unsetenv("TESSARY_DATA");
  }
  ~PrivateHome() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

PrivateHome private_home;

}  // namespace
