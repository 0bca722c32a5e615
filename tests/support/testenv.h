// Shared test helpers: a fresh data root, a spy on program errors.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace testenv {

// A new empty folder under the system temporary folder, removed at destruction;
// installs itself as the data root.
class TempDataRoot {
 public:
  TempDataRoot();
  ~TempDataRoot();
  const std::string& path() const { return path_; }
  // Host path of a device-relative path inside the root (no case folding).
  std::string Host(const std::string& rel) const;
  void Write(const std::string& rel, const std::string& bytes) const;
  std::string Read(const std::string& rel) const;  // "" when missing
  bool Exists(const std::string& rel) const;

 private:
  std::string path_;
};

// Copies the folder from into to, folders, files and (with links) links as
// they are, overwriting; what is neither (the socket a killed run leaves in its
// data root, a pipe) is left out, as a copy of a data root leaves it out.
void CopyTree(const std::string& from, const std::string& to, bool links = false);

struct Report {
  std::string expression, file;
  int line;
};

// Collects every program error raised while it lives.
class ErrorSpy {
 public:
  ErrorSpy();
  ~ErrorSpy();
  const std::vector<Report>& reports() const;
  bool Saw(const std::string& expression) const;
  void Clear();
};

// Releases every software timer, as at power-on.
void FreeAllTimers();

// Every regular file under the host folder dir with its bytes, by path
// relative to it; and the paths whose bytes differ between two such trees, or
// that only one has ("" when none).
using FileTree = std::map<std::string, std::string>;
FileTree ReadFileTree(const std::string& dir);
std::string TreeDifferences(const FileTree& a, const FileTree& b);

// Sets a host file's last-write time to noon (local time) of a day.
bool SetModifiedDate(const std::string& host_path, int year, int month, int day);

}  // namespace testenv
