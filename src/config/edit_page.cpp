/*
 * Shows the active display's settings in check boxes and lists, and writes the user's changes back
 * to the engine's module flags and the clear-first setting. Toggles flow out through
 * ReadModuleChecks, which also runs before the sheet saves, exports or tests, so those work on
 * what the boxes show. ShowEditSettings carries the same state the other way, with signals blocked
 * so that showing a value is not taken for an edit. Load has to come first for plug-ins: it fills
 * their list and sets have_plugins_, which later refreshes rely on. The sheet knows the page as a
 * display view from construction to destruction.
 */
#include "config/edit_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QVBoxLayout>
#include <cstring>

#include "config/widgets.h"
#include "link/plugin_host.h"
#include "settings/display_import.h"
#include "settings/options.h"
#include "settings/registry.h"

namespace morva::config {

namespace {

using engine::ModuleId;

QString Q(const std::string& s) { return QString::fromStdString(s); }
const QString kFilter = QStringLiteral("Display files (*.MRV)");

// The id, not the place in the table, is the index into modules_; the two differ at the end, where
// id 16 comes last.
struct ModuleBoxText {
  int id;
  const char* text;
};
// In the order the page lays them out.
constexpr ModuleBoxText kModuleBoxes[] = {
    {0, "Bezier"},  {1, "Cyclic"}, {2, "Pattern"}, {3, "Plasma"},  {4, "Polygon"},   {5, "Sphere"},
    {6, "Stain"},   {7, "Star"},   {8, "Vortex"},  {9, "Ray"},     {10, "Whip"},     {11, "Flow"},
    {12, "Line"},   {13, "Squiggle"}, {14, "Wave"}, {15, "Wander"}, {17, "Effect"},  {18, "Slide Show"},
    {19, "Plug-In"}, {20, "Sequencer"}, {21, "Random"}, {16, "Enable Wipe Effects"},
};

// Copies at most size - 1 bytes and terminates the result: with size 4, "abcdef" becomes "abc".
// The size must be at least 1, since size - 1 would wrap round for 0.
void CopyText(char* to, std::size_t size, const std::string& from) {
  const std::size_t n = std::min(from.size(), size - 1);
  std::memcpy(to, from.data(), n);
  to[n] = '\0';
}

}  // namespace

// Builds and connects the widgets but shows no settings yet; that waits for Load or OnShown.
// Passing this as parent leaves the deletion of the widgets to Qt.
EditPage::EditPage(SheetController& sheet, QWidget* parent)
    : SettingsPage(sheet, parent),
      sheet_(sheet),
      clear_(new QCheckBox(QStringLiteral("Clear the screen before running this display"), this)),
      displays_(new QComboBox(this)),
      save_(new QPushButton(QStringLiteral("Save"), this)),
      delete_(new QPushButton(QStringLiteral("Delete"), this)),
      export_(new QPushButton(QStringLiteral("Save to MRV"), this)),
      import_(new QPushButton(QStringLiteral("Load MRV"), this)),
      sync_icon_(new QLabel(this)),
      sync_text_(new QLabel(this)),
      plugin_label_(new QLabel(QStringLiteral("Current Plug-In Module:"), this)),
      plugins_(new QComboBox(this)),
      about_(new QPushButton(QStringLiteral("&About Plug-In"), this)) {
  auto* intro = new QLabel(
      QStringLiteral("Use the controls here to build your own displays using the modules provided.  You "
                     "may configure the controls for the individual modules and the palette by selecting "
                     "the corresponding panel."),
      this);
  intro->setWordWrap(true);

  auto* active = new QGroupBox(QStringLiteral("Active Modules"), this);
  auto* grid = new QGridLayout(active);
  int i = 0;
  // Each module id below kModuleCount needs an entry in the table, because ShowEditSettings and
  // ReadModuleChecks use modules_ for all of them without a null test.
  for (const auto& m : kModuleBoxes) {
    auto* box = new QCheckBox(QString::fromLatin1(m.text), active);
    Name(box, box->text());
    modules_[m.id] = box;
    // The wipe box gets a row of its own across all four columns. Rounding up finds the first row
    // that is wholly free: with 21 boxes before it, i is 21 and (21 + 3) / 4 gives row 6, while
    // box 20 stands alone in row 5.
    if (m.id == engine::Index(ModuleId::Wipe)) {
      grid->addWidget(box, (i + 3) / 4, 0, 1, 4);
    } else {
      grid->addWidget(box, i / 4, i % 4);
    }
    ++i;
    // Toggled, not clicked: assistive technology toggles without a click.
    connect(box, &QCheckBox::toggled, this, [this] {
      // The flags are stored before the indicator and the Save button are updated, so that both
      // ask the sheet after the new state is in place.
      sheet_.MarkChanged();
      ReadModuleChecks();
      ShowSyncIndicator();
      UpdateSave();
    });
  }
  auto* only = new QLabel(QStringLiteral("Only those modules which are checked above will be included in "
                                         "this display.  Changes made to unchecked modules will not be "
                                         "stored or used."),
                          this);
  only->setWordWrap(true);
  Name(clear_, clear_->text());
  connect(clear_, &QCheckBox::toggled, this, [this] {
    sheet_.MarkChanged();
    ReadModuleChecks();
    ShowSyncIndicator();
    UpdateSave();
  });

  auto* saved = new QGroupBox(QStringLiteral("Saved Displays"), this);
  displays_->setEditable(true);
  // A typed name must not enter the list by itself; the entries come from the sheet alone.
  displays_->setInsertPolicy(QComboBox::NoInsert);
  Name(displays_, saved->title());
  // The field a name is typed into for Save, Delete and Save to MRV.
  Name(displays_->lineEdit(), saved->title(), QStringLiteral("display name"));
  for (QPushButton* b : {save_, delete_, export_, import_}) Name(b, b->text());
  auto* saved_layout = new QGridLayout(saved);
  saved_layout->addWidget(sync_icon_, 0, 0);
  saved_layout->addWidget(displays_, 0, 1, 1, 4);
  saved_layout->addWidget(sync_text_, 1, 0);
  saved_layout->addWidget(save_, 1, 1);
  saved_layout->addWidget(delete_, 1, 2);
  saved_layout->addWidget(export_, 1, 3);
  saved_layout->addWidget(import_, 1, 4);
  saved_layout->setColumnStretch(1, 1);
  Name(sync_text_, QStringLiteral("Sound sync"));

  Name(plugins_, plugin_label_->text());
  Name(about_, about_->text());
  plugin_label_->setBuddy(plugins_);
  auto* plugin_row = new QHBoxLayout;
  plugin_row->addWidget(plugin_label_);
  plugin_row->addWidget(plugins_, 1);
  plugin_row->addWidget(about_);

  auto* test = new QPushButton(QStringLiteral("Preview"), this);
  auto* help = new QPushButton(QStringLiteral("Help"), this);
  Name(test, test->text());
  Name(help, help->text());
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(test);
  buttons->addWidget(help);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(intro);
  layout->addWidget(active);
  layout->addWidget(only);
  layout->addWidget(clear_);
  layout->addLayout(plugin_row);
  layout->addWidget(saved);
  layout->addStretch();
  layout->addLayout(buttons);

  // The click handlers call through these members, so a replacement set after construction takes
  // effect at the next click.
  choose_import = [this] {
    return QFileDialog::getOpenFileNames(this, QStringLiteral("Load MRV"), QString(), kFilter);
  };
  choose_export = [this](const QString& proposed) {
    return QFileDialog::getSaveFileName(this, QStringLiteral("Save to MRV"), proposed, kFilter);
  };

  // The activated signal comes only from a choice by the user, so refilling the list in code does
  // not select a display again.
  connect(displays_, &QComboBox::activated, this, [this](int index) {
    if (index < 0) return;
    sheet_.SelectDisplay(displays_->itemText(index).toStdString());
    ShowEditSettings();
    UpdateSave();
  });
  connect(plugins_, &QComboBox::activated, this, [this](int index) {
    if (index < 0) return;
    // The list text is cut down to the plug-in's name, and that one form is both loaded and
    // recorded.
    const std::string name = settings::CutDisplayName(plugins_->itemText(index).toStdString());
    auto& record = engine::Module(ModuleId::PlugIn);
    const auto result = link::LoadPlugin(record, name);
    if (!result.ok) sheet_.ShowMessage(result.caption, result.message);
    // Recorded even when the load failed, so the record still names the user's choice after the
    // message.
    CopyText(record.PluginPath, sizeof record.PluginPath, name);
    sheet_.MarkChanged();
    UpdateSave();
  });
  connect(save_, &QPushButton::clicked, this, [this] {
    // Brings the flags up to date with the boxes before the sheet saves them.
    ReadModuleChecks();
    (void)sheet_.SaveNamedDisplay(displays_->currentText().toStdString());
    UpdateSave();
  });
  connect(delete_, &QPushButton::clicked, this, [this] {
    // Refreshed only after a real deletion. A refill replaces the edit field's text, so otherwise
    // the name typed by the user stays there.
    if (sheet_.DeleteNamedDisplay(displays_->currentText().toStdString())) ShowEditSettings();
    UpdateSave();
  });
  connect(export_, &QPushButton::clicked, this, [this] {
    const std::string name = displays_->currentText().toStdString();
    // "Scratch" serves only to propose a file name when the field is empty; the export itself
    // still receives the name as typed.
    const QString path = choose_export(Q(settings::ExportFileName(name.empty() ? "Scratch" : name)));
    if (path.isEmpty()) return;
    ReadModuleChecks();
    (void)sheet_.ExportNamedDisplay(name, path.toStdString());
    UpdateSave();
  });
  connect(import_, &QPushButton::clicked, this, [this] {
    const QStringList files = choose_import();
    std::vector<std::string> paths;
    for (const QString& f : files) paths.push_back(f.toStdString());
    // No files means the dialog was cancelled, and then the sheet is not asked to import.
    if (!paths.empty() && sheet_.ImportDisplays(paths)) ShowEditSettings();
    UpdateSave();
  });
  connect(test, &QPushButton::clicked, this, [this] {
    ReadModuleChecks();
    sheet_.TestSettings();
  });
  connect(about_, &QPushButton::clicked, this, [this] {
    (void)link::ShowPluginAbout(engine::Module(ModuleId::PlugIn));
  });
  connect(help, &QPushButton::clicked, this, [this] { sheet_.ShowHelp(HelpTopic::EditDisplays); });
  // Registered last, when the widgets a refill touches exist.
  sheet_.AddDisplayView(this);
}

// Takes the page out of the sheet's views, which would otherwise keep a pointer to a destroyed
// object.
EditPage::~EditPage() { sheet_.RemoveDisplayView(this); }

// Fills the plug-in list before ShowEditSettings, which selects an entry in it.
void EditPage::Load() {
  RefillDisplays();
  have_plugins_ = !link::PluginFiles().empty();
  auto& record = engine::Module(ModuleId::PlugIn);
  if (have_plugins_) {
    const QSignalBlocker quiet(plugins_);
    plugins_->clear();
    const link::PluginList list = link::ListPlugins(record);
    for (const auto& n : list.names) plugins_->addItem(Q(n));
    plugins_->setCurrentIndex(list.selected);
  }
  for (QWidget* w : {static_cast<QWidget*>(plugins_), static_cast<QWidget*>(plugin_label_),
                     static_cast<QWidget*>(modules_[engine::Index(ModuleId::PlugIn)]),
                     static_cast<QWidget*>(about_)})
    w->setEnabled(have_plugins_);
  ShowEditSettings();
  // With the module inactive, ShowEditSettings has selected the first entry, so that plug-in is
  // loaded into the record and matches the list. An empty list has index -1 and loads nothing.
  if (have_plugins_ && !engine::IsActive(ModuleId::PlugIn) && plugins_->currentIndex() >= 0) {
    const auto result = link::LoadPlugin(record, settings::CutDisplayName(plugins_->currentText().toStdString()));
    if (!result.ok) sheet_.ShowMessage(result.caption, result.message);
  }
  UpdateSave();
}

// Reads the settings again, as they may have changed while another page was in front.
void EditPage::OnShown() {
  UpdateSave();
  ShowEditSettings();
}

// Replaces the whole list and selects the active display. When none is active the index is
// negative, and the edit field is emptied so that no old name is left for Save or Delete to act
// on.
void EditPage::RefillDisplays() {
  const QSignalBlocker quiet(displays_);
  displays_->clear();
  const auto names = sheet_.Displays();
  for (const auto& n : names) displays_->addItem(Q(n));
  const int index = SheetController::ActiveIndex(names);
  displays_->setCurrentIndex(index);
  if (index < 0) displays_->setEditText(QString());
}

// The blockers are essential here. A toggled signal would run ReadModuleChecks halfway through the
// loop and store the boxes not yet updated over the flags still to be shown, besides marking the
// display as changed.
void EditPage::ShowEditSettings() {
  for (int m = 0; m < engine::kModuleCount; ++m) {
    const QSignalBlocker quiet(modules_[m]);
    modules_[m]->setChecked(engine::ActiveModules[m].load() != 0);
  }
  {
    const QSignalBlocker quiet(clear_);
    clear_->setChecked(settings::ClearFirst.load() != 0);
  }
  RefillDisplays();
  if (have_plugins_) {
    const QSignalBlocker quiet(plugins_);
    const auto& record = engine::Module(ModuleId::PlugIn);
    // The first entry is the fallback when the module is inactive, its record names no plug-in, or
    // the named one is not in the list.
    int index = 0;
    if (engine::IsActive(ModuleId::PlugIn) && record.PluginPath[0] != '\0') {
      const int found = plugins_->findText(QString::fromLocal8Bit(record.PluginPath));
      if (found >= 0) index = found;
    }
    plugins_->setCurrentIndex(plugins_->count() ? index : -1);
  }
  ShowSyncIndicator();
}

// Stores every box, not just the one toggled, so the boxes must already show the current state
// when this is called.
void EditPage::ReadModuleChecks() {
  for (int m = 0; m < engine::kModuleCount; ++m) engine::ActiveModules[m].store(modules_[m]->isChecked() ? 1 : 0);
  settings::ClearFirst.store(clear_->isChecked() ? 1 : 0);
}

void EditPage::ShowSyncIndicator() {
  const bool sync = sheet_.SoundSync();
  const QIcon icon = sync ? QIcon::fromTheme(QStringLiteral("audio-volume-high"),
                                             style()->standardIcon(QStyle::SP_MediaVolume))
                          : QIcon::fromTheme(QStringLiteral("audio-volume-muted"),
                                             style()->standardIcon(QStyle::SP_MediaVolumeMuted));
  // The style's own icon stands in when the desktop theme has none of that name.
  sync_icon_->setPixmap(icon.pixmap(24, 24));
  sync_text_->setText(sync ? QStringLiteral("Sync") : QStringLiteral("No Sync"));
  // A pixmap has no text for a screen reader, so the icon borrows the label's words.
  sync_icon_->setAccessibleName(sync_text_->text());
}

// Called after each action that may have changed or saved something, since the sheet alone knows
// whether changes are pending.
void EditPage::UpdateSave() { save_->setEnabled(sheet_.SettingsChanged()); }

}  // namespace morva::config
