// The settings program under a private Xvfb: the window and its caption,
// the live preview child drawing in the Main Settings box, and no child left
// once the window closes or the program is killed. Every wait polls with a
// generous deadline, so a loaded machine only makes the run slower.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/xvfb_display.h"

extern char** environ;

// The program beside the tests in the build folder.
#ifndef MORVA_EXE
#define MORVA_EXE MORVA_BINARY_DIR "/src/morva"
#endif

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The condition runs on the calling thread, so it may assign to the test's own variables. Tests
// use that to keep the window or process ids that were found.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
  const auto end = Clock::now() + deadline;
  for (;;) {
    if (done()) return true;
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(50ms);
  }
}

// Windows can go away between being listed and being read. Xlib's default handler would end the
// test process then; with this one the failed call just returns its error value.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// Returns the bare process id, or -1 when the fork fails, and leaves reaping to the caller. A
// program that cannot be started still yields an id and ends with 127.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env,
            int close_in_child = -1) {
  std::vector<std::string> env = extra_env;
  for (char** e = environ; *e; ++e) {
    const std::string kv = *e;
    bool overridden = false;
    for (const auto& x : extra_env) overridden |= x.substr(0, x.find('=')) == kv.substr(0, kv.find('='));
    if (!overridden) env.push_back(kv);
  }
  std::vector<char*> args, envp;
  // The pointers refer to strings owned by argv and env, and they are gathered before the fork so
  // that the child has nothing to allocate.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    // This covers the direct child alone. A process which that child forks does not inherit the
    // setting, so a preview started by the settings program has to end in some other way.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    if (close_in_child >= 0) close(close_in_child);
    execvpe(args[0], args.data(), envp.data());
    _exit(127);
  }
  return pid;
}

// Alive and not a zombie.
bool Running(pid_t pid) {
  // A process that no longer exists has no such file, so the read fails and it counts as not
  // running.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  // The line looks like "123 (name) S 1 ...". The name may itself contain spaces or brackets, so
  // the last closing bracket is the reliable mark, and the state letter stands two characters
  // after it.
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

// The kernel separates the arguments with zero bytes, so a preview reads as {program, "/P", window
// id}. The list is empty for a process that has gone or is a zombie.
std::vector<std::string> CommandLine(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::vector<std::string> out;
  std::string part;
  while (std::getline(in, part, '\0')) out.push_back(part);
  return out;
}

// Running children of `parent` started with "/P".
std::vector<pid_t> PreviewChildren(pid_t parent) {
  std::vector<pid_t> out;
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    const std::string name = e.path().filename();
    // The folders named with digits alone are processes; /proc holds much else besides.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(name);
    std::ifstream stat(e.path() / "stat");
    std::string line;
    // A process may end between the listing and this read, which is no error here.
    if (!std::getline(stat, line)) continue;
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) != 2) continue;
    if (ppid != parent || state == 'Z') continue;
    const auto args = CommandLine(pid);
    // Asking for three arguments makes sure the window id is there, as the preview test reads it
    // from args[2].
    if (args.size() >= 3 && args[1] == "/P") out.push_back(pid);
  }
  return out;
}

// The process ids are plain numbers without an owner, so TearDown has to end whatever a test
// leaves. A test that has reaped the settings program sets settings_ back to -1, so that TearDown
// does not signal a number that may belong to another process by then.
class SettingsEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/morva-e2e-settings-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    home_ = tmpl;
    for (const char* sub : {"/config", "/data", "/run"}) ASSERT_EQ(mkdir((home_ + sub).c_str(), 0700), 0);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    xvfb_ = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-nolisten", "tcp", "-br", "-screen", "0",
                   "800x600x24"},
                  {}, fds[0]);
    // With the test's copy of the write end closed, the pipe ends when the server does, and the
    // read below need not wait for a number that cannot come.
    close(fds[1]);
    ASSERT_GT(xvfb_, 0);
    display_name_ = morva::testing::ReadXvfbDisplay(fds[0], 30s);
    ASSERT_FALSE(display_name_.empty()) << "Xvfb did not start";
    XSetErrorHandler(IgnoreXError);
    ASSERT_TRUE(WaitFor([&] { return (dpy_ = XOpenDisplay(display_name_.c_str())) != nullptr; }, 10s));
    ASSERT_EQ(Run({MORVA_EXE, "--prepare-user"}), 0);
  }

  void TearDown() override {
    if (settings_ > 0) {
      kill(settings_, SIGKILL);
      waitpid(settings_, nullptr, 0);
    }
    // These are children of the settings program, not of the test, so they can be signalled but
    // not waited for. Each is looked up first, since it has normally ended by now.
    for (pid_t pid : stray_)
      if (Running(pid)) kill(pid, SIGKILL);
    // The connection goes before the server, or Xlib ends the test.
    if (dpy_) XCloseDisplay(dpy_);
    if (xvfb_ > 0) {
      kill(xvfb_, SIGKILL);
      waitpid(xvfb_, nullptr, 0);
    }
    std::error_code ec;
    std::filesystem::remove_all(home_, ec);
  }

  // The last part of the folder's name also goes into the shared block's name:
  // "/tmp/morva-e2e-settings-Ab12Cd" gives "/morva-e2e-s-Ab12Cd", so tests running side by side
  // have separate blocks.
  std::vector<std::string> Env() const {
    return {"DISPLAY=" + display_name_, "QT_QPA_PLATFORM=xcb",
            "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/morva-test-bus",
            "XDG_CONFIG_HOME=" + home_ + "/config", "XDG_DATA_HOME=" + home_ + "/data",
            "XDG_RUNTIME_DIR=" + home_ + "/run",
            "MORVA_SHM_NAME=/morva-e2e-s-" + home_.substr(home_.rfind('-') + 1)};
  }

  // Waits without a deadline, so it suits tools that end by themselves. Death by a signal gives
  // -1, which differs from every exit status.
  int Run(const std::vector<std::string>& argv) {
    const pid_t pid = Spawn(argv, Env());
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }

  // A value means the child has been reaped and its id must not be used again. An empty result
  // means it was still running at the deadline.
  std::optional<int> Exited(pid_t pid, std::chrono::milliseconds deadline) {
    std::optional<int> code;
    WaitFor(
        [&] {
          int st = 0;
          if (waitpid(pid, &st, WNOHANG) != pid) return false;
          code = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
          return true;
        },
        deadline);
    return code;
  }

  // A top-level window whose name is `title`.
  ::Window FindWindow(const std::string& title) {
    ::Window root_return, parent_return, *children = nullptr;
    unsigned n = 0;
    ::Window found = 0;
    // No window manager is started, so the program's windows are direct children of the root. The
    // result 0 stands for no such window, which lets callers poll until it differs.
    if (!XQueryTree(dpy_, DefaultRootWindow(dpy_), &root_return, &parent_return, &children, &n)) return 0;
    for (unsigned i = 0; i < n && !found; ++i) {
      char* name = nullptr;
      if (XFetchName(dpy_, children[i], &name) && name) {
        if (title == name) found = children[i];
        XFree(name);
      }
    }
    if (children) XFree(children);
    return found;
  }

  std::vector<uint32_t> Pixels(::Window w) {
    XWindowAttributes a{};
    // The size is asked for on each call, because the window may have changed or gone. The image
    // below includes visible child windows, so what a preview draws in a window of its own inside
    // the box is seen too.
    if (!XGetWindowAttributes(dpy_, w, &a) || a.width <= 0 || a.height <= 0) return {};
    XImage* img = XGetImage(dpy_, w, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
    if (!img) return {};
    std::vector<uint32_t> px;
    for (int y = 0; y < a.height; ++y)
      for (int x = 0; x < a.width; ++x) px.push_back(uint32_t(XGetPixel(img, x, y)) & 0xffffff);
    XDestroyImage(img);
    return px;
  }

  std::string home_;
  std::string display_name_;
  Display* dpy_ = nullptr;
  pid_t xvfb_ = -1;
  pid_t settings_ = -1;
  // Previews found by a test, noted so that TearDown can end them when an assertion stops the test
  // early.
  std::vector<pid_t> stray_;
};

// FindWindow compares the whole title, so this has to match the program's caption to the letter.
constexpr const char* kCaption = "Morva v4.0.1086";

TEST_F(SettingsEndToEnd, OpensWithItsCaptionAndThePreviewAnimatesUntilTheWindowCloses) {
  settings_ = Spawn({MORVA_EXE}, Env());
  ::Window sheet = 0;
  ASSERT_TRUE(WaitFor([&] { return (sheet = FindWindow(kCaption)) != 0; }, 30s)) << "no settings window";

  std::vector<pid_t> children;
  ASSERT_TRUE(WaitFor([&] { return !(children = PreviewChildren(settings_)).empty(); }, 30s))
      << "no preview child";
  ASSERT_EQ(children.size(), 1u);
  stray_ = children;
  const auto args = CommandLine(children[0]);
  // The id on the preview's command line names the window it was told to draw in, so the test
  // reads the box without searching the sheet for it.
  const ::Window box = std::stoul(args[2]);
  // The preview draws: the box is not all black, and its picture changes.
  std::vector<uint32_t> first;
  ASSERT_TRUE(WaitFor(
      [&] {
        first = Pixels(box);
        return std::any_of(first.begin(), first.end(), [](uint32_t p) { return p != 0; });
      },
      30s))
      << "the preview box stays black";
  EXPECT_TRUE(WaitFor([&] { return Pixels(box) != first; }, 20s)) << "the preview does not move";

  // Closing the window (as a window manager asks) ends the program and its child.
  XEvent ev{};
  // No window manager runs here, so the test builds the message one would send: format 32, with
  // the WM_DELETE_WINDOW atom as its first value.
  ev.xclient.type = ClientMessage;
  ev.xclient.window = sheet;
  ev.xclient.message_type = XInternAtom(dpy_, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = long(XInternAtom(dpy_, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server delivers the event to the client that created the window.
  // The flush is needed because the test goes on to wait for the process and makes no further X
  // call that would send the request.
  XSendEvent(dpy_, sheet, False, NoEventMask, &ev);
  XFlush(dpy_);
  const auto code = Exited(settings_, 20s);
  ASSERT_TRUE(code.has_value()) << "the settings program did not end";
  EXPECT_EQ(*code, 0);
  settings_ = -1;
  // The preview is not a child of the test, so its end is read from /proc instead of with waitpid.
  EXPECT_TRUE(WaitFor([&] { return !Running(children[0]); }, 10s)) << "the preview child was left running";
}

TEST_F(SettingsEndToEnd, APreviewChildEndsWhenTheSettingsProgramIsKilled) {
  settings_ = Spawn({MORVA_EXE, "/C"}, Env());
  ASSERT_TRUE(WaitFor([&] { return FindWindow(kCaption) != 0; }, 30s));
  std::vector<pid_t> children;
  ASSERT_TRUE(WaitFor([&] { return !(children = PreviewChildren(settings_)).empty(); }, 30s));
  stray_ = children;
  // SIGKILL leaves the settings program no chance to stop its child, so the preview has to end
  // without its help.
  kill(settings_, SIGKILL);
  waitpid(settings_, nullptr, 0);
  settings_ = -1;
  EXPECT_TRUE(WaitFor([&] { return !Running(children[0]); }, 20s)) << "an orphan preview is left";
}

TEST_F(SettingsEndToEnd, ADamagedSettingsFileIsSaidInAMessageOverTheSheet) {
  std::filesystem::create_directories(home_ + "/config/morva");
  {
    // Opening the stream cuts an existing file to nothing, so whatever the preparation stored
    // there is replaced. The inner block closes the file before the program starts.
    std::ofstream damaged(home_ + "/config/morva/user.reg");
    damaged << "not a settings file at all\n\x01";
  }
  settings_ = Spawn({MORVA_EXE}, Env());
  ::Window sheet = 0;
  ASSERT_TRUE(WaitFor([&] { return (sheet = FindWindow(kCaption)) != 0; }, 30s)) << "no settings window";
  // A message box over the sheet: a window named "Morva" that belongs to it.
  const auto message = [&] {
    ::Window root_return, parent_return, *children = nullptr;
    unsigned n = 0;
    bool found = false;
    if (!XQueryTree(dpy_, DefaultRootWindow(dpy_), &root_return, &parent_return, &children, &n)) return false;
    for (unsigned i = 0; i < n && !found; ++i) {
      char* name = nullptr;
      ::Window owner = 0;
      if (XFetchName(dpy_, children[i], &name) && name) {
        // The title alone would not do: the window also has to name the sheet as its owner through
        // the transient-for hint.
        found = std::string(name) == "Morva" && XGetTransientForHint(dpy_, children[i], &owner) &&
                owner == sheet;
        XFree(name);
      }
    }
    if (children) XFree(children);
    return found;
  };
  EXPECT_TRUE(WaitFor(message, 30s)) << "no message about the file";
  // The damaged file is kept aside, not lost.
  bool kept = false;
  // Another file whose name begins with "user.reg" is enough; the rest of the name is left open.
  for (const auto& e : std::filesystem::directory_iterator(home_ + "/config/morva"))
    kept = kept || (e.path().filename().string().rfind("user.reg", 0) == 0 &&
                    e.path().filename() != "user.reg");
  EXPECT_TRUE(kept);
}

// Opens the file anew on each call, so it sees what the program last wrote. The line `text
// "Active" "Foo"` gives Foo, and a missing file or line gives an empty result.
std::optional<std::string> ActiveValue(const std::string& config) {
  // The store's text form: a line `text "Active" "<name>"`.
  std::ifstream in(config + "/morva/user.reg");
  std::string line;
  const std::string key = "text \"Active\" \"";
  while (std::getline(in, line)) {
    const auto at = line.find(key);
    if (at == std::string::npos) continue;
    std::string value = line.substr(at + key.size());
    if (!value.empty() && value.back() == '"') value.pop_back();
    return value;
  }
  return std::nullopt;
}

TEST_F(SettingsEndToEnd, TheKeyboardStartsATestThatAKeyEndsAndComingBackUndoes) {
  settings_ = Spawn({MORVA_EXE}, Env());
  ::Window sheet = 0;
  ASSERT_TRUE(WaitFor([&] { return (sheet = FindWindow(kCaption)) != 0; }, 30s));
  const std::string config = home_ + "/config";
  const std::string test_file = home_ + "/data/morva/Settings/Testing Current Settings.MRV";
  const auto active_before = ActiveValue(config);
  // Needed for the comparison at the end: without a value here, two missing entries would count as
  // equal.
  ASSERT_TRUE(active_before.has_value());
  const std::string win = std::to_string(sheet);
  // The window is named before it is mapped: focus it once it can take it.
  ASSERT_TRUE(WaitFor([&] { return Run({"xdotool", "windowfocus", "--sync", win}) == 0; }, 30s));
  // From the page list: the display list, two sliders, the seconds box, the
  // preview box, the note, then "Preview".
  for (int i = 0; i < 7; ++i) ASSERT_EQ(Run({"xdotool", "key", "--window", win, "Tab"}), 0);
  // The space presses the button that has the focus after seven Tab keys. A control added to or
  // removed from the page's tab order changes that count.
  ASSERT_EQ(Run({"xdotool", "key", "--window", win, "space"}), 0);

  pid_t test = -1;
  ASSERT_TRUE(WaitFor(
      [&] {
        for (const auto& e : std::filesystem::directory_iterator("/proc")) {
          const std::string name = e.path().filename();
          if (name.find_first_not_of("0123456789") != std::string::npos) continue;
          const auto args = CommandLine(std::stoi(name));
          // Two arguments with "/S" tell the test saver from the preview, which has "/P" and a
          // window id.
          if (args.size() == 2 && args[1] == "/S" && Running(std::stoi(name))) test = std::stoi(name);
        }
        return test > 0;
      },
      30s))
      << "no test saver started";
  EXPECT_TRUE(std::filesystem::exists(test_file));
  EXPECT_EQ(ActiveValue(config), "Testing Current Settings");
  std::this_thread::sleep_for(1000ms);
  // A key ends it; pressed again while the saver has not taken the keyboard yet.
  ASSERT_TRUE(WaitFor(
      [&] {
        // Looked at before each press, so that no more keys are sent once the saver has ended. The
        // pause after a press gives it time to leave before the next one.
        if (!Running(test)) return true;
        (void)Run({"xdotool", "key", "x"});
        std::this_thread::sleep_for(400ms);
        return !Running(test);
      },
      30s))
      << "the key did not end the test";
  // The user comes back to the settings window.
  ASSERT_TRUE(WaitFor([&] { return Run({"xdotool", "windowfocus", "--sync", win}) == 0; }, 30s));
  // Both have to hold at the same moment: the test file is gone and the earlier display is active
  // again.
  EXPECT_TRUE(WaitFor(
      [&] { return !std::filesystem::exists(test_file) && ActiveValue(config) == active_before; }, 20s))
      << "the test display is still there or Active is not what it was";
}

TEST_F(SettingsEndToEnd, HelpPrintsTheSwitches) {
  const int fd = open((home_ + "/help.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  // Forks by hand because the output has to go to a file, which Spawn does not offer. The program
  // runs here with the test's own environment instead of Env().
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fd, 1);
    execl(MORVA_EXE, MORVA_EXE, "--help", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fd);
  int st = 0;
  // The file is read after the program has ended, when all its output has been written.
  waitpid(pid, &st, 0);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  std::ifstream in(home_ + "/help.txt");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (const char* sw : {"/C", "/S", "/P", "-root", "-window-id"})
    EXPECT_NE(text.find(sw), std::string::npos) << sw;
}

}  // namespace
