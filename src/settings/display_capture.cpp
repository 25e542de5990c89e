/*
 * Saves the current state as a display under a free capture name. Random's active flag and the
 * modules' control sources are replaced for the save and put back afterwards, whether or not it
 * succeeded.
 */
#include "settings/display_capture.h"

#include <algorithm>
#include <array>
#include <limits>

#include "block/shared_block.h"
#include "engine/controls.h"
#include "engine/module.h"
#include "engine/render.h"
#include "settings/display_names.h"
#include "settings/display_state.h"
#include "settings/display_text.h"

namespace morva::settings {

using engine::ActiveModules;
using engine::kControlSlots;
using engine::kModuleCount;
using engine::ModuleTable;

std::optional<std::string> CaptureDisplay() {
  constexpr int kRandomId = engine::Index(engine::ModuleId::Random);
  const int32_t random = ActiveModules[kRandomId].exchange(0);
  std::array<std::array<int32_t, kControlSlots>, kModuleCount> sources{};
  for (int m = 0; m < kModuleCount; ++m) {
    std::copy(std::begin(ModuleTable[m].Source), std::end(ModuleTable[m].Source), sources[m].begin());
    std::fill(std::begin(ModuleTable[m].Source), std::end(ModuleTable[m].Source), engine::kSourceSet);
  }

  std::optional<std::string> name;
  // Takes the lowest unused number: with "Capture #0" and "Capture #2" present, the new one is
  // "Capture #1".
  for (int n = 0; n < std::numeric_limits<int>::max(); ++n) {
    std::string candidate = "Capture #" + std::to_string(n);
    if (!DisplayExists(candidate)) {
      name = std::move(candidate);
      break;
    }
  }
  // A failed save only empties the result; there is no early return, because the steps below must
  // still restore the state.
  if (name && !SaveDisplay(*name)) name.reset();

  // Cleared after a failure too, so the request doesn't stay pending.
  if (link::SharedBlock* block = engine::CurrentSharedBlock()) link::Store(block->CaptureDisplayRequest, 0);
  LivePaletteMarker.store(0);
  ActiveModules[kRandomId].store(random);
  for (int m = 0; m < kModuleCount; ++m) {
    std::copy(sources[m].begin(), sources[m].end(), std::begin(ModuleTable[m].Source));
  }
  return name;
}

}  // namespace morva::settings
