// The shared block as the companion player writes it: any bytes in the
// player's fields. The saver reads levels, bands and track texts from it;
// the sound sources stay in their documented range and the track box draws.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

#include "block/shared_block.h"
#include "engine/controls.h"
#include "engine/overlay.h"
#include "fuzz/fuzz_check.h"
#include "platform/gfx/dc.h"

using namespace morva;

namespace {

std::unique_ptr<gfx::Surface> surface;
std::unique_ptr<gfx::Dc> dc;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  surface = gfx::Surface::Create(160, 120);
  dc = std::make_unique<gfx::Dc>(surface.get());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  link::SharedBlock block{};
  std::memcpy(&block, data, std::min(size, sizeof block));
  engine::SetSharedBlock(&block);
  engine::ResetGainState();
  engine::ReadSlogan(false, "");
  engine::OverlaySetup(dc.get(), 160, 120, 160, 120);
  const engine::OverlayOptions show{1, 0};
  engine::TrackInfoStep(1000, show);
  link::AddTo(block.InfoSerial, 1u);
  engine::TrackInfoStep(2000, show);
  engine::TrackInfoStep(9000, show);

  const bool autoGain = link::IsSet(block.AutoGain);
  for (int32_t source = 0; source <= 21; ++source) {
    const double level = engine::SoundLevel(source);
    if (!engine::IsSoundSource(source)) FUZZ_CHECK(level == 0);
    if (autoGain) FUZZ_CHECK(level >= 0 && level <= 1);
    float phase = 0;
    for (int32_t sense : {1, 10, 1000}) {
      const double v = engine::EvaluateSource(source, phase, sense, 0, 100);
      (void)engine::TruncateToInt(v);
    }
    engine::DecayGainPeaks(int32_t(link::Load(block.GainDivisor) % 1001), 5000);
  }
  engine::OverlayWindowGone();
  engine::SetSharedBlock(nullptr);
  return 0;
}
