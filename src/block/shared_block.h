// Layout of the block of shared memory where the saver, the settings program
// and the companion CD player meet. Other programs are built against these
// exact byte offsets, so every field is stored as raw bytes and read or
// written only through Load/Store below.
#pragma once
#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>

namespace morva::link {

inline constexpr uint32_t kSharedBlockSize = 1046;
inline constexpr uint32_t kSharedBlockVersion = 6;

inline constexpr uint16_t kSaverMajorVersion = 4;
inline constexpr uint16_t kSaverMinorVersion = 0;
inline constexpr uint16_t kSaverBuild = 1086;

static_assert(std::endian::native == std::endian::little, "the block is little-endian");

// A 16- or 32-bit field. Two-byte alignment is all the layout guarantees:
// several 32-bit fields sit at offsets of the form 4k + 2.
template <typename T>
struct alignas(2) Cell {
  static_assert(sizeof(T) == 2 || sizeof(T) == 4);
  static_assert(std::is_trivially_copyable_v<T>);
  unsigned char bytes[sizeof(T)];
};

// A NUL-terminated text in a fixed buffer.
template <std::size_t N>
struct Text {
  char chars[N];
};

struct SharedBlock {
  Cell<uint32_t> Size;
  Cell<uint32_t> Version;
  unsigned char Unused8[4];
  Cell<float> LeftLevel;
  Cell<float> RightLevel;
  Cell<float> LevelScale;
  Cell<uint32_t> GainDivisor;
  Cell<uint32_t> AdjustLevel;
  Cell<float> BandScale;
  unsigned char Unused36[64];
  Cell<float> ChannelBands[2][16];
  unsigned char Unused228[8];
  Text<64> InfoLine2;
  Text<64> InfoLine1;  // empty: no track information box
  Text<64> InfoLine3;
  Cell<uint32_t> InfoSerial;
  unsigned char Unused432[8];
  Cell<uint16_t> PlayerMajorVersion;
  Cell<uint16_t> PlayerMinorVersion;
  unsigned char Unused444[2];
  Cell<uint16_t> SaverMajorVersion;
  Cell<uint16_t> SaverMinorVersion;
  Cell<uint16_t> SaverBuild;
  unsigned char Unused452[6];
  Cell<int32_t> SaverWindowCount;
  Cell<int32_t> PaletteSoundSync;
  Cell<int32_t> DisplaySoundSync;
  Cell<int32_t> PaletteSoundAllowed;
  Cell<int32_t> ModuleSoundAllowed;
  Cell<int32_t> FullScreenCount;
  Cell<int32_t> AutoGain;
  unsigned char Unused486[266];
  Cell<int32_t> SlowCPU;
  Cell<int32_t> PlayerRunning;
  Cell<int32_t> UserCount;
  Text<260> DisplayName;
  Cell<int32_t> NextDisplayRequest;
  Cell<int32_t> CaptureDisplayRequest;
  Cell<int32_t> HorizontalKeyCount;
  Cell<uint16_t> DigitKey;
  Cell<int32_t> VerticalKeyCount;
  Cell<int32_t> PlayerCloseRequest;
};

static_assert(std::is_standard_layout_v<SharedBlock>);
static_assert(std::is_trivial_v<SharedBlock>);
static_assert(sizeof(SharedBlock) == kSharedBlockSize);
static_assert(offsetof(SharedBlock, Size) == 0);
static_assert(offsetof(SharedBlock, Version) == 4);
static_assert(offsetof(SharedBlock, LeftLevel) == 12);
static_assert(offsetof(SharedBlock, RightLevel) == 16);
static_assert(offsetof(SharedBlock, LevelScale) == 20);
static_assert(offsetof(SharedBlock, GainDivisor) == 24);
static_assert(offsetof(SharedBlock, AdjustLevel) == 28);
static_assert(offsetof(SharedBlock, BandScale) == 32);
static_assert(offsetof(SharedBlock, ChannelBands) == 100);
static_assert(offsetof(SharedBlock, ChannelBands) + sizeof(Cell<float>) * 16 == 164);
static_assert(offsetof(SharedBlock, InfoLine2) == 236);
static_assert(offsetof(SharedBlock, InfoLine1) == 300);
static_assert(offsetof(SharedBlock, InfoLine3) == 364);
static_assert(offsetof(SharedBlock, InfoSerial) == 428);
static_assert(offsetof(SharedBlock, PlayerMajorVersion) == 440);
static_assert(offsetof(SharedBlock, PlayerMinorVersion) == 442);
static_assert(offsetof(SharedBlock, SaverMajorVersion) == 446);
static_assert(offsetof(SharedBlock, SaverMinorVersion) == 448);
static_assert(offsetof(SharedBlock, SaverBuild) == 450);
static_assert(offsetof(SharedBlock, SaverWindowCount) == 458);
static_assert(offsetof(SharedBlock, PaletteSoundSync) == 462);
static_assert(offsetof(SharedBlock, DisplaySoundSync) == 466);
static_assert(offsetof(SharedBlock, PaletteSoundAllowed) == 470);
static_assert(offsetof(SharedBlock, ModuleSoundAllowed) == 474);
static_assert(offsetof(SharedBlock, FullScreenCount) == 478);
static_assert(offsetof(SharedBlock, AutoGain) == 482);
static_assert(offsetof(SharedBlock, SlowCPU) == 752);
static_assert(offsetof(SharedBlock, PlayerRunning) == 756);
static_assert(offsetof(SharedBlock, UserCount) == 760);
static_assert(offsetof(SharedBlock, DisplayName) == 764);
static_assert(offsetof(SharedBlock, NextDisplayRequest) == 1024);
static_assert(offsetof(SharedBlock, CaptureDisplayRequest) == 1028);
static_assert(offsetof(SharedBlock, HorizontalKeyCount) == 1032);
static_assert(offsetof(SharedBlock, DigitKey) == 1036);
static_assert(offsetof(SharedBlock, VerticalKeyCount) == 1038);
static_assert(offsetof(SharedBlock, PlayerCloseRequest) == 1042);

namespace detail {

// The block is shared with other processes without a lock, so every access is
// a relaxed atomic one. A 32-bit field at an address of the form 4k + 2 is
// moved as two 16-bit halves: a reader may see half of a concurrent change,
// which for the flags and small counters kept there never happens, and for
// anything else lasts one frame.
template <typename U>
U& Word(unsigned char* p) {
  return *std::launder(reinterpret_cast<U*>(p));
}

inline uint16_t LoadBits16(const unsigned char* p) noexcept {
  return std::atomic_ref<uint16_t>(Word<uint16_t>(const_cast<unsigned char*>(p)))
      .load(std::memory_order_relaxed);
}

inline void StoreBits16(unsigned char* p, uint16_t v) noexcept {
  std::atomic_ref<uint16_t>(Word<uint16_t>(p)).store(v, std::memory_order_relaxed);
}

inline bool WordAligned(const unsigned char* p) noexcept {
  return reinterpret_cast<std::uintptr_t>(p) % std::atomic_ref<uint32_t>::required_alignment == 0;
}

inline uint32_t LoadBits32(const unsigned char* p) noexcept {
  if (WordAligned(p)) {
    return std::atomic_ref<uint32_t>(Word<uint32_t>(const_cast<unsigned char*>(p)))
        .load(std::memory_order_relaxed);
  }
  return static_cast<uint32_t>(LoadBits16(p)) | (static_cast<uint32_t>(LoadBits16(p + 2)) << 16);
}

inline void StoreBits32(unsigned char* p, uint32_t v) noexcept {
  if (WordAligned(p)) {
    std::atomic_ref<uint32_t>(Word<uint32_t>(p)).store(v, std::memory_order_relaxed);
    return;
  }
  StoreBits16(p, static_cast<uint16_t>(v));
  StoreBits16(p + 2, static_cast<uint16_t>(v >> 16));
}

}  // namespace detail

template <typename T>
T Load(const Cell<T>& cell) noexcept {
  if constexpr (sizeof(T) == 2) {
    return std::bit_cast<T>(detail::LoadBits16(cell.bytes));
  } else {
    return std::bit_cast<T>(detail::LoadBits32(cell.bytes));
  }
}

template <typename T, typename V>
void Store(Cell<T>& cell, V value) noexcept {
  const T v = static_cast<T>(value);
  if constexpr (sizeof(T) == 2) {
    detail::StoreBits16(cell.bytes, std::bit_cast<uint16_t>(v));
  } else {
    detail::StoreBits32(cell.bytes, std::bit_cast<uint32_t>(v));
  }
}

// Counters are changed by plain read-modify-write from each side; the block
// has no lock to make them exact.
template <typename T>
void AddTo(Cell<T>& cell, T delta) noexcept {
  using U = std::make_unsigned_t<T>;
  Store(cell, static_cast<T>(static_cast<U>(Load(cell)) + static_cast<U>(delta)));
}

inline bool IsSet(const Cell<int32_t>& flag) noexcept { return Load(flag) != 0; }

// The text up to its NUL, never beyond the buffer even when the writer left
// it unterminated.
template <std::size_t N>
std::string LoadText(const Text<N>& text) {
  std::string out;
  for (std::size_t i = 0; i < N; ++i) {
    const char c = std::atomic_ref<char>(const_cast<char&>(text.chars[i])).load(std::memory_order_relaxed);
    if (c == '\0') break;
    out.push_back(c);
  }
  return out;
}

// Stores at most N - 1 characters and a NUL; returns false if it had to cut.
template <std::size_t N>
[[nodiscard]] bool StoreText(Text<N>& text, std::string_view value) {
  const std::size_t n = std::min(value.size(), N - 1);
  for (std::size_t i = 0; i < n; ++i) {
    std::atomic_ref<char>(text.chars[i]).store(value[i], std::memory_order_relaxed);
  }
  std::atomic_ref<char>(text.chars[n]).store('\0', std::memory_order_relaxed);
  return n == value.size();
}

}  // namespace morva::link
