#include "platform/posix/shared_lib.h"

#include <dlfcn.h>

#include <cstdio>

namespace plat {

void* OpenSharedLib(const char* soname, std::string& error) {
  // A name without a slash is searched for as the loader searches for the
  // program's own libraries.
  void* lib = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!lib) error = ::dlerror();
  return lib;
}

void CloseSharedLib(void* lib) { ::dlclose(lib); }

bool BindSharedLibFunction(void* lib, void (*&fn)(), const char* name, std::string& error) {
  ::dlerror();
  void* address = ::dlsym(lib, name);
  if (!address) {
    const char* why = ::dlerror();
    error = why ? why : std::string("no function ") + name;
    return false;
  }
  fn = reinterpret_cast<void (*)()>(address);
  return true;
}

void ReportSharedLibMissing(const char* without, const std::string& error) {
  std::fprintf(stderr, "tessary: %s: %s\n", without, error.c_str());
}

}  // namespace plat
