// INI ("private profile") files: sections of key=value lines, looked up
// without regard to letter case, as the original platform's profile
// functions read and write them. IniFile holds one file in memory (read many
// keys with one parse); the Profile* functions below are one-shot calls that
// load, change and atomically save a file per call.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/file_write.h"  // WriteFileAtomically, for this header's callers

namespace morva::platform {

enum class IniLoad {
  kOk,
  kMissing,  // no such file: the document is empty
  kFailed,   // exists but could not be read: the document is empty
};

// Largest block a whole-section writer accepts, counting every NUL.
inline constexpr size_t kMaxSectionBlock = 65535;

class IniFile {
 public:
  static IniFile Parse(std::string_view text);
  [[nodiscard]] IniLoad Load(const std::filesystem::path& path);
  // Written to a temporary file beside `path`, then renamed over it, so a
  // failed save leaves the old file whole.
  [[nodiscard]] bool Save(const std::filesystem::path& path) const;
  // The file's text: CRLF line ends, untouched lines as they were read (and
  // the byte order mark, if the file had one).
  std::string Text() const;

  // --- Readers. Section and key names compare without regard to ASCII case;
  // the first of duplicate sections or keys wins.

  // The value with blanks around it removed and one pair of matching quotes
  // stripped; nullopt when the key is missing or its name is empty.
  std::optional<std::string> Find(std::string_view section, std::string_view key) const;
  // A missing key gives `def` without its trailing blanks.
  std::string GetString(std::string_view section, std::string_view key,
                        std::string_view def) const;
  // Buffer form: copies at most size-1 characters and a NUL; returns the
  // characters copied. Size 0 copies nothing and returns 0.
  size_t GetString(std::string_view section, std::string_view key, std::string_view def,
                   char* buf, size_t size) const;
  // Optional sign and decimal digits up to the first non-digit, wrapping
  // modulo 2^32; a value not starting with a digit is 0. A missing key or an
  // empty value gives `def`.
  uint32_t GetUInt(std::string_view section, std::string_view key, uint32_t def) const;
  int32_t GetInt(std::string_view section, std::string_view key, int32_t def) const;
  // Hex form with checksum (see SetStruct). Fills `out` only when the value
  // holds exactly 2*size+2 hex digits and the checksum matches.
  [[nodiscard]] bool GetStruct(std::string_view section, std::string_view key,
                               std::span<uint8_t> out) const;

  bool HasSection(std::string_view section) const;
  std::vector<std::string> SectionNames() const;
  // Names of the section's key=value lines (lines without "=" are not keys).
  std::vector<std::string> KeyNames(std::string_view section) const;
  // Every line of the section: "key=value" with blanks around "=" dropped
  // (quotes kept), and lines without "=" as they are. Comments are left out.
  std::vector<std::string> SectionLines(std::string_view section) const;
  // The section's keys with their values as Find gives them, in file order
  // (duplicates too): one pass for readers of many keys of a section.
  std::vector<std::pair<std::string, std::string>> SectionValues(std::string_view section) const;

  // --- Writers. They refuse (false, nothing changed) what cannot be stored
  // as one line: line breaks or NUL anywhere, an empty key, "=" in a key,
  // "]" in a section name, a key starting with "[" or ";".

  // Writes "key=value"; a new key goes after the section's last line, a new
  // section at the end of the file.
  [[nodiscard]] bool SetString(std::string_view section, std::string_view key,
                               std::string_view value);
  [[nodiscard]] bool SetInt(std::string_view section, std::string_view key, int32_t value);
  [[nodiscard]] bool SetUInt(std::string_view section, std::string_view key, uint32_t value);
  // Every byte as two upper-case hex digits, then the byte sum mod 256.
  [[nodiscard]] bool SetStruct(std::string_view section, std::string_view key,
                               std::span<const uint8_t> data);
  void DeleteKey(std::string_view section, std::string_view key);
  void DeleteSection(std::string_view section);
  // Replaces the section's lines by `lines` ("key=value" or lines without
  // "="), creating the section at the end when missing.
  [[nodiscard]] bool SetSection(std::string_view section, std::span<const std::string> lines);
  // The same from a block of NUL-ended lines closed by a second NUL (a block
  // without the closing NUL ends at its size); at most kMaxSectionBlock bytes.
  [[nodiscard]] bool SetSectionBlock(std::string_view section, std::string_view block);

 private:
  struct Entry {
    enum Kind { kKey, kBare, kOther } kind;  // kOther: blank line or comment
    std::string name;                        // key name, or the trimmed bare line
    std::string value;                       // trimmed, quotes kept
    std::string raw;                         // the line as read or written
  };
  struct Section {
    std::string name;
    std::string header;
    std::vector<Entry> entries;
  };
  Section* FindSection(std::string_view name);
  const Section* FindSection(std::string_view name) const;
  Section& SectionForWrite(std::string_view name);

  std::vector<Section> sections_{1};  // [0]: lines before the first header
  bool bom_ = false;                  // the text began with a UTF-8 byte order mark
};

// List-style buffer: each name NUL-ended, then a final NUL; returns the bytes
// before the final NUL. When the list does not fit, the last name is cut,
// followed by two NULs, and the result is size-2.
size_t CopyListToBuffer(std::span<const std::string> items, char* buf, size_t size);
// String-style buffer: at most size-1 characters and a NUL.
size_t CopyStringToBuffer(std::string_view s, char* buf, size_t size);

// --- One-shot calls on a file. Readers treat a missing or unreadable file as
// empty. Writers load, change and save the file atomically; they return false
// when the input is refused, the file exists but cannot be read, or the save
// fails. Calls from threads of one process are serialised.

std::string ProfileGetString(const std::filesystem::path& path, std::string_view section,
                             std::string_view key, std::string_view def);
size_t ProfileGetString(const std::filesystem::path& path, std::string_view section,
                        std::string_view key, std::string_view def, char* buf, size_t size);
uint32_t ProfileGetUInt(const std::filesystem::path& path, std::string_view section,
                        std::string_view key, uint32_t def);
[[nodiscard]] bool ProfileGetStruct(const std::filesystem::path& path, std::string_view section,
                                    std::string_view key, std::span<uint8_t> out);
std::vector<std::string> ProfileSectionNames(const std::filesystem::path& path);
std::vector<std::string> ProfileKeyNames(const std::filesystem::path& path,
                                         std::string_view section);
std::vector<std::string> ProfileSectionLines(const std::filesystem::path& path,
                                             std::string_view section);
// Buffer forms of the three lists above (see CopyListToBuffer).
size_t ProfileSectionNames(const std::filesystem::path& path, char* buf, size_t size);
size_t ProfileKeyNames(const std::filesystem::path& path, std::string_view section, char* buf,
                       size_t size);
size_t ProfileSectionLines(const std::filesystem::path& path, std::string_view section,
                           char* buf, size_t size);

// No key deletes the whole section; a key without value deletes the key.
// Deleting from a missing file succeeds without creating it.
[[nodiscard]] bool ProfileWriteString(const std::filesystem::path& path, std::string_view section,
                                      std::optional<std::string_view> key,
                                      std::optional<std::string_view> value);
[[nodiscard]] bool ProfileWriteSection(const std::filesystem::path& path,
                                       std::string_view section, std::string_view block);
[[nodiscard]] bool ProfileWriteStruct(const std::filesystem::path& path, std::string_view section,
                                      std::string_view key, std::span<const uint8_t> data);

}  // namespace morva::platform
