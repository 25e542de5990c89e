/*
 * Maps the memory block shared with the companion player, and finds, starts and describes that
 * player from its stored settings. MapSharedBlock checks or stamps the block's header, and
 * MapSaverBlock adds the saver's version on top of it. ReadPlayerVersion yields one packed number
 * that PlayerStatusText turns into a message, while LaunchPlayer splits the stored command and
 * runs it without a shell.
 */
#include "link/player_link.h"

#include <cstdio>
#include <new>
#include <thread>

#include "platform/bytes.h"
#include "platform/process.h"
#include "settings/registry.h"

namespace morva::link {

std::unique_ptr<MappedBlock> MapSharedBlock(std::string* why) {
  // Returns null so that each failure below can record its reason and leave in one statement.
  auto say = [why](std::string text) {
    if (why) *why = std::move(text);
    return nullptr;
  };
  auto opened = platform::SharedMemory::Open(platform::SharedBlockName(), kSharedBlockSize);
  if (opened.status == platform::SharedMemory::Status::kWrongSize)
    return say("the shared block exists with another size (" +
               std::to_string(opened.actual_size) + " bytes)");
  if (!opened.block) return say("the shared block cannot be mapped: " + opened.error);
  auto* block = std::launder(reinterpret_cast<SharedBlock*>(opened.block->Data()));
  // Only a block that was there before is checked. A newly created one has no header yet and gets
  // it from the two stores below; for an opened one those stores repeat the values already
  // present.
  if (opened.status == platform::SharedMemory::Status::kOpened &&
      (Load(block->Size) != kSharedBlockSize || Load(block->Version) != kSharedBlockVersion))
    return say("the shared block belongs to an incompatible program");
  Store(block->Version, kSharedBlockVersion);
  Store(block->Size, kSharedBlockSize);
  auto mapped = std::unique_ptr<MappedBlock>(new MappedBlock);
  // memory_ owns the mapping and block_ only points into it, so the pointer from Block() is good
  // only while the MappedBlock lives.
  mapped->memory_ = std::move(opened.block);
  mapped->block_ = block;
  return mapped;
}

std::unique_ptr<MappedBlock> MapSaverBlock(std::string* why) {
  auto mapped = MapSharedBlock(why);
  if (!mapped) return mapped;
  SharedBlock* b = mapped->Block();
  Store(b->SaverMajorVersion, kSaverMajorVersion);
  Store(b->SaverMinorVersion, kSaverMinorVersion);
  Store(b->SaverBuild, kSaverBuild);
  return mapped;
}

uint32_t ReadPlayerVersion(uint32_t* build) {
  auto number = [](const char* name) -> uint32_t {
    auto v = settings::ReadKeyValue(platform::Root::CurrentUser, kPlayerKeyPath, name);
    // A value that is missing or not exactly four bytes long counts as 0, which PlayerStatusText
    // reports as not installed.
    if (!v || v->data.size() != 4) return 0;
    return platform::LoadLe32(v->data.data());
  };
  if (build) *build = number("Build");
  return number("Current Version");
}

// For example, "a b" /x "" gives three words: a b, then /x, then an empty one. Quotes are dropped
// and cannot be escaped, and an unclosed quote runs to the end of the text.
std::vector<std::string> SplitCommandLine(const std::string& command) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false, quoted = false;
  for (char c : command) {
    if (c == '"') {
      quoted = !quoted;
      // Opening a word at the quote is what keeps an empty pair of quotes as a word.
      in_word = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (in_word) words.push_back(std::move(word));
      // A moved-from string has no defined content, so it is emptied before reuse.
      word.clear();
      in_word = false;
    } else {
      word.push_back(c);
      in_word = true;
    }
  }
  if (in_word) words.push_back(std::move(word));
  return words;
}

bool LaunchPlayer(bool for_playing, int32_t window_bottom, int32_t screen_height) {
  const auto command =
      settings::ReadKeyText(platform::Root::LocalMachine, kPlayerKeyPath, "", 260);
  if (!command || command->empty()) return false;
  // With a screen height of 1080, a window ending at 1080 may start the player and one ending at
  // 152 may not. The two sizes are ignored when for_playing is false.
  if (for_playing && window_bottom != screen_height) return false;
  std::vector<std::string> words = SplitCommandLine(*command);
  if (words.empty()) return false;
  // Copied out first, because erasing the front word would overwrite a reference to it.
  const std::string program = words.front();
  words.erase(words.begin());
  if (for_playing) words.push_back("/PPLAY");
  // Run as given, never through a shell: the stored text is a program and its
  // arguments, nothing more.
  const auto started = platform::StartProcess(program, words);
  if (!started) return false;
  // Nobody waits for the player; reap it so it leaves no zombie behind.
  std::thread([pid = started.pid] { (void)platform::WaitProcess(pid); }).detach();
  return true;
}

std::string PlayerStatusText(uint32_t v, bool running) {
  if (v == 0)
    return "CD Tonavel Pro has not been installed -- sound synchronization is unavaliable!";
  // 0x00030004 splits into major 3 and minor 4, the one pair accepted below as fully compatible.
  const uint32_t major = v >> 16, minor = v & 0xFFFF;
  // Our own companion is named as what it is, never as the original player.
  if (IsListenerVersion(v))
    return running ? "Morva's sound listener (morva-listen) is running: displays that follow sound "
                     "move with whatever the desktop plays."
                   : "Morva's sound listener (morva-listen) is installed but not running -- turn on "
                     "AutoRun or start morva-listen for sound synchronization.";
  if (major == 3 && minor == 4)
    return running ? "The present versions of The Glimmerax Screen Saver and CD Tonavel Pro "
                     "will function together to provide sound synchronization."
                   : "CD Tonavel Pro must be running in order for sound synchronization to "
                     "function.";
  char text[400];
  // The message is cut at the buffer's end if it ever grows too long, and is null-terminated
  // either way.
  std::snprintf(text, sizeof text,
                "You are running version %u.%u of CD Tonavel Pro.  This version is not fully "
                "compatible with version %d.%d of The Glimmerax Screen Saver.  Please download "
                "the latest versions of both packages.",
                major, minor, int(kSaverMajorVersion), int(kSaverMinorVersion));
  return text;
}

// The version is read again at each call, so a player installed meanwhile shows up.
std::string PlayerStatusText(bool running) { return PlayerStatusText(ReadPlayerVersion(), running); }

}  // namespace morva::link
