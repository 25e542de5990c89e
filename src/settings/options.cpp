/*
 * Holds the options in atomics, with two of them in the shared block, and moves them to and from
 * the user store. One table drives both directions: LoadOptions walks it in row order, SaveOptions
 * by write position. The grace period, "Speed" and "Monitors" are outside the table and handled
 * separately. ClearFirst is reset here and passed to a run, but neither loaded nor saved here.
 */
#include "settings/options.h"

#include <array>
#include <cctype>
#include <iterator>
#include <limits>
#include <system_error>
#include <vector>

#include "engine/controls.h"
#include "block/shared_block.h"
#include "platform/bytes.h"
#include "platform/profile.h"
#include "platform/store.h"
#include "settings/paths.h"
#include "settings/registry.h"

namespace morva::settings {

using platform::Key;
using platform::Root;
using platform::Status;
using platform::ValueType;

std::atomic<int32_t> Priority{kPriorityIdle};
std::atomic<int32_t> Preview{1};
std::atomic<int32_t> ShowInfo{0};
std::atomic<int32_t> ShowName{0};
std::atomic<int32_t> AutoRun{0};
std::atomic<int32_t> BlankTimeout{engine::kBlankNever};
std::atomic<int32_t> CaptureScale{100};
std::atomic<int32_t> HomingRate{1000};
std::atomic<int32_t> DurationMod{0};
std::atomic<int32_t> DisableMouse{0};
std::atomic<int32_t> GracePeriod{kDefaultGracePeriod};
std::atomic<int32_t> Monitors{0};
std::atomic<int32_t> ClearFirst{1};

namespace {

// One option: its value name, where it is held (a block option is held in
// the shared block and skipped when none is mapped), and its place in the
// order SaveOptions writes them.
struct Option {
  std::string_view name;
  // Null for an option held in the shared block, which then has blockField set; loading and saving
  // test this pointer first.
  std::atomic<int32_t>* variable;
  link::Cell<int32_t> link::SharedBlock::*blockField;
  // The positions must be 0 to 11 with no gap or repeat, because SaveOptions asks for each one in
  // turn. A new row needs the next free number.
  int writePosition;
};

constexpr link::Cell<int32_t> link::SharedBlock::*kNoField = nullptr;

// In the order LoadOptions reads them.
const Option kOptions[] = {
    {"Priority", &Priority, kNoField, 1},
    {"Preview", &Preview, kNoField, 4},
    {"SlowCPU", nullptr, &link::SharedBlock::SlowCPU, 0},
    {"ShowInfo", &ShowInfo, kNoField, 2},
    {"ShowName", &ShowName, kNoField, 3},
    {"AutoRun", &AutoRun, kNoField, 5},
    {"AutoGain", nullptr, &link::SharedBlock::AutoGain, 6},
    {"BlankTimeout", &BlankTimeout, kNoField, 7},
    {"CaptureScale", &CaptureScale, kNoField, 8},
    {"HomingRate", &HomingRate, kNoField, 9},
    {"DurationMod", &DurationMod, kNoField, 10},
    {"DisableMouse", &DisableMouse, kNoField, 11},
};
constexpr int kOptionCount = static_cast<int>(std::size(kOptions));

// Position 0, for example, finds "SlowCPU", the third row of the table.
const Option& OptionWrittenAt(int position) {
  for (const Option& option : kOptions) {
    if (option.writePosition == position) return option;
  }
  return kOptions[position];  // not reached: the positions are 0..11
}

// Up to 32 bytes of text, as the grace period is read.
constexpr std::size_t kGraceTextBytes = 32;

void SetBlockFlags(link::SharedBlock* block) {
  if (!block) return;
  link::Store(block->SlowCPU, 1);
  link::Store(block->PaletteSoundAllowed, 1);
  link::Store(block->ModuleSoundAllowed, 1);
  link::Store(block->AutoGain, 1);
}

std::array<std::uint8_t, 4> LittleEndian(int32_t value) {
  return platform::Le32Bytes(static_cast<uint32_t>(value));
}

int32_t FromLittleEndian(const std::uint8_t* b) {
  return static_cast<int32_t>(platform::LoadLe32(b));
}

// An empty result means there is no value to read, and the caller keeps its default. Text without
// digits is different: it gives 0, not the default of 6.
std::optional<int32_t> ReadGracePeriodText() {
  auto& store = UserStore();
  Key key;
  if (store.OpenKey(Root::LocalMachine, kWinlogonKeyPath, key) != Status::Ok) return std::nullopt;
  std::uint8_t buffer[kGraceTextBytes] = {};
  platform::ValueInfo info;
  if (store.QueryValue(key, "ScreenSaverGracePeriod", buffer, info) != Status::Ok) return std::nullopt;
  std::string_view text(reinterpret_cast<const char*>(buffer), info.size);
  text = text.substr(0, text.find('\0'));
  return LeadingNumber(text);
}

}  // namespace

void RestoreOptionDefaults() {
  Priority = kPriorityIdle;
  Preview = 1;
  ShowInfo = 0;
  ShowName = 0;
  AutoRun = 0;
  BlankTimeout = engine::kBlankNever;
  CaptureScale = 100;
  HomingRate = 1000;
  DurationMod = 0;
  DisableMouse = 0;
  GracePeriod = kDefaultGracePeriod;
  Monitors = 0;
  ClearFirst = 1;
  // Speed refers to the current run's throttle, so this acts on the run directly.
  Speed = 0;
  SetBlockFlags(engine::CurrentSharedBlock());
}

void ResetOptions() {
  SetBlockFlags(engine::CurrentSharedBlock());
  ShowInfo = 0;
  AutoRun = 0;
  ShowName = 0;
  HomingRate = 1000;
}

int32_t LeadingNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  // One sign at most is consumed, so "+-5" stops at the minus and gives 0.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t n = 0;
  // This is 2147483648, one more than the largest int32, so that the negative end can be reached.
  constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    n = n * 10 + (text[i] - '0');
    // Clamping after each digit keeps n * 10 within 64 bits however long the text is.
    // "99999999999" ends as 2147483647, and with a minus sign as -2147483648.
    if (n > kLimit) n = kLimit;
  }
  if (negative) return static_cast<int32_t>(-n);
  return static_cast<int32_t>(n > kLimit - 1 ? kLimit - 1 : n);
}

bool LoadOptions() {
  auto& store = UserStore();
  Key key;
  const bool opened = store.OpenKey(Root::CurrentUser, SettingsKeyPath(), key) == Status::Ok;
  if (opened) {
    link::SharedBlock* block = engine::CurrentSharedBlock();
    // The flags and the variables below are reset before reading, so when their values are missing
    // they do not keep old settings. Others, such as Priority, do keep what they hold.
    SetBlockFlags(block);
    ShowInfo = 0;
    ShowName = 0;
    AutoRun = 0;
    HomingRate = 1000;
    for (const Option& option : kOptions) {
      uint32_t value = 0;
      // Any type of exactly four bytes: other tools write the options as numbers.
      if (store.GetNumber(key, option.name, value) != Status::Ok) continue;
      const auto v = static_cast<int32_t>(value);
      if (option.variable) {
        *option.variable = v;
      } else if (block) {
        link::Store(block->*option.blockField, v);
      }
    }
  }

  // Done even when the settings key did not open, as are "Speed" and "Monitors".
  GracePeriod = kDefaultGracePeriod;
  if (const auto grace = ReadGracePeriodText()) GracePeriod = *grace;

  std::uint8_t speed[4];
  (void)ReadSetting("Speed", kSettingsKeyName, nullptr, speed);  // zeros when missing
  Speed = FromLittleEndian(speed);
  // Ours, beyond the original's options: kept as a number after "Speed".
  if (const auto monitors = ReadSettingNumber("Monitors"); monitors && *monitors <= 2)
    Monitors = int32_t(*monitors);
  // Reports only whether the settings key opened; missing values do not count as failure.
  return opened;
}

bool SaveOptions() {
  auto& store = UserStore();
  bool ok = true;
  Key key;
  if (store.CreateKey(Root::CurrentUser, SettingsKeyPath(), key) == Status::Ok) {
    const link::SharedBlock* block = engine::CurrentSharedBlock();
    for (int position = 0; position < kOptionCount; ++position) {
      const Option& option = OptionWrittenAt(position);
      int32_t value = 0;
      if (option.variable) {
        value = *option.variable;
      } else if (block) {
        value = link::Load(block->*option.blockField);
      } else {
        // With no block mapped there is nothing to write, and this does not count as a failure.
        continue;
      }
      const auto bytes = LittleEndian(value);
      // The write stands before "&& ok" so that it still runs after an earlier one has failed.
      ok = store.SetBinary(key, option.name, bytes) == Status::Ok && ok;
    }
  } else {
    ok = false;
  }

  Key winlogon;
  // This key is in the local machine root, so the result can be false although all the user's own
  // settings were written.
  if (store.CreateKey(Root::LocalMachine, kWinlogonKeyPath, winlogon) == Status::Ok) {
    ok = store.SetText(winlogon, "ScreenSaverGracePeriod", std::to_string(GracePeriod.load())) == Status::Ok && ok;
  } else {
    ok = false;
  }

  const auto speed = LittleEndian(Speed.load());
  ok = WriteSetting("Speed", kSettingsKeyName, ValueType::Number, speed) && ok;
  ok = WriteSettingNumber("Monitors", uint32_t(Monitors.load())) && ok;
  return ok;
}

// Copies the values as they are now; later changes to the options do not reach the returned
// struct.
engine::RunOptions CurrentRunOptions() {
  engine::RunOptions options;
  options.BlankTimeout = BlankTimeout;
  options.ClearFirst = ClearFirst;
  options.AutoRun = AutoRun;
  options.DisableMouse = DisableMouse;
  options.DurationMod = DurationMod;
  options.HomingRate = HomingRate;
  options.Priority = Priority;
  return options;
}

}  // namespace morva::settings
