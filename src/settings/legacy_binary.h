// The older binary form of display files that earlier versions wrote: a
// signature, then records that are an image of the older registry form.
// Read and converted, never written by the program (EncodeLegacyFile is for
// tools and tests).
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/legacy_registry.h"
#include "settings/registry.h"

namespace morva::settings {

// The first four bytes of a binary display file, read little-endian.
inline constexpr uint32_t kLegacySignature = 0x42004200;
// What one record of a binary file can hold.
inline constexpr uint32_t kLegacyMaxKeyBytes = 260;
inline constexpr uint32_t kLegacyMaxNameBytes = 260;
inline constexpr uint32_t kLegacyMaxDataBytes = 1024;
// A real display has a few thousand values at most; reading stops here.
inline constexpr std::size_t kLegacyMaxRecords = 65536;

struct LegacyRecord {
  std::string keyPath;  // below the display's key, "" for the key itself
  std::string name;     // value name
  uint32_t type = 0;
  std::vector<uint8_t> data;
};

struct LegacyFileContents {
  std::vector<LegacyRecord> records;
  // Records whose key path, name or data was larger than a record holds;
  // they are skipped.
  std::size_t oversized = 0;
  // The file ended inside a record, which was dropped.
  bool cutShort = false;
  // Reading stopped at kLegacyMaxRecords.
  bool tooManyRecords = false;
};

// 1 when the file opens and starts with the signature.
[[nodiscard]] int IsLegacyFile(const std::filesystem::path& path, uint32_t signature = kLegacySignature);
// The records of a binary display file; nullopt when it cannot be opened or
// does not start with the signature.
[[nodiscard]] std::optional<LegacyFileContents> ReadLegacyFile(const std::filesystem::path& path,
                                                               uint32_t signature = kLegacySignature);
// The records as the registry form they describe.
LegacyDisplay ToLegacyDisplay(const LegacyFileContents& contents);
// The bytes of a binary display file holding `records` (for tools and tests).
std::string EncodeLegacyFile(const std::vector<LegacyRecord>& records, uint32_t signature = kLegacySignature);

// Recreates the older registry form of display `name` from a binary file in
// the store, under "Control Panel\<keyName>\Saved\<name>" (removed first).
// 0 when the file cannot be read or lacks the signature, or a key could not
// be created (the other records are still written); 1 otherwise.
[[nodiscard]] int ImportLegacyFile(std::string_view name, const std::filesystem::path& path,
                                   std::string_view keyName = kSettingsKeyName,
                                   uint32_t signature = kLegacySignature);

}  // namespace morva::settings
