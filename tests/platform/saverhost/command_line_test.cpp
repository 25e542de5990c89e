/*
 * Runs tables of command lines through the two parsers of the saver host. ParseWindowId turns text
 * into an optional id, and ParseCommandLine turns the arguments, without a program name, into a
 * command kind plus window id. One table covers the slash switches, the other the dash options of
 * xscreensaver hacks.
 */
#include "platform/saverhost/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morva::saverhost {
namespace {

using Kind = SaverCommand::Kind;

// Taking a vector lets the tables pass braced lists. The views point into string literals, so they
// stay valid.
SaverCommand Parse(std::vector<std::string_view> args) { return ParseCommandLine(args); }

TEST(ParseWindowId, HexDecimalAndRejects) {
  // The whole text must be a number from 1 to 0xFFFFFFFF: signs, blanks and trailing letters are
  // refused. The 20-digit row exceeds even 64 bits, so it must not wrap round to a valid id.
  const struct {
    const char* text;
    std::optional<uint64_t> id;
  } cases[] = {
      {"12345", 12345},      {"0x1a00003", 0x1a00003}, {"0X1A", 0x1a},
      {"4294967295", 0xFFFFFFFFu},                     {"4294967296", std::nullopt},
      {"0xFFFFFFFF", 0xFFFFFFFFu},                     {"0x100000000", std::nullopt},
      {"0", std::nullopt},   {"0x", std::nullopt},     {"", std::nullopt},
      {"12a", std::nullopt}, {"-5", std::nullopt},     {"+5", std::nullopt},
      {"0x12g", std::nullopt}, {" 12", std::nullopt},  {"99999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseWindowId(c.text), c.id) << c.text;
}

TEST(ParseCommandLine, WindowsSwitches) {
  // An id of 0 means that none was given, since 0 is no valid window id. /P without an id is
  // invalid, while /C works without one, and /L changes from List to Preview when an id follows.
  const struct {
    std::vector<std::string_view> args;
    Kind kind;
    uint64_t id;
  } cases[] = {
      {{}, Kind::Settings, 0},
      {{"/S"}, Kind::FullScreen, 0},
      {{"/s"}, Kind::FullScreen, 0},
      {{"-S"}, Kind::FullScreen, 0},
      {{"/P", "1234"}, Kind::Preview, 1234},
      {{"/p", "0x20"}, Kind::Preview, 0x20},
      {{"/P:77"}, Kind::Preview, 77},
      {{"/P"}, Kind::Invalid, 0},
      {{"/P", "zz"}, Kind::Invalid, 0},
      {{"/P:"}, Kind::Invalid, 0},
      {{"/C"}, Kind::Settings, 0},
      {{"/C:4660"}, Kind::Settings, 4660},
      {{"/A", "99"}, Kind::Password, 99},
      {{"/L"}, Kind::List, 0},
      {{"/L", "1234"}, Kind::Preview, 1234},
      {{"/X"}, Kind::Invalid, 0},
      {{"/Sx"}, Kind::Invalid, 0},
      {{"/"}, Kind::Invalid, 0},
      {{"/unknown"}, Kind::Invalid, 0},
      {{"junk"}, Kind::Invalid, 0},
      {{"-root", "junk"}, Kind::Invalid, 0},
  };
  for (const auto& c : cases) {
    const SaverCommand got = Parse(c.args);
    std::string joined;
    for (auto a : c.args) joined += std::string(a) + " ";
    EXPECT_EQ(got.kind, c.kind) << joined;
    EXPECT_EQ(got.window_id, c.id) << joined;
  }
}

TEST(ParseCommandLine, XscreensaverOptions) {
  // The value after -delay has to be skipped with it, or "20000" would count as a stray word like
  // "junk" and make the line invalid. Unknown options with neither -root nor a window id lead to
  // Settings.
  const struct {
    std::vector<std::string_view> args;
    Kind kind;
    uint64_t id;
  } cases[] = {
      {{"-root"}, Kind::Hack, 0},
      {{"--root"}, Kind::Hack, 0},
      {{"-window-id", "0x400007"}, Kind::Hack, 0x400007},
      {{"--window-id", "123"}, Kind::Hack, 123},
      // The window id wins over -root, in either order.
      {{"-root", "-window-id", "5"}, Kind::Hack, 5},
      {{"-window-id", "5", "-root"}, Kind::Hack, 5},
      {{"-window-id"}, Kind::Invalid, 0},
      {{"-window-id", "nope"}, Kind::Invalid, 0},
      // Options a hack does not know are ignored, -delay with its value.
      {{"-fps", "-delay", "20000", "-root"}, Kind::Hack, 0},
      {{"-nice", "-root", "-x"}, Kind::Hack, 0},
      {{"-fps"}, Kind::Settings, 0},
  };
  for (const auto& c : cases) {
    const SaverCommand got = Parse(c.args);
    // The joined arguments label a failure, since the rows have no names.
    std::string joined;
    for (auto a : c.args) joined += std::string(a) + " ";
    EXPECT_EQ(got.kind, c.kind) << joined;
    EXPECT_EQ(got.window_id, c.id) << joined;
  }
}

}  // namespace
}  // namespace morva::saverhost
