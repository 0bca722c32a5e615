// Maps.def, the load of a predefined vocabulary or a blank overlay into a user
// area, the factory fill of all areas and the starter vocabularies the
// generator writes.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <fcntl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "device_fixture.h"
#include "platform/files.h"
#include "platform/script.h"
#include "runtime/commands.h"
#include "runtime/filereports.h"

// Checks how vocabularies get onto the device, from the text of Maps.def to the files a user area
// ends up with. The parser cases are pure text, while the device cases put Maps.def and saved
// folders in a data root, load them and read back both memory and the files under VOC. The
// generator cases run the mkvocab program as a child process and judge it by exit code, error
// output and files written. Device state is global, so a fixture puts page names and queued
// answers back in order after each test.
extern char** environ;

namespace {

using testenv::DeviceTest;

// Every line gets its ending, the last one too, so a case that needs text without a final line end
// has to spell it out itself.
std::string Crlf(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\r\n";
  return s;
}

// Flattens the records to one string, so a single comparison covers their number, their order and
// all four fields. A record A, Big with 84 keys for area 1 reads "A/Big/5/1;", where 5 is the
// layout code and not the key count.
std::string Folders(const MapsDefSTRUCT& def) {
  std::string s;
  for (const MapRecord& r : def.records)
    s += r.folder + "/" + r.label + "/" + std::to_string(r.layout) + "/" + std::to_string(r.area) + ";";
  return s;
}

TEST(MapsDef, RecordsCommentsStartAreaAndWhatIsLeftOut) {
  // One record is four lines: folder, label, key count, area. Running i from 0 to 50 makes 51 of
  // them, one above the 50 that are kept.
  std::string many;
  for (int i = 0; i < 51; i++) many += "V" + std::to_string(i) + "\r\nB\r\n45\r\n0\r\n";
  // A record that is left out adds one to problems, while an ignored StartInArea adds none and
  // leaves the start area at 1. The key counts map to layout codes: 45 to 1, 8 to 2, 15 to 3, 4 to
  // 4 and 84 to 5. The case with 44 keys shows that parsing goes on with the next record after a
  // bad one.
  struct Case {
    const char* name;
    std::string text;
    std::string records;
    int start_area;
    size_t problems;
  } cases[] = {
      {"comments only", Crlf({"; nothing", "", ";"}), "", 1, 0},
      {"StartInArea 7 is ignored", Crlf({"StartInArea=7"}), "", 1, 0},
      {"StartInArea 3 is taken", Crlf({"StartInArea=3"}), "", 3, 0},
      {"two records, the sizes as layout codes", Crlf({"A", "Big", "84", "1", "B b", "nobutton", "15", "2"}),
       "A/Big/5/1;B b/nobutton/3/2;", 1, 0},
      {"LF alone ends lines too", "A\nAa\n8\n0\nB\nBb\n4\n6", "A/Aa/2/0;B/Bb/4/6;", 1, 0},
      {"a ';' line inside a record is data", Crlf({"A", ";label", "45", "0"}), "A/;label/1/0;", 1, 0},
      {"a bad key count is left out", Crlf({"A", "a", "44", "1", "B", "b", "8", "1"}), "B/b/2/1;", 1, 1},
      {"an area out of range is left out", Crlf({"A", "a", "45", "7", "B", "b", "45", "-1"}), "", 1, 2},
      {"a folder that leaves VOC is left out", Crlf({"..\\x", "a", "45", "1", "a/b", "b", "45", "1"}), "", 1, 2},
      {"a folder longer than 18 is left out", Crlf({std::string(19, 'f'), "a", "45", "1"}), "", 1, 1},
      {"a record cut short is left out", Crlf({"A", "a", "45", "1", "B", "b"}), "A/a/1/1;", 1, 1},
      {"a 501-byte line is left out with its record", Crlf({"A", std::string(501, 'x'), "45", "1"}), "", 1, 1},
      {"a 500-byte label is taken", Crlf({"A", std::string(500, 'x'), "45", "1"}),
       "A/" + std::string(500, 'x') + "/1/1;", 1, 0},
      {"the 51st record is left out", many, "", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MapsDefSTRUCT def = ParseMapsDef(c.text);
    // The case of 51 records leaves its records text empty, so only the number kept is compared.
    // The branch hangs on the case name, which must change in both places together.
    if (std::string(c.name) == "the 51st record is left out")
      EXPECT_EQ(def.records.size(), 50u);
    else
      EXPECT_EQ(Folders(def), c.records);
    EXPECT_EQ(def.start_area, c.start_area);
    EXPECT_EQ(def.problems.size(), c.problems);
  }
}

// Fixture for the tests that need a device. It adds the writing of Maps.def and of saved
// vocabulary folders, and a teardown that fails a test whose queued answers were not all used.
class MapsTest : public DeviceTest {
 protected:
  // Every answer a test queues is taken by the box it was meant for.
  void TearDown() override {
    // Each pass takes one answer off the queue, so every leftover is reported by its own failure
    // and the queue is empty for the next test.
    std::string left;
    while (plat::TakeAnswer(left)) ADD_FAILURE() << "answer " << left << " was not taken";
    // The page names live beside the database: none is left for the next test.
    std::memset(page_names, 0, sizeof page_names);
    DeviceTest::TearDown();
  }
  // Only writes the file. The records reach maps when the test calls LoadMapsDef afterwards.
  void WriteMaps(const std::string& text) { root_.Write("Maps.def", text); }
  // A saved vocabulary folder under VOC: one sequence, a setting of its own.
  void MakeFolder(const std::string& folder, int layout, const std::string& words, int actTemplate = 0) {
    // The folder is made by building its vocabulary in the live area and letting the ordinary save
    // functions write it. Spelling page 77 and volume 1 are markers: a load test tells by them
    // whether a setting came from the folder or from the user.
    InitDatabase(1);
    SetFactoryDefaults(0);
    status.set_locations(layout);
    status.set_act_template(actTemplate);
    status.set_spell_page(77);
    status.set_volume(1);
    InitBlankOverlay();
    StoreSeq({3}, words);
    std::snprintf(area_name, sizeof area_name, "%s", folder.c_str());
    // From here the saves go to the folder under VOC. ASSERT_TRUE can only stand in a function
    // that returns void, which is why the helper returns nothing.
    ASSERT_TRUE(SetDbSubdir(folder.c_str()));
    ASSERT_TRUE(SaveArea(PCT_AREA) && SaveArea(SPELL_AREA) && SaveArea(PAGE_AREA) && SaveArea(ACT_AREA) &&
                SaveIconTab() && SaveKeyTab() && SaveAreaName(1, area_name) && SaveStatus());
    // Ends the redirection. With the folder name still set, later saves of the test would land in
    // the saved vocabulary instead of the user area.
    db_subdir[0] = 0;
    // The live area goes back to a blank one with layout 1, so the folder's words can be found
    // there later only if a load brought them.
    InitDatabase(1);
    SetFactoryDefaults(0);
    status.set_locations(1);
    InitBlankOverlay();
  }
};

TEST_F(MapsTest, TheChooserOffersTheRecordsWithButtonsInFileOrder) {
  WriteMaps(Crlf({"Hidden", "nobutton", "45", "2", "One", "First", "45", "0", "Two", "Second", "8", "0"}));
  LoadMapsDef();
  ASSERT_EQ(maps.size(), 3u);
  // The hidden record counts in maps but not here: three records, two buttons. MapButton counts
  // the same way, so index 0 is the second record of the file, and an index past the last button
  // gives null.
  EXPECT_EQ(maps_buttons, 2);
  ASSERT_NE(MapButton(0), nullptr);
  EXPECT_EQ(MapButton(0)->label, "First") << "a nobutton record before the button records is not offered";
  EXPECT_EQ(MapButton(1)->label, "Second");
  EXPECT_EQ(MapButton(2), nullptr);
}

TEST_F(MapsTest, AMissingMapsDefIsAProgramErrorAndABadRecordIsTold) {
  LoadMapsDef();
  // The spy keeps the text of failed program checks, so the match is on the source text of the
  // assertion.
  EXPECT_TRUE(spy_.Saw("\"No Maps.def\" && 0"));
  EXPECT_TRUE(maps.empty());
  EXPECT_EQ(maps_start_area, 1);
  WriteMaps(Crlf({"..\\x", "Bad", "45", "1"}));
  // Without this the report from the first load would still be there, and the check below that no
  // such report came would fail.
  spy_.Clear();
  LoadMapsDef();
  EXPECT_TRUE(maps.empty());
  EXPECT_FALSE(spy_.Saw("\"No Maps.def\" && 0"));
}

TEST_F(MapsTest, LoadOverlayRefusesAFolderWithoutItsStatusFileBeforeErasingAnything) {
  // The words stored here are the witness: they have to be readable after both refusals, which
  // shows that the folder is checked before the area is erased.
  StoreSeq({1, 2}, "kept words");
  Script("answer yes\n");
  EXPECT_EQ(LoadOverlay("Missing", 1, 0), 0);
  EXPECT_EQ(Stored(PCT_AREA, {1, 2}), "kept words");
  EXPECT_NE(Transcript().find("box \"The vocabulary \\\"Missing\\\" cannot be loaded: VOC\\\\Missing\\\\STATUS.1 is "
                              "missing.\""),
            std::string::npos);
  // The last argument makes this load quiet, so the name is refused on that path too and no
  // further answer is queued for it.
  EXPECT_EQ(LoadOverlay("..", 1, 1), 0) << "a folder name that leaves VOC";
  EXPECT_EQ(Stored(PCT_AREA, {1, 2}), "kept words");
}

TEST_F(MapsTest, LoadOverlayKeepsTheUsersSettingsUnlessQuiet) {
  MakeFolder("Words", 1, "folder words", 12);
  // The old words sit under a different sequence than the folder's {3}. Finding {1, 2} gone proves
  // the area was replaced and not merged.
  StoreSeq({1, 2}, "old words");
  status.set_volume(6);
  // Half of the bits are off beforehand, so 0xFF after the load can only come from the load
  // itself.
  status.set_key_shown(2, 0x0F);
  // Not quiet: asked, the user's volume stays, the vocabulary's template and
  // spelling page come, every key is shown.
  Script("answer yes\n");
  ASSERT_EQ(LoadOverlay("Words", 1, 0), 1);
  EXPECT_EQ(Stored(PCT_AREA, {3}), "folder words");
  EXPECT_EQ(Stored(PCT_AREA, {1, 2}), "<none>");
  EXPECT_EQ(status.volume(), 6);
  EXPECT_EQ(status.act_template(), 12);
  EXPECT_EQ(status.spell_page(), 77);
  EXPECT_EQ(status.key_shown(2), 0xFF);
  EXPECT_EQ(pct_area_dirty, 0) << "the load writes the new vocabulary with its recordings and notebooks";
  EXPECT_NE(root_.Read("VOC/PICTOLEX.1").find("folder words"), std::string::npos);
  // Quiet: the folder's status record whole.
  status.set_volume(6);
  // A quiet load asks nothing, so no answer is queued. Volume 1 is what MakeFolder saved in the
  // folder's status, and it replaces the user's 6.
  ASSERT_EQ(LoadOverlay("Words", 1, 1), 1);
  EXPECT_EQ(status.volume(), 1);
  // NO keeps everything.
  StoreSeq({1, 2}, "old words");
  Script("answer no\n");
  EXPECT_EQ(LoadOverlay("Words", 1, 0), 0);
  EXPECT_EQ(Stored(PCT_AREA, {1, 2}), "old words");
}

TEST_F(MapsTest, LoadAllMapsFillsEveryAreaThenTheRecordsAndEndsInTheStartArea) {
  // The two folders differ in layout, 2 against 1, so the status of area 2 can be told from that
  // of a blank area.
  MakeFolder("Second", 2, "second words");
  MakeFolder("Fourth", 1, "fourth words");
  WriteMaps(Crlf(
      {"StartInArea=3", "Second", "nobutton", "8", "2", "Fourth", "Four", "45", "4", "Fourth", "None", "45", "0"}));
  LoadMapsDef();
  StoreSeq({1, 2}, "area one words");
  // The words of area 1 are now waiting to be written. The fill must not let them reach the file
  // of area 1 after it has blanked that area.
  MarkAllDirty();
  LoadAllMaps();
  EXPECT_EQ(user_area, 3);
  // Writes what is still only in memory, since the checks below read the files and not the live
  // area.
  SaveChanges(0, 0);
  EXPECT_EQ(root_.Read("VOC/PICTOLEX.1").find("area one words"), std::string::npos) << "area 1 is blank";
  EXPECT_NE(root_.Read("VOC/PICTOLEX.2").find("second words"), std::string::npos);
  EXPECT_NE(root_.Read("VOC/PICTOLEX.4").find("fourth words"), std::string::npos);
  EXPECT_EQ(root_.Read("VOC/STATUS.2").size(), static_cast<size_t>(STATUS_FILE_SIZE));
  // status holds the settings of the current area only, so each area has to be switched to before
  // its layout can be checked.
  SwitchUserArea(2, 0, 0);
  EXPECT_EQ(status.locations(), 2) << "a quiet load keeps the folder's own layout";
  // No record names these areas, so they must hold the blank overlay with layout 1.
  for (int area : {1, 5, 6}) {
    SwitchUserArea(area, 0, 0);
    EXPECT_EQ(status.locations(), 1) << area;
  }
}

TEST_F(MapsTest, TheShippedStartersLoadWithTheirOwnKeys) {
  ASSERT_TRUE(plat::SeedDataRoot(TESSARY_BLANK_DATA));
  LoadMapsDef();
  ASSERT_EQ(maps_buttons, 2);
  EXPECT_EQ(MapButton(0)->label, "Starter 45");
  EXPECT_EQ(MapButton(1)->layout, 2);
  // Loaded quietly, so the starter's own settings come with it and no answer has to be queued.
  ASSERT_EQ(LoadOverlay("Starter45", 1, 1), 1);
  EXPECT_EQ(std::string(area_name), "Starter 45");
  EXPECT_EQ(NumberOfActivities(), 4) << "Snack, Play, Feelings and the template";
  EXPECT_GT(status.act_template(), 0);
  int layout = 0;
  char name[PAGE_NAME_BYTES];
  ASSERT_EQ(ReadPageHeader(4, &layout, name), 1);
  EXPECT_STREQ(name, "Words");
  ASSERT_EQ(ReadPageHeader(5, &layout, name), 1);
  EXPECT_STREQ(name, "People");
  EXPECT_EQ(keytab[0x38].func, FUNC_SPEAK_DISPLAY);
  EXPECT_FALSE(spy_.Saw("hfile"));
  // The second starter goes over another layout into area 2, in the same run, so nothing of the
  // first may show through in the status or the key table.
  ASSERT_EQ(LoadOverlay("Starter8", 2, 1), 1);
  EXPECT_EQ(status.locations(), 2);
  // The icon number is taken from the key table just loaded, so the check ties key and message
  // together without fixing the number. The space at the end is part of the stored message.
  EXPECT_EQ(Stored(PCT_AREA, {keytab[0x13].icon}), "toilet ");
}

TEST_F(MapsTest, AKeySetSaysItLoadedOnlyWhenEveryFileLoaded) {
  // One set file of eight: a page file our transfer writer made (the toolbox's).
  std::ifstream in(TESSARY_SOURCE_DIR "/data/VOC/Default/Toolbox.xfr", std::ios::binary);
  // The toolbox file is given the name of a file of the set, which makes TV the one file of eight
  // that is there.
  root_.Write("VOC/Default/EC/TV.xfr",
              std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
  ASSERT_TRUE(root_.Exists("VOC/Default/EC/TV.xfr"));
  // Loading a single file first puts a copy in slot 3050. The load of the whole set further down
  // then has to replace that copy and not add a second one.
  EXPECT_EQ(LoadMajorPage("EC\\", "TV", 3050), 1);
  EXPECT_STREQ(page_names[3050], "TOOLBOX");
  EXPECT_EQ(LoadMajorActivity("EC\\", "REMOTES", 3050), 0) << "a missing file is no success";
  // The set: the missing files are named, "have been loaded" is not said.
  Transcript();
  Script("answer ok\n");
  // One missing file is enough for 0. Here seven of the eight are missing, and the box names four
  // of them and counts the other 3.
  EXPECT_EQ(LoadRemoteControlPages(), 0);
  std::string t = Transcript();
  EXPECT_EQ(t.find("Remote control pages have been loaded."), std::string::npos) << t;
  EXPECT_NE(t.find("box \"These files of VOC\\\\Default\\\\EC are missing: VCR.xfr, CD.xfr, TUNER.xfr, TAPEDECK.xfr "
                   "and 3 more. The rest of the set is loaded.\""),
            std::string::npos)
      << t;
  EXPECT_TRUE(spy_.reports().empty()) << "a missing file is no program error";
  EXPECT_STREQ(page_names[3050], "TOOLBOX") << "loading the set twice leaves one copy";
  int copies = 0;
  // The toolbox's own slot is passed over, as the name belongs there. Each other page with that
  // name adds one, so a second copy left by the repeated load would give 2.
  for (int p = 0; p < MAX_PAGES; p++) copies += p != TOOLBOX_PAGE && std::string(page_names[p]) == "TOOLBOX";
  EXPECT_EQ(copies, 1);
}

// Runs mkvocab on root with the sources given; its exit code, stderr in err.
int RunMkvocab(const std::string& root, const std::vector<std::string>& sources, std::string* err = nullptr) {
  // The program is started directly and not through a shell, so paths reach it unchanged whatever
  // characters they hold. The result is its exit code, or -1 if it could not be started or did not
  // end normally.
  std::string bin = MKVOCAB_BIN;
  // The name is the root's path with an ending, so the file lies beside the root and not among the
  // files the generator writes there.
  std::string err_file = root + ".mkvocab.err";
  std::vector<std::string> args = {bin, root};
  args.insert(args.end(), sources.begin(), sources.end());
  // The pointers lead into the strings of args, which must not be changed or grown until the child
  // is started. posix_spawn needs the null pointer at the end to know where the arguments stop.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptor 2 is the child's standard error. It goes to a file, so the child cannot block on a
  // full pipe while the parent waits for it.
  posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid;
  int spawned = posix_spawn(&pid, bin.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns an error number and does not set errno. An exit status lies between 0 and
  // 255, so -1 cannot be mistaken for one.
  if (spawned != 0) return -1;
  int wstatus = 0;
  if (waitpid(pid, &wstatus, 0) != pid || !WIFEXITED(wstatus)) return -1;
  // Read only after the child has ended, so the message is complete.
  if (err) {
    std::ifstream in(err_file);
    *err = std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  std::remove(err_file.c_str());
  return WEXITSTATUS(wstatus);
}

// The files directly in a folder, by name.
std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.is_regular_file()) out.push_back(e.path().filename().string());
  // A directory is listed in no fixed order. Sorting is what lets two folders be compared as plain
  // vectors.
  std::sort(out.begin(), out.end());
  return out;
}

TEST(Starters, TheShippedFilesAreWhatTheGeneratorWrites) {
  // The generator runs on the shipped tree without what it writes itself.
  testenv::TempDataRoot out;
  // SeedDataRoot is given only the source, so the root that it fills has to be set first.
  plat::SetDataRoot(out.path());
  ASSERT_TRUE(plat::SeedDataRoot(TESSARY_BLANK_DATA));
  std::string src = TESSARY_SOURCE_DIR "/tools/mkvocab/";
  std::string err;
  ASSERT_EQ(RunMkvocab(out.path(), {src + "Starter45.voc", src + "Starter8.voc"}, &err), 0) << err;
  // A file that cannot be opened reads as an empty string here, which is why the loop below also
  // checks that the generated text is not empty.
  auto shipped = [](const std::string& rel) {
    std::ifstream in(TESSARY_SOURCE_DIR "/data/" + rel, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  // The list grows in two steps: Maps.def and nine files for each of the two starter folders make
  // 19, then come the files directly in VOC as the run left them.
  std::vector<std::string> files = {"Maps.def"};
  for (const char* folder : {"Starter45", "Starter8"})
    for (const char* f :
         {"STATUS.1", "PICTOLEX.1", "SPELL.1", "PAGE.1", "ACT.1", "KEYTAB.1", "ICONTAB.1", "AREA.1", "TUTOR.1"})
      files.push_back(std::string("VOC/") + folder + "/" + f);
  // What a factory reset leaves for the areas the starters go into: the same
  // files, and the same bytes.
  std::vector<std::string> factory = FilesIn(out.Host("VOC"));
  // Both lists are sorted, so equality finds a file that is missing from either side. The byte
  // comparison alone would not see a shipped file that is no longer generated.
  EXPECT_EQ(factory, FilesIn(TESSARY_SOURCE_DIR "/data/VOC"));
  for (const std::string& f : factory) files.push_back("VOC/" + f);
  // The first four characters, "VOC/", are cut off because factory holds bare file names. The
  // check keeps the comparison above from passing on two lists that both lack these files.
  for (const char* f : {"VOC/STATUS.1", "VOC/PICTOLEX.1", "VOC/STATUS.2", "VOC/PICTOLEX.2", "VOC/IR"})
    EXPECT_NE(std::find(factory.begin(), factory.end(), std::string(f).substr(4)), factory.end()) << f;
  for (const std::string& f : files) {
    std::string generated = out.Read(f);
    EXPECT_FALSE(generated.empty()) << f;
    EXPECT_EQ(generated, shipped(f)) << "data/" << f << " is stale: run `ninja vocabularies`";
  }
  // Pins the four lines of one record as they stand in the file, so a change made to generator and
  // shipped data together still shows here.
  EXPECT_NE(shipped("Maps.def").find("Starter45\r\nStarter 45\r\n45\r\n1\r\n"), std::string::npos);
  EXPECT_EQ(shipped("VOC/AREA.1"), "Starter 45");
  EXPECT_EQ(shipped("VOC/AREA.2"), "Starter 8");
}

// Runs the generator on the vocabulary small.voc of source: it refuses it,
// saying told and writing nothing, or (told null) writes it.
void ExpectGeneratorAnswer(const std::string& source, const char* told) {
  // Each call gets an empty root of its own, so a file found after the run was written by that
  // run.
  testenv::TempDataRoot root;
  root.Write("small.voc", source);
  std::string err;
  int code = RunMkvocab(root.path(), {root.Host("small.voc")}, &err);
  if (told) {
    // Exactly 1 is asked for, so a child that crashed or never started, which gives -1, does not
    // pass as a refusal.
    EXPECT_EQ(code, 1);
    EXPECT_NE(err.find(told), std::string::npos) << err;
    EXPECT_FALSE(root.Exists("Maps.def")) << "nothing is written";
  } else {
    EXPECT_EQ(code, 0) << err;
    EXPECT_TRUE(root.Exists("VOC/Small/PICTOLEX.1"));
    EXPECT_EQ(root.Read("VOC/AREA.1"), "Small");
  }
}

TEST(Starters, TheGeneratorRefusesAVocabularyWithAMessageThatCannotBeSaid) {
  const std::string head = "folder Small\nname Small\nkeys 45\narea 1\n";
  struct Case {
    const char* name;
    std::string source;
    const char* told;  // in what the generator says; nullptr: it writes the vocabulary
  } cases[] = {
      {"a word and a sentence that begins with it",
       head + "icon 1 0 I i = I\nicon 1 1 want want = want\nphrase I want I want = I want\n",
       "would hide or be hidden by another sequence"},
      {"an icon that says nothing and begins nothing", head + "icon 1 0 I i\nicon 1 1 want want = want\n",
       "icon I has no message and begins no sequence"},
      {"a category icon and its sentences",
       head + "icon 1 0 I i = I\nicon 1 1 want want = want\nicon 1 2 say sing\nphrase say want I want = I want\n" +
           "phrase say I I love you = I love you.\n",
       nullptr},
      {"a picture silent after the category icon",
       head + "icon 1 0 I i = I\nicon 1 1 want want = want\nicon 1 2 say sing\nicon 1 3 go go = go\n" +
           "phrase say want I want = I want\n",
       "small.voc:7: after say the picture I says nothing: give it a sentence\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectGeneratorAnswer(c.source, c.told);
  }
}

// An activity row or a page the user cannot leave, a page or an activity no
// key opens, a MORE that would show the same row again, a command the device
// has not and a picture that stands for two words are refused with the line
// that makes them.
TEST(Starters, TheGeneratorRefusesADeadEnd) {
  // The head is five lines, so a case's own text starts on the sixth: "small.voc:6" means its
  // first line. It brings one core word, want, which the case of a picture with two meanings uses
  // again.
  const std::string head = "folder Small\nname Small\nkeys 45\narea 1\nicon 1 0 want want = want\n";
  const std::string snack = "activity Snack popcorn = What?\nitem 0 0 apple apple = apple\n";
  const std::string hidden = "activity Snack popcorn hidden = What?\nitem 0 0 apple apple = apple\n";
  const std::string back = "item 0 8 TEXTICON Back = <CHOOSE-ACTIVITY>\n";
  // With two rows the last key, column 8, belongs to MORE, so Back moves one to the left. On a
  // one-row activity Back takes column 8 itself.
  const std::string back7 = "item 0 7 TEXTICON Back = <CHOOSE-ACTIVITY>\n";  // beside MORE
  const std::string page = "page People\nkey 0 0 mom mom = mom\n";
  const std::string page_back = "key 4 8 TEXTICON Back = <GOTO-PICTOLEX>\n";
  // Row and page cases that are meant to pass, or to fail for another reason, need this key, as a
  // page that nothing opens is refused by itself.
  const std::string opener = "tool 3 family People = <SET-PAGE People>\n";
  // A way in counts only if it can be reached itself: People with a key on Places is still
  // refused, because nothing opens Places. The text in told has to be only a part of the output,
  // and the line in it is checked with it, so lines added to a shared piece above shift the
  // expected numbers.
  struct Case {
    const char* name;
    std::string lines;
    const char* told;  // nullptr: it writes the vocabulary
  } cases[] = {
      {"an activity and a page with their ways", snack + back + opener + page + page_back, nullptr},
      {"an activity without a way back", snack, "small.voc:6: row 0 has no key back to the list of activities"},
      {"a second row without a way back", snack + back7 + "item 1 0 cheese cheese = cheese\n",
       "small.voc:6: row 1 has no key back"},
      {"two rows, each with its way back", snack + back7 + "item 1 7 TEXTICON Back = <CHOOSE-ACTIVITY>\n", nullptr},
      {"an item where MORE goes", snack + back + "item 1 0 TEXTICON Back = <CHOOSE-ACTIVITY>\n",
       "small.voc:8: the last key of a row of this activity is MORE's"},
      {"MORE on one row", snack + back + "item 0 7 fastfwrd MORE = <MORE-ITEMS>\n",
       "small.voc:9: MORE does nothing on a one-row activity"},
      {"a page nothing opens", page + page_back, "small.voc:6: no key that can be reached opens this page"},
      {"a page without a way back", opener + page, "small.voc:7: no key of this page goes back"},
      {"a page opened only from a page nothing opens",
       page + page_back + "page Places\nkey 0 0 park park = park\nkey 4 7 family People = <SET-PAGE People>\n" +
           page_back,
       "small.voc:6: no key that can be reached opens this page"},
      {"a page of another name", "tool 3 family People = <SET-PAGE Peeple>\n" + page + page_back,
       "small.voc:6: <SET-PAGE Peeple>: no page is named \"Peeple\""},
      {"a command the device has not", opener + page + "key 4 8 TEXTICON Back = <GO-BACK>\n",
       "small.voc:9: <GO-BACK> is no device command"},
      {"a command with an argument the source cannot give", opener + page + "key 4 8 TEXTICON Back = <SING>\n",
       "small.voc:9: <SING> takes arguments a source cannot give"},
      {"a tool key off the activity row", "tool 9 family People = <SET-PAGE People>\n" + page + page_back,
       "small.voc:6: no key of the activity row there"},
      {"a template whose row ends in Back", snack + back + "template Template TEXTICON = New\n" + back, nullptr},
      {"a template without Back", snack + back + "template Template TEXTICON = New\nitem 0 0 apple apple = apple\n",
       "small.voc:9: the template is one row whose last key is <CHOOSE-ACTIVITY>"},
      {"a template with Back elsewhere", snack + back + "template Template TEXTICON = New\n" + back7,
       "small.voc:9: the template is one row whose last key is <CHOOSE-ACTIVITY>"},
      {"a template that is activity 0, which stands for none", "template Template TEXTICON = New\n" + back + snack + back,
       "small.voc:6: the template cannot be the first activity"},
      {"a hidden activity that a tool key opens", "tool 0 popcorn Snack = <SET-ACTIVITY Snack>\n" + hidden + back,
       nullptr},
      {"a hidden activity nothing opens", hidden + back,
       "small.voc:6: neither the list nor a key that can be reached opens this activity"},
      {"another word after an activity's picture", "activity Snack popcorn hide = What?\n" + back,
       "small.voc:6: only \"hidden\" may follow"},
      {"a picture for an activity and a word", "activity Snack apple = What?\nitem 0 0 apple apple = apple\n" + back,
       "small.voc:7: the picture apple stands for \"Snack\" too"},
      {"a picture for a core word and a page key", opener + page + "key 0 1 want wish = wish\n" + page_back,
       "small.voc:9: the picture want stands for \"want\" too"},
      {"an activity on a layout without an activity row",
       "folder Small\nname Small\nkeys 8\narea 1\nicon 0 0 want want = want\n" + snack + back,
       "small.voc:6: this layout has no activity row"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A case that starts with "folder" brings its own head, which the case with 8 keys needs to
    // get another layout. The others get the common head put before them.
    ExpectGeneratorAnswer(c.lines.rfind("folder", 0) == 0 ? c.lines : head + c.lines, c.told);
  }
}

TEST(Starters, TheGeneratorRefusesATextItsKeyCannotShowWhole) {
  // Lines 5 and 6; the line under test is line 7, or 8 after a page or activity.
  const std::string head = "folder Small\nname Small\nkeys 45\narea 1\nicon 1 0 want want = want\nicon 1 1 say TEXTICON\n";
  struct Case {
    const char* name;
    std::string lines;
    const char* told;  // nullptr: it writes the vocabulary
  } cases[] = {
      {"short texts", "phrase say want I want = I want to have that one, please.\n", nullptr},
      {"a sentence's label", "phrase say want I want that one = I want that one.\n",
       "small.voc:7: \"I want that one\" does not fit on its key"},
      {"a sentence without a label", "phrase say want = I want\n", "small.voc:7: no message or no label"},
      {"a one-icon word", "phrase say want I want = I want\nicon 1 2 big big = enormously\n",
       "small.voc:8: \"enormously\" does not fit on its key"},
      {"the name of an icon that shows its name", "icon 1 2 WWWWWWWWW TEXTICON\nphrase WWWWWWWWW want A = A\n"
       "phrase say want I want = I want\n",
       "small.voc:7: \"WWWWWWWWW\" does not fit on its key"},
      {"a page key", "phrase say want I want = I want\npage People\nkey 0 0 grandma Grandmother = grandma\n",
       "small.voc:9: \"Grandmother\" does not fit on its key"},
      {"an activity", "phrase say want I want = I want\nactivity Snacktimefood apple = What?\n",
       "small.voc:8: \"Snacktimefood\" does not fit on its key"},
      {"an activity key", "phrase say want I want = I want\nactivity Snack apple = What?\nitem 0 0 apple Applesauce = apple\n",
       "small.voc:9: \"Applesauce\" does not fit on its key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectGeneratorAnswer(head + c.lines, c.told);
  }
}

}  // namespace
