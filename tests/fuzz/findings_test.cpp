// Faults the fuzz targets found, each as a plain test (their inputs are kept
// in corpus/ as well).
#include <gtest/gtest.h>

#include <string>

#include "block/shared_block.h"
#include "engine/controls.h"
#include "platform/profile.h"

namespace morva {
namespace {

TEST(FuzzFindings, IniTextWithByteOrderMarksWritesBackUnchanged) {
  const std::string bom = "\xEF\xBB\xBF";
  const std::string cases[] = {
      bom + bom,                         // found by ini_file: the second mark was lost
      bom + "[Header]\r\nMagic=1\r\n",   // a mark before the first section stays
      bom + bom + "[A]\r\nk=v\r\n",
      "[A]\r\nk=v\r\n",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    const std::string once = platform::IniFile::Parse(text).Text();
    EXPECT_EQ(platform::IniFile::Parse(once).Text(), once);
    EXPECT_EQ(once.starts_with(bom), text.starts_with(bom));
  }
  EXPECT_EQ(platform::IniFile::Parse(bom + "[A]\r\nk=v\r\n").Find("a", "K"), "v");
}

TEST(FuzzFindings, AutomaticGainLevelsStayInRangeWhateverThePlayerWrites) {
  struct Case {
    float left, right, band;
  };
  const Case cases[] = {
      {-5.0f, 3.0f, -7.0f},  // found by shared_block: negative levels gave negative results
      {-1e30f, -1e30f, -1e30f},
      {3e38f, 3e38f, 3e38f},
      {0.5f, 0.25f, 4.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.left);
    link::SharedBlock block{};
    link::Store(block.AutoGain, 1);
    link::Store(block.GainDivisor, 3u);
    link::Store(block.LeftLevel, c.left);
    link::Store(block.RightLevel, c.right);
    for (auto& channel : block.ChannelBands)
      for (auto& band : channel) link::Store(band, c.band);
    engine::SetSharedBlock(&block);
    engine::ResetGainState();
    for (int32_t source = engine::kSourceVolume; source <= 21; ++source) {
      for (int i = 0; i < 3; ++i) {
        const double level = engine::SoundLevel(source);
        EXPECT_GE(level, 0.0) << source;
        EXPECT_LE(level, 1.0) << source;
      }
    }
    engine::SetSharedBlock(nullptr);
  }
  engine::ResetGainState();
}

}  // namespace
}  // namespace morva
