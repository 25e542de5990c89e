/*
 * Checks that little-endian values are stored, loaded and appended byte by byte, for both vectors
 * and strings.
 */
#include "platform/bytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morva::platform {
namespace {

TEST(BytesTest, LittleEndianBothWays) {
  struct Case {
    uint32_t value;
    std::array<uint8_t, 4> bytes;
  };
  // 0x12345678 has four different bytes, so any mix-up in their order shows.
  for (const Case& c : {Case{0, {0, 0, 0, 0}}, Case{1, {1, 0, 0, 0}},
                        Case{0x12345678u, {0x78, 0x56, 0x34, 0x12}},
                        Case{0xFFFFFFFFu, {0xFF, 0xFF, 0xFF, 0xFF}},
                        Case{0x80000000u, {0, 0, 0, 0x80}}}) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(Le32Bytes(c.value), c.bytes);
    EXPECT_EQ(LoadLe32(c.bytes.data()), c.value);
    // The 16-bit load takes the first two bytes, the low half: 0x5678 for 0x12345678.
    EXPECT_EQ(LoadLe16(c.bytes.data()), uint16_t(c.value));
    std::vector<uint8_t> v;
    AppendLe32(v, c.value);
    AppendLe16(v, c.value);
    EXPECT_EQ(v, (std::vector<uint8_t>{c.bytes[0], c.bytes[1], c.bytes[2], c.bytes[3], c.bytes[0],
                                       c.bytes[1]}));
    std::string s;
    AppendLe32(s, c.value);
    EXPECT_EQ(s, std::string(c.bytes.begin(), c.bytes.end()));
  }
}

}  // namespace
}  // namespace morva::platform
