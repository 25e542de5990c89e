// Writes the seed corpus of the fuzz targets from the program's own output:
// the default displays, an older binary display, a play list, a settings
// store, shared blocks as a player fills them. Run once into tests/fuzz/corpus;
// the files are kept in the repository.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "block/shared_block.h"
#include "engine/controls.h"
#include "engine/module.h"
#include "palette/palette.h"
#include "platform/store.h"
#include "settings/display_import.h"
#include "settings/displays.h"
#include "settings/palette_file.h"
#include "settings/registry.h"
#include "settings/sequencer.h"

namespace fs = std::filesystem;
using namespace morva;

namespace {

// Creates the target's folder on demand and truncates, so a repeated run replaces seeds of the
// same name.
void Write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Binary mode keeps line ends and zero bytes as they are on disk. A file that cannot be opened
// yields an empty string.
std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Lays the number out with the low byte first, whatever the machine's own order: 50 becomes the
// bytes 50, 0, 0, 0.
std::vector<uint8_t> Word(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

}  // namespace

// Builds a complete small installation in a temporary folder, lets the program's own writers fill
// it, and copies the results into one subfolder per fuzz target. Returns 2 for wrong usage and 1
// when a checked set-up step fails.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS-FOLDER\n", argv[0]);
    return 2;
  }
  const fs::path out = argv[1];
  char pattern[] = "/tmp/morva-seeds-XXXXXX";
  // mkdtemp replaces the X characters in place, which is why the pattern is a writable array and
  // not a pointer to a literal.
  if (!::mkdtemp(pattern)) return 1;
  const fs::path root = pattern;
  const fs::path displays = root / "displays";
  fs::create_directories(displays);
  ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  // Must come before the first settings call, so that the key and the displays folder are written
  // to the temporary store and not to the user's own.
  settings::UseStoreFolder(root / "config");
  if (!settings::CreateControlPanelKey() || !settings::WriteSettingText("MorvaSav", displays.string())) return 1;
  link::SharedBlock block{};
  engine::SetSharedBlock(&block);
  auto palette_record = palette::CreatePaletteRecord(nullptr, nullptr, 1);
  // The table is reset first, since names and built-in entries are then filled into it.
  engine::ResetModuleTable(64, 48, nullptr);
  engine::NameModules(palette_record.get());
  engine::RegisterBuiltinModules();

  // Display files: the defaults setup writes, and one with a play list.
  if (!settings::CreateDefaultDisplays()) return 1;
  settings::Sequence.OrderedPlay = 0;
  settings::Sequence.Items = {{"[D] Bezier", 16, 1}, {"[D] Plasma", 30, 0}, {"My Own Display", 5, 1}};
  // Clears the modules left active so far; with only the Sequencer marked, the saved display is a
  // play list.
  for (auto& flag : engine::ActiveModules) flag.store(0);
  engine::ActiveModules[engine::Index(engine::ModuleId::Sequencer)].store(1);
  if (!settings::SaveDisplay("[S] Play List")) return 1;
  int n = 0;
  // The iteration order of a directory is unspecified, so a number does not identify a particular
  // display and may differ between runs. The play list saved above is among these files too.
  for (const auto& e : fs::directory_iterator(displays)) {
    const std::string text = Read(e.path());
    Write(out / "display_file" / ("default-" + std::to_string(++n) + ".MRV"), text);
    // The same text serves a second target, since a display file in text form is also an INI file.
    Write(out / "ini_file" / ("display-" + std::to_string(n) + ".MRV"), text);
  }
  Write(out / "play_list" / "sequencer.MRV", Read(displays / "[S] Play List.MRV"));

  // The older binary form.
  const std::vector<settings::LegacyRecord> legacy = {
      {"Modules\\Star", "Control0", 4, Word(50)},
      {"Modules\\Star", "Sense0", 4, Word(3)},
      {"Modules\\Sequencer", "SeqItems", 4, Word(2)},
      {"Modules\\Sequencer", "0", 1, {'[', 'D', ']', ' ', 'S', 't', 'a', 'r', 0}},
      {"Modules\\Sequencer", "T0", 4, Word(20)},
      {"Palette", "AllEffect", 4, Word(2)},
      {"Palette", "RedScale", 4, Word(7)},
      {"", "ClearFirst", 4, Word(0)},
  };
  // Records of type 4 carry the four bytes made by Word, while the text record of type 1 includes
  // its closing zero.
  Write(out / "display_file" / "legacy-star.MRV", settings::EncodeLegacyFile(legacy));

  // A settings store of every value kind.
  {
    // Uses a folder of its own, so the seed holds just the values set here and none of the
    // settings written during set-up.
    platform::SettingsStore store(root / "store");
    platform::Key key;
    if (store.CreateKey(platform::Root::CurrentUser, "Control Panel\\Screen Saver.Morva", key) != platform::Status::Ok)
      return 1;
    (void)store.SetText(key, "Active", "[D] Bezier");
    (void)store.SetNumber(key, "Speed", 5);
    (void)store.SetBinary(key, "HomingRate", std::vector<uint8_t>{0xE8, 3, 0, 0});
    (void)store.SetValue(key, "Odd \"name\"\t\x01", platform::ValueType(7), std::vector<uint8_t>{1, 2, 3});
    (void)store.SetText(key, "", "default value");
    // A nested path under the first key, so the seed also contains a subkey several levels deep.
    platform::Key sub;
    (void)store.CreateKey(key, "Saved\\Old\\Modules\\Star", sub);
    (void)store.SetNumber(sub, "Control0", 50);
    Write(out / "store_file" / "user.reg", Read(store.FileOf(platform::Root::CurrentUser)));
  }

  // Palette files as Export writes them, and the 768-byte table form.
  {
    palette::Colours colours{};
    // The three channels run differently so that swapped channels would be noticeable. The last
    // one wraps at 256: entry 37 is 37, 218, 3, since 37 * 7 = 259.
    for (size_t i = 0; i < colours.size(); ++i) colours[i] = {uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)};
    const auto bytes = settings::EncodePaletteFile(colours);
    Write(out / "palette_file" / "export.PAL", std::string(bytes.begin(), bytes.end()));
    std::string table(settings::kSixBitTableBytes, '\0');
    // Values stay within 0 to 63, the range of six bits; byte 64 starts again at 0.
    for (size_t i = 0; i < table.size(); ++i) table[i] = char(i % 64);
    Write(out / "palette_file" / "six-bit-table.PAL", table);
  }

  // Shared blocks as a player fills them.
  for (int variant = 0; variant < 3; ++variant) {
    link::SharedBlock b{};
    link::Store(b.Size, link::kSharedBlockSize);
    link::Store(b.Version, link::kSharedBlockVersion);
    link::Store(b.PlayerRunning, 1);
    // Gain is automatic in variants 0 and 2, and the slow flag is set only in variant 2, so the
    // three seeds lead into different branches.
    link::Store(b.AutoGain, variant != 1);
    link::Store(b.SlowCPU, variant == 2);
    link::Store(b.ModuleSoundAllowed, 1);
    link::Store(b.PaletteSoundAllowed, 1);
    // Gives 0.25, 0.5 and 0.75 for the three variants.
    link::Store(b.LeftLevel, 0.25f * float(variant + 1));
    link::Store(b.RightLevel, 0.5f);
    link::Store(b.LevelScale, 32768.0f);
    link::Store(b.BandScale, 100.0f);
    link::Store(b.GainDivisor, 3u + unsigned(variant));
    for (int c = 0; c < 2; ++c)
      for (int band = 0; band < 16; ++band) link::Store(b.ChannelBands[c][band], float(band * 5 + c));
    (void)link::StoreText(b.InfoLine1, "Track 3");
    (void)link::StoreText(b.InfoLine2, "Some Album");
    (void)link::StoreText(b.InfoLine3, "4:05");
    link::Store(b.InfoSerial, 17u + unsigned(variant));
    std::string bytes(sizeof b, '\0');
    // Copies the struct's raw memory, so the seed has exactly the layout of this build and must be
    // regenerated if the block changes.
    std::memcpy(bytes.data(), &b, sizeof b);
    Write(out / "shared_block" / ("player-" + std::to_string(variant) + ".bin"), bytes);
  }
  // Drops the global pointer before the local block goes out of scope.
  engine::SetSharedBlock(nullptr);
  std::error_code ec;
  // The overload with an error code does not throw on a file system error, so a failed clean-up
  // does not spoil a finished corpus.
  fs::remove_all(root, ec);
  return 0;
}
