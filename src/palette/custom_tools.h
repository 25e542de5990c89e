// The custom palette editor's tools on 236 colours: a selection that is
// always one contiguous range, stencilled entries and masked channels that no
// tool touches, and an undo copy of the colours before the last change. No
// widgets here: the Custom page draws this state and forwards to it.
#pragma once
#include <array>
#include <cstdint>
#include <optional>

#include "palette/palette.h"

namespace morva::palette {

using Colour = std::array<uint8_t, kChannels>;  // red, green, blue
using Colours = std::array<Colour, kEntries>;

inline constexpr int kSliderMax = 255;
// What the sliders show while a range is selected.
inline constexpr int kSliderRangePosition = 128;

enum class PendingRange { None, Copy, Merge };

struct CustomEditor {
  Colours colours{};
  Colours undo{};
  std::array<bool, kEntries> stencil{};
  std::array<bool, kChannels> mask{};  // a masked channel is never changed
  int first = 0;                       // the selection: first..last
  int last = 0;
  // Mouse drag.
  bool dragging = false;
  int anchor = 0;
  // Slider positions shown, and those when the current slider drag began.
  std::array<int, kChannels> sliders{0, 0, 0};
  std::optional<std::array<int, kChannels>> sliderReference;
  // Copy To / Merge To waiting for the next selection.
  PendingRange pending = PendingRange::None;
  int sourceFirst = 0;
  int sourceLast = 0;

  // The page opens on `start`: undo copy equal, entry 0 selected, no
  // stencils, no mask, nothing pending.
  void Reset(const Colours& start);

  bool Selected(int i) const { return i >= first && i <= last; }
  // A tool may change entry i: selected and not stencilled.
  bool Writable(int i) const { return Selected(i) && !stencil[i]; }
  int SelectedCount() const { return last - first + 1; }
  // Reverse and Gradient need more than one entry.
  bool RangeToolsEnabled() const { return SelectedCount() > 1; }
  bool SliderEnabled(int channel) const { return !mask[channel]; }

  // --- selecting with the mouse ---
  void Press(int index);
  // The entry under the pointer while dragging: the selection becomes
  // anchor..index. Returns whether the selection changed.
  bool DragTo(int index);
  // Ends the drag: a pending copy or merge lands on the new selection, and
  // the sliders show the one selected colour or 128. Returns whether the
  // colours changed.
  bool Release();
  // Selects first..last directly (keyboard); clamped and ordered.
  void Select(int from, int to);

  // --- sliders ---
  // A slider of `channel` moved to `position` during a drag; returns whether
  // the colours changed.
  bool SliderMoved(int channel, int position);
  // The drag ended: the next movement starts from a fresh reference.
  void SliderReleased() { sliderReference.reset(); }

  // --- tools; each returns whether the colours changed ---
  bool Gradient();
  bool Negative();
  bool Reverse();
  bool Smooth();
  bool Rough();
  bool Shift();
  // One of the four generators in turn (the process-wide counter).
  bool Random();
  // Remembers the selection as the source for the next mouse selection.
  void CopyTo() { BeginRange(PendingRange::Copy); }
  void MergeTo() { BeginRange(PendingRange::Merge); }
  // Exchanges the colours with the undo copy (again: redo).
  bool Undo();
  void Stencil(bool on);

  // The four generators by number; Random() picks with the counter.
  bool RandomWith(int generator);

 private:
  void SaveUndo() { undo = colours; }
  void BeginRange(PendingRange kind);
  bool ApplyPending();
  void SetComponent(int i, int channel, int value);
  void GradientBetween(int from, int to);
  void SmoothPass(const std::array<bool, kEntries>* skip);
  void ShowSelectionOnSliders();
};

// Counts uses of Random across the process; the generator is count mod 4.
int& RandomGeneratorCounter();

}  // namespace morva::palette
