/*
 * Copies a section's values into a hash table once; the constructor and Find fold names through
 * the same Lower, so a key matches in either case.
 */
#include "settings/section_index.h"

#include "platform/profile.h"

namespace morva::settings {

namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

SectionIndex::SectionIndex(const platform::IniFile& file, std::string_view section) {
  // try_emplace leaves an entry already there alone, so of "Key" and then "KEY" the first one met
  // stays.
  for (auto& [name, value] : file.SectionValues(section)) values_.try_emplace(Lower(name), std::move(value));
}

const std::string* SectionIndex::Find(std::string_view key) const {
  if (key.empty()) return nullptr;
  const auto it = values_.find(Lower(key));
  return it == values_.end() ? nullptr : &it->second;
}

std::string SectionIndex::GetString(std::string_view key, std::string_view def, std::size_t maxChars) const {
  const std::string* v = Find(key);
  std::string out = v ? *v : std::string(def);
  // The cut applies to `def` as well as to a stored value.
  if (out.size() > maxChars) out.resize(maxChars);
  return out;
}

}  // namespace morva::settings
