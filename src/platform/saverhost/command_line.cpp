#include "platform/saverhost/command_line.h"

#include <cctype>

namespace morva::saverhost {

namespace {

using Kind = SaverCommand::Kind;

bool IsDigits(std::string_view s, int base) {
  if (s.empty()) return false;
  for (char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (base == 16 ? !std::isxdigit(u) : !std::isdigit(u)) return false;
  }
  return true;
}

// "-window-id" and "--window-id" are the same option.
std::string_view LongName(std::string_view a) {
  if (a.starts_with("--")) a.remove_prefix(2);
  else if (a.starts_with("-")) a.remove_prefix(1);
  return a;
}

}  // namespace

std::optional<uint64_t> ParseWindowId(std::string_view text) {
  int base = 10;
  if (text.starts_with("0x") || text.starts_with("0X")) {
    text.remove_prefix(2);
    base = 16;
  }
  if (!IsDigits(text, base) || text.size() > 10) return std::nullopt;
  uint64_t v = 0;
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    const int d = std::isdigit(u) ? c - '0' : std::tolower(u) - 'a' + 10;
    v = v * uint64_t(base) + uint64_t(d);
  }
  if (v == 0 || v > 0xFFFFFFFFu) return std::nullopt;
  return v;
}

SaverCommand ParseCommandLine(std::span<const std::string_view> args) {
  bool root = false;
  std::optional<uint64_t> hack_window;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view a = args[i];
    const bool has_next = i + 1 < args.size();
    // A Windows switch: one letter after '/' or '-', maybe ":value".
    if ((a.starts_with('/') || a.starts_with('-')) && a.size() >= 2 &&
        (a.size() == 2 || a[2] == ':')) {
      const char letter = char(std::toupper(static_cast<unsigned char>(a[1])));
      const std::string_view attached = a.size() > 3 ? a.substr(3) : std::string_view{};
      // The window id follows as "/P id" or "/P:id".
      auto window_arg = [&]() -> std::optional<uint64_t> {
        if (a.size() > 2) return ParseWindowId(attached);
        if (!has_next) return std::nullopt;
        return ParseWindowId(args[++i]);
      };
      switch (letter) {
        case 'S':
          return {Kind::FullScreen, 0};
        case 'P': {
          const auto id = window_arg();
          if (!id) return {Kind::Invalid, 0};
          return {Kind::Preview, *id};
        }
        case 'C': {
          const auto id = a.size() > 2 ? ParseWindowId(attached) : std::nullopt;
          return {Kind::Settings, id.value_or(0)};
        }
        case 'A': {
          const auto id = window_arg();
          return {Kind::Password, id.value_or(0)};
        }
        case 'L': {
          // The older spelling of the preview switch, when a window follows.
          std::optional<uint64_t> id;
          if (a.size() > 2) id = ParseWindowId(attached);
          else if (has_next && ParseWindowId(args[i + 1])) id = ParseWindowId(args[++i]);
          if (id) return {Kind::Preview, *id};
          return {Kind::List, 0};
        }
        default:
          if (a.starts_with('/')) return {Kind::Invalid, 0};
          continue;  // an unknown one-letter hack option
      }
    }
    // A stray word is no switch at all: refused like an unknown one.
    if (!a.starts_with('-')) return {Kind::Invalid, 0};
    const std::string_view name = LongName(a);
    if (name == "root") {
      root = true;
    } else if (name == "window-id") {
      const auto id = has_next ? ParseWindowId(args[++i]) : std::nullopt;
      if (!id) return {Kind::Invalid, 0};
      hack_window = id;
    } else if (name == "delay" && has_next && IsDigits(args[i + 1], 10)) {
      ++i;  // its value goes with it
    }
    // -fps and whatever else a hack does not know: ignored.
  }
  if (hack_window) return {Kind::Hack, *hack_window};
  if (root) return {Kind::Hack, 0};
  return {Kind::Settings, 0};
}

}  // namespace morva::saverhost
