// One saver launcher in the tray per user: the running one holds a lock
// file naming its process, so setup and uninstall can ask it to close.
#pragma once
#include <string>

namespace morva::setup {

// <runtime folder>/morva-tray.lock; empty when there is no runtime folder.
std::string TrayLockPath();

// Takes the lock for this process (kept until it exits). False when
// another launcher holds it or it cannot be had.
[[nodiscard]] bool HoldTrayLock();

// Asks a running launcher to close (SIGTERM) and waits, looking every
// 100 ms, until it has let go of the lock (at most `timeout_ms`). True when
// none is left running.
bool StopRunningTray(int timeout_ms = 5000);

}  // namespace morva::setup
