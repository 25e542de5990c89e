/*
 * Picks the program's part from the name it was started under: the folder is cut off, the rest
 * lower-cased and searched for a word.
 */
#include "setup/program_name.h"

#include <string>

namespace morva::setup {

namespace {

bool NameContains(std::string_view argv0, std::string_view word) {
  // Without this cut "/opt/setup/morva" would count as setup.
  const size_t slash = argv0.rfind('/');
  if (slash != std::string_view::npos) argv0.remove_prefix(slash + 1);
  std::string lower(argv0);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower.find(word) != std::string::npos;
}

}  // namespace

bool IsSetupProgram(std::string_view argv0) { return NameContains(argv0, "setup"); }
bool IsUninstallProgram(std::string_view argv0) { return NameContains(argv0, "uninstall"); }

}  // namespace morva::setup
