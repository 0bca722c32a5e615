// Libraries the program opens when it first needs them rather than at its
// start, so a start maps only what it uses. Each is a table of the functions
// the program calls, typed by the library's own header and bound once for the
// process.
#pragma once

#include <string>

namespace plat {

// Opens a library by its soname, found where the dynamic loader finds the
// libraries a program names, with every function bound at once. Null, with
// the reason in error, when it cannot be opened.
void* OpenSharedLib(const char* soname, std::string& error);
void CloseSharedLib(void* lib);

// Binds fn to the function name in lib; false, with the reason in error,
// when lib has none.
bool BindSharedLibFunction(void* lib, void (*&fn)(), const char* name, std::string& error);
template <class F>
bool BindSharedLibFunction(void* lib, F*& fn, const char* name, std::string& error) {
  void (*any)() = nullptr;
  if (!BindSharedLibFunction(lib, any, name, error)) return false;
  fn = reinterpret_cast<F*>(any);
  return true;
}

// A table's member for the function f of the library's header.
#define TESSARY_SHARED_LIB_MEMBER(f) decltype(&::f) f = nullptr;
// In the bind_all(lib) of LoadSharedLibTable below: "&& binds the member f".
#define TESSARY_SHARED_LIB_BIND(f) &&BindSharedLibFunction(lib, f, #f, error)

// Loads Table (its members the functions of one library, by name) from the
// library soname: false, with the reason in error and the table left empty,
// when the library or one of the functions is missing. bind_all(lib) binds
// every member by BindSharedLibFunction.
template <class Table, class BindAll>
bool LoadSharedLibTable(Table& table, const char* soname, std::string& error, BindAll bind_all) {
  void* lib = OpenSharedLib(soname, error);
  if (lib && bind_all(lib)) return true;
  table = Table{};
  if (lib) CloseSharedLib(lib);
  return false;
}

// Writes to stderr why a library the program uses cannot be loaded and
// what the user is left without.
void ReportSharedLibMissing(const char* without, const std::string& error);

// The process's table of a library, loaded from Table::kSoname on the first
// call, by whichever thread calls first (the others wait for it); null when
// the library cannot be loaded, the reason reported then.
template <class Table>
const Table* SharedLibTable() {
  static const Table* const loaded = []() -> const Table* {
    static Table table;
    std::string error;
    if (table.Load(Table::kSoname, error)) return &table;
    ReportSharedLibMissing(Table::kWithout, error);
    return nullptr;
  }();
  return loaded;
}

}  // namespace plat
