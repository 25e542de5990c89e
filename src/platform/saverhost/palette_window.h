// A window that shows an 8-bit surface through the device palette: full
// screen, embedded in a foreign X11 window, or a normal window. Presents
// through a WindowPresenter on the window thread and forwards input as
// signals.
#pragma once
#include <QScreen>
#include <QPoint>
#include <QSize>
#include <QTimer>
#include <QWindow>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/gfx/palette.h"
#include "platform/gfx/present.h"
#include "platform/gfx/surface.h"
#include "platform/saverhost/window_presenter.h"

namespace morva::saverhost {

// The time between two presents on a monitor refreshing `hz` times a second:
// one refresh, so no present is ever drawn that the screen cannot show;
// 60 Hz when the rate is unknown or absurd.
std::chrono::microseconds PresentPeriod(double hz);

class PaletteWindow : public QWindow {
  Q_OBJECT

 public:
  enum class Mode { FullScreen, Embedded, Normal };

  // `device` must outlive the window. Windows that show one picture share
  // `lock` (null: a lock of its own).
  explicit PaletteWindow(const gfx::DevicePalette* device,
                         std::shared_ptr<std::mutex> lock = nullptr);
  ~PaletteWindow() override;

  // Shows the window; false when it cannot (for Embedded: the foreign
  // window does not exist or there is no X display). Embedded in window 0
  // means in the root window.
  // Full screen covers `screen` (null: the one the pointer is on).
  [[nodiscard]] bool Start(Mode mode, uint64_t foreign_window = 0, QScreen* screen = nullptr);
  Mode CurrentMode() const { return mode_; }

  // The surface to show; may be called from any thread. Null shows black.
  void SetSurface(std::shared_ptr<const gfx::Surface> surface);
  // Scaled: the surface fills the window with its shape kept (a stored
  // display mode), black bars around; otherwise it shows at its own size.
  void SetScaled(bool scaled);
  // The window shows the surface from this pixel onwards (one picture
  // spanning several monitors, each window showing its part).
  void SetSourceOffset(QPoint offset);
  // Before Start: a window that never takes the keyboard focus (the other
  // monitors' windows, so the main one keeps it).
  void SetTakesFocus(bool takes) { takes_focus_ = takes; }
  // Held by the drawing side while it draws a frame, so a present never sees
  // a half-drawn frame and no pixel is read while it is written. The window
  // thread never waits for it: while it is held, presents are put off.
  std::unique_lock<std::mutex> LockSurface() { return std::unique_lock(*surface_mutex_); }

  // The size a surface should have to fill the window, in device pixels.
  QSize PixelSize() const;
  // Whether the window has been active at some point, so a focus loss is a
  // real deactivation rather than a focus it never had.
  bool WasActive() const { return was_active_; }
  // The present timer's period, from the refresh of the window's monitor.
  std::chrono::microseconds Period() const { return period_; }
  // Presents that converted and flushed a picture, since the window was made.
  int Presents() const { return presents_; }
  // A frame worth showing at once (a run's first): presents now unless the
  // last present is less than a period old (the window's very first drawn
  // frame presents now whatever came before), and the ticks follow from here.
  void PresentSoon();

 signals:
  // `keypad`: the key is on the numeric keypad.
  void keyPressed(int key, quint32 native_scan_code, bool keypad);
  void keyReleased(int key, quint32 native_scan_code, bool keypad);
  void mouseButtonPressed(QPoint pos, Qt::MouseButton button);
  void mouseMoved(QPoint pos);
  void focusLost();
  // The window (or, embedded, the foreign window) changed size; the owner
  // may make a surface of the new pixel size.
  void resized(QSize pixel_size);
  // The foreign window we were embedded in has gone.
  void parentGone();

 protected:
  bool event(QEvent* e) override;
  void exposeEvent(QExposeEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;

 private:
  void Tick();
  void ScheduleTick();
  void FollowRefresh();
  void PresentNow(bool force);
  void FollowForeignSize();
  // The class hint and the black background the X server paints.
  void SetNativeAttributes();
  void CreateWithPresenter();
  void ResizePresenter();

  const gfx::DevicePalette* device_;
  Mode mode_ = Mode::Normal;
  std::unique_ptr<WindowPresenter> presenter_;
  QTimer timer_;
  int ticks_ = 0;
  int presents_ = 0;
  std::chrono::microseconds period_ = PresentPeriod(0);
  std::chrono::steady_clock::time_point next_tick_;
  std::chrono::steady_clock::time_point last_present_;
  bool was_active_ = false;
  bool shown_drawn_ = false;  // a drawn frame has been presented
  bool black_background_ = false;  // the X server paints the window black

  std::shared_ptr<std::mutex> surface_mutex_;
  std::shared_ptr<const gfx::Surface> surface_;  // guarded by surface_mutex_
  bool surface_replaced_ = true;                 // guarded by surface_mutex_

  // What the last present showed, to skip unchanged frames cheaply.
  const gfx::Surface* shown_surface_ = nullptr;
  uint32_t shown_changes_ = 0;
  uint32_t shown_version_ = 0;
  bool need_full_ = true;
  bool scaled_ = false;
  bool takes_focus_ = true;
  QPoint source_offset_;

  // Embedded: the foreign parent, asked of the X server on our own
  // connection because Qt reports its size as 0×0.
  QWindow* foreign_ = nullptr;
  uint64_t foreign_id_ = 0;
  void* display_ = nullptr;  // Display*, kept opaque so Xlib's macros stay out
  QSize foreign_size_;
};

}  // namespace morva::saverhost
