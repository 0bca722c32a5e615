/*
 * Gives a test its own folder on disk as the data root, and helpers to fill, copy, date and
 * compare folders. File access through TempDataRoot goes by way of Host, so tests can use the
 * device's backslash paths. ErrorSpy hooks the global error sink and gathers reports in one list
 * shared by the whole process, so only one spy should live at a time.
 */
#include "support/testenv.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/files.h"
#include "runtime/progerror.h"
#include "runtime/timers.h"

namespace testenv {

namespace fs = std::filesystem;

TempDataRoot::TempDataRoot() {
  std::string tmpl = (fs::temp_directory_path() / "tessary-test-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's, so it needs a writable buffer ending in a null
  // byte.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  char* d = ::mkdtemp(buf.data());
  path_ = d ? d : tmpl;
  plat::SetDataRoot(path_);
}

TempDataRoot::~TempDataRoot() {
  // With an error code, remove_all does not throw on a file system error; an exception leaving a
  // destructor would end the test program.
  std::error_code ec;
  fs::remove_all(path_, ec);
  fs::remove_all(path_ + ".run", ec);  // where RunTessary keeps its script and transcript
}

FileTree ReadFileTree(const std::string& dir) {
  FileTree out;
  for (auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    out[fs::relative(e.path(), dir).string()] = bytes.str();
  }
  return out;
}

std::string TreeDifferences(const FileTree& a, const FileTree& b) {
  std::string out;
  for (const auto& [path, bytes] : a)
    if (!b.count(path) || b.at(path) != bytes) out += path + " ";
  // This pass adds only paths missing from a, so a changed file is named once: {x:1, y:2} against
  // {x:1, y:3, z:4} gives "y z ".
  for (const auto& [path, bytes] : b)
    if (!a.count(path)) out += path + " ";
  return out;
}

std::string TempDataRoot::Host(const std::string& rel) const {
  std::string r = rel;
  for (char& c : r)
    if (c == '\\') c = '/';
  return path_ + "/" + r;
}

void TempDataRoot::Write(const std::string& rel, const std::string& bytes) const {
  fs::path p = Host(rel);
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string TempDataRoot::Read(const std::string& rel) const {
  std::ifstream in(Host(rel), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool TempDataRoot::Exists(const std::string& rel) const { return fs::exists(Host(rel)); }

namespace {
std::vector<Report> g_reports;
void Sink(const char* e, const char* f, int l) { g_reports.push_back({e ? e : "", f ? f : "", l}); }
}  // namespace

ErrorSpy::ErrorSpy() {
  g_reports.clear();
  program_error_sink = Sink;
}
ErrorSpy::~ErrorSpy() { program_error_sink = nullptr; }
const std::vector<Report>& ErrorSpy::reports() const { return g_reports; }
bool ErrorSpy::Saw(const std::string& e) const {
  for (const Report& r : g_reports)
    if (r.expression.find(e) != std::string::npos) return true;
  return false;
}
void ErrorSpy::Clear() { g_reports.clear(); }

void FreeAllTimers() {
  for (int i = 0; i < TIMERS; i++) {
    // FreeTimer gets the address of a copy, so nothing it writes there can disturb the loop
    // counter.
    int t = i;
    FreeTimer(&t);
  }
}

bool SetModifiedDate(const std::string& host_path, int year, int month, int day) {
  std::tm when{};
  // tm counts years from 1900 and months from 0: 5 March 2024 becomes 124, 2, 5.
  when.tm_year = year - 1900;
  when.tm_mon = month - 1;
  when.tm_mday = day;
  when.tm_hour = 12;
  // A negative value lets mktime work out daylight saving time for that day.
  when.tm_isdst = -1;
  const std::time_t t = std::mktime(&when);
  timespec times[2] = {{t, 0}, {t, 0}};
  return ::utimensat(AT_FDCWD, host_path.c_str(), times, 0) == 0;
}

void CopyTree(const std::string& from, const std::string& to, bool links) {
  fs::create_directories(to);
  for (auto it = fs::recursive_directory_iterator(from); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path target = fs::path(to) / fs::relative(it->path(), from);
    // symlink_status describes the link itself, not what it points to.
    const fs::file_status st = it->symlink_status();
    if (fs::is_symlink(st) && links) {
      // copy_symlink fails when the target exists, so an earlier copy is removed first.
      fs::remove(target);
      fs::copy_symlink(it->path(), target);
    } else if (fs::is_directory(st) || (!links && fs::is_symlink(st) && fs::is_directory(it->status()))) {
      fs::create_directories(target);
    } else if (fs::is_regular_file(st) || (!links && fs::is_symlink(st) && fs::is_regular_file(it->status()))) {
      fs::copy_file(it->path(), target, fs::copy_options::overwrite_existing);
    }
  }
}

}  // namespace testenv
