// "Sequencer": the play list of saved displays, each with its seconds and
// clear flag, ordered or random play, and a quick preview of the display
// last clicked.
#pragma once
#include <string>
#include <vector>

#include "config/page.h"
#include "config/sequence_rows.h"
#include "config/sheet_controller.h"

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTreeWidget;

namespace morva::config {

class PreviewBox;

// Child widgets are made with a Qt parent, which deletes them; the raw pointers below own nothing.
// The controller is held by reference and must outlive the page, as the destructor still calls it.
class SequencerPage : public SettingsPage, public PreviewPage {
  Q_OBJECT
 public:
  SequencerPage(SheetController& sheet, QWidget* parent = nullptr);
  ~SequencerPage() override;

  void Load() override;
  void Store() override { StoreSequenceList(); }
  void OnAccepted() override;
  void OnShown() override;
  void OnHidden() override;
  void RestartPreview() override;
  // Not one of the overrides: the sheet calls it on this type when its window becomes active.
  void OnActivated();

  // Reads the rows from the tree, so it includes edits not yet stored.
  std::vector<SequenceRow> Rows() const;
  int PreviewChild() const { return preview_; }

  QListWidget* Available() const { return available_; }
  QTreeWidget* Selected() const { return selected_; }
  QPushButton* AddAllButton() const { return add_all_; }
  QPushButton* AddButton() const { return add_; }
  QPushButton* RemoveButton() const { return remove_; }
  QPushButton* RemoveAllButton() const { return remove_all_; }
  QPushButton* UpButton() const { return up_; }
  QPushButton* DownButton() const { return down_; }
  QLineEdit* SecondsBox() const { return seconds_; }
  QCheckBox* ClearBox() const { return clear_; }
  QCheckBox* OrderBox() const { return ordered_; }
  QLineEdit* PreviewName() const { return preview_name_; }
  QPushButton* TestButton() const { return test_; }

 private:
  void ShowSequenceList();
  void StoreSequenceList();
  // Replaces every row; a `select` outside the new rows selects nothing.
  void SetRows(const std::vector<SequenceRow>& rows, int select = -1);
  void AddRow(const std::string& name);
  void UpdateButtons();
  void StopPreview();
  void PreviewDisplay(const QString& name);

  SheetController& sheet_;
  QListWidget* available_;
  QTreeWidget* selected_;
  QPushButton *add_all_, *add_, *remove_, *remove_all_, *up_, *down_;
  QLineEdit* seconds_;
  QCheckBox* clear_;
  QCheckBox* ordered_;
  QLineEdit* preview_name_;
  PreviewBox* box_;
  QCheckBox* quick_;
  QPushButton* test_;
  // Name of the display last chosen in either list; empty when there is nothing to preview.
  std::string preview_display_;
  // Passed to the controller to start and stop the preview; -1 until one has started.
  int preview_ = -1;
  // True between OnShown and OnHidden; a preview starts only then.
  bool shown_ = false;
};

}  // namespace morva::config
