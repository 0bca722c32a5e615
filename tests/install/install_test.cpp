// The program as a Linux desktop installs it: `cmake --install` into a staging
// folder (DESTDIR), the tree moved elsewhere and run with the source tree's
// data hidden; the desktop entry, icon and metadata checked by the desktop's
// own validators; the Debian package's files and dependencies read back with
// dpkg-deb.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/mounts.h"
#include "support/runprog.h"
#include "support/testenv.h"

namespace {

namespace fs = std::filesystem;

const std::string kSourceData = TESSARY_SOURCE_DIR "/data";
const char kDesktopFile[] = "share/applications/org.tessary.tessary.desktop";
const char kMetainfoFile[] = "share/metainfo/org.tessary.tessary.metainfo.xml";
const int kIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

struct Output {
  int code = -1;
  std::string text;  // stdout and stderr
};

// Runs a shell command line.
Output Shell(const std::string& command) {
  Output o;
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (!p) return o;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) o.text.append(buf, n);
  int status = ::pclose(p);
  o.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return o;
}

std::string ReadHost(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The files of a tree, as paths relative to it.
std::set<std::string> FilesUnder(const std::string& dir) {
  std::set<std::string> out;
  for (auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) out.insert(fs::relative(e.path(), dir).generic_string());
  return out;
}

// Installs the build into DESTDIR=stage with the prefix; the installed tree.
std::string Install(const std::string& stage, const std::string& prefix) {
  Output o = Shell("DESTDIR=" + stage + " cmake --install " TESSARY_BUILD_DIR " --prefix " + prefix);
  EXPECT_EQ(o.code, 0) << o.text;
  return stage + prefix;
}

// An installed tree, moved away from where it was installed, runs on its own
// data: the source tree's data folder is hidden under an empty file system,
// no shipped-data folder is named, and the program seeds a new data folder
// from the installed copy and starts. The environment still overrides.
TEST(InstalledTree, RunsMovedWithTheSourceDataHidden) {
  testenv::TempDataRoot scratch;
  const std::string installed = Install(scratch.Host("stage"), "/opt/tessary");
  const std::string moved = scratch.Host("moved");
  fs::rename(installed, moved);
  const std::string program = moved + "/bin/tessary", shipped = moved + "/share/tessary";
  ASSERT_EQ(::access(program.c_str(), X_OK), 0);

  testenv::Mounts mounts;
  if (::geteuid() != 0 || !mounts.Tmpfs(kSourceData, "1m"))
    GTEST_SKIP() << "the source tree's data folder cannot be hidden here (needs root and a mount namespace)";
  ASSERT_TRUE(fs::is_empty(kSourceData));

  testenv::TempDataRoot root;
  auto r = testenv::RunTessary(root.path(), "wait 300\nquit\n", {}, true, {"TESSARY_SHIPPED_DATA="}, 60, program);
  EXPECT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_TRUE(r.Has("window 800x600 \"Tessary/Mirelock Boardwright - Apr 25 2005\"")) << r.transcript;
  EXPECT_TRUE(r.Has("exit 0")) << r.transcript;
  EXPECT_FALSE(r.Contains("error ")) << r.transcript;
  EXPECT_FALSE(r.Contains("box ")) << r.transcript;
  const std::set<std::string> files = FilesUnder(shipped);
  EXPECT_GT(files.size(), 500u);
  for (const std::string& f : files) EXPECT_TRUE(root.Read(f) == ReadHost(shipped + "/" + f)) << f;

  // TESSARY_SHIPPED_DATA names another shipped tree: that one is copied.
  const std::string other = scratch.Host("other");
  fs::copy(shipped, other, fs::copy_options::recursive);
  std::ofstream(other + "/VOC/MARK.TXT") << "from the other tree";
  testenv::TempDataRoot root2;
  r = testenv::RunTessary(root2.path(), "quit\n", {}, true, {"TESSARY_SHIPPED_DATA=" + other}, 60, program);
  EXPECT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_EQ(root2.Read("VOC/MARK.TXT"), "from the other tree");
}

// The installed program links no Qt library: it loads its window module from
// the installed library folder, found from the executable's own place, when it
// opens its window; also after the tree has moved.
TEST(InstalledTree, OpensItsWindowFromTheInstalledModule) {
#ifndef TESSARY_HAVE_QT
  GTEST_SKIP() << "built without the Qt backend";
#endif
  testenv::TempDataRoot scratch;
  const std::string installed = Install(scratch.Host("stage"), "/opt/tessary");
  const std::string moved = scratch.Host("moved");
  fs::rename(installed, moved);
  std::vector<std::string> modules;
  for (const std::string& f : FilesUnder(moved))
    if (fs::path(f).filename() == "tessary-qt.so") modules.push_back(f);
  ASSERT_EQ(modules.size(), 1u);
  EXPECT_EQ(fs::path(modules[0]).parent_path().filename(), "tessary") << modules[0];
  EXPECT_EQ(modules[0].rfind("lib", 0), 0u) << modules[0];

  Output ldd = Shell("ldd " + moved + "/bin/tessary");
  ASSERT_EQ(ldd.code, 0) << ldd.text;
  EXPECT_EQ(ldd.text.find("libQt"), std::string::npos) << ldd.text;
  ldd = Shell("ldd " + moved + "/" + modules[0]);
  EXPECT_NE(ldd.text.find("libQt6Widgets"), std::string::npos) << ldd.text;

  testenv::TempDataRoot root;
  auto r = testenv::RunTessary(root.path(), "quit\n", {}, false,
                               {"TESSARY_SHIPPED_DATA=" + moved + "/share/tessary", "QT_QPA_PLATFORM=offscreen"}, 60,
                               moved + "/bin/tessary");
  EXPECT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_TRUE(r.Has("window 800x600 \"Tessary/Mirelock Boardwright - Apr 25 2005\"")) << r.transcript;
  EXPECT_TRUE(r.Has("exit 0")) << r.transcript;
}

// What a desktop reads from the install: the program, the whole shipped data
// tree, a desktop entry and AppStream metadata that its validators pass, and
// the icon the entry names, as an SVG and at each PNG size.
TEST(InstalledTree, HoldsTheDataTheEntryTheIconAndTheMetadata) {
  testenv::TempDataRoot scratch;
  const std::string tree = Install(scratch.Host("stage"), "/usr");
  EXPECT_EQ(::access((tree + "/bin/tessary").c_str(), X_OK), 0);
  EXPECT_EQ(FilesUnder(tree + "/share/tessary"), FilesUnder(kSourceData)) << "the whole data tree is installed";

  Output desktop = Shell("desktop-file-validate " + tree + "/" + kDesktopFile);
  EXPECT_EQ(desktop.code, 0) << desktop.text;
  EXPECT_EQ(desktop.text.find("error"), std::string::npos) << desktop.text;
  Output appstream = Shell("appstreamcli validate --no-net " + tree + "/" + kMetainfoFile);
  EXPECT_EQ(appstream.code, 0) << appstream.text;

  const std::string entry = ReadHost(tree + "/" + kDesktopFile);
  for (const char* line : {"Exec=tessary\n", "Icon=tessary\n", "Name=Tessary/Mirelock Boardwright\n", "Comment="})
    EXPECT_NE(entry.find(line), std::string::npos) << line << "\n" << entry;
  for (const char* category : {"Accessibility;", "Education;"})
    EXPECT_NE(entry.find(category), std::string::npos) << category;
  const std::string meta = ReadHost(tree + "/" + kMetainfoFile);
  for (const char* part : {"<launchable type=\"desktop-id\">org.tessary.tessary.desktop</launchable>",
                           "<project_license>", "<description>", "<screenshot type=\"default\">", "<image>"})
    EXPECT_NE(meta.find(part), std::string::npos) << part;

  const std::string icons = tree + "/share/icons/hicolor";
  const std::string svg = ReadHost(icons + "/scalable/apps/tessary.svg");
  EXPECT_EQ(svg.rfind("<?xml", 0), 0u) << svg.substr(0, 80);
  EXPECT_NE(svg.find("<svg xmlns=\"http://www.w3.org/2000/svg\""), std::string::npos);
  for (int size : kIconSizes) {
    SCOPED_TRACE(size);
    const std::string png =
        ReadHost(icons + "/" + std::to_string(size) + "x" + std::to_string(size) + "/apps/tessary.png");
    ASSERT_GT(png.size(), 33u);
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    auto be32 = [&](size_t at) {
      return static_cast<int>((static_cast<uint8_t>(png[at]) << 24) | (static_cast<uint8_t>(png[at + 1]) << 16) |
                              (static_cast<uint8_t>(png[at + 2]) << 8) | static_cast<uint8_t>(png[at + 3]));
    };
    EXPECT_EQ(be32(16), size);
    EXPECT_EQ(be32(20), size);
    EXPECT_EQ(png[24], 8) << "bits a channel";
    EXPECT_EQ(png[25], 6) << "RGBA";
  }
}

// The Debian package holds the installed tree under /usr and depends on the
// packages of the libraries the program links (found from the binary), with
// the desktop helpers it starts as a recommendation.
TEST(Package, HoldsTheTreeAndDependsOnTheLibrariesItLinks) {
#ifdef TESSARY_SANITIZED
  GTEST_SKIP() << "the package is built from the plain build";
#endif
  testenv::TempDataRoot scratch;
  Output cpack = Shell("cpack -G DEB --config " TESSARY_BUILD_DIR "/CPackConfig.cmake -B " + scratch.Host("pkg"));
  ASSERT_EQ(cpack.code, 0) << cpack.text;
  std::string deb;
  for (auto& e : fs::directory_iterator(scratch.Host("pkg")))
    if (e.path().extension() == ".deb") deb = e.path();
  ASSERT_FALSE(deb.empty()) << cpack.text;

  Output list = Shell("dpkg-deb -c " + deb);
  ASSERT_EQ(list.code, 0) << list.text;
  std::set<std::string> listed;
  std::istringstream lines(list.text);
  for (std::string line; std::getline(lines, line);) {
    size_t at = line.find(" ./");
    if (at != std::string::npos && line[0] == '-') listed.insert(line.substr(at + 3));
  }
  for (const std::string& f : {std::string("usr/bin/tessary"), "usr/" + std::string(kDesktopFile),
                               "usr/" + std::string(kMetainfoFile), std::string("usr/share/icons/hicolor/scalable/apps/tessary.svg"),
                               std::string("usr/share/icons/hicolor/48x48/apps/tessary.png")})
    EXPECT_EQ(listed.count(f), 1u) << f << "\n" << list.text.substr(0, 2000);
  for (const std::string& f : FilesUnder(kSourceData))
    EXPECT_EQ(listed.count("usr/share/tessary/" + f), 1u) << f;
#ifdef TESSARY_HAVE_QT
  // The window module, in the library folder; the packaged (stripped) program
  // opens its window with it.
  size_t modules = 0;
  for (const std::string& f : listed)
    if (f.rfind("usr/lib/", 0) == 0 && fs::path(f).filename() == "tessary-qt.so" &&
        fs::path(f).parent_path().filename() == "tessary")
      modules++;
  EXPECT_EQ(modules, 1u) << "the window module";
  const std::string unpacked = scratch.Host("unpacked");
  Output x = Shell("dpkg-deb -x " + deb + " " + unpacked);
  ASSERT_EQ(x.code, 0) << x.text;
  testenv::TempDataRoot root;
  auto r = testenv::RunTessary(root.path(), "quit\n", {}, false,
                               {"TESSARY_SHIPPED_DATA=" + unpacked + "/usr/share/tessary", "QT_QPA_PLATFORM=offscreen"},
                               60, unpacked + "/usr/bin/tessary");
  EXPECT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_TRUE(r.Has("window 800x600 \"Tessary/Mirelock Boardwright - Apr 25 2005\"")) << r.transcript;
#endif

  Output fields = Shell("dpkg-deb -f " + deb + " Package Depends Recommends");
  ASSERT_EQ(fields.code, 0) << fields.text;
  std::vector<std::string> wanted = {"Package: tessary", "libespeak-ng1", "libportaudio2", "libfreetype6",
                                     "libfontconfig1", "espeak-ng-data", "Recommends: xdg-utils"};
#ifdef TESSARY_HAVE_QT
  wanted.push_back("libqt6widgets6");
#endif
  for (const std::string& w : wanted) EXPECT_NE(fields.text.find(w), std::string::npos) << w << "\n" << fields.text;
}

}  // namespace
