// The module page's widgets on the offscreen platform: each page shows the
// record, and edits made through its widgets land in the record.
#include "config/module_page.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QKeyEvent>
#include <QSpinBox>
#include <QToolButton>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "config/sheet_fixture.h"
#include "config/fake_page_host.h"
#include "engine/controls.h"
#include "settings/displays.h"
#include "settings/paths.h"
#include "settings/registry.h"
#include "settings/settings_fixture.h"

namespace morva::config {
namespace {

namespace fs = std::filesystem;
using engine::ModuleId;

// Key presses as the keyboard sends them.
void Key(QWidget* w, int key, const QString& text = {}) {
  // sendEvent delivers straight to the widget and returns when it is handled, so the caller can
  // check the record on the next line without running the event loop. It does not take the event
  // over, which is why these may live on the stack.
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QApplication::sendEvent(w, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QApplication::sendEvent(w, &release);
}
// Every character is a key press of its own, so the page sees each stage of a number: "5000"
// passes through 5, 50 and 500. For the minus sign, the slash and letters, Qt's key code equals
// the upper-case character; the text sent along keeps the original case.
void Type(QWidget* w, const QString& text) {
  for (QChar c : text) Key(w, c.isDigit() ? Qt::Key_0 + c.digitValue() : int(c.toUpper().unicode()), QString(c));
}

// Builds one real page at a time over the same table set-up as the logic tests. Tests change
// widgets and look at the record, or change the record and look at the widgets, with host_ in
// place of the sheet.
class ModulePageTest : public settings::testing::SettingsTest {
 protected:
  void SetUp() override {
    // Qt needs its application object before the first widget is made.
    testing::App();
    SettingsTest::SetUp();
    engine::ResetModuleTable(32, 24, nullptr);
    engine::NameModules(nullptr);
    engine::RegisterBuiltinModules();
    for (auto& r : engine::ModuleTable) engine::ClampControls(&r);
    for (auto& a : engine::ActiveModules) a.store(0);
  }
  void TearDown() override {
    // The page goes first, as its widgets show records of the table that is emptied next.
    page_.reset();
    engine::ResetModuleTable(0, 0, nullptr);
    SettingsTest::TearDown();
  }
  ModulePage& Open(ModuleId id) {
    // The new page is complete before the assignment deletes the old one. References to the
    // earlier page or its rows are invalid after this call.
    page_ = std::make_unique<ModulePage>(host_, engine::Index(id));
    page_->resize(page_->sizeHint());
    page_->show();
    // No sheet is there to activate the page, so it is done by hand. The plug-in tests need it:
    // this is where a changed PluginPath is picked up.
    page_->OnShown();
    return *page_;
  }
  // The reference points into the page's own rows and lasts until the page is replaced or its rows
  // are rebuilt. A missing slot is reported as a failure, and an empty row is returned because a
  // function with a result cannot use a fatal check.
  const ModulePage::Row& RowOf(int slot) {
    for (const auto& r : page_->Rows())
      if (r.slot == slot) return r;
    ADD_FAILURE() << "no row for slot " << slot;
    static ModulePage::Row none;
    return none;
  }
  // Finds the first child of type W with exactly this text, or null. Captions are thus part of
  // what the tests check: mnemonics count too, as in "&About Plug-In".
  template <typename W>
  W* Find(const QString& text) {
    for (W* w : page_->findChildren<W*>())
      if (w->text() == text) return w;
    return nullptr;
  }
  // Null counts as not shown. isVisible also needs every parent to be visible, so this works only
  // after Open has shown the page.
  static bool Shown(QWidget* w) { return w && w->isVisible(); }
  // To be called before Open, so that the folder is named in the store by the time the page looks
  // for plug-ins.
  fs::path PluginFolder() {
    EXPECT_TRUE(settings::CreateControlPanelKey());
    const fs::path folder = root_ / "PlugIns";
    fs::create_directories(folder);
    EXPECT_TRUE(settings::WriteSettingText(settings::kPluginFolderValue, folder.string()));
    return folder;
  }

  // Declared before page_, so it is destroyed after the page that refers to it.
  testing::FakePageHost host_;
  std::unique_ptr<ModulePage> page_;
};

TEST_F(ModulePageTest, PagerWalksTheStarControls) {
  ModulePage& page = Open(ModuleId::Star);
  // Rows exist for all slots from the start; paging only shows and hides them.
  EXPECT_EQ(page.Rows().size(), size_t(page.Logic().Slots().size()));
  auto* text = Find<QLabel>(QStringLiteral("Page 1 of 3"));
  ASSERT_NE(text, nullptr);
  EXPECT_TRUE(Shown(text));
  EXPECT_TRUE(Shown(RowOf(0).name));
  EXPECT_FALSE(Shown(RowOf(29).name));
  auto buttons = page.findChildren<QToolButton*>();
  ASSERT_EQ(buttons.size(), 2);
  // Told apart by arrow direction, so the order in which the page creates the two buttons does not
  // matter.
  QToolButton* back = buttons[0]->arrowType() == Qt::LeftArrow ? buttons[0] : buttons[1];
  QToolButton* on = back == buttons[0] ? buttons[1] : buttons[0];
  EXPECT_FALSE(back->isEnabled());  // no page before the first
  on->click();
  on->click();
  EXPECT_EQ(text->text(), QStringLiteral("Page 3 of 3"));
  EXPECT_FALSE(on->isEnabled());
  EXPECT_TRUE(Shown(RowOf(29).name));
  EXPECT_FALSE(Shown(RowOf(0).name));
  EXPECT_EQ(engine::Module(ModuleId::Star).SettingsPage, 2);
  // The page of controls shown last is kept for the next page life.
  page_.reset();
  // The new page starts on the third page because it reads SettingsPage from the record, which
  // outlives the widgets.
  Open(ModuleId::Star);
  EXPECT_TRUE(Shown(RowOf(29).name));
}

TEST_F(ModulePageTest, PagerHiddenForTenSlotsOrFewer) {
  // Sequencer serves as the mark for "none found", since it is not among the candidates. If
  // several fit, the last one is used.
  ModuleId small = ModuleId::Sequencer;
  for (ModuleId id : {ModuleId::Bezier, ModuleId::Effect, ModuleId::Random})
    if (ModulePageLogic(engine::Index(id), host_).HighestSlot() < 10) small = id;
  ASSERT_NE(small, ModuleId::Sequencer);
  ModulePage& page = Open(small);
  // The pager buttons exist on each module page and are merely hidden here.
  for (QToolButton* b : page.findChildren<QToolButton*>()) EXPECT_FALSE(b->isVisible());
  const QString name = QString::fromUtf8(engine::ModuleName(engine::Index(small)));
  EXPECT_EQ(page.findChild<QGroupBox*>()->title(), QStringLiteral(" Current settings for the %1 module: ").arg(name));
  EXPECT_NE(Find<QPushButton>(QStringLiteral("Test %1 Settings").arg(name)), nullptr);
  EXPECT_NE(Find<QPushButton>(QStringLiteral("Reset %1 Controls").arg(name)), nullptr);
}

TEST_F(ModulePageTest, WidgetEditsLandInTheRecord) {
  ModulePage& page = Open(ModuleId::Bitmap);
  auto& r = engine::Module(ModuleId::Bitmap);
  // This row is kept through the whole test, which works because none of the edits below rebuilds
  // the rows.
  const ModulePage::Row& duration = RowOf(2);  // 0..1000, default 12
  EXPECT_EQ(duration.value->value(), 12);
  EXPECT_EQ(duration.value_box->text(), QStringLiteral("12"));

  // Emits the same change signal as dragging the slider, so the record and the number box must
  // both follow.
  duration.value->setValue(300);
  EXPECT_EQ(r.Value[2], 300);
  EXPECT_EQ(duration.value_box->text(), QStringLiteral("300"));

  // With everything selected, the first key replaces the old number instead of adding to it.
  duration.value_box->selectAll();
  // 5, 50 and 500 are within 0..1000 and stored as they come. The fourth digit makes 5000, which
  // more digits could only increase, so it is limited at once and the box is rewritten without
  // waiting for Return.
  Type(duration.value_box, QStringLiteral("5000"));
  EXPECT_EQ(r.Value[2], 1000);
  EXPECT_EQ(duration.value_box->text(), QStringLiteral("1000"));
  EXPECT_EQ(duration.value->value(), 1000);

  duration.value_box->selectAll();
  Type(duration.value_box, QStringLiteral("40"));
  Key(duration.value_box, Qt::Key_Return);
  EXPECT_EQ(r.Value[2], 40);
  EXPECT_EQ(duration.value->value(), 40);

  // A number still being typed is taken when the sheet stores the pages.
  duration.value_box->selectAll();
  Type(duration.value_box, QStringLiteral("7"));
  EXPECT_EQ(r.Value[2], 7);
  // Written behind the page's back, with no reload: the limits have to be read from the record at
  // each key press for the next "8" to be held back.
  r.Min[2] = 10;  // now 7 may still be on its way to 70
  duration.value_box->selectAll();
  Type(duration.value_box, QStringLiteral("8"));
  EXPECT_EQ(r.Value[2], 7);
  // Storing ends the typing, so the waiting 8 is now read as a finished number and limited to 10.
  page.Store();
  EXPECT_EQ(r.Value[2], 10);
  EXPECT_EQ(duration.value_box->text(), QStringLiteral("10"));
  // Puts back the real limit for the slider check that follows.
  r.Min[2] = 0;

  // The keyboard moves a slider too.
  duration.value->setFocus();
  // One single step up from the 10 that Store left, which also shows that the slider had followed
  // the limited value.
  Key(duration.value, Qt::Key_Right);
  EXPECT_EQ(r.Value[2], 11);

  page.findChild<QCheckBox*>()->click();
  EXPECT_TRUE(engine::IsActive(ModuleId::Bitmap));
  // A lower bound only, because the exact count depends on how many of the typed stages changed
  // the value.
  EXPECT_GE(host_.changes, 5);
}

// The limits are written before the page is opened, so the widgets are built from them. The span
// from INT32_MIN to INT32_MAX is 4294967295 and does not fit an int, so code that works with the
// distance between the limits needs a wider type.
TEST_F(ModulePageTest, ExtremeLimitsStillShow) {
  auto& r = engine::Module(ModuleId::Star);
  r.Min[0] = INT32_MIN;
  r.Max[0] = INT32_MAX;
  r.Value[0] = INT32_MIN;
  // A Max below Min counts as Min.
  r.Min[2] = 5;
  r.Max[2] = -5;
  r.Value[2] = 5;
  Open(ModuleId::Star);
  EXPECT_EQ(RowOf(0).value->minimum(), INT32_MIN);
  EXPECT_EQ(RowOf(0).value->maximum(), INT32_MAX);
  EXPECT_EQ(RowOf(0).value_box->text(), QStringLiteral("-2147483648"));
  RowOf(0).value_box->selectAll();
  // The tenth nine already makes 9999999999, above 2147483647, so limiting happens in the middle
  // of typing and must not overflow while reading the text.
  Type(RowOf(0).value_box, QStringLiteral("99999999999"));
  EXPECT_EQ(r.Value[0], INT32_MAX);
  EXPECT_EQ(RowOf(2).value->maximum(), 5);
  // The slider's two ends are both 5, so the -3 is stopped at 5 and the record keeps its value.
  RowOf(2).value->setValue(-3);
  EXPECT_EQ(r.Value[2], 5);
}

// A control shows either its single value or its range with the sense box, depending on the
// source. The range is remembered before the switch and compared at the end, to prove that hiding
// its widgets does not reset it.
TEST_F(ModulePageTest, SourceChoiceSwitchesValueAndRange) {
  Open(ModuleId::Star);
  auto& r = engine::Module(ModuleId::Star);
  int slot = -1;
  for (const auto& row : page_->Rows())
    if (r.DynamicAllowed[row.slot] && row.slot < 10) {
      // The condition also asks for a slot below 10, so the row is on the first page; elsewhere
      // its widgets would be hidden whatever the source is.
      slot = row.slot;
      break;
    }
  ASSERT_GE(slot, 0);
  const ModulePage::Row& row = RowOf(slot);
  EXPECT_EQ(row.source->count(), 22);
  EXPECT_EQ(RowOf(9).source->count(), 2);  // Strength: Set and Random only
  const int lo = r.RangeLo[slot], hi = r.RangeHi[slot];

  row.source->setCurrentIndex(engine::kSourceOscillate);
  EXPECT_EQ(r.Source[slot], engine::kSourceOscillate);
  EXPECT_FALSE(Shown(row.value));
  EXPECT_FALSE(Shown(row.value_box));
  for (QWidget* w : std::initializer_list<QWidget*>{row.low, row.low_box, row.high, row.high_box, row.sense})
    EXPECT_TRUE(Shown(w));

  row.high->setValue(row.high->minimum());
  EXPECT_EQ(r.RangeHi[slot], r.Min[slot]);
  // Moves the range back to where it was, so that the comparison at the end tests the source
  // switch and not this edit.
  row.high->setValue(hi);
  r.Sense[slot] = 10;
  // The record was written directly, and the sense box shows the new 10 only after a reload.
  // Without it the steps below would start from the old number.
  page_->Load();
  // Already at the top, so the step changes nothing.
  row.sense->stepUp();
  EXPECT_EQ(r.Sense[slot], 10);
  row.sense->stepDown();
  EXPECT_EQ(r.Sense[slot], 9);

  row.source->setCurrentIndex(engine::kSourceSet);
  EXPECT_TRUE(Shown(row.value));
  EXPECT_FALSE(Shown(row.low));
  EXPECT_EQ(r.RangeLo[slot], lo);
  EXPECT_EQ(r.RangeHi[slot], hi);
}

TEST_F(ModulePageTest, SlideShowFileBoxAndRows) {
  ModulePage& page = Open(ModuleId::Bitmap);
  auto& r = engine::Module(ModuleId::Bitmap);
  QLineEdit* formats = nullptr;
  QLineEdit* path = nullptr;
  // Found by accessible name, because the number boxes of the rows can be line edits as well.
  for (QLineEdit* e : page.findChildren<QLineEdit*>()) {
    if (e->accessibleName() == QStringLiteral("File formats supported on this system include:")) formats = e;
    if (e->accessibleName() == QStringLiteral("Filename (or mask):")) path = e;
  }
  ASSERT_NE(formats, nullptr);
  ASSERT_NE(path, nullptr);
  EXPECT_TRUE(formats->isReadOnly());
  // Just the start is compared, so that further registered decoders do not break the test.
  EXPECT_TRUE(formats->text().startsWith(QStringLiteral("*.rle *.dib, *.pcx")));
  EXPECT_EQ(Find<QLabel>(QStringLiteral("Source")), nullptr);

  Type(path, QStringLiteral("/pics/*.jpg"));
  EXPECT_STREQ(r.Path, "/pics/*.jpg");

  // "Strength" stands apart below the six picture rows.
  const int last = RowOf(5).name->geometry().bottom();
  const int strength = RowOf(9).name->geometry().top();
  // Slot 9 sits in grid row 7 and row 6 stays empty, so the gap has to be larger than a whole row.
  EXPECT_GT(strength - last, RowOf(5).name->height());

  QStringList seen_filters;
  // Takes the place of the file dialog, which would wait for a user. The picks are built from the
  // folder passed in, so the mask checked below also proves that the dialog would have opened in
  // the path's folder.
  page.SetPicturePicker([&](const QString& folder, const QString&, const QStringList& filters) {
    seen_filters = filters;
    return QStringList{folder + QStringLiteral("/a.jpg"), folder + QStringLiteral("/b.jpg")};
  });
  fs::create_directories(root_ / "pics");
  path->setText(QString::fromStdString((root_ / "pics").string()));
  // setText does not emit textEdited, as Qt keeps that signal for changes by the user. Without
  // this line the record would still hold the old path when Browse reads it.
  Q_EMIT path->textEdited(path->text());
  Find<QPushButton>(QStringLiteral("Browse"))->click();
  ASSERT_FALSE(seen_filters.isEmpty());
  EXPECT_TRUE(seen_filters.front().startsWith(QStringLiteral("Graphics files (*.bmp *.pcx")));
  // Two files with the same extension turn into one mask, and box and record must agree on it.
  EXPECT_EQ(std::string(r.Path), (root_ / "pics" / "*.jpg").string());
  EXPECT_EQ(path->text().toStdString(), (root_ / "pics" / "*.jpg").string());

  Find<QPushButton>(QStringLiteral("Reset Bitmap Controls"))->click();
  EXPECT_EQ(path->text(), QString());
  EXPECT_STREQ(r.Path, "");
}

// The captions contain the module's name, so finding the buttons also checks how their texts are
// put together.
TEST_F(ModulePageTest, RandomPageTestsAndHelp) {
  Open(ModuleId::Random);
  Find<QPushButton>(QStringLiteral("Test Random Settings"))->click();
  Find<QPushButton>(QStringLiteral("Test All Settings"))->click();
  Find<QPushButton>(QStringLiteral("Help"))->click();
  // The module's own test is asked for by its index, the test of all modules by -1.
  EXPECT_EQ(host_.tested, (std::vector<int>{engine::Index(ModuleId::Random), -1}));
  EXPECT_EQ(host_.help, std::vector<HelpTopic>{HelpTopic::Module});
}

// Without plug-in files the notice takes the place of the rows. The buttons and the check box stay
// in view but disabled.
TEST_F(ModulePageTest, PlugInWithoutFilesShowsTheNotice) {
  ModulePage& page = Open(ModuleId::PlugIn);
  EXPECT_TRUE(page.Rows().empty());
  EXPECT_TRUE(Shown(Find<QLabel>(QString::fromUtf8(kNoPluginsNotice))));
  EXPECT_FALSE(Find<QPushButton>(QStringLiteral("Reset PlugIn Controls"))->isEnabled());
  EXPECT_FALSE(Find<QPushButton>(QStringLiteral("Test PlugIn Settings"))->isEnabled());
  EXPECT_FALSE(Find<QPushButton>(QStringLiteral("&About Plug-In"))->isEnabled());
  EXPECT_FALSE(page.findChild<QCheckBox*>()->isEnabled());
}

// Goes from a file that cannot be loaded to a working plug-in on one open page, so the rows have
// to be built anew while the page lives. Rows looked up before the second OnShown would no longer
// be valid.
TEST_F(ModulePageTest, PlugInShowsTheLoadedControlsAndItsAbout) {
  const fs::path folder = PluginFolder();
  fs::copy_file(fs::path(MORVA_BINARY_DIR) / "plugins" / "test_probe.so", folder / "test_probe.so");
  std::ofstream(folder / "broken.so") << "text";
  auto& r = engine::Module(ModuleId::PlugIn);
  std::strcpy(r.PluginPath, "broken.so");
  Open(ModuleId::PlugIn);
  ASSERT_EQ(host_.messages.size(), 1u);
  EXPECT_NE(host_.messages[0].find("broken.so"), std::string::npos);
  EXPECT_TRUE(page_->Rows().empty());

  // The Edit Displays page picks another plug-in; the next activation shows it.
  std::strcpy(r.PluginPath, "test_probe.so");
  page_->OnShown();
  // Still the one message about broken.so; the good plug-in adds none.
  EXPECT_EQ(host_.messages.size(), 1u);
  std::vector<int> built;
  for (const auto& row : page_->Rows()) built.push_back(row.slot);
  EXPECT_EQ(built, (std::vector<int>{0, 3, 9, 29}));
  EXPECT_EQ(RowOf(0).name->text(), QStringLiteral("Alpha"));
  EXPECT_NE(Find<QLabel>(QStringLiteral("Page 1 of 3")), nullptr);
  // The probe gives slot 3 no name, so the accessible name falls back to the slot number.
  EXPECT_EQ(RowOf(3).value->accessibleName(), QStringLiteral("Plug-In: Control 3"));

  RowOf(0).low->setValue(20);
  EXPECT_EQ(r.RangeLo[0], 20);

  QPushButton* about = Find<QPushButton>(QStringLiteral("&About Plug-In"));
  ASSERT_TRUE(about->isEnabled());
  about->click();
  // RTLD_NOLOAD yields a handle only if the library is already loaded. That makes this the very
  // instance the page uses, with its counters, and not a second copy with fresh ones.
  void* handle = ::dlopen((folder / "test_probe.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(handle, nullptr);
  void* sym = ::dlsym(handle, "TestPluginStateOf");
  ::dlclose(handle);
  // The symbol remains usable after dlclose, which drops just the reference taken here; the page
  // still has the plug-in bound.
  ASSERT_NE(sym, nullptr);
  int32_t* (*state)();
  // Copies the bytes because C++ does not guarantee a cast from an object pointer to a function
  // pointer.
  std::memcpy(&state, &sym, sizeof state);
  // aboutCalls follows 6 define results and 5 counters in the probe's state.
  struct Probe {
    // Order and types must match the probe's own state exactly, as the memory is read through this
    // layout. A field added there has to be added here too, or aboutCalls reads something else.
    int32_t registered;
    void* callbacks[10];
    const void* draw;
    int32_t defineResults[6];
    int32_t defineControlsCalls, preInitializeCalls, initializeCalls, drawCalls, closeCalls, aboutCalls;
  };
  EXPECT_EQ(reinterpret_cast<Probe*>(state())->aboutCalls, 1);
}

// Covers a paged module, the slide show, the Random page and a loaded plug-in. Each widget that
// can be reached with Tab must have an accessible name and be part of the focus chain.
TEST_F(ModulePageTest, EveryControlIsNamedAndOnTheTabChain) {
  const fs::path folder = PluginFolder();
  fs::copy_file(fs::path(MORVA_BINARY_DIR) / "plugins" / "test_probe.so", folder / "test_probe.so");
  std::strcpy(engine::Module(ModuleId::PlugIn).PluginPath, "test_probe.so");
  for (ModuleId id : {ModuleId::Star, ModuleId::Bitmap, ModuleId::Random, ModuleId::PlugIn}) {
    SCOPED_TRACE(engine::Index(id));
    ModulePage& page = Open(id);
    std::vector<QWidget*> chain;
    // The chain is a ring, so any widget can be the start, and coming back to it means that all
    // were visited. The guard ends the walk should the ring never lead back here.
    QWidget* first = page.findChildren<QWidget*>().front();
    QWidget* w = first;
    for (int guard = 0; guard < 2000; ++guard) {
      chain.push_back(w);
      w = w->nextInFocusChain();
      if (w == first) break;
    }
    for (QWidget* c : page.findChildren<QWidget*>()) {
      // Hidden widgets, such as rows on other pages or the range of a "Set" control, cannot be
      // reached with Tab.
      if (!c->isVisible() || !(c->focusPolicy() & Qt::TabFocus)) continue;
      // A spin box contains a line edit of its own; the name belongs to the spin box around it.
      if (c->parentWidget() && qobject_cast<QSpinBox*>(c->parentWidget())) continue;  // the box inside
      EXPECT_FALSE(c->accessibleName().isEmpty()) << c->metaObject()->className();
      EXPECT_NE(std::find(chain.begin(), chain.end(), c), chain.end()) << c->accessibleName().toStdString();
    }
  }
  Open(ModuleId::Star);
  // The form is module name, colon and control name, followed by the part of the row where one is
  // needed.
  EXPECT_EQ(RowOf(9).value->accessibleName(), QStringLiteral("Star: Strength"));
  EXPECT_EQ(RowOf(9).source->accessibleName(), QStringLiteral("Star: Strength source"));
}

TEST_F(ModulePageTest, LayoutHoldsAtNormalAndDoubleTextSize) {
  // The font belongs to the whole application, so it is put back at the end for the tests that
  // follow.
  const QFont normal = QApplication::font();
  for (double scale : {1.0, 2.0}) {
    SCOPED_TRACE(scale);
    QFont f = normal;
    // Scaled from the saved font and not from the current one, so that the factors do not multiply
    // from pass to pass.
    f.setPointSizeF(normal.pointSizeF() * scale);
    QApplication::setFont(f);
    ModulePage& page = Open(ModuleId::Star);
    // Lets pending layout requests run first; the positions read below would otherwise be stale.
    QApplication::processEvents();
    std::vector<QWidget*> shown;
    for (const auto& row : page.Rows())
      for (QWidget* w : std::initializer_list<QWidget*>{row.name, row.value, row.value_box, row.low, row.low_box,
                                                        row.high, row.high_box, row.sense, row.source})
        if (w->isVisible()) shown.push_back(w);
    ASSERT_FALSE(shown.empty());
    for (size_t i = 0; i < shown.size(); ++i) {
      // Positions are relative to each widget's parent, so they are mapped to the page before
      // being compared.
      const QRect a(shown[i]->mapTo(&page, QPoint(0, 0)), shown[i]->size());
      EXPECT_TRUE(page.rect().contains(a));
      // Starts behind i, so each pair is checked once and no widget is compared with itself.
      for (size_t j = i + 1; j < shown.size(); ++j) {
        const QRect b(shown[j]->mapTo(&page, QPoint(0, 0)), shown[j]->size());
        EXPECT_FALSE(a.intersects(b)) << shown[i]->accessibleName().toStdString() << " / "
                                      << shown[j]->accessibleName().toStdString();
      }
    }
    for (const auto& row : page.Rows()) {
      // Names on other pages are hidden and need not have a valid size.
      if (!row.name->isVisible()) continue;
      // A name narrower than its size hint would be cut off, most likely at double text size.
      EXPECT_GE(row.name->width(), row.name->sizeHint().width());
    }
    // Bigger than its size, it still lays out: the sliders take the room.
    const int slider = RowOf(0).value->width();
    page.resize(page.width() * 3 / 2, page.height());
    QApplication::processEvents();
    EXPECT_GT(RowOf(0).value->width(), slider);
  }
  QApplication::setFont(normal);
}

// The page inside the real sheet: an edit reaches the sheet's changed flag,
// the module test and, on OK, the "Scratch" display.
class SheetModulePageTest : public testing::SheetTest {
 protected:
  // The controller is made first because the sheet refers to it, and the two are attached to the
  // fake desktop before the sheet is shown. The factory returns a bare pointer, as each page
  // belongs to the Qt parent it is given.
  SettingsSheet& OpenWithModulePages() {
    controller_ = std::make_unique<SheetController>(*desktop_);
    sheet_ = std::make_unique<SettingsSheet>(*controller_, [](PageHost& host, int id, QWidget* parent) -> SettingsPage* {
      return new ModulePage(host, id, parent);
    });
    desktop_->Attach(controller_.get(), sheet_.get());
    sheet_->show();
    return *sheet_;
  }
  // Turns a module into its position among the sheet's pages, which differs from the module index;
  // -1 if it has no page.
  static int IndexOf(ModuleId id) {
    const auto& pages = SheetPages();
    for (size_t i = 0; i < pages.size(); ++i)
      if (pages[i].module_id == engine::Index(id)) return int(i);
    return -1;
  }
};

TEST_F(SheetModulePageTest, AnEditReachesTheTestAndScratch) {
  OpenWithModulePages();
  ModulePage& page = PageAt<ModulePage>(IndexOf(ModuleId::Bezier));
  ASSERT_FALSE(page.Rows().empty());
  // "Strength" is kept in the registry (a slot with registry index -1 would
  // come back with its default there).
  const ModulePage::Row* strength = nullptr;
  for (const auto& r : page.Rows())
    if (r.slot == 9) strength = &r;
  ASSERT_NE(strength, nullptr);
  const ModulePage::Row& row = *strength;
  const int slot = row.slot;
  const int32_t want = 5;
  // Opening the sheet and filling the pages with their records must not count as an edit.
  EXPECT_FALSE(controller_->SettingsChanged());
  // 5 is not the default of 1, so the slider really moves; setting the same number would emit
  // nothing.
  row.value->setValue(want);
  EXPECT_TRUE(controller_->SettingsChanged());
  EXPECT_EQ(engine::Module(ModuleId::Bezier).Value[slot], want);
  // A display keeps only the modules it uses.
  page.findChild<QCheckBox*>()->click();
  EXPECT_TRUE(engine::IsActive(ModuleId::Bezier));

  // "Test Bezier Settings" starts a saver on Bezier alone; the sheet's own
  // choice of modules stays as it was.
  for (QPushButton* b : page.findChildren<QPushButton*>())
    if (b->text() == QStringLiteral("Test Bezier Settings")) b->click();
  // The fake desktop records the start instead of running a saver.
  ASSERT_EQ(desktop_->started.size(), 1u);
  // Star was in use before the test run and must still be, although the saver was started for
  // Bezier alone.
  EXPECT_TRUE(engine::IsActive(ModuleId::Star));
  EXPECT_TRUE(engine::IsActive(ModuleId::Bezier));

  PressOk();
  EXPECT_EQ(Active(), "Scratch");
  // Spoils the value in memory, so that the 5 expected below can only come from the stored
  // display.
  engine::Module(ModuleId::Bezier).Value[slot] = 0;
  ASSERT_EQ(settings::LoadDisplay("Scratch"), 1);
  EXPECT_EQ(engine::Module(ModuleId::Bezier).Value[slot], want);
  EXPECT_TRUE(engine::IsActive(ModuleId::Bezier));
}

}  // namespace
}  // namespace morva::config
