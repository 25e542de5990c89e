// One page for every module tab: its control rows are built at run time
// from the module's control slots. The Slide Show page adds the picture file
// box; the Plug-In page shows whatever the loaded plug-in defines and its
// about box. The rules live in ModulePageLogic; this class draws and forwards.
#pragma once
#include <QStringList>

#include <functional>
#include <vector>

#include "config/module_page_logic.h"
#include "config/page.h"

class QCheckBox;
class QComboBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QShowEvent;
class QSpinBox;
class QToolButton;

namespace morva::config {

class ModulePage : public SettingsPage {
 public:
  ModulePage(PageHost& host, int module_id, QWidget* parent = nullptr);
  ~ModulePage() override;

  // Shows the record's settings; rebuilds the rows when the defined slots
  // changed (another plug-in, another display). A page never shown yet
  // builds its rows when it is first shown.
  void Load() override;
  // Every edit is in the record already; a number still being typed is
  // taken as it stands.
  void Store() override;
  // The page became the current one: Plug-In binds its plug-in and rebuilds.
  void OnShown() override;

  ModulePageLogic& Logic() { return logic_; }

  // The picture dialog: (folder, file name, filters) -> the files picked,
  // none when cancelled. Replaceable so the page can be driven headless.
  using PicturePicker =
      std::function<QStringList(const QString& folder, const QString& file, const QStringList& filters)>;
  void SetPicturePicker(PicturePicker picker) { picker_ = std::move(picker); }

  // The widgets of one control row, for the tests and the screen reader.
  struct Row {
    int slot = -1;
    QLabel* name = nullptr;
    QSlider* value = nullptr;
    QLineEdit* value_box = nullptr;
    QSlider* low = nullptr;
    QLineEdit* low_box = nullptr;
    QSlider* high = nullptr;
    QLineEdit* high_box = nullptr;
    QSpinBox* sense = nullptr;
    QComboBox* source = nullptr;
  };
  const std::vector<Row>& Rows() const { return rows_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void Fill();
  void BuildRows();
  void Refresh();
  void RefreshRow(const Row& row);
  void ApplyTexts();
  void ChainFocus();
  void Browse();
  QStringList PickPictures(const QString& folder, const QString& file, const QStringList& filters);

  ModulePageLogic logic_;
  PicturePicker picker_;
  std::vector<Row> rows_;
  std::vector<int> built_slots_;
  bool loaded_ = false;

  QGroupBox* group_ = nullptr;
  QLineEdit* formats_ = nullptr;
  QLineEdit* path_ = nullptr;
  QPushButton* browse_ = nullptr;
  QToolButton* prev_ = nullptr;
  QToolButton* next_ = nullptr;
  QLabel* pager_text_ = nullptr;
  QLabel* source_heading_ = nullptr;
  QWidget* rows_box_ = nullptr;
  QGridLayout* grid_ = nullptr;
  QLabel* notice_ = nullptr;
  QCheckBox* in_use_ = nullptr;
  QPushButton* help_ = nullptr;
  QPushButton* reset_ = nullptr;
  QPushButton* about_ = nullptr;
  QPushButton* test_module_ = nullptr;
  QPushButton* test_all_ = nullptr;
};

}  // namespace morva::config
