// Sound as the desktop plays it: the default output's monitor, read through
// the PulseAudio client library (PipeWire's PulseAudio service answers the
// same calls), always as 48 kHz stereo floats: the server converts any other
// rate or channel count of the output.
#pragma once
#include <cstddef>
#include <memory>
#include <span>
#include <string>

namespace morva::listen {

// Where the capture loop reads from; tests put a fake in its place.
class SoundSource {
 public:
  virtual ~SoundSource() = default;
  // Fills `frames` (interleaved stereo), waiting for the sound (a source that
  // stalls gives silence after a moment). False when the source is gone;
  // `why` says what happened.
  virtual bool Read(std::span<float> frames, std::string* why) = 0;
};

// Frames per read: 10 ms, so the block follows the sound closely.
inline constexpr std::size_t kHopFrames = 480;

class PulseCapture final : public SoundSource {
 public:
  // Null with `why` when no sound server answers (PULSE_SERVER and the
  // usual places are tried by the library).
  static std::unique_ptr<PulseCapture> Connect(std::string* why);
  ~PulseCapture() override;
  bool Read(std::span<float> frames, std::string* why) override;

 private:
  struct Stream;
  explicit PulseCapture(Stream* s) : stream_(s) {}
  Stream* stream_;
};

}  // namespace morva::listen
