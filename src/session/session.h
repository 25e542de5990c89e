// The start-up every program of the saver shares (the saver, the settings
// program, setup): settings key, fault record, shared block and the engine's
// pointer to it, version values, plug-in loader. Plain C++, no Qt, so each
// program and the tests open it the same way and no step can be forgotten.
#pragma once
#include <filesystem>
#include <memory>
#include <string>

#include "link/player_link.h"
#include "palette/palette.h"
#include "platform/store.h"

namespace morva::session {

enum class Program { Saver, Settings, Setup };

class Session {
 public:
  // Takes a fault recorded by an earlier run (written as "Exception"),
  // checks the store (saying what is wrong on stderr, once), installs the
  // fault recorder, makes sure the settings key exists and installs the
  // plug-in loader. Never fails: a store that cannot be written
  // still lets the programs run on defaults (`Problems()` says why).
  explicit Session(Program program);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  Program Kind() const { return program_; }
  // What the store found wrong at start (damaged files kept aside, a store
  // that cannot be read or written); already said on stderr. The settings
  // program shows it in a message as well.
  const platform::StoreReport& StoreProblems() const { return store_report_; }
  bool KeyExisted() const { return key_existed_; }

  // Maps the shared block, makes it the engine's and writes the version
  // values. False (with the reason) when the block cannot be mapped.
  [[nodiscard]] bool MapBlock(std::string* why);
  void UnmapBlock();
  bool BlockMapped() const { return block_ != nullptr; }
  link::MappedBlock* Block() { return block_.get(); }

  // Names and registers the built-in modules so their controls are defined
  // (an older binary display file is read through them). Each run does it
  // again; this is for what comes before the first run.
  // False when no palette record could be made for it.
  [[nodiscard]] bool RegisterModules();

  // The settings program's running state: clears the module table, creates
  // the palette record, marks the settings program and runs EngineInit
  // (registers the modules, loads the active display and the options).
  // Needs the block. False with the reason when a step fails.
  [[nodiscard]] bool OpenRunningState(std::string* why);
  palette::PaletteRecord* Palette() { return palette_.get(); }

 private:
  // Null, or what failed.
  const char* MakePalette();

  Program program_;
  platform::StoreReport store_report_;
  bool key_existed_ = false;
  std::unique_ptr<link::MappedBlock> block_;
  std::unique_ptr<palette::PaletteRecord> palette_;
  struct Device;
  std::unique_ptr<Device> device_;
};

}  // namespace morva::session
