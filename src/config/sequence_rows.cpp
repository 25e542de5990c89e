/*
 * Turns the stored play list into rows of plain text and back, with the small edits between.
 * Seconds stay as typed while rows are edited and become a number only in StoreRows.
 */
#include "config/sequence_rows.h"

#include <algorithm>

#include "settings/displays.h"
#include "settings/options.h"

namespace morva::config {

std::vector<SequenceRow> RowsOf(const settings::SequenceList& list) {
  std::vector<SequenceRow> rows;
  for (const auto& item : list.Items)
    rows.push_back({item.DisplayName, std::to_string(static_cast<uint32_t>(item.Seconds)),
                    item.ClearFirst ? "Y" : "N"});
  return rows;
}

void StoreRows(const std::vector<SequenceRow>& rows, bool ordered, settings::SequenceList& list) {
  // Returning before clear() keeps the order flag as well as the items, so a page whose rows are
  // not yet filled cannot wipe the list.
  if (rows.empty()) return;
  list.Items.clear();
  list.OrderedPlay = ordered ? 1 : 0;
  for (const auto& r : rows) {
    settings::SequenceItem item;
    item.DisplayName = settings::CutDisplayName(r.name);
    // A negative count of seconds means nothing; it plays as the shortest.
    item.Seconds = std::max<int32_t>(0, settings::LeadingNumber(r.seconds));
    item.ClearFirst = r.clear.starts_with('Y') ? 1 : 0;
    list.Items.push_back(std::move(item));
  }
}

SequenceRow NewRow(const std::string& name, const std::string& seconds, bool clear) {
  return {name, seconds, clear ? "Y" : "N"};
}

int MoveRow(std::vector<SequenceRow>& rows, int selected, int step) {
  if (selected < 0 || selected >= int(rows.size())) return -1;
  SequenceRow row = rows[selected];
  rows.erase(rows.begin() + selected);
  // The size is taken after the erase, so it is the index of the end. With three rows, moving row
  // 2 by 1 clamps 3 to 2 and the row stays last.
  const int at = std::clamp(selected + step, 0, int(rows.size()));
  rows.insert(rows.begin() + at, std::move(row));
  return at;
}

std::vector<std::string> AvailableDisplays(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (const auto& n : names)
    if (!settings::IsSequencerDisplay(n) && !settings::IsRandomDisplay(n)) out.push_back(n);
  return out;
}

}  // namespace morva::config
