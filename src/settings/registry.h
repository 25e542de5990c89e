// The registry operations every other part of the system uses: the settings
// key of the current user, keys under any root for setup, and the version
// values. All of them go through one process-wide settings store.
#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/store.h"

namespace morva::settings {

// Every reader of the settings key passes this key name.
inline constexpr std::string_view kSettingsKeyName = "Screen Saver.Morva";
// Key names given to ReadSetting and friends live below this key.
inline constexpr std::string_view kControlPanelKey = "Control Panel";
// Current user: "Current Version" and "Build" of this program.
inline constexpr std::string_view kVersionKeyPath = "Software\\Morva";
inline constexpr uint32_t kCurrentVersionValue = 4u * 65536u + 0u;
inline constexpr uint32_t kBuildValue = 1086;

// Longest text a value of the settings key holds, without its NUL.
inline constexpr std::size_t kMaxSettingText = 259;

// --- the store ---

// The store behind every operation here; created on first use in
// SettingsStore::DefaultFolder().
platform::SettingsStore& UserStore();
// Points the process at the store in `folder` (tests, a different profile).
// Not to be called while another thread uses UserStore().
void UseStoreFolder(const std::filesystem::path& folder);

// "Control Panel\" + keyName.
std::string ControlPanelPath(std::string_view keyName);
// "Control Panel\Screen Saver.Morva".
std::string SettingsKeyPath();

// --- values of keys under "Control Panel" (current user) ---

// Zero-fills `buffer`, then copies the value into it. True only when the key
// opened and the whole value fitted; `type` (may be null) receives its type.
[[nodiscard]] bool ReadSetting(std::string_view valueName, std::string_view keyName,
                               platform::ValueType* type, std::span<std::uint8_t> buffer);
// Sets the value, or deletes it when `data` is empty. The key must exist
// already; false only when it cannot be opened (or the store refuses).
[[nodiscard]] bool WriteSetting(std::string_view valueName, std::string_view keyName,
                                platform::ValueType type, std::span<const std::uint8_t> data);

// Conveniences on the settings key. A text read through a buffer of
// maxChars + 1 bytes, cut at its first NUL; nullopt when missing or longer.
std::optional<std::string> ReadSettingText(std::string_view valueName,
                                           std::size_t maxChars = kMaxSettingText);
// Any 4-byte value as a little-endian number; nullopt when missing or not 4 bytes.
std::optional<uint32_t> ReadSettingNumber(std::string_view valueName);
// Text stored with its terminating NUL.
[[nodiscard]] bool WriteSettingText(std::string_view valueName, std::string_view text);
[[nodiscard]] bool WriteSettingNumber(std::string_view valueName, uint32_t value);
[[nodiscard]] bool WriteSettingBinary(std::string_view valueName, std::span<const std::uint8_t> data);
[[nodiscard]] bool DeleteSetting(std::string_view valueName);

// --- keys ---

// Deletes the key and everything below it, deepest keys first. Ok, or the
// store's error; an empty path is BadKey (1010) and deletes nothing.
platform::Status DeleteKeyTree(platform::Root root, std::string_view keyPath);
platform::Status DeleteKeyTree(const platform::Key& parent, std::string_view keyPath);

// Whether current user "Control Panel\" + keyName can be opened.
[[nodiscard]] bool ControlPanelKeyExists(std::string_view keyName = kSettingsKeyName);
// Creates current user "Control Panel\" + keyName (and its parents).
[[nodiscard]] bool CreateControlPanelKey(std::string_view keyName = kSettingsKeyName);

// Whether the settings key was there when this process first looked
// (EnsureSettingsKey); read by the start-up that creates default displays.
extern std::atomic<bool> SettingsKeyExisted;
// Records SettingsKeyExisted, then creates the settings key when missing.
// True when the key exists afterwards.
[[nodiscard]] bool EnsureSettingsKey();

// For setup: creates root\keyPath if needed and sets one value in it.
[[nodiscard]] bool SetKeyValue(platform::Root root, std::string_view keyPath,
                               std::string_view valueName, platform::ValueType type,
                               std::span<const std::uint8_t> data);
// The same for a text, stored with its terminating NUL.
[[nodiscard]] bool SetKeyText(platform::Root root, std::string_view keyPath,
                              std::string_view valueName, std::string_view text);
// One value of root\keyPath; nullopt when the key or value is missing.
std::optional<platform::Value> ReadKeyValue(platform::Root root, std::string_view keyPath,
                                            std::string_view valueName);
// A text value up to its first NUL; nullopt when missing, not text, or
// longer than maxChars.
std::optional<std::string> ReadKeyText(platform::Root root, std::string_view keyPath,
                                       std::string_view valueName,
                                       std::size_t maxChars = kMaxSettingText);

// --- version ---

// Writes "Current Version" and "Build" under current user "Software\Morva".
[[nodiscard]] bool WriteSaverVersion();

}  // namespace morva::settings
