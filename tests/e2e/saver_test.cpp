// The real program under a private Xvfb: full screen, embedded in a foreign
// window, closing on input and on SIGTERM. Every wait polls with a generous
// deadline, so a loaded machine only makes the run slower.
#include <gtest/gtest.h>

// Before Xlib, whose macros (None, Status) clash with our names.
#include "platform/profile.h"
#include "settings/display_import.h"
#include "settings/registry.h"
#include "video/display_mode.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "support/xvfb_display.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Both limits are upper bounds. WaitFor returns as soon as its condition holds, so a larger value
// costs time just where a condition stays false.
constexpr auto kStartDeadline = 30s;
constexpr auto kExitDeadline = 20s;

// The condition is tried before the clock is read, so it runs at least once even with a zero
// deadline, and once more after the last sleep. Its true result counts even when it comes a little
// after the deadline.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
  const auto end = Clock::now() + deadline;
  for (;;) {
    if (done()) return true;
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(50ms);
  }
}

// Xlib's default handler ends the process on a protocol error. A window of the saver can vanish
// between being listed and being asked about, so errors are dropped here and the callers go by the
// return values of the Xlib calls.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

std::string Hex(::Window w) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%lx", static_cast<unsigned long>(w));
  return buf;
}


// A child process started without a shell, killed when it goes out of scope.
class Child {
 public:
  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  // Going out of scope can block: Kill gives the program up to five seconds to end after SIGTERM
  // before it turns to SIGKILL.
  ~Child() { Kill(); }

  // `close_in_child` is closed in the child before it starts the program.
  [[nodiscard]] bool Spawn(const std::vector<std::string>& argv,
                           const std::vector<std::string>& extra_env, int close_in_child = -1) {
    // The extra entries win over inherited ones of the same name. With "DISPLAY=:7" in extra_env,
    // an inherited "DISPLAY=:0" is left out, so the child does not find two values under one name.
    std::vector<std::string> env_strings = extra_env;
    for (char** e = environ; *e; ++e) {
      const std::string kv = *e;
      const std::string key = kv.substr(0, kv.find('='));
      bool overridden = false;
      for (const auto& x : extra_env) overridden |= x.substr(0, x.find('=')) == key;
      if (!overridden) env_strings.push_back(kv);
    }
    // These pointers refer to the strings in argv and env_strings, which must stay unchanged until
    // the exec. The lists are built before the fork so that the child allocates nothing between
    // fork and exec.
    std::vector<char*> args, env;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : env_strings) env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);
    // Read before the fork, because the child compares it with its own parent to learn whether the
    // test is still there.
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
      // Dies with the test, even when the test is killed: no stray X servers.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      // If the test died between the fork and the prctl call, the death signal would never come. A
      // changed parent reveals that case, and the child leaves by itself.
      if (getppid() != parent) _exit(127);
      if (close_in_child >= 0) close(close_in_child);
      // Looks the program up in PATH, so plain names such as "Xvfb" and "xdotool" work. It returns
      // just on failure, and the exit below then reports 127, as a shell does for a command it
      // cannot find. Spawn itself has returned true by then, so a missing program shows up in the
      // exit status.
      execvpe(args[0], args.data(), env.data());
      _exit(127);
    }
    pid_ = pid;
    return true;
  }

  // The exit status once it ended, else nothing.
  std::optional<int> Poll() {
    if (pid_ <= 0) return status_;
    int st = 0;
    // WNOHANG makes this a question, not a wait. A child can be reaped once, so the result is
    // stored and pid_ cleared; later calls return the stored status without asking the kernel
    // again.
    if (waitpid(pid_, &st, WNOHANG) == pid_) {
      pid_ = -1;
      // A death by signal is folded into the same number as in a shell: SIGSEGV is 11, so it gives
      // 128 + 11 = 139.
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    }
    return status_;
  }

  // An empty result compares unequal to every number, so a test that expects WaitExit to equal 0
  // also fails when there is no status at all.
  std::optional<int> WaitExit(std::chrono::milliseconds deadline) {
    WaitFor([&] { return Poll().has_value(); }, deadline);
    return Poll();
  }

  void Signal(int sig) {
    // The guard matters: kill with -1 would signal every process the user may signal. Since Poll
    // clears pid_ on reaping, a number the system has since given to another process is not hit
    // either.
    if (pid_ > 0) kill(pid_, sig);
  }

  void Kill() {
    if (pid_ <= 0) return;
    // SIGTERM comes first so that the program can end in its own way and clean up. SIGKILL cannot
    // be caught, so the blocking waitpid after it is sure to return, and it leaves no zombie.
    kill(pid_, SIGTERM);
    if (!WaitExit(5s)) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }

 private:
  // -1 means there is no child to signal or reap: none was started, or it has been reaped already.
  pid_t pid_ = -1;
  std::optional<int> status_;
};

constexpr int kScreenW = 320;
constexpr int kScreenH = 240;

// The test process is an X client of its own beside the saver: it reads the screen, makes parent
// windows and moves the focus. When an assertion stops SetUp, GoogleTest skips the test body but
// still calls TearDown, which therefore has to cope with a server, a connection or a folder that
// never came to be.
class SaverEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test is a user of its own: settings, data, runtime folder and
    // shared block, so tests running side by side never meet.
    char tmpl[] = "/tmp/morva-e2e-XXXXXX";
    // mkdtemp writes the unique letters into the array itself, so tmpl has to be a writable array
    // and not a pointer to a literal.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    home_ = tmpl;
    for (const char* sub : {"/config", "/data", "/run"})
      ASSERT_EQ(mkdir((home_ + sub).c_str(), 0700), 0);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // The server picks a free display itself and writes its number when ready.
    std::vector<std::string> server = ServerCommand();
    // The option goes right after the program name, which gives for example "Xvfb -displayfd 7
    // -nolisten tcp". Both Xvfb and Xorg accept it. The descriptor keeps its number across the
    // exec because the pipe was made without the close-on-exec flag.
    server.insert(server.begin() + 1, {"-displayfd", std::to_string(fds[1])});
    const bool spawned = xvfb_.Spawn(server, {}, fds[0]);
    // The test must give up its copy of the write end. Otherwise the read end would not reach its
    // end of file when the server dies without writing a number.
    close(fds[1]);
    if (!spawned) close(fds[0]);
    ASSERT_TRUE(spawned);
    display_name_ = morva::testing::ReadXvfbDisplay(fds[0], kStartDeadline);
    ASSERT_FALSE(display_name_.empty()) << "Xvfb did not start";
    // The handler belongs to the whole process, not to one connection, so it can be set before the
    // display is opened.
    XSetErrorHandler(IgnoreXError);
    ASSERT_TRUE(WaitFor([&] { return (dpy_ = XOpenDisplay(display_name_.c_str())) != nullptr; },
                        10s));
    root_ = DefaultRootWindow(dpy_);
    // This has to come last: the tool runs with Env(), which needs both the folder and the display
    // name, and a saver started by a test expects a prepared user.
    ASSERT_TRUE(PrepareUser());
  }

  // The X server the test runs on: Xvfb with one screen.
  virtual std::vector<std::string> ServerCommand() {
    // With -br the root window is black, so the tests can take a pixel that is not black as
    // something the saver drew.
    return {"Xvfb", "-nolisten", "tcp", "-br", "-screen", "0",
            std::to_string(kScreenW) + "x" + std::to_string(kScreenH) + "x24"};
  }

  void TearDown() override {
    saver_.Kill();
    // The order counts. The saver ends while its display still exists, and the connection closes
    // before the server stops, because Xlib ends the process when a server disappears under an
    // open connection. The folder goes last, when no program uses it any more.
    if (dpy_) XCloseDisplay(dpy_);
    xvfb_.Kill();
    std::error_code ec;
    std::filesystem::remove_all(home_, ec);
  }

  std::vector<std::string> Env() const {
    // No session bus: with none given, D-Bus would fork a launcher from the
    // many-threaded program, which can hang the child forever.
    return {"DISPLAY=" + display_name_, "QT_QPA_PLATFORM=xcb",
            "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/morva-test-bus",
            "XDG_CONFIG_HOME=" + home_ + "/config", "XDG_DATA_HOME=" + home_ + "/data",
            "XDG_RUNTIME_DIR=" + home_ + "/run", "MORVA_SHM_NAME=" + ShmName()};
  }

  // Turns "/tmp/morva-e2e-Ab12Cd" into "/morva-e2e-Ab12Cd". The last dash is the one in the
  // template, since mkdtemp fills in letters and digits. A shared memory name takes one slash, at
  // its start.
  std::string ShmName() const { return "/morva-e2e-" + home_.substr(home_.rfind('-') + 1); }

  // What the run script does before the first start of a fresh user.
  [[nodiscard]] bool PrepareUser() { return RunTool({MORVA_EXE, "--prepare-user"}); }

  // The display name the saver publishes in its shared block.
  std::string SharedDisplayName() {
    // Opened for reading and without O_CREAT, so that asking for the name cannot bring the block
    // into being. A block that does not exist gives an empty string.
    const int fd = shm_open(ShmName().c_str(), O_RDONLY, 0);
    if (fd < 0) return {};
    // One byte longer than the read below and filled with zeros, so the text is terminated even
    // when all 260 bytes are in use. The offset 764 and the length have to stay in step with the
    // block the saver publishes.
    char name[261] = {};
    const ssize_t n = pread(fd, name, 260, 764);
    close(fd);
    return n > 0 ? std::string(name) : std::string();
  }

  // The extra entries are put behind those of Env(), and getenv takes the first match. They are
  // therefore good for adding a new name such as MORVA_NO_XRANDR, not for replacing a value that
  // Env() sets. An earlier saver has to have ended first, because Spawn overwrites the stored
  // process id.
  [[nodiscard]] bool StartSaver(std::vector<std::string> args,
                                std::vector<std::string> extra_env = {}) {
    args.insert(args.begin(), MORVA_EXE);
    std::vector<std::string> env = Env();
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    return saver_.Spawn(args, env);
  }

  [[nodiscard]] bool RunTool(const std::vector<std::string>& argv) {
    Child tool;
    if (!tool.Spawn(argv, Env())) return false;
    // A timeout gives an empty status, which is not equal to 0, so it counts as failure; the tool
    // is then killed as it goes out of scope.
    return tool.WaitExit(kExitDeadline) == 0;
  }

  // Pixels of the screen in a rectangle, as 0xRRGGBB.
  std::vector<uint32_t> Grab(int x, int y, int w, int h) {
    std::vector<uint32_t> px;
    // An image of the root window includes the visible windows on top of it, so this sees what a
    // user would see. A failed request, such as one for a rectangle reaching past the screen,
    // leaves the list empty.
    XImage* img = XGetImage(dpy_, root_, x, y, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
    if (!img) return px;
    px.reserve(size_t(w) * size_t(h));
    // Row by row: the pixel at (x, y) of the rectangle lands at index y * w + x, which the scaling
    // test relies on.
    for (int yy = 0; yy < h; ++yy)
      for (int xx = 0; xx < w; ++xx) px.push_back(uint32_t(XGetPixel(img, xx, yy)) & 0xFFFFFFu);
    XDestroyImage(img);
    return px;
  }

  static double LitFraction(const std::vector<uint32_t>& px) {
    // A failed grab counts as nothing lit, so a wait for a picture goes on instead of dividing by
    // zero.
    if (px.empty()) return 0;
    size_t lit = 0;
    for (uint32_t p : px) lit += p != 0;
    return double(lit) / double(px.size());
  }

  static double ChangedFraction(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    // Grabs that failed or differ in size cannot be compared and count as unchanged, so a failed
    // grab is not taken for movement.
    if (a.empty() || a.size() != b.size()) return 0;
    size_t changed = 0;
    for (size_t i = 0; i < a.size(); ++i) changed += a[i] != b[i];
    return double(changed) / double(a.size());
  }

  // Waits until the rectangle shows a picture, then until it moves. The
  // display is Random's pick, and some start with a few lit pixels only.
  void ExpectAnimatedPicture(int x, int y, int w, int h) {
    // On the full 320 × 240 screen, 76800 pixels, the first wait needs more than 768 lit pixels
    // and the second at least 154 that differ. The first picture stays fixed during the second
    // wait, so slow changes add up against it. An assertion that fails in here leaves just this
    // helper; the calling test goes on.
    std::vector<uint32_t> first;
    ASSERT_TRUE(WaitFor(
        [&] {
          first = Grab(x, y, w, h);
          return LitFraction(first) > 0.01;
        },
        kStartDeadline))
        << "no picture; lit fraction " << LitFraction(first);
    std::vector<uint32_t> later;
    EXPECT_TRUE(WaitFor(
        [&] {
          later = Grab(x, y, w, h);
          return ChangedFraction(first, later) > 0.002;
        },
        kStartDeadline))
        << "picture does not change";
  }

  // Top-level windows whose WM_CLASS class is the saver's.
  int SaverTopLevels() {
    ::Window root_ret, parent_ret, *children = nullptr;
    // The fixture starts no window manager that would put frames around windows, so top-level
    // windows are direct children of the root and one level of the tree is enough. Windows that
    // exist but are not mapped are counted too.
    unsigned n = 0;
    if (!XQueryTree(dpy_, root_, &root_ret, &parent_ret, &children, &n)) return 0;
    int found = 0;
    for (unsigned i = 0; i < n; ++i) {
      // The two strings are allocated separately and either may be missing, so each is checked and
      // freed by itself. A window that has gone since the listing is skipped.
      XClassHint hint{};
      if (XGetClassHint(dpy_, children[i], &hint)) {
        found += hint.res_class && std::strcmp(hint.res_class, "WindowsScreenSaverClass") == 0;
        if (hint.res_name) XFree(hint.res_name);
        if (hint.res_class) XFree(hint.res_class);
      }
    }
    if (children) XFree(children);
    return found;
  }

  ::Window MakeParent(int x, int y, int w, int h) {
    // The window is black and has no border, so lit pixels inside it come from the saver. XSync
    // waits until the server has handled the requests; after that the id can be handed to another
    // process.
    const int screen = DefaultScreen(dpy_);
    const ::Window win = XCreateSimpleWindow(dpy_, root_, x, y, unsigned(w), unsigned(h), 0,
                                             BlackPixel(dpy_, screen), BlackPixel(dpy_, screen));
    XMapWindow(dpy_, win);
    XSync(dpy_, False);
    return win;
  }

  // The size of the first child of `parent`, if it has one.
  std::optional<std::pair<int, int>> ChildSize(::Window parent) {
    ::Window root_ret, parent_ret, *children = nullptr;
    unsigned n = 0;
    std::optional<std::pair<int, int>> size;
    // Empty while the saver has not yet made its window, and also when that window goes away
    // before its size is read, so callers poll this.
    if (XQueryTree(dpy_, parent, &root_ret, &parent_ret, &children, &n) && n > 0) {
      XWindowAttributes attr{};
      if (XGetWindowAttributes(dpy_, children[0], &attr)) size = {attr.width, attr.height};
    }
    if (children) XFree(children);
    return size;
  }

  // Members are destroyed in reverse order, so saver_ goes before the server it draws on, should
  // TearDown not have ended them already.
  Child xvfb_;
  Child saver_;
  std::string display_name_;
  std::string home_;
  Display* dpy_ = nullptr;
  ::Window root_ = 0;
};

// The name becomes the last part of the test's name, where GoogleTest allows letters, digits and
// underscores. The words in xdotool are the arguments after the program name.
struct CloseInput {
  const char* name;
  std::vector<std::string> xdotool;
};

// GoogleTest finds this by the argument's type; without it, a parameter would be printed as raw
// bytes.
void PrintTo(const CloseInput& c, std::ostream* os) { *os << c.name; }

class FullScreenCloses : public SaverEndToEnd,
                         public ::testing::WithParamInterface<CloseInput> {};

TEST_P(FullScreenCloses, AnimatesAndEndsOnInput) {
  ASSERT_TRUE(StartSaver({"/S"}));
  ExpectAnimatedPicture(0, 0, kScreenW, kScreenH);
  EXPECT_EQ(SaverTopLevels(), 1);
  // Checked right before the input, so that an exit afterwards can be put down to the input and
  // not to an earlier end.
  ASSERT_FALSE(saver_.Poll().has_value()) << "ended before any input";
  std::vector<std::string> cmd = {"xdotool"};
  cmd.insert(cmd.end(), GetParam().xdotool.begin(), GetParam().xdotool.end());
  ASSERT_TRUE(RunTool(cmd));
  EXPECT_EQ(saver_.WaitExit(kExitDeadline), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, FullScreenCloses,
    ::testing::Values(CloseInput{"Key", {"key", "space"}},
                      CloseInput{"Button", {"click", "1"}},
                      // From the centre, where Xvfb puts the pointer.
                      CloseInput{"Movement", {"mousemove", "20", "20"}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(SaverEndToEnd, FullScreenIgnoresATinyMovement) {
  // The dash spelling of the switch, where the other full screen tests use "/S".
  ASSERT_TRUE(StartSaver({"-S"}));
  ExpectAnimatedPicture(0, 0, kScreenW, kScreenH);
  ASSERT_TRUE(RunTool({"xdotool", "mousemove_relative", "1", "1"}));
  // Still running: a jolt of a pixel is not the user coming back. A key
  // afterwards proves the events were being read.
  std::this_thread::sleep_for(500ms);
  EXPECT_FALSE(saver_.Poll().has_value());
  ASSERT_TRUE(RunTool({"xdotool", "key", "Return"}));
  EXPECT_EQ(saver_.WaitExit(kExitDeadline), 0);
}

TEST_F(SaverEndToEnd, FullScreenEndsWhenAnotherWindowTakesTheFocus) {
  // Made and mapped before the saver starts, because the server refuses the focus to a window that
  // is not viewable. Being covered by the saver does not make it unviewable.
  const ::Window other = MakeParent(0, 0, 10, 10);
  ASSERT_TRUE(StartSaver({"/S"}));
  ExpectAnimatedPicture(0, 0, kScreenW, kScreenH);
  ASSERT_FALSE(saver_.Poll().has_value());
  XSetInputFocus(dpy_, other, RevertToParent, CurrentTime);
  XSync(dpy_, False);
  EXPECT_EQ(saver_.WaitExit(kExitDeadline), 0);
}

// The arguments are functions because the parent's id is known just when the test runs. env has a
// default that adds nothing, so a case that passes the window on its command line can leave it
// out.
struct EmbedCase {
  const char* name;
  std::function<std::vector<std::string>(::Window)> args;
  std::function<std::vector<std::string>(::Window)> env = [](::Window) {
    return std::vector<std::string>{};
  };
};

void PrintTo(const EmbedCase& c, std::ostream* os) { *os << c.name; }

class Embedded : public SaverEndToEnd, public ::testing::WithParamInterface<EmbedCase> {};

TEST_P(Embedded, DrawsInsideTheParentFollowsItsSizeAndEndsWithIt) {
  // The parent covers columns 40 to 199 and rows 30 to 149, so the strip of rows 0 to 29 checked
  // below lies wholly above it.
  const ::Window parent = MakeParent(40, 30, 160, 120);
  ASSERT_TRUE(StartSaver(GetParam().args(parent), GetParam().env(parent)));
  ExpectAnimatedPicture(40, 30, 160, 120);
  // Nothing outside the parent.
  EXPECT_EQ(LitFraction(Grab(0, 0, kScreenW, 30)), 0.0);
  EXPECT_EQ(SaverTopLevels(), 0);
  EXPECT_TRUE(WaitFor([&] { return ChildSize(parent) == std::pair(160, 120); }, kStartDeadline));

  XResizeWindow(dpy_, parent, 200, 150);
  XSync(dpy_, False);
  EXPECT_TRUE(WaitFor([&] { return ChildSize(parent) == std::pair(200, 150); }, kStartDeadline));
  // After growing from 160 to 200 columns, the new part starts at 40 + 160 = 200 and is 40 wide.
  // Looking at that part alone shows that the drawing itself grew, not just the window around it.
  ExpectAnimatedPicture(40 + 160, 30, 40, 150);

  // The server destroys the saver's window along with its parent. The program has to notice that
  // and still end with status 0.
  XDestroyWindow(dpy_, parent);
  XSync(dpy_, False);
  EXPECT_EQ(saver_.WaitExit(kExitDeadline), 0);
}

// Between them the cases pass the id as a decimal number, as a hexadecimal one and through the
// environment.
INSTANTIATE_TEST_SUITE_P(
    Forms, Embedded,
    ::testing::Values(
        EmbedCase{"Preview", [](::Window w) {
                    return std::vector<std::string>{"/P", std::to_string(w)};
                  }},
        EmbedCase{"WindowId", [](::Window w) {
                    return std::vector<std::string>{"-window-id", Hex(w)};
                  }},
        // -root draws in the window xscreensaver names.
        EmbedCase{"XscreensaverWindow",
                  [](::Window) { return std::vector<std::string>{"-root", "-fps"}; },
                  [](::Window w) {
                    return std::vector<std::string>{"XSCREENSAVER_WINDOW=" + Hex(w)};
                  }}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(SaverEndToEnd, EmbeddedEndsCleanlyOnSigterm) {
  const ::Window parent = MakeParent(0, 0, 100, 80);
  ASSERT_TRUE(StartSaver({"-window-id", std::to_string(parent)}));
  ExpectAnimatedPicture(0, 0, 100, 80);
  saver_.Signal(SIGTERM);
  // Status 0 shows that the program handled the signal and ended by itself. Dying of SIGTERM would
  // give 128 + 15 = 143.
  EXPECT_EQ(saver_.WaitExit(kExitDeadline), 0);
}

TEST_F(SaverEndToEnd, BadCommandLinesFailWithoutAWindow) {
  // An exit status keeps the low eight bits, which is how -1 arrives as 255. The wrong command
  // lines end with that, while a well-formed id that names no window ends with 1.
  const struct {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{"/X"}, 255},  // -1
      {{"/P"}, 255},
      {{"-window-id", "junk"}, 255},
      {{"/P", "0x7ffffff"}, 1},  // no such window
  };
  for (const auto& c : cases) {
    Child run;
    std::vector<std::string> argv = c.args;
    argv.insert(argv.begin(), MORVA_EXE);
    ASSERT_TRUE(run.Spawn(argv, Env()));
    EXPECT_EQ(run.WaitExit(kExitDeadline), c.status) << argv[1];
  }
  EXPECT_EQ(SaverTopLevels(), 0);
}

TEST_F(SaverEndToEnd, ASecondFullScreenSaverLeavesAtOnce) {
  ASSERT_TRUE(StartSaver({"/S"}));
  ExpectAnimatedPicture(0, 0, kScreenW, kScreenH);
  Child second;
  // The same Env() gives it the display, folders and shared block name of the first saver, so the
  // two can meet, unlike savers of different tests.
  ASSERT_TRUE(second.Spawn({MORVA_EXE, "/S"}, Env()));
  EXPECT_EQ(second.WaitExit(kExitDeadline), 0);
  EXPECT_FALSE(saver_.Poll().has_value()) << "the first saver ended";
  EXPECT_EQ(SaverTopLevels(), 1);
}

TEST_F(SaverEndToEnd, FirstRunMakesTheDefaultDisplaysAndADisplayFileRunsAsATest) {
  // The first run of a prepared user creates the default displays.
  ASSERT_TRUE(StartSaver({"/S"}));
  ExpectAnimatedPicture(0, 0, kScreenW, kScreenH);
  const std::filesystem::path folder = home_ + "/data/morva/Settings";
  EXPECT_TRUE(std::filesystem::exists(folder / "[R] Saved Sound Settings.MRV"));
  EXPECT_TRUE(std::filesystem::exists(folder / "[D] Bezier.MRV"));
  // The first saver has to be gone before the next start, since a second full screen saver on the
  // same user leaves at once.
  saver_.Kill();

  // A display file on the command line runs as the test display, which is
  // gone again afterwards.
  const std::filesystem::path file = home_ + "/mine.mrv";
  std::filesystem::copy_file(folder / "[D] Bezier.MRV", file);
  ASSERT_TRUE(StartSaver({"/S", file.string()}));
  ExpectAnimatedPicture(0, 0, kScreenW, kScreenH);
  EXPECT_EQ(SharedDisplayName(), "Testing Current Settings");
  ASSERT_TRUE(RunTool({"xdotool", "key", "a"}));
  EXPECT_EQ(saver_.WaitExit(kExitDeadline), 0);
  EXPECT_FALSE(std::filesystem::exists(folder / "Testing Current Settings.MRV"));
}

// An older binary display file: its records, as that form lays them out.
std::string LegacyStarFile() {
  // The numbers 50, 3 and 2 are the ones the test below looks for again: 50 and 3 in the "Stars"
  // value, 2 in the palette.
  std::vector<morva::settings::LegacyRecord> records = {
      {"Modules\\Star", "Control0", 4, {50, 0, 0, 0}},
      {"Modules\\Star", "Sense0", 4, {3, 0, 0, 0}},
      {"Palette", "AllEffect", 4, {2, 0, 0, 0}},
  };
  return morva::settings::EncodeLegacyFile(records);
}

TEST_F(SaverEndToEnd, AnOlderBinaryDisplayFileRunsWithItsControlsAndPalette) {
  const std::string file = home_ + "/old.mrv";
  {
    std::ofstream out(file, std::ios::binary);
    out << LegacyStarFile();
  }
  ASSERT_TRUE(StartSaver({"/S", file}));
  ExpectAnimatedPicture(0, 0, kScreenW, kScreenH);
  // The test display's file has to be read while the saver runs, so the key that ends it comes
  // after these checks.
  const std::string test_file = home_ + "/data/morva/Settings/Testing Current Settings.MRV";
  ASSERT_TRUE(std::filesystem::exists(test_file));
  // The old records arrive as one line: Control0's 50 is its second number and Sense0's 3 its
  // last.
  EXPECT_EQ(morva::platform::ProfileGetString(test_file, "Star", "Stars", ""), "0 50 0 99 3");
  std::ifstream in(test_file);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  // The old file names "AllEffect", yet its 2 is expected under "RedEffect".
  EXPECT_EQ(morva::platform::ProfileGetString(test_file, "Palette", "RedEffect", ""), "2") << text;
  ASSERT_TRUE(RunTool({"xdotool", "key", "a"}));
  EXPECT_EQ(saver_.WaitExit(kExitDeadline), 0);
}

}  // namespace

namespace {

// A stored 80 × 30 mode on the 320 × 240 screen: drawn at 80 × 30 and shown
// four times as large (4 × 4 blocks) between black bars of 60 rows.
TEST_F(SaverEndToEnd, AStoredModeIsDrawnAtItsSizeAndScaledBetweenBlackBars) {
  morva::settings::UseStoreFolder(home_ + "/config/morva");
  // Written by the test process itself into the folder the saver finds through XDG_CONFIG_HOME.
  // Both the folder choice and this write have to come before the saver starts.
  ASSERT_TRUE(morva::video::StoreMode({8, 80, 30, 0}));
  ASSERT_TRUE(StartSaver({"/S"}));
  // 320 / 80 gives a factor of 4, so the picture is 30 * 4 = 120 rows high. That leaves 240 - 120
  // = 120 rows, 60 above and 60 below.
  ExpectAnimatedPicture(0, 60, kScreenW, 120);
  for (int shot = 0; shot < 5; ++shot) {
    const std::vector<uint32_t> px = Grab(0, 0, kScreenW, kScreenH);
    ASSERT_EQ(px.size(), size_t(kScreenW * kScreenH));
    for (int y = 0; y < kScreenH; ++y)
      for (int x = 0; x < kScreenW; ++x) {
        const uint32_t p = px[size_t(y * kScreenW + x)];
        if (y < 60 || y >= 180) {
          ASSERT_EQ(p, 0u) << "bar pixel " << x << "," << y;
        } else {
          // Every pixel is its block's top-left pixel.
          const int bx = x - x % 4, by = 60 + (y - 60) / 4 * 4;
          // Integer division finds the block: the pixel (13, 70) belongs to the block at x = 13 -
          // 1 = 12 and y = 60 + 10 / 4 * 4 = 68. Both pixels come from the same grab, so movement
          // between shots does not matter.
          ASSERT_EQ(p, px[size_t(by * kScreenW + bx)]) << "pixel " << x << "," << y;
        }
      }
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(RunTool({"xdotool", "key", "a"}));
  EXPECT_TRUE(saver_.WaitExit(kExitDeadline).has_value());
}

// Without the mode list (no XRandR) the stored mode is not used: the
// picture reaches where the bars would be.
TEST_F(SaverEndToEnd, WithoutXrandrAStoredModeIsIgnored) {
  morva::settings::UseStoreFolder(home_ + "/config/morva");
  ASSERT_TRUE(morva::video::StoreMode({8, 80, 30, 0}));
  ASSERT_TRUE(StartSaver({"/S"}, {"MORVA_NO_XRANDR=1"}));
  EXPECT_TRUE(WaitFor([&] { return LitFraction(Grab(0, 0, kScreenW, 60)) > 0; }, kStartDeadline));
  ASSERT_TRUE(RunTool({"xdotool", "key", "a"}));
  EXPECT_TRUE(saver_.WaitExit(kExitDeadline).has_value());
}

// Two monitors side by side, 400 × 300 and 320 × 240: Xvfb cannot show Qt
// two monitors, so this runs Xorg with its dummy driver (root only, as in CI).
class TwoMonitors : public SaverEndToEnd {
 protected:
  void SetUp() override {
    // Skipping comes before the shared SetUp, so no folder is made and no server started on a
    // machine that cannot run these tests.
    if (geteuid() != 0 || access("/usr/lib/xorg/modules/drivers/dummy_drv.so", R_OK) != 0)
      GTEST_SKIP() << "needs root and Xorg's dummy driver";
    SaverEndToEnd::SetUp();
    // A failed assertion in the base SetUp returns from that function alone, so the failure has to
    // be asked for here before the server is used.
    if (HasFatalFailure()) return;
    // The second output gets a mode and goes right of the first.
    ASSERT_TRUE(RunTool({"xrandr", "--newmode", "320x240b", "8.0", "320", "336", "368", "400",
                         "240", "241", "244", "250"}));
    // The order is fixed: a mode has to exist before an output can take it, and the output has to
    // have it before it is switched on. The mode made above refreshes at 8.0 MHz / (400 * 250) =
    // 80 Hz, within the range the configuration allows.
    ASSERT_TRUE(RunTool({"xrandr", "--addmode", "DUMMY1", "320x240b"}));
    // The frame is 400 + 320 = 720 wide and as high as the taller monitor, which is exactly the
    // "Virtual" size in the configuration.
    ASSERT_TRUE(RunTool({"xrandr", "--fb", "720x300", "--output", "DUMMY1", "--mode", "320x240b",
                         "--right-of", "DUMMY0"}));
  }
  // The base SetUp calls this after home_ is set. The stream closes when the function returns, so
  // the configuration is complete on disk before the server starts and reads it.
  std::vector<std::string> ServerCommand() override {
    const std::string conf = home_ + "/xorg.conf";
    std::ofstream out(conf);
    out << "Section \"ServerFlags\"\n Option \"AutoAddDevices\" \"false\"\n"
           " Option \"AutoEnableDevices\" \"false\"\n Option \"DontVTSwitch\" \"true\"\nEndSection\n"
           "Section \"Device\"\n Identifier \"d\"\n Driver \"dummy\"\n VideoRam 64000\n"
           " Option \"Monitor-DUMMY0\" \"m\"\nEndSection\n"
           "Section \"Monitor\"\n Identifier \"m\"\n HorizSync 5.0-1000.0\n VertRefresh 5.0-200.0\n"
           " Modeline \"400x300\" 10.0 400 416 456 512 300 301 304 312\nEndSection\n"
           "Section \"Screen\"\n Identifier \"s\"\n Device \"d\"\n Monitor \"m\"\n DefaultDepth 24\n"
           " SubSection \"Display\"\n  Depth 24\n  Modes \"400x300\"\n  Virtual 720 300\n"
           " EndSubSection\nEndSection\n";
    // With -noreset the server does not start afresh when its last client leaves. The log goes
    // beside the configuration and is removed with the test's folder.
    return {"Xorg", "-config", conf, "-noreset", "-nolisten", "tcp", "-logfile",
            conf + ".log"};
  }
  // Has to run before StartSaver. The tests use 1 for one picture across both monitors and 2 for
  // the pointer's monitor alone; without a call the same picture shows on each.
  void Choose(int monitors) {
    morva::settings::UseStoreFolder(home_ + "/config/morva");
    ASSERT_TRUE(morva::settings::WriteSettingNumber("Monitors", uint32_t(monitors)));
  }
  void EndWithAKey() {
    ASSERT_TRUE(RunTool({"xdotool", "key", "a"}));
    EXPECT_EQ(saver_.WaitExit(kExitDeadline), 0);
    EXPECT_EQ(SaverTopLevels(), 0);
  }
};

TEST_F(TwoMonitors, TheSamePictureOnEachByDefault) {
  ASSERT_TRUE(StartSaver({"/S"}));
  ExpectAnimatedPicture(0, 0, 400, 300);
  ExpectAnimatedPicture(400, 0, 320, 240);
  EXPECT_EQ(SaverTopLevels(), 2);
  EndWithAKey();
}

TEST_F(TwoMonitors, OnePictureAcrossBoth) {
  Choose(1);
  ASSERT_TRUE(StartSaver({"/S"}));
  ExpectAnimatedPicture(0, 0, 400, 300);
  ExpectAnimatedPicture(400, 0, 320, 240);
  EndWithAKey();
}

TEST_F(TwoMonitors, AMonitorThatGoesAwayTakesItsWindowAndTheOtherGoesOn) {
  ASSERT_TRUE(StartSaver({"/S"}));
  ExpectAnimatedPicture(400, 0, 320, 240);
  // Two windows have to be seen first, or the later drop to one would prove nothing.
  ASSERT_EQ(SaverTopLevels(), 2);
  ASSERT_TRUE(RunTool({"xrandr", "--output", "DUMMY1", "--off"}));
  EXPECT_TRUE(WaitFor([&] { return SaverTopLevels() == 1; }, kStartDeadline));
  ExpectAnimatedPicture(0, 0, 400, 300);
  EXPECT_FALSE(saver_.WaitExit(200ms).has_value());  // still running
  EndWithAKey();
}

TEST_F(TwoMonitors, OnlyThePointersMonitorTheOtherBlack) {
  // Column 500 lies on the second monitor, which spans 400 to 719. The pointer moves before the
  // saver starts, because a movement of that size would end a running one.
  ASSERT_TRUE(RunTool({"xdotool", "mousemove", "500", "100"}));
  Choose(2);
  ASSERT_TRUE(StartSaver({"/S"}));
  ExpectAnimatedPicture(400, 0, 320, 240);
  for (int shot = 0; shot < 5; ++shot) {
    EXPECT_EQ(LitFraction(Grab(0, 0, 400, 300)), 0.0);
    std::this_thread::sleep_for(100ms);
  }
  EndWithAKey();
}

TEST_F(SaverEndToEnd, AFatalSignalIsRecordedAsTheExceptionAtTheNextStart) {
  ASSERT_TRUE(StartSaver({"/S"}));
  ExpectAnimatedPicture(0, 0, kScreenW, kScreenH);
  saver_.Signal(SIGSEGV);
  const auto status = saver_.WaitExit(kExitDeadline);
  ASSERT_TRUE(status.has_value());
  // Poll gives 128 + 11 = 139 for a program that SIGSEGV ended, so the fault is not hidden behind
  // a normal exit.
  EXPECT_EQ(*status, 128 + SIGSEGV);
  const std::filesystem::path record = home_ + "/config/morva/fault-record.txt";
  EXPECT_TRUE(std::filesystem::exists(record));

  ASSERT_TRUE(StartSaver({"/S"}));
  ExpectAnimatedPicture(0, 0, kScreenW, kScreenH);
  // By the time the second saver shows a picture, it has to have taken the record into the
  // settings and removed the file.
  EXPECT_FALSE(std::filesystem::exists(record));
  std::ifstream store(home_ + "/config/morva/user.reg");
  const std::string text((std::istreambuf_iterator<char>(store)), {});
  // The searched text is 18 characters long, so at + 18 is the first character of the value. A
  // closing quote at that very place would mean the value is empty.
  const auto at = text.find("text \"Exception\" \"");
  ASSERT_NE(at, std::string::npos) << text;
  // The step that faulted: the window's procedure or a display's checkpoint.
  EXPECT_NE(text.find("\"", at + 18), at + 18) << "empty record";
}

}  // namespace
