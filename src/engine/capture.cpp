/*
 * Saves a scaled copy of a drawing target as a numbered 8-bit bitmap file. CaptureScreen gets a
 * free path from CaptureNumbering, then WriteScaledBmp stretches the target into a temporary
 * surface and copies its rows into an index image that carries the device's colours. WriteBmpFile
 * stores that image through a temporary file. The number moves on only after a successful write,
 * so a failed capture leaves it for the next try.
 */
#include "engine/capture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <span>
#include <vector>

#include "platform/bytes.h"
#include "platform/file_write.h"
#include "platform/filematch.h"

namespace morva::engine {

namespace {

// File header, information header and 256 palette entries of 4 bytes: 1078 bytes, which is also
// the offset of the pixels.
constexpr uint32_t kHeaderBytes = 14 + 40 + 1024;

}  // namespace

std::optional<gfx::IndexImage> CreateDib8(const gfx::Dc& dc, bool grey, int32_t w, int32_t h) {
  if (grey) return gfx::IndexImage::CreateGrey(w, h);
  std::array<gfx::Rgb, 256> colours{};
  if (dc.Device()) colours = dc.Device()->Entries();
  return gfx::IndexImage::CreateWithTable(w, h, colours.data(), 256);
}

bool WriteBmpFile(const std::string& path, const gfx::IndexImage& image) {
  // A negative height is accepted, since AbsHeight is what gets used below; only 0 is refused.
  if (image.width <= 0 || image.height == 0) return false;
  const uint32_t w = uint32_t(image.width);
  const uint32_t h = uint32_t(image.AbsHeight());
  const uint32_t stride = uint32_t(image.Stride());
  const uint64_t image_size = uint64_t(stride) * h;
  // The format holds sizes in 32 bits, so header and pixels together must fit. The second test
  // makes sure the buffer really holds as many bytes as the header will announce.
  if (image_size > 0xFFFFFFFFull - kHeaderBytes || image.bits.size() < image_size) return false;

  std::vector<uint8_t> head;
  head.reserve(kHeaderBytes);
  head.push_back('B');
  head.push_back('M');
  platform::AppendLe32(head, uint32_t(kHeaderBytes + image_size));
  platform::AppendLe16(head, 0);
  platform::AppendLe16(head, 0);
  platform::AppendLe32(head, kHeaderBytes);
  platform::AppendLe32(head, 40);
  platform::AppendLe32(head, w);
  platform::AppendLe32(head, h);  // rows stored bottom-up
  platform::AppendLe16(head, 1);
  platform::AppendLe16(head, 8);
  platform::AppendLe32(head, 0);
  platform::AppendLe32(head, uint32_t(image_size));
  platform::AppendLe32(head, 0);
  platform::AppendLe32(head, 0);
  platform::AppendLe32(head, 256);
  platform::AppendLe32(head, 0);
  for (int i = 0; i < 256; ++i) {
    // Unused entries are written as black, because the pixel offset counts on a full table of 256.
    const gfx::Rgb c = i < image.colours_used ? image.rgb_table[size_t(i)] : gfx::Rgb{};
    head.push_back(c.b);
    head.push_back(c.g);
    head.push_back(c.r);
    head.push_back(0);
  }

  // Written beside the target and renamed, so a full disk never leaves a
  // cut-off file under the capture's name.
  const std::string tmp = path + ".part";
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = platform::WriteAll(fd, std::span<const uint8_t>(head));
  for (uint32_t row = 0; ok && row < h; ++row) {
    // File row 0 is the picture's bottom row.
    const uint8_t* src = image.TopRow(int32_t(h - 1 - row));
    ok = src && platform::WriteAll(fd, std::span(src, size_t(stride)));
  }
  // close comes first in the expression so that the descriptor is released even after a failed
  // write; its own error also counts as a failure.
  ok = ::close(fd) == 0 && ok;
  if (ok) ok = ::rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(tmp.c_str());
  return ok;
}

bool WriteScaledBmp(const gfx::Dc& dc, const std::string& path, int32_t width, int32_t height,
                    int32_t percent) {
  if (!dc.Target() || width <= 0 || height <= 0) return false;
  // The product is formed in 64 bits and the quotient is cut: 1023 at 50 percent gives 511. A
  // small percentage can give 0, a size WriteBmpFile refuses.
  const int32_t w = int32_t(int64_t(width) * percent / 100);
  const int32_t h = int32_t(int64_t(height) * percent / 100);
  auto image = CreateDib8(dc, false, w, h);
  if (!image) return false;
  auto scaled = gfx::Surface::Create(w, h);
  if (!scaled) return false;
  gfx::Dc mem(scaled.get(), dc.Device());
  // Pixels are palette indices, so a stretch that averaged neighbours would produce unrelated
  // colours.
  mem.SetStretchMode(gfx::StretchMode::ColourOnColour);
  if (!mem.StretchFrom(0, 0, w, h, *dc.Target(), 0, 0, width, height)) return false;
  for (int32_t y = 0; y < h; ++y) std::memcpy(image->TopRow(y), scaled->Row(y), size_t(w));
  return WriteBmpFile(path, *image);
}

std::string CaptureFileName(const std::string& folder, uint32_t number) {
  char name[32];
  // Four digits are a minimum: 7 gives MRV-0007.BMP, and 12345 keeps its five digits. Even a
  // ten-digit number fits the buffer.
  std::snprintf(name, sizeof name, "MRV-%.4u.BMP", number);
  return folder.empty() ? std::string(name) : folder + "/" + name;
}

std::string CaptureNumbering::NextPath(const std::string& folder) {
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) {
    std::filesystem::create_directories(folder, ec);
    if (!std::filesystem::is_directory(folder, ec)) return {};
  }
  // Files are counted only while no number has been set, so a later call with another folder
  // carries on from the current number. With 0001 and 0003 present the count gives 3, which the
  // loop below moves on to 4.
  if (number_ == 0) {
    const auto files = platform::ListMatchingFiles(folder, "MRV-*.BMP");
    number_ = uint32_t(files ? files->size() : 0) + 1;
  }
  // A gap left by a deleted file must not make a capture overwrite a later one.
  while (std::filesystem::exists(CaptureFileName(folder, number_), ec)) ++number_;
  return CaptureFileName(folder, number_);
}

bool CaptureScreen(CaptureNumbering& numbering, const std::string& folder, const gfx::Dc& dc,
                   int32_t width, int32_t height, int32_t percent) {
  const std::string path = numbering.NextPath(folder);
  if (path.empty()) return false;
  if (!WriteScaledBmp(dc, path, width, height, percent)) return false;
  numbering.Written();
  return true;
}

}  // namespace morva::engine
