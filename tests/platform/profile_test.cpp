/*
 * Checks reading and writing of ini files: strings, numbers, name lists, whole sections and
 * checksummed binary values. Most tests call the Profile functions on one file in a fresh folder
 * and compare the raw bytes afterwards; a few use IniFile in memory. Later tests make saving fail
 * through permissions or a size limit and require the old content to survive. The last one has
 * several threads write to the same file.
 */
#include "platform/profile.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace morva::platform {
namespace {

namespace fs = std::filesystem;

class ProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::path(::testing::TempDir()) / "profileXXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    // Only the path is set. The file does not exist until a test writes it, and some tests depend
    // on that.
    file_ = dir_ / "test.ini";
  }
  void TearDown() override {
    std::error_code ec;
    // A test that stops early can leave the folder read-only, and then nothing in it could be
    // deleted.
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_, ec);
  }
  void WriteRaw(const std::string& text) {
    // Binary mode keeps the line ends as given, and the temporary stream closes the file before
    // the next call reads it.
    std::ofstream(file_, std::ios::binary) << text;
  }
  std::string ReadRaw() const {
    std::ifstream in(file_, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  size_t EntriesInDir() const {
    return size_t(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
  }
  fs::path dir_;
  fs::path file_;
};

// Runs `check` in a child process without root; returns its exit status
// (0 when `check` returned true).
template <typename Check>
int RunUnprivileged(Check check) {
  // The check runs in a copy of the process, so only the exit status comes back. Changes it makes
  // to variables, or gtest failures it records, are lost to the parent.
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The group must go first, because a process that has given up root may no longer change it.
    // Status 2 tells a failed drop from a check that returned false, which gives 1.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    ::_exit(check() ? 0 : 1);
  }
  int status = 0;
  // Gives -1 when fork or waitpid fails or a signal ended the child, so a caller that expects 0
  // fails in those cases too.
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

constexpr const char* kSample =
    "[section1]\r\n"
    "name1=val1\r\n"
    "name2=\"val2\"\r\n"
    "name3\r\n"
    "name4=a\r\n"
    "  Spaced  =  some value  \r\n"
    "quoted=\" lead\"\r\n"
    "single='x y'\r\n"
    "odd=\"half\r\n"
    "; comment=hidden\r\n"
    "[section2]\r\n";

// The same lookups must hold whatever the line ends are.
class ProfileLineEnds : public ProfileTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ProfileLineEnds, LooksUpKeysAndSectionsLikeTheOriginal) {
  std::string text = kSample;
  std::string eol = GetParam();
  // The search resumes after the inserted line end. Resuming at the same place would find an
  // inserted CR LF again and never finish.
  for (size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; at += eol.size())
    text.replace(at, 2, eol);
  WriteRaw(text);

  struct Case {
    const char* section;
    const char* key;
    const char* def;
    const char* want;
  } cases[] = {
      {"section1", "name1", "d", "val1"},
      {"SECTION1", "NaMe1", "d", "val1"},   // case-insensitive
      {"section1", "name2", "d", "val2"},   // quotes stripped
      {"section1", "name3", "d", "d"},      // a line without "=" is no key
      {"section1", "name4", "d", "a"},
      {"section1", "spaced", "d", "some value"},
      {"section1", "quoted", "d", " lead"},  // quotes keep the blank
      {"section1", "single", "d", "x y"},
      {"section1", "odd", "d", "\"half"},    // unmatched quote stays
      {"section1", "; comment", "d", "d"},
      {"section1", "notakey", "default  ", "default"},  // default loses trailing blanks
      {"section1", "notakey", "one two", "one two"},
      {"section1", "", "default", "default"},  // empty key name
      {"", "name1", "default", "default"},
      {"notasection", "name1", "default", "default"},
      {"section2", "name1", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.key);
    EXPECT_EQ(ProfileGetString(file_, c.section, c.key, c.def), c.want);
  }
  // Names come back in file order with their own spelling. The comment line and the line without
  // "=" are left out.
  EXPECT_EQ(ProfileKeyNames(file_, "section1"),
            (std::vector<std::string>{"name1", "name2", "name4", "Spaced", "quoted", "single",
                                      "odd"}));
  EXPECT_EQ(ProfileSectionNames(file_), (std::vector<std::string>{"section1", "section2"}));
  // The whole-section reader returns lines without "=" too.
  EXPECT_EQ(ProfileSectionLines(file_, "section1"),
            (std::vector<std::string>{"name1=val1", "name2=\"val2\"", "name3", "name4=a",
                                      "Spaced=some value", "quoted=\" lead\"", "single='x y'",
                                      "odd=\"half"}));
}

INSTANTIATE_TEST_SUITE_P(Eol, ProfileLineEnds, ::testing::Values("\r\n", "\r", "\n"));

TEST_F(ProfileTest, SectionHeaderBlanksAndDuplicates) {
  // Blanks inside the brackets and text after them do not count, and header names match in any
  // case. Key j stands only in the second [Section1], so looking it up gives the default.
  WriteRaw("[ section1 ]\r\nk=1\r\n[Section1]\r\nk=2\r\nj=3\r\n[x] trailing text\r\nk=4\r\n");
  EXPECT_EQ(ProfileGetString(file_, "section1", "k", ""), "1");
  EXPECT_EQ(ProfileGetString(file_, "section1", "j", "none"), "none");  // first section wins
  EXPECT_EQ(ProfileGetString(file_, "X", "k", ""), "4");
}

TEST_F(ProfileTest, MissingFileReadsAsEmpty) {
  EXPECT_EQ(ProfileGetString(file_, "s", "k", "def"), "def");
  EXPECT_EQ(ProfileGetUInt(file_, "s", "k", 7), 7u);
  char buf[10];
  std::memset(buf, 'x', sizeof buf);
  // An empty list writes a single NUL here, not two: the second byte keeps its filler.
  EXPECT_EQ(ProfileSectionNames(file_, buf, sizeof buf), 0u);
  EXPECT_EQ(buf[0], '\0');
  EXPECT_EQ(buf[1], 'x');
  EXPECT_FALSE(fs::exists(file_));
}

TEST_F(ProfileTest, BinaryContentReadsAsEmpty) {
  // The length is needed because the text starts with a NUL, where a plain C string would end.
  WriteRaw(std::string("\0B\0B[s]\r\nk=v\r\n", 13));
  EXPECT_TRUE(ProfileSectionNames(file_).empty());
}

TEST_F(ProfileTest, StringBufferTruncation) {
  WriteRaw(kSample);
  // The size includes the closing NUL and the result does not: size 4 holds "val" plus NUL and
  // returns 3.
  struct Case {
    size_t size;
    size_t ret;
    const char* want;
  } cases[] = {{100, 4, "val1"}, {5, 4, "val1"}, {4, 3, "val"}, {2, 1, "v"}, {1, 0, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    char buf[100];
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(ProfileGetString(file_, "section1", "name1", "default", buf, c.size), c.ret);
    EXPECT_STREQ(buf, c.want);
  }
  char buf[8] = "kumquat";
  EXPECT_EQ(ProfileGetString(file_, "section1", "name1", "default", buf, 0), 0u);
  EXPECT_STREQ(buf, "kumquat");
}

TEST_F(ProfileTest, ListBufferTruncation) {
  WriteRaw("[section1]\r\nname1=1\r\nname2=2\r\nname3\r\nname4=a\r\n[section2]\r\n");
  char buf[100];
  // Each name is followed by a NUL and one more NUL closes the list. The result leaves out that
  // last one: three names of 5 + 1 bytes give 18, with 19 bytes written.
  EXPECT_EQ(ProfileKeyNames(file_, "section1", buf, sizeof buf), 18u);
  EXPECT_EQ(std::string(buf, 19), std::string("name1\0name2\0name4\0\0", 19));

  std::memset(buf, 'x', sizeof buf);
  // A list that does not fit is cut to size - 2 characters, even inside a name, and ended by two
  // NULs. With 16 bytes, 14 remain: "name1", NUL, "name2", NUL, "na".
  EXPECT_EQ(ProfileKeyNames(file_, "section1", buf, 16), 14u);
  EXPECT_EQ(std::string(buf, 16), std::string("name1\0name2\0na\0\0", 16));

  std::memset(buf, 'x', sizeof buf);
  EXPECT_EQ(ProfileSectionNames(file_, buf, 16), 14u);
  EXPECT_EQ(std::string(buf, 16), std::string("section1\0secti\0\0", 16));

  // Whole lines count in the same way: 8 + 8 + 6 + 8 = 30.
  EXPECT_EQ(ProfileSectionLines(file_, "section1", buf, sizeof buf), 30u);
  EXPECT_EQ(std::string(buf, 31), std::string("name1=1\0name2=2\0name3\0name4=a\0\0", 31));

  // With one byte there is room only for a NUL, and with size 0 the buffer is not touched.
  EXPECT_EQ(ProfileKeyNames(file_, "section1", buf, 1), 0u);
  EXPECT_EQ(buf[0], '\0');
  buf[0] = 'x';
  EXPECT_EQ(ProfileKeyNames(file_, "section1", buf, 0), 0u);
  EXPECT_EQ(buf[0], 'x');
}

TEST_F(ProfileTest, Numbers) {
  // Numbers wrap modulo 2^32, so 4294967297 reads as 1 and -4294967297 as 0xFFFFFFFF. Reading
  // stops at the first non-digit. The default serves only a missing key or an empty value; a lone
  // "-" gives 0.
  struct Case {
    const char* value;  // nullptr: key missing
    uint32_t def;
    uint32_t want;
  } cases[] = {
      {nullptr, 0xFFFFFFFFu, 0xFFFFFFFFu},
      {nullptr, 1, 1},
      {"-1", 1, 0xFFFFFFFFu},
      {"1", 0xFFFFFFFFu, 1},
      {"+1", 5, 1},
      {"4294967296", 5, 0},
      {"4294967297", 5, 1},
      {"-4294967297", 5, 0xFFFFFFFFu},
      {"42A94967297", 5, 42},
      {"B4294967297", 5, 0},   // non-digit start: 0, not the default
      {"\"17\"", 5, 17},       // quotes go before the number is read
      {"-", 5, 0},
      {"", 5, 5},
      {"1107313153", 0, 1107313153u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(missing)");
    // Writing nullopt removes the key, which is how the rows without a value test the default.
    ASSERT_TRUE(ProfileWriteString(file_, "Test", "ProfileInt",
                                   c.value ? std::optional<std::string_view>(c.value)
                                           : std::nullopt));
    EXPECT_EQ(ProfileGetUInt(file_, "Test", "ProfileInt", c.def), c.want);
  }
  IniFile f = IniFile::Parse("[s]\nn=-20\n");
  EXPECT_EQ(f.GetInt("s", "n", 0), -20);
}

TEST_F(ProfileTest, WritesKeyValueLinesWithCrLf) {
  ASSERT_TRUE(ProfileWriteString(file_, "Header", "Magic", "1107313153"));
  ASSERT_TRUE(ProfileWriteString(file_, "Header", "ClearFirst", "1"));
  ASSERT_TRUE(ProfileWriteString(file_, "Star", "Stars", "0 50 0 99 10"));
  ASSERT_TRUE(ProfileWriteString(file_, "header", "clearfirst", "0"));  // replaced in place
  ASSERT_TRUE(ProfileWriteString(file_, "Header", "  Spaced  ", "x"));
  EXPECT_EQ(ReadRaw(),
            "[Header]\r\nMagic=1107313153\r\nClearFirst=0\r\nSpaced=x\r\n"
            "[Star]\r\nStars=0 50 0 99 10\r\n");

  ASSERT_TRUE(ProfileWriteString(file_, "Header", "Magic", std::nullopt));
  // Deleting a key that is not there counts as success and changes nothing.
  ASSERT_TRUE(ProfileWriteString(file_, "Header", "NotThere", std::nullopt));
  EXPECT_EQ(ReadRaw(), "[Header]\r\nClearFirst=0\r\nSpaced=x\r\n[Star]\r\nStars=0 50 0 99 10\r\n");

  // Without a key the whole section goes, header included, and its name matches in any case.
  ASSERT_TRUE(ProfileWriteString(file_, "HEADER", std::nullopt, std::nullopt));
  EXPECT_EQ(ReadRaw(), "[Star]\r\nStars=0 50 0 99 10\r\n");
  EXPECT_EQ(EntriesInDir(), 1u);  // no temporary files left behind
}

TEST_F(ProfileTest, KeepsOtherLinesAndAddsNewKeysAfterTheLastOne) {
  WriteRaw("; my settings\n[a]\nx = 1\n\n[b]\ny=2\n");
  ASSERT_TRUE(ProfileWriteString(file_, "A", "z", "3"));
  // Saving gives every line a CR LF end, even untouched ones, but "x = 1" keeps its inner blanks.
  // The new key goes before the blank line, so the gap between the sections stays.
  EXPECT_EQ(ReadRaw(), "; my settings\r\n[a]\r\nx = 1\r\nz=3\r\n\r\n[b]\r\ny=2\r\n");
}

TEST_F(ProfileTest, DeletingFromMissingFileCreatesNothing) {
  EXPECT_TRUE(ProfileWriteString(file_, "s", "k", std::nullopt));
  EXPECT_TRUE(ProfileWriteString(file_, "s", std::nullopt, std::nullopt));
  EXPECT_FALSE(fs::exists(file_));
}

TEST_F(ProfileTest, RefusesTextThatWouldBreakTheFile) {
  WriteRaw("[s]\r\nk=v\r\n");
  // Each row would read back as something else: "a=b" splits at its first "=", "[x]" looks like a
  // header, ";c" like a comment, a line break starts a new line, and "]" ends the section name
  // early. Blank keys have no name left after trimming.
  struct Case {
    const char* section;
    std::string key;
    std::string value;
  } cases[] = {
      {"s", "k", "two\r\nlines"}, {"s", "k", "cr\ronly"}, {"s", "k", std::string("n\0l", 3)},
      {"s", "a=b", "v"},          {"s", "", "v"},         {"s", "   ", "v"},
      {"s", "[x]", "v"},          {"s", ";c", "v"},       {"a]b", "k", "v"},
      {"a\nb", "k", "v"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_FALSE(ProfileWriteString(file_, c.section, c.key, c.value));
  }
  EXPECT_EQ(ReadRaw(), "[s]\r\nk=v\r\n");
  const std::string bad[] = {"x=1", "two\nlines"};
  IniFile f;
  // One bad line is enough to refuse the whole section, although "x=1" alone is valid.
  EXPECT_FALSE(f.SetSection("s", bad));
}

TEST_F(ProfileTest, WholeSectionWrite) {
  WriteRaw("[Header]\r\nMagic=1\r\n[Star]\r\nOld=1\r\nStars=1\r\n\r\n[Palette]\r\nRedEffect=0\r\n");
  // Each "~" becomes a NUL below. The last one ends the final line, and the extra NUL pushed after
  // it closes the block.
  const std::string block = "Used=1~Stars = 0 50 0 99 10~bare~";
  std::string nul = block;
  for (char& c : nul)
    if (c == '~') c = '\0';
  nul.push_back('\0');
  ASSERT_TRUE(ProfileWriteSection(file_, "star", nul));
  ASSERT_TRUE(ProfileWriteSection(file_, "New", std::string("a=1\0\0", 5)));
  // The section's old keys are gone, while its header spelling, its place and the blank line
  // before [Palette] stay. Blanks around "=" are dropped, and the missing section is added at the
  // end.
  EXPECT_EQ(ReadRaw(),
            "[Header]\r\nMagic=1\r\n[Star]\r\nUsed=1\r\nStars=0 50 0 99 10\r\nbare\r\n\r\n"
            "[Palette]\r\nRedEffect=0\r\n[New]\r\na=1\r\n");
  EXPECT_EQ(ProfileGetString(file_, "Star", "Old", "gone"), "gone");
  EXPECT_EQ(ProfileSectionLines(file_, "star"),
            (std::vector<std::string>{"Used=1", "Stars=0 50 0 99 10", "bare"}));

  // An empty block leaves the header with no keys.
  ASSERT_TRUE(ProfileWriteSection(file_, "New", std::string("\0", 1)));
  // An empty key list alone would look the same for a missing section, so the header is checked
  // separately.
  EXPECT_TRUE(IniFile::Parse(ReadRaw()).HasSection("New"));
  EXPECT_TRUE(ProfileKeyNames(file_, "New").empty());
}

TEST_F(ProfileTest, WholeSectionLimit) {
  // One line "k=" plus filler, NUL-ended, then the closing NUL.
  auto block_of = [](size_t total) {
    // The four bytes taken off are "k=" and the two NULs, so the block comes out at exactly the
    // given total.
    std::string b = "k=" + std::string(total - 4, 'v');
    b.push_back('\0');
    b.push_back('\0');
    return b;
  };
  ASSERT_EQ(block_of(kMaxSectionBlock).size(), kMaxSectionBlock);
  ASSERT_TRUE(ProfileWriteSection(file_, "s", block_of(kMaxSectionBlock)));
  const std::string before = ReadRaw();
  EXPECT_FALSE(ProfileWriteSection(file_, "s", block_of(kMaxSectionBlock + 1)));
  EXPECT_EQ(ReadRaw(), before);
  EXPECT_EQ(ProfileGetString(file_, "s", "k", "").size(), kMaxSectionBlock - 4);
}

TEST_F(ProfileTest, StructForm) {
  const uint8_t abacus[] = {'a', 'b', 'a', 'c', 'u', 's', 0};
  ASSERT_TRUE(ProfileWriteStruct(file_, "s", "k", abacus));
  // Two hex digits per byte are followed by one byte holding the low 8 bits of their sum. These
  // bytes add up to 0x26F, so the text ends in 6F; the next value, FF + FE + 0A = 0x207, ends in
  // 07.
  EXPECT_EQ(ProfileGetString(file_, "s", "k", ""), "616261637573006F");
  uint8_t out[7] = {};
  ASSERT_TRUE(ProfileGetStruct(file_, "s", "k", out));
  EXPECT_EQ(std::memcmp(out, abacus, 7), 0);

  const uint8_t high[] = {0xFF, 0xFE, 0x0A};
  ASSERT_TRUE(ProfileWriteStruct(file_, "s", "high", high));
  EXPECT_EQ(ProfileGetString(file_, "s", "high", ""), "FFFE0A07");

  // A value of n bytes needs exactly 2n + 2 digits. For n = 0 that leaves just the checksum "00",
  // so an empty string is refused.
  struct Case {
    const char* value;
    size_t size;
    bool ok;
  } cases[] = {
      {"616261637573006F", 7, true},
      {"616261637573006f", 7, true},    // lower case accepted
      {"616261637573006F", 6, false},   // size mismatch
      {"616261637573006F", 8, false},
      {"6162616375730070", 7, false},   // wrong checksum
      {"61626163757300G6", 7, false},   // non-hex
      {"616261637573006", 7, false},    // odd length
      {"616261637573006F00", 7, false}, // too long
      {"", 0, false},
      {"00", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    ASSERT_TRUE(ProfileWriteString(file_, "t", "k", c.value));
    uint8_t buf[8];
    std::memset(buf, 0xAA, sizeof buf);
    EXPECT_EQ(ProfileGetStruct(file_, "t", "k", std::span(buf, c.size)), c.ok);
    if (!c.ok) {
      for (uint8_t b : buf) EXPECT_EQ(b, 0xAA);  // untouched on failure
    }
  }
  uint8_t none[4];
  EXPECT_FALSE(ProfileGetStruct(file_, "t", "missing", none));
}

TEST_F(ProfileTest, InMemoryFileReadsManyKeys) {
  IniFile f = IniFile::Parse("[Palette]\nCustom0=010203040A\nRedEffect=6\n");
  EXPECT_EQ(f.GetUInt("palette", "redeffect", 0), 6u);
  uint8_t rgb[4];
  // The stored text passes because 1 + 2 + 3 + 4 = 0x0A, its last byte.
  EXPECT_TRUE(f.GetStruct("Palette", "Custom0", rgb));
  // Too large for a signed 32-bit number, so it shows that the value is written as unsigned.
  EXPECT_TRUE(f.SetUInt("Palette", "GreenEffect", 4000000000u));
  EXPECT_TRUE(f.SetInt("Palette", "BlueEffect", -3));
  EXPECT_EQ(f.Text(), "[Palette]\r\nCustom0=010203040A\r\nRedEffect=6\r\nGreenEffect=4000000000\r\n"
                      "BlueEffect=-3\r\n");
  ASSERT_TRUE(f.Save(file_));
  IniFile g;
  ASSERT_EQ(g.Load(file_), IniLoad::kOk);
  EXPECT_EQ(g.Text(), f.Text());
  // Loading a missing file also clears what the object held, as the next check shows.
  EXPECT_EQ(g.Load(dir_ / "nope.ini"), IniLoad::kMissing);
  EXPECT_TRUE(g.SectionNames().empty());
  EXPECT_EQ(g.Load(dir_), IniLoad::kFailed);
}

TEST_F(ProfileTest, WriteFailuresAreVisibleAndHarmless) {
  EXPECT_FALSE(ProfileWriteString(dir_ / "no" / "such" / "x.ini", "s", "k", "v"));
  EXPECT_FALSE(ProfileWriteString(dir_, "s", "k", "v"));  // a folder, not a file
  EXPECT_FALSE(WriteFileAtomically("", "x"));


  // Permissions bind only an unprivileged user, so the checks run in a child
  // that drops root if it has it.
  WriteRaw("[s]\r\nk=old\r\n");
  // In a read-only folder no new file can be created. The ini file keeps its read permission, so
  // the refusal comes from the writing step.
  ASSERT_EQ(::chmod(dir_.c_str(), 0555), 0);
  ASSERT_EQ(::chmod(file_.c_str(), 0644), 0);
  EXPECT_EQ(RunUnprivileged([&] { return !ProfileWriteString(file_, "s", "k", "new"); }), 0);
  EXPECT_EQ(ReadRaw(), "[s]\r\nk=old\r\n");

  // An unreadable file is never replaced by one holding only the new key.
  ASSERT_EQ(::chmod(dir_.c_str(), 0777), 0);
  // The folder is open to all by now, so only the unreadable file itself can stop the write.
  ASSERT_EQ(::chmod(file_.c_str(), 0), 0);
  EXPECT_EQ(RunUnprivileged([&] { return !ProfileWriteString(file_, "s", "other", "v"); }), 0);
  // Needed before ReadRaw, since the parent may not be root either.
  ASSERT_EQ(::chmod(file_.c_str(), 0644), 0);
  EXPECT_EQ(ReadRaw(), "[s]\r\nk=old\r\n");
}

TEST_F(ProfileTest, FullDiskKeepsTheOldFile) {
  WriteRaw("[s]\r\nk=old\r\n");
  // A file size limit makes write() fail as a full disk would.
  struct rlimit old_limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  // By default SIGXFSZ kills a process that writes past the limit. Ignoring it makes write()
  // return an error instead.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old_limit;
  // Only the soft limit is lowered, so an unprivileged process can raise it again. The
  // 200-character value cannot fit in 64 bytes.
  small.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The result is checked only after limit and handler are back, because a failing check would
  // itself write output.
  const bool ok = ProfileWriteString(file_, "s", "k", std::string(200, 'x'));
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old_limit), 0);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_FALSE(ok);
  EXPECT_EQ(ReadRaw(), "[s]\r\nk=old\r\n");
  EXPECT_EQ(EntriesInDir(), 1u);
}

TEST_F(ProfileTest, ReplacementKeepsModeAndLinks) {
  WriteRaw("[s]\r\n");
  ASSERT_EQ(::chmod(file_.c_str(), 0640), 0);
  const fs::path link = dir_ / "link.ini";
  fs::create_symlink(file_, link);
  // Written through the link, the text must land in its target. Renaming a new file over the link
  // would turn it into a plain file.
  ASSERT_TRUE(ProfileWriteString(link, "s", "k", "v"));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadRaw(), "[s]\r\nk=v\r\n");
  struct stat st{};
  ASSERT_EQ(::stat(file_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// Each thread fills its own section of the one shared file. Saving replaces the whole file, so
// writers that did not take turns would drop each other's keys; all 4 x 20 must be there at the
// end.
TEST_F(ProfileTest, ConcurrentWritersInOneProcessLoseNothing) {
  constexpr int kThreads = 4;
  constexpr int kKeys = 20;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it while the threads run.
    threads.emplace_back([&, t] {
      for (int k = 0; k < kKeys; ++k)
        if (!ProfileWriteString(file_, "s" + std::to_string(t), std::to_string(k), "v"))
          ++failures;
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  for (int t = 0; t < kThreads; ++t)
    EXPECT_EQ(ProfileKeyNames(file_, "s" + std::to_string(t)).size(), size_t(kKeys));
}

}  // namespace
}  // namespace morva::platform
