// "Edit Displays": which modules make up the display, "clear first", the
// plug-in, and saving, deleting, exporting and importing displays.
#pragma once
#include <QStringList>
#include <functional>

#include "config/page.h"
#include "config/sheet_controller.h"
#include "engine/module.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace morva::config {

class EditPage : public SettingsPage, public DisplayListView {
  Q_OBJECT
 public:
  EditPage(SheetController& sheet, QWidget* parent = nullptr);
  ~EditPage() override;

  void Load() override;
  void Store() override { ReadModuleChecks(); }
  void OnAccepted() override { ReadModuleChecks(); }
  void OnShown() override;
  void OnHidden() override { ReadModuleChecks(); }
  void RefillDisplays() override;

  // The file dialogs, replaceable for tests: the files to import, and the
  // file to export to (empty: cancelled).
  std::function<QStringList()> choose_import;
  std::function<QString(const QString& proposed)> choose_export;

  QCheckBox* ModuleBox(int module_id) const { return modules_[module_id]; }
  QCheckBox* ClearFirstBox() const { return clear_; }
  QComboBox* Displays() const { return displays_; }
  QComboBox* Plugins() const { return plugins_; }
  QPushButton* SaveButton() const { return save_; }
  QPushButton* DeleteButton() const { return delete_; }
  QPushButton* ExportButton() const { return export_; }
  QPushButton* ImportButton() const { return import_; }
  QPushButton* AboutButton() const { return about_; }
  QLabel* SyncText() const { return sync_text_; }

 private:
  void ShowEditSettings();
  void ReadModuleChecks();
  void ShowSyncIndicator();
  void UpdateSave();

  SheetController& sheet_;
  QCheckBox* modules_[engine::kModuleCount] = {};
  QCheckBox* clear_;
  QComboBox* displays_;
  QPushButton* save_;
  QPushButton* delete_;
  QPushButton* export_;
  QPushButton* import_;
  QLabel* sync_icon_;
  QLabel* sync_text_;
  QLabel* plugin_label_;
  QComboBox* plugins_;
  QPushButton* about_;
  bool have_plugins_ = false;
};

}  // namespace morva::config
