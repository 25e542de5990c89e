/*
 * Decodes a PCX file held in memory into a bottom-up Dib. DecodePcx settles the pixel layout from
 * the header and refuses sizes the data cannot fill, then RunReader expands one scan line with its
 * planes and a branch for the layout turns it into pixels. Pictures with three or four 8-bit
 * planes become 24-bit; the other accepted layouts become 8-bit indexed, with 1-, 2- and 4-bit
 * values widened to a byte. ReadPcxFile packs the result so that it fits the decoder list.
 */
#include "image/pcx.h"

#include <array>
#include <vector>

#include "image/import.h"
#include "platform/bytes.h"

namespace morva::image {

namespace {

constexpr size_t kHeaderBytes = 128;
constexpr size_t kVgaPaletteBytes = 769;  // 0x0C, then 256 × RGB
constexpr uint64_t kMaxRun = 63;

// The sixteen colours of the old colour adapters, for files that carry none.
constexpr std::array<gfx::Rgb, 16> kDefaultColours = {{
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
}};

uint16_t Get16(std::span<const uint8_t> d, size_t at) { return platform::LoadLe16(&d[at]); }

// The run-length stream; a run may carry on into the next scan line.
class RunReader {
 public:
  explicit RunReader(std::span<const uint8_t> data) : data_(data) {}
  // The unfinished run lives in the members, so the next call carries on where this one stopped.
  // On false the output may be partly written.
  [[nodiscard]] bool Fill(std::span<uint8_t> out) {
    for (uint8_t& o : out) {
      if (pending_ == 0) {
        if (p_ >= data_.size()) return false;
        const uint8_t b = data_[p_++];
        // The top two bits mark a run and the low six give its length: 0xC5 0x20 stands for five
        // bytes of 0x20, while 0x41 stands for itself. A single pixel byte of 0xC0 or more
        // therefore has to be coded as a run, as in 0xC1 0xE0.
        if ((b & 0xC0) == 0xC0) {
          if (p_ >= data_.size()) return false;
          pending_ = b & 0x3F;
          value_ = data_[p_++];
          if (pending_ == 0) continue;  // an empty run writes nothing
        } else {
          pending_ = 1;
          value_ = b;
        }
      }
      o = value_;
      --pending_;
    }
    return true;
  }

 private:
  std::span<const uint8_t> data_;
  size_t p_ = 0;
  int pending_ = 0;
  uint8_t value_ = 0;
};

}  // namespace

std::optional<Dib> DecodePcx(std::span<const uint8_t> file) {
  // The size test comes first because the fixed header offsets read below rely on it.
  if (file.size() < kHeaderBytes || file[0] != 0x0A || file[2] != 1) return std::nullopt;
  const int version = file[1];
  const int bits = file[3];
  const int planes = file[65];
  const int32_t xmin = Get16(file, 4), ymin = Get16(file, 6);
  const int32_t xmax = Get16(file, 8), ymax = Get16(file, 10);
  const size_t line_bytes = Get16(file, 66);
  if (xmax < xmin || ymax < ymin) return std::nullopt;
  // Both corners belong to the picture: columns 0 to 639 make a width of 640.
  const int32_t w = xmax - xmin + 1, h = ymax - ymin + 1;

  const bool planar = bits == 1 && planes >= 1 && planes <= 4;
  const bool packed = (bits == 2 || bits == 4 || bits == 8) && planes == 1;
  const bool true_colour = bits == 8 && (planes == 3 || planes == 4);
  if (!planar && !packed && !true_colour) return std::nullopt;
  // The line length is per plane and may include padding, but it must cover the width: 13 pixels
  // of 4 bits need 7 bytes. The pixel loops rely on this to stay inside the line buffer.
  if (line_bytes == 0 || line_bytes < (size_t(w) * size_t(bits) + 7) / 8) return std::nullopt;

  std::span<const uint8_t> data = file.subspan(kHeaderBytes);
  const bool vga_palette = bits == 8 && planes == 1 && file.size() >= kHeaderBytes + kVgaPaletteBytes &&
                           file[file.size() - kVgaPaletteBytes] == 0x0C;
  // The palette is cut off the run data so that a short picture cannot take palette bytes for
  // pixels.
  if (vga_palette) data = data.first(data.size() - kVgaPaletteBytes);
  // One byte of run data gives at most 63 bytes of scan lines: a header
  // claiming more than the file can hold is refused before anything is
  // allocated for it.
  if (uint64_t(line_bytes) * uint64_t(planes) * uint64_t(h) > uint64_t(data.size()) * kMaxRun)
    return std::nullopt;

  auto dib = CreateDib(w, h, true_colour ? 24 : 8);
  if (!dib) return std::nullopt;

  if (true_colour) {
    // no table
  } else if (bits == 8) {
    dib->colours.resize(256);
    for (size_t i = 0; i < 256; ++i) {
      if (vga_palette) {
        // The marker byte is skipped: 768 bytes are the 256 triples after it.
        const size_t at = file.size() - 768 + i * 3;
        dib->colours[i] = {file[at], file[at + 1], file[at + 2]};
      } else {
        dib->colours[i] = {uint8_t(i), uint8_t(i), uint8_t(i)};
      }
    }
  } else if (bits == 1 && planes == 1) {
    dib->colours = {{0, 0, 0}, {255, 255, 255}};
  } else {
    // The accepted layouts give 4, 8 or 16 colours here, so the index stays within both the
    // default table and the 48 header bytes from 16 to 63.
    const size_t count = size_t(1) << (bits * planes);
    bool blank = true;
    // A header table of nothing but zeros would turn the whole picture black, so it is treated as
    // absent.
    for (size_t i = 16; i < 64; ++i) blank = blank && file[i] == 0;
    for (size_t i = 0; i < count; ++i) {
      // Version 3 files say they carry no palette.
      if (version == 3 || blank) {
        dib->colours.push_back(kDefaultColours[i]);
      } else {
        const size_t at = 16 + i * 3;
        dib->colours.push_back({file[at], file[at + 1], file[at + 2]});
      }
    }
  }

  RunReader runs(data);
  std::vector<uint8_t> line(line_bytes * size_t(planes));
  for (int32_t y = 0; y < h; ++y) {
    if (!runs.Fill(line)) return std::nullopt;  // data end early
    // PCX lines run from the top down, while the bitmap's first memory row is the bottom one.
    uint8_t* out = dib->MemoryRow(h - 1 - y);
    if (true_colour) {
      for (int32_t x = 0; x < w; ++x) {
        // The planes come as red, green, blue and the bitmap wants blue first. A fourth plane is
        // unpacked with the line but not used.
        out[x * 3 + 0] = line[2 * line_bytes + size_t(x)];
        out[x * 3 + 1] = line[line_bytes + size_t(x)];
        out[x * 3 + 2] = line[size_t(x)];
      }
    } else if (planar) {
      for (int32_t x = 0; x < w; ++x) {
        // Plane k supplies bit k of the index, leftmost pixel in the highest bit. Pixel 10 is in
        // byte 1 at shift 5; if it is set in planes 0 and 2, the index is 5.
        uint8_t v = 0;
        for (int k = 0; k < planes; ++k)
          v |= uint8_t(((line[size_t(k) * line_bytes + size_t(x >> 3)] >> (7 - (x & 7))) & 1) << k);
        out[x] = v;
      }
    } else {
      // The leftmost pixel is in the high bits: with 2 bits, pixel 5 is in byte 1 at shift 4. With
      // 8 bits the shift is 0 and the mask 255, so bytes pass through unchanged.
      const int per_byte = 8 / bits;
      const uint8_t mask = uint8_t((1 << bits) - 1);
      for (int32_t x = 0; x < w; ++x) {
        const uint8_t b = line[size_t(x / per_byte)];
        out[x] = uint8_t((b >> ((per_byte - 1 - x % per_byte) * bits)) & mask);
      }
    }
  }
  return dib;
}

std::optional<PackedPicture> ReadPcxFile(const std::string& path) {
  const auto bytes = ReadWholeFile(path);
  if (!bytes) return std::nullopt;
  const auto dib = DecodePcx(*bytes);
  if (!dib) return std::nullopt;
  return PackDib(*dib);
}

}  // namespace morva::image
