// Every test program keeps its settings file in a folder of its own, removed at
// exit, so tests neither read nor write the settings of the user running them.
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

struct PrivateConfig {
  std::string dir;
  PrivateConfig() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tessary-config-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    dir = pattern;
    ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  }
  ~PrivateConfig() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

PrivateConfig private_config;

}  // namespace
