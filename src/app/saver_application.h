// The application object of the saver's own modes (full screen, preview,
// xscreensaver hack), made lighter than the settings program's.
#pragma once
#include <QGuiApplication>
#include <memory>

namespace morva::app {

// No widgets and no input method; the environment is as it was once it
// returns, so children the saver starts (the player) see the user's own.
std::unique_ptr<QGuiApplication> MakeSaverApplication(int& argc, char** argv);

}  // namespace morva::app
