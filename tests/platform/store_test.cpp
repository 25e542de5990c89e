/*
 * Drives a persistent, registry-like settings store from the outside: keys and typed values go in
 * through SettingsStore and are read back through the same instance, a second instance, another
 * process or the raw text file. The fixture gives each test a temporary folder of its own. Work
 * that needs lowered rights, limits or a violent death runs in a forked child, which reports by
 * exit code, so a small non-zero number from Wait tells which check in the child failed. Tests of
 * failing changes compare the file with a copy taken beforehand and look for stray temporary
 * files.
 */
#include "platform/store.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace morva::platform {

// GoogleTest finds this by argument-dependent lookup, so it stands in the named namespace; inside
// the unnamed one below it would not be found, and failed comparisons would no longer show the
// status by name.
void PrintTo(Status s, std::ostream* os) { *os << StatusName(s); }

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The length comes from the view. A plain literal stops at its first NUL, so callers that want a
// NUL in the data pass an explicit length, as in std::string_view("A\0B", 3).
Bytes B(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string, not an error.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Truncates and rewrites in place, so an existing file keeps its inode; a test that needs the file
// replaced instead writes another one and renames it over.
void WriteFile(const fs::path& p, std::string_view text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

// Temporary files of the store's saves left in dir.
std::vector<std::string> TempFiles(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string n = e.path().filename().string();
    // Matches the marker anywhere in the name, and folders count too: user.reg.tmpA1b2C3 is taken,
    // user.reg.bak and notes.tmp are not. The iteration order is unspecified, so callers compare
    // only with an empty list.
    if (n.find(".reg.tmp") != std::string::npos) out.push_back(n);
  }
  return out;
}

// Runs body in a child process; the child's exit code is body's result.
pid_t Spawn(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  // _exit skips static destructors, exit handlers and the flushing of output buffers copied from
  // the parent, so the child cannot repeat or disturb the test program's own report. Only the low
  // 8 bits of the result reach the parent.
  if (pid == 0) ::_exit(body());
  return pid;
}

// Exit code, or 128 + signal number.
int Wait(pid_t pid) {
  int st = 0;
  if (::waitpid(pid, &st, 0) != pid) return -1;
  // waitpid is called without WUNTRACED, so a child that has been collected has either exited or
  // died of a signal. SIGKILL, for instance, gives 128 + 9 = 137, clear of the small codes the
  // children return.
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

// GoogleTest builds a new fixture object for each test, so the folder and its files are not shared
// between tests.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "morva-store-XXXXXX").string();
    // mkdtemp overwrites the six X characters in place and therefore needs a writable buffer. dir_
    // is set only once the folder exists.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    // Some tests leave the folder read-only, and its entries could not be removed in that state.
    // The error_code forms do not throw, so a failed clean-up does not fail the test.
    fs::permissions(dir_, fs::perms::owner_all, ec);
    fs::remove_all(dir_, ec);
  }
  fs::path UserFile() const { return dir_ / "user.reg"; }
  // Uses EXPECT because ASSERT can only be used in a function returning void. On failure the test
  // goes on with whatever k holds, and the message names the path.
  Key MustCreate(SettingsStore& s, std::string_view path, Root root = Root::CurrentUser) {
    Key k;
    EXPECT_EQ(s.CreateKey(root, path, k), Status::Ok) << path;
    return k;
  }

  fs::path dir_;
};

// The doubled backslash is one separator, so this is a path of two levels; creating it also
// creates "Control Panel".
constexpr std::string_view kSettings = "Control Panel\\Screen Saver.Morva";

// The store has to keep type and bytes as given, even where they do not fit each other, and to
// escape names and text so that the file can be parsed again. Both the writing instance and a
// later one are asked.
TEST_F(StoreTest, EveryKindOfValueRoundTripsThroughTheFile) {
  std::string allBytes;
  for (int i = 0; i < 256; ++i) allBytes += static_cast<char>(i);
  // 156 bytes whose values wrap at 256: index 36 gives 252, index 37 gives 259 - 256 = 3.
  Bytes counting(156);
  for (std::size_t i = 0; i < counting.size(); ++i) counting[i] = static_cast<std::uint8_t>(i * 7);
  struct Case {
    std::string name;
    ValueType type;
    Bytes data;
  };
  // Explicit lengths keep the NULs in the data: "Scratch\0" with 8 includes the terminator. Text
  // without a NUL, a three-byte number and a type outside the named ones are there to show that
  // nothing is normalised. The order matters, because the enumeration below compares by index.
  const std::vector<Case> cases = {
      {"Active", ValueType::Text, B(std::string_view("Scratch\0", 8))},
      {"Speed", ValueType::Number, {5, 0, 0, 0}},
      {"DisplayMode", ValueType::Binary, counting},
      {"Empty binary", ValueType::Binary, {}},
      {"", ValueType::Text, B(std::string_view("default\0", 8))},
      {"Unknown type", static_cast<ValueType>(0x12345), B(std::string_view("A\0B", 3))},
      {"Text without its NUL", ValueType::Text, B("abc")},
      {"Text with inner NULs", ValueType::Text, B(std::string_view("a\0b\0\0", 5))},
      {"Empty text", ValueType::Text, {}},
      {"Short number", ValueType::Number, {1, 2, 3}},
      {"quote\" back\\slash\nline\ttab\r#", ValueType::Text, B(allBytes + '\0')},
      {"\xff\xfe not UTF-8, but \xc3\xa9 is", ValueType::Binary, B(allBytes)},
      {" leading and trailing spaces ", ValueType::ExpandText, B(std::string_view(" %HOME% \0", 9))},
  };
  {
    SettingsStore s(dir_);
    // Three levels: the first has quotes in its name, the second starts with the three UTF-8 bytes
    // of the euro sign, the third has a tab character in it. Only the backslash separates levels.
    const Key k = MustCreate(s, "Odd \"key\"\\\xe2\x82\xac sign\\tab\there");
    for (const Case& c : cases) ASSERT_EQ(s.SetValue(k, c.name, c.type, c.data), Status::Ok) << c.name;
    for (const Case& c : cases) {
      Value v;
      ASSERT_EQ(s.GetValue(k, c.name, v), Status::Ok) << c.name;
      EXPECT_EQ(v.type, c.type) << c.name;
      EXPECT_EQ(v.data, c.data) << c.name;
    }
  }
  // The writing store has gone out of scope, so this one has to rebuild everything from the
  // folder.
  SettingsStore fresh(dir_);
  Key k;
  ASSERT_EQ(fresh.OpenKey(Root::CurrentUser, "Odd \"key\"\\\xe2\x82\xac sign\\tab\there", k), Status::Ok);
  // Values enumerate in the order they were first set, also after a reload, so index i must give
  // back cases[i].
  for (std::uint32_t i = 0; i < cases.size(); ++i) {
    std::string name;
    Value v;
    ASSERT_EQ(fresh.EnumValue(k, i, name, &v), Status::Ok) << i;
    EXPECT_EQ(name, cases[i].name);
    EXPECT_EQ(v.type, cases[i].type) << name;
    EXPECT_EQ(v.data, cases[i].data) << name;
  }
  // Shows that the odd names and bytes above did not make the parser take the file for damaged.
  EXPECT_TRUE(fresh.DamagedFiles().empty());
}

// Text is stored with a trailing NUL that GetText takes off again; numbers are stored as four
// bytes, lowest first, so 0x12345678 becomes 78 56 34 12.
TEST_F(StoreTest, TypedHelpersUseTheRegistryByteForms) {
  SettingsStore s(dir_);
  const Key k = MustCreate(s, kSettings);
  ASSERT_EQ(s.SetText(k, "Active", "Scratch"), Status::Ok);
  ASSERT_EQ(s.SetNumber(k, "Speed", 0x12345678u), Status::Ok);
  ASSERT_EQ(s.SetBinary(k, "HomingRate", Bytes{0xE8, 0x03, 0, 0}), Status::Ok);
  ASSERT_EQ(s.SetBinary(k, "Three", Bytes{1, 2, 3}), Status::Ok);

  Value v;
  ASSERT_EQ(s.GetValue(k, "Active", v), Status::Ok);
  EXPECT_EQ(v.type, ValueType::Text);
  EXPECT_EQ(v.data, B(std::string_view("Scratch\0", 8)));
  ASSERT_EQ(s.GetValue(k, "Speed", v), Status::Ok);
  EXPECT_EQ(v.type, ValueType::Number);
  EXPECT_EQ(v.data, (Bytes{0x78, 0x56, 0x34, 0x12}));

  std::string text;
  ASSERT_EQ(s.GetText(k, "Active", text), Status::Ok);
  EXPECT_EQ(text, "Scratch");
  std::uint32_t n = 0;
  ASSERT_EQ(s.GetNumber(k, "Speed", n), Status::Ok);
  EXPECT_EQ(n, 0x12345678u);
  // Options are 4-byte binaries; the number reader takes them as well.
  ASSERT_EQ(s.GetNumber(k, "HomingRate", n), Status::Ok);
  // E8 03 00 00 read lowest byte first is 232 + 3 * 256 = 1000.
  EXPECT_EQ(n, 1000u);

  // A value that exists but has the wrong type or length is told apart from a missing one: three
  // binary bytes and a text are mismatches, an absent name is NotFound.
  EXPECT_EQ(s.GetNumber(k, "Three", n), Status::DatatypeMismatch);
  EXPECT_EQ(s.GetNumber(k, "Active", n), Status::DatatypeMismatch);
  EXPECT_EQ(s.GetText(k, "Speed", text), Status::DatatypeMismatch);
  EXPECT_EQ(s.GetNumber(k, "Missing", n), Status::NotFound);
  // The last byte is the highest, so 9C ends up on top and the high bit survives in the unsigned
  // result. Too few bytes give no number rather than zero.
  EXPECT_EQ(DecodeNumber(Bytes{0xFF, 0xFF, 0xFF, 0x9C}), 0x9CFFFFFFu);
  EXPECT_EQ(DecodeNumber(Bytes{}), std::nullopt);
}

TEST_F(StoreTest, QueryReportsMoreDataWithTheSizeNeeded) {
  SettingsStore s(dir_);
  const Key k = MustCreate(s, kSettings);
  ASSERT_EQ(s.SetText(k, "Active", "Scratch"), Status::Ok);  // 8 bytes with its NUL

  struct Case {
    std::size_t bufferSize;
    Status status;
  };
  // One byte short (7) must fail and an exact fit (8) must succeed. The size needed, 8, is
  // reported in all four cases, so a caller can ask with an empty buffer first and then allocate.
  for (const Case c : {Case{0, Status::MoreData}, Case{7, Status::MoreData}, Case{8, Status::Ok}, Case{20, Status::Ok}}) {
    // The 0xAA filling exposes stray writes: a buffer that is too small must stay untouched, and
    // in the 20-byte one the 12 bytes after the value must too.
    Bytes buffer(c.bufferSize, 0xAA);
    ValueInfo info;
    EXPECT_EQ(s.QueryValue(k, "Active", buffer, info), c.status) << c.bufferSize;
    EXPECT_EQ(info.size, 8u) << c.bufferSize;
    EXPECT_EQ(info.type, ValueType::Text);
    Bytes expected(c.bufferSize, 0xAA);
    // Copies eight characters, the literal's own NUL included.
    if (c.status == Status::Ok) std::copy_n("Scratch", 8, expected.begin());
    EXPECT_EQ(buffer, expected) << c.bufferSize;
  }
  Bytes buffer(4);
  // Starts from 99 so that the zero checked below proves the size is reset when the value is
  // missing.
  ValueInfo info{ValueType::Binary, 99};
  EXPECT_EQ(s.QueryValue(k, "Missing", buffer, info), Status::NotFound);
  EXPECT_EQ(info.size, 0u);
  Key other;
  EXPECT_EQ(s.OpenKey(Root::CurrentUser, "Control Panel\\Missing", other), Status::NotFound);
  // The path exists under the current user only; roots do not fall back to each other.
  EXPECT_EQ(s.OpenKey(Root::LocalMachine, kSettings, other), Status::NotFound);
}

TEST_F(StoreTest, NamesIgnoreLetterCaseAndKeepTheirFirstSpelling) {
  SettingsStore s(dir_);
  Key k;
  bool created = false;
  ASSERT_EQ(s.CreateKey(Root::CurrentUser, kSettings, k, &created), Status::Ok);
  EXPECT_TRUE(created);
  // Finds the existing key despite the different letter case, so created turns false, and the key
  // handed back carries the stored spelling, not the one asked for.
  ASSERT_EQ(s.CreateKey(Root::CurrentUser, "CONTROL PANEL\\screen saver.MORVA", k, &created), Status::Ok);
  EXPECT_FALSE(created);
  EXPECT_EQ(k.path, kSettings);
  ASSERT_EQ(s.OpenKey(Root::CurrentUser, "control panel\\Screen saver.morva", k), Status::Ok);
  EXPECT_EQ(k.path, kSettings);

  ASSERT_EQ(s.SetNumber(k, "Speed", 1), Status::Ok);
  // Overwrites the value named "Speed" instead of adding a second one: the count below stays 1,
  // the data is 2 and the enumerated name is the first spelling.
  ASSERT_EQ(s.SetNumber(k, "SPEED", 2), Status::Ok);
  std::uint32_t n = 0;
  ASSERT_EQ(s.GetNumber(k, "speed", n), Status::Ok);
  EXPECT_EQ(n, 2u);
  KeyInfo info;
  ASSERT_EQ(s.QueryKeyInfo(k, info), Status::Ok);
  EXPECT_EQ(info.values, 1u);
  std::string name;
  ASSERT_EQ(s.EnumValue(k, 0, name), Status::Ok);
  EXPECT_EQ(name, "Speed");

  Key panel;
  ASSERT_EQ(s.OpenKey(Root::CurrentUser, "CONTROL PANEL", panel), Status::Ok);
  ASSERT_EQ(s.QueryKeyInfo(panel, info), Status::Ok);
  // The upper level was made along with the full path, and the differently spelled second creation
  // did not add a sibling.
  EXPECT_EQ(info.subkeys, 1u);
  ASSERT_EQ(s.DeleteValue(k, "sPeEd"), Status::Ok);
  EXPECT_EQ(s.GetNumber(k, "Speed", n), Status::NotFound);
}

// Subkeys come out sorted without regard to case, values in the order they were first set. The
// names are chosen to tell the orders apart: plain byte order would put "B2" before "b".
TEST_F(StoreTest, EnumerationOrderIsStableAcrossInstances) {
  {
    SettingsStore s(dir_);
    const Key saved = MustCreate(s, "Control Panel\\Screen Saver.Morva\\Saved");
    for (const char* name : {"b", "A", "c", "B2"}) MustCreate(s, std::string(saved.path) + "\\" + name);
    for (const char* name : {"z", "a", "m"}) ASSERT_EQ(s.SetNumber(saved, name, 1), Status::Ok);
    ASSERT_EQ(s.SetNumber(saved, "Z", 2), Status::Ok);  // overwriting keeps its place
  }
  SettingsStore s(dir_);
  Key saved;
  ASSERT_EQ(s.OpenKey(Root::CurrentUser, "Control Panel\\Screen Saver.Morva\\Saved", saved), Status::Ok);
  std::vector<std::string> keys, values;
  std::string name;
  Status st;
  // The status is assigned in the loop condition, so after the loop it tells why enumeration
  // stopped. NoMoreItems is the normal end; any other code would mean that the list was cut short
  // by an error.
  for (std::uint32_t i = 0; (st = s.EnumSubkey(saved, i, name)) == Status::Ok; ++i) keys.push_back(name);
  EXPECT_EQ(st, Status::NoMoreItems);
  for (std::uint32_t i = 0; (st = s.EnumValue(saved, i, name)) == Status::Ok; ++i) values.push_back(name);
  EXPECT_EQ(st, Status::NoMoreItems);
  EXPECT_EQ(keys, (std::vector<std::string>{"A", "b", "B2", "c"}));
  EXPECT_EQ(values, (std::vector<std::string>{"z", "a", "m"}));
  EXPECT_EQ(s.EnumSubkey(saved, 1000, name), Status::NoMoreItems);
}

TEST_F(StoreTest, DeletingValuesKeysAndTrees) {
  {
    SettingsStore s(dir_);
    const Key saved = MustCreate(s, "Saved");
    const Key bezier = MustCreate(s, "Saved\\One\\Modules\\Bezier");
    ASSERT_EQ(s.SetNumber(bezier, "Control0", 3), Status::Ok);
    ASSERT_EQ(s.SetBinary(MustCreate(s, "Saved\\One\\Palette"), "Custom", Bytes(708, 1)), Status::Ok);
    ASSERT_EQ(s.SetText(MustCreate(s, "Saved\\Two"), "Path", "x"), Status::Ok);

    // DeleteKey takes away a key without subkeys only; a whole branch needs DeleteTree.
    EXPECT_EQ(s.DeleteKey(saved, "One"), Status::AccessDenied);  // still has subkeys
    EXPECT_EQ(s.DeleteValue(saved, "Missing"), Status::NotFound);
    // An empty subpath is refused in both overloads, so neither the key itself nor a whole root
    // can be wiped by an empty string.
    EXPECT_EQ(s.DeleteTree(saved, ""), Status::BadKey);
    EXPECT_EQ(s.DeleteTree(Root::CurrentUser, ""), Status::BadKey);
    EXPECT_EQ(s.DeleteTree(saved, "Three"), Status::NotFound);
    EXPECT_EQ(s.DeleteTree(saved, "Three\\Four"), Status::NotFound);
    ASSERT_EQ(s.DeleteTree(saved, "ONE"), Status::Ok);

    Key gone;
    EXPECT_EQ(s.OpenKey(saved, "One", gone), Status::NotFound);
    // A Key held from before the deletion does not keep its key alive. Using it gives KeyDeleted,
    // whereas opening the path anew, as above, gives NotFound.
    EXPECT_EQ(s.SetNumber(bezier, "Control1", 1), Status::KeyDeleted);
    std::string name;
    EXPECT_EQ(s.EnumSubkey(bezier, 0, name), Status::KeyDeleted);
    // "Two" still holds a value. Values do not stop DeleteKey, only subkeys do.
    ASSERT_EQ(s.DeleteKey(saved, "Two"), Status::Ok);
    ASSERT_EQ(s.DeleteKey(SettingsStore::RootKey(Root::CurrentUser), "Saved"), Status::Ok);
  }
  SettingsStore s(dir_);
  KeyInfo info;
  ASSERT_EQ(s.QueryKeyInfo(SettingsStore::RootKey(Root::CurrentUser), info), Status::Ok);
  EXPECT_EQ(info.subkeys, 0u);
}

TEST_F(StoreTest, MalformedPathsAndNamesAreRefused) {
  SettingsStore s(dir_);
  const std::string longName(256, 'k');
  // Empty path components are malformed wherever they stand: leading, trailing, doubled or a lone
  // separator. The last path has one component of 256 characters, one more than the 255 accepted
  // further down.
  for (const std::string& path : {std::string("\\a"), std::string("a\\"), std::string("a\\\\b"), std::string("\\"),
                                  "ok\\" + longName}) {
    Key k;
    EXPECT_EQ(s.CreateKey(Root::CurrentUser, path, k), Status::InvalidArgument) << path;
    EXPECT_EQ(s.OpenKey(Root::CurrentUser, path, k), Status::InvalidArgument) << path;
    EXPECT_EQ(s.DeleteTree(Root::CurrentUser, path), Status::InvalidArgument) << path;
  }
  // Refused calls must not create the root's file as a side effect.
  EXPECT_FALSE(fs::exists(UserFile()));
  const Key k = MustCreate(s, std::string(255, 'k'));
  EXPECT_EQ(s.SetNumber(k, std::string(16384, 'v'), 1), Status::InvalidArgument);
  // One byte more than 1 MiB.
  EXPECT_EQ(s.SetBinary(k, "Huge", Bytes((1u << 20) + 1)), Status::InvalidArgument);
}

TEST_F(StoreTest, EachRootIsOneReadableTextFile) {
  SettingsStore s(dir_);
  const Key k = MustCreate(s, kSettings);
  ASSERT_EQ(s.SetText(k, "Active", "Scratch"), Status::Ok);
  ASSERT_EQ(s.SetNumber(k, "Speed", 5), Status::Ok);
  ASSERT_EQ(s.SetBinary(k, "DisplayMode", Bytes{1, 0xAB}), Status::Ok);
  const Key winlogon = MustCreate(s, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon", Root::LocalMachine);
  ASSERT_EQ(s.SetText(winlogon, "ScreenSaverGracePeriod", "6"), Status::Ok);
  ASSERT_EQ(s.SetText(MustCreate(s, ".MRV", Root::ClassesRoot), "", "Morva"), Status::Ok);
  ASSERT_EQ(s.SetNumber(SettingsStore::RootKey(Root::LocalMachine), "On the root", 7), Status::Ok);
  std::uint32_t n = 0;
  // A new instance reads the number back at once, so the change is in the file by the time
  // SetNumber returns.
  ASSERT_EQ(SettingsStore(dir_).GetNumber(SettingsStore::RootKey(Root::LocalMachine), "On the root", n), Status::Ok);
  EXPECT_EQ(n, 7u);

  const std::string user = ReadFile(UserFile());
  // rfind with position 0 tests for a prefix without searching the rest of the text.
  EXPECT_EQ(user.rfind("morva-settings 1 user\n", 0), 0u);
  // In the file the separator itself is escaped, so the key line holds two backslash characters.
  // Values follow their key line in the order they were set, numbers in decimal and binary data as
  // two hex digits per byte.
  EXPECT_NE(user.find("\nkey \"Control Panel\\\\Screen Saver.Morva\"\n"
                      "text \"Active\" \"Scratch\"\n"
                      "number \"Speed\" 5\n"
                      "binary \"DisplayMode\" 01 ab\n"),
            std::string::npos)
      << user;
  // The closing line marks a complete file; the damage tests below show that a file without it is
  // rejected.
  EXPECT_EQ(user.substr(user.size() - 4), "end\n");
  EXPECT_EQ(user.find("Winlogon"), std::string::npos);
  EXPECT_NE(ReadFile(dir_ / "machine.reg").find("text \"ScreenSaverGracePeriod\" \"6\""), std::string::npos);
  EXPECT_NE(ReadFile(dir_ / "classes.reg").find("key \".MRV\"\ntext \"\" \"Morva\""), std::string::npos);
  Key none;
  EXPECT_EQ(s.OpenKey(Root::CurrentUser, "SOFTWARE", none), Status::NotFound);
}

TEST_F(StoreTest, DefaultFolderFollowsTheEnvironment) {
  // Copies the value, since a later setenv may invalidate the pointer that getenv returned, and
  // keeps "not set" apart from "set to an empty string" so that restore can unset the variable
  // again.
  const auto keep = [](const char* name) {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
  };
  const auto restore = [](const char* name, const std::optional<std::string>& v) {
    if (v) ::setenv(name, v->c_str(), 1);
    else ::unsetenv(name);
  };
  // The environment belongs to the whole process, so it is saved here and put back at the end. The
  // checks between use EXPECT, which does not leave the function, so the restoring calls run even
  // when a check fails.
  const auto dirVar = keep("MORVA_CONFIG_DIR"), xdg = keep("XDG_CONFIG_HOME"), home = keep("HOME");
  ::setenv("MORVA_CONFIG_DIR", "/tmp/override", 1);
  ::setenv("XDG_CONFIG_HOME", "/xdg", 1);
  ::setenv("HOME", "/home/someone", 1);
  // The override is taken as it stands, while the other two sources get a suffix: "morva" below
  // XDG_CONFIG_HOME, ".config/morva" below HOME.
  EXPECT_EQ(SettingsStore::DefaultFolder(), fs::path("/tmp/override"));
  ::unsetenv("MORVA_CONFIG_DIR");
  EXPECT_EQ(SettingsStore::DefaultFolder(), fs::path("/xdg/morva"));
  ::setenv("XDG_CONFIG_HOME", "relative", 1);  // not absolute: ignored
  EXPECT_EQ(SettingsStore::DefaultFolder(), fs::path("/home/someone/.config/morva"));
  restore("MORVA_CONFIG_DIR", dirVar);
  restore("XDG_CONFIG_HOME", xdg);
  restore("HOME", home);
}

TEST_F(StoreTest, InstancesSeeEachOthersChanges) {
  SettingsStore a(dir_), b(dir_);
  const Key ka = MustCreate(a, kSettings);
  ASSERT_EQ(a.SetText(ka, "Active", "One"), Status::Ok);
  Key kb;
  ASSERT_EQ(b.OpenKey(Root::CurrentUser, kSettings, kb), Status::Ok);
  std::string text;
  ASSERT_EQ(b.GetText(kb, "Active", text), Status::Ok);
  EXPECT_EQ(text, "One");
  ASSERT_EQ(b.SetText(kb, "Active", "Two"), Status::Ok);
  // Store a last read the file before b wrote "Two". It has to take up the current file before it
  // changes and saves it, or its save would bring back "One".
  ASSERT_EQ(a.SetNumber(ka, "Speed", 3), Status::Ok);  // must not undo b's change
  ASSERT_EQ(a.GetText(ka, "Active", text), Status::Ok);
  EXPECT_EQ(text, "Two");
  std::uint32_t n = 0;
  ASSERT_EQ(b.GetNumber(kb, "Speed", n), Status::Ok);
  EXPECT_EQ(n, 3u);
  ASSERT_EQ(a.DeleteTree(Root::CurrentUser, "Control Panel"), Status::Ok);
  // The deletion made through a reaches b's held key as KeyDeleted, just as a deletion within one
  // instance does.
  EXPECT_EQ(b.GetText(kb, "Active", text), Status::KeyDeleted);
}

TEST_F(StoreTest, ConcurrentProcessesLoseNoWrite) {
  constexpr int kProcs = 4, kWrites = 50;
  // An flock lock belongs to the open file description, which fork shares with the children.
  // Processes that went on using one inherited lock descriptor would not shut each other out, and
  // this test would then lose writes.
  SettingsStore inherited(dir_);
  const Key k = MustCreate(inherited, "Race");  // opens its lock before the fork
  const auto writeAll = [&](SettingsStore& s, int p) {
    for (int i = 0; i < kWrites; ++i) {
      const std::string name = "p" + std::to_string(p) + "-" + std::to_string(i);
      if (s.SetNumber(k, name, static_cast<std::uint32_t>(p * 1000 + i)) != Status::Ok) return 3;
      // All writers overwrite this one value, which makes them collide on shared data as well as
      // on their own names.
      if (s.SetText(k, "Last", name) != Status::Ok) return 4;
    }
    return 0;
  };
  int gate[2];
  ASSERT_EQ(::pipe(gate), 0);
  std::vector<pid_t> kids;
  for (int p = 1; p <= kProcs; ++p) {
    // Each child closes its copy of the writing end first, since read reports end of file only
    // when no process holds that end open any more. The parent's close after the loop then
    // releases them together.
    kids.push_back(Spawn([&, p] {
      ::close(gate[1]);
      char c;
      (void)!::read(gate[0], &c, 1);  // returns at EOF: all start together
      // Children 1 and 3 and the parent, as writer 0, use the inherited store; children 2 and 4
      // open their own. Both ways of reaching the file thus compete at the same time.
      if (p % 2) return writeAll(inherited, p);
      SettingsStore own(dir_);
      return writeAll(own, p);
    }));
  }
  ::close(gate[0]);
  ::close(gate[1]);
  EXPECT_EQ(writeAll(inherited, 0), 0);
  for (pid_t pid : kids) EXPECT_EQ(Wait(pid), 0);

  SettingsStore s(dir_);
  KeyInfo info;
  ASSERT_EQ(s.QueryKeyInfo(k, info), Status::Ok);
  // Five writers with 50 names each, plus the shared "Last": 5 * 50 + 1 = 251.
  EXPECT_EQ(info.values, static_cast<std::uint32_t>((kProcs + 1) * kWrites + 1));
  for (int p = 0; p <= kProcs; ++p) {
    for (int i = 0; i < kWrites; ++i) {
      std::uint32_t n = 0;
      ASSERT_EQ(s.GetNumber(k, "p" + std::to_string(p) + "-" + std::to_string(i), n), Status::Ok);
      // The number encodes its writer and step, so p2-7 must hold 2007; a value saved under the
      // wrong name would show.
      EXPECT_EQ(n, static_cast<std::uint32_t>(p * 1000 + i));
    }
  }
  EXPECT_TRUE(s.DamagedFiles().empty());
  EXPECT_EQ(TempFiles(dir_), std::vector<std::string>{});
}

TEST_F(StoreTest, ThreadsSharingStoresLoseNoWrite) {
  SettingsStore a(dir_), b(dir_);
  const Key k = MustCreate(a, "Race");
  std::vector<std::thread> threads;
  // Failures are counted in an atomic and checked after the join, which keeps the threads free of
  // test assertions.
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      // Two threads share each store, so this needs exclusion both between threads within one
      // instance and between two instances in one process.
      SettingsStore& s = t % 2 ? a : b;
      for (int i = 0; i < 25; ++i)
        if (s.SetNumber(k, "t" + std::to_string(t) + "-" + std::to_string(i), static_cast<std::uint32_t>(i)) !=
            Status::Ok)
          ++failures;
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures, 0);
  KeyInfo info;
  ASSERT_EQ(SettingsStore(dir_).QueryKeyInfo(k, info), Status::Ok);
  // Four threads with 25 names each.
  EXPECT_EQ(info.values, 100u);
}

TEST_F(StoreTest, WriterKilledMidWriteLeavesOldOrNewFile) {
  constexpr std::size_t kBlob = 64 * 1024;  // long enough to be caught mid-write
  // Carries the last number found in the file into the next round, so the numbers keep rising and
  // an older file cannot pass for a newer one.
  std::uint32_t lastSeen = 0;
  for (const int writesBeforeKill : {3, 10, 25}) {
    int progress[2];
    ASSERT_EQ(::pipe(progress), 0);
    const pid_t pid = Spawn([&] {
      ::close(progress[0]);
      SettingsStore s(dir_);
      Key k;
      if (s.CreateKey(Root::CurrentUser, kSettings, k) != Status::Ok) return 2;
      // The upper bound is far beyond what is needed; the child is meant to be killed while still
      // writing.
      for (std::uint32_t i = lastSeen + 1; i < lastSeen + 100000; ++i) {
        // The blob describes itself: the first four bytes hold i, lowest first as DecodeNumber
        // expects, and the rest repeats i's low byte. Neighbouring writes therefore differ over
        // the whole length.
        Bytes blob(kBlob, static_cast<std::uint8_t>(i));
        blob[0] = static_cast<std::uint8_t>(i);
        blob[1] = static_cast<std::uint8_t>(i >> 8);
        blob[2] = static_cast<std::uint8_t>(i >> 16);
        blob[3] = static_cast<std::uint8_t>(i >> 24);
        if (s.SetBinary(k, "Blob", blob) != Status::Ok) return 3;
        // One byte goes out only after SetBinary has returned Ok, so the parent can count finished
        // saves.
        if (::write(progress[1], "x", 1) != 1) return 4;
      }
      return 0;
    });
    ::close(progress[1]);
    // The parent's writing end is closed by now, so a child that stops early makes read return 0
    // and fails the check instead of blocking it.
    char c;
    for (int i = 0; i < writesBeforeKill; ++i) ASSERT_EQ(::read(progress[0], &c, 1), 1);
    ::kill(pid, SIGKILL);
    EXPECT_EQ(Wait(pid), 128 + SIGKILL);
    ::close(progress[0]);

    SettingsStore s(dir_);
    Key k;
    ASSERT_EQ(s.OpenKey(Root::CurrentUser, kSettings, k), Status::Ok);
    Value v;
    ASSERT_EQ(s.GetValue(k, "Blob", v), Status::Ok);
    EXPECT_TRUE(s.DamagedFiles().empty());
    ASSERT_EQ(v.data.size(), kBlob);
    const std::uint32_t n = *DecodeNumber(std::span(v.data).first(4));
    // The child numbers its writes from lastSeen + 1, so after k reported saves the file must hold
    // at least lastSeen + k. If round one ends with n = 5, round two needs 15 or more. A larger n
    // is fine, as the child may have saved again before the signal came.
    EXPECT_GE(n, lastSeen + static_cast<std::uint32_t>(writesBeforeKill));
    // A mixture of two writes would hold two different filling bytes, and the count would fall
    // short of kBlob - 4.
    EXPECT_EQ(std::count(v.data.begin() + 4, v.data.end(), static_cast<std::uint8_t>(n)),
              static_cast<std::ptrdiff_t>(kBlob - 4));
    lastSeen = n;
    ASSERT_EQ(s.SetNumber(k, "After", n), Status::Ok);  // a leftover temporary file is no obstacle
  }
  SettingsStore next(dir_);
  EXPECT_TRUE(next.CheckAtStart().Clean());
  EXPECT_EQ(TempFiles(dir_), std::vector<std::string>{});  // the killed writers' leftovers are gone
}

TEST_F(StoreTest, SavesUseANameOfTheirOwnAndStartRemovesLeftovers) {
  // Whatever a killed writer left, even a folder, neither blocks nor feeds a save.
  fs::create_directories(dir_ / "user.reg.tmp" / "inside");
  // Names as a save would leave them, next to two files that merely look similar and must survive
  // the clean-up.
  WriteFile(dir_ / "user.reg.tmpA1b2C3", "half a file");
  WriteFile(dir_ / "machine.reg.tmpZZZZZZ", "half a file");
  WriteFile(dir_ / "user.reg.bak", "the user's own");
  WriteFile(dir_ / "notes.tmp", "the user's own");
  {
    SettingsStore s(dir_);
    ASSERT_EQ(s.SetNumber(MustCreate(s, kSettings), "Speed", 3), Status::Ok);
    // An ordinary save does not touch another writer's temporary file; only the check at start
    // removes leftovers.
    EXPECT_EQ(ReadFile(dir_ / "user.reg.tmpA1b2C3"), "half a file");
  }
  // Empties the folder user.reg.tmp, so the check below has an empty folder of that name to remove
  // along with the files.
  fs::remove(dir_ / "user.reg.tmp" / "inside");
  SettingsStore s(dir_);
  EXPECT_TRUE(s.CheckAtStart().Clean());
  EXPECT_EQ(TempFiles(dir_), std::vector<std::string>{});
  EXPECT_EQ(ReadFile(dir_ / "user.reg.bak"), "the user's own");
  EXPECT_EQ(ReadFile(dir_ / "notes.tmp"), "the user's own");
  std::uint32_t n = 0;
  Key k;
  ASSERT_EQ(s.OpenKey(Root::CurrentUser, kSettings, k), Status::Ok);
  EXPECT_EQ(s.GetNumber(k, "Speed", n), Status::Ok);
  EXPECT_EQ(n, 3u);
}

TEST_F(StoreTest, StartCheckLeavesTheTemporaryFileOfASaveUnderWayAlone) {
  WriteFile(dir_ / "user.reg.tmpLIVE01", "being written");
  // A separate open gives a separate lock owner, so this descriptor shuts the store out even
  // though both are in one process.
  const int lock = ::open((dir_ / "user.reg.lock").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);  // as a saving process holds it
  // While the lock is held the check must neither wait for it nor remove the file, since a
  // temporary file may then belong to a live save. Waiting would hang the test here.
  EXPECT_TRUE(SettingsStore(dir_).CheckAtStart().Clean());
  EXPECT_EQ(ReadFile(dir_ / "user.reg.tmpLIVE01"), "being written");
  ::close(lock);
  // Closing the descriptor has released the lock, so the same file now counts as a leftover and
  // goes.
  EXPECT_TRUE(SettingsStore(dir_).CheckAtStart().Clean());
  EXPECT_EQ(TempFiles(dir_), std::vector<std::string>{});
}

TEST_F(StoreTest, StartCheckNamesTheFileKeptAsideAndWhere) {
  {
    SettingsStore s(dir_);
    const StoreReport clean = s.CheckAtStart();
    EXPECT_TRUE(clean.Clean());
    EXPECT_TRUE(clean.Lines().empty());
  }
  // The third line holds a single hex digit, which is not a whole byte; the report is expected to
  // name that line.
  WriteFile(UserFile(), "morva-settings 1 user\nkey \"a\"\nbinary \"b\" 0\nend\n");
  SettingsStore s(dir_);
  const StoreReport r = s.CheckAtStart();
  ASSERT_EQ(r.damaged.size(), 1u);
  EXPECT_TRUE(r.unreadable.empty());
  EXPECT_TRUE(r.unwritable.empty());
  const auto lines = r.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(UserFile().string()), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find(r.damaged[0].keptAs.string()), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("line 3"), std::string::npos) << lines[0];
  // The report must point to a file that really exists, not only to a planned name.
  EXPECT_TRUE(fs::exists(r.damaged[0].keptAs));
  // Said once: the next program's start finds the store clean.
  EXPECT_TRUE(SettingsStore(dir_).CheckAtStart().Clean());
}

TEST_F(StoreTest, StartCheckSaysWhenTheStoreCannotBeReadOrWritten) {
  {
    SettingsStore s(dir_);
    ASSERT_EQ(s.SetNumber(MustCreate(s, kSettings), "Speed", 1), Status::Ok);
  }
  WriteFile(dir_ / "plain", "not a folder");
  const auto readOnly = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                        fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
  // readable and writable tell which of the two texts in the report should be empty; says is a
  // fragment of the one that should be filled.
  struct Case {
    const char* what;
    std::function<void()> make;
    fs::path folder;
    bool readable, writable;
    const char* says;
  };
  // The order matters, as each make starts from the permissions the previous case left. In the
  // last case the store's folder would lie below a plain file, so it cannot be created, yet there
  // is nothing unreadable there either. The first case opens user.reg to everyone for reading, so
  // that a child running as another user can still read it.
  const Case cases[] = {
      {"read-only folder",
       [&] {
         fs::permissions(UserFile(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
         fs::permissions(dir_, readOnly);
       },
       dir_, true, false, "access denied"},
      {"unreadable file",
       [&] {
         fs::permissions(UserFile(), fs::perms::none);
         fs::permissions(dir_, fs::perms::all);
       },
       dir_, false, true, "access denied"},
      {"folder under a file", [&] { fs::permissions(dir_, readOnly | fs::perms::owner_write); },
       dir_ / "plain" / "morva", true, false, "cannot be written"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.make();
    // Runs in a child because giving up root cannot be undone; the permissions are changed before
    // the fork, while the owner's rights are still there.
    const pid_t pid = Spawn([&] {
      // Permission bits do not stop root, so root tries as nobody.
      if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 2;
      const StoreReport r = SettingsStore(c.folder).CheckAtStart();
      if (r.Clean() || !r.damaged.empty()) return 3;
      // Both texts must be empty or filled as the case says. Exactly one is filled in each case,
      // which is why a single line is expected further down.
      if (r.unreadable.empty() == c.readable && r.unwritable.empty() == c.writable) {
        const std::string& text = c.readable ? r.unwritable : r.unreadable;
        if (text.find(c.says) == std::string::npos) return 4;
        if (text.find(c.folder.string()) == std::string::npos) return 5;
        return r.Lines().size() == 1 ? 0 : 6;
      }
      return 7;
    });
    EXPECT_EQ(Wait(pid), 0);
  }
  // Gives the folder its owner rights back first, since the file cannot be reached without search
  // permission on it.
  fs::permissions(dir_, fs::perms::owner_all);
  fs::permissions(UserFile(), fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(StoreTest, ReadOnlyFolderWithoutLockFilesSaysAccessDenied) {
  fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                            fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  const pid_t pid = Spawn([&] {
    // The group goes first: after setuid the process would no longer be allowed to change it.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 2;
    SettingsStore s(dir_);
    Key k;
    // No lock file exists yet and none can be created here, so the refusal comes before any
    // temporary file is written. It must still arrive as AccessDenied, for a new key and for a
    // value on a root alike.
    if (s.CreateKey(Root::CurrentUser, kSettings, k) != Status::AccessDenied) return 3;
    if (s.SetNumber(SettingsStore::RootKey(Root::LocalMachine), "x", 1) != Status::AccessDenied) return 4;
    return 0;
  });
  EXPECT_EQ(Wait(pid), 0);
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(StoreTest, DamagedFileIsKeptAsideAndTheRootStartsEmpty) {
  std::string valid;
  {
    SettingsStore s(dir_);
    ASSERT_EQ(s.SetNumber(MustCreate(s, kSettings), "Speed", 5), Status::Ok);
    valid = ReadFile(UserFile());
  }
  // Each entry breaks one rule. The header's first 21 characters, "morva-settings 1 user", are
  // swapped for another root or version; the end line is cut off (4 characters) or followed by
  // more; "\q" is no known escape; a value stands before any key line; 4294967296 is 2^32, one too
  // large; "x" and "X" are the same name; and "a\\" unescapes to a path with a trailing separator.
  // An empty file is damaged too, unlike a missing one.
  const std::vector<std::string> contents = {
      "hello\n",
      "",
      std::string(valid).replace(0, 21, "morva-settings 1 machine"),  // another root's file
      std::string(valid).replace(0, 21, "morva-settings 2 user"),
      valid.substr(0, valid.size() - 4),  // cut before its end line
      valid + "number \"Late\" 1\n",
      "morva-settings 1 user\nkey \"a\\q\"\nend\n",
      "morva-settings 1 user\nkey \"a\"\nbinary \"b\" 0\nend\n",
      "morva-settings 1 user\nnumber \"Speed\" 5\nend\n",
      "morva-settings 1 user\nkey \"a\"\nnumber \"Speed\" 4294967296\nend\n",
      "morva-settings 1 user\nkey \"a\"\nnumber \"x\" 1\nnumber \"X\" 2\nend\n",
      "morva-settings 1 user\nkey \"a\\\\\"\nend\n",
      "morva-settings 1 user\nkey \"unterminated\nend\n",
  };
  for (const std::string& content : contents) {
    SCOPED_TRACE(content);
    // Clears away what the previous round left, the copy kept aside included, so that each content
    // is judged alone.
    for (const auto& entry : fs::directory_iterator(dir_)) fs::remove(entry.path());
    WriteFile(UserFile(), content);
    SettingsStore s(dir_);
    KeyInfo info;
    // Damage does not make the call fail: the root simply looks empty, and DamagedFiles is the
    // place to learn why.
    ASSERT_EQ(s.QueryKeyInfo(SettingsStore::RootKey(Root::CurrentUser), info), Status::Ok);
    EXPECT_EQ(info.subkeys, 0u);
    const auto damaged = s.DamagedFiles();
    ASSERT_EQ(damaged.size(), 1u);
    EXPECT_EQ(damaged[0].root, Root::CurrentUser);
    EXPECT_FALSE(damaged[0].reason.empty());
    EXPECT_EQ(damaged[0].keptAs.parent_path(), dir_);
    EXPECT_EQ(damaged[0].keptAs.filename().string().rfind("user.reg.damaged-", 0), 0u);
    EXPECT_EQ(ReadFile(damaged[0].keptAs), content);
    EXPECT_FALSE(fs::exists(UserFile()));

    // A new save after the damage creates a fresh user.reg and leaves the kept copy as it was; a
    // later instance then has nothing to report.
    ASSERT_EQ(s.SetText(MustCreate(s, kSettings), "Active", "New"), Status::Ok);
    EXPECT_EQ(ReadFile(damaged[0].keptAs), content);
    EXPECT_TRUE(SettingsStore(dir_).DamagedFiles().empty());
  }
}

TEST_F(StoreTest, DamageAppearingLaterIsNoticedAndKept) {
  SettingsStore s(dir_);
  const Key k = MustCreate(s, kSettings);
  ASSERT_EQ(s.SetNumber(k, "Speed", 5), Status::Ok);
  WriteFile(dir_ / "other", "garbage");
  // The rename replaces the file under a store that has already loaded it, and the next read must
  // notice. The second piece of garbage is prepared at once so that both can arrive within the
  // same second.
  fs::rename(dir_ / "other", UserFile());
  WriteFile(dir_ / "other", "more garbage");
  std::uint32_t n = 0;
  EXPECT_EQ(s.GetNumber(k, "Speed", n), Status::KeyDeleted);
  fs::rename(dir_ / "other", UserFile());
  // A write notices the replacement too. The key went with the damaged contents, so the write is
  // refused instead of quietly creating it again.
  EXPECT_EQ(s.SetNumber(k, "Speed", 6), Status::KeyDeleted);
  const auto damaged = s.DamagedFiles();
  ASSERT_EQ(damaged.size(), 2u);
  EXPECT_NE(damaged[0].keptAs, damaged[1].keptAs);  // same second, still two names
  EXPECT_EQ(ReadFile(damaged[0].keptAs), "garbage");
  EXPECT_EQ(ReadFile(damaged[1].keptAs), "more garbage");
}

TEST_F(StoreTest, UnwritableFolderFailsVisibly) {
  WriteFile(dir_ / "plain", "not a folder");
  {
    // The parent of this folder is a plain file, so the folder cannot be created, not even by
    // root.
    SettingsStore s(dir_ / "plain" / "morva");
    Key k;
    const Status st = s.CreateKey(Root::CurrentUser, kSettings, k);
    EXPECT_NE(st, Status::Ok);
    // The failed creation must not linger in memory, where this instance would see a key that was
    // never saved.
    EXPECT_EQ(s.OpenKey(Root::CurrentUser, kSettings, k), Status::NotFound);
    EXPECT_EQ(ReadFile(dir_ / "plain"), "not a folder");
  }
}

TEST_F(StoreTest, ReadOnlyFolderFailsAndKeepsTheOldFile) {
  {
    SettingsStore s(dir_);
    ASSERT_EQ(s.SetNumber(MustCreate(s, kSettings), "Speed", 1), Status::Ok);
  }
  const std::string before = ReadFile(UserFile());
  // Leaves read and write for everyone (0777 without 0111 is 0666), so a child running as another
  // user can open the lock. With user.reg readable as well, only the folder's missing write
  // permission stands in the way of a save.
  fs::permissions(dir_ / "user.reg.lock", fs::perms::all & ~fs::perms::owner_exec & ~fs::perms::group_exec & ~fs::perms::others_exec);
  fs::permissions(UserFile(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  const pid_t pid = Spawn([&] {
    // Permission bits do not stop root, so root tries as nobody.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 2;
    SettingsStore s(dir_);
    Key k;
    if (s.CreateKey(Root::CurrentUser, kSettings, k) != Status::Ok) return 3;  // exists: nothing to write
    std::uint32_t n = 0;
    if (s.GetNumber(k, "Speed", n) != Status::Ok || n != 1) return 4;
    // Saving needs a new file in the folder, which is refused here; the read that follows must
    // still give 1, not the unsaved 2.
    if (s.SetNumber(k, "Speed", 2) != Status::AccessDenied) return 5;
    if (s.CreateKey(Root::CurrentUser, "New", k) != Status::AccessDenied) return 6;
    if (s.GetNumber(k, "Speed", n) != Status::Ok || n != 1) return 7;
    return 0;
  });
  EXPECT_EQ(Wait(pid), 0);
  EXPECT_EQ(ReadFile(UserFile()), before);
  EXPECT_EQ(TempFiles(dir_), std::vector<std::string>{});
}

TEST_F(StoreTest, FullDiskFailsAndKeepsTheOldFile) {
  {
    SettingsStore s(dir_);
    ASSERT_EQ(s.SetNumber(MustCreate(s, kSettings), "Speed", 1), Status::Ok);
  }
  const std::string before = ReadFile(UserFile());
  const pid_t pid = Spawn([&] {
    // A file size limit fails writes the way a full disk does.
    ::signal(SIGXFSZ, SIG_IGN);
    // The limit applies to the size of each file the process writes. With SIGXFSZ ignored, a write
    // beyond 4096 bytes returns an error instead of killing the child. The limit stays with the
    // process, hence the fork.
    const rlimit limit{4096, 4096};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
    SettingsStore s(dir_);
    Key k;
    if (s.OpenKey(Root::CurrentUser, kSettings, k) != Status::Ok) return 3;
    if (s.SetBinary(k, "Big", Bytes(64 * 1024, 7)) != Status::DiskFull) return 4;
    Value v;
    // The value that could not be saved must be missing from memory too, and the old one still
    // there.
    if (s.GetValue(k, "Big", v) != Status::NotFound) return 5;
    std::uint32_t n = 0;
    if (s.GetNumber(k, "Speed", n) != Status::Ok || n != 1) return 6;
    if (s.SetNumber(k, "Speed", 2) != Status::Ok) return 7;  // small writes still fit
    return 0;
  });
  EXPECT_EQ(Wait(pid), 0);
  std::string after = ReadFile(UserFile());
  // The 9 characters are "Speed" with its quotes, a space and the digit. Apart from that digit the
  // file must be byte for byte the old one, so the failed value left no trace.
  EXPECT_EQ(after, std::string(before).replace(before.find("\"Speed\" 1"), 9, "\"Speed\" 2"));
  EXPECT_EQ(TempFiles(dir_), std::vector<std::string>{});
}

// Replacements of the root's file seen in dir while body runs.
int Rewrites(const fs::path& dir, const std::function<void()>& body) {
  // Non-blocking, so that the read loop below ends once the queue is empty instead of waiting for
  // more events.
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  // A save moves a finished file into place, which raises IN_MOVED_TO; writing in place would not
  // be counted. The watch is set before body runs, so events queue up meanwhile. The -1 on failure
  // matches neither expected count.
  if (fd < 0 || ::inotify_add_watch(fd, dir.c_str(), IN_MOVED_TO) < 0) return -1;
  body();
  int n = 0;
  alignas(inotify_event) char buf[4096];
  for (ssize_t got; (got = ::read(fd, buf, sizeof buf)) > 0;) {
    for (char* p = buf; p < buf + got;) {
      const auto* e = reinterpret_cast<const inotify_event*>(p);
      if (e->len && std::string_view(e->name) == "user.reg") ++n;
      // Events vary in length: a fixed header, then len bytes of name with padding. The next one
      // starts right after that, and a single read can return several.
      p += sizeof(inotify_event) + e->len;
    }
  }
  ::close(fd);
  return n;
}

TEST_F(StoreTest, BatchKeepsEveryChangeInOneRewrite) {
  // The same changes made one at a time in a folder of their own: the batch
  // must leave the same file.
  const fs::path single = dir_ / "single";
  const fs::path batched = dir_ / "batched";
  // Brings both folders to the same starting state. Values keep the order in which they were first
  // set, so equal files also demand an equal order of changes.
  const auto prepare = [&](SettingsStore& s) {
    const Key k = MustCreate(s, kSettings);
    ASSERT_EQ(s.SetText(k, "Active", "Old"), Status::Ok);
    ASSERT_EQ(s.SetNumber(k, "Gone", 9), Status::Ok);
  };
  // many and other share one folder, which lets other change the file behind many's back.
  SettingsStore one(single), many(batched), other(batched);
  prepare(one);
  prepare(many);
  {
    const Key k = MustCreate(one, kSettings);
    ASSERT_EQ(one.SetText(k, "Extra", "from elsewhere"), Status::Ok);
    ASSERT_EQ(one.SetText(k, "Active", "[R] Saved Sound Settings"), Status::Ok);
    ASSERT_EQ(one.DeleteValue(k, "Gone"), Status::Ok);
    const Key v = MustCreate(one, "Software\\Morva");
    ASSERT_EQ(one.SetNumber(v, "Current Version", 262144), Status::Ok);
    ASSERT_EQ(one.SetBinary(v, "Mode", B("\x01\x02")), Status::Ok);
  }
  // Another process's change made after this store last read the file.
  ASSERT_EQ(other.SetText(MustCreate(other, kSettings), "Extra", "from elsewhere"), Status::Ok);

  // Changes apply in the order they are added, and a value needs an existing key, so CreateKey
  // comes before the values of "Software\\Morva". The commit must also take up "Extra", saved
  // after many last read the file, or the files would differ.
  StoreBatch batch;
  batch.SetText(kSettings, "Active", "[R] Saved Sound Settings")
      .DeleteValue(kSettings, "gone")
      .CreateKey("Software\\Morva")
      .SetNumber("Software\\Morva", "Current Version", 262144)
      .SetValue("Software\\Morva", "Mode", ValueType::Binary, B("\x01\x02"));
  EXPECT_EQ(Rewrites(batched, [&] { EXPECT_EQ(many.Commit(batch), Status::Ok); }), 1);
  EXPECT_EQ(ReadFile(batched / "user.reg"), ReadFile(single / "user.reg"));

  // Nothing new to write: no rewrite at all.
  StoreBatch same;
  same.SetText(kSettings, "Active", "[R] Saved Sound Settings").CreateKey("Software\\Morva");
  // Setting the text already stored and creating a key that exists change nothing, so the commit
  // succeeds without replacing the file.
  EXPECT_EQ(Rewrites(batched, [&] { EXPECT_EQ(many.Commit(same), Status::Ok); }), 0);
  EXPECT_EQ(TempFiles(batched), std::vector<std::string>{});
}

TEST_F(StoreTest, BatchThatFailsPartWayLeavesTheOldState) {
  {
    SettingsStore s(dir_);
    ASSERT_EQ(s.SetText(MustCreate(s, kSettings), "Active", "Old"), Status::Ok);
  }
  const std::string before = ReadFile(UserFile());
  // Each spoil adds one failing change between valid ones, and Commit must return the status of
  // that change.
  const struct {
    const char* what;
    std::function<void(StoreBatch&)> spoil;
    Status expected;
  } cases[] = {
      {"a value in a missing key", [](StoreBatch& b) { b.SetText("No\\Such Key", "A", "x"); }, Status::NotFound},
      {"a missing value deleted", [](StoreBatch& b) { b.DeleteValue(kSettings, "Never"); }, Status::NotFound},
      {"a bad key path", [](StoreBatch& b) { b.CreateKey("Bad\\\\Path"); }, Status::InvalidArgument},
      {"a name too long", [](StoreBatch& b) { b.SetText(kSettings, std::string(16384, 'n'), "x"); },
       Status::InvalidArgument},
      {"data too large", [](StoreBatch& b) { b.SetValue(kSettings, "Big", ValueType::Binary, Bytes((1u << 20) + 1)); },
       Status::InvalidArgument},
  };
  SettingsStore s(dir_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StoreBatch batch;
    // These changes are valid by themselves, and one more follows the bad one. None may survive:
    // the file, the old text and the absence of "After" and "Fresh" are all checked, since memory
    // could differ from disk.
    batch.SetText(kSettings, "Active", "New").CreateKey("Fresh").SetNumber("Fresh", "N", 1);
    c.spoil(batch);
    batch.SetText(kSettings, "After", "y");
    EXPECT_EQ(s.Commit(batch), c.expected);
    EXPECT_EQ(ReadFile(UserFile()), before);
    Key k;
    std::string text;
    ASSERT_EQ(s.OpenKey(Root::CurrentUser, kSettings, k), Status::Ok);
    EXPECT_EQ(s.GetText(k, "Active", text), Status::Ok);
    EXPECT_EQ(text, "Old");
    EXPECT_EQ(s.GetText(k, "After", text), Status::NotFound);
    EXPECT_EQ(s.OpenKey(Root::CurrentUser, "Fresh", k), Status::NotFound);
  }

  // A save that fails (a full disk) keeps the old state as well.
  const pid_t pid = Spawn([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
    SettingsStore c(dir_);
    StoreBatch batch;
    // The text alone would fit under the limit, but it is saved together with 64 KiB of data, so
    // both must fail as one.
    batch.SetText(kSettings, "Active", "New").SetValue(kSettings, "Big", ValueType::Binary, Bytes(64 * 1024, 7));
    if (c.Commit(batch) != Status::DiskFull) return 3;
    Key k;
    std::string text;
    if (c.OpenKey(Root::CurrentUser, kSettings, k) != Status::Ok || c.GetText(k, "Active", text) != Status::Ok) return 4;
    return text == "Old" ? 0 : 5;
  });
  EXPECT_EQ(Wait(pid), 0);
  EXPECT_EQ(ReadFile(UserFile()), before);
  EXPECT_EQ(TempFiles(dir_), std::vector<std::string>{});
}

}  // namespace
}  // namespace morva::platform
