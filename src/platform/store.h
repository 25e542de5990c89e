// Settings store with registry semantics: keys with subkeys and typed values
// under three roots, kept in human-readable text files that several processes
// share safely.
//
// Names. Key paths use "\" between key names ("Control Panel\Screen Saver.Morva");
// an empty path is the key itself. Key names are 1..255 bytes without "\";
// value names are 0..16383 bytes (the empty name is the key's default value).
// Both compare without regard to ASCII letter case and keep the case they were
// created with. Subkeys enumerate in case-insensitive name order, values in the
// order they were first set; both orders survive a reload.
//
// Files. One file per root in the store folder: user.reg, machine.reg,
// classes.reg, each beside a lock file (<name>.lock). Every change takes the
// lock (flock, waited for at most 30 s), re-reads the file if another process
// replaced it, applies the change (a batch's changes all
// together), writes <name>.tmpXXXXXX (a name of its own
// per save), fsyncs it and renames it over the file, so a reader or a killed
// writer only ever sees the old or the new whole file. A killed writer's
// temporary file is removed by the next CheckAtStart().
// A file that does not parse is renamed to <name>.damaged-YYYYmmdd-HHMMSS[-n],
// reported through DamagedFiles(), and the root starts empty.
//
// File format (UTF-8 text, one item per line, "#" lines and blank lines ignored):
//   morva-settings 1 user              header: version and root (user, machine, classes)
//   key "Control Panel\\Screen Saver.Morva"
//   text "Active" "Scratch"            type 1 ending in one NUL; the NUL is not written
//   number "Speed" 5                   type 4 of 4 bytes, little-endian, decimal
//   binary "DisplayMode" 00 1f ff      type 3, hex bytes (none for empty data)
//   value 7 "Other" 41 00              any other type code or shape, hex bytes
//   end                                required last item: a cut file is damaged
// Every key is listed, parents before children, with its values after it. Quoted
// strings escape \\ \" \n \r \t and \xHH; control bytes, DEL and bytes that are
// not valid UTF-8 are always written as \xHH, so any byte round-trips.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace morva::platform {

enum class Root { CurrentUser, LocalMachine, ClassesRoot };

// Registry type codes; any other code is stored and returned unchanged.
enum class ValueType : std::uint32_t { None = 0, Text = 1, ExpandText = 2, Binary = 3, Number = 4 };

// Numbered like the registry's error codes, so callers that must return those
// can pass them on.
enum class [[nodiscard]] Status : int {
  Ok = 0,
  NotFound = 2,           // no such key or value
  AccessDenied = 5,       // folder or file not writable; key still has subkeys
  InvalidArgument = 87,   // malformed path or name, data too large
  DiskFull = 112,         // no space (or file size limit) while writing
  MoreData = 234,         // buffer too small; the size needed is reported
  NoMoreItems = 259,      // enumeration index past the end
  BadKey = 1010,          // empty key path where a key to delete is needed
  IoError = 1016,         // file could not be read or written
  KeyDeleted = 1018,      // the key of a handle was deleted meanwhile
  DatatypeMismatch = 1629 // value exists but is not of the requested kind
};

std::string_view StatusName(Status status) noexcept;

// A key as opened or created; a plain value that stays usable while the key
// exists (another process may delete it: then calls report KeyDeleted).
struct Key {
  Root root = Root::CurrentUser;
  std::string path;  // the stored spelling, "\"-separated; empty for the root
};

struct Value {
  ValueType type = ValueType::None;
  std::vector<std::uint8_t> data;
};

struct ValueInfo {
  ValueType type = ValueType::None;
  std::uint32_t size = 0;  // bytes of data (copied, or needed on MoreData)
};

struct KeyInfo {
  std::uint32_t subkeys = 0;
  std::uint32_t values = 0;
};

struct DamagedFile {
  Root root = Root::CurrentUser;
  std::filesystem::path keptAs;  // empty if it could not be moved aside
  std::string reason;
};

// What a program says once at start about its settings (on stderr, and in the
// settings program as a message): files found damaged and kept aside, and a
// store that cannot be read or written at all.
struct StoreReport {
  std::vector<DamagedFile> damaged;
  std::string unreadable;  // why the stored settings cannot be read; empty when they can
  std::string unwritable;  // why changes cannot be kept; empty when they can
  bool Clean() const { return damaged.empty() && unreadable.empty() && unwritable.empty(); }
  // One sentence per problem, naming the files and folder.
  std::vector<std::string> Lines() const;
};

// A root's file text read and written back in the form saves write, as a
// tool would check a file by hand; nullopt, with `why`, for a file the store
// would take as damaged.
std::optional<std::string> RewriteStoreText(std::string_view text, Root root, std::string* why = nullptr);

// The number a 4-byte value holds, whatever its type code (options are stored
// as 4-byte binaries, other tools write them as numbers).
std::optional<std::uint32_t> DecodeNumber(std::span<const std::uint8_t> data) noexcept;

// Several changes to one root saved as one: one lock, one rewrite of the
// root's file, one sync. Every change is kept or none is: one that cannot be
// made (a missing key or value, a bad name, a save that fails) leaves the
// root as it was before the batch. Key paths are whole paths below the root.
class StoreBatch {
 public:
  explicit StoreBatch(Root root = Root::CurrentUser) : root_(root) {}

  // Creates the key and the keys along its path when missing.
  StoreBatch& CreateKey(std::string_view path);
  StoreBatch& SetValue(std::string_view keyPath, std::string_view name, ValueType type,
                       std::span<const std::uint8_t> data);
  // The text followed by a terminating NUL, as SettingsStore::SetText stores it.
  StoreBatch& SetText(std::string_view keyPath, std::string_view name, std::string_view text);
  StoreBatch& SetNumber(std::string_view keyPath, std::string_view name, std::uint32_t number);
  StoreBatch& DeleteValue(std::string_view keyPath, std::string_view name);

  Root root() const noexcept { return root_; }
  bool empty() const noexcept { return changes_.empty(); }

 private:
  friend class SettingsStore;
  enum class Kind { CreateKey, Set, Delete };
  struct Change {
    Kind kind;
    std::string path;
    std::string name;
    Value value;
  };
  Root root_;
  std::vector<Change> changes_;
};

class SettingsStore {
 public:
  // MORVA_CONFIG_DIR if set, else $XDG_CONFIG_HOME/morva, else ~/.config/morva.
  static std::filesystem::path DefaultFolder();

  SettingsStore();
  explicit SettingsStore(std::filesystem::path folder);
  ~SettingsStore();
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  const std::filesystem::path& Folder() const noexcept { return folder_; }
  std::filesystem::path FileOf(Root root) const;

  static Key RootKey(Root root) { return Key{root, {}}; }

  Status OpenKey(const Key& parent, std::string_view subpath, Key& out);
  Status OpenKey(Root root, std::string_view path, Key& out) { return OpenKey(RootKey(root), path, out); }
  // Creates missing keys along the path; *created tells whether the last one was new.
  Status CreateKey(const Key& parent, std::string_view subpath, Key& out, bool* created = nullptr);
  Status CreateKey(Root root, std::string_view path, Key& out, bool* created = nullptr) {
    return CreateKey(RootKey(root), path, out, created);
  }

  Status SetValue(const Key& key, std::string_view name, ValueType type, std::span<const std::uint8_t> data);
  // Stores the text followed by a terminating NUL.
  Status SetText(const Key& key, std::string_view name, std::string_view text);
  Status SetNumber(const Key& key, std::string_view name, std::uint32_t number);
  Status SetBinary(const Key& key, std::string_view name, std::span<const std::uint8_t> data);

  // Copies the data into buffer. Ok: info.size is the bytes copied. MoreData:
  // the buffer is left alone and info.size is the size needed (an empty buffer
  // asks for the size). NotFound: no such value.
  Status QueryValue(const Key& key, std::string_view name, std::span<std::uint8_t> buffer, ValueInfo& info);
  Status GetValue(const Key& key, std::string_view name, Value& out);
  // Text or expandable text, up to its first NUL.
  Status GetText(const Key& key, std::string_view name, std::string& out);
  // Any value of exactly 4 bytes (number or binary), little-endian.
  Status GetNumber(const Key& key, std::string_view name, std::uint32_t& out);

  Status QueryKeyInfo(const Key& key, KeyInfo& out);
  // NoMoreItems once index reaches the count.
  Status EnumSubkey(const Key& key, std::uint32_t index, std::string& name);
  Status EnumValue(const Key& key, std::uint32_t index, std::string& name, Value* value = nullptr);

  Status DeleteValue(const Key& key, std::string_view name);
  // Deletes one key that has no subkeys (AccessDenied otherwise).
  Status DeleteKey(const Key& parent, std::string_view subpath);
  // Deletes a key with everything below it; an empty subpath is BadKey.
  Status DeleteTree(const Key& parent, std::string_view subpath);
  Status DeleteTree(Root root, std::string_view path) { return DeleteTree(RootKey(root), path); }

  // Applies the batch's changes in order, all or none (see StoreBatch).
  Status Commit(const StoreBatch& batch);

  // Files found damaged so far (a root's file is checked when it is first used).
  std::vector<DamagedFile> DamagedFiles() const;

  // Reads every root's file (a damaged one is kept aside), removes the
  // temporary files of writers that were killed mid-save, and tries a write in
  // the folder; then reports what it found, with every damaged file so far.
  // Programs call it once at start, before other processes' saves matter.
  StoreReport CheckAtStart();

  struct Node;
  struct RootState;

 private:
  RootState& StateOf(Root root);

  std::filesystem::path folder_;
  mutable std::mutex mutex_;
  std::vector<DamagedFile> damaged_;
  std::unique_ptr<RootState> states_[3];
};

}  // namespace morva::platform
