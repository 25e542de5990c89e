// PCX pictures as the import decoder reads them: decoded, handed on as a
// packed picture and read back unchanged, then turned into an index image.
#include <cstdint>
#include <span>

#include "fuzz/fuzz_check.h"
#include "image/dib.h"
#include "image/import.h"
#include "image/index_convert.h"
#include "image/pcx.h"

using namespace morva::image;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto dib = DecodePcx(std::span(data, size));
  if (!dib) return 0;
  FUZZ_CHECK(dib->bit_count == 8 || dib->bit_count == 24);
  FUZZ_CHECK(dib->height > 0);
  FUZZ_CHECK(dib->bits.size() == dib->RowBytes() * size_t(dib->height));
  const PackedPicture packed = PackDib(*dib);
  const auto back = DibFromPackedPicture(packed.bytes);
  FUZZ_CHECK(back);
  FUZZ_CHECK(back->width == dib->width && back->height == dib->height && back->bits == dib->bits);
  if (int64_t(dib->width) * dib->height <= (int64_t(1) << 20)) {
    auto index = ConvertToIndexImage(*dib, false);
    FUZZ_CHECK(index);
    SmoothIndexImage(*index);
  }
  return 0;
}
