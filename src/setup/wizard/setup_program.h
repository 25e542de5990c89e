// The installer and the uninstaller as programs: the command lines, the
// wizard or the unattended install, the uninstall question.
#pragma once

namespace morva::setup {

// "morva-setup" without a saver switch: the wizard, or with --unattended
// the same install without it (every option on unless --no-OPTION).
int RunSetupProgram(int argc, char** argv);
// "morva-uninstall": the question (or --yes), then the removal.
int RunUninstallProgram(int argc, char** argv);
// Whether the command line asks for the install without the wizard.
bool WantsUnattendedSetup(int argc, char** argv);

}  // namespace morva::setup
