// ".PAL" palette files, as other installations exchange them: the bytes
// 00 42 00 42, a 32-bit little-endian length of 944, then 236 entries of
// red, green, blue and a flag byte (1). Import also takes a 768-byte table
// of 256 triples of 6-bit components.
#pragma once
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "palette/custom_tools.h"

namespace morva::settings {

inline constexpr uint8_t kPaletteFileMagic[4] = {0x00, 0x42, 0x00, 0x42};
inline constexpr uint32_t kPaletteFileLength = palette::kEntries * 4;  // 944
inline constexpr std::size_t kPaletteFileHeader = 8;
inline constexpr std::size_t kPaletteFileBytes = kPaletteFileHeader + kPaletteFileLength;  // 952
inline constexpr std::size_t kSixBitTableBytes = 768;
// No palette file is anywhere near this; larger files are refused unread.
inline constexpr std::uintmax_t kMaxPaletteFileBytes = 64 * 1024;

// The 952 bytes Export writes.
std::vector<uint8_t> EncodePaletteFile(const palette::Colours& colours);

// The colours the bytes give when read over `colours`: the marked form
// replaces as many bytes as its length says (at most 944; a shorter length
// leaves the entries after it as they were), the 768-byte form all 236
// entries. False, with `why` saying what is wrong, for anything else.
bool DecodePaletteFile(std::span<const uint8_t> bytes, palette::Colours& colours, std::string* why);

// Reads the file over `colours`. False with a message naming the file when it
// cannot be read or is no palette file; `colours` is then unchanged.
bool ImportPaletteFile(const std::filesystem::path& path, palette::Colours& colours, std::string* message);
// Writes the file whole or not at all (an existing file is replaced only
// once the new one is complete). False with a message naming the file.
bool ExportPaletteFile(const std::filesystem::path& path, const palette::Colours& colours, std::string* message);

}  // namespace morva::settings
