/*
 * Runs BlockWriter against a really mapped shared block, with the test playing the saver's side:
 * it sets counts, requests and AdjustLevel by hand, calls the writer, then reads the fields back.
 * Time comes from a virtual clock that moves only when a test advances it, so the idle limit is
 * checked to the tick without waiting. Most tests call Start before anything else, and loops build
 * a fresh writer per case over the same block, so field values carry over from one case to the
 * next. FitText and InstanceLock are tested here too.
 */
#include "listen/block_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "link/player_link.h"
#include "listen/instance_lock.h"

namespace morva::listen {
namespace {

namespace fs = std::filesystem;

// A block of the test's own, mapped as the listener maps it.
class BlockWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string tag = std::to_string(::getpid()) + "-" +
                            ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // The process id and test name keep runs side by side from sharing a folder or a block.
    dir_ = fs::temp_directory_path() / ("morva-listen-" + tag);
    fs::create_directories(dir_);
    // This replaces the mode the umask left with owner-only access, which the XDG rules demand of
    // a runtime directory.
    fs::permissions(dir_, fs::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
    ::setenv("MORVA_SHM_NAME", ("/morva-listen-" + tag).c_str(), 1);
    std::string why;
    // Both variables have to be set by now, as they steer the mapping to the test's own block. If
    // it fails, the assertion below ends SetUp and the test body is skipped, so tests may use b
    // unchecked.
    mapped_ = link::MapSharedBlock(&why);
    ASSERT_TRUE(mapped_) << why;
    b = mapped_->Block();
  }
  void TearDown() override {
    // From here b dangles; it points into the mapping and owns nothing.
    mapped_.reset();
    ::unsetenv("MORVA_SHM_NAME");
    fs::remove_all(dir_);
  }
  fs::path dir_;
  std::unique_ptr<link::MappedBlock> mapped_;
  link::SharedBlock* b = nullptr;
  // The start lies 65,536 ticks below the 32-bit wrap. The clock is not reset between the cases of
  // a loop, so each goes on from where the last one stopped.
  platform::VirtualClock clock{0xFFFF0000u};  // the minute spans the tick wrap
};

TEST_F(BlockWriterTest, StartSignsTheBlockAsARunningPlayer) {
  // Levels 1 to 20 are kept; 0 and 21, just outside on either side, become 10.
  struct Case { uint32_t adjustBefore, adjustAfter; } cases[] = {{0, 10}, {1, 1}, {5, 5}, {20, 20}, {21, 10}};
  for (const auto& c : cases) {
    link::Store(b->AdjustLevel, c.adjustBefore);
    link::Store(b->PlayerCloseRequest, 1);
    link::Store(b->UserCount, 2);
    ASSERT_TRUE(link::StoreText(b->DisplayName, "Scratch"));
    BlockWriter w(*b, clock);
    w.Start();
    EXPECT_EQ(link::Load(b->AdjustLevel), c.adjustAfter);
    EXPECT_TRUE(link::IsSet(b->PlayerRunning));
    EXPECT_EQ(link::Load(b->PlayerMajorVersion), link::kListenerMajorVersion);
    EXPECT_EQ(link::Load(b->PlayerMinorVersion), link::kListenerMinorVersion);
    EXPECT_EQ(link::Load(b->PlayerCloseRequest), 0);
    EXPECT_EQ(link::Load(b->GainDivisor), 1u);
    EXPECT_GT(link::Load(b->LevelScale), 0.0f);
    // The saver's fields stay as they were.
    EXPECT_EQ(link::Load(b->UserCount), 2);
    EXPECT_EQ(link::LoadText(b->DisplayName), "Scratch");
  }
}

TEST_F(BlockWriterTest, SoundGoesToItsFieldsWithScalesFromAdjustLevel) {
  BlockWriter w(*b, clock);
  w.Start();
  SoundLevels l;
  l.left = 0.25f;
  l.right = 0.5f;
  l.bands[0][4] = 0.125f;
  l.bands[1][15] = 0.75f;
  // The level changes with no new Start between, so each WriteSound has to read it afresh and
  // renew both scales. The sound values themselves are stored unscaled and are exact in binary,
  // hence the plain equality below.
  for (uint32_t adjust : {10u, 20u, 1u}) {
    link::Store(b->AdjustLevel, adjust);
    w.WriteSound(l);
    EXPECT_EQ(link::Load(b->LeftLevel), 0.25f);
    EXPECT_EQ(link::Load(b->RightLevel), 0.5f);
    EXPECT_EQ(link::Load(b->ChannelBands[0][4]), 0.125f);
    EXPECT_EQ(link::Load(b->ChannelBands[1][15]), 0.75f);
    EXPECT_EQ(link::Load(b->ChannelBands[0][5]), 0.0f);
    EXPECT_FLOAT_EQ(link::Load(b->LevelScale), ScalesFor(adjust).LevelScale);
    EXPECT_FLOAT_EQ(link::Load(b->BandScale), ScalesFor(adjust).BandScale);
  }
}

TEST_F(BlockWriterTest, EveryNewTrackGetsANewSerialAndAnEmptyTitleClearsTheBox) {
  BlockWriter w(*b, clock);
  w.Start();
  uint32_t serial = link::Load(b->InfoSerial);
  // Each step is judged against the one before it. A changed album alone counts as a new track. An
  // empty title blanks the artist line although "Band" is given, and the last step changes nothing
  // because the box is already empty.
  struct Step { TrackInfo track; bool changes; const char* line1; } steps[] = {
      {{"Song", "Band", "Album"}, true, "Song"},
      {{"Song", "Band", "Album"}, false, "Song"},
      {{"Song", "Band", "Other album"}, true, "Song"},
      {{"", "Band", "Album"}, true, ""},
      {{"", "", ""}, false, ""},
  };
  for (const auto& s : steps) {
    EXPECT_EQ(w.WriteTrack(s.track), s.changes) << s.track.title;
    EXPECT_EQ(link::Load(b->InfoSerial) != serial, s.changes);
    serial = link::Load(b->InfoSerial);
    EXPECT_EQ(link::LoadText(b->InfoLine1), s.line1);
    if (*s.line1) {
      EXPECT_EQ(link::LoadText(b->InfoLine2), s.track.artist);
      EXPECT_EQ(link::LoadText(b->InfoLine3), s.track.album);
    } else {
      EXPECT_EQ(link::LoadText(b->InfoLine2), "");
    }
  }
}

TEST_F(BlockWriterTest, HugeTitlesAreCutToTheFieldOnACharacterBoundary) {
  BlockWriter w(*b, clock);
  w.Start();
  std::string title;
  while (title.size() < 100000) title += "\xC3\xA9";  // é, two bytes each
  title.insert(0, "x");                              // so the 63rd byte would split one
  ASSERT_TRUE(w.WriteTrack({title, "a", "b"}));
  const std::string line = link::LoadText(b->InfoLine1);
  // One byte for the x and 31 letters of two bytes make exactly 63, so the field is filled and
  // ends on the second byte of a whole letter.
  EXPECT_EQ(line.size(), 63u);
  EXPECT_EQ(line, FitText(title, 63));
  EXPECT_EQ(line.back(), '\xA9');
}

TEST(FitTextTest, KeepsValidUtf8OnOneLineWithinTheLimit) {
  // A bad sequence costs one question mark per byte, not one per sequence: the three-byte
  // surrogate gives three. In the stray-byte case the space after 0xC3 survives, since it is no
  // continuation byte.
  struct Case { const char* in; std::size_t max; const char* out; } cases[] = {
      {"plain", 63, "plain"},
      {"plain", 3, "pla"},
      {"\xE2\x82\xAC\xE2\x82\xAC", 4, "\xE2\x82\xAC"},           // € € cut before the second
      {"\xF0\x9F\x8E\xB5z", 3, ""},                              // a 4-byte note never half kept
      {"a\nb\tc", 63, "a b c"},                                  // one line
      {"bad \xFF\xC3 end", 63, "bad ?? end"},                    // stray bytes
      {"\xC0\xAF", 63, "??"},                                    // overlong form
      {"\xED\xA0\x80", 63, "???"},                               // a surrogate
      {"\xE2\x82", 63, "??"},                                    // cut short
  };
  for (const auto& c : cases) EXPECT_EQ(FitText(c.in, c.max), c.out) << c.in;
}

TEST_F(BlockWriterTest, ACloseRequestIsTakenAndCleared) {
  BlockWriter w(*b, clock);
  w.Start();
  // With a user present, the close request is the only reason left to end.
  link::Store(b->UserCount, 1);
  EXPECT_EQ(w.Check(), Verdict::kRun);
  link::Store(b->PlayerCloseRequest, 1);
  EXPECT_EQ(w.Check(), Verdict::kCloseRequested);
  EXPECT_EQ(link::Load(b->PlayerCloseRequest), 0);
}

TEST_F(BlockWriterTest, ItEndsAfterAMinuteWithoutASaverUser) {
  struct Case { int32_t users, windows; bool ends; } cases[] = {
      {0, 0, true}, {1, 0, false}, {0, 1, false}, {-1, 0, true}};
  for (const auto& c : cases) {
    BlockWriter w(*b, clock);
    link::Store(b->UserCount, 0);
    link::Store(b->SaverWindowCount, 0);
    w.Start();
    clock.Advance(kNoUserExitMs - 1);
    EXPECT_EQ(w.Check(), Verdict::kRun);
    link::Store(b->UserCount, c.users);
    link::Store(b->SaverWindowCount, c.windows);
    // One tick before the limit this call sees the new counts. A user or a window alone restarts
    // the wait; a count of -1 is taken as no user.
    EXPECT_EQ(w.Check(), Verdict::kRun);
    clock.Advance(1);
    EXPECT_EQ(w.Check(), c.ends ? Verdict::kNoSaverUser : Verdict::kRun) << c.users << " " << c.windows;
    // A user that leaves starts the minute again.
    link::Store(b->UserCount, 0);
    link::Store(b->SaverWindowCount, 0);
    if (!c.ends) {
      // The last Check that saw a user ran at this same tick, so the full limit counts from here:
      // still running at one tick less, ended at exactly the limit.
      clock.Advance(kNoUserExitMs - 1);
      EXPECT_EQ(w.Check(), Verdict::kRun);
      clock.Advance(1);
      EXPECT_EQ(w.Check(), Verdict::kNoSaverUser);
    }
  }
}

// A saver that crashed leaves its count in the block: with nobody else
// mapping the block the count is not believed, and the listener still ends.
TEST_F(BlockWriterTest, ACountLeftByACrashedSaverDoesNotKeepItRunning) {
  for (const bool others : {false, true}) {
    SCOPED_TRACE(others);
    BlockWriter w(*b, clock);
    int asked = 0;
    // The counts are the same in both rounds, so this answer alone decides the verdict.
    w.SetOthersMapping([&] {
      ++asked;
      return others;
    });
    link::Store(b->UserCount, 1);
    link::Store(b->SaverWindowCount, 1);
    w.Start();
    clock.Advance(kNoUserExitMs);
    EXPECT_EQ(w.Check(), others ? Verdict::kRun : Verdict::kNoSaverUser);
    // Shows that the writer really asked, and did not reach its verdict from the counts alone.
    EXPECT_GT(asked, 0);
  }
  link::Store(b->UserCount, 0);
  link::Store(b->SaverWindowCount, 0);
}

TEST_F(BlockWriterTest, StopLeavesNoPlayerAndNoSound) {
  BlockWriter w(*b, clock);
  w.Start();
  SoundLevels l;
  l.left = l.right = 1;
  l.bands[1][3] = 1;
  w.WriteSound(l);
  ASSERT_TRUE(w.WriteTrack({"Song", "Band", "Album"}));
  const uint32_t serial = link::Load(b->InfoSerial);
  w.Stop();
  EXPECT_FALSE(link::IsSet(b->PlayerRunning));
  EXPECT_EQ(link::Load(b->LeftLevel), 0.0f);
  EXPECT_EQ(link::Load(b->ChannelBands[1][3]), 0.0f);
  EXPECT_EQ(link::LoadText(b->InfoLine1), "");
  // The new serial marks the emptied text as a change for whoever compares serials.
  EXPECT_NE(link::Load(b->InfoSerial), serial);
}

TEST_F(BlockWriterTest, OneListenerPerBlock) {
  InstanceLock::Result r;
  std::string why;
  // The result is held in a variable so that the lock is still taken during the next attempt.
  auto first = InstanceLock::Acquire(&r, &why);
  ASSERT_EQ(r, InstanceLock::Result::kAcquired) << why;
  // Both attempts come from one process, so the lock must also exclude its own process; POSIX
  // fcntl record locks, for example, would not.
  EXPECT_FALSE(InstanceLock::Acquire(&r, &why));
  EXPECT_EQ(r, InstanceLock::Result::kHeldByAnother);
  EXPECT_NE(why.find("another morva-listen"), std::string::npos);
  // Another block has a listener of its own.
  ::setenv("MORVA_SHM_NAME", "/morva-listen-other-block", 1);
  // The first lock is still held here, so success shows that the lock goes by block name and not
  // by runtime folder.
  EXPECT_TRUE(InstanceLock::Acquire(&r, &why)) << why;
}

}  // namespace
}  // namespace morva::listen
