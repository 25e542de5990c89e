/*
 * Checks the shared block's byte layout by going round its accessors: a value stored through a
 * field is looked for in the raw bytes, and raw bytes are read back through the field. Every test
 * runs twice, with the block at shift 0 and at shift 2, on a freshly zeroed buffer. Other
 * programs' view of the block depends on these offsets, so a moved field must fail here.
 */
#include "block/shared_block.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>

namespace morva::link {
namespace {

// The block at a 4-aligned address (as a mapping gives it) or shifted by two
// bytes, which moves every 32-bit field to the other access path.
class SharedBlockTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    std::memset(storage_, 0, sizeof(storage_));
    block_ = new (storage_ + GetParam()) SharedBlock{};
  }
  unsigned char* Raw() { return storage_ + GetParam(); }
  // Copied bytewise because the offset may not be aligned for a 32-bit read.
  uint32_t RawU32(std::size_t off) {
    uint32_t v;
    std::memcpy(&v, Raw() + off, 4);
    return v;
  }
  void SetRawU32(std::size_t off, uint32_t v) { std::memcpy(Raw() + off, &v, 4); }

  // The eight spare bytes leave room for the shifted block.
  alignas(8) unsigned char storage_[kSharedBlockSize + 8];
  SharedBlock* block_ = nullptr;
};

TEST_P(SharedBlockTest, FieldsLandAtTheirByteOffsets) {
  struct Case {
    Cell<int32_t> SharedBlock::*field;
    std::size_t offset;
  };
  const Case cases[] = {
      {&SharedBlock::SaverWindowCount, 458}, {&SharedBlock::PaletteSoundSync, 462},
      {&SharedBlock::DisplaySoundSync, 466}, {&SharedBlock::PaletteSoundAllowed, 470},
      {&SharedBlock::ModuleSoundAllowed, 474}, {&SharedBlock::FullScreenCount, 478},
      {&SharedBlock::AutoGain, 482},          {&SharedBlock::SlowCPU, 752},
      {&SharedBlock::PlayerRunning, 756},     {&SharedBlock::UserCount, 760},
      {&SharedBlock::NextDisplayRequest, 1024}, {&SharedBlock::CaptureDisplayRequest, 1028},
      {&SharedBlock::HorizontalKeyCount, 1032}, {&SharedBlock::VerticalKeyCount, 1038},
      {&SharedBlock::PlayerCloseRequest, 1042},
  };
  // Four different bytes expose a wrong byte order, and the step gives each field its own value.
  // The complement, first 0xEEDDCCBB, also tries a negative number.
  uint32_t value = 0x11223344u;
  for (const Case& c : cases) {
    Store(block_->*c.field, static_cast<int32_t>(value));
    EXPECT_EQ(RawU32(c.offset), value) << c.offset;
    SetRawU32(c.offset, ~value);
    EXPECT_EQ(static_cast<uint32_t>(Load(block_->*c.field)), ~value) << c.offset;
    value += 0x01010101u;
  }
}

TEST_P(SharedBlockTest, HeaderLevelsAndVersions) {
  Store(block_->Size, kSharedBlockSize);
  Store(block_->Version, kSharedBlockVersion);
  Store(block_->LeftLevel, 0.5f);
  Store(block_->ChannelBands[1][15], -2.25f);
  Store(block_->SaverBuild, kSaverBuild);
  Store(block_->DigitKey, 7);
  // PlayerCloseRequest starts at 1042 and takes four bytes, so 1046 leaves no padding at the end.
  EXPECT_EQ(RawU32(0), 1046u);
  EXPECT_EQ(RawU32(4), 6u);
  float f;
  std::memcpy(&f, Raw() + 12, 4);
  EXPECT_EQ(f, 0.5f);
  // The second channel starts at 164, after the first one's 16 floats from 100; its last band is
  // therefore at 224.
  std::memcpy(&f, Raw() + 164 + 4 * 15, 4);
  EXPECT_EQ(f, -2.25f);
  EXPECT_EQ(Raw()[450] | (Raw()[451] << 8), 1086);
  EXPECT_EQ(Raw()[1036], 7);

  const float band = 3.5f;
  std::memcpy(Raw() + 100 + 4 * 2, &band, 4);
  EXPECT_EQ(Load(block_->ChannelBands[0][2]), 3.5f);
  Raw()[440] = 3;
  Raw()[442] = 4;
  EXPECT_EQ(Load(block_->PlayerMajorVersion), 3);
  EXPECT_EQ(Load(block_->PlayerMinorVersion), 4);
}

TEST_P(SharedBlockTest, TextsStayInsideTheirBuffers) {
  // The 'y' just past the 64 bytes would show up in the text if LoadText ran on in search of a
  // NUL.
  std::memset(Raw() + 300, 'x', 64);  // info line 1 without a NUL
  Raw()[364] = 'y';
  EXPECT_EQ(LoadText(block_->InfoLine1), std::string(64, 'x'));

  EXPECT_TRUE(StoreText(block_->DisplayName, "[D] Bezier"));
  EXPECT_STREQ(reinterpret_cast<const char*>(Raw() + 764), "[D] Bezier");
  // An overlong text is cut to 63 characters plus a NUL and reported as false. InfoLine2 begins at
  // 236, so its NUL lands on 299, right before InfoLine1.
  EXPECT_FALSE(StoreText(block_->InfoLine2, std::string(80, 'z')));
  EXPECT_EQ(LoadText(block_->InfoLine2), std::string(63, 'z'));
  EXPECT_EQ(Raw()[236 + 63], 0);
  EXPECT_EQ(Raw()[300], 'x');  // the neighbour is untouched
}

TEST_P(SharedBlockTest, CountersWrap) {
  Store(block_->SaverWindowCount, 0x7FFFFFFF);
  AddTo(block_->SaverWindowCount, 1);
  EXPECT_EQ(Load(block_->SaverWindowCount), INT32_MIN);
  AddTo(block_->HorizontalKeyCount, -1);
  EXPECT_EQ(Load(block_->HorizontalKeyCount), -1);
}

// An offset such as 458 is 4-aligned only at shift 2, and 752 only at shift 0, so both values are
// needed to take each field through both access paths.
INSTANTIATE_TEST_SUITE_P(Alignments, SharedBlockTest, ::testing::Values(0, 2));

}  // namespace
}  // namespace morva::link
