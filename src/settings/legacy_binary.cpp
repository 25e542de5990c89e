/*
 * Decodes a signature followed by a flat run of length-prefixed records, and encodes the same
 * layout. ReadLegacyFile is the single parser; its result goes either into a LegacyDisplay tree
 * through ToLegacyDisplay or into the user store through ImportLegacyFile. Damage inside the
 * records does not fail the read: it is noted in flags and counts beside the records that could be
 * kept.
 */
#include "settings/legacy_binary.h"

#include <array>
#include <fstream>
#include <system_error>

#include "platform/bytes.h"
#include "platform/store.h"
#include "settings/registry.h"

namespace morva::settings {

namespace fs = std::filesystem;

namespace {

bool ReadWord(std::istream& in, uint32_t& out) {
  std::array<unsigned char, 4> b{};
  if (!in.read(reinterpret_cast<char*>(b.data()), 4)) return false;
  out = platform::LoadLe32(b.data());
  return true;
}

void PutWord(std::string& out, uint32_t v) { platform::AppendLe32(out, v); }

// Reads `length` bytes into `out` when they fit `limit`, else skips them.
// False when the file ends first.
bool ReadField(std::istream& in, uint32_t length, uint32_t limit, std::string& out, bool& oversized) {
  // The limit is tested before the resize, so a damaged length such as 0xFFFFFFFF never becomes a
  // 4 GB allocation. Skipping the bytes keeps the stream at the start of the next field, and
  // gcount shows whether that many were there.
  if (length > limit) {
    oversized = true;
    in.ignore(length);
    return static_cast<uint64_t>(in.gcount()) == length;
  }
  out.resize(length);
  return length == 0 || static_cast<bool>(in.read(out.data(), length));
}

// Stored lengths include the terminating NUL, which must go before names are compared. Text
// without a NUL is kept whole, because find then gives npos.
std::string UpToNul(const std::string& s) { return s.substr(0, s.find('\0')); }

}  // namespace

int IsLegacyFile(const fs::path& path, uint32_t signature) {
  std::ifstream in(path, std::ios::binary);
  uint32_t first = 0;
  return in && ReadWord(in, first) && first == signature ? 1 : 0;
}

std::optional<LegacyFileContents> ReadLegacyFile(const fs::path& path, uint32_t signature) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  uint32_t first = 0;
  if (!in || !ReadWord(in, first) || first != signature) return std::nullopt;

  LegacyFileContents contents;
  for (;;) {
    if (contents.records.size() >= kLegacyMaxRecords) {
      // The peek tells a file that ends exactly after the last allowed record from one that goes
      // on.
      contents.tooManyRecords = in.peek() != std::char_traits<char>::eof();
      break;
    }
    LegacyRecord record;
    bool oversized = false;
    uint32_t keyLength = 0;
    uint32_t nameLength = 0;
    uint32_t dataLength = 0;
    std::string key;
    std::string name;
    std::string data;
    if (!ReadWord(in, keyLength)) {
      // A clean end falls between records.
      contents.cutShort = in.gcount() != 0;
      break;
    }
    // Fields are read in file order and the first failure stops the chain. An oversized field only
    // sets the flag, so the rest of its record is still consumed and the next record starts in the
    // right place.
    const bool whole = ReadField(in, keyLength, kLegacyMaxKeyBytes, key, oversized) &&
                       ReadWord(in, nameLength) &&
                       ReadField(in, nameLength, kLegacyMaxNameBytes, name, oversized) &&
                       ReadWord(in, record.type) && ReadWord(in, dataLength) &&
                       ReadField(in, dataLength, kLegacyMaxDataBytes, data, oversized);
    if (!whole) {
      contents.cutShort = true;
      break;
    }
    if (oversized) {
      ++contents.oversized;
      continue;
    }
    record.keyPath = UpToNul(key);
    record.name = UpToNul(name);
    record.data.assign(data.begin(), data.end());
    contents.records.push_back(std::move(record));
  }
  return contents;
}

LegacyDisplay ToLegacyDisplay(const LegacyFileContents& contents) {
  LegacyDisplay display;
  display.AddKey("");
  for (const LegacyRecord& r : contents.records) display.Set(r.keyPath, r.name, r.type, r.data);
  return display;
}

std::string EncodeLegacyFile(const std::vector<LegacyRecord>& records, uint32_t signature) {
  std::string out;
  PutWord(out, signature);
  for (const LegacyRecord& r : records) {
    // The length counts the NUL: "Path" is written as 5 and then five bytes, an empty name as 1
    // and one byte.
    PutWord(out, uint32_t(r.keyPath.size() + 1));
    out += r.keyPath;
    out += '\0';
    PutWord(out, uint32_t(r.name.size() + 1));
    out += r.name;
    out += '\0';
    PutWord(out, r.type);
    PutWord(out, uint32_t(r.data.size()));
    out.append(r.data.begin(), r.data.end());
  }
  return out;
}

int ImportLegacyFile(std::string_view name, const fs::path& path, std::string_view keyName,
                     uint32_t signature) {
  // Parsing comes before the delete below, so an unreadable file leaves the stored display as it
  // was.
  const auto contents = ReadLegacyFile(path, signature);
  if (!contents) return 0;
  // An empty name, or one with a backslash, would point the delete below at something other than
  // one display's own key.
  if (name.empty() || name.find('\\') != std::string_view::npos) return 0;
  const std::string displayKey = ControlPanelPath(keyName) + "\\Saved\\" + std::string(name);
  (void)DeleteKeyTree(platform::Root::CurrentUser, displayKey);
  auto& store = UserStore();
  int result = 1;
  for (const LegacyRecord& r : contents->records) {
    platform::Key key;
    const std::string keyPath = r.keyPath.empty() ? displayKey : displayKey + "\\" + r.keyPath;
    if (store.CreateKey(platform::Root::CurrentUser, keyPath, key) != platform::Status::Ok) {
      result = 0;
      continue;
    }
    (void)store.SetValue(key, r.name, static_cast<platform::ValueType>(r.type), r.data);
  }
  return result;
}

}  // namespace morva::settings
