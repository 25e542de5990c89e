// A sheet that records what a page asks of it.
#pragma once
#include <string>
#include <vector>

#include "config/page_host.h"

namespace morva::config::testing {

class FakePageHost : public PageHost {
 public:
  void MarkChanged() override { ++changes; }
  void TestSettings() override { ++tests; }
  void TestModule(int) override { ++tests; }
  void ArmPreviewTimer() override { ++previews; }
  void ShowHelp(HelpTopic topic) override { help.push_back(topic); }
  void ShowMessage(const std::string& caption, const std::string& text) override {
    messages.push_back(caption + "|" + text);
  }
  int changes = 0, tests = 0, previews = 0;
  std::vector<HelpTopic> help;
  std::vector<std::string> messages;
};

}  // namespace morva::config::testing
