#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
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

bool SeedDataRoot(const std::string& shipped) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(DataRoot(), ec);
  if (ec) return false;
  if (!fs::is_directory(shipped, ec)) return true;  // nothing shipped: a bare root is fine
  for (auto it = fs::recursive_directory_iterator(shipped, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    fs::path rel = fs::relative(it->path(), shipped, ec);
    if (ec) return false;
    fs::path target = fs::path(DataRoot()) / rel;
    if (it->is_directory()) {
      fs::create_directories(target, ec);
    } else if (!fs::exists(target)) {
      fs::copy_file(it->path(), target, ec);
    }
    if (ec) return false;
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
  auto p = ResolveForWrite(device_path);
  if (!p) return false;
  std::string tmp = *p + ".tmp~";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const char* b = static_cast<const char*>(data);
  size_t left = size;
  bool ok = true;
  while (left > 0) {
    ssize_t w = ::write(fd, b, left);
    if (w < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    b += w;
    left -= static_cast<size_t>(w);
  }
  if (ok && ::fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(tmp.c_str(), p->c_str()) != 0) ok = false;
  if (!ok) ::unlink(tmp.c_str());
  return ok;
}

bool DeleteDeviceFile(const std::string& device_path) {
  auto p = ResolvePath(device_path);
  return p && ::unlink(p->c_str()) == 0;
}

bool CreateEmptyFile(const std::string& device_path) {
  return WriteFileAtomic(device_path, "", 0);
}

}  // namespace plat
