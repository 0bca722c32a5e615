// The data root resolver and atomic writes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "support/testenv.h"

namespace {

TEST(Resolver, MapsDevicePathsIntoTheRoot) {
  testenv::TempDataRoot root;
  root.Write("VOC/Default/Toolbox.xfr", "x");
  struct Case {
    const char* device;
    const char* host;  // relative to the root
  } cases[] = {
      {"Voc\\default\\TOOLBOX.XFR", "VOC/Default/Toolbox.xfr"},  // existing components, any case
      {"VOC\\\\Default\\Toolbox.xfr", "VOC/Default/Toolbox.xfr"},  // a doubled separator
      {".\\VOC\\Default\\Toolbox.xfr", "VOC/Default/Toolbox.xfr"},
      {"voc\\NEW\\File.txt", "VOC/NEW/File.txt"},                 // new components as written
      {"VOC/Default/Toolbox.xfr", "VOC/Default/Toolbox.xfr"},
  };
  for (const Case& c : cases) {
    auto p = plat::ResolvePath(c.device);
    ASSERT_TRUE(p) << c.device;
    EXPECT_EQ(*p, root.path() + "/" + c.host) << c.device;
  }
}

TEST(Resolver, RefusesPathsThatLeaveTheRoot) {
  testenv::TempDataRoot root;
  for (const char* bad : {"..\\x", "VOC\\..\\..\\etc\\passwd", "\\etc\\passwd", "/etc/passwd", "C:\\x",
                          "c:x", "", "\\", "VOC\\..", "."}) {
    EXPECT_FALSE(plat::ResolvePath(bad)) << bad;
    EXPECT_FALSE(plat::WriteFileAtomic(bad, "x", 1)) << bad;
  }
  EXPECT_FALSE(plat::IsSafeName("a\\b"));
  EXPECT_FALSE(plat::IsSafeName("a/b"));
  EXPECT_FALSE(plat::IsSafeName("c:"));
  EXPECT_FALSE(plat::IsSafeName(".."));
  EXPECT_TRUE(plat::IsSafeName("Notebook 1.txt"));
}

TEST(Resolver, DeviceCharactersBecomeUtf8Names) {
  testenv::TempDataRoot root;
  std::string device = "VOC\\Caf\xE9.txt";
  ASSERT_TRUE(plat::WriteFileAtomic(device, "ok", 2));
  EXPECT_TRUE(root.Exists("VOC/Caf\xC3\xA9.txt"));
  EXPECT_EQ(plat::HostToDeviceName("Caf\xC3\xA9"), "Caf\xE9");
  EXPECT_EQ(plat::DeviceToHostName("\xE9\xFF"), "\xC3\xA9\xC3\xBF");
  EXPECT_TRUE(plat::FileExists("voc\\CAF\xC9.TXT") == false);  // case folding is ASCII only
  EXPECT_TRUE(plat::FileExists("voc\\caf\xE9.txt") || plat::FileExists("VOC\\Caf\xE9.txt"));
}

TEST(AtomicWrite, ReplacesWholeOrLeavesTheOldFile) {
  testenv::TempDataRoot root;
  ASSERT_TRUE(plat::WriteFileAtomic("VOC\\A.BIN", "first", 5));
  EXPECT_EQ(root.Read("VOC/A.BIN"), "first");
  ASSERT_TRUE(plat::WriteFileAtomic("VOC\\A.BIN", "second", 6));
  EXPECT_EQ(root.Read("VOC/A.BIN"), "second");
  // A folder that cannot be written: the write fails and the old file stays.
  ::chmod(root.Host("VOC").c_str(), 0555);
  if (::geteuid() != 0) {  // root may write anywhere
    EXPECT_FALSE(plat::WriteFileAtomic("VOC\\A.BIN", "third", 5));
    EXPECT_EQ(root.Read("VOC/A.BIN"), "second");
  }
  ::chmod(root.Host("VOC").c_str(), 0755);
  // A target that is a folder cannot be replaced; no temporary file is left.
  std::filesystem::create_directories(root.Host("VOC/DIR"));
  EXPECT_FALSE(plat::WriteFileAtomic("VOC\\DIR", "x", 1));
  EXPECT_FALSE(root.Exists("VOC/DIR.tmp~"));
}

TEST(AtomicWrite, AFailureSaysWhy) {
  testenv::TempDataRoot root;
  std::filesystem::create_directories(root.Host("VOC/DIR/x"));
  errno = 0;
  EXPECT_FALSE(plat::WriteFileAtomic("VOC\\DIR", "x", 1));
  EXPECT_EQ(errno, EISDIR);
  errno = 0;
  EXPECT_FALSE(plat::WriteFileAtomic("..\\x", "x", 1));
  EXPECT_EQ(errno, EINVAL) << "a refused path";
}

// A read into the caller's storage gives the bytes a whole read gives, and
// tells a file longer than the room from one that just fits.
TEST(ReadFileInto, GivesTheBytesOfAWholeReadAndTellsAFileTooLong) {
  testenv::TempDataRoot root;
  const size_t room = 200000;  // past the size from which the pages are made present first
  for (size_t size : {size_t{0}, size_t{1}, size_t{65536}, room - 1, room, room + 1, 3 * room}) {
    SCOPED_TRACE(size);
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; i++) bytes[i] = static_cast<char>(i * 7 + i / 251);
    root.Write("VOC/F.BIN", bytes);
    std::vector<uint8_t> whole;
    ASSERT_TRUE(plat::ReadWholeFile("VOC\\F.BIN", whole));
    EXPECT_EQ(std::string(whole.begin(), whole.end()), bytes);
    std::vector<uint8_t> buf(room + 8, 0xEE);
    size_t got = 12345;
    ASSERT_TRUE(plat::ReadFileInto("vOc\\f.bin", buf.data(), room, &got));
    EXPECT_EQ(got, size <= room ? size : room + 1);
    size_t kept = size < room ? size : room;
    EXPECT_EQ(std::string(buf.begin(), buf.begin() + static_cast<long>(kept)), bytes.substr(0, kept));
    EXPECT_EQ(buf[room], 0xEE) << "nothing past the room";
  }
  size_t got = 1;
  uint8_t b[4];
  errno = 0;
  EXPECT_FALSE(plat::ReadFileInto("VOC\\NONE.BIN", b, sizeof b, &got));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(got, 0u);
  std::filesystem::create_directories(root.Host("VOC/DIR"));
  errno = 0;
  EXPECT_FALSE(plat::ReadFileInto("VOC\\DIR", b, sizeof b, &got));
  EXPECT_EQ(errno, EISDIR);
}

// Only a regular file is read, and never more than its reader's limit: a
// folder, a pipe (which would hold a blocking open for ever), a device (read
// without end) and a link to one are refused with why, at once; a file over
// the limit is refused whole, without its bytes being read; a link to a
// regular file is read as the file.
TEST(ReadWholeFile, TakesRegularFilesWithinTheLimitOnly) {
  testenv::TempDataRoot root;
  root.Write("VOC/SMALL", "twelve bytes");
  root.Write("VOC/BIG", std::string(4096, 'x'));
  std::filesystem::create_directories(root.Host("VOC/DIR"));
  ASSERT_EQ(::mkfifo(root.Host("VOC/PIPE").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", root.Host("VOC/ZERO"));
  std::filesystem::create_symlink(root.Host("VOC/PIPE"), root.Host("VOC/TOPIPE"));
  std::filesystem::create_symlink(root.Host("VOC/SMALL"), root.Host("VOC/TOSMALL"));
  const struct {
    const char* path;
    size_t limit;
    int error;  // 0: read
    const char* bytes;
  } cases[] = {
      {"VOC\\SMALL", 12, 0, "twelve bytes"}, {"VOC\\TOSMALL", 100, 0, "twelve bytes"},
      {"VOC\\SMALL", 11, EFBIG, ""},         {"VOC\\BIG", 4095, EFBIG, ""},
      {"VOC\\DIR", 100, EISDIR, ""},         {"VOC\\PIPE", 100, ENODEV, ""},
      {"VOC\\TOPIPE", 100, ENODEV, ""},      {"VOC\\ZERO", 100, ENODEV, ""},
      {"VOC\\NONE", 100, ENOENT, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " limit " + std::to_string(c.limit));
    std::vector<uint8_t> out{1, 2, 3};
    errno = 0;
    EXPECT_EQ(plat::ReadWholeFile(c.path, out, c.limit), c.error == 0);
    if (c.error) {
      EXPECT_EQ(errno, c.error);
    }
    EXPECT_EQ(std::string(out.begin(), out.end()), c.bytes);
    const auto host = plat::ResolvePath(c.path);
    ASSERT_TRUE(host);
    errno = 0;
    const int fd = plat::OpenHostFileToRead(*host);
    EXPECT_EQ(fd >= 0, c.error == 0 || c.error == EFBIG);
    if (fd >= 0) ::close(fd);
    if (fd < 0) {
      EXPECT_EQ(errno, c.error);
    }
  }
  // Of a long file only its end is read, up to the limit.
  std::vector<uint8_t> end;
  uint64_t size = 0;
  ASSERT_TRUE(plat::ReadFileEnd("VOC\\SMALL", end, 5, &size));
  EXPECT_EQ(std::string(end.begin(), end.end()), "bytes");
  EXPECT_EQ(size, 12u);
}

// Holds only exactly the bytes: not one more or less, not another byte, not
// through a link, not with other permission bits.
TEST(HostFileHolds, OnlyTheSameBytesInARegularFile) {
  testenv::TempDataRoot root;
  for (size_t size : {size_t{0}, size_t{1}, size_t{16383}, size_t{16384}, size_t{16385}, size_t{40000}}) {
    SCOPED_TRACE(size);
    std::string bytes(size, 'b');
    root.Write("VOC/F.BIN", bytes);
    ::chmod(root.Host("VOC/F.BIN").c_str(), 0644);
    const std::string f = root.Host("VOC/F.BIN");
    EXPECT_TRUE(plat::HostFileHolds(f, bytes.data(), size, 0644));
    EXPECT_FALSE(plat::HostFileHolds(f, bytes.data(), size, 0600));
    std::string more = bytes + "b", other = bytes;
    EXPECT_FALSE(plat::HostFileHolds(f, more.data(), more.size(), 0644));
    if (size > 0) {
      other[size / 2] = 'c';
      EXPECT_FALSE(plat::HostFileHolds(f, other.data(), size, 0644));
      EXPECT_FALSE(plat::HostFileHolds(f, bytes.data(), size - 1, 0644));
    }
  }
  std::filesystem::create_symlink(root.Host("VOC/F.BIN"), root.Host("VOC/L.BIN"));
  std::string bytes(40000, 'b');
  EXPECT_FALSE(plat::HostFileHolds(root.Host("VOC/L.BIN"), bytes.data(), bytes.size(), 0644));
  EXPECT_FALSE(plat::HostFileHolds(root.Host("VOC/NONE"), "", 0, 0644));
}

TEST(MoveAside, KeepsTheBytesUnderTheFirstFreeName) {
  testenv::TempDataRoot root;
  root.Write("VOC/KEYTAB.1", "one");
  EXPECT_EQ(plat::MoveAside("voc\\keytab.1"), "KEYTAB.1.bad");
  root.Write("VOC/KEYTAB.1", "two");
  EXPECT_EQ(plat::MoveAside("VOC\\KEYTAB.1"), "KEYTAB.1.bad2");
  EXPECT_EQ(root.Read("VOC/KEYTAB.1.bad"), "one");
  EXPECT_EQ(root.Read("VOC/KEYTAB.1.bad2"), "two");
  EXPECT_FALSE(root.Exists("VOC/KEYTAB.1"));
  errno = 0;
  EXPECT_EQ(plat::MoveAside("VOC\\KEYTAB.1"), "");
  EXPECT_EQ(errno, ENOENT);
}

TEST(SeedDataRoot, CopiesOnlyWhatIsMissing) {
  testenv::TempDataRoot shipped;
  shipped.Write("SYSTEM/FONT_SM.TRG", "font");
  shipped.Write("VOC/Default/a.txt", "a");
  testenv::TempDataRoot root;  // now the data root
  root.Write("VOC/Default/a.txt", "mine");
  ASSERT_TRUE(plat::SeedDataRoot(shipped.path()));
  EXPECT_EQ(root.Read("SYSTEM/FONT_SM.TRG"), "font");
  EXPECT_EQ(root.Read("VOC/Default/a.txt"), "mine");
}

// The shipped tree is copied as regular files and folders: a link that leads
// back into a folder being copied (a loop, which would copy without end), a
// link that leads out of the tree and one to a device are left out; a link
// to another folder of the tree is copied as that folder.
TEST(SeedDataRoot, FollowsNoLinkOutOfTheTreeOrInALoop) {
  testenv::TempDataRoot outside;
  outside.Write("secret.txt", "not shipped");
  testenv::TempDataRoot shipped;
  shipped.Write("HELP/A.HLP", "help");
  shipped.Write("ICONS/AD/B.DZC", "picture");
  namespace fs = std::filesystem;
  fs::create_directory_symlink("..", shipped.Host("HELP/UP"));
  fs::create_directory_symlink(".", shipped.Host("ICONS/AD/SELF"));
  fs::create_directory_symlink(shipped.Host("HELP"), shipped.Host("ICONS/HELP2"));
  fs::create_directory_symlink(outside.path(), shipped.Host("OUT"));
  fs::create_symlink("/dev/zero", shipped.Host("ZERO"));
  testenv::TempDataRoot root;  // now the data root
  ASSERT_TRUE(plat::SeedDataRoot(shipped.path()));
  EXPECT_EQ(root.Read("HELP/A.HLP"), "help");
  EXPECT_EQ(root.Read("ICONS/AD/B.DZC"), "picture");
  EXPECT_EQ(root.Read("ICONS/HELP2/A.HLP"), "help") << "a folder of the tree, reached through a link";
  for (const char* left : {"HELP/UP", "ICONS/AD/SELF", "OUT", "ZERO"}) EXPECT_FALSE(root.Exists(left)) << left;
  size_t entries = 0;
  for (auto it = fs::recursive_directory_iterator(root.path()); it != fs::recursive_directory_iterator(); ++it)
    entries++;
  EXPECT_LT(entries, 12u) << "copied without end";
}

// A damaged copy of a shipped file is copied again: an empty file, a font of
// another size, a transfer file without its end line. What it held is kept
// aside; a sound copy, and a file the user changed, stay.
TEST(SeedDataRoot, CopiesDamagedCopiesAgainAndKeepsTheirBytes) {
  testenv::TempDataRoot shipped;
  const std::string font(3076, 'F'), xfr = "v333 1 TESSARY\r\nm00\r\nend\r\n";
  shipped.Write("SYSTEM/FONT_SM.TRG", font);
  shipped.Write("SYSTEM/FONT_LG.TRG", font);
  shipped.Write("VOC/Default/Toolbox.xfr", xfr);
  shipped.Write("HELP/Intro.xfr", xfr);
  shipped.Write("VOC/Default/notes.txt", "shipped");
  shipped.Write("VOC/Default/empty.txt", "shipped");
  testenv::TempDataRoot root;
  root.Write("SYSTEM/FONT_SM.TRG", font.substr(0, 1000));       // cut
  root.Write("SYSTEM/FONT_LG.TRG", std::string(3076, 'm'));     // another font of the same size: kept
  root.Write("VOC/Default/Toolbox.xfr", xfr.substr(0, 21));     // cut at a record's end
  root.Write("help/INTRO.XFR", "v333 1 TESSARY\r\nEND\r\n");  // ends whole, found in any case
  root.Write("VOC/Default/notes.txt", "mine");
  root.Write("VOC/Default/empty.txt", "");
  root.Write("VOC/Default/notes.txt.tmp~", "half a copy");
  ASSERT_TRUE(plat::SeedDataRoot(shipped.path()));
  EXPECT_EQ(root.Read("SYSTEM/FONT_SM.TRG"), font);
  EXPECT_EQ(root.Read("SYSTEM/FONT_SM.TRG.bad"), font.substr(0, 1000));
  EXPECT_EQ(root.Read("SYSTEM/FONT_LG.TRG"), std::string(3076, 'm'));
  EXPECT_EQ(root.Read("VOC/Default/Toolbox.xfr"), xfr);
  EXPECT_EQ(root.Read("VOC/Default/Toolbox.xfr.bad"), xfr.substr(0, 21));
  EXPECT_EQ(root.Read("help/INTRO.XFR"), "v333 1 TESSARY\r\nEND\r\n");
  EXPECT_FALSE(root.Exists("HELP")) << "the existing folders are found whatever their case";
  EXPECT_EQ(root.Read("VOC/Default/notes.txt"), "mine");
  EXPECT_EQ(root.Read("VOC/Default/empty.txt"), "shipped");
  EXPECT_FALSE(root.Exists("VOC/Default/empty.txt.bad")) << "nothing to keep";
  EXPECT_EQ(root.Read("VOC/Default/notes.txt.tmp~"), "half a copy") << "not a file the program made";
}

// The vocabulary folder holds the user's own files: one that is there stays,
// even empty, and an area's shipped files come only into an area with none of
// its own, so a starter never mixes with what the user stored.
TEST(SeedDataRoot, UserAreaFilesComeOnlyIntoAnAreaWithNone) {
  testenv::TempDataRoot shipped;
  for (const char* f : {"VOC/PICTOLEX.1", "VOC/TUTOR.1", "VOC/AREA.1", "VOC/PICTOLEX.2", "VOC/TUTOR.2", "VOC/IR",
                        "VOC/DECTALK", "VOC/Default/a.txt"})
    shipped.Write(f, std::string("shipped ") + f);
  testenv::TempDataRoot root;
  root.Write("voc/PICTOLEX.1", "mine");  // area 1 is the user's; area 2 has nothing
  root.Write("voc/DECTALK", "");         // emptied by the user
  root.Write("voc/Default/a.txt", "");   // shipped content: an empty copy is damaged
  ASSERT_TRUE(plat::SeedDataRoot(shipped.path()));
  EXPECT_EQ(root.Read("voc/PICTOLEX.1"), "mine");
  EXPECT_FALSE(root.Exists("voc/TUTOR.1")) << "no starter file joins the user's area";
  EXPECT_FALSE(root.Exists("voc/AREA.1"));
  EXPECT_EQ(root.Read("voc/PICTOLEX.2"), "shipped VOC/PICTOLEX.2");
  EXPECT_EQ(root.Read("voc/TUTOR.2"), "shipped VOC/TUTOR.2");
  EXPECT_EQ(root.Read("voc/IR"), "shipped VOC/IR");
  EXPECT_EQ(root.Read("voc/DECTALK"), "");
  EXPECT_FALSE(root.Exists("voc/DECTALK.bad"));
  EXPECT_EQ(root.Read("voc/Default/a.txt"), "shipped VOC/Default/a.txt");
}

// Deep in the tree, where whole folders are checked ahead of the walk, each
// one is mended as any other: a sound folder stays as it is, a damaged copy
// is copied again and kept aside, a missing file or folder comes, a file of
// the user's named like a temporary file stays, a link is not followed into,
// a folder in another case is found.
TEST(SeedDataRoot, DeepFoldersAreMendedAsAnyOther) {
  testenv::TempDataRoot shipped;
  const char* letters[] = {"A", "B", "C", "D", "E", "F", "G", "H"};
  for (const char* l : letters)
    for (const char* f : {"/x.dzc", "/S/y.dzc", "/S/T/z.dzc"})
      shipped.Write(std::string("ICONS/") + l + f, std::string("shipped ") + l + f);
  testenv::TempDataRoot root;
  for (const char* l : letters)
    for (const char* f : {"/x.dzc", "/S/y.dzc", "/S/T/z.dzc"})
      root.Write(std::string("ICONS/") + l + f, std::string("shipped ") + l + f);
  root.Write("ICONS/B/S/T/z.dzc", "");                      // damaged, empty: copied again
  root.Write("ICONS/C/S/y.dzc", "mine");                    // changed by the user: stays
  std::filesystem::remove(root.Host("ICONS/D/S/T/z.dzc"));  // missing: comes
  std::filesystem::remove_all(root.Host("ICONS/E/S"));      // a whole folder missing
  root.Write("ICONS/F/S/T/old.dzc.tmp~", "half");           // not the program's: stays
  root.Write("ICONS/F/S/MINE/w.dzc.tmp~", "half");          // in the user's folder too
  std::filesystem::rename(root.Host("ICONS/G/S"), root.Host("ICONS/G/s"));  // another case
  std::filesystem::remove_all(root.Host("ICONS/H"));
  std::filesystem::create_directory_symlink(root.Host("ICONS/A"), root.Host("ICONS/H"));  // a link
  ASSERT_TRUE(plat::SeedDataRoot(shipped.path()));
  EXPECT_EQ(root.Read("ICONS/A/S/T/z.dzc"), "shipped A/S/T/z.dzc");
  EXPECT_EQ(root.Read("ICONS/B/S/T/z.dzc"), "shipped B/S/T/z.dzc");
  EXPECT_FALSE(root.Exists("ICONS/B/S/T/z.dzc.bad")) << "an empty copy holds nothing to keep";
  EXPECT_EQ(root.Read("ICONS/C/S/y.dzc"), "mine");
  EXPECT_EQ(root.Read("ICONS/D/S/T/z.dzc"), "shipped D/S/T/z.dzc");
  EXPECT_EQ(root.Read("ICONS/E/S/T/z.dzc"), "shipped E/S/T/z.dzc");
  EXPECT_EQ(root.Read("ICONS/F/S/T/old.dzc.tmp~"), "half");
  EXPECT_EQ(root.Read("ICONS/F/S/MINE/w.dzc.tmp~"), "half");
  EXPECT_TRUE(root.Exists("ICONS/F/S/MINE"));
  EXPECT_EQ(root.Read("ICONS/G/s/T/z.dzc"), "shipped G/S/T/z.dzc");
  EXPECT_FALSE(root.Exists("ICONS/G/S")) << "the folder in another case is the copy";
  EXPECT_EQ(root.Read("ICONS/H/S/T/z.dzc"), "shipped A/S/T/z.dzc") << "the link is left";
  for (auto& e : std::filesystem::recursive_directory_iterator(root.path()))
    EXPECT_TRUE(e.path().string().find(".tmp~") == std::string::npos ||
                e.path().string().find("ICONS/F/S/") != std::string::npos)
        << e.path();
}

}  // namespace

// Environment variables set for a test and put back after.
class Env {
 public:
  ~Env() {
    for (auto& [name, value] : saved_)
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
  }
  void Set(const char* name, const char* value) {
    if (!saved_.count(name)) {
      const char* old = std::getenv(name);
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// The home folder comes from the account's entry when HOME is unset or
// relative; a relative XDG folder is ignored; a relative data root is taken
// from the working folder and kept absolute.
TEST(DataRootPlace, FollowsTheAccountAndIsAlwaysAbsolute) {
  struct passwd* pw = ::getpwuid(::getuid());
  ASSERT_NE(pw, nullptr);
  const std::string account = pw->pw_dir;
  Env env;
  env.Set("TESSARY_DATA", nullptr);
  struct Case {
    const char *home, *xdg, *root;
  } cases[] = {
      {"/home/sam", "/data/sam", "/data/sam/tessary"},
      {"/home/sam", nullptr, "/home/sam/.local/share/tessary"},
      {"/home/sam", "", "/home/sam/.local/share/tessary"},
      {"/home/sam", "relative/share", "/home/sam/.local/share/tessary"},
      {nullptr, nullptr, nullptr},  // the account's home
      {"", "./share", nullptr},
      {"home/sam", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.home ? c.home : "(unset)") + " " + (c.xdg ? c.xdg : "(unset)"));
    env.Set("HOME", c.home);
    env.Set("XDG_DATA_HOME", c.xdg);
    EXPECT_EQ(plat::HomeFolder(), c.root ? std::string(c.home) : account);
    EXPECT_EQ(plat::DefaultDataRoot(), c.root ? c.root : account + "/.local/share/tessary");
  }
  env.Set("XDG_CONFIG_HOME", "config");
  env.Set("HOME", "/home/sam");
  EXPECT_EQ(plat::XdgBaseFolder("XDG_CONFIG_HOME", ".config"), "/home/sam/.config");
  const std::string cwd = std::filesystem::current_path().string();
  plat::SetDataRoot("rel/data/");
  EXPECT_EQ(plat::DataRoot(), (cwd == "/" ? "" : cwd) + "/rel/data");
  plat::SetDataRoot("/abs/data//");
  EXPECT_EQ(plat::DataRoot(), "/abs/data");
}

// What the program makes below the data root is the account's own (files
// 0600, folders 0700) under any umask; a file elsewhere gets the modes the
// umask gives any new file.
// Outside the root, what the program writes (a backup, a saved view) holds the
// same words: the account's own too, whatever the umask.
TEST(PrivateFiles, BelowTheRootAndElsewhereWhateverTheUmask) {
  testenv::TempDataRoot root;
  testenv::TempDataRoot elsewhere;
  auto mode = [](const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
  };
  const mode_t before = ::umask(0);
  for (mode_t mask : {0000, 0022, 0077, 0277}) {
    SCOPED_TRACE(mask);
    ::umask(mask);
    plat::SetDataRoot(root.path() + "/new" + std::to_string(mask));
    ASSERT_TRUE(plat::CreateDataRoot());
    ASSERT_TRUE(plat::WriteFileAtomic("RSP\\1\\M0102.WAV", "RIFF", 4));
    {
      plat::AtomicWriteBatch batch;
      ASSERT_TRUE(plat::WriteFileAtomic("VOC\\A.1", "a", 1));
      ASSERT_TRUE(plat::WriteFileAtomic("Notebooks\\1\\diary.txt", "dear", 4));
      ASSERT_TRUE(batch.Commit());
    }
    const std::string r = plat::DataRoot();
    for (const char* folder : {"", "/RSP", "/RSP/1", "/VOC", "/Notebooks", "/Notebooks/1"})
      EXPECT_EQ(mode(r + folder), 0700u) << folder;
    for (const char* file : {"/RSP/1/M0102.WAV", "/VOC/A.1", "/Notebooks/1/diary.txt"})
      EXPECT_EQ(mode(r + file), 0600u) << file;
    const std::string outside = elsewhere.Host("doc" + std::to_string(mask) + ".txt");
    int fd = plat::OpenHostFileToWrite(outside, O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(mode(outside), 0600u);
  }
  ::umask(before);
}
