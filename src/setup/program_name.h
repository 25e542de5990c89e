// Which part of the one program a file name chooses: run as morva-setup it
// is the installer, as morva-uninstall the uninstaller.
#pragma once
#include <string_view>

namespace morva::setup {

// The program's own file name (without its folder), in lower case,
// contains "setup".
[[nodiscard]] bool IsSetupProgram(std::string_view argv0);
// ... contains "uninstall".
[[nodiscard]] bool IsUninstallProgram(std::string_view argv0);

}  // namespace morva::setup
