/*
 * Checks the generator by its seeded output, its raw state and its behaviour when two threads draw
 * at once. The state is shared by the whole process, so a test has to seed before it draws.
 */
#include "engine/rand.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace morva::engine {
namespace {

std::vector<int32_t> Draw(int n) {
  std::vector<int32_t> v;
  for (int i = 0; i < n; ++i) v.push_back(Rand());
  return v;
}

TEST(RandTest, SequencesFromSeeds) {
  SeedRand(1);
  EXPECT_EQ(Draw(10), (std::vector<int32_t>{41, 18467, 6334, 26500, 19169, 15724, 11478, 29358,
                                            26962, 24464}));
  SeedRand(123456789);
  EXPECT_EQ(Draw(5), (std::vector<int32_t>{13259, 26974, 13551, 30354, 18709}));
}

TEST(RandTest, StateAdvancesByTheLinearStep) {
  SeedRand(0xFFFFFFFFu);
  (void)Rand();
  // The unsigned product wraps modulo 2^32: 0xFFFFFFFF acts as -1, so the expected state is
  // 2531011 - 214013 = 2316998.
  EXPECT_EQ(RandState(), 0xFFFFFFFFu * 214013u + 2531011u);
}

TEST(RandTest, UnitRealSpansZeroToOne) {
  SeedRand(7);
  for (int i = 0; i < 2000; ++i) {
    const double r = RandUnit();
    ASSERT_GE(r, 0.0);
    ASSERT_LE(r, 1.0);
  }
}

// Two threads drawing at once must consume the sequence step by step: the
// union of what they drew is exactly the single-threaded sequence.
TEST(RandTest, ConcurrentDrawsNeverRepeatAStep) {
  constexpr int kPerThread = 20000;
  SeedRand(99);
  std::vector<int32_t> expected = Draw(2 * kPerThread);
  SeedRand(99);
  std::vector<int32_t> a, b;
  std::thread ta([&] { a = Draw(kPerThread); });
  std::thread tb([&] { b = Draw(kPerThread); });
  ta.join();
  tb.join();
  a.insert(a.end(), b.begin(), b.end());
  // How the two threads interleave is unspecified, so both sides are sorted: a step drawn twice or
  // lost still shows up as a difference.
  std::sort(a.begin(), a.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(a, expected);
}

}  // namespace
}  // namespace morva::engine
