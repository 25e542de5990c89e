/*
 * Carries out the sheet controller's desktop requests with Qt: message boxes, the help window,
 * beeps and single-shot timers. Attach supplies the controller that timeouts are reported to and
 * the window the boxes belong to.
 */
#include "config/qt_desktop.h"

#include <QApplication>
#include <QMessageBox>
#include <QWidget>

namespace morva::config {

QtDesktop::QtDesktop(QObject* parent) : QObject(parent) {
  for (SheetTimer t : {SheetTimer::Preview, SheetTimer::RestoreActive}) {
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    // Each timer reports its own id, and a timeout with no controller attached is dropped.
    connect(timer, &QTimer::timeout, this, [this, t] {
      if (controller_) controller_->OnTimer(t);
    });
    timers_[t] = timer;
  }
}

QtDesktop::~QtDesktop() { delete help_; }

void QtDesktop::Attach(SheetController* controller, QWidget* window) {
  controller_ = controller;
  window_ = window;
}

void QtDesktop::Beep() { QApplication::beep(); }

void QtDesktop::ShowMessage(const std::string& caption, const std::string& text) {
  QMessageBox::warning(window_, QString::fromStdString(caption), QString::fromStdString(text));
}

bool QtDesktop::AskYesNo(const std::string& caption, const std::string& text) {
  // No is the default button, and dismissing the box also counts as no.
  return QMessageBox::question(window_, QString::fromStdString(caption), QString::fromStdString(text),
                               QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

void QtDesktop::ShowHelp(HelpTopic topic) {
  // Created at the first request and reused afterwards.
  if (!help_) help_ = new HelpWindow(window_);
  help_->ShowTopic(topic);
  help_->show();
  help_->raise();
  help_->activateWindow();
}

// Starting a running timer begins its wait again, so repeated calls postpone the timeout.
void QtDesktop::StartTimer(SheetTimer timer, int ms) { timers_.at(timer)->start(ms); }

void QtDesktop::StopTimer(SheetTimer timer) { timers_.at(timer)->stop(); }

bool QtDesktop::TimerRunning(SheetTimer timer) const { return timers_.at(timer)->isActive(); }

}  // namespace morva::config
