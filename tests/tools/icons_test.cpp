// The shipped icon set: regenerated from its source it is what is committed,
// the MORE key's picture is its pixel grid, every picture the shipped
// vocabularies and categories name is there and decodes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "screen/keydraw.h"
#include "support/testenv.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

// Root of the source tree. Both the committed data and the inputs of the generators are found
// below it.
const std::string kSource = TESSARY_SOURCE_DIR;

// Binary mode keeps the CR of a CR LF line end, which the category check below looks for. A file
// that cannot be opened reads as an empty string, so a missing file shows up as a difference and
// not as an error here.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Maps each regular file's path, relative to root, to its bytes. Relative keys let a tree in a
// temporary folder be compared with the one under data/ICONS.
std::map<std::string, std::string> Tree(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) out[fs::relative(e.path(), root).string()] = ReadAll(e.path());
  return out;
}

// args[0] must be there and be a path to the program, since posix_spawn does not search PATH. The
// strings are copied because argv needs writable pointers. The result is the exit status, or -1
// when the program did not start or was ended by a signal.
int RunTool(const std::vector<std::string>& args) {
  std::vector<std::string> copies = args;
  std::vector<char*> argv;
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Reads shipped pictures through the device's own resolver and decoder.
class ShippedIcons : public ::testing::Test {
 protected:
  void SetUp() override { plat::SetDataRoot(kSource + "/data"); }
  void TearDown() override { plat::SetDataRoot(saved_); }
  // small selects both the file name and the dimensions, and the two have to agree. Rows in pixels
  // lie PictureStride(w) bytes apart, so index with the stride and not with w. The buffer is
  // handed back even when decoding failed.
  static bool Decodes(const std::string& name, int small, std::vector<uint8_t>* pixels = nullptr) {
    int w = small ? SMALL_PICTURE_W : PICTURE_W, h = small ? SMALL_PICTURE_H : PICTURE_H;
    std::vector<uint8_t> p(static_cast<size_t>(PictureStride(w)) * h);
    int ok = ReadIconPicture(IconPictureFile(name.c_str(), small), p.data(), w, h);
    if (pixels) *pixels = p;
    return ok == 1;
  }
  // Initialised while the fixture is constructed, before SetUp changes the process-wide data root,
  // so it holds the root that TearDown must put back.
  std::string saved_ = plat::DataRoot();
};

TEST(IconSet, RegeneratedIsWhatIsCommitted) {
  testenv::TempDataRoot out;
  ASSERT_EQ(RunTool({MKICONS_BIN, kSource + "/tools/mkicons", out.path() + "/ICONS"}), 0);
  std::map<std::string, std::string> made = Tree(out.path() + "/ICONS"), shipped = Tree(kSource + "/data/ICONS");
  // Without a lower bound, a generator that wrote next to nothing would pass the first loop with
  // hardly a comparison made.
  EXPECT_GT(made.size(), 400u);
  for (const auto& [path, bytes] : made) {
    auto it = shipped.find(path);
    ASSERT_NE(it, shipped.end()) << "data/ICONS/" << path << " is missing: run `ninja icons`";
    // Compared inside EXPECT_TRUE so that a failure prints the path and not the binary contents.
    EXPECT_TRUE(it->second == bytes) << "data/ICONS/" << path << " is stale: run `ninja icons`";
  }
  for (const auto& [path, bytes] : shipped)
    EXPECT_TRUE(made.count(path)) << "data/ICONS/" << path << " is not generated any more";
}

// The generator refuses a description or a category name that the icon
// picker's key would cut, and writes a set whose texts all show whole.
TEST(IconSet, TheGeneratorRefusesATextThePickersKeyWouldCut) {
  const std::string head = "category 000 PEOPLE People\n";
  const struct {
    const char* name;
    std::string lines;
    bool refused;
  } cases[] = {
      {"short texts", head + "icon PEOPLE mom 1F469 mom\n", false},
      {"a description", head + "icon PEOPLE police 1F46E police officer\n", true},
      {"a category name", "category 000 PEOPLE Peoplefromeverywhere\nicon PEOPLE mom 1F469 mom\n", true},
      {"a folder's category", head + "folder 001 MORE More\nsub MORE 000 SPORTS Basketballgames\n", true},
  };
  // Each case gets a fresh root, so one case's sources and output cannot affect the next. "mom"
  // passes, while "police officer" with its 14 characters is refused with exit status 1.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testenv::TempDataRoot root;
    root.Write("src/icons.txt", c.lines);
    root.Write("src/CREDITS.txt", "credits\n");
    int code = RunTool({MKICONS_BIN, root.Host("src"), root.Host("out")});
    EXPECT_EQ(code, c.refused ? 1 : 0);
  }
}

TEST_F(ShippedIcons, TheMoreKeyIsItsPixelGrid) {
  std::ifstream in(kSource + "/tools/mkicons/fastfwrd.txt");
  std::map<char, int> legend;
  std::map<std::string, std::vector<std::string>> grids;
  std::string kind;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    if (line.rfind("legend ", 0) == 0) {
      // "legend " is seven characters long, so index 7 is the grid character and the number starts
      // at index 9. A line "legend # 3" would map '#' to 3.
      legend[line[7]] = std::stoi(line.substr(9));
    } else if (line.rfind("picture ", 0) == 0) {
      kind = line.substr(8, 3);
    } else {
      // Any other line is a row of pixels for the picture named last, so a picture line has to
      // come before its rows.
      grids[kind].push_back(line);
    }
  }
  for (int small : {0, 1}) {
    const std::vector<std::string>& grid = grids[small ? "P84" : "DZC"];
    int w = small ? SMALL_PICTURE_W : PICTURE_W, h = small ? SMALL_PICTURE_H : PICTURE_H;
    // Stops here on a wrong row count, because the loop below indexes grid[y] for each y up to h.
    ASSERT_EQ(static_cast<int>(grid.size()), h);
    std::vector<uint8_t> pixels;
    ASSERT_TRUE(Decodes("fastfwrd", small, &pixels)) << IconPictureFile("fastfwrd", small);
    int differ = 0;
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) differ += pixels[static_cast<size_t>(y) * PictureStride(w) + x] != legend[grid[y][x]];
    EXPECT_EQ(differ, 0) << (small ? "small" : "large");
  }
  // The device name has backslashes and keeps the name's lower case, while the files on the host
  // are upper case.
  EXPECT_STREQ(IconPictureFile("fastfwrd", 0), "ICONS\\f\\AD\\fastfwrd.DZC");
  EXPECT_TRUE(fs::exists(kSource + "/data/ICONS/F/AD/FASTFWRD.DZC"));
  EXPECT_TRUE(fs::exists(kSource + "/data/ICONS/84/F/AD/FASTFWRD.P84"));
}

TEST_F(ShippedIcons, EveryPictureTheShippedDataNamesIsThere) {
  std::set<std::string> names = {"fastfwrd"};
  for (const char* voc : {"Starter45.voc", "Starter8.voc"}) {
    std::ifstream in(kSource + "/tools/mkvocab/" + voc);
    for (std::string line; std::getline(in, line);) {
      std::istringstream words(line);
      std::vector<std::string> w;
      for (std::string s; words >> s;) w.push_back(s);
      if (w.empty()) continue;
      // TEXTICON is no picture: the key shows its name or label.
      auto picture = [&](size_t at) {
        // The size test lets shorter lines through without a picture, and the set drops names that
        // occur more than once.
        if (w.size() > at && w[at] != "TEXTICON") names.insert(w[at]);
      };
      if (w[0] == "icon") picture(4);
      if (w[0] == "item" || w[0] == "key") picture(3);
      if (w[0] == "activity" || w[0] == "tool") picture(2);
    }
  }
  EXPECT_GT(names.size(), 60u);
  // Every icon the categories and variant lists offer.
  for (const auto& e : fs::recursive_directory_iterator(kSource + "/data/ICONS/CATS")) {
    std::string file = e.path().filename().string();
    // The length is tested first because size() is unsigned and size() - 4 would wrap round for a
    // shorter name.
    if (!e.is_regular_file() || file.size() < 4 || file.substr(file.size() - 4) == ".NAM") continue;
    std::istringstream lines(ReadAll(e.path()));
    for (std::string line; std::getline(lines, line);) {
      // getline removes the LF only, so the CR must still be the last character. The icon's name
      // is what stands before the first space.
      ASSERT_TRUE(!line.empty() && line.back() == '\r') << file << ": lines end in CR LF";
      names.insert(line.substr(0, line.find(' ')));
    }
  }
  for (const std::string& n : names) {
    EXPECT_TRUE(Decodes(n, 0)) << n;
    EXPECT_TRUE(Decodes(n, 1)) << n << " (small)";
  }
}

TEST_F(ShippedIcons, TenCategoriesOneOfThemAFolder) {
  int files = 0, folders = 0;
  for (const auto& e : fs::directory_iterator(kSource + "/data/ICONS/CATS")) {
    std::string ext = e.path().extension().string();
    if (ext == ".NAM" || ext == ".MPH") continue;
    (e.is_directory() ? folders : files)++;
  }
  EXPECT_EQ(files, 9);
  EXPECT_EQ(folders, 1);
}

}  // namespace
