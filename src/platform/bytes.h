// Little-endian numbers in byte buffers: the byte order of the picture
// files, the store's numbers, display files and the shared block.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace morva::platform {

constexpr uint16_t LoadLe16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

constexpr uint32_t LoadLe32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

constexpr std::array<uint8_t, 4> Le32Bytes(uint32_t v) {
  return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

inline void AppendLe16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}

inline void AppendLe32(std::vector<uint8_t>& out, uint32_t v) {
  for (uint8_t b : Le32Bytes(v)) out.push_back(b);
}

inline void AppendLe32(std::string& out, uint32_t v) {
  for (uint8_t b : Le32Bytes(v)) out.push_back(char(b));
}

}  // namespace morva::platform
