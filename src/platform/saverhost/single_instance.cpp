#include "platform/saverhost/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <X11/Xlib.h>

#include "platform/saverhost/x11_display.h"

#include "platform/lockfile.h"

namespace morva::saverhost {

std::string SingleInstance::LockPath(std::string* why) {
  const std::string folder = platform::RuntimeFolder(why);
  return folder.empty() ? folder : folder + "/morva-fullscreen.lock";
}

std::unique_ptr<SingleInstance> SingleInstance::Acquire(std::optional<uint64_t>* holder,
                                                        std::string* why) {
  const std::string path = LockPath(why);
  const int fd = path.empty() ? -1 : platform::OpenLockFile(path, why);
  // Without a lock file of our own there is no way to tell; run rather than
  // refuse, so a file another user planted cannot stop the saver.
  if (fd < 0) return std::unique_ptr<SingleInstance>(new SingleInstance(-1));
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (holder) {
      char text[32] = {};
      const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
      if (n > 0) {
        char* end = nullptr;
        const unsigned long long id = std::strtoull(text, &end, 10);
        if (id > 0 && id <= 0xFFFFFFFFull) *holder = uint64_t(id);
      }
    }
    ::close(fd);
    return nullptr;
  }
  if (::ftruncate(fd, 0) != 0) {
    // An old window id may stay readable; raising a stale id does nothing.
  }
  return std::unique_ptr<SingleInstance>(new SingleInstance(fd));
}

SingleInstance::~SingleInstance() {
  if (fd_ < 0) return;
  if (::ftruncate(fd_, 0) != 0) {
    // Nothing to do: the lock goes with the descriptor anyway.
  }
  ::close(fd_);
}

void SingleInstance::Publish(uint64_t window_id) {
  if (fd_ < 0) return;
  const std::string text = std::to_string(window_id) + "\n";
  if (::ftruncate(fd_, 0) != 0 || ::pwrite(fd_, text.data(), text.size(), 0) < 0) {
    // Later instances then only fail to raise this one.
  }
}

namespace {
int IgnoreXError(Display*, XErrorEvent*) { return 0; }
}  // namespace

bool RaiseWindow(uint64_t window_id) {
  auto* d = static_cast<Display*>(X11Display());
  if (!d || !window_id) return false;
  auto* previous = XSetErrorHandler(IgnoreXError);
  // Window managers honour _NET_ACTIVE_WINDOW; without one a raise does it.
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = ::Window(window_id);
  e.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = 2;  // from a pager-like source
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask,
             &e);
  XRaiseWindow(d, ::Window(window_id));
  XSync(d, False);
  XSetErrorHandler(previous);
  return true;
}

}  // namespace morva::saverhost
