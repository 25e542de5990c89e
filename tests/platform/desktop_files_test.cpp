/*
 * Installs and removes MIME type and desktop entry files under a temporary data folder and
 * compares the text written. Each fixture test gets its own folder, removed afterwards, so the
 * user's real desktop settings stay untouched. The rest covers quoting of the program path and the
 * names that must be refused.
 */
#include "platform/desktop_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace morva::platform {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class DesktopFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/morva-desktop-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    paths_.dataHome = root_;
    paths_.updateMimeDatabase.clear();
    paths_.updateDesktopDatabase.clear();
  }
  void TearDown() override {
    // With an error code, remove_all reports failure there instead of throwing out of the
    // teardown.
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  fs::path root_;
  DesktopPaths paths_;
};

TEST(DesktopExecLine, QuotesTheProgram) {
  // Quotes, dollar signs and backticks in the path get a backslash, and a percent sign is doubled
  // so it is not read as a field code. One backslash in the path becomes four in the line. The
  // arguments pass through unchanged, which keeps %f working as a field code.
  const struct {
    const char* program;
    const char* line;
  } cases[] = {
      {"/usr/bin/morva", "Exec=\"/usr/bin/morva\" /S %f"},
      {"/opt/my apps/morva", "Exec=\"/opt/my apps/morva\" /S %f"},
      {"/a/$x`y\"z/m", "Exec=\"/a/\\$x\\`y\\\"z/m\" /S %f"},
      {"/a/100%/m", "Exec=\"/a/100%%/m\" /S %f"},
      {"/a\\b/m", "Exec=\"/a\\\\\\\\b/m\" /S %f"},
  };
  for (const auto& c : cases) EXPECT_EQ(DesktopExecLine(c.program, "/S %f"), c.line) << c.program;
}

TEST_F(DesktopFilesTest, MimeTypeAndEntryAreWrittenAndRemoved) {
  const MimeTypeInfo mime{"application/x-test", "Tests & <things>", "*.tst", "test.xml"};
  ASSERT_TRUE(InstallMimeType(paths_, mime));
  const std::string xml = ReadFile(root_ / "mime" / "packages" / "test.xml");
  EXPECT_NE(xml.find("<mime-type type=\"application/x-test\">"), std::string::npos);
  // Text placed in the XML has to be escaped, or the & and < would make the file malformed.
  EXPECT_NE(xml.find("<comment>Tests &amp; &lt;things&gt;</comment>"), std::string::npos);
  EXPECT_NE(xml.find("<glob pattern=\"*.tst\"/>"), std::string::npos);
  EXPECT_EQ(xml.find("<magic"), std::string::npos) << "none asked for";
  const MimeTypeInfo withMagic{"application/x-test", "T", "*.tst", "test.xml", "[Head<er>]"};
  // Installing under the same file name again replaces the earlier file; this time the optional
  // magic string is given and must be escaped inside the attribute too.
  ASSERT_TRUE(InstallMimeType(paths_, withMagic));
  EXPECT_NE(ReadFile(root_ / "mime" / "packages" / "test.xml")
                .find("<match type=\"string\" offset=\"0\" value=\"[Head&lt;er&gt;]\"/>"),
            std::string::npos);

  DesktopEntry entry;
  entry.fileName = "test.desktop";
  entry.name = "Test";
  entry.program = "/opt/t/prog";
  entry.arguments = "/S %f";
  entry.mimeType = mime.type;
  entry.noDisplay = true;
  ASSERT_TRUE(InstallDesktopEntry(paths_, entry));
  // Compares the whole file, so key order, the semicolon after the MIME type and the final newline
  // are all fixed by this test.
  EXPECT_EQ(ReadFile(root_ / "applications" / "test.desktop"),
            "[Desktop Entry]\nType=Application\nName=Test\nExec=\"/opt/t/prog\" /S %f\n"
            "MimeType=application/x-test;\nNoDisplay=true\nTerminal=false\n");

  EXPECT_TRUE(RemoveMimeType(paths_, "test.xml"));
  EXPECT_TRUE(RemoveDesktopEntry(paths_, "test.desktop"));
  EXPECT_FALSE(fs::exists(root_ / "mime" / "packages" / "test.xml"));
  EXPECT_FALSE(fs::exists(root_ / "applications" / "test.desktop"));
  EXPECT_TRUE(RemoveDesktopEntry(paths_, "test.desktop")) << "what is not there is removed";
}

TEST_F(DesktopFilesTest, RefusesNamesOutsideTheirFolderAndLineBreaks) {
  // A file name must be a plain name: empty, "..", or anything with a slash is refused. A line
  // break in the display name is refused because the text after it, here Exec=x, would become a
  // key of its own.
  const struct {
    const char* file;
    const char* name;
    bool ok;
  } cases[] = {
      {"a.desktop", "A", true},      {"../a.desktop", "A", false}, {"sub/a.desktop", "A", false},
      {"", "A", false},              {"..", "A", false},           {"a.desktop", "A\nExec=x", false},
  };
  for (const auto& c : cases) {
    DesktopEntry entry;
    entry.fileName = c.file;
    entry.name = c.name;
    entry.program = "/bin/true";
    EXPECT_EQ(InstallDesktopEntry(paths_, entry), c.ok) << c.file << " " << c.name;
  }
  // This is where "../a.desktop" would have landed, one level above the applications folder.
  EXPECT_FALSE(fs::exists(root_ / "a.desktop"));
  EXPECT_FALSE(RemoveMimeType(paths_, "../x.xml"));
  // The MIME description follows the same line break rule.
  EXPECT_FALSE(InstallMimeType(paths_, {"t/x", "c\nd", "*.x", "x.xml"}));
  EXPECT_FALSE(InstallMimeType(DesktopPaths{}, {"t/x", "c", "*.x", "x.xml"})) << "no data folder";
}

}  // namespace
}  // namespace morva::platform
