// The program's own help: HTML pages shown in a text browser window, each
// settings page opening at its topic.
#pragma once
#include <QDialog>
#include <QString>
#include <filesystem>
#include <optional>

#include "config/page_host.h"

class QTextBrowser;

namespace morva::config {

// The help page and anchor of a topic ("main-settings.html#main-settings").
QString HelpPage(HelpTopic topic);
// Where the help pages are: $MORVA_HELP_DIR, then <program>/../share/morva/help
// as installed, then the source tree's docs/help. nullopt when none has index.html.
std::optional<std::filesystem::path> HelpFolder();

class HelpWindow : public QDialog {
  Q_OBJECT
 public:
  explicit HelpWindow(QWidget* parent = nullptr);
  // Shows the topic; false (with a page that says so) when no help is installed.
  bool ShowTopic(HelpTopic topic);
  QTextBrowser* Browser() const { return browser_; }

 private:
  QTextBrowser* browser_;
};

}  // namespace morva::config
