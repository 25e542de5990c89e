/*
 * Looks up each key both through a SectionIndex and through the parsed file, over a section of
 * awkward lines, and expects the same presence and text from both. Further checks cover length
 * limits, defaults and a section that does not exist.
 */
#include "settings/section_index.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/profile.h"

namespace morva::settings {
namespace {

// The index answers every key as the file's own lookup does.
TEST(SectionIndexTest, AnswersAsTheFileDoes) {
  const auto file = platform::IniFile::Parse(
      "[Other]\r\nk=elsewhere\r\n"
      "[Seq]\r\n0=First\r\n0=Second\r\nMiXed = spaced value  \r\nq=\"quoted\"\r\n"
      "half=\"open\r\nbare line\r\n=no name\r\nempty=\r\n; comment=no\r\n");
  // The file spells the section "Seq", so section names must match without regard to case.
  const SectionIndex index(file, "seq");
  // The key "k" exists only in [Other]; finding it would mean that the index had picked up a
  // neighbouring section.
  const char* keys[] = {"0", "mixed", "MIXED", "q", "half", "bare line", "", "empty", "; comment", "k", "none"};
  for (const char* key : keys) {
    const auto expected = file.Find("Seq", key);
    const std::string* got = index.Find(key);
    ASSERT_EQ(got != nullptr, expected.has_value()) << key;
    if (got) {
      EXPECT_EQ(*got, *expected) << key;
    }
  }
  EXPECT_EQ(*index.Find("0"), "First") << "the first of duplicate keys wins";
  // The limit of 6 cuts "spaced value" to its first six characters.
  EXPECT_EQ(index.GetString("mixed", "", 6), "spaced");
  EXPECT_EQ(index.GetString("none", "dflt", 127), "dflt");
  EXPECT_EQ(SectionIndex(file, "missing").Find("0"), nullptr);
}

}  // namespace
}  // namespace morva::settings
