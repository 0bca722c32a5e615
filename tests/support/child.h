// A piece of a test run in a child process of its own, so that what it sets
// for the process (the file layer's test hooks, counted from their setting)
// ends with it.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "support/testenv.h"

namespace testenv {

// Runs body in a child; what it returns (what it found wrong, "" for
// nothing) comes back through a file beside scratch's root.
inline std::string InChild(const TempDataRoot& scratch, const std::function<std::string()>& body) {
  const std::string report = scratch.path() + "-report";
  const pid_t child = ::fork();
  if (child < 0) return "no child";
  if (child == 0) {
    const std::string wrong = body();
    std::ofstream(report) << wrong;
    ::_exit(0);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the child died";
  std::ifstream in(report);
  std::string wrong((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  std::remove(report.c_str());
  return wrong;
}

}  // namespace testenv
