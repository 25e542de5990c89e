#include "settings/options.h"

#include <array>
#include <cctype>
#include <limits>
#include <system_error>
#include <vector>

#include "engine/controls.h"
#include "block/shared_block.h"
#include "platform/process.h"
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
std::atomic<int32_t> ClearFirst{1};

namespace {

// One option: its value name and where it is held. A block option is held in
// the shared block and skipped when none is mapped.
struct Option {
  std::string_view name;
  std::atomic<int32_t>* variable;
  link::Cell<int32_t> link::SharedBlock::*blockField;
};

constexpr link::Cell<int32_t> link::SharedBlock::*kNoField = nullptr;

// Order of reading.
const Option kReadOrder[] = {
    {"Priority", &Priority, kNoField},
    {"Preview", &Preview, kNoField},
    {"SlowCPU", nullptr, &link::SharedBlock::SlowCPU},
    {"ShowInfo", &ShowInfo, kNoField},
    {"ShowName", &ShowName, kNoField},
    {"AutoRun", &AutoRun, kNoField},
    {"AutoGain", nullptr, &link::SharedBlock::AutoGain},
    {"BlankTimeout", &BlankTimeout, kNoField},
    {"CaptureScale", &CaptureScale, kNoField},
    {"HomingRate", &HomingRate, kNoField},
    {"DurationMod", &DurationMod, kNoField},
    {"DisableMouse", &DisableMouse, kNoField},
};

// Order of writing.
const Option kWriteOrder[] = {
    {"SlowCPU", nullptr, &link::SharedBlock::SlowCPU},
    {"Priority", &Priority, kNoField},
    {"ShowInfo", &ShowInfo, kNoField},
    {"ShowName", &ShowName, kNoField},
    {"Preview", &Preview, kNoField},
    {"AutoRun", &AutoRun, kNoField},
    {"AutoGain", nullptr, &link::SharedBlock::AutoGain},
    {"BlankTimeout", &BlankTimeout, kNoField},
    {"CaptureScale", &CaptureScale, kNoField},
    {"HomingRate", &HomingRate, kNoField},
    {"DurationMod", &DurationMod, kNoField},
    {"DisableMouse", &DisableMouse, kNoField},
};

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
  const auto u = static_cast<uint32_t>(value);
  return {static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(u >> 8), static_cast<std::uint8_t>(u >> 16),
          static_cast<std::uint8_t>(u >> 24)};
}

int32_t FromLittleEndian(const std::uint8_t* b) {
  return static_cast<int32_t>(static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
                              (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24));
}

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

// Quotes one argument of an Exec= line; the result is also escaped for the
// string value the line is.
std::string QuoteExecArgument(std::string_view arg) {
  std::string out = "\"";
  for (char c : arg) {
    switch (c) {
      case '"':
      case '`':
      case '$':
        out += '\\';
        out += c;
        break;
      case '\\':
        out += "\\\\\\\\";  // escaped for the quoting, then for the string value
        break;
      case '%':
        out += "%%";
        break;
      default:
        out += c;
    }
  }
  out += '"';
  return out;
}

bool HasControlCharacters(std::string_view s) {
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7f) return true;
  }
  return false;
}

void RunUpdater(const std::string& program, const std::filesystem::path& folder) {
  if (program.empty()) return;
  const auto started = platform::StartProcess(program, {folder.string()});
  // A missing tool is fine: the desktop rebuilds its caches on its own later.
  if (!started) return;
  (void)platform::WaitProcess(started.pid, 20000);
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
  ClearFirst = 1;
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
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t n = 0;
  constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    n = n * 10 + (text[i] - '0');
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
    SetBlockFlags(block);
    ShowInfo = 0;
    ShowName = 0;
    AutoRun = 0;
    HomingRate = 1000;
    for (const Option& option : kReadOrder) {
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

  GracePeriod = kDefaultGracePeriod;
  if (const auto grace = ReadGracePeriodText()) GracePeriod = *grace;

  std::uint8_t speed[4];
  (void)ReadSetting("Speed", kSettingsKeyName, nullptr, speed);  // zeros when missing
  Speed = FromLittleEndian(speed);
  return opened;
}

bool SaveOptions() {
  auto& store = UserStore();
  bool ok = true;
  Key key;
  if (store.CreateKey(Root::CurrentUser, SettingsKeyPath(), key) == Status::Ok) {
    const link::SharedBlock* block = engine::CurrentSharedBlock();
    for (const Option& option : kWriteOrder) {
      int32_t value = 0;
      if (option.variable) {
        value = *option.variable;
      } else if (block) {
        value = link::Load(block->*option.blockField);
      } else {
        continue;
      }
      const auto bytes = LittleEndian(value);
      ok = store.SetBinary(key, option.name, bytes) == Status::Ok && ok;
    }
  } else {
    ok = false;
  }

  Key winlogon;
  if (store.CreateKey(Root::LocalMachine, kWinlogonKeyPath, winlogon) == Status::Ok) {
    ok = store.SetText(winlogon, "ScreenSaverGracePeriod", std::to_string(GracePeriod.load())) == Status::Ok && ok;
  } else {
    ok = false;
  }

  const auto speed = LittleEndian(Speed.load());
  ok = WriteSetting("Speed", kSettingsKeyName, ValueType::Number, speed) && ok;
  return ok;
}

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

DesktopPaths DefaultDesktopPaths() {
  DesktopPaths paths;
  paths.dataHome = UserDataFolder();
  return paths;
}

std::string DesktopExecLine(const std::filesystem::path& program) {
  return "Exec=" + QuoteExecArgument(program.string()) + " /S %f";
}

bool RegisterDisplayFileType(const std::optional<std::filesystem::path>& program, const DesktopPaths& paths) {
  std::filesystem::path self;
  if (program && !program->empty()) {
    self = *program;
  } else if (auto own = platform::OwnExecutablePath()) {
    self = *own;
  } else {
    return false;
  }
  if (HasControlCharacters(self.string())) return false;

  bool ok = SetKeyText(Root::ClassesRoot, ".MRV", "", "Morva");
  ok = SetKeyText(Root::ClassesRoot, ".MRV", "Content Type", kDisplayMimeType) && ok;
  ok = SetKeyText(Root::ClassesRoot, "Morva\\shell\\open\\command", "", "Morva.SCR /S %1") && ok;
  ok = SetKeyText(Root::ClassesRoot, "Morva\\DefaultIcon", "", self.string() + ",1") && ok;

  if (paths.dataHome.empty()) return false;
  const auto mimeFolder = paths.dataHome / "mime";
  const auto packages = mimeFolder / "packages";
  const auto applications = paths.dataHome / "applications";
  std::error_code ec;
  std::filesystem::create_directories(packages, ec);
  std::filesystem::create_directories(applications, ec);

  const std::string mime =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
      "  <mime-type type=\"" + std::string(kDisplayMimeType) + "\">\n"
      "    <comment>Morva display</comment>\n"
      "    <glob pattern=\"*.mrv\"/>\n"
      "  </mime-type>\n"
      "</mime-info>\n";
  ok = platform::WriteFileAtomically(packages / kMimePackageName, mime) && ok;

  const std::string desktop =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Morva\n"
      "Comment=Show a Morva display\n" +
      DesktopExecLine(self) +
      "\n"
      "MimeType=" + std::string(kDisplayMimeType) + ";\n"
      "NoDisplay=true\n"
      "Terminal=false\n";
  ok = platform::WriteFileAtomically(applications / kDesktopFileName, desktop) && ok;

  RunUpdater(paths.updateMimeDatabase, mimeFolder);
  RunUpdater(paths.updateDesktopDatabase, applications);
  return ok;
}

}  // namespace morva::settings
