// The Qt window comes from a module the program loads only to open its
// window: a copy of the program with no module beside it runs headless as
// before, and asked for its window names the missing or broken module on
// stderr and ends with 1.
#include <gtest/gtest.h>
#include <dlfcn.h>

#include <cmath>

#include <filesystem>
#include <fstream>

#include "support/runprog.h"
#include "support/testenv.h"

namespace {

namespace fs = std::filesystem;

TEST(QtModule, AMissingOrBrokenModuleIsNamedAndAHeadlessRunNeedsNone) {
#ifndef TESSARY_HAVE_QT
  GTEST_SKIP() << "built without the Qt backend";
#endif
  testenv::TempDataRoot scratch;
  const std::string bin = scratch.Host("tree/bin"), program = bin + "/tessary";
  fs::create_directories(bin);
  fs::copy_file(TESSARY_BIN, program);
  fs::permissions(program, fs::perms::owner_all);

  {
    SCOPED_TRACE("headless, no module");
    testenv::TempDataRoot root;
    auto r = testenv::RunTessary(root.path(), "quit\n", {}, true, {}, 60, program);
    EXPECT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
    EXPECT_TRUE(r.Has("exit 0")) << r.transcript;
    EXPECT_EQ(r.stderr_text.find("module"), std::string::npos) << r.stderr_text;
  }
  // A library that is not the module: the maths library this test links.
  Dl_info maths{};
  ASSERT_NE(::dladdr(reinterpret_cast<void*>(static_cast<double (*)(double)>(&::cos)), &maths), 0);
  const std::string beside = bin + "/tessary-qt.so";
  struct Case {
    const char* name;
    std::string module;  // what lies beside the program as tessary-qt.so: "" nothing, else a copy of that file
    std::string names, reason;
  } cases[] = {
      // Not beside the program: the installed tree's place, under its prefix.
      {"no module", "", scratch.Host("tree/"), "tessary-qt.so: cannot open shared object file: No such file or directory"},
      {"a module that is no library", scratch.Host("junk"), beside + ": ", "file too short"},
      {"a library that is not the module", maths.dli_fname, beside + ": ", "it has no tessary_make_qt_host"},
  };
  std::ofstream(scratch.Host("junk")) << "not a library\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.module.empty()) fs::copy_file(c.module, beside, fs::copy_options::overwrite_existing);
    testenv::TempDataRoot root;
    auto r = testenv::RunTessary(root.path(), "quit\n", {}, false, {"QT_QPA_PLATFORM=offscreen"}, 60, program);
    EXPECT_EQ(r.exit_code, 1) << r.transcript << r.stderr_text;
    const std::string line = "tessary: cannot load the window module " + c.names;
    EXPECT_NE(r.stderr_text.find(line), std::string::npos) << r.stderr_text;
    EXPECT_NE(r.stderr_text.find(c.reason + " (--headless runs without a window)\n"), std::string::npos) << r.stderr_text;
    EXPECT_FALSE(r.Contains("window ")) << r.transcript;
  }
}

}  // namespace
