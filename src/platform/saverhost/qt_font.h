// Text for the palette device through Qt's font engine: the application's
// default font, rendered without anti-aliasing into a one-bit mask.
#pragma once
#include <memory>

#include <QFont>

#include "platform/gfx/text.h"

namespace morva::saverhost {

class QtFontEngine final : public gfx::FontEngine {
 public:
  // Takes the font now, so later calls from other threads never touch the
  // application object.
  explicit QtFontEngine(const QFont& font);

  int32_t LineHeight() const override;
  gfx::Size Extent(std::string_view line) const override;
  gfx::TextMask Render(std::string_view line) const override;

 private:
  QFont font_;
};

// Makes the default application font the device's default font engine.
// Call on the GUI thread after the application object exists.
void InstallQtFontEngine();

}  // namespace morva::saverhost
