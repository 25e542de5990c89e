// A run host with nothing behind it: the headless back end of the frame
// loop. Time is the process clock, frames go nowhere, no palette thread is
// started (the run is told the palette is ready), and the recorded faults
// and the options to hand out are kept in the open for whoever drives it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/render.h"
#include "platform/clock.h"

namespace morva::engine {

class NullRunHost : public RunHost {
 public:
  uint32_t Now() override { return platform::TickCount(); }
  void Sleep(uint32_t ms) override { platform::SleepMs(ms); }
  void PrepareSurface() override {}
  void CreatePalette() override {}
  void EngineInit() override {}
  RunOptions Options() override { return options; }
  void FillBlack() override {}
  void StartPaletteThread() override { CurrentRun.PaletteReady.store(1); }
  void FlushFrame() override {}
  void StopPaletteThread() override {}
  void ReleasePalette() override {}
  void RecordException(const std::string& text) override { exceptions.push_back(text); }
  std::string DisplayName() override { return displayName; }

  RunOptions options;
  std::vector<std::string> exceptions;
  std::string displayName;
};

}  // namespace morva::engine
