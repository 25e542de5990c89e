// Windows bitmap files as the slide show reads them: decoded, handed on as a
// packed picture and read back unchanged, then turned into an index image.
#include <cstdint>
#include <span>

#include "fuzz/fuzz_check.h"
#include "image/dib.h"
#include "image/import.h"
#include "image/index_convert.h"

using namespace morva::image;

void CheckPackedRoundTrip(const Dib& dib) {
  FUZZ_CHECK(dib.bits.size() == dib.RowBytes() * size_t(dib.AbsHeight()));
  const PackedPicture packed = PackDib(dib);
  const auto back = DibFromPackedPicture(packed.bytes);
  FUZZ_CHECK(back);
  FUZZ_CHECK(back->width == dib.width && back->height == dib.height && back->bit_count == dib.bit_count);
  FUZZ_CHECK(back->bits == dib.bits);
  FUZZ_CHECK(back->bit_fields == dib.bit_fields);
  if (dib.bit_fields) FUZZ_CHECK(back->masks == dib.masks);
  if (dib.bit_count <= 8) {
    // The packed form carries the full table, padded with black.
    FUZZ_CHECK(back->colours.size() == size_t(1) << dib.bit_count);
    for (size_t i = 0; i < dib.colours.size() && i < back->colours.size(); ++i)
      FUZZ_CHECK(back->colours[i] == dib.colours[i]);
  }
}

void CheckIndexImage(const Dib& dib) {
  // The conversion is linear in the pixels; large ones add nothing new.
  if (int64_t(dib.width) * dib.AbsHeight() > (int64_t(1) << 20)) return;
  auto index = ConvertToIndexImage(dib, false);
  FUZZ_CHECK(index);
  FUZZ_CHECK(index->width == dib.width && index->AbsHeight() == dib.AbsHeight());
  SmoothIndexImage(*index);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const BitmapResult r = DecodeBitmapFile(std::span(data, size));
  FUZZ_CHECK(r.dib.has_value() == (r.error == BitmapError::None));
  if (!r.dib) return 0;
  CheckPackedRoundTrip(*r.dib);
  CheckIndexImage(*r.dib);
  return 0;
}
