/*
 * Reads, writes and deletes stored values and keys by opening or creating a key in one
 * process-wide store and then working on it. The setting functions put the key name under "Control
 * Panel" for the current user and need that key to exist, so writes fail until EnsureSettingsKey
 * or CreateControlPanelKey has made it; SetKeyValue creates its key itself. Texts are stored with
 * a closing NUL and cut at the first NUL when read back. Store errors become false or nullopt,
 * except in DeleteKeyTree, which hands the status on.
 */
#include "settings/registry.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

namespace morva::settings {

using platform::Key;
using platform::Root;
using platform::Status;
using platform::ValueType;

// False also until EnsureSettingsKey has run, so read it only after that call.
std::atomic<bool> SettingsKeyExisted{false};

namespace {

// Guards the creation and replacement of the pointer only; work on the store goes on after the
// lock is released.
std::mutex store_mutex;
std::unique_ptr<platform::SettingsStore> store_instance;

// An empty side adds no separator, so an empty key name gives "Control Panel" itself.
std::string JoinPath(std::string_view parent, std::string_view child) {
  if (parent.empty()) return std::string(child);
  if (child.empty()) return std::string(parent);
  std::string out(parent);
  out += '\\';
  out += child;
  return out;
}

// The NUL makes even an empty text one byte long, so WriteSetting stores it instead of taking
// empty data as a deletion.
std::vector<std::uint8_t> TextBytes(std::string_view text) {
  std::vector<std::uint8_t> data(text.begin(), text.end());
  data.push_back(0);
  return data;
}

// A text up to its first NUL, or nullopt when it has more than maxChars
// characters before it.
std::optional<std::string> CutText(std::span<const std::uint8_t> data, std::size_t maxChars) {
  const auto nul = std::find(data.begin(), data.end(), std::uint8_t{0});
  const auto n = static_cast<std::size_t>(nul - data.begin());
  // Without a NUL the whole data counts: with maxChars 3, "abc" passes with or without its NUL and
  // "abcd" gives nullopt.
  if (n > maxChars) return std::nullopt;
  return std::string(data.begin(), nul);
}

}  // namespace

platform::SettingsStore& UserStore() {
  std::lock_guard guard(store_mutex);
  if (!store_instance) store_instance = std::make_unique<platform::SettingsStore>();
  return *store_instance;
}

void UseStoreFolder(const std::filesystem::path& folder) {
  std::lock_guard guard(store_mutex);
  // Destroys the previous store, so references obtained earlier from UserStore() must not be used
  // afterwards.
  store_instance = std::make_unique<platform::SettingsStore>(folder);
}

std::string ControlPanelPath(std::string_view keyName) { return JoinPath(kControlPanelKey, keyName); }

std::string SettingsKeyPath() { return ControlPanelPath(kSettingsKeyName); }

bool ReadSetting(std::string_view valueName, std::string_view keyName, ValueType* type,
                 std::span<std::uint8_t> buffer) {
  // Done before the key is opened, so a missing key leaves the caller zeros and type None, not old
  // contents.
  std::fill(buffer.begin(), buffer.end(), std::uint8_t{0});
  if (type) *type = ValueType::None;
  auto& store = UserStore();
  Key key;
  if (store.OpenKey(Root::CurrentUser, ControlPanelPath(keyName), key) != Status::Ok) return false;
  platform::ValueInfo info;
  if (store.QueryValue(key, valueName, buffer, info) != Status::Ok) return false;
  if (type) *type = info.type;
  return true;
}

bool WriteSetting(std::string_view valueName, std::string_view keyName, ValueType type,
                  std::span<const std::uint8_t> data) {
  auto& store = UserStore();
  Key key;
  if (store.OpenKey(Root::CurrentUser, ControlPanelPath(keyName), key) != Status::Ok) return false;
  if (data.empty()) {
    // Removing a value that is not there is what the caller asked for.
    const Status s = store.DeleteValue(key, valueName);
    return s == Status::Ok || s == Status::NotFound;
  }
  return store.SetValue(key, valueName, type, data) == Status::Ok;
}

std::optional<std::string> ReadSettingText(std::string_view valueName, std::size_t maxChars) {
  // The cap bounds the allocation and keeps maxChars + 1 from wrapping to 0 for the largest
  // size_t.
  if (maxChars > (1u << 20)) maxChars = 1u << 20;
  std::vector<std::uint8_t> buffer(maxChars + 1);
  if (!ReadSetting(valueName, kSettingsKeyName, nullptr, buffer)) return std::nullopt;
  // A value of exactly maxChars + 1 bytes with no NUL fits the buffer, and is refused here as too
  // long.
  return CutText(buffer, maxChars);
}

std::optional<uint32_t> ReadSettingNumber(std::string_view valueName) {
  // A 5-byte buffer tells a 4-byte value from a longer or shorter one.
  std::uint8_t buffer[5];
  auto& store = UserStore();
  Key key;
  if (store.OpenKey(Root::CurrentUser, SettingsKeyPath(), key) != Status::Ok) return std::nullopt;
  platform::ValueInfo info;
  if (store.QueryValue(key, valueName, buffer, info) != Status::Ok) return std::nullopt;
  // Only the bytes go to the decoder, not info.type, so a number stored as binary reads the same.
  return platform::DecodeNumber(std::span<const std::uint8_t>(buffer, info.size));
}

bool WriteSettingText(std::string_view valueName, std::string_view text) {
  const auto data = TextBytes(text);
  return WriteSetting(valueName, kSettingsKeyName, ValueType::Text, data);
}

bool WriteSettingNumber(std::string_view valueName, uint32_t value) {
  // Lowest byte first on any machine: 1086 (0x43E) is stored as 3E 04 00 00.
  const std::uint8_t data[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
  return WriteSetting(valueName, kSettingsKeyName, ValueType::Number, data);
}

bool WriteSettingBinary(std::string_view valueName, std::span<const std::uint8_t> data) {
  return WriteSetting(valueName, kSettingsKeyName, ValueType::Binary, data);
}

// The empty data selects the deletion in WriteSetting, so a value already missing counts as
// success, but a settings key that cannot be opened does not.
bool DeleteSetting(std::string_view valueName) {
  return WriteSetting(valueName, kSettingsKeyName, ValueType::None, {});
}

Status DeleteKeyTree(Root root, std::string_view keyPath) {
  return DeleteKeyTree(platform::SettingsStore::RootKey(root), keyPath);
}

Status DeleteKeyTree(const Key& parent, std::string_view keyPath) {
  if (keyPath.empty()) return Status::BadKey;
  auto& store = UserStore();
  Key top;
  if (Status s = store.OpenKey(parent, keyPath, top); s != Status::Ok) return s;
  const Key root = platform::SettingsStore::RootKey(top.root);
  // Walks down the first subkeys to a key without any and deletes it, until
  // the top key itself goes: deepest first, with no recursion to overflow.
  for (;;) {
    // Every pass starts again from the top. With subkeys A (holding B) and C, in that order, the
    // passes delete A\B, A, C and then the top key.
    Key current = top;
    std::string name;
    Status s;
    // Index 0 stays right because each pass deletes the key it reached, and the next sibling then
    // comes first.
    while ((s = store.EnumSubkey(current, 0, name)) == Status::Ok) {
      Key child;
      if (Status o = store.OpenKey(current, name, child); o != Status::Ok) return o;
      current = std::move(child);
    }
    // Only NoMoreItems proves the key has no subkeys left. Any other status ends the work, and
    // keys deleted by earlier passes stay deleted.
    if (s != Status::NoMoreItems) return s;
    if (Status d = store.DeleteKey(root, current.path); d != Status::Ok) return d;
    // Every key below the top has a longer path, so equal lengths mean the top key itself was just
    // deleted.
    if (current.path.size() == top.path.size()) return Status::Ok;
  }
}

bool ControlPanelKeyExists(std::string_view keyName) {
  Key key;
  return UserStore().OpenKey(Root::CurrentUser, ControlPanelPath(keyName), key) == Status::Ok;
}

bool CreateControlPanelKey(std::string_view keyName) {
  Key key;
  return UserStore().CreateKey(Root::CurrentUser, ControlPanelPath(keyName), key) == Status::Ok;
}

bool EnsureSettingsKey() {
  // Must be looked up before the creation below, after which the key would be found in either
  // case.
  const bool existed = ControlPanelKeyExists();
  SettingsKeyExisted.store(existed);
  return existed || CreateControlPanelKey();
}

bool SetKeyValue(Root root, std::string_view keyPath, std::string_view valueName, ValueType type,
                 std::span<const std::uint8_t> data) {
  auto& store = UserStore();
  Key key;
  if (store.CreateKey(root, keyPath, key) != Status::Ok) return false;
  // Unlike WriteSetting, empty data is passed on to be stored and deletes nothing.
  return store.SetValue(key, valueName, type, data) == Status::Ok;
}

bool SetKeyText(Root root, std::string_view keyPath, std::string_view valueName, std::string_view text) {
  const auto data = TextBytes(text);
  return SetKeyValue(root, keyPath, valueName, ValueType::Text, data);
}

std::optional<platform::Value> ReadKeyValue(Root root, std::string_view keyPath, std::string_view valueName) {
  auto& store = UserStore();
  Key key;
  if (store.OpenKey(root, keyPath, key) != Status::Ok) return std::nullopt;
  platform::Value value;
  if (store.GetValue(key, valueName, value) != Status::Ok) return std::nullopt;
  return value;
}

std::optional<std::string> ReadKeyText(Root root, std::string_view keyPath, std::string_view valueName,
                                       std::size_t maxChars) {
  const auto value = ReadKeyValue(root, keyPath, valueName);
  // The type is checked here, unlike in ReadSettingText; an ExpandText value is returned as
  // stored.
  if (!value || (value->type != ValueType::Text && value->type != ValueType::ExpandText)) return std::nullopt;
  return CutText(value->data, maxChars);
}

bool WriteSaverVersion() {
  // The key and its two values in one save: every start writes them, on the
  // way to the first frame.
  platform::StoreBatch version;
  version.CreateKey(kVersionKeyPath)
      .SetNumber(kVersionKeyPath, "Current Version", kCurrentVersionValue)
      .SetNumber(kVersionKeyPath, "Build", kBuildValue);
  return UserStore().Commit(version) == Status::Ok;
}

}  // namespace morva::settings
