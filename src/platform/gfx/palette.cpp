#include "platform/gfx/palette.h"

#include <algorithm>
#include <climits>

namespace morva::gfx {

namespace {

constexpr Rgb FromHex(uint32_t v) { return {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }

// The animated slots hold black until a palette is realised: black there can
// never win a nearest-colour tie against index 0.
std::array<Rgb, 256> MakeStaticColours() {
  std::array<Rgb, 256> t{};
  constexpr uint32_t low[10] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080,
                                0x800080, 0x008080, 0xC0C0C0, 0xC0DCC0, 0xA6CAF0};
  constexpr uint32_t high[10] = {0xFFFBF0, 0xA0A0A4, 0x808080, 0xFF0000, 0x00FF00,
                                 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
  for (int i = 0; i < 10; ++i) {
    t[size_t(i)] = FromHex(low[i]);
    t[size_t(246 + i)] = FromHex(high[i]);
  }
  return t;
}

int32_t DistanceSquared(Rgb a, Rgb b) {
  const int32_t dr = int32_t(a.r) - b.r;
  const int32_t dg = int32_t(a.g) - b.g;
  const int32_t db = int32_t(a.b) - b.b;
  return dr * dr + dg * dg + db * db;
}

// Lowest index on ties, because only a strictly closer entry replaces the best.
int NearestIn(std::span<const Rgb> entries, Rgb colour) {
  int best = 0;
  int32_t best_d = INT32_MAX;
  for (size_t i = 0; i < entries.size(); ++i) {
    const int32_t d = DistanceSquared(entries[i], colour);
    if (d < best_d) {
      best_d = d;
      best = int(i);
      if (d == 0) break;
    }
  }
  return best;
}

// The part of [first, first + n) that lies in [0, limit), as offsets into the
// caller's span; 64-bit so first + n cannot overflow.
struct Range {
  int begin = 0;    // first entry written
  size_t skip = 0;  // colours skipped at the front
  size_t count = 0;
};
Range ClipRange(int first, size_t n, int limit) {
  const int64_t lo = std::max<int64_t>(first, 0);
  const int64_t hi = std::min<int64_t>(int64_t(first) + int64_t(n), limit);
  if (lo >= hi) return {};
  return {int(lo), size_t(lo - first), size_t(hi - lo)};
}

}  // namespace

const std::array<Rgb, 256>& StaticDeviceColours() {
  static const std::array<Rgb, 256> table = MakeStaticColours();
  return table;
}

DevicePalette::DevicePalette() : entries_(StaticDeviceColours()) {}

Rgb DevicePalette::Entry(int device_index) const {
  if (device_index < 0 || device_index > 255) return {};
  std::lock_guard lock(mutex_);
  return entries_[size_t(device_index)];
}

std::array<Rgb, 256> DevicePalette::Entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

uint32_t DevicePalette::Version() const {
  std::lock_guard lock(mutex_);
  return version_;
}

bool DevicePalette::SnapshotIfChanged(uint32_t known_version, DeviceTableSnapshot* out) const {
  if (!out) return false;
  std::lock_guard lock(mutex_);
  if (version_ == known_version) return false;
  for (size_t i = 0; i < 256; ++i) {
    const Rgb c = entries_[i];
    out->argb[i] = 0xFF000000u | (uint32_t(c.r) << 16) | (uint32_t(c.g) << 8) | c.b;
  }
  out->version = version_;
  return true;
}

uint8_t DevicePalette::NearestIndex(Rgb colour) const {
  std::lock_guard lock(mutex_);
  return uint8_t(NearestIn(entries_, colour));
}

void DevicePalette::SetAnimated(int first_entry, std::span<const Rgb> colours) {
  const Range r = ClipRange(first_entry, colours.size(), kAnimatedCount);
  if (r.count == 0) return;
  std::lock_guard lock(mutex_);
  bool changed = false;
  for (size_t i = 0; i < r.count; ++i) {
    Rgb& e = entries_[size_t(kFirstAnimatedIndex + r.begin) + i];
    const Rgb c = colours[r.skip + i];
    if (!(e == c)) {
      e = c;
      changed = true;
    }
  }
  // Rewriting the same colours is no change: the presenter need not convert.
  // Version 0 is what a fresh snapshot holds; never hand it out.
  if (changed && ++version_ == 0) version_ = 1;
}

LogicalPalette::LogicalPalette(std::span<const Rgb> entries)
    : count_(int(std::min<size_t>(entries.size(), kMaxEntries))) {
  std::copy_n(entries.begin(), count_, entries_.begin());
}

Rgb LogicalPalette::Entry(int n) const {
  if (n < 0 || n >= count_) return {};
  std::lock_guard lock(mutex_);
  return entries_[size_t(n)];
}

int LogicalPalette::NearestEntry(Rgb colour) const {
  std::lock_guard lock(mutex_);
  return NearestIn(std::span<const Rgb>(entries_.data(), size_t(count_)), colour);
}

void LogicalPalette::Realise(DevicePalette& device) const {
  std::array<Rgb, kMaxEntries> copy;
  {
    std::lock_guard lock(mutex_);
    copy = entries_;
  }
  device.SetAnimated(0, std::span<const Rgb>(copy.data(), size_t(count_)));
}

void LogicalPalette::Animate(DevicePalette& device, int first, std::span<const Rgb> colours) {
  const Range r = ClipRange(first, colours.size(), count_);
  if (r.count == 0) return;
  SetEntries(first, colours);
  // Never holds both locks: the device's mutex is taken by other threads too.
  device.SetAnimated(r.begin, colours.subspan(r.skip, r.count));
}

void LogicalPalette::SetEntries(int first, std::span<const Rgb> colours) {
  const Range r = ClipRange(first, colours.size(), count_);
  if (r.count == 0) return;
  std::lock_guard lock(mutex_);
  std::copy_n(colours.begin() + ptrdiff_t(r.skip), r.count, entries_.begin() + ptrdiff_t(r.begin));
}

}  // namespace morva::gfx
