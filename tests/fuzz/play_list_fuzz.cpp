// The "Sequencer" section of a display file: a list that reads is written
// back as a display file writes it, and reads back the same.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "platform/profile.h"
#include "settings/sequencer.h"

using namespace morva;
using settings::Sequence;

namespace {

bool Same(const settings::SequenceList& a, const settings::SequenceList& b) {
  if (a.OrderedPlay != b.OrderedPlay || a.Items.size() != b.Items.size()) return false;
  for (size_t i = 0; i < a.Items.size(); ++i) {
    const auto &x = a.Items[i], &y = b.Items[i];
    if (x.DisplayName != y.DisplayName || x.Seconds != y.Seconds || x.ClearFirst != y.ClearFirst) return false;
  }
  return true;
}

// A name an INI line gives back as written: the reader takes off blanks
// around a value and one pair of matching quotes.
bool KeepsItsSpelling(const std::string& name) {
  if (name.empty()) return true;
  if (name.front() == ' ' || name.front() == '\t' || name.back() == ' ' || name.back() == '\t') return false;
  return !(name.size() >= 2 && (name.front() == '"' || name.front() == '\'') && name.back() == name.front());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Sequence = settings::SequenceList{};
  if (settings::ReadSequenceFile(platform::IniFile::Parse(text)) != 1) return 0;
  const settings::SequenceList first = Sequence;
  FUZZ_CHECK(!first.Items.empty() && first.Items.size() <= settings::kMaxSequenceItems);
  for (const auto& item : first.Items) FUZZ_CHECK(item.DisplayName.size() <= settings::kMaxSequenceNameChars);
  std::string section;
  settings::WriteSequenceLines(section);
  platform::IniFile file;
  if (section.size() > platform::kMaxSectionBlock) return 0;
  FUZZ_CHECK(file.SetSectionBlock(settings::kSequencerSection, section));
  Sequence = settings::SequenceList{};
  FUZZ_CHECK(settings::ReadSequenceFile(platform::IniFile::Parse(file.Text())) == 1);
  bool representable = true;
  for (const auto& item : first.Items)
    representable = representable && KeepsItsSpelling(item.DisplayName);
  if (representable) FUZZ_CHECK(Same(Sequence, first));
  // What was written once reads back to itself from then on.
  const settings::SequenceList second = Sequence;
  section.clear();
  settings::WriteSequenceLines(section);
  platform::IniFile again;
  if (!again.SetSectionBlock(settings::kSequencerSection, section)) return 0;
  Sequence = settings::SequenceList{};
  FUZZ_CHECK(settings::ReadSequenceFile(platform::IniFile::Parse(again.Text())) == 1);
  FUZZ_CHECK(Same(Sequence, second));
  return 0;
}
