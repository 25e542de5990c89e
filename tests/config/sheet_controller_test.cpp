// The sheet's rules against a fake desktop on a temporary settings folder.
#include "config/sheet_controller.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "settings/display_fixture.h"

namespace morva::config {
namespace {

namespace fs = std::filesystem;
using engine::ModuleId;
using settings::testing::DisplayTest;

// Checks SheetController, the rules behind the settings window, without any window: FakeDesktop
// stands in for processes, timers, messages and questions. It writes down each call and answers
// from fields the tests set beforehand, such as start_works, answer, close_result and ended. Its
// timers never fire; a test calls OnTimer() itself. Settings and display files are real ones in a
// temporary folder, so results are read partly from the fake and partly from disk. The tests named
// SheetRules cover free functions that need no controller.
class FakeDesktop : public SheetDesktop {
 public:
  std::optional<int> StartSelf(const std::vector<std::string>& args, int* error) override {
    started.push_back(args);
    // Taken at the moment of the start, because the controller puts "Active" and the module flags
    // back later and the final state would not show what the child was given.
    active_at_start.push_back(settings::ReadSettingText("Active").value_or("<none>"));
    std::vector<int> flags;
    for (auto& f : engine::ActiveModules) flags.push_back(f.load());
    flags_at_start.push_back(flags);
    // A start that fails is recorded as well, so started counts attempts and not running children.
    // The caller may pass null for error.
    if (!start_works) {
      if (error) *error = ENOENT;
      return std::nullopt;
    }
    return next_pid++;
  }
  ChildEnd CloseChild(int pid, int) override {
    closed.push_back(pid);
    return close_result;
  }
  void KillChild(int pid) override { killed.push_back(pid); }
  // True once a test has put the pid into ended, and again on later calls, as the pid is not taken
  // out.
  bool ReapChild(int pid) override { return ended.count(pid) > 0; }
  void Beep() override { ++beeps; }
  // Caption and text are joined with a bar, so one string comparison covers both.
  void ShowMessage(const std::string& caption, const std::string& text) override {
    messages.push_back(caption + "|" + text);
  }
  bool AskYesNo(const std::string& caption, const std::string& text) override {
    questions.push_back(caption + "|" + text);
    return answer;
  }
  void ShowHelp(HelpTopic topic) override { help.push_back(topic); }
  // Starting a timer that is already running replaces its interval, and a stopped one disappears
  // from the map. An empty map therefore means that no timer is running.
  void StartTimer(SheetTimer t, int ms) override { timers[t] = ms; }
  void StopTimer(SheetTimer t) override { timers.erase(t); }

  bool start_works = true;
  bool answer = true;
  // By default a child closes in time and without a signal. ChildEnd{} is one that did not close,
  // and {true, true, 11} one that was ended by signal 11.
  ChildEnd close_result{true, false, 0};
  int next_pid = 1000;
  std::vector<std::vector<std::string>> started;
  std::vector<std::string> active_at_start;
  std::vector<std::vector<int>> flags_at_start;
  std::vector<int> closed, killed;
  std::set<int> ended;
  int beeps = 0;
  std::vector<std::string> messages, questions;
  std::vector<HelpTopic> help;
  std::map<SheetTimer, int> timers;
};

struct FakePreviewPage : PreviewPage {
  void RestartPreview() override { ++restarts; }
  int restarts = 0;
};

struct CountingView : DisplayListView {
  void RefillDisplays() override { ++refills; }
  int refills = 0;
};

class SheetControllerTest : public DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    settings::InSettingsProgram.store(true);
    engine::SetActive(ModuleId::Star, true);
    ASSERT_TRUE(settings::SaveDisplay("Alpha"));
    // Star stays on, so "Alpha" holds Star alone while "Beta" holds Star and Bezier, the modules 7
    // and 0.
    engine::SetActive(ModuleId::Bezier, true);
    ASSERT_TRUE(settings::SaveDisplay("Beta"));
    // Written after both saves, so a test starts from "Alpha" whatever the saves did to "Active".
    ASSERT_TRUE(settings::WriteSettingText("Active", "Alpha"));
  }
  std::optional<std::string> Active() { return settings::ReadSettingText("Active"); }

  FakeDesktop desktop_;
};

TEST(SheetRules, CaptionNamesThePlayerOnlyWhenItReportsAVersion) {
  struct Case { uint16_t major, minor; const char* caption; };
  // A major version of 0 means that no player has reported, even with a minor version of 7. The
  // major number also picks the name: 77 gives a different one from 3 and 12.
  for (const Case& c : {Case{0, 0, "Morva v4.0.1086"}, Case{0, 7, "Morva v4.0.1086"},
                        Case{3, 4, "Morva v4.0.1086 w/CD Tonavel Pro v3.4"},
                        Case{12, 0, "Morva v4.0.1086 w/CD Tonavel Pro v12.0"},
                        Case{77, 1, "Morva v4.0.1086 w/morva-listen v77.1"}})
    EXPECT_EQ(SheetCaption(c.major, c.minor), c.caption) << c.major << "." << c.minor;
}

TEST(SheetRules, OverwriteQuestionNamesTheDisplay) {
  EXPECT_EQ(kOverwriteCaption, "Settings by this name already exist!");
  EXPECT_EQ(OverwriteQuestion("Night Sky"),
            "This will overwrite your existing settings for \"Night Sky\"\n\nDo you wish to proceed?");
}

TEST(SheetRules, SliderTicksAndNumberBoxClamping) {
  struct Ticks { int low, high, every; };
  // The interval is the span divided by 24, rounded down, plus 1: 1000 / 24 is 41, so 42, and -100
  // to 100 spans 200, so 8 + 1 = 9. The added 1 keeps the interval above zero when both ends are
  // equal.
  for (const Ticks& t : {Ticks{0, 1000, 42}, Ticks{-100, 100, 9}, Ticks{0, 30, 2}, Ticks{0, 120, 6},
                         Ticks{5, 5, 1}})
    EXPECT_EQ(SliderTickInterval(t.low, t.high), t.every) << t.low << ".." << t.high;
  struct Box { const char* text; int low, high, value; };
  // Leading blanks and trailing letters are ignored, so " 12x" gives 12. Text without digits ends
  // inside the range, with "abc" giving the low end 10, and a number too large for an int ends at
  // the high limit instead of wrapping.
  for (const Box& b : {Box{"5000", 0, 1000, 1000}, Box{"", 0, 1000, 0}, Box{"abc", 10, 20, 10},
                       Box{"-50", -100, 100, -50}, Box{"-500", -100, 100, -100}, Box{" 12x", 0, 99, 12},
                       Box{"99999999999999", 0, 120, 120}})
    EXPECT_EQ(NumberBoxValue(b.text, b.low, b.high), b.value) << "'" << b.text << "'";
}

TEST(SheetRules, ColourDepthNote) {
  EXPECT_EQ(ColourDepthNote(8), "Morva is configured to take advantage of all video mode related features.");
  // 16 bits give 2 to the power of 16, or 65536 colours. For 32 bits the text names 4294967295,
  // the largest unsigned 32-bit number, which is one less than 2 to the power of 32.
  EXPECT_NE(ColourDepthNote(16).find("run in a 65536 color video mode."), std::string::npos);
  EXPECT_NE(ColourDepthNote(32).find("run in a 4294967295 color video mode."), std::string::npos);
}

TEST_F(SheetControllerTest, OkWritesScratchOnlyAfterAnEditNotAfterChoosingADisplay) {
  {
    SheetController c(desktop_);
    // Choosing a display changes "Active" but does not count as an edit, so OK has nothing to
    // write to "Scratch".
    c.SelectDisplay("Beta");
    c.Accept();
    EXPECT_FALSE(fs::exists(File("Scratch")));
    EXPECT_EQ(Active(), "Beta");
  }
  {
    SheetController c(desktop_);
    c.MarkChanged();
    c.Accept();
    EXPECT_TRUE(fs::exists(File("Scratch")));
    EXPECT_EQ(Active(), "Scratch");
    // Accept() clears the mark once the edit is stored.
    EXPECT_FALSE(c.SettingsChanged());
  }
}

TEST_F(SheetControllerTest, CancelStoresNothing) {
  SheetController c(desktop_);
  c.MarkChanged();
  // Changes a live setting in memory. Cancel must not write it, so the stored number is still
  // absent afterwards.
  settings::ShowName.store(77);
  c.Cancel();
  EXPECT_FALSE(fs::exists(File("Scratch")));
  EXPECT_EQ(Active(), "Alpha");
  EXPECT_FALSE(settings::ReadSettingNumber("ShowName").has_value());
}

TEST_F(SheetControllerTest, TestWritesTheTestDisplayAndTheReturnUndoesIt) {
  struct Case { std::optional<std::string> before; };
  // The second case starts with no "Active" at all. The return must then remove the entry again,
  // not leave it empty or naming the test display.
  for (const Case& k : {Case{"Alpha"}, Case{std::nullopt}}) {
    if (k.before) ASSERT_TRUE(settings::WriteSettingText("Active", *k.before));
    else ASSERT_TRUE(settings::DeleteSetting("Active"));
    // Each case has its own desktop, so started[0] belongs to this case.
    FakeDesktop desk;
    SheetController c(desk);
    CountingView view;
    c.AddDisplayView(&view);
    int stored = 0;
    // The window passes in how to store its pages; TestSettings() must call that exactly once.
    c.SetStorePages([&] { ++stored; });
    c.TestSettings();
    EXPECT_EQ(stored, 1);
    ASSERT_EQ(desk.started.size(), 1u);
    EXPECT_EQ(desk.started[0], std::vector<std::string>{"/S"});
    // The child is given just "/S" and no name, so "Active" must already name the test display
    // when it starts.
    EXPECT_EQ(desk.active_at_start[0], "Testing Current Settings");
    EXPECT_TRUE(fs::exists(File("Testing Current Settings")));
    EXPECT_TRUE(c.TestPending());
    c.EndTest();
    EXPECT_FALSE(c.TestPending());
    EXPECT_FALSE(fs::exists(File("Testing Current Settings")));
    EXPECT_EQ(Active(), k.before);
    // The lists are refilled because the test display's file has gone from the folder.
    EXPECT_EQ(view.refills, 1);
    c.EndTest();  // nothing pending: nothing happens
    EXPECT_EQ(view.refills, 1);
    // The view is declared after the controller and so is destroyed first. Without this the
    // controller would be left with a pointer to a dead object.
    c.RemoveDisplayView(&view);
  }
}

TEST_F(SheetControllerTest, TestModuleRunsOneModuleAloneAndKeepsTheSelection) {
  engine::SetActive(ModuleId::Random, true);
  SheetController c(desktop_);
  struct Case { ModuleId id; std::vector<int> active; };
  // Star and the Sequencer run alone, even though the Sequencer is not in the selection. Random is
  // the exception: it runs with the whole selection, 0, 7 and 21, still on.
  for (const Case& k : {Case{ModuleId::Star, {7}}, Case{ModuleId::Sequencer, {20}},
                        Case{ModuleId::Random, {0, 7, 21}}}) {
    // Emptied for each case, so index 0 is always the run just started.
    desktop_.flags_at_start.clear();
    c.TestModule(engine::Index(k.id));
    ASSERT_EQ(desktop_.flags_at_start.size(), 1u);
    std::vector<int> on;
    for (int m = 0; m < engine::kModuleCount; ++m)
      if (desktop_.flags_at_start[0][m]) on.push_back(m);
    EXPECT_EQ(on, k.active) << int(k.id);
    // The live selection is already back before EndTest(), which is why the child's flags have to
    // come from the snapshot.
    EXPECT_EQ(ActiveIds(), (std::vector<int>{0, 7, 21}));
    c.EndTest();
  }
}

TEST_F(SheetControllerTest, TestRunsThatEndedAreCollected) {
  SheetController c(desktop_);
  c.TestSettings();
  // Ending a test does not drop its child from the list. 1000 has not ended yet, so both pids are
  // still there after the second run.
  c.EndTest();
  c.TestSettings();
  EXPECT_EQ(c.TestChildren(), (std::vector<int>{1000, 1001}));
  desktop_.ended = {1000};
  // Now that 1000 counts as ended, EndTest() collects it and keeps 1001.
  c.EndTest();
  EXPECT_EQ(c.TestChildren(), std::vector<int>{1001});
}

TEST_F(SheetControllerTest, ATestThatCannotStartBeepsAndStaysPending) {
  desktop_.start_works = false;
  SheetController c(desktop_);
  c.TestSettings();
  EXPECT_EQ(desktop_.beeps, 1);
  // The test display was written and made active before the start failed. The test must stay
  // pending so that EndTest() can still put "Alpha" back.
  EXPECT_TRUE(c.TestPending());
  EXPECT_EQ(Active(), "Testing Current Settings");
  c.EndTest();
  EXPECT_EQ(Active(), "Alpha");
}

TEST_F(SheetControllerTest, PreviewStartsTheChildOnTheBoxAndStopsIt) {
  SheetController c(desktop_);
  // -1 means no child. StartPreview() writes the new pid into the variable, and StopPreview() sets
  // it back to -1.
  int pid = -1;
  c.StartPreview(pid, 4242, std::nullopt);
  ASSERT_EQ(pid, 1000);
  // The window number of the preview box goes to the child as decimal text after "/P".
  EXPECT_EQ(desktop_.started[0], (std::vector<std::string>{"/P", "4242"}));
  EXPECT_EQ(c.PreviewChildren().count(1000), 1u);
  c.StopPreview(pid);
  EXPECT_EQ(pid, -1);
  EXPECT_EQ(desktop_.closed, std::vector<int>{1000});
  EXPECT_TRUE(desktop_.killed.empty());
  EXPECT_TRUE(c.PreviewChildren().empty());

  // One that does not close in time: a beep, then it is killed.
  desktop_.close_result = ChildEnd{};
  c.StartPreview(pid, 1, std::nullopt);
  c.StopPreview(pid);
  EXPECT_EQ(desktop_.beeps, 1);
  // The first child was 1000, so this second one is 1001, and it alone is killed.
  EXPECT_EQ(desktop_.killed, std::vector<int>{1001});
}

TEST_F(SheetControllerTest, PreviewProblemsAreNamedOnceAndTheSheetGoesOn) {
  SheetController c(desktop_);
  int pid = -1;
  desktop_.close_result = ChildEnd{true, true, 11};
  c.StartPreview(pid, 1, std::nullopt);
  c.StopPreview(pid);
  ASSERT_EQ(desktop_.messages.size(), 1u);
  // The message must give the signal that ended the child.
  EXPECT_NE(desktop_.messages[0].find("signal 11"), std::string::npos);
  desktop_.start_works = false;
  // Neither of the two failed starts adds a message to the one about the crash, and the pid stays
  // at -1, so the page does not take the preview as running.
  c.StartPreview(pid, 1, std::nullopt);
  EXPECT_EQ(pid, -1);
  c.StartPreview(pid, 1, std::nullopt);
  EXPECT_EQ(desktop_.messages.size(), 1u);
}

TEST_F(SheetControllerTest, ANamedPreviewHoldsActiveWhileTheChildStarts) {
  SheetController c(desktop_);
  int pid = -1;
  // With a name given, "Active" is switched to it before the child starts and held there for
  // kPreviewActiveHoldMs, which leaves the child time to read it.
  c.StartPreview(pid, 9, std::string("Beta"));
  EXPECT_EQ(desktop_.active_at_start[0], "Beta");
  EXPECT_EQ(desktop_.timers.at(SheetTimer::RestoreActive), kPreviewActiveHoldMs);
  EXPECT_EQ(Active(), "Beta");
  c.OnTimer(SheetTimer::RestoreActive);
  EXPECT_EQ(Active(), "Alpha");
  // Anything else touching "Active" first puts it back.
  c.StartPreview(pid, 9, std::string("Beta"));
  c.SelectDisplay("Alpha");
  EXPECT_EQ(Active(), "Alpha");
  // The timer must be gone as well; if it fired later, it would overwrite a display chosen in the
  // meantime.
  EXPECT_EQ(desktop_.timers.count(SheetTimer::RestoreActive), 0u);
}

TEST_F(SheetControllerTest, PreviewTimerFollowsTheOptionAndThePageShown) {
  SheetController c(desktop_);
  FakePreviewPage page;
  c.ArmPreviewTimer();
  EXPECT_TRUE(desktop_.timers.empty());  // no previewing page shown
  c.SetPreviewPage(&page);
  // A page is shown now, but the option is off, so the timer still must not start. It needs both.
  settings::Preview.store(0);
  c.ArmPreviewTimer();
  EXPECT_TRUE(desktop_.timers.empty());
  settings::Preview.store(1);
  c.ArmPreviewTimer();
  EXPECT_EQ(desktop_.timers.at(SheetTimer::Preview), 250);
  c.OnTimer(SheetTimer::Preview);
  EXPECT_EQ(page.restarts, 1);
  // The timer works once per arming: firing restarts the preview and stops the timer.
  EXPECT_TRUE(desktop_.timers.empty());
  c.ArmPreviewTimer();
  // Leaving the page must stop a waiting timer, which would otherwise have no page to restart.
  c.SetPreviewPage(nullptr);
  EXPECT_TRUE(desktop_.timers.empty());
}

TEST_F(SheetControllerTest, NoPreviewChildOutlivesTheController) {
  {
    SheetController c(desktop_);
    int a = -1, b = -1;
    c.StartPreview(a, 1, std::nullopt);
    // Both children are still running when the controller goes out of scope, so its destructor has
    // to close them.
    c.StartPreview(b, 2, std::nullopt);
  }
  EXPECT_EQ(desktop_.closed.size(), 2u);
}

TEST_F(SheetControllerTest, SaveNamesAsTheListsShowThemAndAsksBeforeReplacing) {
  SheetController c(desktop_);
  struct Case { std::string typed; std::string listed; };
  // An empty name becomes "Scratch", a slash becomes an underscore, and 300 characters are cut to
  // 127. The name ".." is kept as typed, but its file must still end up inside the display folder.
  for (const Case& k : {Case{"New One", "New One"}, Case{"", "Scratch"}, Case{"a/b", "a_b"},
                        Case{"..", ".."}, Case{std::string(300, 'x'), std::string(127, 'x')}}) {
    // Marked anew for each case, so the check below shows that this save cleared the mark.
    c.MarkChanged();
    std::string saved;
    ASSERT_EQ(c.SaveNamedDisplay(k.typed, &saved), SheetController::SaveResult::Saved) << k.typed;
    EXPECT_EQ(saved, k.listed);
    EXPECT_TRUE(fs::exists(File(k.listed))) << k.listed;
    EXPECT_EQ(Active(), k.listed);
    EXPECT_FALSE(c.SettingsChanged());
    const auto names = c.Displays();
    EXPECT_NE(std::find(names.begin(), names.end(), k.listed), names.end());
  }
  // None of these names existed before its save, so nothing had to be asked.
  EXPECT_TRUE(desktop_.questions.empty());
  // Nothing left the display folder.
  for (const auto& e : fs::directory_iterator(root_))
    EXPECT_TRUE(e.path() == folder_ || e.path().filename() == "config" || e.path().filename() == "data")
        << e.path();

  const std::string before = settings::testing::ReadBytes(File("Alpha"));
  // The live modules are changed to Random alone, so an overwrite would produce different bytes
  // from the "Alpha" saved in SetUp.
  engine::SetActive(ModuleId::Bezier, false);
  engine::SetActive(ModuleId::Star, false);
  engine::SetActive(ModuleId::Random, true);
  desktop_.answer = false;
  EXPECT_EQ(c.SaveNamedDisplay("Alpha"), SheetController::SaveResult::Declined);
  ASSERT_EQ(desktop_.questions.size(), 1u);
  EXPECT_EQ(desktop_.questions[0],
            "Replace Existing Settings?|Are you sure you want to overwrite the existing settings for Alpha?");
  // Declining must leave the file byte for byte as it was.
  EXPECT_EQ(settings::testing::ReadBytes(File("Alpha")), before);
  desktop_.answer = true;
  EXPECT_EQ(c.SaveNamedDisplay("Alpha"), SheetController::SaveResult::Saved);
  EXPECT_NE(settings::testing::ReadBytes(File("Alpha")), before);
}

TEST_F(SheetControllerTest, APlayListTooLongToSaveIsRefusedNamingTheLimit) {
  SheetController c(desktop_);
  for (auto& flag : engine::ActiveModules) flag.store(0);
  engine::SetActive(ModuleId::Sequencer, true);
  settings::Sequence = {};
  // 1000 names of 100 characters are 100000 characters, well above the limit of 65535 that the
  // message has to name.
  for (int i = 0; i < 1000; ++i) settings::Sequence.Items.push_back({std::string(100, 'x'), 16, 1});
  EXPECT_EQ(c.SaveNamedDisplay("Long"), SheetController::SaveResult::Failed);
  ASSERT_EQ(desktop_.messages.size(), 1u);
  EXPECT_NE(desktop_.messages[0].find("65535"), std::string::npos) << desktop_.messages[0];
  EXPECT_NE(desktop_.messages[0].find("1000 play-list items"), std::string::npos) << desktop_.messages[0];
  // A refused save must not leave a partial file behind.
  EXPECT_FALSE(settings::DisplayExists("Long"));
  // The list is global, so it is emptied again for the tests that follow.
  settings::Sequence = {};
}

TEST_F(SheetControllerTest, DeleteLoadsTheFirstDisplayLeft) {
  SheetController c(desktop_);
  CountingView view;
  c.AddDisplayView(&view);
  EXPECT_FALSE(c.DeleteNamedDisplay("Nothing"));
  EXPECT_FALSE(c.DeleteNamedDisplay("alpha"));  // names compare exactly
  // A delete that finds nothing must not refill the lists.
  EXPECT_EQ(view.refills, 0);
  c.MarkChanged();
  ASSERT_TRUE(c.DeleteNamedDisplay("Alpha"));
  EXPECT_FALSE(fs::exists(File("Alpha")));
  EXPECT_EQ(Active(), "Beta");
  // "Beta" has been loaded, with its modules 0 and 7, and the edit marked before the delete is
  // dropped.
  EXPECT_EQ(ActiveIds(), (std::vector<int>{0, 7}));
  EXPECT_FALSE(c.SettingsChanged());
  EXPECT_EQ(view.refills, 1);
  c.RemoveDisplayView(&view);
}

TEST_F(SheetControllerTest, ActiveIndexIsTheFirstEntryBeginningWithActive) {
  const std::vector<std::string> names{"Alpha", "Alphabet", "Beta"};
  struct Case { std::optional<std::string> active; int index; };
  // "Active" is matched as the beginning of an entry and the first match wins: "Alpha" begins both
  // 0 and 1 and gives 0, while "Alphab" fits "Alphabet" alone and gives 1. No match and no setting
  // both give -1.
  for (const Case& k : {Case{"Alpha", 0}, Case{"Alphab", 1}, Case{"Be", 2}, Case{"Gamma", -1},
                        Case{std::nullopt, -1}}) {
    if (k.active) ASSERT_TRUE(settings::WriteSettingText("Active", *k.active));
    else ASSERT_TRUE(settings::DeleteSetting("Active"));
    EXPECT_EQ(SheetController::ActiveIndex(names), k.index);
  }
}

TEST_F(SheetControllerTest, BadDisplayFoldersAndFilesAreNamed) {
  SheetController c(desktop_);
  // The length of 9 is two control bytes plus seven letters. The escape \x02 ends before the g,
  // which is not a hex digit.
  settings::testing::WriteBytes(File("Broken"), std::string("\x01\x02garbage", 9));
  c.MarkChanged();
  c.SelectDisplay("Broken");
  ASSERT_EQ(desktop_.messages.size(), 1u);
  EXPECT_NE(desktop_.messages[0].find(File("Broken").string()), std::string::npos);
  // The choice stands although the file could not be read, and the mark for unsaved edits is
  // cleared all the same.
  EXPECT_EQ(Active(), "Broken");
  EXPECT_FALSE(c.SettingsChanged());

  ASSERT_TRUE(settings::WriteSettingText("MorvaSav", (root_ / "missing").string()));
  EXPECT_TRUE(c.Displays().empty());
  ASSERT_EQ(desktop_.messages.size(), 2u);
  EXPECT_NE(desktop_.messages[1].find((root_ / "missing").string() + " does not exist"), std::string::npos);
  EXPECT_TRUE(c.Displays().empty());
  EXPECT_EQ(desktop_.messages.size(), 2u);  // said once
}

TEST_F(SheetControllerTest, ExportAndImportGoThroughTheDisplayFiles) {
  SheetController c(desktop_);
  const fs::path out = root_ / "out.MRV";
  ASSERT_TRUE(c.ExportNamedDisplay("Gamma", out.string()));
  // An exported file is an exact copy of the display's own file.
  EXPECT_EQ(settings::testing::ReadBytes(out), settings::testing::ReadBytes(File("Gamma")));
  ASSERT_TRUE(settings::DeleteDisplay("Gamma"));
  const fs::path in = root_ / "Gamma.MRV";
  // The display has been deleted above, so the file in the folder checked below must come from the
  // import. The file is renamed so that it carries the name expected back.
  fs::rename(out, in);
  c.MarkChanged();
  // The first path does not exist. It is named in a message, and the import goes on to the second.
  const auto name = c.ImportDisplays({(root_ / "nothing.MRV").string(), in.string()});
  ASSERT_EQ(name, "Gamma");
  EXPECT_TRUE(fs::exists(File("Gamma")));
  EXPECT_EQ(Active(), "Gamma");
  EXPECT_FALSE(c.SettingsChanged());
  ASSERT_EQ(desktop_.messages.size(), 1u);
  EXPECT_NE(desktop_.messages[0].find("nothing.MRV"), std::string::npos);
}

TEST_F(SheetControllerTest, SoundSyncFollowsRandomsSoundMode) {
  SheetController c(desktop_);
  // Random is left as the single active module, so the result follows its first value alone: 2
  // turns sound sync on and 1 turns it off.
  for (auto& f : engine::ActiveModules) f.store(0);
  engine::SetActive(ModuleId::Random, true);
  auto& random = engine::Module(ModuleId::Random);
  random.Value[0] = 2;
  EXPECT_TRUE(c.SoundSync());
  random.Value[0] = 1;
  EXPECT_FALSE(c.SoundSync());
}

}  // namespace
}  // namespace morva::config
