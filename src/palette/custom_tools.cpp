/*
 * Edits a palette of 236 colours in memory: mouse or keyboard input sets one selected range, and
 * the sliders and tools rewrite the colours inside it. Writes go through SetComponent, which drops
 * those outside the selection, on stencilled entries or on masked channels; Reverse and Rough
 * write directly and make the same checks themselves. A tool first saves the colours to undo, then
 * compares against that copy to report whether something changed. Copy and merge take two steps:
 * the source range is remembered, and the Release that ends the next drag applies it.
 */
#include "palette/custom_tools.h"

#include <algorithm>
#include <cmath>

#include "engine/rand.h"

namespace morva::palette {

namespace {

constexpr int kLastEntry = kEntries - 1;

int ClampEntry(int i) { return std::clamp(i, 0, kLastEntry); }

}  // namespace

int& RandomGeneratorCounter() {
  static int counter = 0;
  return counter;
}

void CustomEditor::Reset(const Colours& start) {
  colours = start;
  undo = start;
  stencil = {};
  mask = {};
  first = last = anchor = 0;
  dragging = false;
  sliderReference.reset();
  pending = PendingRange::None;
  sourceFirst = sourceLast = 0;
  // Runs last because it reads the selection and the colours set above.
  ShowSelectionOnSliders();
}

void CustomEditor::SetComponent(int i, int channel, int value) {
  // The cast keeps only the low eight bits, so callers must pass a value from 0 to 255.
  if (Writable(i) && !mask[channel]) colours[i][channel] = uint8_t(value);
}

void CustomEditor::ShowSelectionOnSliders() {
  // For a range, 128 is a neutral starting point: SliderMoved scales by position over reference,
  // so moving to 64 halves the levels and moving to 255 nearly doubles them.
  for (int c = 0; c < kChannels; ++c)
    sliders[c] = SelectedCount() == 1 ? colours[first][c] : kSliderRangePosition;
}

// --- selecting ---

void CustomEditor::Press(int index) {
  // A pending copy or merge stays waiting here; Release applies it once the new selection is
  // final.
  anchor = ClampEntry(index);
  first = last = anchor;
  dragging = true;
}

bool CustomEditor::DragTo(int index) {
  if (!dragging) return false;
  const int i = ClampEntry(index);
  // Measured from the anchor, so the pointer may cross it: an anchor of 10 dragged to 4 selects 4
  // to 10.
  const int f = std::min(anchor, i), l = std::max(anchor, i);
  if (f == first && l == last) return false;
  first = f;
  last = l;
  return true;
}

bool CustomEditor::Release() {
  if (!dragging) return false;
  dragging = false;
  // Must come before the sliders are refreshed, because a copy or merge can change the one colour
  // they show.
  const bool changed = ApplyPending();
  ShowSelectionOnSliders();
  return changed;
}

void CustomEditor::Select(int from, int to) {
  from = ClampEntry(from);
  to = ClampEntry(to);
  first = std::min(from, to);
  last = std::max(from, to);
  anchor = from;
  // With no drag active a later Release returns at once, so a pending copy or merge keeps waiting
  // for a mouse selection.
  dragging = false;
  ShowSelectionOnSliders();
}

// --- sliders ---

bool CustomEditor::SliderMoved(int channel, int position) {
  if (channel < 0 || channel >= kChannels || mask[channel]) return false;
  position = std::clamp(position, 0, kSliderMax);
  const Colours before = colours;
  // The reference is where the sliders stood before the drag moved them, so
  // a single step (a key press) scales too.
  if (!sliderReference) {
    // Saved once per drag. Later moves scale these same starting levels, so rounding does not
    // build up and one Undo reverts the whole drag.
    SaveUndo();
    sliderReference = sliders;
  }
  sliders[channel] = position;
  if (SelectedCount() == 1) {
    for (int c = 0; c < kChannels; ++c) SetComponent(first, c, sliders[c]);
  } else {
    // A saved level of 100 with reference 128 becomes 100 * 64 / 128 = 50 at position 64, and 199
    // at position 255.
    for (int i = first; i <= last; ++i) {
      for (int c = 0; c < kChannels; ++c) {
        const int ref = (*sliderReference)[c];
        // Nothing scales up from a reference of 0: the slider then gives the
        // level itself.
        const double scaled = ref == 0 ? double(sliders[c]) : double(undo[i][c]) * sliders[c] / ref;
        SetComponent(i, c, int(std::min(255.0, scaled)));
      }
    }
  }
  return colours != before;
}

// --- tools ---

void CustomEditor::GradientBetween(int f, int l) {
  const int n = l - f;
  if (n <= 1) return;
  const Colour from = colours[f], to = colours[l];
  for (int k = 0; k < n; ++k)
    for (int c = 0; c < kChannels; ++c) SetComponent(f + k, c, (k * to[c] + (n - k) * from[c]) / n);
}

bool CustomEditor::Gradient() {
  SaveUndo();
  GradientBetween(first, last);
  return colours != undo;
}

bool CustomEditor::Negative() {
  SaveUndo();
  for (int i = first; i <= last; ++i)
    for (int c = 0; c < kChannels; ++c) SetComponent(i, c, 255 - colours[i][c]);
  return colours != undo;
}

bool CustomEditor::Reverse() {
  SaveUndo();
  for (int a = first, b = last; a < b; ++a, --b) {
    // A stencilled entry at either end keeps its colour, so the pair stays.
    if (stencil[a] || stencil[b]) continue;
    for (int c = 0; c < kChannels; ++c) {
      if (mask[c]) continue;
      std::swap(colours[a][c], colours[b][c]);
    }
  }
  return colours != undo;
}

// Weights each entry 3 against 1 for either neighbour. It works in place, so the left neighbour is
// already smoothed: 0, 100, 0 turns the middle into 60, and the next entry then reads that 60.
// Entries 0 and 235 lack a neighbour and are left out; neighbours outside the selection are read
// but not written.
void CustomEditor::SmoothPass(const std::array<bool, kEntries>* skip) {
  for (int i = std::max(first, 1); i <= std::min(last, kEntries - 2); ++i) {
    if (skip && (*skip)[i]) continue;
    for (int c = 0; c < kChannels; ++c)
      SetComponent(i, c, (colours[i - 1][c] + 3 * colours[i][c] + colours[i + 1][c]) / 5);
  }
}

bool CustomEditor::Smooth() {
  SaveUndo();
  SmoothPass(nullptr);
  return colours != undo;
}

bool CustomEditor::Rough() {
  SaveUndo();
  for (int i = std::max(first, 1); i <= std::min(last, kEntries - 2); ++i) {
    if (!Writable(i)) continue;
    for (int c = 0; c < kChannels; ++c) {
      if (mask[c]) continue;
      const int v = colours[i][c] + engine::Rand() % 21 - 10;
      // A result outside the byte range is dropped, not clamped, so the level stays as it was.
      if (v >= 0 && v <= 255) colours[i][c] = uint8_t(v);
    }
  }
  return colours != undo;
}

bool CustomEditor::Shift() {
  SaveUndo();
  for (int i = first; i <= last; ++i) {
    // The copy is needed because red is overwritten before blue reads it: (10, 20, 30) becomes
    // (20, 30, 10). A masked channel keeps its level but still feeds the one before it.
    const Colour old = colours[i];
    for (int c = 0; c < kChannels; ++c) SetComponent(i, c, old[(c + 1) % kChannels]);
  }
  return colours != undo;
}

void CustomEditor::BeginRange(PendingRange kind) {
  pending = kind;
  // Only the indices are remembered; the colours are read when the range is applied, so edits made
  // in between are included.
  sourceFirst = first;
  sourceLast = last;
}

bool CustomEditor::ApplyPending() {
  if (pending == PendingRange::None) return false;
  const bool merge = pending == PendingRange::Merge;
  pending = PendingRange::None;
  SaveUndo();
  const int s = sourceFirst, t = sourceLast;
  const int m = SelectedCount();
  // Source entries per target entry: 4 entries onto 8 give 0.5, so each is used twice, while 10
  // onto 4 give 2.5 and pick offsets 0, 2, 5 and 7.
  const double stride = double(t - s + 1) / m;
  // Every target entry keeps its place in the stretch, stencilled or not.
  for (int k = 0; k < m; ++k) {
    const int i = first + k;
    const int from = std::min(t, int(s + k * stride));
    for (int c = 0; c < kChannels; ++c) {
      // Read from the undo copy, because the target may overlap the source and would otherwise
      // pick up entries already written.
      const int source = undo[from][c];
      SetComponent(i, c, merge ? (colours[i][c] + source) / 2 : source);
    }
  }
  return colours != undo;
}

bool CustomEditor::Undo() {
  if (colours == undo) return false;
  std::swap(colours, undo);
  return true;
}

void CustomEditor::Stencil(bool on) {
  // Saves no undo copy, since undo covers colours and not stencils.
  for (int i = first; i <= last; ++i) stencil[i] = on;
}

bool CustomEditor::Random() {
  const int generator = RandomGeneratorCounter() % 4;
  ++RandomGeneratorCounter();
  return RandomWith(generator);
}

bool CustomEditor::RandomWith(int generator) {
  SaveUndo();
  int comp[kChannels], step[kChannels];
  for (int& v : comp) v = engine::Rand() & 255;

  const auto walk = [&](bool change_steps) {
    for (int& s : step) s = engine::Rand() % 16;
    // Walks the whole palette whatever the selection; SetComponent discards the entries that may
    // not change.
    for (int i = 0; i < kEntries; ++i) {
      for (int c = 0; c < kChannels; ++c) {
        // A step that would leave 0 to 255 is not taken: at 250 with step 10 the level repeats
        // 250, the step turns to -10 and 240 follows. With change_steps the new step is random,
        // and a 0 holds the channel level for the rest of the walk.
        const int next = comp[c] + step[c];
        if (next >= 0 && next <= 255) {
          comp[c] = next;
        } else if (change_steps) {
          step[c] = step[c] > 0 ? -(engine::Rand() % 16) : engine::Rand() % 16;
        } else {
          step[c] = -step[c];
        }
        SetComponent(i, c, comp[c]);
      }
    }
  };

  switch (generator & 3) {
    case 0: walk(false); break;
    case 1: walk(true); break;
    case 2: {
      const int threshold = engine::Rand() % 128 + 128;
      walk(true);
      const int f = first, l = last;
      std::array<bool, kEntries> marked{};
      // One highlight per 16 steps of selection width, so 33 entries get two and 16 or fewer get
      // none. The same entry may be drawn twice and is then lightened twice.
      for (int n = (l - f) / 16; n > 0; --n) {
        const int i = f + engine::Rand() % (l - f + 1);
        marked[i] = true;
        for (int c = 0; c < kChannels; ++c) SetComponent(i, c, (colours[i][c] + 255) / 2);
      }
      const int passes = engine::Rand() % 3 + 1;
      for (int pass = 1; pass <= passes; ++pass) {
        for (int i = f; i <= l; ++i) {
          // Highlights are neither darkened nor smoothed, but their neighbours read them in
          // SmoothPass, so their light spreads outwards.
          if (marked[i]) continue;
          for (int c = 0; c < kChannels; ++c) SetComponent(i, c, colours[i][c] / 2);
          const int sum = colours[i][0] + colours[i][1] + colours[i][2];
          if (sum < threshold / pass)
            for (int c = 0; c < kChannels; ++c) SetComponent(i, c, 0);
        }
        // Later passes smooth less: 4 to 19 rounds in the first, 4 to 11 in the second and 4 to 8
        // in the third.
        const int smoothing = engine::Rand() % (16 / pass) + 4;
        for (int n = 0; n < smoothing; ++n) SmoothPass(&marked);
      }
      break;
    }
    case 3: {
      double factor[kChannels];
      for (double& x : factor) x = engine::RandUnit() * 0.7;
      // Half the time one factor serves all channels, which makes the ends a darker shade of the
      // middle colour instead of a different tint.
      if (engine::Rand() % 2) factor[0] = factor[1] = factor[2];
      const int f = first, l = last, mid = (first + last) / 2;
      Colour middle;
      for (int c = 0; c < kChannels; ++c) middle[c] = uint8_t(engine::Rand() % 196 + 64);
      for (int c = 0; c < kChannels; ++c) SetComponent(mid, c, middle[c]);
      for (int c = 0; c < kChannels; ++c) {
        const int end = int(middle[c] * factor[c]);
        SetComponent(f, c, end);
        SetComponent(l, c, end);
      }
      // The ends and the middle must be set first, since the gradients read them back from the
      // palette. A stencilled one therefore contributes the colour it kept.
      GradientBetween(f, mid);
      GradientBetween(mid, l);
      break;
    }
  }
  return colours != undo;
}

}  // namespace morva::palette
