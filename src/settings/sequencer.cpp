/*
 * Fills the process-wide Sequence from a display file or from a registry key, and turns it back
 * into section lines. Both readers build a separate list and move it into Sequence only at the
 * end, so a refused count sounds the beep and leaves the old list alone. They differ in what a
 * missing item value becomes: the file reader starts from 16 seconds and clear 1, the key reader
 * from zeros. The mutex here guards the beep hook, not Sequence.
 */
#include "settings/sequencer.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>

#include "platform/profile.h"
#include "settings/control_line.h"
#include "settings/registry.h"
#include "settings/section_block.h"
#include "settings/section_index.h"

namespace morva::settings {

using platform::Status;

SequenceList Sequence;

namespace {

std::mutex beep_mutex;
std::function<void()> beep_hook;

void Beep() {
  // The hook is copied under the lock and called after its release, so a hook that itself calls
  // SetSequenceBeep does not deadlock.
  std::function<void()> hook;
  {
    std::lock_guard guard(beep_mutex);
    hook = beep_hook;
  }
  if (hook) hook();
}

std::string CutName(std::string name) {
  if (name.size() > kMaxSequenceNameChars) name.resize(kMaxSequenceNameChars);
  return name;
}

}  // namespace

void SetSequenceBeep(std::function<void()> beep) {
  std::lock_guard guard(beep_mutex);
  beep_hook = std::move(beep);
}

int ReadSequenceFile(const std::filesystem::path& path) {
  platform::IniFile file;
  // A missing or unreadable file reads as empty, which ends in the beep below.
  (void)file.Load(path);
  return ReadSequenceFile(file);
}

int ReadSequenceFile(const platform::IniFile& file) {
  const uint32_t n = file.GetUInt(kSequencerSection, "SeqItems", 0);
  if (n == 0 || n > kMaxSequenceItems) {
    Beep();
    return 0;
  }
  SequenceList list;
  // A missing "OrderedPlay" means 0, random play, here; ReadSequenceKey keeps the current list's
  // value instead.
  list.OrderedPlay = file.GetInt(kSequencerSection, "OrderedPlay", 0);
  list.Items.resize(n);
  // Read once: looking every item up in the whole section again would make a
  // long list take items x lines.
  const SectionIndex section(file, kSequencerSection);
  for (uint32_t i = 0; i < n; ++i) {
    SequenceItem& item = list.Items[i];
    const std::string key = std::to_string(i);
    item.DisplayName = section.GetString(key, "", kMaxSequenceNameChars);
    item.Seconds = 16;
    item.ClearFirst = 1;
    // Item 3 has its name under "3" and its timing under "3A": "20 0" is 20 seconds without
    // clearing. With no such line the two defaults above stay.
    if (const std::string* timing = section.Find(key + "A")) {
      int32_t* const fields[] = {&item.Seconds, &item.ClearFirst};
      (void)ScanNumbers(*timing, fields);
    }
  }
  Sequence = std::move(list);
  return 1;
}

int ReadSequenceKey(const platform::Key& key) {
  auto& store = UserStore();
  uint32_t n = 0;
  if (store.GetNumber(key, "SeqItems", n) != Status::Ok || n == 0 || n > kMaxSequenceItems) {
    Beep();
    return 0;
  }
  SequenceList list;
  list.OrderedPlay = Sequence.OrderedPlay;
  if (uint32_t ordered = 0; store.GetNumber(key, "OrderedPlay", ordered) == Status::Ok) {
    list.OrderedPlay = static_cast<int32_t>(ordered);
  }
  // Zero-filled items: anything missing below stays 0.
  list.Items.assign(n, SequenceItem{{}, 0, 0});
  for (uint32_t i = 0; i < n; ++i) {
    SequenceItem& item = list.Items[i];
    const std::string index = std::to_string(i);
    platform::Value value;
    if (store.GetValue(key, index, value) == Status::Ok) {
      // The stored bytes may carry a closing NUL, or more after it; the name ends at the first
      // one.
      std::string text(value.data.begin(), value.data.end());
      item.DisplayName = CutName(text.substr(0, text.find('\0')));
    }
    uint32_t number = 0;
    if (store.GetNumber(key, "T" + index, number) == Status::Ok) item.Seconds = static_cast<int32_t>(number);
    if (store.GetNumber(key, "C" + index, number) == Status::Ok) item.ClearFirst = static_cast<int32_t>(number);
  }
  Sequence = std::move(list);
  return 1;
}

void WriteSequenceLines(std::string& sectionText) {
  const SequenceList& list = Sequence;
  if (list.Items.empty()) return;
  // Numbers go out unsigned, as the stored format always had them.
  auto u = [](int64_t v) { return std::to_string(static_cast<uint32_t>(v)); };
  AppendLine(sectionText, "SeqItems", u(static_cast<int64_t>(list.Items.size())));
  AppendLine(sectionText, "OrderedPlay", u(list.OrderedPlay));
  for (std::size_t i = 0; i < list.Items.size(); ++i) {
    const SequenceItem& item = list.Items[i];
    const std::string key = std::to_string(i);
    AppendLine(sectionText, key, item.DisplayName);
    // A negative number wraps to its unsigned form: -1 seconds is written as 4294967295.
    AppendLine(sectionText, key + "A", u(item.Seconds) + " " + u(item.ClearFirst));
  }
}

std::vector<SequenceItem> SequenceCandidates(const SequenceList& list,
                                             const std::function<bool(const std::string&)>& excluded) {
  std::vector<SequenceItem> out;
  out.reserve(list.Items.size());
  for (const SequenceItem& item : list.Items) {
    // An empty `excluded` function keeps the whole list; calling it unchecked would throw.
    if (excluded && excluded(item.DisplayName)) continue;
    out.push_back(item);
  }
  return out;
}

int32_t ShowSeconds(int32_t itemSeconds, int32_t durationMod) {
  // The sum is made in 64 bits so that two large values cannot overflow before the clamp. 16 with
  // -20 gives -4, shown for 1 second.
  const int64_t s = int64_t{itemSeconds} + durationMod;
  return static_cast<int32_t>(std::clamp<int64_t>(s, 1, std::numeric_limits<int32_t>::max()));
}

}  // namespace morva::settings
