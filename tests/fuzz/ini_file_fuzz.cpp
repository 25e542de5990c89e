// INI files: the text written back reads back to the same document, and a
// value written reads back as written.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "platform/profile.h"

using morva::platform::IniFile;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  IniFile f = IniFile::Parse(text);
  const std::string written = f.Text();
  const IniFile g = IniFile::Parse(written);
  FUZZ_CHECK(g.Text() == written);
  FUZZ_CHECK(g.SectionNames() == f.SectionNames());
  for (const std::string& section : f.SectionNames()) {
    FUZZ_CHECK(g.KeyNames(section) == f.KeyNames(section));
    FUZZ_CHECK(g.SectionLines(section) == f.SectionLines(section));
    for (const std::string& key : f.KeyNames(section)) FUZZ_CHECK(g.Find(section, key) == f.Find(section, key));
  }

  // A value of the input's printable characters, without the blanks and
  // quotes a reader takes off.
  std::string value;
  for (char c : text.substr(0, 200))
    if (c > ' ' && c < 0x7F && c != '"' && c != '\'') value += c;
  if (!f.SetString("Fuzz Written", "Value", value)) return 0;
  FUZZ_CHECK(f.SetUInt("Fuzz Written", "Number", uint32_t(size)));
  FUZZ_CHECK(f.Find("Fuzz Written", "Value") == value);
  const IniFile h = IniFile::Parse(f.Text());
  FUZZ_CHECK(h.Find("fuzz written", "VALUE") == value);
  FUZZ_CHECK(h.GetUInt("FUZZ WRITTEN", "number", 0) == uint32_t(size));
  return 0;
}
