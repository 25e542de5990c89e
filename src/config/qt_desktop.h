// The sheet's desktop on Qt: message boxes, the bell, the help window and
// timers that call back into the controller.
#pragma once
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <map>

#include "config/help_window.h"
#include "config/sheet_controller.h"

class QWidget;

namespace morva::config {

class QtDesktop : public QObject, public SystemProcesses {
  Q_OBJECT
 public:
  explicit QtDesktop(QObject* parent = nullptr);
  ~QtDesktop() override;
  // Where timers report and message boxes sit.
  void Attach(SheetController* controller, QWidget* window);

  void Beep() override;
  void ShowMessage(const std::string& caption, const std::string& text) override;
  bool AskYesNo(const std::string& caption, const std::string& text) override;
  void ShowHelp(HelpTopic topic) override;
  void StartTimer(SheetTimer timer, int ms) override;
  void StopTimer(SheetTimer timer) override;

  bool TimerRunning(SheetTimer timer) const;
  HelpWindow* Help() const { return help_; }

 private:
  SheetController* controller_ = nullptr;
  QPointer<QWidget> window_;
  QPointer<HelpWindow> help_;
  std::map<SheetTimer, QTimer*> timers_;
};

}  // namespace morva::config
