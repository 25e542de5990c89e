// The black box a preview child draws in: a native window of its own, so
// its id can be handed to "morva /P".
#pragma once
#include <QWidget>
#include <cstdint>

namespace morva::config {

class PreviewBox : public QWidget {
  Q_OBJECT
 public:
  explicit PreviewBox(QWidget* parent = nullptr);
  uint64_t WindowId();
  QSize sizeHint() const override { return {300, 190}; }
};

}  // namespace morva::config
