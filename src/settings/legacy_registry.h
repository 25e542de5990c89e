// Displays in the older registry form that earlier versions kept under
// "Control Panel\<settings key>\Saved\<name>": the tree of values, reading
// it from the store, and loading it into the running state (older binary
// files are converted through it too).
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morva::settings {

// A display in the older registry form, as a tree of values: key paths
// relative to the display's key ("" for the key itself, "Modules\Bezier",
// "Palette"), value names, types and bytes; names compare without case.
class LegacyDisplay {
 public:
  struct Value {
    uint32_t type = 0;
    std::vector<uint8_t> data;
  };
  // Creates the key (and its parents) and sets the value.
  void Set(std::string_view keyPath, std::string_view name, uint32_t type,
           std::vector<uint8_t> data);
  // Creates the key alone.
  void AddKey(std::string_view keyPath);
  bool HasKey(std::string_view keyPath) const;
  const Value* Find(std::string_view keyPath, std::string_view name) const;
  // A value of exactly 4 bytes, little-endian.
  std::optional<uint32_t> Number(std::string_view keyPath, std::string_view name) const;
  // Bytes up to the first NUL; nullopt when missing or longer than maxChars.
  std::optional<std::string> Text(std::string_view keyPath, std::string_view name,
                                  std::size_t maxChars) const;
  std::size_t KeyCount() const { return keys_.size(); }

 private:
  static std::string Normalise(std::string_view keyPath);
  std::map<std::string, std::map<std::string, Value>> keys_;  // lower-cased names
};

// Reads "Control Panel\<settings key>\Saved\<name>" of the store; nullopt
// when that key does not exist.
std::optional<LegacyDisplay> ReadLegacyDisplayKey(std::string_view name);
// Loads a display of the older registry form from the store. Same results
// as LoadDisplay.
[[nodiscard]] int LoadLegacyDisplay(std::string_view name);
// The same from a tree already read; `name` becomes the current name.
[[nodiscard]] int LoadLegacyDisplay(std::string_view name, const LegacyDisplay& display);

}  // namespace morva::settings
