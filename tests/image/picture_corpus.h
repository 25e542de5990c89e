// The real picture files in tests/data, with the status and size their
// catalogue gives each, and colour lookups for checking decoded pixels.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "image/dib.h"

namespace morva::testing {

inline std::string PicturesDir() { return std::string(MORVA_TESTDATA_DIR) + "/pictures"; }
inline std::string CatalogueFile() { return std::string(MORVA_TESTDATA_DIR) + "/README.md"; }

struct CorpusEntry {
  std::string folder;  // "bmp", "pcx", ...
  std::string name;
  std::string status;  // "good", "questionable", "bad"
  int width = -1, height = -1;  // as catalogued; -1 when unknown
  std::string Path() const { return PicturesDir() + "/" + folder + "/" + name; }
};

// Rows of the catalogue for files of one folder.
inline std::vector<CorpusEntry> Corpus(const std::string& folder) {
  std::ifstream in(CatalogueFile());
  std::vector<CorpusEntry> out;
  std::string line, section;
  while (std::getline(in, line)) {
    if (line.rfind("## ", 0) == 0) {
      const auto open = line.find("(`"), close = line.find("/`)");
      section = open != std::string::npos && close != std::string::npos
                    ? line.substr(open + 2, close - open - 2)
                    : std::string();
      continue;
    }
    if (section != folder || line.rfind("| `", 0) != 0) continue;
    std::vector<std::string> cells;
    std::stringstream ss(line.substr(1));
    std::string cell;
    while (std::getline(ss, cell, '|')) {
      const auto b = cell.find_first_not_of(' '), e = cell.find_last_not_of(' ');
      cells.push_back(b == std::string::npos ? std::string() : cell.substr(b, e - b + 1));
    }
    if (cells.size() < 4) continue;
    CorpusEntry entry;
    entry.folder = folder;
    entry.name = cells[0].substr(1, cells[0].size() - 2);
    entry.status = cells[2];
    int w = 0, h = 0;
    if (std::sscanf(cells[3].c_str(), "%dx%d", &w, &h) == 2) {
      entry.width = w;
      entry.height = h;
    }
    out.push_back(entry);
  }
  return out;
}

// The colour of picture pixel (x, y counted from the top), channels of
// bit-field pictures scaled to 8 bits by shifting.
inline gfx::Rgb ColourAt(const image::Dib& dib, int32_t x, int32_t y) {
  const int32_t row = dib.height > 0 ? dib.AbsHeight() - 1 - y : y;
  if (dib.bit_count <= 8) {
    const uint8_t v = dib.IndexAt(x, row);
    return v < dib.colours.size() ? dib.colours[v] : gfx::Rgb{};
  }
  const uint8_t* p = dib.MemoryRow(row) + size_t(x) * size_t(dib.bit_count / 8);
  if (dib.bit_count == 24) return {p[2], p[1], p[0]};
  uint32_t px = dib.bit_count == 16 ? uint32_t(p[0] | (p[1] << 8))
                                    : uint32_t(p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24));
  std::array<uint32_t, 3> m = dib.masks;
  if (!dib.bit_fields)
    m = dib.bit_count == 16 ? std::array<uint32_t, 3>{0x7C00, 0x3E0, 0x1F}
                            : std::array<uint32_t, 3>{0xFF0000, 0xFF00, 0xFF};
  auto channel = [px](uint32_t mask) -> uint8_t {
    if (!mask) return 0;
    int shift = 0, bits = 0;
    while (!((mask >> shift) & 1)) ++shift;
    while (shift + bits < 32 && ((mask >> (shift + bits)) & 1)) ++bits;
    const uint32_t v = (px & mask) >> shift;
    return uint8_t(bits <= 8 ? v << (8 - bits) : v >> (bits - 8));
  };
  return {channel(m[0]), channel(m[1]), channel(m[2])};
}

}  // namespace morva::testing
