// One section of a display file read once into a table, so that readers of
// many keys (a long play list, a module's controls) look each up at once
// instead of searching the section again for every key.
#pragma once
#include <string>
#include <string_view>
#include <unordered_map>

namespace morva::platform {
class IniFile;
}

namespace morva::settings {

class SectionIndex {
 public:
  SectionIndex(const platform::IniFile& file, std::string_view section);
  // The value as IniFile::Find gives it: names compare without regard to
  // ASCII case and the first of duplicate keys wins; null when missing.
  const std::string* Find(std::string_view key) const;
  // A missing key gives `def`.
  std::string GetString(std::string_view key, std::string_view def, std::size_t maxChars) const;

 private:
  std::unordered_map<std::string, std::string> values_;  // lower-cased names
};

}  // namespace morva::settings
