// The built program started under a 1 GiB address-space limit (four times
// what a headless start maps), as a hostile environment may set one.
#pragma once

#include <sys/stat.h>

#include <string>

#include <gtest/gtest.h>

#include "support/testenv.h"

namespace testenv {

// A script in scratch that starts the program under the limit: its path, to
// pass as RunTessary's program.
inline std::string LimitedProgram(const TempDataRoot& scratch) {
  const std::string limited = scratch.Host("limited-tessary");
#ifdef TESSARY_SANITIZED
  // The sanitizers reserve terabytes of address space: no limit applies there.
  const std::string limit;
#else
  const std::string limit = "ulimit -v 1048576 || exit 3\n";
#endif
  scratch.Write("limited-tessary", "#!/bin/sh\n" + limit + "exec " TESSARY_BIN " \"$@\"\n");
  EXPECT_EQ(::chmod(limited.c_str(), 0755), 0);
  return limited;
}

}  // namespace testenv
