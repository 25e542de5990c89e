/*
 * Checks how the list of displays to play is written as section text and read back from a settings
 * file or from the older registry form. The writer takes the global Sequence as its source and the
 * readers fill it, so tests set it, clear it and compare it around each call. A successful read
 * returns 1; a refused one, for example with a count of zero, returns 0, beeps and leaves the list
 * as it was. Choosing candidates and working out the show time depend only on the arguments given.
 */
#include "settings/sequencer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/profile.h"
#include "settings/registry.h"
#include "settings_fixture.h"

namespace morva::settings {
namespace {

using platform::IniFile;
using platform::Key;
using platform::Root;
using platform::Status;

class SequencerTest : public testing::SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    // Sequence is global and would otherwise carry the items of one test into the next.
    Sequence = {};
    beeps_ = 0;
    SetSequenceBeep([this] { ++beeps_; });
  }
  void TearDown() override {
    // The callback holds a pointer to this fixture, so it has to be removed before the fixture is
    // destroyed.
    SetSequenceBeep(nullptr);
    Sequence = {};
    SettingsTest::TearDown();
  }
  // The given lines are added after the [Sequencer] heading and so belong to that section.
  static IniFile Section(std::string_view lines) {
    return IniFile::Parse("[Header]\r\nMagic=1107313153\r\n[Sequencer]\r\nUsed=1\r\n" + std::string(lines));
  }
  // The section text as the saver builds it, turned into file lines.
  static IniFile FromSectionText(const std::string& text) {
    std::string lines;
    // Every NUL becomes a CR LF pair, so the section text "0=A" plus NUL turns into one complete
    // file line.
    for (char c : text) lines += c == '\0' ? std::string("\r\n") : std::string(1, c);
    return Section(lines);
  }
  // Section text with "|" for the line ends the writer puts in (NULs).
  static std::string Lines(std::string text) {
    // The texts are written with "|" because a NUL inside a literal would end the string when it
    // is converted to std::string.
    std::replace(text.begin(), text.end(), '|', '\0');
    return text;
  }
  static void SetList(std::vector<SequenceItem> items, int32_t ordered) {
    Sequence.Items = std::move(items);
    Sequence.OrderedPlay = ordered;
  }
  int beeps_ = 0;
};

TEST_F(SequencerTest, StartsEmptyWithOrderedPlay) {
  const SequenceList fresh;
  EXPECT_TRUE(fresh.Items.empty());
  EXPECT_EQ(fresh.OrderedPlay, 1);
}

TEST_F(SequencerTest, FileItemsTakeDefaultsForMissingKeys) {
  const IniFile file = Section(
      "SeqItems=4\r\nOrderedPlay=1\r\n"
      "0=[D] Bezier\r\n0A=10 0\r\n"
      "1=[D] Plasma\r\n"                  // 1A missing
      "2=Capture #3\r\n2A=30\r\n"         // one number only
      "3A=abc\r\n");                      // key 3 missing, 3A not a number
  // SeqItems alone decides how many items there are: item 3 exists with an empty name although the
  // file has no key 3. The two numbers fall back separately, so "2A=30" gives 30 seconds and the
  // default clear flag of 1.
  ASSERT_EQ(ReadSequenceFile(file), 1);
  ASSERT_EQ(Sequence.Items.size(), 4u);
  EXPECT_EQ(Sequence.OrderedPlay, 1);
  const struct {
    const char* name;
    int32_t seconds;
    int32_t clear;
  } expected[] = {{"[D] Bezier", 10, 0}, {"[D] Plasma", 16, 1}, {"Capture #3", 30, 1}, {"", 16, 1}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(Sequence.Items[i].DisplayName, expected[i].name) << i;
    EXPECT_EQ(Sequence.Items[i].Seconds, expected[i].seconds) << i;
    EXPECT_EQ(Sequence.Items[i].ClearFirst, expected[i].clear) << i;
  }
  EXPECT_EQ(beeps_, 0);
}

TEST_F(SequencerTest, FileWithoutOrderedPlayReadsZeroAndLongNamesAreCut) {
  const std::string longName(200, 'n');
  ASSERT_EQ(ReadSequenceFile(Section("SeqItems=1\r\n0=" + longName + "\r\n")), 1);
  // SetUp left the flag at its default of 1, so the 0 is set by the reader and is not a leftover.
  EXPECT_EQ(Sequence.OrderedPlay, 0);
  // Names are cut to 127 characters and the item is kept; a long name does not fail the read.
  EXPECT_EQ(Sequence.Items[0].DisplayName, longName.substr(0, 127));
}

TEST_F(SequencerTest, MissingZeroOrAbsurdCountBeepsAndKeepsTheList) {
  SetList({{"Keep", 5, 0}}, 1);
  for (const char* lines : {"", "SeqItems=0\r\n0=X\r\n", "SeqItems=-1\r\n", "SeqItems=70000\r\n"}) {
    EXPECT_EQ(ReadSequenceFile(Section(lines)), 0) << lines;
  }
  // One beep for each of the four refused counts; the file that does not exist adds the fifth
  // below.
  EXPECT_EQ(beeps_, 4);
  ASSERT_EQ(Sequence.Items.size(), 1u);
  EXPECT_EQ(Sequence.Items[0].DisplayName, "Keep");
  EXPECT_EQ(ReadSequenceFile(root_ / "missing.MRV"), 0);
  EXPECT_EQ(beeps_, 5);
}

TEST_F(SequencerTest, WrittenLinesHaveTheStoredFormat) {
  SetList({{"A", 16, 1}, {"B b", 30, 0}}, 0);
  std::string text = Lines("Used=1|");
  // The lines are appended, so the "Used=1" already in the text has to survive in front of them.
  WriteSequenceLines(text);
  // Each item takes two lines: its name under its index, then seconds and clear flag under the
  // index with an A, so the second item becomes "1=B b" and "1A=30 0".
  EXPECT_EQ(text, Lines("Used=1|SeqItems=2|OrderedPlay=0|0=A|0A=16 1|1=B b|1A=30 0|"));

  Sequence = {};
  std::string empty = Lines("Used=1|");
  WriteSequenceLines(empty);
  EXPECT_EQ(empty, Lines("Used=1|")) << "an empty list writes nothing";
}

TEST_F(SequencerTest, WriteThenReadRoundTrips) {
  // A negative time comes back unchanged, because storing does not limit it; ShowSeconds raises it
  // to at least one second when it is used.
  const std::vector<SequenceItem> items = {{"One", 1, 0}, {"Two", 120, 1}, {"Neg", -5, 1}, {"~/Mine~2", 9, 0}};
  for (int32_t ordered : {0, 1}) {
    SetList(items, ordered);
    std::string text;
    WriteSequenceLines(text);
    // Clearing the list first makes sure that the values compared below come from the text.
    Sequence = {};
    ASSERT_EQ(ReadSequenceFile(FromSectionText(text)), 1);
    EXPECT_EQ(Sequence.OrderedPlay, ordered);
    ASSERT_EQ(Sequence.Items.size(), items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
      EXPECT_EQ(Sequence.Items[i].DisplayName, items[i].DisplayName);
      EXPECT_EQ(Sequence.Items[i].Seconds, items[i].Seconds);
      EXPECT_EQ(Sequence.Items[i].ClearFirst, items[i].ClearFirst);
    }
  }
}

TEST_F(SequencerTest, EmptyListSavedThenReadBeepsAndKeepsMemory) {
  SetList({}, 1);
  std::string text = Lines("Used=1|");
  WriteSequenceLines(text);
  SetList({{"Still here", 16, 1}}, 1);
  // An empty list writes no SeqItems line, so reading it back looks like a missing count. Loading
  // a saved empty list therefore does not empty the list in memory.
  EXPECT_EQ(ReadSequenceFile(FromSectionText(text)), 0);
  EXPECT_EQ(beeps_, 1);
  ASSERT_EQ(Sequence.Items.size(), 1u);
  EXPECT_EQ(Sequence.Items[0].DisplayName, "Still here");
}

TEST_F(SequencerTest, ReadsTheOlderRegistryForm) {
  Key key;
  ASSERT_EQ(UserStore().CreateKey(Root::CurrentUser, SettingsKeyPath() + "\\Saved\\Old\\Modules\\Sequencer", key),
            Status::Ok);
  ASSERT_EQ(UserStore().SetNumber(key, "SeqItems", 3), Status::Ok);
  ASSERT_EQ(UserStore().SetText(key, "0", "First"), Status::Ok);
  // This form spreads an item over three values: name under "0", seconds under "T0" and clear flag
  // under "C0".
  ASSERT_EQ(UserStore().SetNumber(key, "T0", 20), Status::Ok);
  ASSERT_EQ(UserStore().SetNumber(key, "C0", 1), Status::Ok);
  ASSERT_EQ(UserStore().SetText(key, "1", std::string(150, 'x')), Status::Ok);
  ASSERT_EQ(UserStore().SetNumber(key, "T1", 7), Status::Ok);
  // Item 2 has no values at all; no "OrderedPlay": the current flag stays.
  Sequence.OrderedPlay = 0;

  ASSERT_EQ(ReadSequenceKey(key), 1);
  // The flag was set to 0, which differs from the default, so this shows that the reader left it
  // alone. The file reader would have set it to 0 by itself.
  EXPECT_EQ(Sequence.OrderedPlay, 0);
  ASSERT_EQ(Sequence.Items.size(), 3u);
  EXPECT_EQ(Sequence.Items[0].DisplayName, "First");
  EXPECT_EQ(Sequence.Items[0].Seconds, 20);
  EXPECT_EQ(Sequence.Items[0].ClearFirst, 1);
  EXPECT_EQ(Sequence.Items[1].DisplayName, std::string(127, 'x'));
  EXPECT_EQ(Sequence.Items[1].Seconds, 7);
  EXPECT_EQ(Sequence.Items[1].ClearFirst, 0) << "missing values leave 0";
  EXPECT_EQ(Sequence.Items[2].DisplayName, "");
  // Missing numbers give 0 here, where the file form gives 16 seconds and a clear flag of 1.
  EXPECT_EQ(Sequence.Items[2].Seconds, 0);

  ASSERT_EQ(UserStore().SetNumber(key, "OrderedPlay", 1), Status::Ok);
  ASSERT_EQ(ReadSequenceKey(key), 1);
  EXPECT_EQ(Sequence.OrderedPlay, 1);

  ASSERT_EQ(UserStore().SetNumber(key, "SeqItems", 0), Status::Ok);
  EXPECT_EQ(ReadSequenceKey(key), 0);
  EXPECT_EQ(beeps_, 1);
  // The refused count of zero leaves the three items from the read before.
  EXPECT_EQ(Sequence.Items.size(), 3u);
}

TEST_F(SequencerTest, CandidatesSkipRandomAndSequencerDisplays) {
  const SequenceList list{{{"A", 10, 1}, {"R", 16, 1}, {"C", 20, 0}}, 1};
  // The predicate returns true for displays to leave out; the others keep their order and their
  // numbers.
  const auto candidates = SequenceCandidates(list, [](const std::string& name) { return name == "R"; });
  ASSERT_EQ(candidates.size(), 2u);
  EXPECT_EQ(candidates[0].DisplayName, "A");
  EXPECT_EQ(candidates[1].DisplayName, "C");
  EXPECT_EQ(candidates[1].Seconds, 20);
  EXPECT_EQ(candidates[1].ClearFirst, 0);
  // Without a predicate nothing is left out.
  EXPECT_EQ(SequenceCandidates(list, nullptr).size(), 3u);
}

TEST_F(SequencerTest, ShowSecondsAddsTheOverrideAndKeepsAtLeastOne) {
  const struct {
    int32_t seconds, mod, expected;
  } cases[] = {{16, -20, 1}, {16, 0, 16}, {10, -15, 1}, {20, -15, 5}, {16, 100, 116}, {0, 0, 1},
               {2147483647, 100, 2147483647}};
  // 16 - 20 is -4 and is raised to 1. The largest int32_t plus 100 does not fit, so the result
  // stays at the largest value instead of wrapping to a negative time.
  for (const auto& c : cases) EXPECT_EQ(ShowSeconds(c.seconds, c.mod), c.expected) << c.seconds << " " << c.mod;
}

}  // namespace
}  // namespace morva::settings
