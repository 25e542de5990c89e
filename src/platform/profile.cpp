/*
 * Parses INI text into an ordered list of sections, each holding its lines, and answers lookups
 * and edits on that list. Each line keeps its raw text next to its split name and value: readers
 * use the split fields, Text() joins the raw ones, so an edit disturbs only the lines it touches.
 * Slot 0 of the list holds whatever precedes the first header and has no header itself, so section
 * searches begin at 1. The one-shot readers load a fresh document per call, while the one-shot
 * writers go through Modify, which holds a process-wide lock from load to save.
 */
#include "platform/profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>

namespace morva::platform {

namespace {

// Line ends need no mention here, since Parse has already cut them off before anything is trimmed.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Returns a view into the caller's characters, so it lives no longer than they do; an all-blank
// input gives an empty view.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Folds ASCII letters only, independent of locale; bytes of UTF-8 letters outside ASCII must match
// exactly.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

bool HasLineBreakOrNul(std::string_view s) {
  // The explicit length 3 is needed: built from the bare literal, the view would end before the
  // NUL and never search for it.
  return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

bool ValidSectionName(std::string_view s) {
  return !HasLineBreakOrNul(s) && s.find(']') == std::string_view::npos;
}

bool ValidKeyName(std::string_view key) {
  // The first character is judged after trimming because Parse trims before it looks for '[' or
  // ';'. A key such as " ;a" would otherwise be written and come back as a comment.
  const std::string_view k = Trim(key);
  return !k.empty() && !HasLineBreakOrNul(key) && key.find('=') == std::string_view::npos &&
         k.front() != '[' && k.front() != ';';
}

std::string_view StripQuotes(std::string_view v) {
  // The length test keeps a lone quote character intact and stops size() - 2 from wrapping below
  // zero. Only one pair goes: ""a"" becomes "a" with its inner quotes.
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    return v.substr(1, v.size() - 2);
  return v;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // Other writers may use lower case; accepting it loses nothing.
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Serialises the read-modify-write of the one-shot writers within a process.
std::mutex& ProfileMutex() {
  // A function-local static is constructed on first use, and C++ makes that construction
  // thread-safe.
  static std::mutex m;
  return m;
}


}  // namespace

// ---------------------------------------------------------------------------
// Parsing and text

IniFile IniFile::Parse(std::string_view text) {
  IniFile f;
  // The profile text ends at a NUL; binary files read as empty.
  if (const size_t nul = text.find('\0'); nul != std::string_view::npos) text = text.substr(0, nul);
  if (text.starts_with("\xEF\xBB\xBF")) {
    text.remove_prefix(3);
    f.bom_ = true;  // written back, so the text after it keeps every byte
  }
  while (!text.empty()) {
    // A line ends at LF, CRLF or a bare CR.
    const size_t end = text.find_first_of("\r\n");
    std::string_view line = text.substr(0, end);
    // The last line has no line end; substr with npos has already taken the rest, so clearing the
    // text ends the loop.
    if (end == std::string_view::npos) {
      text = {};
    } else {
      // CRLF counts as one line end, or every such line would be followed by a phantom blank one.
      // For "a\r\nb", end is 1 and skip is 2, leaving "b"; for "a\n\nb", skip is 1 and the second
      // LF yields a real blank line.
      const size_t skip = (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1;
      text.remove_prefix(end + skip);
    }
    const std::string_view t = Trim(line);
    if (!t.empty() && t.front() == '[') {
      std::string_view name = t.substr(1);
      // The name stops at the first ']', so "[a] x" is section "a"; without a ']' the rest of the
      // line is the name. The header keeps the full line, so Text() loses nothing.
      if (const size_t close = name.find(']'); close != std::string_view::npos)
        name = name.substr(0, close);
      f.sections_.push_back(Section{std::string(Trim(name)), std::string(line), {}});
      continue;
    }
    Entry e;
    e.raw = std::string(line);
    if (t.empty() || t.front() == ';') {
      e.kind = Entry::kOther;
    } else if (const size_t eq = t.find('='); eq != std::string_view::npos) {
      e.kind = Entry::kKey;
      e.name = std::string(Trim(t.substr(0, eq)));
      e.value = std::string(Trim(t.substr(eq + 1)));
    } else {
      e.kind = Entry::kBare;
      e.name = std::string(t);
    }
    // back() is valid even before any header, because a new IniFile starts with one section.
    f.sections_.back().entries.push_back(std::move(e));
  }
  return f;
}

std::string IniFile::Text() const {
  std::string out = bom_ ? "\xEF\xBB\xBF" : "";
  for (size_t i = 0; i < sections_.size(); ++i) {
    const Section& s = sections_[i];
    // Section 0 has no header to print. Every line gets a CRLF, including a last line that had no
    // line end when read.
    if (i > 0) out.append(s.header).append("\r\n");
    for (const Entry& e : s.entries) out.append(e.raw).append("\r\n");
  }
  return out;
}

IniLoad IniFile::Load(const std::filesystem::path& path) {
  *this = IniFile();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // ENOTDIR means a parent in the path is not a directory, so the file cannot exist and counts as
  // missing. Any other error is a failure, which keeps Modify from replacing a file it could not
  // see.
  if (fd < 0) return (errno == ENOENT || errno == ENOTDIR) ? IniLoad::kMissing : IniLoad::kFailed;
  std::string data;
  char chunk[16384];
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0) {
      // A signal interrupted the read before any data arrived; this is not an error, so the read
      // is tried again.
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    if (n == 0) break;
    data.append(chunk, size_t(n));
  }
  ::close(fd);
  // Data read before the error is dropped rather than parsed: a partial document, once saved,
  // would cut the file short.
  if (!ok) return IniLoad::kFailed;
  *this = Parse(data);
  return IniLoad::kOk;
}

bool IniFile::Save(const std::filesystem::path& path) const {
  return WriteFileAtomically(path, Text());
}

// ---------------------------------------------------------------------------
// Readers

const IniFile::Section* IniFile::FindSection(std::string_view name) const {
  // Starting at 1 keeps the lines before the first header out of reach, even for an empty section
  // name.
  for (size_t i = 1; i < sections_.size(); ++i)
    if (SameName(sections_[i].name, name)) return &sections_[i];
  return nullptr;
}

IniFile::Section* IniFile::FindSection(std::string_view name) {
  // as_const selects the const overload; without it this function would call itself forever.
  // Casting const away is allowed because this object is not const.
  return const_cast<Section*>(std::as_const(*this).FindSection(name));
}

std::optional<std::string> IniFile::Find(std::string_view section, std::string_view key) const {
  if (key.empty()) return std::nullopt;
  const Section* s = FindSection(section);
  if (!s) return std::nullopt;
  // Only the first section of that name is searched, so a key present only in a later duplicate
  // section is not found.
  for (const Entry& e : s->entries)
    if (e.kind == Entry::kKey && SameName(e.name, key)) return std::string(StripQuotes(e.value));
  return std::nullopt;
}

// Only a missing key falls back to `def`; a line "key=" is present and gives an empty string. Of
// the trailing blanks of `def`, spaces are removed but tabs stay.
std::string IniFile::GetString(std::string_view section, std::string_view key,
                               std::string_view def) const {
  if (auto v = Find(section, key)) return std::move(*v);
  while (!def.empty() && def.back() == ' ') def.remove_suffix(1);
  return std::string(def);
}

size_t IniFile::GetString(std::string_view section, std::string_view key, std::string_view def,
                          char* buf, size_t size) const {
  if (size == 0 || !buf) return 0;
  return CopyStringToBuffer(GetString(section, key, def), buf, size);
}

uint32_t IniFile::GetUInt(std::string_view section, std::string_view key, uint32_t def) const {
  const auto v = Find(section, key);
  // The empty check also protects s.front() below.
  if (!v || v->empty()) return def;
  std::string_view s = *v;
  bool negative = false;
  if (s.front() == '+' || s.front() == '-') {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  uint32_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') break;
    n = n * 10u + uint32_t(c - '0');
  }
  // Negation wraps modulo 2^32: "-5" gives 4294967291, which GetInt turns back into -5. "12abc"
  // gives 12, and "0x10" gives 0 because reading stops at the 'x'.
  return negative ? 0u - n : n;
}

int32_t IniFile::GetInt(std::string_view section, std::string_view key, int32_t def) const {
  // The default passes through uint32_t and back unchanged, so negative defaults survive.
  return int32_t(GetUInt(section, key, uint32_t(def)));
}

bool IniFile::GetStruct(std::string_view section, std::string_view key,
                        std::span<uint8_t> out) const {
  const auto v = Find(section, key);
  // Two digits per byte plus two for the checksum: a 2-byte `out` needs exactly 6 characters. This
  // also keeps the indexing below in range.
  if (!v || v->size() != out.size() * 2 + 2) return false;
  // Decoding goes to a scratch buffer, with the checksum in its last slot, so `out` stays
  // untouched if a digit or the sum is wrong.
  std::vector<uint8_t> bytes(out.size() + 1);
  for (size_t i = 0; i < bytes.size(); ++i) {
    const int hi = HexDigit((*v)[2 * i]);
    const int lo = HexDigit((*v)[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes[i] = uint8_t(hi * 16 + lo);
  }
  uint8_t sum = 0;
  for (size_t i = 0; i < out.size(); ++i) sum = uint8_t(sum + bytes[i]);
  if (sum != bytes.back()) return false;
  std::copy(bytes.begin(), bytes.end() - 1, out.begin());
  return true;
}

bool IniFile::HasSection(std::string_view section) const { return FindSection(section) != nullptr; }

std::vector<std::string> IniFile::SectionNames() const {
  std::vector<std::string> names;
  for (size_t i = 1; i < sections_.size(); ++i) names.push_back(sections_[i].name);
  return names;
}

std::vector<std::string> IniFile::KeyNames(std::string_view section) const {
  std::vector<std::string> names;
  if (const Section* s = FindSection(section))
    for (const Entry& e : s->entries)
      if (e.kind == Entry::kKey) names.push_back(e.name);
  return names;
}

std::vector<std::string> IniFile::SectionLines(std::string_view section) const {
  std::vector<std::string> lines;
  if (const Section* s = FindSection(section)) {
    for (const Entry& e : s->entries) {
      // Rebuilt from the split fields, not from raw, so "k = 1" is listed as "k=1".
      if (e.kind == Entry::kKey) lines.push_back(e.name + "=" + e.value);
      if (e.kind == Entry::kBare) lines.push_back(e.name);
    }
  }
  return lines;
}

std::vector<std::pair<std::string, std::string>> IniFile::SectionValues(std::string_view section) const {
  std::vector<std::pair<std::string, std::string>> values;
  if (const Section* s = FindSection(section)) {
    for (const Entry& e : s->entries)
      if (e.kind == Entry::kKey && !e.name.empty()) values.emplace_back(e.name, std::string(StripQuotes(e.value)));
  }
  return values;
}

// ---------------------------------------------------------------------------
// Writers

IniFile::Section& IniFile::SectionForWrite(std::string_view name) {
  if (Section* s = FindSection(name)) return *s;
  const std::string n(Trim(name));
  sections_.push_back(Section{n, "[" + n + "]", {}});
  // The reference holds only until sections_ next grows or loses an element; the callers change
  // just the entries through it.
  return sections_.back();
}

bool IniFile::SetString(std::string_view section, std::string_view key, std::string_view value) {
  // All checks come before SectionForWrite, so a refused call does not leave a new empty section
  // behind.
  if (!ValidSectionName(section) || !ValidKeyName(key) || HasLineBreakOrNul(value)) return false;
  const std::string_view k = Trim(key);
  Section& s = SectionForWrite(section);
  for (Entry& e : s.entries) {
    if (e.kind == Entry::kKey && SameName(e.name, k)) {
      e.value = std::string(Trim(value));
      // The key keeps the spelling already in the file. The raw line takes the value with its
      // outer blanks while e.value is trimmed, matching what Parse would make of that line; a
      // caller who needs the blanks read back must put quotes around the value.
      e.raw = e.name + "=" + std::string(value);
      return true;
    }
  }
  // After the last line that is not a blank or a comment, so the blank lines
  // that separate sections stay where they are.
  size_t at = 0;
  // With the entries a=1, blank, b=2, blank, `at` ends as 3, right after b=2. With only blanks and
  // comments it stays 0, directly under the header.
  for (size_t i = 0; i < s.entries.size(); ++i)
    if (s.entries[i].kind != Entry::kOther) at = i + 1;
  Entry e{Entry::kKey, std::string(k), std::string(Trim(value)), std::string(k) + "=" + std::string(value)};
  s.entries.insert(s.entries.begin() + ptrdiff_t(at), std::move(e));
  return true;
}

bool IniFile::SetInt(std::string_view section, std::string_view key, int32_t value) {
  return SetString(section, key, std::to_string(value));
}

bool IniFile::SetUInt(std::string_view section, std::string_view key, uint32_t value) {
  return SetString(section, key, std::to_string(value));
}

// The bytes 12 F0 are stored as "12F002": the sum is 0x102, of which the low byte 02 is kept.
// GetStruct checks the same sum.
bool IniFile::SetStruct(std::string_view section, std::string_view key,
                        std::span<const uint8_t> data) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(data.size() * 2 + 2);
  uint8_t sum = 0;
  for (uint8_t b : data) {
    text += kHex[b >> 4];
    text += kHex[b & 15];
    sum = uint8_t(sum + b);
  }
  text += kHex[sum >> 4];
  text += kHex[sum & 15];
  return SetString(section, key, text);
}

void IniFile::DeleteKey(std::string_view section, std::string_view key) {
  Section* s = FindSection(section);
  if (!s || key.empty()) return;
  const std::string_view k = Trim(key);
  for (auto it = s->entries.begin(); it != s->entries.end(); ++it) {
    if (it->kind == Entry::kKey && SameName(it->name, k)) {
      // Only the first match goes, so a later duplicate of the key becomes the one Find returns.
      // The erase invalidates `it`, hence the immediate return.
      s->entries.erase(it);
      return;
    }
  }
}

void IniFile::DeleteSection(std::string_view section) {
  for (size_t i = 1; i < sections_.size(); ++i) {
    if (SameName(sections_[i].name, section)) {
      sections_.erase(sections_.begin() + ptrdiff_t(i));
      return;
    }
  }
}

bool IniFile::SetSection(std::string_view section, std::span<const std::string> lines) {
  if (!ValidSectionName(section)) return false;
  // The new entries are built completely before the section is touched, so one refused line leaves
  // the document as it was.
  std::vector<Entry> fresh;
  for (const std::string& line : lines) {
    if (HasLineBreakOrNul(line)) return false;
    const std::string_view t = Trim(line);
    if (t.empty()) continue;
    // Such a line would be read as a section header on the next load and split the section.
    if (t.front() == '[') return false;
    if (const size_t eq = t.find('='); eq != std::string_view::npos) {
      const std::string_view k = Trim(t.substr(0, eq));
      const std::string_view v = Trim(t.substr(eq + 1));
      // Blanks around the '=' and the value are dropped from the written line too, unlike in
      // SetString.
      std::string raw = std::string(k) + "=" + std::string(v);
      fresh.push_back(Entry{Entry::kKey, std::string(k), std::string(v), std::move(raw)});
    } else {
      fresh.push_back(Entry{Entry::kBare, std::string(t), {}, std::string(t)});
    }
  }
  Section& s = SectionForWrite(section);
  // The new lines take the place of the first old one (right under the
  // header when there was none); blanks and comments stay.
  std::vector<Entry> kept;
  // Counts positions in `kept`, not in the old entries. For comment, a=1, blank, b=2 it becomes 1,
  // giving comment, new lines, blank. An empty `lines` thus clears the section but leaves its
  // header and comments.
  std::optional<size_t> first;
  for (Entry& e : s.entries) {
    if (e.kind == Entry::kOther) {
      kept.push_back(std::move(e));
    } else if (!first) {
      first = kept.size();
    }
  }
  const size_t at = first.value_or(0);
  kept.insert(kept.begin() + ptrdiff_t(at), std::make_move_iterator(fresh.begin()),
              std::make_move_iterator(fresh.end()));
  s.entries = std::move(kept);
  return true;
}

bool IniFile::SetSectionBlock(std::string_view section, std::string_view block) {
  if (block.size() > kMaxSectionBlock) return false;
  std::vector<std::string> lines;
  while (!block.empty()) {
    // "a=1\0b=2\0\0" gives two lines; the empty piece after the second ends the loop, and anything
    // behind it is ignored. An empty block gives no lines, which clears the section's keys.
    const size_t nul = block.find('\0');
    const std::string_view line = block.substr(0, nul);
    if (line.empty()) break;  // the closing NUL
    lines.emplace_back(line);
    // The last line had no NUL, so nothing is left; going on would compute npos + 1, which is 0,
    // and loop forever.
    if (nul == std::string_view::npos) break;
    block.remove_prefix(nul + 1);
  }
  return SetSection(section, lines);
}

// ---------------------------------------------------------------------------
// Buffers

size_t CopyStringToBuffer(std::string_view s, char* buf, size_t size) {
  if (size == 0 || !buf) return 0;
  // size is at least 1 here, so size - 1 cannot wrap and there is always room for the NUL.
  const size_t n = std::min(s.size(), size - 1);
  std::memcpy(buf, s.data(), n);
  buf[n] = '\0';
  return n;
}

size_t CopyListToBuffer(std::span<const std::string> items, char* buf, size_t size) {
  if (size == 0 || !buf) return 0;
  std::string all;
  for (const std::string& s : items) {
    all.append(s);
    all.push_back('\0');
  }
  // The extra 1 is the closing NUL. The items "ab" and "cd" make 6 bytes and need a buffer of 7;
  // an empty list needs just 1.
  if (all.size() + 1 <= size) {
    std::memcpy(buf, all.data(), all.size());
    buf[all.size()] = '\0';
    return all.size();
  }
  // One byte has no room for two NULs, and size - 2 below would wrap.
  if (size == 1) {
    buf[0] = '\0';
    return 0;
  }
  // With "ab" and "cd" and a size of 6, this copies "ab", its NUL and "c", then adds two NULs and
  // returns 4. The joined text is at least `size` bytes long here, so the copy stays within it.
  std::memcpy(buf, all.data(), size - 2);
  buf[size - 2] = '\0';
  buf[size - 1] = '\0';
  return size - 2;
}

// ---------------------------------------------------------------------------
// One-shot calls

namespace {

IniFile LoadForRead(const std::filesystem::path& path) {
  IniFile f;
  (void)f.Load(path);  // missing or unreadable reads as empty
  return f;
}

// Loads, applies `change`, saves when the text changed. A file that exists
// but cannot be read is never overwritten.
template <typename Change>
bool Modify(const std::filesystem::path& path, bool create, Change change) {
  // Held until the save is done: if two threads loaded the same text, the later save would drop
  // the earlier change.
  std::lock_guard lock(ProfileMutex());
  IniFile f;
  const IniLoad loaded = f.Load(path);
  if (loaded == IniLoad::kFailed) return false;
  // `create` is false for deletions: nothing to delete is already the wanted result.
  if (loaded == IniLoad::kMissing && !create) return true;
  const std::string before = f.Text();
  if (!change(f)) return false;
  // Both texts come from Text(), so line ends that differ only on disk do not count as a change
  // and the file is left alone. A missing file skips this test and is created once the change
  // succeeds.
  if (loaded == IniLoad::kOk && f.Text() == before) return true;
  return f.Save(path);
}

}  // namespace

std::string ProfileGetString(const std::filesystem::path& path, std::string_view section,
                             std::string_view key, std::string_view def) {
  return LoadForRead(path).GetString(section, key, def);
}

size_t ProfileGetString(const std::filesystem::path& path, std::string_view section,
                        std::string_view key, std::string_view def, char* buf, size_t size) {
  // Tested before loading, so a call that cannot return anything does not read the file.
  if (size == 0 || !buf) return 0;
  return LoadForRead(path).GetString(section, key, def, buf, size);
}

uint32_t ProfileGetUInt(const std::filesystem::path& path, std::string_view section,
                        std::string_view key, uint32_t def) {
  return LoadForRead(path).GetUInt(section, key, def);
}

bool ProfileGetStruct(const std::filesystem::path& path, std::string_view section,
                      std::string_view key, std::span<uint8_t> out) {
  return LoadForRead(path).GetStruct(section, key, out);
}

std::vector<std::string> ProfileSectionNames(const std::filesystem::path& path) {
  return LoadForRead(path).SectionNames();
}

std::vector<std::string> ProfileKeyNames(const std::filesystem::path& path,
                                         std::string_view section) {
  return LoadForRead(path).KeyNames(section);
}

std::vector<std::string> ProfileSectionLines(const std::filesystem::path& path,
                                             std::string_view section) {
  return LoadForRead(path).SectionLines(section);
}

size_t ProfileSectionNames(const std::filesystem::path& path, char* buf, size_t size) {
  return CopyListToBuffer(ProfileSectionNames(path), buf, size);
}

size_t ProfileKeyNames(const std::filesystem::path& path, std::string_view section, char* buf,
                       size_t size) {
  return CopyListToBuffer(ProfileKeyNames(path, section), buf, size);
}

size_t ProfileSectionLines(const std::filesystem::path& path, std::string_view section,
                           char* buf, size_t size) {
  return CopyListToBuffer(ProfileSectionLines(path, section), buf, size);
}

bool ProfileWriteString(const std::filesystem::path& path, std::string_view section,
                        std::optional<std::string_view> key,
                        std::optional<std::string_view> value) {
  // A missing key is tested first, so `value` is ignored when the whole section goes.
  if (!key) {
    return Modify(path, false, [&](IniFile& f) {
      f.DeleteSection(section);
      return true;
    });
  }
  // Absent and empty differ: no value deletes the key, while an empty string goes on to SetString
  // and writes "key=".
  if (!value) {
    return Modify(path, false, [&](IniFile& f) {
      f.DeleteKey(section, *key);
      return true;
    });
  }
  return Modify(path, true, [&](IniFile& f) { return f.SetString(section, *key, *value); });
}

bool ProfileWriteSection(const std::filesystem::path& path, std::string_view section,
                         std::string_view block) {
  // A refused block makes the lambda return false, and Modify then returns before saving, so the
  // file is not touched.
  return Modify(path, true, [&](IniFile& f) { return f.SetSectionBlock(section, block); });
}

bool ProfileWriteStruct(const std::filesystem::path& path, std::string_view section,
                        std::string_view key, std::span<const uint8_t> data) {
  return Modify(path, true, [&](IniFile& f) { return f.SetStruct(section, key, data); });
}

}  // namespace morva::platform
