// The settings window: the pages as a list with icons down the side and the
// page area beside it, OK, Cancel and Help. Pages are made when first shown.
#pragma once
#include <QDialog>
#include <QIcon>
#include <functional>
#include <vector>

#include "config/page.h"
#include "config/sheet_controller.h"

class QDialogButtonBox;
class QListWidget;
class QStackedWidget;

namespace morva::config {

enum class SheetPageKind { Module, Palette, Custom, Sound, Main, Auxiliary, Edit, Video, Sequencer };

struct PageInfo {
  const char* title;
  SheetPageKind kind;
  int module_id;  // module pages; -1 otherwise
};

// The 29 pages in their order.
const std::vector<PageInfo>& SheetPages();
inline constexpr int kMainSettingsPage = 24;
HelpTopic PageTopic(const PageInfo& page);
// A freedesktop icon name with a fallback drawn by the program's style.
QIcon PageIcon(const PageInfo& page, const QStyle* style);

// Makes the page of a module tab; null for the sheet's own placeholder.
using ModulePageFactory = std::function<SettingsPage*(PageHost& host, int module_id, QWidget* parent)>;

class SettingsSheet : public QDialog {
  Q_OBJECT
 public:
  SettingsSheet(SheetController& controller, ModulePageFactory module_pages = {}, QWidget* parent = nullptr);
  ~SettingsSheet() override;

  // Shows page `index`, making it first if needed.
  void ShowPage(int index);
  int CurrentPage() const;
  // The page, or null when it was not made yet.
  SettingsPage* Page(int index) const { return pages_[index]; }
  QListWidget* PageList() const { return list_; }
  QDialogButtonBox* Buttons() const { return buttons_; }

  void accept() override;
  void reject() override;

 protected:
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  SettingsPage* MakePage(int index);
  void StorePages();

  SheetController& controller_;
  ModulePageFactory module_pages_;
  QListWidget* list_;
  QStackedWidget* stack_;
  QDialogButtonBox* buttons_;
  std::vector<SettingsPage*> pages_;
  int current_ = -1;
  bool closing_ = false;
};

}  // namespace morva::config
