// One page of the settings sheet. Each page is its own small class that
// loads the running state into its widgets, stores them back and resets.
#pragma once
#include <QString>
#include <QWidget>

#include "config/page_host.h"

namespace morva::config {

class SettingsPage : public QWidget {
 public:
  SettingsPage(PageHost& host, QWidget* parent = nullptr) : QWidget(parent), host_(host) {}

  // Fills the widgets from the running state (module table, palette record,
  // options); called when the page is first shown and after a display loads.
  virtual void Load() = 0;
  // Writes what the widgets hold into the running state. On OK, the pages
  // that keep options also save them (OnAccepted).
  virtual void Store() {}
  // OK pressed: what the page stores on OK (module pages: nothing).
  virtual void OnAccepted() {}
  // The page became the current one / stopped being it (previews start/stop).
  virtual void OnShown() {}
  virtual void OnHidden() {}

 protected:
  PageHost& Host() { return host_; }

 private:
  PageHost& host_;
};

}  // namespace morva::config
