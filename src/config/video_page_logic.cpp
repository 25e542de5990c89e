/*
 * Holds the offered modes and the text for the stored one, and changes the mode store on request.
 * Open must run first, because Set, Clear and Test do nothing while available_ is false. A test
 * borrows the same store entry as the user's choice; OnActivated puts the earlier state back.
 */
#include "config/video_page_logic.h"

namespace morva::config {

VideoPageLogic::VideoPageLogic(PageHost& host, ModeLister lister)
    : host_(host), lister_(std::move(lister)) {}

void VideoPageLogic::Open() {
  const auto monitors = lister_ ? lister_() : std::nullopt;
  available_ = monitors.has_value();
  modes_ = available_ ? video::OfferedModes(*monitors) : std::vector<video::DisplayMode>{};
  ReadStored();
}

void VideoPageLogic::ReadStored() {
  const auto stored = video::StoredMode();
  stored_text_ = stored ? video::ModeText(*stored) : std::string(kVideoDefaultText);
}

bool VideoPageLogic::Set(int index) {
  if (!available_ || index < 0 || size_t(index) >= modes_.size()) return false;
  // The text changes only after the store has accepted the mode, so the two agree on failure.
  if (!video::StoreMode(modes_[size_t(index)])) return false;
  stored_text_ = video::ModeText(modes_[size_t(index)]);
  return true;
}

bool VideoPageLogic::Clear() {
  if (!available_ || !video::ClearStoredMode()) return false;
  stored_text_ = std::string(kVideoDefaultText);
  return true;
}

void VideoPageLogic::Test(int index) {
  if (!available_ || index < 0 || size_t(index) >= modes_.size()) return;
  // Keep aside what was stored only once: a second test before the user is
  // back must not take the first test's mode for the user's own.
  if (!test_pending_) saved_ = video::StoredMode();
  if (!video::StoreMode(modes_[size_t(index)])) return;
  test_pending_ = true;
  host_.TestSettings();
}

void VideoPageLogic::OnActivated() {
  if (!test_pending_) return;
  // Cleared before restoring, so later activations leave the store alone.
  test_pending_ = false;
  // An empty saved_ means that nothing was stored before the test, so restoring means clearing.
  if (saved_)
    (void)video::StoreMode(*saved_);
  else
    (void)video::ClearStoredMode();
  saved_.reset();
  ReadStored();
}

}  // namespace morva::config
