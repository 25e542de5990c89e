// The 256-entry device palette and the logical palette of 236 animated
// entries that a run creates, realises and animates.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

#include "platform/gfx/types.h"

namespace morva::gfx {

// The twenty static colours at device indices 0..9 and 246..255.
const std::array<Rgb, 256>& StaticDeviceColours();

// A snapshot of the device table as the presenter converts with it: each
// entry as 0xFFRRGGBB, plus the version it was taken at.
struct DeviceTableSnapshot {
  std::array<uint32_t, 256> argb{};
  uint32_t version = 0;
};

// The hardware palette of one screen. Shared by the render thread (realising),
// the palette thread (animating) and the window thread (presenting), so every
// access takes the lock; every change bumps the version.
class DevicePalette {
 public:
  DevicePalette();

  Rgb Entry(int device_index) const;
  std::array<Rgb, 256> Entries() const;
  uint32_t Version() const;
  // Copies the table only when its version differs from `known_version`;
  // returns whether it copied.
  bool SnapshotIfChanged(uint32_t known_version, DeviceTableSnapshot* out) const;

  // Nearest of all 256 entries by squared RGB distance, lowest index on ties.
  uint8_t NearestIndex(Rgb colour) const;

  // Writes animated entries (device index 10 + first ...); static entries are
  // never changed. Out-of-range parts are ignored.
  void SetAnimated(int first_entry, std::span<const Rgb> colours);

 private:
  mutable std::mutex mutex_;
  std::array<Rgb, 256> entries_;
  uint32_t version_ = 1;
};

// A logical palette of up to 236 entries, all reserved for animation: entry n
// lives at device index 10 + n once realised.
class LogicalPalette {
 public:
  static constexpr int kMaxEntries = kAnimatedCount;

  explicit LogicalPalette(std::span<const Rgb> entries);

  int Count() const { return count_; }
  Rgb Entry(int n) const;
  // Nearest logical entry (0..Count-1), lowest index on ties; 0 when empty.
  int NearestEntry(Rgb colour) const;

  // Puts the entries into the device's animated slots.
  void Realise(DevicePalette& device) const;
  // Changes entries first .. first+count-1 here and, at once, on the device:
  // pixels already drawn change colour at the next present.
  void Animate(DevicePalette& device, int first, std::span<const Rgb> colours);
  // Changes entries without touching the device.
  void SetEntries(int first, std::span<const Rgb> colours);

 private:
  mutable std::mutex mutex_;
  std::array<Rgb, kMaxEntries> entries_{};
  int count_ = 0;
};

}  // namespace morva::gfx
