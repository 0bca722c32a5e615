#include "platform/settings.h"

#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <vector>

#include <unistd.h>

namespace plat {

namespace {

std::mutex g_m;
std::string g_path;

std::string Escape(const std::string& s) {
  std::string o;
  for (char c : s) {
    if (c == '\\') o += "\\\\";
    else if (c == '\n') o += "\\n";
    else if (c == '=') o += "\\e";
    else o += c;
  }
  return o;
}

std::string Unescape(const std::string& s) {
  std::string o;
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      char n = s[++i];
      o += n == 'n' ? '\n' : n == 'e' ? '=' : n;
    } else {
      o += s[i];
    }
  }
  return o;
}

// The most of a settings file that is read: its keys and recent files take
// a few kilobytes.
constexpr size_t kSettingsFileMax = 1u << 20;

// The last whole read of each file, under g_m: a read that fails after one
// that passed (a disk error of a moment) gives what the file held then, not
// the defaults for that one lookup.
std::map<std::string, std::map<std::string, std::string>> g_last_read;

// The lines of a key=value file; *error says why a file that is there could
// not be read (a read error, too large, not a file), else 0.
std::map<std::string, std::string> LoadFile(const std::string& path, int* error = nullptr) {
  std::map<std::string, std::string> m;
  std::vector<uint8_t> bytes;
  const bool read = ReadHostFile(path, bytes, kSettingsFileMax);
  const int e = read || errno == ENOENT ? 0 : errno;
  if (error) *error = e;
  if (e) {
    auto last = g_last_read.find(path);
    return last != g_last_read.end() ? last->second : m;
  }
  for (size_t at = 0; at < bytes.size();) {
    size_t end = at;
    while (end < bytes.size() && bytes[end] != '\n') end++;
    const std::string line(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(end));
    at = end + 1;
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    m[Unescape(line.substr(0, eq))] = Unescape(line.substr(eq + 1));
  }
  if (read) g_last_read[path] = m;
  else g_last_read.erase(path);  // no file: its keys are gone
  return m;
}

// The first reason a read of the settings file failed, for the start to tell.
int g_first_error = 0;

std::map<std::string, std::string> Load(int* error = nullptr) {
  int e = 0;
  auto m = LoadFile(SettingsFile(), &e);
  if (e && !g_first_error) g_first_error = e;
  if (error) *error = e;
  return m;
}

// The preferences name the user's files: their folder and file are the
// account's own (0700, 0600), as the XDG base directory rules ask.
bool Store(const std::map<std::string, std::string>& m) {
  std::string path = SettingsFile();
  MakePrivateFolders(std::filesystem::path(path).parent_path().string());
  std::string tmp = path + ".tmp~";
  std::string text;
  for (auto& [k, v] : m) text += Escape(k) + '=' + Escape(v) + '\n';
  int fd = OpenFreshHostFile(tmp, true);
  if (fd < 0) return false;
  bool ok = true;
  for (size_t done = 0; ok && done < text.size();) {
    ssize_t w = ::write(fd, text.data() + done, text.size() - done);
    if (w < 0 && errno == EINTR) continue;
    ok = w > 0;
    if (ok) done += static_cast<size_t>(w);
  }
  ok = ::close(fd) == 0 && ok;
  if (!ok) {
    ::unlink(tmp.c_str());
    return false;
  }
  return std::rename(tmp.c_str(), path.c_str()) == 0;
}

}  // namespace

void SetSettingsFile(const std::string& path) {
  std::lock_guard<std::mutex> l(g_m);
  g_path = path;
}

namespace {

std::string ConfigHome() { return XdgBaseFolder("XDG_CONFIG_HOME", ".config"); }

// The value of NAME in user-dirs.dirs: NAME="$HOME/folder" or NAME="/folder",
// shell-quoted; "" when it is not there.
std::string UserDir(const std::string& name, const std::string& home) {
  std::vector<uint8_t> bytes;
  ReadHostFile(ConfigHome() + "/user-dirs.dirs", bytes, 1u << 20);
  std::string line, found;
  for (size_t from = 0, end; from < bytes.size(); from = end + 1) {
    for (end = from; end < bytes.size() && bytes[end] != '\n';) end++;
    line.assign(bytes.begin() + static_cast<long>(from), bytes.begin() + static_cast<long>(end));
    size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line.compare(at, name.size() + 2, name + "=\"") != 0) continue;
    std::string value;
    size_t i = at + name.size() + 2;
    for (; i < line.size() && line[i] != '"'; i++) {
      if (line[i] == '\\' && i + 1 < line.size()) i++;
      value += line[i];
    }
    if (i >= line.size()) continue;  // no closing quote
    if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/')) value = home + value.substr(5);
    if (!value.empty() && value[0] == '/') found = value;  // the last line of the name counts, as in a shell
  }
  return found;
}

}  // namespace

std::string SettingsFile() {
  if (!g_path.empty()) return g_path;
  return ConfigHome() + "/tessary/settings.ini";
}

std::string UserDocumentsDir() {
  const std::string home = HomeFolder();
  if (home.empty()) return "";
  std::string dir = UserDir("XDG_DOCUMENTS_DIR", home);
  struct stat st;
  if (dir.empty() || ::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return home;
  return dir;
}

bool GetSetting(const std::string& key, std::string& value) {
  std::lock_guard<std::mutex> l(g_m);
  auto m = Load();
  auto it = m.find(key);
  if (it == m.end()) {
    // What the user has not set comes from the shipped defaults.
    if (DataRoot().empty()) return false;
    std::optional<std::string> shipped = ResolvePath(kSettingsDefaultsFile);
    if (!shipped) return false;
    m = LoadFile(*shipped);
    it = m.find(key);
    if (it == m.end()) return false;
  }
  value = it->second;
  return true;
}

// A change is written over the file only when the file could be read: one
// that could not keeps every setting it holds.
bool SetSetting(const std::string& key, const std::string& value) {
  std::lock_guard<std::mutex> l(g_m);
  int error = 0;
  auto m = Load(&error);
  if (error) {
    errno = error;
    return false;
  }
  m[key] = value;
  return Store(m);
}

bool SettingsWritable() {
  std::filesystem::path p(SettingsFile());
  std::error_code ec;
  // The file itself, else the nearest folder that exists: it must take a new entry.
  if (std::filesystem::exists(p, ec)) return std::filesystem::is_regular_file(p, ec) && ::access(p.c_str(), W_OK) == 0;
  for (p = p.parent_path(); !p.empty(); p = p.parent_path()) {
    if (std::filesystem::exists(p, ec)) return std::filesystem::is_directory(p, ec) && ::access(p.c_str(), W_OK) == 0;
    if (p == p.root_path()) break;
  }
  return false;
}

int SettingsReadError() {
  std::lock_guard<std::mutex> l(g_m);
  int error = 0;
  Load(&error);
  return error ? error : g_first_error;
}

bool DeleteSetting(const std::string& key) {
  std::lock_guard<std::mutex> l(g_m);
  int error = 0;
  auto m = Load(&error);
  if (error || !m.erase(key)) return false;
  return Store(m);
}

}  // namespace plat
