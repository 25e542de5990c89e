/*
 * Keeps three trees of named keys and typed values, one text file per root, with a parsed copy of
 * each in memory. A read takes the store's mutex, lets Refresh compare the file's identity with
 * the one loaded, parses again if they differ, and copies the answer out of the tree. A change
 * goes through Mutate: file lock, Refresh, edit of the tree, then Write, which saves the whole
 * tree to a temporary file and renames it over the old one. The file is the authority: whenever
 * the tree may differ from it, valid is cleared and the next Refresh reads it again. A file that
 * does not parse is moved aside, or blocks changes to its root when it cannot be moved.
 */
#include "platform/store.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <system_error>
#include <utility>

#include "platform/bytes.h"
#include "platform/file_write.h"
#include "platform/lockfile.h"

namespace morva::platform {

namespace {

namespace fs = std::filesystem;

// These limits count bytes, not characters. SplitPath, the setters and Parse apply the same ones,
// so what a setter accepts can be read back; raising one in a single place would make a saved file
// count as damaged.
constexpr std::size_t kMaxKeyName = 255;
constexpr std::size_t kMaxValueName = 16383;
constexpr std::size_t kMaxData = 1u << 20;
// Far above anything this system writes; a bigger file is not ours.
constexpr off_t kMaxFileSize = 64 * 1024 * 1024;
// The first line of a file is this plus the root's tag, for example "morva-settings 1 user", and
// Parse wants exactly that. Changing either makes existing files count as damaged.
constexpr std::string_view kMagic = "morva-settings 1 ";
// Temporary files are <root file> + this + a unique tail.
constexpr const char kTempInfix[] = ".tmp";
// A writer holds a root's lock for one save; far longer means it is stuck.
constexpr int kLockWaitMs = 30000;

// Folds ASCII letters alone, whatever the locale. Bytes of multi-byte UTF-8 characters stay as
// they are, so two names that differ in the case of an accented letter are two names.
char FoldChar(char c) noexcept { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string Fold(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = FoldChar(c);
  return out;
}

bool SameName(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (FoldChar(a[i]) != FoldChar(b[i])) return false;
  return true;
}

// Splits "a\b\c" into its key names; an empty path has none.
bool SplitPath(std::string_view path, std::vector<std::string_view>& parts) {
  if (path.empty()) return true;
  std::size_t start = 0;
  // For "a\b" the first turn takes "a" and sets start to 2, the second finds no separator, takes
  // "b" and ends. A leading, trailing or doubled backslash gives an empty part and is refused. The
  // parts are views into path, which must outlive them.
  for (;;) {
    const std::size_t sep = path.find('\\', start);
    const std::string_view part = path.substr(start, sep == std::string_view::npos ? std::string_view::npos : sep - start);
    if (part.empty() || part.size() > kMaxKeyName) return false;
    parts.push_back(part);
    if (sep == std::string_view::npos) return true;
    start = sep + 1;
  }
}

Status FromErrno(int e) noexcept {
  switch (e) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return Status::DiskFull;
    case EACCES:
    case EPERM:
    case EROFS:
      return Status::AccessDenied;
    default:
      return Status::IoError;
  }
}

// The tag is both the file's base name (see FileOf) and the end of its first line, so a file
// copied over another root's is refused by Parse. A value outside the enum counts as the user
// root, which is also what StateOf's index 0 is meant to match.
const char* RootTag(Root root) noexcept {
  switch (root) {
    case Root::CurrentUser: return "user";
    case Root::LocalMachine: return "machine";
    case Root::ClassesRoot: return "classes";
  }
  return "user";
}

const char* RootCaption(Root root) noexcept {
  switch (root) {
    case Root::CurrentUser: return "current user";
    case Root::LocalMachine: return "local machine";
    case Root::ClassesRoot: return "classes root";
  }
  return "current user";
}

// Tells whether a path still leads to the file that was loaded. Device and inode catch a file
// renamed into place; size and modification time catch one edited where it stands.
struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  std::int64_t mtimeSec = 0;
  long mtimeNsec = 0;
  bool operator==(const FileId&) const = default;
};

FileId IdOf(const struct stat& st) noexcept {
  return FileId{st.st_dev, st.st_ino, st.st_size, static_cast<std::int64_t>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec};
}

// Length of the valid UTF-8 sequence at s[i], or 0.
std::size_t Utf8Length(std::string_view s, std::size_t i) noexcept {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  std::size_t n;
  std::uint32_t cp;
  // C0 and C1 are left out because they could only start an overlong two-byte form. The longer
  // overlong forms, the surrogates and values past 10FFFF need the whole code point and are
  // refused after the loop.
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits. E2 82 AC starts as 2, becomes 82 hex, then 20AC hex,
    // which is at least 800 hex and so a proper three-byte form. E0 80 80 comes out as 0 and is
    // refused.
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  if ((n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

void AppendHexByte(std::string& out, unsigned char c) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out += kDigits[c >> 4];
  out += kDigits[c & 15];
}

// Writes s so that LineReader::Quoted gives back the same bytes. A line feed must be escaped
// because Parse cuts the text into lines before it looks at quotes. Valid UTF-8 stays readable,
// while other high bytes and control bytes become \x and two hex digits, such as \x00 for a NUL.
void AppendQuoted(std::string& out, std::string_view s) {
  out += '"';
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '\\' || c == '"') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      AppendHexByte(out, c);
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (const std::size_t n = Utf8Length(s, i); n != 0) {
      out.append(s.substr(i, n));
      i += n;
      continue;
    } else {
      out += "\\x";
      AppendHexByte(out, c);
    }
    ++i;
  }
  out += '"';
}

std::string_view AsText(std::span<const std::uint8_t> data) noexcept {
  return {reinterpret_cast<const char*>(data.data()), data.size()};
}

}  // namespace

std::string_view StatusName(Status status) noexcept {
  switch (status) {
    case Status::Ok: return "Ok";
    case Status::NotFound: return "NotFound";
    case Status::AccessDenied: return "AccessDenied";
    case Status::InvalidArgument: return "InvalidArgument";
    case Status::DiskFull: return "DiskFull";
    case Status::MoreData: return "MoreData";
    case Status::NoMoreItems: return "NoMoreItems";
    case Status::BadKey: return "BadKey";
    case Status::IoError: return "IoError";
    case Status::KeyDeleted: return "KeyDeleted";
    case Status::DatatypeMismatch: return "DatatypeMismatch";
  }
  return "Unknown";
}

// Goes by the size alone: four bytes, least significant first, so 10 00 00 00 (hex) is 16. Callers
// that care about the value's type check it themselves.
std::optional<std::uint32_t> DecodeNumber(std::span<const std::uint8_t> data) noexcept {
  if (data.size() != 4) return std::nullopt;
  return LoadLe32(data.data());
}

// One key with its values and subkeys. A parent owns its children, so erasing an entry of subkeys
// frees everything below it.
struct SettingsStore::Node {
  std::string name;
  std::vector<std::pair<std::string, Value>> values;          // in the order first set
  // The map's order is the order of EnumSubkey and of the keys in the file, so the same keys are
  // written in the same order whichever was created first.
  std::map<std::string, std::unique_ptr<Node>> subkeys;       // by folded name

  Node* Child(std::string_view n) const {
    const auto it = subkeys.find(Fold(n));
    return it == subkeys.end() ? nullptr : it->second.get();
  }
  // An existing child is returned with the spelling it was first given; n only sets the spelling
  // of a new one.
  Node& AddChild(std::string_view n, bool& created) {
    auto& slot = subkeys[Fold(n)];
    created = !slot;
    if (!slot) {
      slot = std::make_unique<Node>();
      slot->name = std::string(n);
    }
    return *slot;
  }
  // The pointer goes into the values vector, so adding or erasing a value of this key invalidates
  // it.
  std::pair<std::string, Value>* FindValue(std::string_view n) {
    for (auto& v : values)
      if (SameName(v.first, n)) return &v;
    return nullptr;
  }
};

// What is remembered of one root between calls: the tree, the file it came from and two
// descriptors. The store's mutex guards all of it.
struct SettingsStore::RootState {
  Root root = Root::CurrentUser;
  std::string file, lock;
  std::unique_ptr<Node> tree = std::make_unique<Node>();
  bool valid = false;    // tree mirrors the file named by id (or its absence)
  bool present = false;  // the file existed when last read
  FileId id;
  int heldFd = -1;  // keeps the loaded file's inode alive, so a new file never shares its number
  int lockFd = -1;
  pid_t lockPid = 0;  // a forked child shares the parent's lock unless it opens its own
  std::optional<FileId> blocked;  // damaged file that could not be moved aside

  ~RootState() {
    if (heldFd >= 0) ::close(heldFd);
    if (lockFd >= 0) ::close(lockFd);
  }
  // Takes over fd and closes the one held before; -1 just lets go. The new file is already open
  // when the old one is closed, so the two cannot have had the same inode number.
  void Hold(int fd) {
    if (heldFd >= 0) ::close(heldFd);
    heldFd = fd;
  }
  // Leaves valid and blocked alone, since an empty tree stands for an absent file in one case and
  // for a damaged one in another; the caller sets them to match.
  void SetEmpty() {
    tree = std::make_unique<Node>();
    present = false;
    Hold(-1);
  }
};

namespace {

using Node = SettingsStore::Node;
using RootState = SettingsStore::RootState;

// ---- text form ----

void AppendValueLine(std::string& out, const std::string& name, const Value& v) {
  const auto type = static_cast<std::uint32_t>(v.type);
  const auto hex = [&] {
    for (std::uint8_t b : v.data) {
      out += ' ';
      AppendHexByte(out, b);
    }
  };
  if (v.type == ValueType::Text && !v.data.empty() && v.data.back() == 0) {
    out += "text ";
    AppendQuoted(out, name);
    out += ' ';
    AppendQuoted(out, AsText(std::span(v.data).first(v.data.size() - 1)));
  } else if (const auto n = DecodeNumber(v.data); v.type == ValueType::Number && n) {
    out += "number ";
    AppendQuoted(out, name);
    out += ' ';
    out += std::to_string(*n);
  } else if (v.type == ValueType::Binary) {
    out += "binary ";
    AppendQuoted(out, name);
    hex();
  } else {
    out += "value ";
    out += std::to_string(type);
    out += ' ';
    AppendQuoted(out, name);
    hex();
  }
  out += '\n';
}

// Writes a key before its subkeys, with full paths, so the file needs no nesting. A key without
// values still gets its line, or it would be gone after a reload; only the root goes unmentioned
// when it has no values, as it exists anyway. A key B in A is written as key "A\\B", the separator
// being escaped like any other backslash.
void AppendKey(std::string& out, const Node& node, const std::string& path) {
  if (!path.empty() || !node.values.empty()) {
    out += "key ";
    AppendQuoted(out, path);
    out += '\n';
    for (const auto& [name, v] : node.values) AppendValueLine(out, name, v);
  }
  for (const auto& [folded, child] : node.subkeys)
    AppendKey(out, *child, path.empty() ? child->name : path + '\\' + child->name);
}

std::string Serialize(const Node& tree, Root root) {
  std::string out;
  out += kMagic;
  out += RootTag(root);
  out += "\n# Morva settings, ";
  out += RootCaption(root);
  out += ". Rewritten whole on every change.\n";
  AppendKey(out, tree, {});
  out += "end\n";
  return out;
}

// A cursor over one line, which it views but does not own. The methods skip blanks first and then
// consume what they read. After a false return the position is somewhere inside the bad item, so
// the caller has to give up the line.
class LineReader {
 public:
  explicit LineReader(std::string_view line) : s_(line) {}

  void SkipSpaces() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t')) ++i_;
  }
  bool AtEnd() {
    SkipSpaces();
    return i_ == s_.size();
  }
  std::string_view Word() {
    SkipSpaces();
    const std::size_t start = i_;
    while (i_ < s_.size() && s_[i_] != ' ' && s_[i_] != '\t') ++i_;
    return s_.substr(start, i_ - start);
  }
  // The reverse of AppendQuoted. It also takes upper-case hex digits, and fails on an unknown
  // escape or when the line ends before the closing quote. \x1b becomes 1 * 16 + 11 = 27.
  bool Quoted(std::string& out) {
    SkipSpaces();
    if (i_ >= s_.size() || s_[i_] != '"') return false;
    ++i_;
    out.clear();
    while (i_ < s_.size()) {
      const char c = s_[i_++];
      if (c == '"') return true;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (i_ >= s_.size()) return false;
      const char e = s_[i_++];
      switch (e) {
        case '\\': out += '\\'; break;
        case '"': out += '"'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'x': {
          int hi, lo;
          if (i_ + 2 > s_.size() || (hi = HexDigit(s_[i_])) < 0 || (lo = HexDigit(s_[i_ + 1])) < 0) return false;
          out += static_cast<char>(hi * 16 + lo);
          i_ += 2;
          break;
        }
        default: return false;
      }
    }
    return false;
  }
  bool HexBytes(std::vector<std::uint8_t>& out) {
    out.clear();
    for (;;) {
      SkipSpaces();
      if (i_ == s_.size()) return true;
      int hi, lo;
      if (i_ + 2 > s_.size() || (hi = HexDigit(s_[i_])) < 0 || (lo = HexDigit(s_[i_ + 1])) < 0) return false;
      // A byte is exactly two digits followed by a blank or the end of the line, so "0a1" is
      // refused instead of being read as 0a with something left over.
      if (i_ + 2 < s_.size() && s_[i_ + 2] != ' ' && s_[i_ + 2] != '\t') return false;
      out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
      if (out.size() > kMaxData) return false;
      i_ += 2;
    }
  }
  bool Decimal(std::uint32_t& out) {
    const std::string_view w = Word();
    // 4294967295 has ten digits, and ten digits cannot overflow the 64-bit sum. 4294967296
    // therefore gets through the loop intact and is refused by the range check after it.
    if (w.empty() || w.size() > 10) return false;
    std::uint64_t n = 0;
    for (char c : w) {
      if (c < '0' || c > '9') return false;
      n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (n > 0xFFFFFFFFu) return false;
    out = static_cast<std::uint32_t>(n);
    return true;
  }

 private:
  static int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }
  std::string_view s_;
  std::size_t i_ = 0;
};

// Fills tree from text; on failure says why.
bool Parse(std::string_view text, Root root, Node& tree, std::string& why) {
  std::size_t pos = 0;
  int lineNo = 0;
  bool ended = false;
  Node* current = nullptr;
  const auto fail = [&](const char* what) {
    why = "line " + std::to_string(lineNo) + ": " + what;
    return false;
  };
  while (pos < text.size()) {
    const std::size_t nl = text.find('\n', pos);
    const std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    pos = nl == std::string_view::npos ? text.size() : nl + 1;
    ++lineNo;
    if (lineNo == 1) {
      // The whole line must match, so a file of another root or another format number is turned
      // away before any of it is used.
      if (line != std::string(kMagic) + RootTag(root)) return fail("not a Morva settings file of this root");
      continue;
    }
    LineReader r(line);
    if (r.AtEnd()) continue;
    const std::string_view word = r.Word();
    // The word cannot be empty because AtEnd was false. Comments are passed over before the check
    // on ended, so they and blank lines may also follow the end line.
    if (word[0] == '#') continue;
    if (ended) return fail("text after the end line");
    if (word == "end") {
      if (!r.AtEnd()) return fail("text after end");
      ended = true;
      continue;
    }
    std::string s;
    if (word == "key") {
      std::vector<std::string_view> parts;
      if (!r.Quoted(s) || !r.AtEnd()) return fail("bad key line");
      if (!SplitPath(s, parts)) return fail("bad key path");
      // Every key line starts again from the root and creates what is not there yet, so parents
      // need no line of their own and a key listed twice goes on collecting values in the same
      // node.
      current = &tree;
      bool created = false;
      for (std::string_view p : parts) current = &current->AddChild(p, created);
      continue;
    }
    if (!current) return fail("value before any key");
    Value v;
    std::uint32_t type = 0;
    // Only this form has a type code, and it stands before the name; the other forms imply their
    // type, which is set once the data has been read.
    if (word == "value") {
      if (!r.Decimal(type)) return fail("bad type code");
      v.type = static_cast<ValueType>(type);
    }
    if (!r.Quoted(s) || s.size() > kMaxValueName) return fail("bad value name");
    if (word == "text") {
      // A length of kMaxData itself is too much here, since the NUL added below counts towards the
      // data.
      std::string t;
      if (!r.Quoted(t) || !r.AtEnd() || t.size() >= kMaxData) return fail("bad text");
      v.type = ValueType::Text;
      v.data.assign(t.begin(), t.end());
      v.data.push_back(0);
    } else if (word == "number") {
      std::uint32_t n = 0;
      if (!r.Decimal(n) || !r.AtEnd()) return fail("bad number");
      v.type = ValueType::Number;
      const auto bytes = Le32Bytes(n);
      v.data.assign(bytes.begin(), bytes.end());
    } else if (word == "binary" || word == "value") {
      if (!r.HexBytes(v.data)) return fail("bad hex bytes");
      if (word == "binary") v.type = ValueType::Binary;
    } else {
      return fail("unknown item");
    }
    // Names are compared without regard to ASCII case, so "Size" and "SIZE" under one key clash.
    // Keeping both would leave the second out of FindValue's reach.
    if (current->FindValue(s)) return fail("value listed twice");
    current->values.emplace_back(std::move(s), std::move(v));
  }
  if (lineNo == 0) {
    why = "empty file";
    return false;
  }
  // The end line is written last, so a file cut off even between two whole lines is recognised as
  // incomplete instead of passing for a smaller set of settings.
  if (!ended) return fail("file ends before its end line");
  return true;
}

// ---- files ----

bool ReadAll(int fd, off_t size, std::string& out) {
  out.resize(static_cast<std::size_t>(size));
  std::size_t got = 0;
  for (;;) {
    // There must be room left for each read: asking for 0 bytes would return 0 and look like the
    // end of the file.
    if (got == out.size()) out.resize(out.size() + 4096);
    const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
    if (got > static_cast<std::size_t>(kMaxFileSize)) break;
  }
  out.resize(got);
  return true;
}

void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  // The rename is already visible; this only makes it durable, so a failure changes nothing.
  (void)::fsync(fd);
  ::close(fd);
}

std::string Timestamp() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
  return buf;
}

// Renames from to to unless to exists.
int RenameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // File system without no-replace renames: we hold the root's lock, and only
  // lock holders make these names.
  struct stat st;
  if (::lstat(to.c_str(), &st) == 0) return EEXIST;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// Unlocks at the end of a scope but does not close: the descriptor belongs to RootState, which
// keeps it for the next lock.
class FileLock {
 public:
  explicit FileLock(int fd) : fd_(fd) {}
  ~FileLock() {
    if (fd_ >= 0) ::flock(fd_, LOCK_UN);
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_;
};

}  // namespace

// ---- store ----

namespace {

// The file work of one store call on one root. It holds references into the store, so it is made
// after the mutex is taken and goes away before the mutex is released.
struct Ops {
  SettingsStore::RootState& rs;
  const std::filesystem::path& folder;
  std::vector<DamagedFile>& damaged;

  // Opens the lock file on first use, creating the folder if need be, and keeps it open. The lock
  // itself lasts as long as held. A wait that runs out gives IoError, the same as any other
  // failure to lock.
  Status Lock(std::optional<FileLock>& held, int waitMs = kLockWaitMs) {
    // After a fork this descriptor refers to the same lock as the parent's, so parent and child
    // would not exclude each other, and an unlock here would release the parent's. Closing our
    // copy leaves the parent's lock in place.
    if (rs.lockFd >= 0 && rs.lockPid != ::getpid()) {
      ::close(rs.lockFd);
      rs.lockFd = -1;
    }
    if (rs.lockFd < 0) {
      std::error_code ec;
      std::filesystem::create_directories(folder, ec);
      // ENOTDIR and EEXIST mean that something other than a folder stands in the path, which is
      // reported as a refusal and not as an I/O error.
      if (ec) return ec.value() == ENOTDIR || ec.value() == EEXIST ? Status::AccessDenied : FromErrno(ec.value());
      int fd = ::open(rs.lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
      if (fd < 0 && (errno == EACCES || errno == EROFS)) {
        // A folder we may not write: an existing lock still serialises
        // readers; without one, the reason is the first refusal, not ENOENT.
        const int refused = errno;
        fd = ::open(rs.lock.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) errno = refused;
      }
      if (fd < 0) return FromErrno(errno);
      rs.lockFd = fd;
      rs.lockPid = ::getpid();
    }
    if (!LockWholeFile(rs.lockFd, waitMs)) return Status::IoError;
    held.emplace(rs.lockFd);
    return Status::Ok;
  }

  // For a damaged file that has to stay where it is. Reads then see an empty tree and Mutate
  // refuses changes, so the file is not overwritten. The identity is remembered so that the same
  // file is reported once and not parsed at every call; a file with another identity gets a new
  // try.
  void Block(const FileId& id, const std::string& why) {
    if (!rs.blocked || !(*rs.blocked == id)) damaged.push_back(DamagedFile{rs.root, {}, why});
    rs.blocked = id;
    rs.SetEmpty();
    rs.valid = false;
  }

  // Called with the lock held, for the damaged file identified by id.
  void MoveAside(const FileId& id, const std::string& why) {
    const std::string base = rs.file + ".damaged-" + Timestamp();
    int err = EEXIST;
    std::string aside;
    // Timestamps count whole seconds, so a name can be taken: the tries are the base name, then
    // base-2 up to base-99. Any error other than EEXIST ends the loop at once.
    for (int n = 1; n < 100 && err == EEXIST; ++n) {
      aside = n == 1 ? base : base + '-' + std::to_string(n);
      err = RenameNoReplace(rs.file, aside);
    }
    if (err != 0) {
      Block(id, why + "; could not be moved aside: " + std::strerror(err));
      return;
    }
    SyncFolder(folder.string());
    damaged.push_back(DamagedFile{rs.root, aside, why});
    rs.blocked.reset();
    rs.SetEmpty();
    // No file is there now and the tree is empty, so the two agree and the next change can write a
    // new file.
    rs.valid = true;
  }

  // Brings the tree up to date with the file.
  Status Refresh(bool locked) {
    for (int attempt = 0; attempt < 8; ++attempt) {
      struct stat st;
      if (::stat(rs.file.c_str(), &st) != 0) {
        if (errno != ENOENT && errno != ENOTDIR) return FromErrno(errno);
        // A tree already known to stand for an absent file is kept. One marked invalid is emptied
        // even without a file, which drops edits that were never saved.
        if (!rs.valid || rs.present) rs.SetEmpty();
        rs.blocked.reset();
        rs.valid = true;
        return Status::Ok;
      }
      const FileId seen = IdOf(st);
      // The usual case: one stat and no reading.
      if (rs.valid && rs.present && seen == rs.id) return Status::Ok;
      if (rs.blocked && *rs.blocked == seen) return Status::Ok;
      const int fd = ::open(rs.file.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) {
        if (errno == ENOENT) continue;
        return FromErrno(errno);
      }
      struct stat fst;
      std::string text;
      if (::fstat(fd, &fst) != 0 || (fst.st_size <= kMaxFileSize && !ReadAll(fd, fst.st_size, text))) {
        ::close(fd);
        return Status::IoError;
      }
      // The identity comes from the descriptor, because the path may lead to another file since
      // the stat above. It was also taken before the reading, so a later edit in place shows up as
      // a difference at the next call.
      const FileId id = IdOf(fst);
      // Parsing goes into a fresh tree, so rs.tree is replaced only by a file that was read and
      // accepted whole.
      auto tree = std::make_unique<Node>();
      std::string why;
      const bool ok = fst.st_size <= kMaxFileSize && text.size() <= static_cast<std::size_t>(kMaxFileSize)
                          ? Parse(text, rs.root, *tree, why)
                          : (why = "file too large", false);
      if (ok) {
        rs.tree = std::move(tree);
        rs.Hold(fd);
        rs.id = id;
        rs.present = true;
        rs.valid = true;
        rs.blocked.reset();
        return Status::Ok;
      }
      ::close(fd);
      why = rs.file + ": " + why;
      std::optional<FileLock> held;
      if (!locked && Lock(held) != Status::Ok) {
        Block(id, why + "; could not be moved aside: no lock");
        return Status::Ok;
      }
      // Only the file we read may go aside, not one another process wrote since.
      struct stat again;
      if (::stat(rs.file.c_str(), &again) == 0 && IdOf(again) == id) {
        MoveAside(id, why);
        return Status::Ok;
      }
    }
    return Status::IoError;
  }

  // Saves the tree; the caller holds the file lock. The temporary file lies in the same folder, so
  // the rename replaces the old file in one step and a reader that opens the path gets the old
  // version or the new one, never a mix.
  Status Write() {
    const std::string text = Serialize(*rs.tree, rs.root);
    // A name of its own per save: whatever a killed writer left behind is
    // never reused, and is removed by the next start's check.
    std::string tmp = rs.file + kTempInfix + "XXXXXX";
    const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) return FromErrno(errno);
    struct stat st;
    // The order matters. Syncing before the rename keeps a crash from leaving the final name on
    // data that never reached the disk. The fstat comes after the writing, and a rename changes
    // none of the fields in FileId, so the identity still fits once the file has its final name.
    if (!WriteAll(fd, text) || ::fsync(fd) != 0 || ::fstat(fd, &st) != 0 || ::rename(tmp.c_str(), rs.file.c_str()) != 0) {
      // Saved first, because close and unlink may change errno.
      const int err = errno;
      ::close(fd);
      ::unlink(tmp.c_str());
      return FromErrno(err);
    }
    SyncFolder(folder.string());
    // The descriptor stays open as the held one, so the next Refresh recognises our own save and
    // does not read it back.
    rs.Hold(fd);
    rs.id = IdOf(st);
    rs.present = true;
    rs.valid = true;
    return Status::Ok;
  }
};

// Finds the key named by base path plus subpath. Status: KeyDeleted when the
// base is gone, NotFound when the rest is missing.
Status FindKey(Node& tree, const Key& base, std::string_view subpath, Node*& node, std::string* spelling) {
  std::vector<std::string_view> baseParts, subParts;
  if (!SplitPath(base.path, baseParts) || !SplitPath(subpath, subParts)) return Status::InvalidArgument;
  node = &tree;
  if (spelling) spelling->clear();
  const auto step = [&](std::string_view part) {
    node = node->Child(part);
    if (node && spelling) {
      if (!spelling->empty()) *spelling += '\\';
      *spelling += node->name;
    }
    return node != nullptr;
  };
  for (std::string_view p : baseParts)
    if (!step(p)) return Status::KeyDeleted;
  for (std::string_view p : subParts)
    if (!step(p)) return Status::NotFound;
  return Status::Ok;
}

}  // namespace

// MORVA_CONFIG_DIR is taken as it stands, even when relative, with nothing appended.
// XDG_CONFIG_HOME counts only as an absolute path. After that come HOME, the home folder in the
// password database, and last the current folder.
std::filesystem::path SettingsStore::DefaultFolder() {
  if (const char* dir = std::getenv("MORVA_CONFIG_DIR"); dir && *dir) return dir;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') return std::filesystem::path(xdg) / "morva";
  const char* home = std::getenv("HOME");
  if (!home || !*home) {
    const passwd* pw = ::getpwuid(::getuid());
    home = pw && pw->pw_dir ? pw->pw_dir : nullptr;
  }
  return std::filesystem::path(home ? home : ".") / ".config" / "morva";
}

SettingsStore::SettingsStore() : SettingsStore(DefaultFolder()) {}

// Only works out the paths; no file is touched until the first call that needs one. The enum
// values serve as indexes into states_, so the three roots must be numbered 0 to 2, as StateOf
// also expects.
SettingsStore::SettingsStore(std::filesystem::path folder) : folder_(std::move(folder)) {
  for (Root root : {Root::CurrentUser, Root::LocalMachine, Root::ClassesRoot}) {
    auto rs = std::make_unique<RootState>();
    rs->root = root;
    rs->file = FileOf(root).string();
    rs->lock = rs->file + ".lock";
    states_[static_cast<int>(root)] = std::move(rs);
  }
}

SettingsStore::~SettingsStore() = default;

std::filesystem::path SettingsStore::FileOf(Root root) const { return folder_ / (std::string(RootTag(root)) + ".reg"); }

SettingsStore::RootState& SettingsStore::StateOf(Root root) {
  const int i = static_cast<int>(root);
  return *states_[(i >= 0 && i < 3) ? i : 0];
}

std::vector<DamagedFile> SettingsStore::DamagedFiles() const {
  std::lock_guard lock(mutex_);
  return damaged_;
}

namespace {

std::string Problem(Status s) {
  switch (s) {
    case Status::AccessDenied: return "access denied";
    case Status::DiskFull: return "the disk is full";
    default: return std::string("error ") + std::string(StatusName(s));
  }
}

}  // namespace

// Brings a text into the form that Write produces, without touching the disk. Comments and blank
// lines are dropped, and keys listed in several places are joined into one.
std::optional<std::string> RewriteStoreText(std::string_view text, Root root, std::string* why) {
  Node tree;
  std::string reason;
  if (text.size() > static_cast<std::size_t>(kMaxFileSize) || !Parse(text, root, tree, reason)) {
    // Parse gives a reason for every failure, so an empty one means that the size check stopped
    // before it.
    if (why) *why = reason.empty() ? "file too large" : reason;
    return std::nullopt;
  }
  return Serialize(tree, root);
}

std::vector<std::string> StoreReport::Lines() const {
  std::vector<std::string> out;
  for (const DamagedFile& d : damaged) {
    // An empty keptAs comes from Block, where the file stayed in place and changes are refused.
    // Otherwise MoveAside put it under another name and the root goes on with a new file.
    if (d.keptAs.empty())
      out.push_back("Damaged settings file " + d.reason + "; the settings run on their defaults and changes are not saved.");
    else
      out.push_back("Damaged settings file " + d.reason + "; it was kept as " + d.keptAs.string() +
                    " and the settings started empty.");
  }
  if (!unreadable.empty()) out.push_back(unreadable);
  if (!unwritable.empty()) out.push_back(unwritable);
  return out;
}

// Loads all three roots, clears away left-over temporary files and tries whether the folder can be
// written. None of these stops the start; problems come back as sentences, and of several
// unreadable files the first is named.
StoreReport SettingsStore::CheckAtStart() {
  StoreReport report;
  std::lock_guard guard(mutex_);
  for (Root root : {Root::CurrentUser, Root::LocalMachine, Root::ClassesRoot}) {
    Ops ops{StateOf(root), folder_, damaged_};
    if (Status s = ops.Refresh(false); s != Status::Ok && report.unreadable.empty())
      report.unreadable = "The settings file " + ops.rs.file + " cannot be read (" + Problem(s) +
                          "); the settings run on their defaults.";
    // With the lock held no save is under way, so every temporary file is a
    // killed writer's; while another process saves, its file is left alone.
    std::optional<FileLock> held;
    if (ops.Lock(held, 0) != Status::Ok) continue;
    // For the user root this is "user.reg.tmp", which the lock file "user.reg.lock" and the
    // ".damaged-" copies do not match.
    const std::string prefix = fs::path(ops.rs.file).filename().string() + kTempInfix;
    std::error_code ec;
    for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (name.rfind(prefix, 0) != 0) continue;
      std::error_code gone;
      fs::remove(it->path(), gone);  // one that cannot go stays harmless: no save reuses its name
    }
  }
  std::error_code ec;
  fs::create_directories(folder_, ec);
  // Creating a real file answers the question more reliably than looking at permission bits. It is
  // named like a temporary file of the user root, so if the process dies before the unlink, a
  // later start removes it.
  std::string probe = (folder_ / "user.reg").string() + kTempInfix + "XXXXXX";
  const int fd = ec ? -1 : ::mkostemp(probe.data(), O_CLOEXEC);
  if (fd >= 0) {
    ::close(fd);
    ::unlink(probe.c_str());
  } else {
    const Status s = ec ? (ec.value() == ENOTDIR || ec.value() == EEXIST ? Status::AccessDenied : FromErrno(ec.value()))
                        : FromErrno(errno);
    report.unwritable = "The settings folder " + folder_.string() + " cannot be written (" + Problem(s) +
                        "); changes to the settings are not kept.";
  }
  report.damaged = damaged_;
  return report;
}

namespace {

// Runs fn on the tree with the file lock held from before the Refresh until after the Write.
// Another process therefore cannot save in between and have its change overwritten. fn must set
// changed once it has altered the tree, even if it then fails.
template <class Fn>
Status Mutate(Ops& ops, Fn&& fn) {
  std::optional<FileLock> held;
  if (Status s = ops.Lock(held); s != Status::Ok) return s;
  if (Status s = ops.Refresh(true); s != Status::Ok) return s;
  if (ops.rs.blocked) return Status::AccessDenied;
  bool changed = false;
  // A call that changes nothing ends here and writes nothing. If a batch sets one value and then
  // fails to delete another, changed is true and the status is NotFound: clearing valid makes the
  // next Refresh reload the file, and the set value disappears too.
  if (Status s = fn(*ops.rs.tree, changed); s != Status::Ok || !changed) {
    // A batch that failed part way: the file still holds the whole old state.
    if (changed) ops.rs.valid = false;
    return s;
  }
  if (Status s = ops.Write(); s != Status::Ok) {
    ops.rs.valid = false;  // the tree holds the change the file did not get
    return s;
  }
  return Status::Ok;
}

// Readers work on the tree refreshed without the lock: files only ever change
// by rename, so the file read is always one whole version.
Status ReadKey(Ops& ops, const Key& key, Node*& node) {
  if (Status s = ops.Refresh(false); s != Status::Ok) return s;
  return FindKey(*ops.rs.tree, key, {}, node, nullptr);
}

}  // namespace

// The key handed out has the spelling stored in the tree, not the one asked for. On failure out is
// left as it was.
Status SettingsStore::OpenKey(const Key& parent, std::string_view subpath, Key& out) {
  std::lock_guard guard(mutex_);
  Ops ops{StateOf(parent.root), folder_, damaged_};
  if (Status s = ops.Refresh(false); s != Status::Ok) return s;
  Node* node = nullptr;
  std::string spelling;
  if (Status s = FindKey(*ops.rs.tree, parent, subpath, node, &spelling); s != Status::Ok) return s;
  out = Key{parent.root, std::move(spelling)};
  return Status::Ok;
}

Status SettingsStore::CreateKey(const Key& parent, std::string_view subpath, Key& out, bool* created) {
  std::lock_guard guard(mutex_);
  Ops ops{StateOf(parent.root), folder_, damaged_};
  std::vector<std::string_view> parts;
  if (!SplitPath(subpath, parts)) return Status::InvalidArgument;
  // An existing key needs no lock, so it opens even in a folder we cannot write.
  if (ops.Refresh(false) == Status::Ok) {
    Node* node = nullptr;
    std::string spelling;
    if (FindKey(*ops.rs.tree, parent, subpath, node, &spelling) == Status::Ok) {
      out = Key{parent.root, std::move(spelling)};
      if (created) *created = false;
      return Status::Ok;
    }
  }
  std::string spelling;
  bool last = false;
  // The path is walked again under the lock, since another process may have made some of the keys
  // after the look above. last ends up telling whether the final key was new: creating "a\b" where
  // "a" exists gives true, and an empty subpath leaves it false.
  const Status s = Mutate(ops, [&](Node& tree, bool& changed) {
    Node* node = nullptr;
    if (Status f = FindKey(tree, parent, {}, node, &spelling); f != Status::Ok) return f;
    for (std::string_view p : parts) {
      node = &node->AddChild(p, last);
      changed |= last;
      if (!spelling.empty()) spelling += '\\';
      spelling += node->name;
    }
    return Status::Ok;
  });
  if (s != Status::Ok) return s;
  out = Key{parent.root, std::move(spelling)};
  if (created) *created = last;
  return Status::Ok;
}

namespace {

// A text value's bytes: the text and its terminating NUL.
std::vector<std::uint8_t> TextBytes(std::string_view text) {
  std::vector<std::uint8_t> data(text.begin(), text.end());
  data.push_back(0);
  return data;
}

Status DeleteInNode(Node& node, std::string_view name, bool& changed) {
  const auto it = std::find_if(node.values.begin(), node.values.end(),
                               [&](const auto& v) { return SameName(v.first, name); });
  if (it == node.values.end()) return Status::NotFound;
  node.values.erase(it);
  changed = true;
  return Status::Ok;
}

// Setting a value to what it already is leaves changed alone and so costs no write. The |= keeps
// what earlier steps of a batch reported. An existing value keeps its place and the spelling of
// its name.
void SetInNode(Node& node, std::string_view name, Value value, bool& changed) {
  if (auto* v = node.FindValue(name)) {
    changed |= v->second.type != value.type || v->second.data != value.data;
    v->second = std::move(value);
  } else {
    node.values.emplace_back(std::string(name), std::move(value));
    changed = true;
  }
}

}  // namespace

Status SettingsStore::SetValue(const Key& key, std::string_view name, ValueType type,
                               std::span<const std::uint8_t> data) {
  // Checked before locking, with the limits that Parse applies on reading. Whether the data suits
  // the type is not checked; data that does not is stored in the raw "value" form.
  if (name.size() > kMaxValueName || data.size() > kMaxData) return Status::InvalidArgument;
  std::lock_guard guard(mutex_);
  Ops ops{StateOf(key.root), folder_, damaged_};
  return Mutate(ops, [&](Node& tree, bool& changed) {
    Node* node = nullptr;
    if (Status f = FindKey(tree, key, {}, node, nullptr); f != Status::Ok) return f;
    SetInNode(*node, name, Value{type, {data.begin(), data.end()}}, changed);
    return Status::Ok;
  });
}

// The batch methods only record copies of their arguments, so the caller's buffers may go at once.
// Paths are counted from the batch's root, and they are first checked in Commit.
StoreBatch& StoreBatch::CreateKey(std::string_view path) {
  changes_.push_back(Change{Kind::CreateKey, std::string(path), {}, {}});
  return *this;
}

StoreBatch& StoreBatch::SetValue(std::string_view keyPath, std::string_view name, ValueType type,
                                 std::span<const std::uint8_t> data) {
  changes_.push_back(Change{Kind::Set, std::string(keyPath), std::string(name), Value{type, {data.begin(), data.end()}}});
  return *this;
}

StoreBatch& StoreBatch::SetText(std::string_view keyPath, std::string_view name, std::string_view text) {
  return SetValue(keyPath, name, ValueType::Text, TextBytes(text));
}

StoreBatch& StoreBatch::SetNumber(std::string_view keyPath, std::string_view name, std::uint32_t number) {
  return SetValue(keyPath, name, ValueType::Number, Le32Bytes(number));
}

StoreBatch& StoreBatch::DeleteValue(std::string_view keyPath, std::string_view name) {
  changes_.push_back(Change{Kind::Delete, std::string(keyPath), std::string(name), {}});
  return *this;
}

// Applies all the changes under one lock and with one write, so the file gets either the whole
// batch or none of it. Changes take effect in order, and later ones see the earlier ones.
Status SettingsStore::Commit(const StoreBatch& batch) {
  for (const StoreBatch::Change& c : batch.changes_)
    if (c.name.size() > kMaxValueName || c.value.data.size() > kMaxData) return Status::InvalidArgument;
  std::lock_guard guard(mutex_);
  Ops ops{StateOf(batch.root_), folder_, damaged_};
  const Key root = RootKey(batch.root_);
  return Mutate(ops, [&](Node& tree, bool& changed) {
    for (const StoreBatch::Change& c : batch.changes_) {
      Node* node = nullptr;
      if (c.kind == StoreBatch::Kind::CreateKey) {
        std::vector<std::string_view> parts;
        if (!SplitPath(c.path, parts)) return Status::InvalidArgument;
        node = &tree;
        for (std::string_view p : parts) {
          bool created = false;
          node = &node->AddChild(p, created);
          changed |= created;
        }
        continue;
      }
      // Unlike CreateKey, setting or deleting a value does not make the key. A batch for a new key
      // has to create it first, or it fails as a whole with NotFound.
      if (Status f = FindKey(tree, root, c.path, node, nullptr); f != Status::Ok) return f;
      if (c.kind == StoreBatch::Kind::Set) {
        SetInNode(*node, c.name, c.value, changed);
        continue;
      }
      if (Status d = DeleteInNode(*node, c.name, changed); d != Status::Ok) return d;
    }
    return Status::Ok;
  });
}

Status SettingsStore::SetText(const Key& key, std::string_view name, std::string_view text) {
  return SetValue(key, name, ValueType::Text, TextBytes(text));
}

Status SettingsStore::SetNumber(const Key& key, std::string_view name, std::uint32_t number) {
  return SetValue(key, name, ValueType::Number, Le32Bytes(number));
}

Status SettingsStore::SetBinary(const Key& key, std::string_view name, std::span<const std::uint8_t> data) {
  return SetValue(key, name, ValueType::Binary, data);
}

Status SettingsStore::GetValue(const Key& key, std::string_view name, Value& out) {
  std::lock_guard guard(mutex_);
  Ops ops{StateOf(key.root), folder_, damaged_};
  Node* node = nullptr;
  if (Status s = ReadKey(ops, key, node); s != Status::Ok) return s;
  const auto* v = node->FindValue(name);
  if (!v) return Status::NotFound;
  out = v->second;
  return Status::Ok;
}

// The type and size are filled in even when the buffer is too small, so a call with an empty
// buffer asks for the size. The text "ab" takes 3 bytes with its NUL: a buffer of 2 gives
// MoreData, a size of 3 and no bytes copied.
Status SettingsStore::QueryValue(const Key& key, std::string_view name, std::span<std::uint8_t> buffer,
                                 ValueInfo& info) {
  info = {};
  Value v;
  if (Status s = GetValue(key, name, v); s != Status::Ok) return s;
  info.type = v.type;
  info.size = static_cast<std::uint32_t>(v.data.size());
  if (buffer.size() < v.data.size()) return Status::MoreData;
  std::copy(v.data.begin(), v.data.end(), buffer.begin());
  return Status::Ok;
}

Status SettingsStore::GetText(const Key& key, std::string_view name, std::string& out) {
  Value v;
  if (Status s = GetValue(key, name, v); s != Status::Ok) return s;
  if (v.type != ValueType::Text && v.type != ValueType::ExpandText) return Status::DatatypeMismatch;
  const std::string_view text = AsText(v.data);
  // Stops at the first NUL, so data holding "ab", NUL, "cd", NUL gives "ab". Data without a NUL is
  // returned whole. ExpandText comes back as stored, with nothing expanded.
  out = std::string(text.substr(0, text.find('\0')));
  return Status::Ok;
}

Status SettingsStore::GetNumber(const Key& key, std::string_view name, std::uint32_t& out) {
  Value v;
  if (Status s = GetValue(key, name, v); s != Status::Ok) return s;
  // The type is not looked at: any value of exactly four bytes is read as a number, and any other
  // size is a mismatch.
  const auto n = DecodeNumber(v.data);
  if (!n) return Status::DatatypeMismatch;
  out = *n;
  return Status::Ok;
}

Status SettingsStore::QueryKeyInfo(const Key& key, KeyInfo& out) {
  std::lock_guard guard(mutex_);
  Ops ops{StateOf(key.root), folder_, damaged_};
  Node* node = nullptr;
  if (Status s = ReadKey(ops, key, node); s != Status::Ok) return s;
  out.subkeys = static_cast<std::uint32_t>(node->subkeys.size());
  out.values = static_cast<std::uint32_t>(node->values.size());
  return Status::Ok;
}

// The index counts in the order of the folded names and holds only while the key is unchanged.
// With A, B and C, deleting A after reading index 0 makes index 1 mean C, and B is skipped.
Status SettingsStore::EnumSubkey(const Key& key, std::uint32_t index, std::string& name) {
  std::lock_guard guard(mutex_);
  Ops ops{StateOf(key.root), folder_, damaged_};
  Node* node = nullptr;
  if (Status s = ReadKey(ops, key, node); s != Status::Ok) return s;
  if (index >= node->subkeys.size()) return Status::NoMoreItems;
  name = std::next(node->subkeys.begin(), index)->second->name;
  return Status::Ok;
}

// Goes in the order in which the values were first set, which the file keeps too. Deleting a value
// moves the later ones down by one.
Status SettingsStore::EnumValue(const Key& key, std::uint32_t index, std::string& name, Value* value) {
  std::lock_guard guard(mutex_);
  Ops ops{StateOf(key.root), folder_, damaged_};
  Node* node = nullptr;
  if (Status s = ReadKey(ops, key, node); s != Status::Ok) return s;
  if (index >= node->values.size()) return Status::NoMoreItems;
  name = node->values[index].first;
  if (value) *value = node->values[index].second;
  return Status::Ok;
}

Status SettingsStore::DeleteValue(const Key& key, std::string_view name) {
  std::lock_guard guard(mutex_);
  Ops ops{StateOf(key.root), folder_, damaged_};
  return Mutate(ops, [&](Node& tree, bool& changed) {
    Node* node = nullptr;
    if (Status f = FindKey(tree, key, {}, node, nullptr); f != Status::Ok) return f;
    return DeleteInNode(*node, name, changed);
  });
}

namespace {

// Removes the key named by the last part of subpath. An empty subpath would mean the parent key
// itself and is refused with BadKey.
Status DeleteBelow(Ops& ops, const Key& parent, std::string_view subpath, bool wholeTree) {
  std::vector<std::string_view> parts;
  if (!SplitPath(subpath, parts)) return Status::InvalidArgument;
  if (parts.empty()) return Status::BadKey;
  return Mutate(ops, [&](Node& tree, bool& changed) {
    Node* node = nullptr;
    if (Status f = FindKey(tree, parent, {}, node, nullptr); f != Status::Ok) return f;
    // Stops one part early, because erasing needs the map that holds the last key: for "a\b\c" it
    // walks to b, and c is then erased from b's subkeys.
    for (std::size_t i = 0; i + 1 < parts.size(); ++i)
      if (!(node = node->Child(parts[i]))) return Status::NotFound;
    const auto it = node->subkeys.find(Fold(parts.back()));
    if (it == node->subkeys.end()) return Status::NotFound;
    // Only subkeys stand in the way; a key that still has values is deleted together with them.
    if (!wholeTree && !it->second->subkeys.empty()) return Status::AccessDenied;
    node->subkeys.erase(it);
    changed = true;
    return Status::Ok;
  });
}

}  // namespace

Status SettingsStore::DeleteKey(const Key& parent, std::string_view subpath) {
  std::lock_guard guard(mutex_);
  Ops ops{StateOf(parent.root), folder_, damaged_};
  return DeleteBelow(ops, parent, subpath, false);
}

Status SettingsStore::DeleteTree(const Key& parent, std::string_view subpath) {
  std::lock_guard guard(mutex_);
  Ops ops{StateOf(parent.root), folder_, damaged_};
  return DeleteBelow(ops, parent, subpath, true);
}

}  // namespace morva::platform
