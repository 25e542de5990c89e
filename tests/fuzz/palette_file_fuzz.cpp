// ".PAL" palette files as Import reads them: colours that read are written
// by Export and read back the same, over any starting colours.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "settings/palette_file.h"

using namespace morva;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  palette::Colours colours{};
  std::string why;
  if (!settings::DecodePaletteFile(std::span(data, size), colours, &why)) {
    FUZZ_CHECK(!why.empty());
    return 0;
  }
  const std::vector<uint8_t> written = settings::EncodePaletteFile(colours);
  FUZZ_CHECK(written.size() == settings::kPaletteFileBytes);
  palette::Colours other{};
  for (auto& c : other) c = colours.front();  // anything but the colours themselves
  FUZZ_CHECK(settings::DecodePaletteFile(written, other, &why));
  FUZZ_CHECK(other == colours);
  FUZZ_CHECK(settings::EncodePaletteFile(other) == written);
  return 0;
}
