// Screen captures as 8-bit bitmap files, and the 8-bit index images the
// picture loader shares.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "platform/gfx/dc.h"
#include "platform/gfx/index_image.h"

namespace morva::engine {

// A bottom-up w × h index image with room for 256 colours: a grey table, or
// the colours the device shows now (all black without a device).
std::optional<gfx::IndexImage> CreateDib8(const gfx::Dc& dc, bool grey, int32_t w, int32_t h);

// Writes an uncompressed 8-bit bitmap file. False when the file could not be
// written completely; a file of that name is then left as it was.
[[nodiscard]] bool WriteBmpFile(const std::string& path, const gfx::IndexImage& image);

// Copies the dc's w × h client area, scaled to `percent`, into `path`.
[[nodiscard]] bool WriteScaledBmp(const gfx::Dc& dc, const std::string& path, int32_t width,
                                  int32_t height, int32_t percent);

// The numbered capture files "MRV-0001.BMP" ... in one folder.
class CaptureNumbering {
 public:
  // The path the next capture goes to; creates the folder when needed.
  // Empty when the folder cannot be made.
  std::string NextPath(const std::string& folder);
  void Written() { ++number_; }
  uint32_t Number() const { return number_; }

 private:
  uint32_t number_ = 0;
};

std::string CaptureFileName(const std::string& folder, uint32_t number);

// Writes the next capture of the client area; true (after which the caller
// beeps) when a file was written.
[[nodiscard]] bool CaptureScreen(CaptureNumbering& numbering, const std::string& folder,
                                 const gfx::Dc& dc, int32_t width, int32_t height,
                                 int32_t percent);

}  // namespace morva::engine
