// Only one full-screen saver per user: a second one raises the first and
// leaves.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace morva::saverhost {

class SingleInstance {
 public:
  // The per-user lock, or null when another full-screen saver holds it; then
  // `holder` (may be null) gets the window id that saver published. When no
  // lock file of this user's can be had, a lock that guards nothing, and
  // `why` (may be null) says what was wrong.
  static std::unique_ptr<SingleInstance> Acquire(std::optional<uint64_t>* holder,
                                                 std::string* why = nullptr);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Tells later instances which window to raise.
  void Publish(uint64_t window_id);

  // In this user's runtime folder; empty (with `why`) when there is none.
  static std::string LockPath(std::string* why = nullptr);

 private:
  explicit SingleInstance(int fd) : fd_(fd) {}
  int fd_;
};

// Brings a top-level window of this display to the front.
bool RaiseWindow(uint64_t window_id);

}  // namespace morva::saverhost
