#include "app/saver_application.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace morva::app {
namespace {

std::optional<std::string> InputModule() {
  const char* v = std::getenv("QT_IM_MODULE");
  return v ? std::optional<std::string>(v) : std::nullopt;
}

// What the saver's start-up changes in the environment is gone once the
// application object is made: a player started later sees the user's own.
TEST(SaverApplication, LeavesTheEnvironmentAsItFoundIt) {
  const std::optional<std::string> cases[] = {std::nullopt, "ibus", ""};
  for (const auto& before : cases) {
    SCOPED_TRACE(before.value_or("(unset)"));
    if (before)
      ::setenv("QT_IM_MODULE", before->c_str(), 1);
    else
      ::unsetenv("QT_IM_MODULE");
    int argc = 1;
    char name[] = "morva";
    char* argv[] = {name, nullptr};
    const auto app = MakeSaverApplication(argc, argv);
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(QGuiApplication::instance(), app.get());
    EXPECT_EQ(InputModule(), before);
  }
  ::unsetenv("QT_IM_MODULE");
}

}  // namespace
}  // namespace morva::app
