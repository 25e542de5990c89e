// The saver launcher in the desktop's tray (started at login from the
// autostart folder): a menu to start the saver now or open the settings.
#pragma once

namespace morva::setup {

// `morva --tray`. Returns at once when another launcher runs already or
// the desktop has no tray.
int RunTrayLauncher(int argc, char** argv);

}  // namespace morva::setup
