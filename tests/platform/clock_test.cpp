/*
 * Checks tick arithmetic across the 32-bit wrap, then the clocks built on it: a virtual one that
 * moves only when told to, the steady one, and the process-wide current clock that TickCount and
 * SleepMs go through. Tests that swap the current clock must put it back, since it is shared
 * state.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace morva::platform {
namespace {

TEST(TickTest, ComparisonsSurviveTheWrap) {
  // Order follows from the wrapped difference: 5 - 0xFFFFFFF0 is 21, so the deadline has passed,
  // while a difference of 0x80000000 or more counts as not yet reached.
  struct Case {
    uint32_t now;
    uint32_t deadline;
    bool reached;
    bool later;
  } cases[] = {
      {100, 100, true, false},
      {101, 100, true, true},
      {99, 100, false, false},
      {5, 0xFFFFFFF0u, true, true},        // wrapped past the deadline
      {0xFFFFFFF0u, 5, false, false},      // deadline just after the wrap
      {0, 0xFFFFFFFFu, true, true},
      {0x7FFFFFFFu, 0, true, true},        // the farthest "later"
      {0x80000000u, 0, false, false},      // half the range away reads as earlier
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.now << " vs " << c.deadline);
    EXPECT_EQ(TickReached(c.now, c.deadline), c.reached);
    EXPECT_EQ(TickLater(c.now, c.deadline), c.later);
  }
  // Five ticks up to the wrap plus ten after it.
  EXPECT_EQ(TicksSince(10, 0xFFFFFFFBu), 15u);
  static_assert(TickReached(3, 0xFFFFFFFFu - 3));
}

TEST(VirtualClockTest, SleepAdvancesTimeAndWraps) {
  VirtualClock clock(0xFFFFFFF0u);
  const uint32_t deadline = clock.Now() + 100;  // wraps to 0x54
  EXPECT_FALSE(TickReached(clock.Now(), deadline));
  // Stops one tick short to pin the exact moment the deadline is reached.
  clock.Sleep(99);
  EXPECT_FALSE(TickReached(clock.Now(), deadline));
  clock.Sleep(1);
  EXPECT_EQ(clock.Now(), 0x54u);
  EXPECT_TRUE(TickReached(clock.Now(), deadline));
  clock.Set(7);
  EXPECT_EQ(clock.Now(), 7u);
}

TEST(VirtualClockTest, SleepsFromSeveralThreadsAllCount) {
  VirtualClock clock;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) clock.Sleep(3);
    });
  for (auto& th : threads) th.join();
  // 4 threads x 1000 sleeps x 3 ms; a lost update would leave the total short.
  EXPECT_EQ(clock.Now(), 12000u);
}

TEST(CurrentClockTest, CanBeSwappedAndRestored) {
  Clock* const original = &CurrentClock();
  VirtualClock virt(500);
  {
    ScopedClock scope(&virt);
    EXPECT_EQ(&CurrentClock(), &virt);
    EXPECT_EQ(TickCount(), 500u);
    SleepMs(250);  // returns at once on a virtual clock
    EXPECT_EQ(TickCount(), 750u);
    // Declared outside the nested scope so that it outlives its time as the current clock.
    VirtualClock inner(1);
    {
      ScopedClock nested(&inner);
      EXPECT_EQ(TickCount(), 1u);
    }
    // Leaving the nested scope restores virt, not the steady clock, and virt did not move
    // meanwhile.
    EXPECT_EQ(TickCount(), 750u);
  }
  EXPECT_EQ(&CurrentClock(), original);
  // nullptr puts the steady clock back.
  Clock* prev = SetCurrentClock(&virt);
  EXPECT_EQ(SetCurrentClock(nullptr), &virt);
  EXPECT_EQ(&CurrentClock(), prev);
}

TEST(SteadyClockTest, NeverGoesBackAndSleepWaitsAtLeastAsLong) {
  SteadyClock clock;
  const uint32_t start = clock.Now();
  uint32_t last = start;
  for (int i = 0; i < 1000; ++i) {
    const uint32_t now = clock.Now();
    // Readings within one millisecond are equal, which TickReached accepts.
    EXPECT_TRUE(TickReached(now, last));
    last = now;
  }
  clock.Sleep(0);
  clock.Sleep(5);
  // No upper limit, because the system may wake the thread late.
  EXPECT_GE(TicksSince(clock.Now(), start), 5u);
}

}  // namespace
}  // namespace morva::platform
