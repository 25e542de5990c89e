/*
 * Checks TrailRing by recording numbered steps and collecting which ones its callbacks hand back
 * for erasing. Each case drives a fresh ring through Allocate, Start, Record with EndStep for
 * every frame, Flush and Free. engine::CurrentRun.RunFlag is state shared by the tests, and Flush
 * hands out nothing while it is 0.
 */
#include "draw/trail.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/render.h"

namespace morva::draw {
namespace {

// A ring of 6: steps numbered as recorded; which step each frame erases.
TEST(TrailRingTest, ErasesTheStepLengthFramesBackAndFlushesOldestFirst) {
  struct Case {
    int32_t length;
    std::vector<int> erasedPerFrame;  // -1: nothing erased that frame
    std::vector<int> flushed;
  };
  const Case cases[] = {
      {2, {-1, -1, 0, 1, 2, 3, 4, 5}, {6, 7}},
      {0, {0, 1, 2, 3, 4, 5, 6, 7}, {}},
      {5, {-1, -1, -1, -1, -1, 0, 1, 2}, {3, 4, 5, 6, 7}},
      {6, {-1, -1, -1, -1, -1, -1, -1, -1}, {}},  // as long as the ring: never erased
      {9, {-1, -1, -1, -1, -1, -1, -1, -1}, {}},
  };
  // Needed for the flushed lists: with length 2, steps 6 and 7 are still waiting after eight
  // frames and only come out while the flag is set.
  engine::CurrentRun.RunFlag.store(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    TrailRing<int, 6> ring;
    ASSERT_FALSE(ring.Allocated());
    ring.Allocate();
    ring.Start(c.length);
    std::vector<int> erased;
    for (int step = 0; step < 8; ++step) {
      EXPECT_EQ(ring.Record(step), step);
      int gone = -1;
      ring.EndStep([&](int s) { gone = s; });
      erased.push_back(gone);
    }
    EXPECT_EQ(erased, c.erasedPerFrame);
    std::vector<int> flushed;
    ring.Flush([&](int s) { flushed.push_back(s); });
    EXPECT_EQ(flushed, c.flushed);
    ring.Free();
    EXPECT_FALSE(ring.Allocated());
  }
  engine::CurrentRun.RunFlag.store(0);
}

TEST(TrailRingTest, FlushStopsWhenTheRunEnds) {
  TrailRing<int, 4> ring;
  ring.Allocate();
  ring.Start(3);
  for (int step = 0; step < 3; ++step) {
    (void)ring.Record(step);
    EXPECT_FALSE(ring.Full());
    ring.Advance();
  }
  // No callback has been given these three steps yet.
  engine::CurrentRun.RunFlag.store(0);
  int calls = 0;
  ring.Flush([&](int) { ++calls; });
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace morva::draw
