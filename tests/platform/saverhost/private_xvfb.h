// An X server of this test process's own, and a Qt application on it, for
// the tests of this folder that need real X windows (the folder's others run
// offscreen): what a window shows can then be read back, and never depends
// on the desktop the tests happen to run on.
#pragma once
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QGuiApplication>

#include "support/xvfb_display.h"

#include <chrono>
#include <cstdlib>
#include <string>

namespace morva::saverhost::testing {

using morva::testing::ReadXvfbDisplay;

// Killed with the test process.
class PrivateXvfb {
 public:
  PrivateXvfb() {
    int fds[2];
    if (pipe(fds) != 0) return;
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(127);
      close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0",
             "320x240x24", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    display_ = ReadXvfbDisplay(fds[0], std::chrono::seconds(30));
  }
  ~PrivateXvfb() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  const std::string& Display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// The process's application, on its private server (null when the server
// did not start). `name` is the program name Qt is given.
inline QGuiApplication* AppOnPrivateXvfb(const char* name) {
  static PrivateXvfb* server = new PrivateXvfb;  // outlives every window
  static QGuiApplication* app = [name] {
    if (server->Display().empty()) return static_cast<QGuiApplication*>(nullptr);
    ::setenv("DISPLAY", server->Display().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    static int argc = 1;
    static std::string program = name;
    static char* argv[] = {program.data(), nullptr};
    return new QGuiApplication(argc, argv);
  }();
  return app;
}

}  // namespace morva::saverhost::testing
