// A sheet that records what a page asks of it.
#pragma once
#include <string>
#include <vector>

#include "config/page_host.h"

namespace morva::config::testing {

class FakePageHost : public PageHost {
 public:
  void MarkChanged() override { ++changes; }
  void TestSettings() override {
    ++tests;
    tested.push_back(-1);
  }
  void TestModule(int id) override {
    ++tests;
    tested.push_back(id);
  }
  void ArmPreviewTimer() override { ++previews; }
  void ShowHelp(HelpTopic topic) override { help.push_back(topic); }
  void ShowMessage(const std::string& caption, const std::string& text) override {
    messages.push_back(caption + "|" + text);
  }
  int changes = 0, tests = 0, previews = 0;
  std::vector<int> tested;  // the module of each test, -1 for all settings
  std::vector<HelpTopic> help;
  std::vector<std::string> messages;
};

}  // namespace morva::config::testing
