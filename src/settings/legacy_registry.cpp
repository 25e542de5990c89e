/*
 * Holds a display as a tree of keys and values, fills that tree from the user store, and applies
 * it to the running state. LoadLegacyDisplay overwrites globals in place: first the module table
 * and active flags, then the palette, then ClearFirst. In each part defaults or current values
 * come first and stored values replace them where present. Stored module numbers are taken as they
 * are and clamped once per module afterwards.
 */
#include "settings/legacy_registry.h"

#include <algorithm>
#include <array>

#include "engine/controls.h"
#include "engine/rand.h"
#include "palette/palette.h"
#include "platform/bytes.h"
#include "platform/store.h"
#include "settings/display_names.h"
#include "settings/display_state.h"
#include "settings/options.h"
#include "settings/palette_section.h"
#include "settings/registry.h"
#include "settings/sequencer.h"

namespace morva::settings {

using engine::ActiveModules;
using engine::kControlSlots;
using engine::kModuleCount;
using engine::ModuleRecord;
using engine::ModuleTable;

namespace {

constexpr int kPlugInId = engine::Index(engine::ModuleId::PlugIn);
constexpr int kSequencerId = engine::Index(engine::ModuleId::Sequencer);
constexpr std::string_view kPalette = kPaletteSection;

// Mirrors ReadSequenceKey for a tree read from a file rather than the store.
int ReadSequenceValues(const LegacyDisplay& d, std::string_view key) {
  // A missing, zero or too large count leaves Sequence untouched.
  const auto n = d.Number(key, "SeqItems");
  if (!n || *n == 0 || *n > kMaxSequenceItems) {
    // Same result as an empty stored list (the beep is the sequencer's).
    return 0;
  }
  SequenceList list;
  list.OrderedPlay = Sequence.OrderedPlay;
  if (const auto ordered = d.Number(key, "OrderedPlay")) list.OrderedPlay = int32_t(*ordered);
  // Every item exists before its values are read, so a missing one keeps an empty name and zeros.
  // With a count of 2 the names looked up are "0", "T0", "C0" and "1", "T1", "C1".
  list.Items.assign(*n, SequenceItem{{}, 0, 0});
  for (uint32_t i = 0; i < *n; ++i) {
    SequenceItem& item = list.Items[i];
    const std::string index = std::to_string(i);
    if (const auto* v = d.Find(key, index)) {
      std::string text(v->data.begin(), v->data.end());
      text = text.substr(0, text.find('\0'));
      // A long name is cut here, whereas LegacyDisplay::Text would reject it.
      if (text.size() > kMaxSequenceNameChars) text.resize(kMaxSequenceNameChars);
      item.DisplayName = std::move(text);
    }
    if (const auto t = d.Number(key, "T" + index)) item.Seconds = int32_t(*t);
    if (const auto c = d.Number(key, "C" + index)) item.ClearFirst = int32_t(*c);
  }
  // The list is built aside and moved in at the end, so no half-read list is left in Sequence.
  Sequence = std::move(list);
  return 1;
}

// Folds ASCII letters only, whatever the locale; other bytes pass unchanged.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return out;
}


std::string LegacyKeyPath(std::string_view name) {
  return SettingsKeyPath() + "\\Saved\\" + std::string(name);
}

void ReadKeyInto(platform::SettingsStore& store, const platform::Key& key, const std::string& rel,
                 LegacyDisplay& out, int depth) {
  out.AddKey(rel);
  std::string name;
  platform::Value value;
  // The bound ends the loop even if the store never reports the end of the values.
  for (uint32_t i = 0; i < 100000 && store.EnumValue(key, i, name, &value) == platform::Status::Ok; ++i) {
    out.Set(rel, name, static_cast<uint32_t>(value.type), std::move(value.data));
  }
  // The display's own key is depth 0, so values are read down to depth 8 and deeper keys are
  // ignored.
  if (depth >= 8) return;
  std::vector<std::string> subkeys;
  for (uint32_t i = 0; i < 100000 && store.EnumSubkey(key, i, name) == platform::Status::Ok; ++i) {
    subkeys.push_back(name);
  }
  for (const std::string& sub : subkeys) {
    platform::Key child;
    // A subkey that does not open is left out, and its siblings are still read.
    if (store.OpenKey(key, sub, child) != platform::Status::Ok) continue;
    ReadKeyInto(store, child, rel.empty() ? sub : rel + "\\" + sub, out, depth + 1);
  }
}

}  // namespace

// Gives each path one spelling, so that storing and looking up agree: it lower-cases the parts and
// drops empty ones. "\Modules\\Bezier\" becomes "modules\bezier", and "" stays "".
std::string LegacyDisplay::Normalise(std::string_view keyPath) {
  std::string out;
  std::size_t i = 0;
  while (i <= keyPath.size()) {
    const std::size_t j = std::min(keyPath.find('\\', i), keyPath.size());
    if (j > i) {
      if (!out.empty()) out += '\\';
      out += Lower(keyPath.substr(i, j - i));
    }
    i = j + 1;
  }
  return out;
}

void LegacyDisplay::AddKey(std::string_view keyPath) {
  const std::string key = Normalise(keyPath);
  // Indexing creates the key when it is new and leaves the values of an existing one alone.
  keys_[key];
  // Creating a key creates its parents.
  for (std::size_t at = key.rfind('\\'); at != std::string::npos; at = key.rfind('\\', at - 1)) {
    // For "a\b\c" this adds "a\b" and then "a".
    keys_[key.substr(0, at)];
    // Without this stop, at - 1 would wrap round to npos and the search would start again from the
    // end.
    if (at == 0) break;
  }
  keys_[""];
}

void LegacyDisplay::Set(std::string_view keyPath, std::string_view name, uint32_t type,
                        std::vector<uint8_t> data) {
  AddKey(keyPath);
  // A second value whose name differs only in case replaces the first.
  keys_[Normalise(keyPath)][Lower(name)] = Value{type, std::move(data)};
}

bool LegacyDisplay::HasKey(std::string_view keyPath) const { return keys_.count(Normalise(keyPath)) != 0; }

const LegacyDisplay::Value* LegacyDisplay::Find(std::string_view keyPath, std::string_view name) const {
  const auto key = keys_.find(Normalise(keyPath));
  if (key == keys_.end()) return nullptr;
  const auto value = key->second.find(Lower(name));
  return value == key->second.end() ? nullptr : &value->second;
}

std::optional<uint32_t> LegacyDisplay::Number(std::string_view keyPath, std::string_view name) const {
  const Value* v = Find(keyPath, name);
  // The type is not looked at, so a number stored as four binary bytes counts as well.
  if (!v || v->data.size() != 4) return std::nullopt;
  return platform::LoadLe32(v->data.data());
}

std::optional<std::string> LegacyDisplay::Text(std::string_view keyPath, std::string_view name,
                                               std::size_t maxChars) const {
  const Value* v = Find(keyPath, name);
  if (!v) return std::nullopt;
  std::string text(v->data.begin(), v->data.end());
  text = text.substr(0, text.find('\0'));
  // The length is tested after the cut at the NUL, so padding behind the text does not count.
  if (text.size() > maxChars) return std::nullopt;
  return text;
}

std::optional<LegacyDisplay> ReadLegacyDisplayKey(std::string_view name) {
  if (name.empty() || name.find('\\') != std::string_view::npos) return std::nullopt;
  auto& store = UserStore();
  platform::Key key;
  if (store.OpenKey(platform::Root::CurrentUser, LegacyKeyPath(name), key) != platform::Status::Ok) {
    return std::nullopt;
  }
  LegacyDisplay display;
  ReadKeyInto(store, key, "", display, 0);
  return display;
}

int LoadLegacyDisplay(std::string_view name) {
  // When the key does not exist an empty tree is loaded: the name still changes, all modules are
  // switched off, the palette gets its defaults, and the result is 0.
  return LoadLegacyDisplay(name, ReadLegacyDisplayKey(name).value_or(LegacyDisplay{}));
}

int LoadLegacyDisplay(std::string_view name, const LegacyDisplay& d) {
  PalettePause pause;
  SetCurrentDisplayName(name);

  int result = 0;
  for (int m = 0; m < kModuleCount; ++m) {
    ModuleRecord& r = ModuleTable[m];
    const std::string key = std::string("Modules\\") + engine::ModuleName(m);
    if (!d.HasKey(key)) {
      ActiveModules[m].store(0);
    } else {
      // One module key is enough for success, whatever values it holds.
      result = 1;
      if (m == kSequencerId) {
        (void)ReadSequenceValues(d, key);
        // Clears the flags that earlier table entries have just set. The sequencer is then
        // switched on even if its list could not be read.
        for (auto& flag : ActiveModules) flag.store(0);
        ActiveModules[kSequencerId].store(1);
      } else {
        ActiveModules[m].store(1);
        CopyRecordText(r.Path, d.Text(key, "Path", kMaxRecordTextChars).value_or(""));
        CopyRecordText(r.PluginPath, d.Text(key, "PluginPath", kMaxRecordTextChars).value_or(""));
        // Runs once both paths are in the record and before its slots are visited. On failure the
        // load ends here: later modules, the palette and ClearFirst keep what they had.
        if (m == kPlugInId && !LoadPlugin(r)) return 0;
        for (int s = 0; s < kControlSlots; ++s) {
          if (!r.Defined[s]) continue;
          // Defaults go in first, so a value missing from the key does not keep the previous
          // display's setting.
          r.Value[s] = r.DefaultValue[s];
          r.RangeLo[s] = r.Min[s];
          r.RangeHi[s] = r.Max[s];
          r.Source[s] = r.DefaultSource[s];
          r.Sense[s] = r.DefaultSense[s];
          // A slot with index -1 has no stored values and stays at its defaults.
          if (r.RegistryIndex[s] == -1) continue;
          // The index is written unsigned: 3 gives "Control3", and -2 would give
          // "Control4294967294".
          const std::string n = std::to_string(static_cast<uint32_t>(r.RegistryIndex[s]));
          auto read = [&](const char* prefix, int32_t& field) {
            if (const auto v = d.Number(key, prefix + n)) field = static_cast<int32_t>(*v);
          };
          read("Control", r.Value[s]);
          read("RangeLo", r.RangeLo[s]);
          read("RangeHi", r.RangeHi[s]);
          read("Check", r.Source[s]);
          read("Sense", r.Sense[s]);
        }
      }
    }
    engine::ClampControls(&r);
  }

  if (palette::PaletteRecord* p = DisplayPalette()) {
    // The defaults apply even when the display has no palette key.
    palette::PaletteDefaults(*p);
    if (d.HasKey(kPalette)) {
      auto number = [&](const std::string& value) { return d.Number(kPalette, value); };
      if (const auto all = number("AllEffect")) p->AllEffect = static_cast<int32_t>(*all);
      // Gives all channels the common effect first; a channel's own "Effect" value replaces it
      // further down.
      for (int c = 0; c < palette::kChannels; ++c) StoreField(p->Effect[c], p->AllEffect);
      if (const auto* custom = d.Find(kPalette, "Custom"); custom && custom->data.size() <= kCustomColourBytes) {
        // Fewer bytes than the full set leave the remaining colours zero; a longer value was
        // already refused by the size test.
        ColourBytes rgb{};
        std::copy(custom->data.begin(), custom->data.end(), rgb.begin());
        SetCustomColours(*p, rgb);
      }
      for (int c = 0; c < palette::kChannels; ++c) {
        const std::string channel = palette::ChannelName(c);
        for (int k = 0; k < palette::kPaletteControls; ++k) {
          const int s = palette::Slot(k, c);
          // The cycle rate is stored without a channel name, so each channel reads the same value.
          const std::string base = (k == palette::kCycleRate ? std::string() : channel) +
                                   palette::PaletteControlName(k);
          if (const auto v = number(base)) StoreField(p->Value[s], static_cast<int32_t>(*v));
          if (const auto v = number(base + "RangeLo")) p->RangeLo[s] = static_cast<int32_t>(*v);
          if (const auto v = number(base + "RangeHi")) p->RangeHi[s] = static_cast<int32_t>(*v);
          if (const auto v = number(base + "Sense")) p->Sense[s] = static_cast<int32_t>(*v);
          if (const auto v = number(base + "Source")) p->Source[s] = static_cast<int32_t>(*v);
        }
        if (const auto v = number(channel + "Effect")) StoreField(p->Effect[c], static_cast<int32_t>(*v));
      }
      // The conversion runs whenever "Shifted" exists, even as 0; only the direction step needs it
      // to be non-zero. It must follow the loop above, because it rewrites what that loop read.
      if (const auto shifted = number("Shifted")) {
        for (int c = 0; c < palette::kChannels; ++c) {
          const std::string channel = palette::ChannelName(c);
          if (*shifted != 0) {
            const int32_t sign = engine::Rand() % 2 ? 1 : -1;
            const int32_t step = engine::Rand() % 3 + 1;
            // As long as Rand gives no negative number, this is between -3 and 3 but never 0.
            p->RangeLo[palette::Slot(palette::kDirection, c)] = sign * step;
          }
          const int density = palette::Slot(palette::kDensity, c);
          // Taken before Source is overwritten below. The old source becomes the start of a range:
          // 2 turns into 2 to 6 with a random source.
          const int32_t source = p->Source[density];
          p->RangeLo[density] = source;
          p->RangeHi[density] = static_cast<int32_t>(static_cast<uint32_t>(source) + 4u);
          p->Source[density] = engine::kSourceRandom;
          // A channel source above 1 is moved to the scale control; otherwise scale keeps what was
          // read above.
          if (const auto src = number(channel + "Source"); src && static_cast<int32_t>(*src) > 1) {
            const int scale = palette::Slot(palette::kScale, c);
            p->Source[scale] = static_cast<int32_t>(*src);
            if (const auto v = number(channel + "Scale")) StoreField(p->Value[scale], static_cast<int32_t>(*v));
            if (const auto v = number(channel + "ScaleLo")) p->RangeLo[scale] = static_cast<int32_t>(*v);
            if (const auto v = number(channel + "ScaleHi")) p->RangeHi[scale] = static_cast<int32_t>(*v);
            if (const auto v = number(channel + "Sense")) p->Sense[scale] = static_cast<int32_t>(*v);
          }
          int32_t& decay = p->RangeLo[palette::Slot(palette::kRampDecay, c)];
          // Multiplied as unsigned, so a huge stored number wraps instead of overflowing a signed
          // type; 10 becomes 30.
          decay = static_cast<int32_t>(static_cast<uint32_t>(decay) * 3u);
          // A non-zero "Together" puts the common effect back over the channel's own.
          if (const auto together = number("Together"); together && *together != 0) {
            StoreField(p->Effect[c], static_cast<int32_t>(number("AllEffect").value_or(
                                         static_cast<uint32_t>(p->AllEffect))));
          }
        }
      }
    }
  }

  // The empty tree of a missing display has no root key, so ClearFirst then stays as it is.
  if (d.HasKey("")) {
    if (const auto clear = d.Number("", "ClearFirst")) ClearFirst.store(static_cast<int32_t>(*clear));
  }
  // Comes last, once the module and palette sources have their final values.
  CheckSoundSources();
  return result;
}

}  // namespace morva::settings
