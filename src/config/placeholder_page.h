// A page whose controls come later: it says so, and keeps its place and help.
#pragma once
#include "config/page.h"

namespace morva::config {

class PlaceholderPage : public SettingsPage {
  Q_OBJECT
 public:
  PlaceholderPage(PageHost& host, const QString& title, HelpTopic topic, QWidget* parent = nullptr);
  void Load() override {}
};

}  // namespace morva::config
