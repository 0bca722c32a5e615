#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace plat {

namespace {

std::string g_root;

bool IsDir(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0;
}

int FoldAscii(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

bool EqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++)
    if (FoldAscii(static_cast<unsigned char>(a[i])) != FoldAscii(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Splits a device path into its components; false when it may not be used.
bool SplitDevicePath(const std::string& path, std::vector<std::string>& parts) {
  if (path.empty()) return false;
  if (path[0] == '\\' || path[0] == '/') return false;  // absolute
  if (path.size() >= 2 && path[1] == ':') return false;  // drive letter
  std::string cur;
  auto flush = [&]() -> bool {
    if (cur.empty() || cur == ".") {
      cur.clear();
      return true;
    }
    if (cur == "..") return false;
    parts.push_back(DeviceToHostName(cur));
    cur.clear();
    return true;
  };
  for (char c : path) {
    if (c == '\\' || c == '/') {
      if (!flush()) return false;
    } else if (c == '\0') {
      return false;
    } else {
      cur += c;
    }
  }
  if (!flush()) return false;
  return !parts.empty();
}

// Finds name inside dir, case-insensitively; the exact name wins.
std::string FindComponent(const std::string& dir, const std::string& name) {
  if (Exists(dir + "/" + name)) return name;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return name;
  std::string found = name;
  while (dirent* e = ::readdir(d)) {
    if (EqualNoCase(e->d_name, name)) {
      found = e->d_name;
      break;
    }
  }
  ::closedir(d);
  return found;
}

std::optional<std::string> Resolve(const std::string& device_path, bool create_dirs) {
  std::vector<std::string> parts;
  if (!SplitDevicePath(device_path, parts)) return std::nullopt;
  std::string p = DataRoot();
  for (size_t i = 0; i < parts.size(); i++) {
    std::string comp = FindComponent(p, parts[i]);
    p += "/" + comp;
    if (create_dirs && i + 1 < parts.size() && !IsDir(p)) {
      if (::mkdir(p.c_str(), 0755) != 0 && errno != EEXIST) return std::nullopt;
    }
  }
  return p;
}

constexpr const char* kTempSuffix = ".tmp~";

// Writes bytes to a temporary file beside path, flushes it and renames it over
// path; on failure the temporary file is removed and errno says why. With
// die_halfway the process is killed after half the bytes (the seeding's test
// hook).
bool WriteHostAtomic(const std::string& path, const void* data, size_t size, bool die_halfway) {
  std::string tmp = path + kTempSuffix;
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const char* b = static_cast<const char*>(data);
  size_t left = size;
  bool ok = true;
  while (left > 0) {
    size_t part = die_halfway ? (size + 1) / 2 : left;
    ssize_t w = ::write(fd, b, part < left ? part : left);
    if (w < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    b += w;
    left -= static_cast<size_t>(w);
    if (die_halfway) ::kill(::getpid(), SIGKILL);
  }
  if (ok && ::fsync(fd) != 0) ok = false;
  int saved = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) {
    ok = false;
    saved = errno;
  }
  if (!ok) {
    ::unlink(tmp.c_str());
    errno = saved;
  }
  return ok;
}

std::string LastComponent(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Renames path to the first free name of path.bad, path.bad2, ...; the new
// name's last component, or "" (errno set).
std::string MoveAsideHost(const std::string& path) {
  for (int i = 1; i < 100; i++) {
    std::string to = path + ".bad" + (i > 1 ? std::to_string(i) : "");
    int r = ::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
    if (r != 0 && (errno == EINVAL || errno == ENOSYS)) {
      // A file system without the no-replace rename: look first.
      struct stat st;
      if (::lstat(to.c_str(), &st) == 0) continue;
      r = ::rename(path.c_str(), to.c_str());
    }
    if (r == 0) return LastComponent(to);
    if (errno != EEXIST) return "";
  }
  errno = EEXIST;
  return "";
}

long long HostFileSize(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

bool ReadHostFile(const std::string& path, std::string& out) {
  out.clear();
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

bool EndsWithNoCase(const std::string& s, const char* tail) {
  size_t n = std::strlen(tail);
  return s.size() >= n && EqualNoCase(s.substr(s.size() - n), tail);
}

// Whether a transfer file ends with its end line ("end", then line breaks).
bool HasXfrEnd(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  char buf[64];
  long size = 0;
  if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
  long from = size > static_cast<long>(sizeof buf) ? size - static_cast<long>(sizeof buf) : 0;
  size_t n = std::fseek(f, from, SEEK_SET) == 0 ? std::fread(buf, 1, sizeof buf, f) : 0;
  std::fclose(f);
  std::string tail(buf, n);
  while (!tail.empty() && (tail.back() == '\r' || tail.back() == '\n' || tail.back() == ' ')) tail.pop_back();
  if (!EndsWithNoCase(tail, "end")) return false;
  return tail.size() == 3 || tail[tail.size() - 4] == '\n' || tail[tail.size() - 4] == '\r';
}

// Whether the data root's copy of a shipped file is fit for use: not empty, a
// font of the shipped font's size, a transfer file with its end line.
bool SoundCopy(const std::string& shipped, const std::string& copy) {
  long long size = HostFileSize(copy);
  if (size <= 0) return false;
  if (EndsWithNoCase(copy, ".TRG")) return size == HostFileSize(shipped);
  if (EndsWithNoCase(copy, ".xfr")) return HasXfrEnd(copy) || !HasXfrEnd(shipped);
  return true;
}

}  // namespace

std::string DefaultDataRoot() {
  if (const char* d = std::getenv("TESSARY_DATA"); d && *d) return d;
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) return std::string(x) + "/tessary";
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : ".") + "/.local/share/tessary";
}

void SetDataRoot(const std::string& dir) {
  g_root = dir;
  while (g_root.size() > 1 && g_root.back() == '/') g_root.pop_back();
}

const std::string& DataRoot() {
  if (g_root.empty()) g_root = DefaultDataRoot();
  return g_root;
}

bool CreateDataRoot() {
  // Made folder by folder: a second program creating the same folders at the
  // same moment is no failure.
  const std::string& root = DataRoot();
  for (size_t i = 1; i <= root.size(); i++) {
    if (i < root.size() && root[i] != '/') continue;
    std::string p = root.substr(0, i);
    if (::mkdir(p.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  if (!IsDir(root)) {
    errno = ENOTDIR;
    return false;
  }
  return true;
}

bool SeedDataRoot(const std::string& shipped) {
  namespace fs = std::filesystem;
  if (!CreateDataRoot()) return false;
  std::error_code ec;
  if (!fs::is_directory(shipped, ec)) return true;  // nothing shipped: a bare root is fine
  // Test hook: the Nth copy dies halfway through, as a first start killed
  // during the copy would.
  const char* kill_env = std::getenv("TESSARY_TEST_SEED_KILL");
  int kill_at = kill_env ? std::atoi(kill_env) : 0;
  int copies = 0;
  for (auto it = fs::recursive_directory_iterator(shipped, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    fs::path rel = fs::relative(it->path(), shipped, ec);
    if (ec) return false;
    std::string device = rel.generic_string();
    if (it->is_directory(ec)) {
      auto dir = Resolve(device, true);
      if (!dir || (!IsDir(*dir) && ::mkdir(dir->c_str(), 0755) != 0 && errno != EEXIST)) return false;
      continue;
    }
    if (!it->is_regular_file(ec)) continue;
    auto target = Resolve(device, true);
    if (!target) return false;
    std::string from = it->path().string();
    if (Exists(*target)) {
      ::unlink((*target + kTempSuffix).c_str());  // left by a copy that was cut short
      if (IsDir(*target) || SoundCopy(from, *target)) continue;
      if (HostFileSize(*target) > 0 && MoveAsideHost(*target).empty()) return false;
    }
    std::string bytes;
    if (!ReadHostFile(from, bytes)) return false;
    if (!WriteHostAtomic(*target, bytes.data(), bytes.size(), ++copies == kill_at)) return false;
  }
  return !ec;
}

std::optional<std::string> ResolvePath(const std::string& device_path) {
  return Resolve(device_path, false);
}

std::optional<std::string> ResolveForWrite(const std::string& device_path) {
  return Resolve(device_path, true);
}

bool IsSafeName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name)
    if (c == '\\' || c == '/' || c == ':' || c == '\0') return false;
  return true;
}

std::string DeviceToHostName(const std::string& device) {
  std::string out;
  for (unsigned char c : device) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string HostToDeviceName(const std::string& host) {
  std::string out;
  for (size_t i = 0; i < host.size(); i++) {
    unsigned char c = static_cast<unsigned char>(host[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if ((c & 0xE0) == 0xC0 && i + 1 < host.size() && c <= 0xC3) {
      out += static_cast<char>(((c & 0x1F) << 6) | (static_cast<unsigned char>(host[i + 1]) & 0x3F));
      i++;
    } else {
      out += '_';  // outside the device character set
      while (i + 1 < host.size() && (static_cast<unsigned char>(host[i + 1]) & 0xC0) == 0x80) i++;
    }
  }
  return out;
}

bool FileExists(const std::string& device_path) {
  auto p = ResolvePath(device_path);
  return p && Exists(*p) && !IsDir(*p);
}

bool ReadWholeFile(const std::string& device_path, std::vector<uint8_t>& out) {
  out.clear();
  auto p = ResolvePath(device_path);
  if (!p) return false;
  FILE* f = std::fopen(p->c_str(), "rb");
  if (!f) return false;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

bool WriteFileAtomic(const std::string& device_path, const void* data, size_t size) {
  errno = 0;
  auto p = ResolveForWrite(device_path);
  if (!p) {
    if (!errno) errno = EINVAL;
    return false;
  }
  return WriteHostAtomic(*p, data, size, false);
}

std::string MoveAside(const std::string& device_path) {
  auto p = ResolvePath(device_path);
  if (!p) {
    errno = EINVAL;
    return "";
  }
  return MoveAsideHost(*p);
}

bool DeleteDeviceFile(const std::string& device_path) {
  auto p = ResolvePath(device_path);
  return p && ::unlink(p->c_str()) == 0;
}

bool CreateEmptyFile(const std::string& device_path) {
  return WriteFileAtomic(device_path, "", 0);
}

}  // namespace plat
