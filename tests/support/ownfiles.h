// The program's own files at the data root as an intruder or a damaged disk
// could leave them: a journal of a batch and a list of temporary files, made
// by hand.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace testenv {

inline const char* const kJournalFile = ".tessary-batch-journal~";
inline const char* const kTemporaryList = ".tessary-temporary-files~";

// A whole journal: a line per change ("R PATH" a rename of PATH.tmp~ over
// PATH, "D PATH" a deletion, written as the letter, the path's length, ':',
// the path), then the count and the check of the lines.
inline std::string HandMadeJournal(const std::vector<std::string>& changes) {
  std::string lines;
  for (const std::string& c : changes)
    lines += c.substr(0, 1) + std::to_string(c.size() - 2) + ":" + c.substr(2) + "\n";
  uint64_t h = 1469598103934665603ull;
  for (unsigned char b : lines) h = (h ^ b) * 1099511628211ull;
  char end[64];
  std::snprintf(end, sizeof end, "E%zu:%016llx\n", changes.size(), static_cast<unsigned long long>(h));
  return lines + end;
}

// A list of temporary files: a record for each path.
inline std::string HandMadeList(const std::vector<std::string>& paths) {
  std::string out;
  for (const std::string& p : paths) out += std::to_string(p.size()) + ":" + p + "\n";
  return out;
}

}  // namespace testenv
