// Modules that start anew after Duration seconds do so near the 32-bit tick
// wrap as anywhere else. With Strength on Random over 1..1 every start draws
// a number, so the generator's next number after each frame tells whether
// one happened.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/rand.h"
#include "modules/module_fixture.h"

namespace morva::testing {
namespace {

using engine::ModuleId;

template <ModuleId Id>
struct Tagged {
  static constexpr ModuleId kId = Id;
};

template <typename T>
class TickWrapTest : public ModuleFixture<T::kId> {
 protected:
  // The generator's next number after each frame.
  std::vector<int32_t> Run(uint32_t start) {
    this->Reset(48, 40);
    this->clock_.Set(start);
    this->rec().Source[engine::kStrengthControlSlot] = engine::kSourceRandom;
    this->rec().RangeLo[engine::kStrengthControlSlot] = 1;
    this->rec().RangeHi[engine::kStrengthControlSlot] = 1;
    this->Start();
    std::vector<int32_t> draws;
    for (int i = 0; i < 40; ++i) {
      (void)this->Frame();
      this->clock_.Advance(20);
      const uint32_t state = engine::RandState();
      draws.push_back(engine::Rand());
      engine::SeedRand(state);
    }
    this->Close();
    return draws;
  }
};

using WrapModules =
    ::testing::Types<Tagged<ModuleId::Bezier>, Tagged<ModuleId::Cyclic>, Tagged<ModuleId::Polygon>,
                     Tagged<ModuleId::Line>, Tagged<ModuleId::Squiggle>, Tagged<ModuleId::Whip>,
                     Tagged<ModuleId::Vortex>>;
TYPED_TEST_SUITE(TickWrapTest, WrapModules);

TYPED_TEST(TickWrapTest, SameFramesBeforeAndAcrossTheWrap) {
  const std::vector<int32_t> reference = this->Run(this->kStartTick);
  // The deadline lies past the wrap; the frames themselves cross it.
  for (uint32_t start : {0xFFFFFFFFu - 1000u, 0xFFFFFFFFu - 300u})
    EXPECT_EQ(this->Run(start), reference) << "start " << start;
}

// The plain compare of ticks is refused by a check over the whole source.
int RunCheck(const std::string& args) {
  if (std::system("python3 --version >/dev/null 2>&1") != 0) return -1;
  const std::string script = std::string(MORVA_SOURCE_DIR) + "/scripts/check_tick_compares.py";
  const int status = std::system(("python3 " + script + " " + args + " >/dev/null 2>&1").c_str());
  return status == -1 ? -1 : WEXITSTATUS(status);
}

TEST(TickCompareCheckTest, SourceHasNoPlainTickCompare) {
  const std::string root = MORVA_SOURCE_DIR;
  const int rc = RunCheck(root + "/src " + root + "/sdk");
  if (rc == -1) GTEST_SKIP() << "no python3";
  EXPECT_EQ(rc, 0) << "run scripts/check_tick_compares.py to see where";
}

TEST(TickCompareCheckTest, ReportsAPlainCompare) {
  const int rc = RunCheck(std::string(MORVA_SOURCE_DIR) + "/tests/scripts/plain_tick_compare.txt");
  if (rc == -1) GTEST_SKIP() << "no python3";
  EXPECT_EQ(rc, 1);
}

}  // namespace
}  // namespace morva::testing
