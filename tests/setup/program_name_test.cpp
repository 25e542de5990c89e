/*
 * Checks a table of program paths against IsSetupProgram and IsUninstallProgram, which look for
 * their word anywhere in the last path component, in any letter case.
 */
#include "setup/program_name.h"

#include <gtest/gtest.h>

namespace morva::setup {
namespace {

TEST(ProgramName, TheFileNameInLowerCaseChoosesThePart) {
  const struct {
    const char* argv0;
    bool setup;
    bool uninstall;
  } cases[] = {
      {"morva", false, false},
      {"/usr/bin/morva", false, false},
      {"morva-setup", true, false},
      {"/home/u/.local/bin/Morva-SETUP", true, false},
      {"./MySetup.bin", true, false},
      {"morva-uninstall", false, true},
      {"/opt/UnInstall", false, true},
      {"/setup/dir/morva", false, false},  // the folder does not count
      {"", false, false},
  };
  // Both functions run on each row, so a name that chooses one part must also be refused by the
  // other.
  for (const auto& c : cases) {
    EXPECT_EQ(IsSetupProgram(c.argv0), c.setup) << c.argv0;
    EXPECT_EQ(IsUninstallProgram(c.argv0), c.uninstall) << c.argv0;
  }
}

}  // namespace
}  // namespace morva::setup
