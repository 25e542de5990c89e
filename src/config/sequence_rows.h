// The Sequencer page's play list as rows of text, as its list view holds
// them, and the edits on them. No widgets, so the rules are tested alone.
#pragma once
#include <string>
#include <vector>

#include "settings/sequencer.h"

namespace morva::config {

struct SequenceRow {
  std::string name;
  std::string seconds;  // as typed
  std::string clear;    // "Y" or "N"
  bool operator==(const SequenceRow&) const = default;
};

// The rows of the play list: seconds as decimal text, "Y" or "N".
std::vector<SequenceRow> RowsOf(const settings::SequenceList& list);
// Replaces the list from the rows; an empty row list leaves it unchanged.
void StoreRows(const std::vector<SequenceRow>& rows, bool ordered, settings::SequenceList& list);
// A new row for `name` with the seconds box's text and the clear box.
SequenceRow NewRow(const std::string& name, const std::string& seconds, bool clear);
// Moves row `selected` by `step` (to the front when that goes below 0, to
// the end when past it); the row's new index, or -1 when nothing is selected.
int MoveRow(std::vector<SequenceRow>& rows, int selected, int step);
// The displays that may be sequenced: neither Random nor Sequencer displays.
std::vector<std::string> AvailableDisplays(const std::vector<std::string>& names);

}  // namespace morva::config
