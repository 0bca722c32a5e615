// The icon picker on a small category folder: listing, choosing by touch,
// paging, a subfolder, reopening where the last run ended, variants, deleting
// imported icons.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "device_fixture.h"
#include "screen/keydraw.h"
#include "vocab/icons.h"

namespace {

class IconPickerTest : public testenv::DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    icon_picker = IconPicker{};
    root_.Write("ICONS/CATS/FOOD.000", "APPLE red apple\r\nBALL\n\r\n");
    root_.Write("ICONS/CATS/FOOD.NAM", "Things to eat\r\n");
    root_.Write("ICONS/CATS/ANIMALS.001", "DOG a dog\r\n");
    root_.Write("ICONS/CATS/BIG.300", "X\r\n");
    root_.Write("ICONS/CATS/SUB.002/FRUIT.000", "KIWI green one\n");
    root_.Write("ICONS/CATS/IMPORTS", "MINE\r\nOTHER\r\n");
    root_.Write("ICONS/CATS/APPLE.MPH", "APPLE1 cut apple\r\nAPPLE2\r\n");
    std::string forty;
    for (int i = 0; i < 40; i++) forty += "IC" + std::to_string(i) + " icon " + std::to_string(i) + "\r\n";
    root_.Write("ICONS/CATS/MANY.003", forty);
  }
  static std::string Grid(int row, int col) { return TapKey(row, col, 1); }
  static std::string Bottom(int col) { return TapKey(4, col, col == 3 ? 6 : 0); }
  // Runs the picker from a start; the chosen picture and label, "-" when none.
  std::string Choose(int start, const std::string& script, std::string* label = nullptr) {
    Script(script);
    char picture[9] = "-";
    char text[33] = "-";
    int got = ChooseIcon(start, picture, text, 32, 579, 0);
    if (label) *label = text;
    return got ? std::string(picture) : std::string(got == 0 && std::string(picture) == "-" ? "-" : "changed");
  }
  std::vector<std::string> Names() {
    std::vector<std::string> out;
    for (int i = 0; i < icon_picker.count; i++) out.push_back(icon_picker.list[i].name);
    return out;
  }
};

TEST_F(IconPickerTest, CategoriesListByTheirNumberThenImports) {
  icon_picker.level = 0;
  EXPECT_EQ(ListCategories(0), 5);
  EXPECT_EQ(Names(), (std::vector<std::string>{"FOOD.000", "ANIMALS.001", "SUB.002", "MANY.003", "IMPORTS"}));
  // A gap stays an empty place; IMPORTS follows the highest number.
  root_.Write("ICONS/CATS/LATE.007", "Z\r\n");
  EXPECT_EQ(ListCategories(0), 9);
  EXPECT_EQ(Names()[5], "");
  EXPECT_EQ(Names()[7], "LATE.007");
  EXPECT_EQ(Names()[8], "IMPORTS");
  // The subfolder's own list.
  icon_picker.level = 1;
  std::snprintf(icon_picker.category_path, sizeof icon_picker.category_path, "SUB.002");
  EXPECT_EQ(ListCategories(0), 1);
  EXPECT_EQ(Names(), (std::vector<std::string>{"FRUIT.000"}));
}

TEST_F(IconPickerTest, CategoryFilesSplitAtTheFirstBlank) {
  root_.Write("ICONS/CATS/ODD.004", std::string("A  two blanks\nB\r\n\r\n\nC \xFC"
                                                "cafe\n..\\x bad\nTOOLONGNAME x\nLAST no end") +
                                        "\n" + std::string(59, 'L') + "\n");
  std::snprintf(icon_picker.category_path, sizeof icon_picker.category_path, "ODD.004");
  ASSERT_EQ(LoadCategory(0), 1);
  ASSERT_EQ(icon_picker.count, 4);
  EXPECT_STREQ(icon_picker.list[0].description, " two blanks");
  EXPECT_STREQ(icon_picker.list[1].description, "");
  EXPECT_STREQ(icon_picker.list[2].description,
               "\x82"
               "cafe");
  EXPECT_STREQ(icon_picker.list[3].name, "LAST");
  // The name and the line too long are damaged lines: left out, the file named.
  EXPECT_TRUE(spy_.reports().empty());
  EXPECT_NE(Transcript().find("box \"ICONS\\\\CATS\\\\ODD.004 has damaged lines. They are left out.\""),
            std::string::npos)
      << Transcript();
  std::snprintf(icon_picker.category_path, sizeof icon_picker.category_path, "NONE.009");
  EXPECT_EQ(LoadCategory(0), 0);
}

TEST_F(IconPickerTest, ChoosingByTouch) {
  std::string label;
  // FOOD, then its first icon: the description is the label.
  EXPECT_EQ(Choose(-1, Grid(0, 0) + Grid(0, 0), &label), "APPLE");
  EXPECT_EQ(label, "red apple");
  // An icon without description gives its name in lower case.
  EXPECT_EQ(Choose(-1, Grid(0, 0) + Grid(0, 1), &label), "BALL");
  EXPECT_EQ(label, "ball");
  // An empty place beeps, places past the list are no keys; Cancel leaves
  // picture and label unchanged.
  root_.Write("ICONS/CATS/LATE.007", "Z\r\n");
  EXPECT_EQ(Choose(-1, Grid(0, 5) + Grid(0, 0) + Grid(0, 5) + Grid(3, 8) + Bottom(7), &label), "-");
  EXPECT_EQ(label, "-");
  EXPECT_EQ(Beeps(), 1);
  // "Categories" goes back up; at the top it is hatched and does nothing.
  EXPECT_EQ(Choose(-1, Bottom(3) + Grid(0, 0) + Bottom(3) + Grid(0, 1) + Grid(0, 0)), "DOG");
}

TEST_F(IconPickerTest, PagingThroughFortyIcons) {
  struct Case {
    std::string pages;
    std::string chosen;
  } cases[] = {
      {Bottom(6), "IC36"},
      {Bottom(6) + Bottom(6), "IC0"},
      {Bottom(5), "IC36"},
      {Bottom(6) + Bottom(5), "IC0"},
  };
  for (const Case& c : cases) EXPECT_EQ(Choose(-1, Grid(0, 3) + c.pages + Grid(0, 0)), c.chosen) << c.pages;
  // Past entry 39 on the second page nothing is there.
  EXPECT_EQ(Choose(-1, Grid(0, 3) + Bottom(6) + Grid(0, 4) + Bottom(7)), "-");
}

TEST_F(IconPickerTest, SubfolderAndReopeningWhereTheLastRunEnded) {
  EXPECT_EQ(Choose(-1, Grid(0, 2) + Grid(0, 0) + Grid(0, 0)), "KIWI");
  EXPECT_STREQ(icon_picker.category_path, "SUB.002\\FRUIT.000");
  EXPECT_EQ(icon_picker.level, 2);
  // -2 opens the same category; "Categories" from there goes to the folder.
  EXPECT_EQ(Choose(-2, Grid(0, 0)), "KIWI");
  EXPECT_EQ(Choose(-2, Bottom(3) + Grid(0, 0) + Grid(0, 0)), "KIWI");
  // The page is kept too.
  EXPECT_EQ(Choose(-1, Grid(0, 3) + Bottom(6) + Grid(0, 1)), "IC37");
  EXPECT_EQ(Choose(-2, Grid(0, 2)), "IC38");
  // A category that went away: the category list.
  ::unlink(root_.Host("ICONS/CATS/MANY.003").c_str());
  EXPECT_EQ(Choose(-2, Grid(0, 1) + Grid(0, 0)), "DOG");
}

TEST_F(IconPickerTest, VariantsOpenFirstWhenThereAreAny) {
  std::snprintf(icontab[5].picture, sizeof icontab[5].picture, "APPLE");
  std::snprintf(icontab[6].picture, sizeof icontab[6].picture, "ZEBRA");
  EXPECT_EQ(Choose(5, Grid(0, 1)), "APPLE2");
  EXPECT_EQ(Choose(6, Grid(0, 1) + Grid(0, 0)), "DOG");  // no ZEBRA.MPH: the categories
  std::snprintf(icontab[6].picture, sizeof icontab[6].picture, "..");
  EXPECT_EQ(Choose(6, Grid(0, 1) + Grid(0, 0)), "DOG");
}

TEST_F(IconPickerTest, DeletingImportedIcons) {
  root_.Write("ICONS/M/IN/MINE.DZC", "m");
  root_.Write("ICONS/O/TZ/OTHER.DZC", "o");
  // Outside the imports the Delete key is Cancel.
  EXPECT_EQ(Choose(-1, Grid(0, 0) + Bottom(7)), "-");
  // Delete mode, NO keeps the icon, YES deletes it; the list stays open.
  EXPECT_EQ(Choose(-1, Grid(0, 4) + Bottom(0) + Grid(0, 0) + "answer no\n" + Bottom(0) + Grid(0, 0) + "answer yes\n" +
                           Grid(0, 0)),
            "OTHER");
  EXPECT_EQ(root_.Read("ICONS/CATS/IMPORTS"), "OTHER\r\n");
  EXPECT_FALSE(root_.Exists("ICONS/M/IN/MINE.DZC"));
  // The last one: the list goes and the picker is back at the categories.
  EXPECT_EQ(Choose(-1, Grid(0, 4) + Bottom(0) + Grid(0, 0) + "answer yes\n" + Grid(0, 1) + Grid(0, 0)), "DOG");
  EXPECT_FALSE(root_.Exists("ICONS/CATS/IMPORTS"));
  EXPECT_FALSE(root_.Exists("ICONS/O/TZ/OTHER.DZC"));
  EXPECT_NE(Transcript().find("Are you sure you want to delete the icon OTHER?"), std::string::npos);
}

TEST_F(IconPickerTest, DeleteImportedIconMatchesWholeLines) {
  struct Case {
    std::string list, name, after;
  } cases[] = {
      {"A\r\nB\r\nC", "C", "A\r\nB\r\n"}, {"A\nB\n", "A", "B\n"},  {"AB\r\nA\r\n", "A", "AB\r\n"},
      {"A\r\nB\r\n", "B", "A\r\n"},       {"A\r\n", "Z", "A\r\n"}, {"A\r\n", "..\\A", "A\r\n"},
  };
  for (const Case& c : cases) {
    root_.Write("ICONS/CATS/IMPORTS", c.list);
    root_.Write("ICONS/A/AD/A.DZC", "a");
    DeleteImportedIcon(c.name.c_str());
    EXPECT_EQ(root_.Read("ICONS/CATS/IMPORTS"), c.after) << c.list << " - " << c.name;
    EXPECT_EQ(root_.Exists("ICONS/A/AD/A.DZC"), c.name != "A") << c.list << " - " << c.name;
  }
  root_.Write("ICONS/CATS/IMPORTS", "A\r\n");
  DeleteImportedIcon("A");
  EXPECT_FALSE(root_.Exists("ICONS/CATS/IMPORTS"));
}

TEST_F(IconPickerTest, DeleteAllImportedIconsLeavesOtherFiles) {
  root_.Write("ICONS/CATS/IMPORTS", "MINE\r\n..\\..\\VOC\\STATUS\r\nOTHER");
  root_.Write("ICONS/M/IN/MINE.DZC", "m");
  root_.Write("ICONS/O/TZ/OTHER.DZC", "o");
  root_.Write("ICONS/A/PP/APPLE.DZC", "a");
  DeleteAllImportedIcons();
  EXPECT_FALSE(root_.Exists("ICONS/CATS/IMPORTS"));
  EXPECT_FALSE(root_.Exists("ICONS/M/IN/MINE.DZC"));
  EXPECT_FALSE(root_.Exists("ICONS/O/TZ/OTHER.DZC"));
  EXPECT_TRUE(root_.Exists("ICONS/A/PP/APPLE.DZC"));
  EXPECT_TRUE(root_.Exists("ICONS/CATS/FOOD.000"));
}

}  // namespace
