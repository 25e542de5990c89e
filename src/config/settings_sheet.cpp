/*
 * Shows one settings page at a time beside a list of page names, and ends in OK or Cancel. The row
 * in the list, the index in the stack, the slot in pages_ and the place in SheetPages() are the
 * same number, and ShowPage keeps them in step. A page is built by MakePage when it is first shown
 * and then lives as long as the sheet. Leaving a page calls its OnHidden before the next one is
 * built or shown. Accepting passes through every built page before the controller; cancelling goes
 * to the controller alone.
 */
#include "config/settings_sheet.h"

#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStackedWidget>
#include <QStyle>
#include <QVBoxLayout>

#include "config/auxiliary_page.h"
#include "config/custom_palette_page.h"
#include "config/edit_page.h"
#include "config/main_page.h"
#include "config/palette_page.h"
#include "config/placeholder_page.h"
#include "config/sequencer_page.h"
#include "config/sound_page.h"
#include "config/video_page.h"
#include "engine/controls.h"
#include "engine/module.h"
#include "block/shared_block.h"

namespace morva::config {

// The order here is the order on screen, and kMainSettingsPage is an index into it, so moving an
// entry means checking that constant. The number in an entry is the module's id, not its place:
// "Effect" stands at index 11 with id 17, and "Flow" follows at 12 with id 11. Pages without a
// module have -1.
const std::vector<PageInfo>& SheetPages() {
  static const std::vector<PageInfo> pages = {
      {"Bezier", SheetPageKind::Module, 0},    {"Cyclic", SheetPageKind::Module, 1},
      {"Pattern", SheetPageKind::Module, 2},   {"Plasma", SheetPageKind::Module, 3},
      {"Polygon", SheetPageKind::Module, 4},   {"Sphere", SheetPageKind::Module, 5},
      {"Stain", SheetPageKind::Module, 6},     {"Star", SheetPageKind::Module, 7},
      {"Vortex", SheetPageKind::Module, 8},    {"Ray", SheetPageKind::Module, 9},
      {"Whip", SheetPageKind::Module, 10},     {"Effect", SheetPageKind::Module, 17},
      {"Flow", SheetPageKind::Module, 11},     {"Random", SheetPageKind::Module, 21},
      {"Slide Show", SheetPageKind::Module, 18}, {"Line", SheetPageKind::Module, 12},
      {"Squiggle", SheetPageKind::Module, 13}, {"Plug-In", SheetPageKind::Module, 19},
      {"Wave", SheetPageKind::Module, 14},     {"Wander", SheetPageKind::Module, 15},
      {"Wipe", SheetPageKind::Module, 16},     {"Palette", SheetPageKind::Palette, -1},
      {"Custom", SheetPageKind::Custom, -1},   {"Sound", SheetPageKind::Sound, -1},
      {"Main Settings", SheetPageKind::Main, -1}, {"Auxiliary Settings", SheetPageKind::Auxiliary, -1},
      {"Edit Displays", SheetPageKind::Edit, -1}, {"Video Mode", SheetPageKind::Video, -1},
      {"Sequencer", SheetPageKind::Sequencer, 20},
  };
  return pages;
}

HelpTopic PageTopic(const PageInfo& page) {
  switch (page.kind) {
    case SheetPageKind::Module: return HelpTopic::Module;
    case SheetPageKind::Palette: return HelpTopic::Palette;
    case SheetPageKind::Custom: return HelpTopic::CustomPalette;
    case SheetPageKind::Sound: return HelpTopic::Sound;
    case SheetPageKind::Main: return HelpTopic::MainSettings;
    case SheetPageKind::Auxiliary: return HelpTopic::Auxiliary;
    case SheetPageKind::Edit: return HelpTopic::EditDisplays;
    case SheetPageKind::Video: return HelpTopic::VideoMode;
    case SheetPageKind::Sequencer: return HelpTopic::Sequencer;
  }
  // Reached only by a kind outside the enumerators above.
  return HelpTopic::Index;
}

QIcon PageIcon(const PageInfo& page, const QStyle* style) {
  struct Choice {
    const char* theme;
    QStyle::StandardPixmap fallback;
  };
  // The starting choice serves all module pages but Wipe. The style's own icon is used when the
  // theme lacks the named one.
  Choice c{"applications-graphics", QStyle::SP_FileDialogContentsView};
  switch (page.kind) {
    case SheetPageKind::Module:
      if (page.module_id == engine::Index(engine::ModuleId::Wipe))
        c = {"edit-clear", QStyle::SP_DialogResetButton};
      break;
    case SheetPageKind::Palette: c = {"preferences-desktop-color", QStyle::SP_DriveDVDIcon}; break;
    case SheetPageKind::Custom: c = {"color-picker", QStyle::SP_FileDialogDetailedView}; break;
    case SheetPageKind::Sound: c = {"audio-volume-high", QStyle::SP_MediaVolume}; break;
    case SheetPageKind::Main: c = {"preferences-desktop-screensaver", QStyle::SP_ComputerIcon}; break;
    case SheetPageKind::Auxiliary: c = {"preferences-other", QStyle::SP_FileDialogInfoView}; break;
    case SheetPageKind::Edit: c = {"document-edit", QStyle::SP_FileDialogListView}; break;
    case SheetPageKind::Video: c = {"video-display", QStyle::SP_DesktopIcon}; break;
    case SheetPageKind::Sequencer: c = {"media-playlist-repeat", QStyle::SP_MediaSkipForward}; break;
  }
  return QIcon::fromTheme(QString::fromLatin1(c.theme), style->standardIcon(c.fallback));
}

SettingsSheet::SettingsSheet(SheetController& controller, ModulePageFactory module_pages, QWidget* parent)
    : QDialog(parent),
      controller_(controller),
      module_pages_(std::move(module_pages)),
      list_(new QListWidget(this)),
      stack_(new QStackedWidget(this)),
      buttons_(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help,
                                    this)),
      pages_(SheetPages().size(), nullptr) {
  // The block may be absent; the caption is then made from version 0 and 0.
  const link::SharedBlock* block = engine::CurrentSharedBlock();
  setWindowTitle(QString::fromStdString(SheetCaption(block ? link::Load(block->PlayerMajorVersion) : 0,
                                                     block ? link::Load(block->PlayerMinorVersion) : 0)));
  setWindowIcon(QIcon::fromTheme(QStringLiteral("preferences-desktop-screensaver"),
                                 style()->standardIcon(QStyle::SP_ComputerIcon)));
  setSizeGripEnabled(true);
  setWindowFlag(Qt::WindowMaximizeButtonHint, true);

  list_->setAccessibleName(QStringLiteral("Pages"));
  list_->setIconSize(QSize(24, 24));
  list_->setUniformItemSizes(true);
  for (const PageInfo& p : SheetPages()) {
    auto* item = new QListWidgetItem(PageIcon(p, style()), QString::fromLatin1(p.title), list_);
    item->setData(Qt::AccessibleTextRole, QString::fromLatin1(p.title));
  }
  list_->setMinimumWidth(list_->sizeHintForColumn(0) + 2 * list_->frameWidth() + 24);
  list_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
  // An empty widget holds each page's place, so stack indexes are right before any page is built.
  // MakePage replaces them one by one.
  for (int i = 0; i < int(pages_.size()); ++i) stack_->addWidget(new QWidget(stack_));

  for (auto [button, name] : {std::pair{QDialogButtonBox::Ok, "OK"}, std::pair{QDialogButtonBox::Cancel, "Cancel"},
                              std::pair{QDialogButtonBox::Help, "Help"}})
    buttons_->button(button)->setAccessibleName(QString::fromLatin1(name));
  connect(buttons_, &QDialogButtonBox::accepted, this, &SettingsSheet::accept);
  connect(buttons_, &QDialogButtonBox::rejected, this, &SettingsSheet::reject);
  auto help = [this] {
    if (current_ >= 0) controller_.ShowHelp(PageTopic(SheetPages()[current_]));
  };
  connect(buttons_, &QDialogButtonBox::helpRequested, this, help);
  auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
  connect(f1, &QShortcut::activated, this, help);
  auto* next = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_PageDown), this);
  // Wraps at both ends: with 29 pages, next from 28 gives 29 % 29 = 0, and previous from 0 gives
  // 28 % 29 = 28.
  connect(next, &QShortcut::activated, this, [this] { ShowPage((CurrentPage() + 1) % int(pages_.size())); });
  auto* previous = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_PageUp), this);
  connect(previous, &QShortcut::activated, this,
          [this] { ShowPage((CurrentPage() + int(pages_.size()) - 1) % int(pages_.size())); });
  connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
    if (row >= 0) ShowPage(row);
  });
  // Assistive technology chooses a page by selecting its entry, which moves
  // the selection but not the current row.
  connect(list_, &QListWidget::itemSelectionChanged, this, [this] {
    const QModelIndexList rows = list_->selectionModel()->selectedRows();
    // One click can raise both this signal and the one above; the second call finds the page
    // already current and returns.
    if (rows.size() == 1) ShowPage(rows.front().row());
  });

  auto* body = new QHBoxLayout;
  body->addWidget(list_);
  body->addWidget(stack_, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(body, 1);
  layout->addWidget(buttons_);

  // The callback holds `this`, so the destructor has to take it back.
  controller_.SetStorePages([this] { StorePages(); });
  ShowPage(kMainSettingsPage);
  // Room for the page's text without scrolling, within the screen.
  QSize size = sizeHint().expandedTo(QSize(860, 600));
  // The upper limit wins over the minimum: on an available area of 900 by 700 the limit is 810 by
  // 630, so 860 by 600 becomes 810 by 600.
  if (const QScreen* screen = this->screen()) size = size.boundedTo(screen->availableGeometry().size() * 9 / 10);
  resize(size);
  list_->setFocus();
}

SettingsSheet::~SettingsSheet() {
  // The controller outlives the sheet, so its links to the sheet and its pages are cut first.
  controller_.SetStorePages({});
  controller_.SetPreviewPage(nullptr);
  // Pages stop their previews as they go.
  for (SettingsPage*& p : pages_) {
    // Pages are deleted here while the sheet's members still exist, not later by the base class. A
    // deleted child leaves its parent, so Qt does not delete it twice.
    delete p;
    p = nullptr;
  }
}

int SettingsSheet::CurrentPage() const { return current_; }

SettingsPage* SettingsSheet::MakePage(int index) {
  const PageInfo& info = SheetPages()[index];
  SettingsPage* page = nullptr;
  switch (info.kind) {
    case SheetPageKind::Main: page = new MainPage(controller_); break;
    case SheetPageKind::Edit: page = new EditPage(controller_); break;
    case SheetPageKind::Sequencer: page = new SequencerPage(controller_); break;
    case SheetPageKind::Palette: page = new PalettePage(controller_); break;
    case SheetPageKind::Custom: page = new CustomPalettePage(controller_); break;
    case SheetPageKind::Sound: page = new SoundPage(controller_); break;
    case SheetPageKind::Auxiliary: page = new AuxiliaryPage(controller_); break;
    case SheetPageKind::Video: page = new VideoPage(controller_); break;
    case SheetPageKind::Module:
      // The factory may be empty or return null; the placeholder page below then takes the slot.
      if (module_pages_) page = module_pages_(controller_, info.module_id, nullptr);
      break;
    default: break;
  }
  if (!page) page = new PlaceholderPage(controller_, QString::fromLatin1(info.title), PageTopic(info));
  page->setAccessibleName(QString::fromLatin1(info.title));
  QWidget* old = stack_->widget(index);
  // Inserting first pushes the old widget to index + 1, and removing it moves the later pages
  // back, so every other index is unchanged. removeWidget does not delete, hence the delete.
  stack_->insertWidget(index, page);
  stack_->removeWidget(old);
  delete old;
  page->Load();
  // Tab goes from the page list through the page, then to OK, Cancel, Help.
  std::vector<QWidget*> chain{list_};
  // The focus chain is a ring, so the walk ends when it is back at the page. The widgets are
  // gathered before setTabOrder relinks that same chain.
  for (QWidget* w = page->nextInFocusChain(); w && w != page; w = w->nextInFocusChain())
    if (page->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus)) chain.push_back(w);
  chain.push_back(buttons_->button(QDialogButtonBox::Ok));
  for (std::size_t i = 1; i < chain.size(); ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);
  return page;
}

void SettingsSheet::ShowPage(int index) {
  if (index < 0 || index >= int(pages_.size()) || index == current_) return;
  // The page being left stores its edits before the next one is built and loaded, so the new page
  // can read them.
  if (current_ >= 0 && pages_[current_]) pages_[current_]->OnHidden();
  if (!pages_[index]) pages_[index] = MakePage(index);
  current_ = index;
  stack_->setCurrentIndex(index);
  {
    // Without the blocker the row change would call ShowPage from within itself.
    const QSignalBlocker quiet(list_);
    list_->setCurrentRow(index);
  }
  pages_[index]->OnShown();
}

void SettingsSheet::StorePages() {
  // Slots of pages never shown are null and have no edits to store.
  for (SettingsPage* p : pages_)
    if (p) p->Store();
}

void SettingsSheet::accept() {
  if (closing_) return;
  // Set before anything else, so a second accept, a reject or a window activation during closing
  // does nothing.
  closing_ = true;
  // Pages write their values first, so that they are in place when the controller accepts.
  for (SettingsPage* p : pages_)
    if (p) p->OnAccepted();
  controller_.Accept();
  QDialog::accept();
}

void SettingsSheet::reject() {
  if (closing_) return;
  closing_ = true;
  // The pages are not told; their previews end when the destructor deletes them.
  controller_.Cancel();
  QDialog::reject();
}

void SettingsSheet::closeEvent(QCloseEvent* event) {
  // Closing the window counts as Cancel. After accept() the guard makes this return at once, so
  // accepted settings are not cancelled.
  reject();
  event->accept();
}

void SettingsSheet::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  // Goes on only when the window has just become active, not when it loses activation or is
  // closing.
  if (event->type() != QEvent::ActivationChange || !isActiveWindow() || closing_) return;
  controller_.EndTest();
  // A video test's mode is undone whichever page is shown now.
  for (SettingsPage* p : pages_)
    if (auto* video = dynamic_cast<VideoPage*>(p)) video->OnActivated();
  if (current_ < 0 || !pages_[current_]) return;
  // Unlike the video page, these two are told only while they are the page on show.
  if (auto* main = dynamic_cast<MainPage*>(pages_[current_])) main->OnActivated();
  if (auto* seq = dynamic_cast<SequencerPage*>(pages_[current_])) seq->OnActivated();
}

}  // namespace morva::config
