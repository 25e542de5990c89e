// The global options: process-wide variables, read from and written to the
// settings key. Each option is a signed 32-bit number kept as a 4-byte
// little-endian binary value; "SlowCPU" and "AutoGain" live in the shared
// block so the companion player sees them.
#pragma once
#include <atomic>
#include <cstdint>
#include <string_view>

#include "engine/render.h"

namespace morva::settings {

inline constexpr int32_t kPriorityIdle = 64;
inline constexpr int32_t kPriorityNormal = 32;
inline constexpr int32_t kPriorityHigh = 128;

// Read by several threads (window, render); written at start-up and by the
// settings program.
extern std::atomic<int32_t> Priority;      // 64 idle, 32 normal, 128 high
extern std::atomic<int32_t> Preview;       // quick preview in the settings program
extern std::atomic<int32_t> ShowInfo;      // CD information box
extern std::atomic<int32_t> ShowName;      // seconds the title is shown, 0..120
extern std::atomic<int32_t> AutoRun;       // start the companion player with a run
extern std::atomic<int32_t> BlankTimeout;  // minutes, 241 = never
extern std::atomic<int32_t> CaptureScale;  // percent, 1..100
extern std::atomic<int32_t> HomingRate;    // 0..1000, 1000 = no homing
extern std::atomic<int32_t> DurationMod;   // seconds added to every Duration, -100..100
extern std::atomic<int32_t> DisableMouse;  // mouse movement does not wake
extern std::atomic<int32_t> GracePeriod;   // seconds without a password, 0..900
// Several monitors: 0 the same display on every one, 1 one display across
// all, 2 only the monitor with the pointer (the others black).
extern std::atomic<int32_t> Monitors;
// Belongs to the display being shown, not to the options, but lives beside them.
extern std::atomic<int32_t> ClearFirst;
// "Speed" is the run's frame-delay level, changed live by the + and - keys.
inline std::atomic<int32_t>& Speed = engine::CurrentRun.SpeedThrottle;

// Where "ScreenSaverGracePeriod" lives (local machine). There is no Winlogon
// here; the value keeps the path and default the NT family used.
inline constexpr std::string_view kWinlogonKeyPath =
    "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon";
inline constexpr int32_t kDefaultGracePeriod = 6;

// Every option variable (and ClearFirst, Speed) back to its first value, and
// the shared block's flags to 1.
void RestoreOptionDefaults();
// The reset done at the start of every engine set-up before the options are
// read again: the block's SlowCPU, sound-allowed flags and AutoGain to 1;
// ShowInfo, AutoRun, ShowName to 0; HomingRate to 1000.
void ResetOptions();

// Reads the options from the settings key (missing values keep what the
// variables hold), the grace period, and "Speed". False when the settings key
// could not be opened (the variables are then only partly changed).
[[nodiscard]] bool LoadOptions();
// Writes them all. Every write is tried; false if any failed. The shared
// block's two options are written only when a block is mapped.
[[nodiscard]] bool SaveOptions();

// The leading decimal number of a text as the grace period reads it: blanks,
// an optional sign, digits; no digits gives 0. Saturates at the int32 range.
int32_t LeadingNumber(std::string_view text);

// What a run reads from the options.
engine::RunOptions CurrentRunOptions();

}  // namespace morva::settings
