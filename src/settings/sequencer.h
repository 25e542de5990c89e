// The Sequencer's play list: saved displays, each shown for its own seconds,
// optionally after clearing the screen, in list order or at random. One list
// per process; it is read with the displays that use the Sequencer and
// written back with them.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/store.h"

namespace morva::platform {
class IniFile;
}

namespace morva::settings {

inline constexpr std::size_t kMaxSequenceNameChars = 127;
// More items than a display file's section can carry lines for; a count
// above it is taken as damage.
inline constexpr uint32_t kMaxSequenceItems = 65535;

struct SequenceItem {
  std::string DisplayName;  // at most 127 characters
  int32_t Seconds = 16;
  int32_t ClearFirst = 1;
};

struct SequenceList {
  std::vector<SequenceItem> Items;  // Items.size() is the count; 0 = no list
  int32_t OrderedPlay = 1;          // 1 play in list order, 0 at random
};

// The process's list: empty with ordered play 1 at start.
extern SequenceList Sequence;

// Sounded when a stored list turns out empty (the app connects the desktop's
// bell); none by default.
void SetSequenceBeep(std::function<void()> beep);

inline constexpr std::string_view kSequencerSection = "Sequencer";

// Reads the list from the "Sequencer" section of a display file. 0 (with a
// beep) when "SeqItems" is missing, 0 or beyond kMaxSequenceItems: the current
// list stays. 1 when the list was replaced.
int ReadSequenceFile(const std::filesystem::path& path);
int ReadSequenceFile(const platform::IniFile& file);

// Reads the list from the Sequencer's key of a display in the older registry
// form. Same results as ReadSequenceFile.
int ReadSequenceKey(const platform::Key& key);

// Appends the list's "key=value~" lines to a section text being built;
// nothing when the list is empty.
void WriteSequenceLines(std::string& sectionText);

// The items a run plays: the list in order without those `excluded` names
// (displays that themselves run Random or the Sequencer).
std::vector<SequenceItem> SequenceCandidates(const SequenceList& list,
                                             const std::function<bool(const std::string&)>& excluded);

// Seconds an item is shown for: its own plus the duration override, at least 1.
int32_t ShowSeconds(int32_t itemSeconds, int32_t durationMod);

}  // namespace morva::settings
