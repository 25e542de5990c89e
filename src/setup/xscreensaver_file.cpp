/*
 * Adds Morva's entry to the hack list in xscreensaver's settings file and takes it out again,
 * changing little else in the text. Parse() finds the lines that matter, AddHack() and
 * RemoveHack() edit the array of lines and join it again, and the two file functions add the
 * reading, the backup and the writing. The line indices in Parsed must move with each line
 * inserted or erased before them. A text whose form is not understood is refused with a reason.
 * The backup made when Morva is added later tells the removal which mode and selection to put
 * back.
 */
#include "setup/xscreensaver_file.h"

#include <sys/stat.h>

#include <cctype>
#include <charconv>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "platform/profile.h"

namespace morva::setup {

namespace fs = std::filesystem;

namespace {

using Lines = std::vector<std::string>;

// Each line keeps its newline, so Join() gives back the exact text: "a\nb" becomes "a\n" and "b".
// No element is empty, which EnsureEndsWithNewline() relies on when it calls back() on a line.
Lines SplitLines(std::string_view text) {
  Lines lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t nl = text.find('\n', start);
    const size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
    lines.emplace_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

std::string Join(const Lines& lines) {
  std::string out;
  for (const auto& l : lines) out += l;
  return out;
}

std::string_view Body(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  return line;
}

std::string_view Ending(std::string_view line) {
  return !line.empty() && line.back() == '\n' ? std::string_view("\n") : std::string_view();
}

bool Continues(std::string_view line) {
  const std::string_view b = Body(line);
  return !b.empty() && b.back() == '\\';
}

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && Blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && Blank(s.back())) s.remove_suffix(1);
  return s;
}

// The resource a top-level line starts ("programs", "mode"), or empty.
std::string_view ResourceName(std::string_view line) {
  std::string_view s = Body(line);
  while (!s.empty() && Blank(s.front())) s.remove_prefix(1);
  // Lines that start with ! or # are not resources, so a colon in them names nothing.
  if (s.empty() || s.front() == '!' || s.front() == '#') return {};
  const size_t colon = s.find(':');
  if (colon == std::string_view::npos) return {};
  return Trim(s.substr(0, colon));
}

// The entries one line of the list holds: the text between "\n" escapes.
std::vector<std::string_view> Entries(std::string_view line) {
  std::string_view b = Body(line);
  // The continuation backslash goes first, or it would count as an entry of its own after the last
  // escape.
  if (!b.empty() && b.back() == '\\') b.remove_suffix(1);
  std::vector<std::string_view> out;
  size_t start = 0;
  while (start <= b.size()) {
    const size_t esc = b.find("\\n", start);
    const size_t end = esc == std::string_view::npos ? b.size() : esc;
    const std::string_view part = Trim(b.substr(start, end - start));
    if (!part.empty()) out.push_back(part);
    if (esc == std::string_view::npos) break;
    start = esc + 2;
  }
  return out;
}

bool IsMorvaEntry(std::string_view entry) {
  entry = Trim(entry);
  if (!entry.empty() && entry.front() == '-') entry = Trim(entry.substr(1));
  // An optional visual ("GL:") before the label.
  size_t i = 0;
  while (i < entry.size() && (std::isalnum(static_cast<unsigned char>(entry[i])) || entry[i] == '_' ||
                              entry[i] == '-')) {
    ++i;
  }
  if (i > 0 && i < entry.size() && entry[i] == ':') entry = Trim(entry.substr(i + 1));
  // The label must end the entry or be followed by a blank, so a longer name that begins with it
  // does not match. The steps above let "- GL: " stand before it, where the leading dash marks an
  // entry that is switched off.
  return entry.starts_with(kHackLabel) &&
         (entry.size() == kHackLabel.size() || Blank(entry[kHackLabel.size()]));
}

// The numbers are indices into lines, with -1 for what was not found. A non-empty why means the
// text must not be edited, and the other fields may then be half filled.
struct Parsed {
  Lines lines;
  int header = -1;  // the "programs:" line
  int last = -1;    // the list's last line
  int mode = -1;
  int selected = -1;
  std::string why;
};

Parsed Parse(std::string_view text) {
  Parsed p;
  if (text.find('\0') != std::string_view::npos) {
    p.why = "it holds NUL bytes, so it is not a text file";
    return p;
  }
  p.lines = SplitLines(text);
  const int n = static_cast<int>(p.lines.size());
  for (int i = 0; i < n;) {
    // Lines i to j form one logical line. Only the first is checked for a name, so a list entry
    // that contains a colon is not taken for a resource.
    int j = i;
    while (Continues(p.lines[j]) && j + 1 < n) ++j;
    const std::string_view name = ResourceName(p.lines[i]);
    if (name == "programs") {
      if (p.header >= 0) {
        p.why = "it has more than one \"programs:\" list";
        return p;
      }
      if (Continues(p.lines[j])) {
        p.why = "its \"programs:\" list runs on past the end of the file";
        return p;
      }
      std::string_view head = Body(p.lines[i]);
      head = head.substr(head.find(':') + 1);
      if (!head.empty() && head.back() == '\\') head.remove_suffix(1);
      // HackIndex() and FindMorvaLine() start on the line after the header, so an entry beside the
      // name would be missed and the count would be off.
      if (!Trim(head).empty()) {
        p.why = "its \"programs:\" list starts on the line of its name, which xscreensaver never writes";
        return p;
      }
      p.header = i;
      p.last = j;
    } else if (name == "mode" && i == j) {
      // Only a value on a single line is taken, since WithValue() rewrites one line. Of several
      // such lines the last one counts.
      p.mode = i;
    } else if (name == "selected" && i == j) {
      p.selected = i;
    }
    i = j + 1;
  }
  if (p.header < 0) p.why = "it has no \"programs:\" list, so it is not xscreensaver's settings file";
  return p;
}

// Index in the hack list of the first entry of line `line`.
int HackIndex(const Parsed& p, int line) {
  int index = 0;
  // Counts entries, not lines, from 0: with two entries on the first list line and one on the
  // second, the third line starts at index 3.
  for (int i = p.header + 1; i < line; ++i) index += static_cast<int>(Entries(p.lines[i]).size());
  return index;
}

int FindMorvaLine(const Parsed& p) {
  for (int i = p.header + 1; i <= p.last; ++i) {
    const auto entries = Entries(p.lines[i]);
    // The callers replace or erase the whole line, so a line that Morva shares with other entries
    // is passed over.
    if (entries.size() == 1 && IsMorvaEntry(entries[0])) return i;
  }
  return -1;
}

// Where the value of a one-line resource starts and ends within its body.
std::pair<size_t, size_t> ValueSpan(std::string_view line) {
  const std::string_view b = Body(line);
  // Needs a colon in the line, which holds for lines found through ResourceName(). For
  // "selected:\t12 " the span is 10 to 12.
  size_t start = b.find(':') + 1;
  while (start < b.size() && Blank(b[start])) ++start;
  size_t end = b.size();
  while (end > start && Blank(b[end - 1])) --end;
  return {start, end};
}

std::optional<int> NumberOf(std::string_view line) {
  const auto [start, end] = ValueSpan(line);
  const std::string_view v = Body(line).substr(start, end - start);
  int value = 0;
  const auto r = std::from_chars(v.data(), v.data() + v.size(), value);
  // The whole value has to be a number: "12x" gives nothing, while "-1" gives -1.
  if (r.ec != std::errc() || r.ptr != v.data() + v.size()) return std::nullopt;
  return value;
}

// The line with its value replaced, its spacing and ending kept.
std::string WithValue(std::string_view line, std::string_view value) {
  const auto [start, end] = ValueSpan(line);
  const std::string_view b = Body(line);
  return std::string(b.substr(0, start)) + std::string(value) + std::string(b.substr(end)) +
         std::string(Ending(line));
}

void EnsureEndsWithNewline(Lines& lines) {
  // Without this an appended resource would run on from the file's last line.
  if (!lines.empty() && lines.back().back() != '\n') lines.back() += '\n';
}

}  // namespace

// Quotes only when needed. Within single quotes only the quote itself is special, so each one
// closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'. An empty
// word becomes ''.
std::string ShellWord(std::string_view word) {
  bool plain = !word.empty();
  for (unsigned char c : word) {
    if (!(std::isalnum(c) || c == '/' || c == '.' || c == '_' || c == '-' || c == '+' || c == ',' ||
          c == ':' || c == '@' || c == '%')) {
      plain = false;
    }
  }
  if (plain) return std::string(word);
  std::string out = "'";
  for (char c : word) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::optional<std::string> HackCommand(const fs::path& program) {
  const std::string path = program.string();
  if (path.empty()) return std::nullopt;
  for (unsigned char c : path) {
    // A newline would break the entry's line in two, and a backslash could read as an escape or a
    // continuation in the list.
    if (c < 0x20 || c == 0x7f || c == '\\') return std::nullopt;
  }
  return ShellWord(path) + " -root";
}

ListEdit AddHack(std::string_view text, std::string_view command, bool select) {
  ListEdit edit;
  Parsed p = Parse(text);
  if (!p.why.empty()) {
    edit.why = p.why;
    return edit;
  }
  const std::string entry = "\t\t\t\t" + std::string(kHackLabel) + "  " + std::string(command) + "\t\t    \\n";
  int line = FindMorvaLine(p);
  if (line >= 0) {
    // Replacing the line in place keeps the index of every entry, brings an old program path up to
    // date and drops a leading dash. The continuation backslash stays only where there was one.
    p.lines[line] = entry + (Continues(p.lines[line]) ? "\\" : "") + std::string(Ending(p.lines[line]));
    if (p.lines[line].back() != '\n') p.lines[line] += '\n';
  } else {
    const bool empty = !Continues(p.lines[p.header]);
    if (empty) {
      // An empty list: the name's line now continues into Morva's.
      p.lines[p.header] = std::string(Body(p.lines[p.header])) + "\t\\\n";
    }
    line = p.header + 1;
    // Morva becomes the first entry. In a list that was empty its line is also the last, so it
    // gets no continuation backslash.
    p.lines.insert(p.lines.begin() + line, entry + (empty ? "\n" : "\\\n"));
    auto shift = [line](int& i) {
      if (i >= line) ++i;
    };
    shift(p.mode);
    shift(p.selected);
    ++p.last;
    // Morva took index 0, so the user's selection moves up by one, from 4 to 5 for instance. A
    // negative number points at no entry and stays.
    if (!select && p.selected >= 0) {
      if (const auto s = NumberOf(p.lines[p.selected]); s && *s >= 0)
        p.lines[p.selected] = WithValue(p.lines[p.selected], std::to_string(*s + 1));
    }
  }
  if (select) {
    const int index = HackIndex(p, line);
    if (p.mode >= 0) {
      p.lines[p.mode] = WithValue(p.lines[p.mode], "one");
    } else {
      EnsureEndsWithNewline(p.lines);
      p.lines.push_back("mode:\t\tone\n");
    }
    if (p.selected >= 0) {
      p.lines[p.selected] = WithValue(p.lines[p.selected], std::to_string(index));
    } else {
      EnsureEndsWithNewline(p.lines);
      p.lines.push_back("selected:\t" + std::to_string(index) + "\n");
    }
  }
  std::string out = Join(p.lines);
  edit.changed = out != text;
  edit.text = std::move(out);
  return edit;
}

ListEdit RemoveHack(std::string_view text, std::optional<std::string_view> before) {
  ListEdit edit;
  Parsed p = Parse(text);
  if (!p.why.empty()) {
    edit.why = p.why;
    return edit;
  }
  const std::optional<int> number = p.selected >= 0 ? NumberOf(p.lines[p.selected]) : std::nullopt;
  const bool found = number.has_value();
  const int oldSelected = number.value_or(-1);
  int selected = oldSelected;
  bool wasSelected = false;
  // Goes round again because the list may hold Morva more than once, and works out the index in
  // the list as it then stands. With Morva at 0 and 3 selected, selected becomes 2.
  for (int line = FindMorvaLine(p); line >= 0; line = FindMorvaLine(p)) {
    const int index = HackIndex(p, line);
    if (found && selected == index) wasSelected = true;
    if (found && selected > index) --selected;
    if (!Continues(p.lines[line])) {
      // It was the list's last line: the one before it now ends the list.
      std::string prev(Body(p.lines[line - 1]));
      if (!prev.empty() && prev.back() == '\\') prev.pop_back();
      // AddHack() gave an empty list's header a tab and a backslash; taking off the blanks too
      // restores the bare "programs:".
      if (line - 1 == p.header) {
        while (!prev.empty() && Blank(prev.back())) prev.pop_back();
      }
      p.lines[line - 1] = prev + std::string(Ending(p.lines[line - 1]));
    }
    p.lines.erase(p.lines.begin() + line);
    auto unshift = [line](int& i) {
      if (i > line) --i;
    };
    unshift(p.mode);
    unshift(p.selected);
    --p.last;
  }
  // The selected entry is gone, so mode and selected go back to the backup's lines. A line the
  // backup lacks is erased, and so are both when there is no usable backup.
  if (wasSelected) {
    const Parsed old = before ? Parse(*before) : Parsed{};
    const bool usable = before && old.why.empty();
    // Restore mode then selected; the later line first so indices hold.
    struct Item {
      int* line;
      int oldLine;
    } items[] = {{&p.mode, usable ? old.mode : -1}, {&p.selected, usable ? old.selected : -1}};
    if (p.mode > p.selected) std::swap(items[0], items[1]);
    for (int k = 1; k >= 0; --k) {
      Item& it = items[k];
      if (*it.line < 0) continue;
      if (it.oldLine >= 0) {
        p.lines[*it.line] = old.lines[it.oldLine];
      } else {
        p.lines.erase(p.lines.begin() + *it.line);
      }
    }
  } else if (p.selected >= 0 && found && oldSelected != selected) {
    p.lines[p.selected] = WithValue(p.lines[p.selected], std::to_string(selected));
  }
  std::string out = Join(p.lines);
  edit.changed = out != text;
  edit.text = std::move(out);
  return edit;
}

fs::path XScreenSaverBackup(const fs::path& file) {
  fs::path backup = file;
  backup += ".morva-backup";
  return backup;
}

namespace {

// kMissing is an ordinary state, before xscreensaver has saved its settings; only kRefused comes
// with a reason in why.
enum class ReadState { kRead, kMissing, kRefused };

ReadState ReadSmallTextFile(const fs::path& file, std::string& text, std::string& why) {
  struct stat st {};
  // lstat() looks at a symbolic link itself, not at its target, so the next check refuses a linked
  // file.
  if (::lstat(file.c_str(), &st) != 0) return ReadState::kMissing;
  if (!S_ISREG(st.st_mode)) {
    why = "it is not a regular file";
    return ReadState::kRefused;
  }
  if (static_cast<std::uintmax_t>(st.st_size) > kMaxXScreenSaverBytes) {
    why = "it is larger than 1 MB, which xscreensaver's own file never is";
    return ReadState::kRefused;
  }
  std::ifstream in(file, std::ios::binary);
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // A file that could not be opened ends up here, as its stream has the fail bit set.
  if (!in.good() && !in.eof()) {
    why = "it cannot be read";
    return ReadState::kRefused;
  }
  // Checked again after reading, since the file may have grown since lstat().
  if (text.size() > kMaxXScreenSaverBytes) {
    why = "it is larger than 1 MB, which xscreensaver's own file never is";
    return ReadState::kRefused;
  }
  return ReadState::kRead;
}

FileEdit Refused(const fs::path& file, const std::string& why) {
  return {FileResult::kRefused, file.string() + " is left unchanged: " + why + "."};
}

}  // namespace

FileEdit AddHackToFile(const fs::path& file, const fs::path& program, bool select) {
  const auto command = HackCommand(program);
  if (!command) return Refused(file, "the program's path " + program.string() + " cannot be written in it");
  std::string text, why;
  switch (ReadSmallTextFile(file, text, why)) {
    case ReadState::kMissing:
      return {FileResult::kMissing, file.string() +
                                        " does not exist (xscreensaver has not saved its settings yet), so "
                                        "Morva is not in its list; open xscreensaver's settings once and run "
                                        "setup again."};
    case ReadState::kRefused:
      return Refused(file, why);
    case ReadState::kRead:
      break;
  }
  const ListEdit edit = AddHack(text, *command, select);
  if (!edit.text) return Refused(file, edit.why);
  if (!edit.changed) return {FileResult::kUnchanged, file.string() + " already lists Morva."};
  const Parsed p = Parse(text);
  // The backup is taken only while the text has no Morva line of its own, so running setup again
  // does not overwrite the earlier state with an edited one. It is written before the change, and
  // if that fails the file is not touched.
  if (FindMorvaLine(p) < 0 && !platform::WriteFileAtomically(XScreenSaverBackup(file), text)) {
    return Refused(file, "its backup " + XScreenSaverBackup(file).string() + " cannot be written");
  }
  if (!platform::WriteFileAtomically(file, *edit.text)) return Refused(file, "it cannot be written");
  return {FileResult::kChanged, file.string() + " lists Morva" + (select ? " as the selected hack" : "") +
                                    "; the old file is kept as " + XScreenSaverBackup(file).string() + "."};
}

FileEdit RemoveHackFromFile(const fs::path& file) {
  std::string text, why;
  switch (ReadSmallTextFile(file, text, why)) {
    case ReadState::kMissing:
      return {FileResult::kMissing, file.string() + " does not exist: nothing to take out of it."};
    case ReadState::kRefused:
      return Refused(file, why);
    case ReadState::kRead:
      break;
  }
  const fs::path backup = XScreenSaverBackup(file);
  std::string old, oldWhy;
  // A backup that is missing or refused counts as none; its reason in oldWhy is not reported.
  const bool haveBackup = ReadSmallTextFile(backup, old, oldWhy) == ReadState::kRead;
  const ListEdit edit = RemoveHack(text, haveBackup ? std::optional<std::string_view>(old) : std::nullopt);
  if (!edit.text) return Refused(file, edit.why);
  if (edit.changed && !platform::WriteFileAtomically(file, *edit.text)) {
    return Refused(file, "it cannot be written");
  }
  std::string message = file.string() + (edit.changed ? " no longer lists Morva." : " does not list Morva.");
  // Equal texts mean the file is back to its state before setup, so the backup has served its
  // purpose. Otherwise something else has changed since, and the backup stays for the user.
  if (haveBackup && *edit.text == old) {
    std::error_code ec;
    fs::remove(backup, ec);
  } else if (haveBackup) {
    message += " Its backup from setup is kept as " + backup.string() + ".";
  }
  return {edit.changed ? FileResult::kChanged : FileResult::kUnchanged, message};
}

}  // namespace morva::setup
