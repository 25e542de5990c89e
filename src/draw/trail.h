// The ring of step records behind a trail that modules erase by replaying
// their oldest steps in black (a lagging copy of the motion makes the same
// moves), never by saving pixels.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/render.h"

namespace morva::draw {

template <typename Step, int32_t Size>
class TrailRing {
 public:
  static constexpr int32_t kSize = Size;

  // Between DoPreInitialize and DoClose.
  void Allocate() { steps_.assign(size_t(Size), Step{}); }
  void Free() {
    steps_.clear();
    steps_.shrink_to_fit();
  }
  bool Allocated() const { return !steps_.empty(); }

  // A new run that keeps `length` steps on screen; Size or more never erases.
  void Start(int32_t length) {
    length_ = length;
    const int32_t start = Endless() ? 0 : length;
    write_ = erase_ = start;
    drawn_ = 0;
  }
  bool Endless() const { return length_ >= Size; }
  int32_t Length() const { return length_; }

  // Stores the step about to be drawn; the reference stays valid until the
  // ring comes round to it again.
  Step& Record(const Step& step) { return steps_[size_t(write_)] = step; }
  // After the step is stored: true once the trail is full, so that the
  // oldest step must be erased now.
  bool Full() {
    if (Endless() || drawn_ < length_) {
      ++drawn_;
      return false;
    }
    return true;
  }
  void Advance() { write_ = (write_ + 1) % Size; }
  // What a frame does after storing and drawing its step: once the trail
  // is full the oldest step is erased, then the ring moves on.
  template <typename EraseOldest>
  void EndStep(EraseOldest&& eraseOldest) {
    if (Full()) {
      eraseOldest(Oldest());
      DropOldest();
    }
    Advance();
  }

  Step& Oldest() { return steps_[size_t(erase_)]; }
  void DropOldest() { erase_ = (erase_ + 1) % Size; }

  // Erases every step still on screen, oldest first, while the run goes on.
  template <typename EraseOldest>
  void Flush(EraseOldest&& eraseOldest) {
    if (Endless() || !Allocated()) return;
    while (erase_ != write_ && engine::CurrentRun.RunFlag.load() != 0) {
      eraseOldest(Oldest());
      DropOldest();
    }
  }

 private:
  std::vector<Step> steps_;
  int32_t length_ = Size;
  int32_t drawn_ = 0;
  int32_t write_ = 0;
  int32_t erase_ = 0;
};

}  // namespace morva::draw
