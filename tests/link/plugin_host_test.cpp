// Plug-ins bound to module 19: the examples and the test plug-ins of
// tests/link/plugins, each copied into a fresh plug-in folder per test.
#include "link/plugin_host.h"

#include <dlfcn.h>
#include <morva_plugin.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>
#include <atomic>

#include "engine/controls.h"
#include "engine/module.h"
#include "engine/null_host.h"
#include "engine/render.h"
#include "block/shared_block.h"
#include "platform/gfx/dc.h"
#include "platform/gfx/surface.h"
#include "settings/displays.h"
#include "settings/paths.h"
#include "settings/registry.h"

namespace morva::link {
namespace {

namespace fs = std::filesystem;
using engine::ModuleId;
using engine::ModuleRecord;

// Mirrors TestPluginState in plugins/testplugin.c.
struct TestPluginState {
  // Order and types of the fields must match the C struct exactly: State() reads the plug-in's
  // memory through this layout without a check, so a field added on one side only would shift the
  // ones after it.
  int32_t registered;
  MorvaHostCallbacks callbacks;
  // Compared by address with DrawInterface(), so the plug-in must keep the pointer it was given,
  // not a copy of the table.
  const MorvaDrawInterface* draw;
  // Answers to the probe's six attempts to define a control, in the order it made them.
  int32_t defineResults[6];
  int32_t defineControlsCalls;
  int32_t preInitializeCalls;
  int32_t initializeCalls;
  int32_t drawCalls;
  int32_t closeCalls;
  int32_t aboutCalls;
  // Written by a test before the run; the plug-in's draw entry returns it.
  int32_t drawResult;
  // Written by a test: the number of the draw call that is to fault, counted from 1.
  int32_t faultOnDraw;
  int32_t runningSeen;
};

const fs::path kBuilt = MORVA_PLUGIN_BUILD_DIR;

// Gives each test its own temporary folder for settings, data and plug-ins, and a module table
// that draws on a 32 by 24 surface. The table, active flags, run flag and shared block are globals
// of the engine, so SetUp puts them back to a known state and TearDown takes the test's Dc out of
// the table.
class PluginHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so this must be a writable array, not a
    // pointer to a literal.
    char pattern[] = "/tmp/morva-plugins-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    // Nothing of the user's own folders is touched.
    if (const char* old = std::getenv("XDG_DATA_HOME")) old_data_home_ = old;
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    // Has to come before the first setting is written, so that the key and the plug-in folder
    // value go to the temporary store.
    settings::UseStoreFolder(root_ / "config");
    ASSERT_TRUE(settings::CreateControlPanelKey());
    folder_ = root_ / "PlugIns";
    fs::create_directories(folder_);
    // LoadPlugin is given a bare file name and finds the folder through this setting.
    ASSERT_TRUE(settings::WriteSettingText(settings::kPluginFolderValue, folder_.string()));

    surface_ = gfx::Surface::Create(32, 24);
    ASSERT_TRUE(surface_);
    dc_ = std::make_unique<gfx::Dc>(surface_.get());
    engine::ResetModuleTable(32, 24, dc_.get());
    engine::NameModules(nullptr);
    for (auto& a : engine::ActiveModules) a.store(0);
    // No shared block means no player; sources that follow sound are then not live.
    engine::SetSharedBlock(nullptr);
    engine::CurrentRun.RunFlag.store(0);
  }
  void TearDown() override {
    // The saved display test installs a loader; without this it would stay in place for later
    // tests.
    settings::SetPluginLoader(nullptr);
    // An empty optional means the variable was not set before, and then it is removed again rather
    // than set to an empty text.
    if (old_data_home_) {
      ::setenv("XDG_DATA_HOME", old_data_home_->c_str(), 1);
    } else {
      ::unsetenv("XDG_DATA_HOME");
    }
    // Runs while dc_ still exists, so the global table does not keep a pointer to it once the
    // fixture is destroyed.
    engine::ResetModuleTable(0, 0, nullptr);
    std::error_code ec;
    // The error_code form does not throw, so a file that cannot be removed does not fail the test.
    fs::remove_all(root_, ec);
  }

  // There is one plug-in record, so a second load in the same test binds over the first.
  ModuleRecord& Record() { return engine::Module(ModuleId::PlugIn); }

  // Copies a built plug-in into the folder, as `as` (default: its own name).
  void Install(const std::string& built, std::string as = {}) {
    if (as.empty()) as = built;
    fs::copy_file(kBuilt / built, folder_ / as, fs::copy_options::overwrite_existing);
  }
  // The length comes from the string, so bytes may include zeros. The temporary stream closes at
  // the end of the statement, and the file is complete when this returns.
  void WriteFile(const std::string& name, const std::string& bytes) {
    std::ofstream(folder_ / name, std::ios::binary) << bytes;
  }

  PluginLoadResult Load(const std::string& built) {
    Install(built);
    return LoadPlugin(Record(), built);
  }

  // The plug-in's own view of what happened, through the copy just loaded.
  TestPluginState& State(const std::string& name) {
    // RTLD_NOLOAD finds the library only if it is already in the process. The handle thus refers
    // to the same copy the host called, with the same counters, and not to a new one.
    void* handle = ::dlopen((folder_ / name).c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(handle, nullptr) << name << " is not loaded";
    // The function returns a reference and has nothing to return here; gtest reports the exception
    // as a failure of the test.
    if (!handle) throw std::runtime_error("not loaded");
    // The dlclose that follows gives back just the reference taken by this lookup. The address
    // stays valid because the host's load keeps the library in memory.
    void* sym = ::dlsym(handle, "TestPluginStateOf");
    ::dlclose(handle);
    TestPluginState* (*get)();
    // Copies the bits because C++ does not promise a cast from an object pointer to a function
    // pointer; POSIX gives both the same size.
    std::memcpy(&get, &sym, sizeof get);
    return *get();
  }

  // Covers the six entry points, the optional DoAbout included, so a refused load that left even
  // one bound is noticed.
  static bool NoEntries(const ModuleRecord& r) {
    return !r.DoPreInitializeControls && !r.DoDrawFrame && !r.DoPreInitialize &&
           !r.DoInitialize && !r.DoClose && !r.DoAbout;
  }

  // Counts the pixels a plug-in drew in the animated colours, whose indices run from
  // kFirstAnimatedIndex up to, but not including, that plus kAnimatedCount.
  int AnimatedPixels() const {
    int n = 0;
    for (int y = 0; y < surface_->Height(); ++y)
      for (int x = 0; x < surface_->Width(); ++x) {
        const int i = surface_->Row(y)[x];
        n += i >= gfx::kFirstAnimatedIndex && i < gfx::kFirstAnimatedIndex + gfx::kAnimatedCount;
      }
    return n;
  }
  // Accepts index 0 as background; one pixel of another colour outside the animated range is
  // enough to fail.
  bool OnlyBlackAndAnimated() const {
    for (int y = 0; y < surface_->Height(); ++y)
      for (int x = 0; x < surface_->Width(); ++x) {
        const int i = surface_->Row(y)[x];
        if (i != 0 && (i < gfx::kFirstAnimatedIndex || i >= gfx::kFirstAnimatedIndex + gfx::kAnimatedCount))
          return false;
      }
    return true;
  }

  fs::path root_;
  fs::path folder_;
  std::optional<std::string> old_data_home_;
  std::unique_ptr<gfx::Surface> surface_;
  // Comes after surface_ and is therefore destroyed first, since it holds a plain pointer to the
  // surface.
  std::unique_ptr<gfx::Dc> dc_;
};

// Tests compare the whole text for equality, so it must match the host's message to the character,
// including the spacing around the quoted name.
std::string MissingExportText(const std::string& name) {
  return "This plug-in module does not export a required entry point.\n\n"
         "Please inform the developer of this plug-in module that the'" +
         name + "' entry point has not been properly exported.";
}

// --- the examples ---

TEST_F(PluginHostTest, MystifyLoadsDefinesItsControlsAndDraws) {
  const PluginLoadResult result = Load("mystify.so");
  ASSERT_EQ(result.ok, 1) << result.message;
  EXPECT_TRUE(result.message.empty());
  ModuleRecord& r = Record();
  EXPECT_EQ(r.Host, &engine::ModuleTable[0]);
  EXPECT_EQ(r.DoAbout, nullptr);  // mystify has none
  const std::pair<int, const char*> controls[] = {{0, "Shapes"},      {1, "Speed"},
                                                  {2, "Trail Length"}, {3, "Pen Width"},
                                                  {4, "Colour Step"}, {5, "Curves"},
                                                  {8, "Duration"},    {9, "Strength"}};
  int defined = 0;
  // The sum catches slots defined beyond the list, which the loop over the expected names would
  // not see.
  for (int s = 0; s < engine::kControlSlots; ++s) defined += r.Defined[s];
  EXPECT_EQ(defined, int(std::size(controls)));
  for (auto [slot, name] : controls) {
    EXPECT_EQ(r.Defined[slot], 1) << name;
    EXPECT_STREQ(r.ControlName[slot], name);
    EXPECT_EQ(r.RegistryIndex[slot], slot) << name;
  }

  engine::ClampControls(&r);
  ASSERT_NE(r.DoPreInitialize, nullptr);
  // The entries are called by hand in the order of a run: pre-initialize, initialize, draw, close.
  r.DoPreInitialize(&r);
  r.DoInitialize(&r);
  for (int frame = 0; frame < 30; ++frame) EXPECT_NE(r.DoDrawFrame(&r), engine::kYieldFrame);
  // The surface has 32 * 24 = 768 pixels; more than 20 in animated colours shows that the trails
  // really reached it.
  EXPECT_GT(AnimatedPixels(), 20);
  EXPECT_TRUE(OnlyBlackAndAnimated());
  r.DoClose(&r);
}

TEST_F(PluginHostTest, NoCloseIsRefusedNamingDoCloseAndNothingStaysBound) {
  const PluginLoadResult result = Load("no_close.so");
  EXPECT_EQ(result.ok, 0);
  // Spelled out here, while other tests use kInvalidPluginCaption, so a change of the constant's
  // text fails this test.
  EXPECT_EQ(result.caption, "Invalid Plug-In Module");
  EXPECT_EQ(result.message, MissingExportText("DoClose"));
  EXPECT_TRUE(NoEntries(Record()));
}

// --- binding order and refusals ---

TEST_F(PluginHostTest, AMissingExportIsNamedInBindingOrder) {
  // The expected values fix the order of binding. In the cases refused before
  // DoPreInitializeControls, RegisterCallbacks has not run; in the last case it has, so the host
  // calls it before it finds that the controls entry is missing. A file refused for DoInitialize
  // shows that this name is looked up before RegisterCallbacks.
  struct Case {
    const char* file;
    const char* missing;
    int registered;  // RegisterCallbacks ran before the refusal
  } cases[] = {
      {"test_no_draw.so", "DoDrawFrame", 0},
      {"test_no_preinit.so", "DoPreInitialize", 0},
      {"test_no_init.so", "DoInitialize", 0},
      {"test_no_init_no_register.so", "DoInitialize", 0},
      {"test_no_register.so", "RegisterCallbacks", 0},
      {"test_no_controls.so", "DoPreInitializeControls", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const PluginLoadResult result = Load(c.file);
    EXPECT_EQ(result.ok, 0);
    EXPECT_EQ(result.caption, kInvalidPluginCaption);
    EXPECT_EQ(result.message, MissingExportText(c.missing));
    EXPECT_TRUE(NoEntries(Record()));
    // Works for a refused plug-in too: the library is still in the process, although none of its
    // entries is bound.
    TestPluginState& s = State(c.file);
    EXPECT_EQ(s.registered, c.registered);
    EXPECT_EQ(s.defineControlsCalls, 0);
  }
}

// Marks the module active despite the refusal and takes it through start, draw and close, which
// must all pass over the empty entries.
TEST_F(PluginHostTest, ARefusedPluginIsNeverStarted) {
  ASSERT_EQ(Load("test_no_controls.so").ok, 0);
  engine::SetActive(ModuleId::PlugIn, true);
  engine::InitializeActiveModules();
  struct NoHost : engine::NullRunHost {
    uint32_t Now() override { return 0; }
    void Sleep(uint32_t) override {}
  } host;
  engine::DrawModules(host);
  engine::CloseActiveModules();
  const TestPluginState& s = State("test_no_controls.so");
  // The counters only go up from zero, so a sum of 0 means that none of the four entries ran.
  EXPECT_EQ(s.preInitializeCalls + s.initializeCalls + s.drawCalls + s.closeCalls, 0);
}

TEST_F(PluginHostTest, NamesThatAreNotPlainPluginFilesAreRefused) {
  // The file exists both in the folder and in elsewhere, so the names below that lead to it are
  // refused for their form and not because nothing is there.
  Install("test_probe.so");
  fs::create_directories(root_ / "elsewhere");
  Install("test_probe.so", "../elsewhere/test_probe.so");
  // The last name is 15 characters long with a zero after the 13 of "test_probe.so"; a C function
  // would stop at the zero and open the good file. The one before it has 303 characters, more than
  // the 255 that common Linux file systems allow.
  const std::string names[] = {"",
                               ".",
                               "..",
                               "../elsewhere/test_probe.so",
                               "sub/test_probe.so",
                               (folder_ / "test_probe.so").string(),
                               "test_probe.so.bak",
                               "test_probe",
                               std::string(300, 'a') + ".so",
                               std::string("test_probe.so\0x", 15)};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(IsPluginFileName(name));
    const PluginLoadResult result = LoadPlugin(Record(), name);
    EXPECT_EQ(result.ok, 0);
    EXPECT_FALSE(result.message.empty());
    EXPECT_TRUE(NoEntries(Record()));
  }
  EXPECT_TRUE(IsPluginFileName("test_probe.so"));
  // The suffix is compared without regard to case.
  EXPECT_TRUE(IsPluginFileName("UPPER.SO"));
  EXPECT_EQ(LoadPlugin(Record(), "test_probe.so").ok, 1);
}

TEST_F(PluginHostTest, WithoutAPluginFolderNothingLoads) {
  Install("test_probe.so");
  // The file stays where it is; just the setting that leads to it is gone, so both loading and
  // listing must come back with nothing.
  ASSERT_TRUE(settings::DeleteSetting(settings::kPluginFolderValue));
  const PluginLoadResult result = LoadPlugin(Record(), "test_probe.so");
  EXPECT_EQ(result.ok, 0);
  EXPECT_FALSE(result.message.empty());
  EXPECT_TRUE(PluginFiles().empty());
}

TEST_F(PluginHostTest, BadFilesAreRefusedWithAClearMessage) {
  // A copy of a real plug-in cut short inside its code: the loader must
  // never map past the end of the file.
  Install("mystify.so", "truncated.so");
  // Leaves 4112 bytes: the headers at the front survive and still describe segments that lie past
  // the new end.
  fs::resize_file(folder_ / "truncated.so", 4096 + 16);
  Install("mystify.so", "header_only.so");
  // A 64-bit ELF header is exactly 64 bytes, so the program headers it refers to are gone.
  fs::resize_file(folder_ / "header_only.so", 64);
  WriteFile("text.so", "this is not a shared object\n");
  WriteFile("empty.so", "");
  // The right magic followed by nonsense gets past a test of the first four bytes. The literal is
  // split because E is a hex digit and would otherwise be read as part of the escape.
  WriteFile("elf_garbage.so", std::string("\x7f" "ELF", 4) + std::string(200, '\xff'));
  // The name has the right suffix, but it belongs to a folder.
  fs::create_directories(folder_ / "folder.so");
  Install("test_version_999.so");
  Install("test_no_version.so");
  Install("test_fault_version.so");

  // Each message must give both the reason and the file name, as the two find calls below check.
  struct Case {
    const char* file;
    const char* says;
  } cases[] = {
      {"truncated.so", "truncated"},
      {"header_only.so", "truncated"},
      {"text.so", "not a shared object"},
      {"empty.so", "not a shared object"},
      {"elf_garbage.so", "cannot be used"},
      {"folder.so", "not a file"},
      {"missing.so", "not a file"},
      {"test_version_999.so", "interface version 999"},
      {"test_no_version.so", "MorvaPluginInterfaceVersion"},
      {"test_fault_version.so", "SIGSEGV"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const PluginLoadResult result = LoadPlugin(Record(), c.file);
    EXPECT_EQ(result.ok, 0);
    EXPECT_EQ(result.caption, kInvalidPluginCaption);
    EXPECT_NE(result.message.find(c.says), std::string::npos) << result.message;
    EXPECT_NE(result.message.find(c.file), std::string::npos) << result.message;
    EXPECT_TRUE(NoEntries(Record()));
  }
  // A plug-in of another interface version is not even asked for its entries.
  EXPECT_EQ(State("test_version_999.so").registered, 0);
  // And a good plug-in still loads afterwards.
  EXPECT_EQ(Load("test_probe.so").ok, 1);
}

// A crash inside an entry the host calls while binding must come back as a refused load that names
// the entry and the signal, with the record left empty.
TEST_F(PluginHostTest, FaultsWhileBindingMakeTheLoadFail) {
  struct Case {
    const char* file;
    const char* entry;
  } cases[] = {
      {"test_fault_register.so", "RegisterCallbacks"},
      {"test_fault_controls.so", "DoPreInitializeControls"},
  };
  struct sigaction before{};
  // With a null new action, sigaction just reports the current handler and changes nothing.
  ASSERT_EQ(::sigaction(SIGSEGV, nullptr, &before), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const PluginLoadResult result = Load(c.file);
    EXPECT_EQ(result.ok, 0);
    EXPECT_NE(result.message.find(c.entry), std::string::npos) << result.message;
    EXPECT_NE(result.message.find("SIGSEGV"), std::string::npos) << result.message;
    EXPECT_TRUE(NoEntries(Record()));
  }
  // The fault handler was there only for the calls.
  struct sigaction after{};
  ASSERT_EQ(::sigaction(SIGSEGV, nullptr, &after), 0);
  // SA_SIGINFO decides which of the two handler fields is in use. They may share storage, so only
  // the one in use is compared.
  EXPECT_EQ(before.sa_flags & SA_SIGINFO, after.sa_flags & SA_SIGINFO);
  if (before.sa_flags & SA_SIGINFO) {
    EXPECT_EQ(before.sa_sigaction, after.sa_sigaction);
  } else {
    EXPECT_EQ(before.sa_handler, after.sa_handler);
  }
}

// --- controls ---

TEST_F(PluginHostTest, SlotNineStaysStrengthAndOutOfRangeSlotsAreRefused) {
  ASSERT_EQ(Load("test_probe.so").ok, 1);
  const TestPluginState& s = State("test_probe.so");
  EXPECT_EQ(s.defineControlsCalls, 1);
  // slots 0, 9, 30, -1, 29, 3 (null name)
  const int32_t want[] = {1, 0, 0, 0, 1, 1};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(s.defineResults[i], want[i]) << i;

  const ModuleRecord& r = Record();
  // Still the host's control, although the plug-in tried to define slot 9 and was answered 0.
  EXPECT_STREQ(r.ControlName[9], "Strength");
  EXPECT_EQ(r.RegistryIndex[9], 9);
  EXPECT_EQ(r.Min[9], -10);
  EXPECT_EQ(r.Max[9], 10);
  EXPECT_EQ(r.RangeLo[9], -10);
  EXPECT_EQ(r.RangeHi[9], 10);
  EXPECT_EQ(r.Value[9], 1);
  EXPECT_EQ(r.Source[9], engine::kSourceSet);
  EXPECT_EQ(r.Sense[9], 10);
  EXPECT_EQ(r.DynamicAllowed[9], 1);
  EXPECT_STREQ(r.ControlName[0], "Alpha");
  EXPECT_STREQ(r.ControlName[29], "Last");
  // A null name is accepted and stored as an empty text.
  EXPECT_STREQ(r.ControlName[3], "");
  int defined = 0;
  // Three accepted definitions plus Strength make 4, so the refused attempts left no slot defined.
  for (int slot = 0; slot < engine::kControlSlots; ++slot) defined += r.Defined[slot];
  EXPECT_EQ(defined, 4);  // 0, 3, 29 and Strength
}

TEST_F(PluginHostTest, ReloadingStartsFromUndefinedSlots) {
  ModuleRecord& r = Record();
  // Puts a control where the probe defines none; if loading did not clear the slots first, it
  // would survive and appear to belong to the plug-in.
  ASSERT_EQ(engine::DefineControl(&r, 5, 5, "Left over", 0, 1, 0, 1, 0, 0, 1, 0), 1);
  ASSERT_EQ(Load("test_probe.so").ok, 1);
  EXPECT_EQ(r.Defined[5], 0);
}

// Calls the callback on a bare record without a plug-in. Comparing the whole record byte by byte
// catches a refused call that writes to any field, even in another slot.
TEST(DefinePluginControlTest, SlotsNineAndThirtyLeaveTheRecordUnchanged) {
  static ModuleRecord record{};
  ASSERT_EQ(engine::DefineStrengthControl(&record, 1), 1);
  static ModuleRecord copy;
  copy = record;
  const auto define = Callbacks().DefinePluginControl;
  // Valid slots run from 0 to 29, so 30 is the first one past the end; 9 is in range but reserved
  // for Strength.
  for (int32_t slot : {9, 30, 31, -1, 1000}) {
    EXPECT_EQ(define(&record, slot, "X", 0, 5, 0, 5, 2, 0, 5, 0), 0) << slot;
    EXPECT_EQ(std::memcmp(&record, &copy, sizeof record), 0) << slot;
  }
  EXPECT_STREQ(record.ControlName[9], "Strength");
  EXPECT_EQ(define(&record, 8, "Duration", 1, 9, 1, 9, 4, 1, 5, 0), 1);
  // The callback has no argument for the registry index; the slot number is used.
  EXPECT_EQ(record.RegistryIndex[8], 8);
  EXPECT_EQ(record.Value[8], 4);
}

// --- the callbacks ---

TEST_F(PluginHostTest, CallbacksArriveInOrderWithTheDrawingInterface) {
  ASSERT_EQ(Load("test_probe.so").ok, 1);
  const TestPluginState& s = State("test_probe.so");
  const HostCallbacks& h = Callbacks();
  EXPECT_EQ(s.registered, 1);
  // Both arrays list the ten callbacks in the same order, cast to one type so that a single loop
  // can compare them. Two callbacks exchanged in either struct would show as two mismatches.
  const void* got[] = {
      reinterpret_cast<const void*>(s.callbacks.IsRunning),
      reinterpret_cast<const void*>(s.callbacks.DefinePluginControl),
      reinterpret_cast<const void*>(s.callbacks.IsControlLive),
      reinterpret_cast<const void*>(s.callbacks.EvaluateControl),
      reinterpret_cast<const void*>(s.callbacks.EvaluateControlReal),
      reinterpret_cast<const void*>(s.callbacks.StartControls),
      reinterpret_cast<const void*>(s.callbacks.GetControlValue),
      reinterpret_cast<const void*>(s.callbacks.GetModuleDC),
      reinterpret_cast<const void*>(s.callbacks.GetModuleWidth),
      reinterpret_cast<const void*>(s.callbacks.GetModuleHeight)};
  const void* want[] = {reinterpret_cast<const void*>(h.IsRunning),
                        reinterpret_cast<const void*>(h.DefinePluginControl),
                        reinterpret_cast<const void*>(h.IsControlLive),
                        reinterpret_cast<const void*>(h.EvaluateControl),
                        reinterpret_cast<const void*>(h.EvaluateControlReal),
                        reinterpret_cast<const void*>(h.StartControls),
                        reinterpret_cast<const void*>(h.GetControlValue),
                        reinterpret_cast<const void*>(h.GetModuleDC),
                        reinterpret_cast<const void*>(h.GetModuleWidth),
                        reinterpret_cast<const void*>(h.GetModuleHeight)};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(got[i], want[i]) << "callback " << i + 1;
  EXPECT_EQ(s.draw, &DrawInterface());
  // The size field must equal the size of the struct as this test was compiled with it.
  EXPECT_EQ(s.draw->size, sizeof(MorvaDrawInterface));
}

// Tests the callbacks directly on a record, without loading a plug-in. The record is static and
// shared by the tests of this fixture, so SetUp clears it, along with the engine globals the
// callbacks read.
class CallbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(static_cast<void*>(&record_), 0, sizeof record_);
    engine::SetSharedBlock(nullptr);
    engine::ForcedExtreme.store(0);
    engine::CurrentRun.RunFlag.store(0);
  }
  void TearDown() override { engine::SetSharedBlock(nullptr); }
  // The slot also serves as registry index; lo and hi are the working range inside fixed limits of
  // -1000 to 1000. ASSERT_EQ needs a void function, and on failure it leaves this helper but not
  // the calling test.
  void Define(int slot, int32_t source, int32_t lo, int32_t hi, int32_t value = 0,
              int32_t sense = 10) {
    ASSERT_EQ(engine::DefineControl(&record_, slot, slot, "C", -1000, 1000, lo, hi, value, source,
                                    sense, 1),
              1);
  }
  static inline ModuleRecord record_{};
  const HostCallbacks& cb_ = Callbacks();
};

TEST_F(CallbackTest, IsRunningIsTheRunFlag) {
  EXPECT_EQ(cb_.IsRunning(), 0);
  engine::CurrentRun.RunFlag.store(1);
  EXPECT_EQ(cb_.IsRunning(), 1);
  engine::CurrentRun.RunFlag.store(0);
  EXPECT_EQ(cb_.IsRunning(), 0);
}

// Set and random controls are not live. An oscillating one is live without a player, while volume
// and band sources also need the player running and module sound allowed.
TEST_F(CallbackTest, IsControlLiveFollowsTheSourceAndThePlayer) {
  Define(0, engine::kSourceSet, 0, 10);
  Define(1, engine::kSourceRandom, 0, 10);
  Define(2, engine::kSourceOscillate, 0, 10);
  Define(3, engine::kSourceVolume, 0, 10);
  Define(4, engine::kSourceFirstBand + 4, 0, 10);
  EXPECT_EQ(cb_.IsControlLive(&record_, 0), 0);
  EXPECT_EQ(cb_.IsControlLive(&record_, 1), 0);
  EXPECT_EQ(cb_.IsControlLive(&record_, 2), 1);
  EXPECT_EQ(cb_.IsControlLive(&record_, 3), 0);  // no player
  EXPECT_EQ(cb_.IsControlLive(&record_, 4), 0);
  SharedBlock block{};
  Store(block.PlayerRunning, 1);
  Store(block.ModuleSoundAllowed, 1);
  engine::SetSharedBlock(&block);
  EXPECT_EQ(cb_.IsControlLive(&record_, 3), 1);
  EXPECT_EQ(cb_.IsControlLive(&record_, 4), 1);
  Store(block.ModuleSoundAllowed, 0);
  EXPECT_EQ(cb_.IsControlLive(&record_, 3), 0);
  // The block is a local variable, so it must be detached before the test ends.
  engine::SetSharedBlock(nullptr);
  for (int32_t slot : {-1, 30}) EXPECT_EQ(cb_.IsControlLive(&record_, slot), 0);
}

TEST_F(CallbackTest, EvaluateControlIsTheSourceTruncatedAndAdvancesPhase) {
  // Oscillating over -10..-3 from the middle: real values with fractions,
  // truncated toward zero; Value itself is left alone.
  Define(0, engine::kSourceOscillate, -10, -3, 77, 7);
  // A twin of slot 0. Each evaluation moves the phase on, so reading one slot both as a real and
  // as a whole number would compare two different steps.
  Define(1, engine::kSourceOscillate, -10, -3, 77, 7);
  // The test's own phase, moved by EvaluateSource in step with the record's; it starts in the
  // middle, like that of a newly defined control.
  float phase = 0.5f;
  bool saw_fraction = false;
  for (int i = 0; i < 60; ++i) {
    const double expect = engine::EvaluateSource(engine::kSourceOscillate, phase, 7, -10, -3);
    const double real = cb_.EvaluateControlReal(&record_, 0);
    const int32_t whole = cb_.EvaluateControl(&record_, 1);
    EXPECT_DOUBLE_EQ(real, expect) << i;
    // Truncation goes toward zero: -3.5 becomes -3, where rounding down would give -4.
    EXPECT_EQ(whole, int32_t(std::trunc(expect))) << i;
    EXPECT_EQ(record_.Phase[0], phase);
    EXPECT_EQ(record_.Phase[1], phase);
    saw_fraction = saw_fraction || real != std::trunc(real);
  }
  // Guards the loop above: if all values were whole, truncation would not have been tested.
  EXPECT_TRUE(saw_fraction);
  // 77 lies outside -10..-3, so an evaluation that stored its result would be noticed.
  EXPECT_EQ(record_.Value[0], 77);
  EXPECT_EQ(cb_.EvaluateControl(&record_, 30), 0);
  EXPECT_EQ(cb_.EvaluateControlReal(&record_, -1), 0.0);
}

TEST_F(CallbackTest, StartControlsRandomizesThenEvaluates) {
  // A range from 5 to 5 leaves random choice a single result.
  Define(0, engine::kSourceRandom, 5, 5, 0);
  // The range is given the wrong way round; the result must still lie between -3 and 3 and replace
  // the 100.
  Define(1, engine::kSourceRandom, 3, -3, 100);
  Define(2, engine::kSourceOscillate, 0, 100, -1);
  Define(3, engine::kSourceSet, 0, 100, 42);
  cb_.StartControls(&record_);
  EXPECT_EQ(record_.Value[0], 5);
  EXPECT_GE(record_.Value[1], -3);
  EXPECT_LE(record_.Value[1], 3);
  // The first oscillation step from the middle goes down a little.
  EXPECT_GT(record_.Value[2], 40);
  EXPECT_LT(record_.Value[2], 50);
  // The phase has left its starting point, so the value came from a real evaluation step.
  EXPECT_NE(record_.Phase[2], 0.5f);
  EXPECT_EQ(record_.Value[3], 42);
  EXPECT_EQ(cb_.GetControlValue(&record_, 3), 42);
  // GetControlValue reads the stored value and does not evaluate again, which would move the
  // oscillation on.
  EXPECT_EQ(cb_.GetControlValue(&record_, 2), record_.Value[2]);
  EXPECT_EQ(cb_.GetControlValue(&record_, 30), 0);
  EXPECT_EQ(cb_.GetControlValue(&record_, -1), 0);
}

TEST_F(CallbackTest, ModuleSurfaceCallbacksReadTheRecord) {
  auto surface = gfx::Surface::Create(4, 4);
  gfx::Dc dc(surface.get());
  record_.Width = 123;
  record_.Height = 45;
  record_.Dc = &dc;
  EXPECT_EQ(cb_.GetModuleDC(&record_), &dc);
  EXPECT_EQ(cb_.GetModuleWidth(&record_), 123);
  EXPECT_EQ(cb_.GetModuleHeight(&record_), 45);
  // A null module gives a null Dc or 0, so a plug-in that passes null does not crash the host.
  EXPECT_EQ(cb_.GetModuleDC(nullptr), nullptr);
  EXPECT_EQ(cb_.GetModuleWidth(nullptr), 0);
  EXPECT_EQ(cb_.StartControls(nullptr), 0);
}

// --- about ---

TEST_F(PluginHostTest, AboutCallsThePluginsEntryWhenItHasOne) {
  ASSERT_EQ(Load("test_probe.so").ok, 1);
  EXPECT_TRUE(ShowPluginAbout(Record()));
  EXPECT_EQ(State("test_probe.so").aboutCalls, 1);
  // The second load goes into the same record and must clear DoAbout; a pointer left from the
  // probe would make the next line true.
  ASSERT_EQ(Load("mystify.so").ok, 1);
  EXPECT_FALSE(ShowPluginAbout(Record()));
}

// --- the list ---

TEST_F(PluginHostTest, ListShowsThePluginFilesAndPicksTheCurrentOne) {
  ModuleRecord& r = Record();
  // With an empty folder nothing is selected and PluginPath stays as it is.
  PluginList empty = ListPlugins(r);
  EXPECT_TRUE(empty.names.empty());
  EXPECT_EQ(empty.selected, -1);
  EXPECT_STREQ(r.PluginPath, "");

  // Empty files are listed all the same: the list goes by name and kind of file, and contents
  // matter only when loading.
  WriteFile("b.so", "");
  WriteFile("A.SO", "");
  WriteFile("c.txt", "");
  WriteFile("d.so.txt", "");
  fs::create_directories(folder_ / "e.so");
  PluginList list = ListPlugins(r);
  EXPECT_EQ(list.names, (std::vector<std::string>{"A.SO", "b.so"}));
  EXPECT_EQ(list.selected, 0);
  // An empty path was filled in with the first name of the list.
  EXPECT_STREQ(r.PluginPath, "A.SO");

  std::strcpy(r.PluginPath, "b.so");
  EXPECT_EQ(ListPlugins(r).selected, 1);
  std::strcpy(r.PluginPath, "gone.so");
  EXPECT_EQ(ListPlugins(r).selected, -1);
  // A name that is no longer in the folder is kept, not replaced by the first file, so the user's
  // choice is not lost.
  EXPECT_STREQ(r.PluginPath, "gone.so");
}

// --- runs ---

class FakeRun : public engine::NullRunHost {
 public:
  // The run reports exceptions under this name, as in "Plugged.PlugIn".
  FakeRun() { displayName = "Plugged"; }
  int frames_to_run = 4;
  int frames = 0;

  uint32_t Now() override { return now_; }
  // Moves the simulated clock instead of waiting, so code that sleeps until a given time gets
  // there at once.
  void Sleep(uint32_t ms) override { now_ += ms; }
  void FlushFrame() override {
    now_ += 17;
    // Clearing the flag after the chosen number of frames is what ends the run.
    if (++frames >= frames_to_run) engine::CurrentRun.RunFlag.store(0);
  }

 private:
  uint32_t now_ = 5000;
};

TEST_F(PluginHostTest, ARunDrivesThePluginLikeABuiltInModule) {
  ASSERT_EQ(Load("test_probe.so").ok, 1);
  // Strength sets how often the plug-in draws per frame: 3 draws in 4 frames give the 12 calls
  // expected below.
  Record().Value[9] = 3;  // Strength
  engine::SetActive(ModuleId::PlugIn, true);
  FakeRun run;
  EXPECT_EQ(engine::RenderThread(run), 0);
  EXPECT_TRUE(run.exceptions.empty());
  const TestPluginState& s = State("test_probe.so");
  EXPECT_EQ(s.preInitializeCalls, 1);
  EXPECT_EQ(s.initializeCalls, 1);
  EXPECT_EQ(s.drawCalls, 4 * 3);
  EXPECT_EQ(s.closeCalls, 1);
  EXPECT_EQ(s.runningSeen, 1);
  // A pixel drawn by the plug-in has reached the real surface, so the handle it was given leads to
  // the table's Dc.
  EXPECT_EQ(surface_->Row(1)[1], gfx::DeviceIndexOfEntry(5));
}

TEST_F(PluginHostTest, TheYieldOfAPluginEndsItsRepeats) {
  ASSERT_EQ(Load("test_probe.so").ok, 1);
  State("test_probe.so").drawResult = MORVA_YIELD_FRAME;
  // Without the yield there would be 5 draws in each of 3 frames, 15 in all; ending the repeats
  // after the first draw leaves 3.
  Record().Value[9] = 5;
  engine::SetActive(ModuleId::PlugIn, true);
  FakeRun run;
  run.frames_to_run = 3;
  engine::RenderThread(run);
  EXPECT_EQ(State("test_probe.so").drawCalls, 3);
}

TEST_F(PluginHostTest, MystifyRunsInTheFrameLoop) {
  ASSERT_EQ(Load("mystify.so").ok, 1);
  engine::SetActive(ModuleId::PlugIn, true);
  FakeRun run;
  run.frames_to_run = 25;
  engine::RenderThread(run);
  EXPECT_TRUE(run.exceptions.empty());
  EXPECT_GT(AnimatedPixels(), 20);
  EXPECT_TRUE(OnlyBlackAndAnimated());
}

TEST_F(PluginHostTest, AFaultWhileDrawingEndsTheRunWithTheException) {
  for (const char* file : {"test_fault_draw.so", "test_throwing.so"}) {
    SCOPED_TRACE(file);
    ASSERT_EQ(Load(file).ok, 1);
    engine::SetActive(ModuleId::PlugIn, true);
    FakeRun run;
    run.frames_to_run = 10;
    EXPECT_EQ(engine::RenderThread(run), 0);
    // One entry, so the failing call was not repeated in later frames.
    ASSERT_EQ(run.exceptions.size(), 1u);
    EXPECT_EQ(run.exceptions[0], "Plugged.PlugIn");
    // The flag was cleared by the fault, since the run stopped before FakeRun's own limit of 10
    // frames.
    EXPECT_EQ(engine::CurrentRun.RunFlag.load(), 0);
    EXPECT_LT(run.frames, 10);
  }
  // The fault drawing frame 3 ended the run there.
  EXPECT_EQ(State("test_fault_draw.so").drawCalls, 3);
  // After a fault the plug-in is not entered again, not even to close it.
  EXPECT_EQ(State("test_fault_draw.so").closeCalls, 0);
}

TEST_F(PluginHostTest, AFaultingEntryThrowsFromItsTrampoline) {
  ASSERT_EQ(Load("test_probe.so").ok, 1);
  ModuleRecord& r = Record();
  State("test_probe.so").faultOnDraw = 2;
  EXPECT_EQ(r.DoDrawFrame(&r), 0);
  // The entry in the record is a trampoline that turns the fault inside the plug-in into a C++
  // exception for the engine to catch.
  EXPECT_THROW(r.DoDrawFrame(&r), PluginFault);
  // The plug-in is still bound; the next call goes in again.
  EXPECT_EQ(r.DoDrawFrame(&r), 0);
  // The faulting call counts too: one good, one faulting, one good.
  EXPECT_EQ(State("test_probe.so").drawCalls, 3);
}

// --- saved displays ---

TEST_F(PluginHostTest, ADisplayNamingThePluginIsSavedAndLoadedWithItsControls) {
  ASSERT_TRUE(settings::WriteSettingText(settings::kDisplayFolderValue, (root_ / "Displays").string()));
  fs::create_directories(root_ / "Displays");
  // Lets LoadDisplay bind the plug-in a display names; TearDown removes the loader again.
  InstallPluginLoader();

  ASSERT_EQ(Load("test_probe.so").ok, 1);
  ModuleRecord& r = Record();
  // LoadPlugin took the name as an argument; a saved display takes it from this field.
  std::strcpy(r.PluginPath, "test_probe.so");
  engine::SetActive(ModuleId::PlugIn, true);
  r.Source[0] = engine::kSourceSet;
  // Values unlike the defaults, in the first and last slots and in Strength, so that loading the
  // display has something to restore.
  r.Value[0] = 33;
  r.Value[29] = -4;
  r.Value[9] = 4;  // Strength
  ASSERT_TRUE(settings::SaveDisplay("Plugged"));

  // A fresh start: empty table, nothing bound, then the display brings it all back.
  engine::ResetModuleTable(32, 24, dc_.get());
  engine::NameModules(nullptr);
  for (auto& a : engine::ActiveModules) a.store(0);
  ASSERT_EQ(settings::LoadDisplay("Plugged"), 1);
  EXPECT_TRUE(engine::IsActive(ModuleId::PlugIn));
  EXPECT_STREQ(r.PluginPath, "test_probe.so");
  ASSERT_NE(r.DoDrawFrame, nullptr);
  EXPECT_STREQ(r.ControlName[0], "Alpha");
  EXPECT_EQ(r.Source[0], engine::kSourceSet);
  // Binding defines the controls with their defaults, so the saved values must be applied after
  // it; in the other order 33 would be lost.
  EXPECT_EQ(r.Value[0], 33);
  EXPECT_EQ(r.Value[29], -4);
  EXPECT_EQ(r.Value[9], 4);
  EXPECT_STREQ(r.ControlName[9], "Strength");

  // A display whose plug-in is refused does not load.
  Install("no_close.so");
  // Saving goes by the path and does not test the plug-in, so this display can be written while
  // the probe is still bound.
  std::strcpy(r.PluginPath, "no_close.so");
  ASSERT_TRUE(settings::SaveDisplay("Refused"));
  EXPECT_EQ(settings::LoadDisplay("Refused"), 0);
  // The failed load also cleared the entries of the probe that was bound before.
  EXPECT_TRUE(NoEntries(r));
  // And one naming a file outside the folder neither.
  std::strcpy(r.PluginPath, "../PlugIns/test_probe.so");
  ASSERT_TRUE(settings::SaveDisplay("Outside"));
  EXPECT_EQ(settings::LoadDisplay("Outside"), 0);

}

// --- containment on its own ---

TEST(CallContainedTest, ContainsExceptionsAndFaultSignals) {
  int value = 0;
  // A call that ends normally gives back no text; an exception or a signal gives a description.
  EXPECT_EQ(CallContained([](void* p) { *static_cast<int*>(p) = 7; }, &value), "");
  EXPECT_EQ(value, 7);
  const std::string thrown =
      CallContained([](void*) { throw std::runtime_error("boom"); }, nullptr);
  EXPECT_NE(thrown.find("boom"), std::string::npos) << thrown;
  // A thrown int carries no message of its own, but it must still be reported.
  EXPECT_NE(CallContained([](void*) { throw 5; }, nullptr), "");
  const std::pair<int, const char*> signals[] = {
      {SIGSEGV, "SIGSEGV"}, {SIGBUS, "SIGBUS"}, {SIGFPE, "SIGFPE"}, {SIGILL, "SIGILL"}};
  for (auto [sig, name] : signals) {
    int s = sig;
    // raise sends the signal to the calling thread, the one that is inside the contained call.
    const std::string text = CallContained([](void* p) { ::raise(*static_cast<int*>(p)); }, &s);
    EXPECT_NE(text.find(name), std::string::npos) << text;
  }
}

// Contained calls can be nested: each needs its own point of return, and leaving the inner one
// must bring back that of the outer.
TEST(CallContainedTest, AnInnerFaultReturnsToTheInnerCall) {
  struct Nested {
    std::string inner;
    int after = 0;
  } n;
  const std::string outer = CallContained(
      [](void* p) {
        auto* nested = static_cast<Nested*>(p);
        nested->inner = CallContained([](void*) { ::raise(SIGBUS); }, nullptr);
        // Reached only if the inner fault returned here and did not unwind the outer call as well.
        nested->after = 1;
      },
      &n);
  EXPECT_EQ(outer, "");
  EXPECT_NE(n.inner.find("SIGBUS"), std::string::npos);
  EXPECT_EQ(n.after, 1);
}

std::atomic<int> g_foreign_faults{0};
// Does no more than count with an atomic and return. That suits raise, after which the thread
// simply goes on; after a real bad access the same instruction would fault again.
void CountForeignFault(int, siginfo_t*, void*) { g_foreign_faults.fetch_add(1); }

TEST(CallContainedTest, AFaultOnAnotherThreadGoesToTheHandlerBefore) {
  struct sigaction mine{}, before{};
  mine.sa_sigaction = CountForeignFault;
  mine.sa_flags = SA_SIGINFO;
  sigemptyset(&mine.sa_mask);
  // Must be in place before the contained call starts, so that the host finds it as the handler to
  // pass foreign signals on to.
  ASSERT_EQ(::sigaction(SIGSEGV, &mine, &before), 0);
  g_foreign_faults.store(0);

  // Thread A sits inside a contained call while thread B, outside any,
  // gets the signal.
  struct Sync {
    std::atomic<int> inside{0};
    std::atomic<int> done{0};
  } sync;
  std::thread a([&] {
    (void)CallContained(
        [](void* p) {
          auto* s = static_cast<Sync*>(p);
          // Tells the test that the host's handler is now installed. Without this wait the signal
          // could arrive too early and reach the counting handler directly, which would prove
          // nothing.
          s->inside.store(1);
          while (!s->done.load()) std::this_thread::yield();
        },
        &sync);
  });
  while (!sync.inside.load()) std::this_thread::yield();
  // raise in a thread signals that thread alone, and this one is in no contained call.
  std::thread b([] { ::raise(SIGSEGV); });
  b.join();
  // Set only after thread B has ended, so A stays inside its contained call for the whole
  // delivery.
  sync.done.store(1);
  a.join();

  EXPECT_EQ(g_foreign_faults.load(), 1);
  struct sigaction after{};
  // Puts back the handler from before the test and at the same time fetches the one in place,
  // which must be the counting handler again now that the contained call is over.
  ASSERT_EQ(::sigaction(SIGSEGV, &before, &after), 0);
  EXPECT_EQ(after.sa_sigaction, CountForeignFault);
}

}  // namespace
}  // namespace morva::link
