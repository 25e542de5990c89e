// Slide show: pictures from files (or a half-size grey snapshot of the
// screen) reduced to 8-bit index images and painted with palette-index
// colours, so they take the animated palette. A loader thread reads,
// converts and smooths each picture; it may touch the shared device context
// only while the render thread is inside this module's draw entry, which
// one mutex enforces: the render thread holds it at every other time.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "engine/controls.h"
#include "engine/module.h"
#include "engine/rand.h"
#include "image/index_convert.h"
#include "image/picture_files.h"
#include "platform/clock.h"
#include "platform/gfx/dc.h"
#include "platform/gfx/palette.h"
#include "platform/gfx/surface.h"
#include "platform/user_folders.h"
#include "settings/registry.h"

namespace morva::modules {
namespace {

using engine::ModuleRecord;
using engine::StartValue;

// ---------------------------------------------------------------- controls

enum Slot : int {
  kDisplayType = 0,
  kForceGradient = 1,
  kDuration = 2,
  kSmoothing = 3,
  kRandomOrder = 4,
  kFileOrScreen = 5,
  kStrength = 9,
};

using engine::ControlDef;

constexpr ControlDef kControls[] = {
    {kDisplayType, 0, "Display Type", 0, 3, 0, 3, 1, 0, 10, 0},
    {kForceGradient, 1, "Force Gradient", 0, 1, 0, 1, 0, 0, 10, 0},
    {kDuration, 2, "Duration", 0, 1000, 0, 1000, 12, 0, 10, 0},
    {kSmoothing, 3, "Smoothing", 0, 10, 0, 10, 2, 0, 10, 0},
    {kRandomOrder, 4, "Random Order", 0, 1, 0, 1, 0, 0, 10, 0},
    {kFileOrScreen, 5, "File or Screen", 0, 1, 0, 1, 0, 0, 10, 0},
    {kStrength, 9, "Strength", -10, 10, -10, 10, 1, 0, 10, 0},
};

enum DisplayType : int32_t { kCentred = 0, kStretched = 1, kMirroredTiles = 2, kPlainTiles = 3 };

// Loader exit codes.
constexpr int32_t kLoaderPainted = 0;
constexpr int32_t kLoaderNoPicture = 100;
constexpr int32_t kLoaderNoSnapshot = 200;
constexpr int32_t kLoaderFault = 300;
constexpr int32_t kLoaderAbandoned = 42;

constexpr uint32_t kStopWaitMs = 2000;
constexpr char kFaultText[] = "LoadAndConvertDIB";

// ------------------------------------------------------------------- state

// What one picture needs, copied at its start so the loader never reads
// the module record.
struct PictureJob {
  int32_t displayType = kStretched;
  bool forceGradient = false;
  uint32_t durationMs = 0;
  int32_t smoothing = 0;
  bool randomOrder = false;
  bool screen = false;
  std::string spec;
  gfx::Dc* dc = nullptr;
  int32_t width = 0, height = 0;
  int32_t halfWidth = 0, halfHeight = 0;
};

// Shared by the render thread and the loaders of one run. A loader that
// outlives the run keeps its own reference, so nothing it touches goes away.
struct Shared {
  std::mutex section;  // guards the Dc
  std::atomic<int32_t> running{0};
  std::atomic<int32_t> paintAllowed{0};
  std::mutex wakeMutex;
  std::condition_variable wake;  // paintAllowed or running changed
};

struct Loader {
  std::thread thread;
  std::atomic<bool> ended{false};
  std::atomic<int32_t> exitCode{-1};
  std::mutex endMutex;
  std::condition_variable endSignal;
};

struct SlideState {
  std::shared_ptr<Shared> shared;  // between DoPreInitialize and DoClose
  bool sectionHeld = false;        // by the render thread
  std::shared_ptr<Loader> loader;
  PictureJob job;
  int32_t halfWidth = 0, halfHeight = 0;
  bool firstDue = true;
  uint32_t nextPicture = 0;
  std::filesystem::path picturesFolder;  // asked once per run, not in a frame
};

SlideState g_slide;

// ----------------------------------------------------------------- helpers

void Wake(Shared& s) {
  { std::lock_guard lock(s.wakeMutex); }
  s.wake.notify_all();
}

// Nearest grey level of every device index's colour: what copying the
// screen into a grey-table bitmap makes of it.
std::array<uint8_t, 256> GreyOfDeviceIndices(const gfx::Dc& dc) {
  const std::array<gfx::Rgb, 256> colours =
      dc.Device() ? dc.Device()->Entries() : gfx::StaticDeviceColours();
  std::array<uint8_t, 256> grey{};
  for (size_t i = 0; i < 256; ++i) {
    const gfx::Rgb c = colours[i];
    int best = 0, best_d = INT32_MAX;
    for (int v = 0; v < 256; ++v) {
      const int d = (c.r - v) * (c.r - v) + (c.g - v) * (c.g - v) + (c.b - v) * (c.b - v);
      if (d < best_d) best_d = d, best = v;
    }
    grey[i] = uint8_t(best);
  }
  return grey;
}

// A half-size grey copy of the surface; the caller holds the section.
std::optional<gfx::IndexImage> SnapshotLocked(const PictureJob& job) {
  auto image = image::CreateIndexBitmap(true, job.halfWidth, job.halfHeight);
  if (!image || !job.dc || !job.dc->Target()) return std::nullopt;
  auto half = gfx::Surface::Create(job.halfWidth, job.halfHeight);
  if (!half) return std::nullopt;
  gfx::Dc mem(half.get(), job.dc->Device());
  mem.SetStretchMode(gfx::StretchMode::ColourOnColour);
  if (!mem.StretchFrom(0, 0, job.halfWidth, job.halfHeight, *job.dc->Target(), 0, 0, job.width,
                       job.height))
    return std::nullopt;
  const std::array<uint8_t, 256> grey = GreyOfDeviceIndices(*job.dc);
  for (int32_t y = 0; y < job.halfHeight; ++y) {
    const uint8_t* in = half->Row(y);
    uint8_t* out = image->TopRow(y);
    for (int32_t x = 0; x < job.halfWidth; ++x) out[x] = grey[in[x]];
  }
  return image;
}

// Paints the w × h picture by display type; the caller holds the section.
void PaintLocked(const PictureJob& job, const gfx::IndexImage& image) {
  gfx::Dc& dc = *job.dc;
  const gfx::Surface* screen = dc.Target();
  if (!screen) return;
  const int32_t w = image.width, h = image.AbsHeight();
  const int32_t W = job.width, H = job.height;
  switch (job.displayType) {
    case kCentred:
      (void)dc.PaintIndexImage((W >> 1) - (w >> 1), (H >> 1) - (h >> 1), w, h, image, 0, 0, w, h);
      break;
    case kStretched:
      (void)dc.PaintIndexImage(0, 0, W, H, image, 0, 0, w, h);
      break;
    case kMirroredTiles:
      (void)dc.PaintIndexImage(0, 0, w, h, image, 0, 0, w, h);
      for (int64_t k = 1; k * w < W; ++k) {
        const int32_t c = int32_t(k * w);
        if (k & 1)
          (void)dc.StretchFrom(c + w, 0, -(w + 1), h, *screen, 0, 0, w, h);
        else
          (void)dc.StretchFrom(c - 1, 0, w + 1, h, *screen, 0, 0, w, h);
      }
      for (int64_t k = 1; k * h < H; ++k) {
        const int32_t d = int32_t(k * h);
        if (k & 1)
          (void)dc.StretchFrom(0, d + h, W, -(h + 1), *screen, 0, 0, W, h);
        else
          (void)dc.StretchFrom(0, d - 1, W, h + 1, *screen, 0, 0, W, h);
      }
      break;
    case kPlainTiles:
    default:
      (void)dc.PaintIndexImage(0, 0, w, h, image, 0, 0, w, h);
      for (int64_t x = int64_t(w) - 1; x < W; x += w) (void)dc.CopyFrom(int32_t(x), 0, w, h, *screen, 0, 0);
      for (int64_t y = int64_t(h) - 1; y < H; y += h) (void)dc.CopyFrom(0, int32_t(y), W, h, *screen, 0, 0);
      break;
  }
}

// Sleeps in short steps so a stopping run does not wait for the whole pause.
void SleepWhileRunning(const Shared& s, uint32_t ms) {
  while (ms > 0 && s.running.load() == 1) {
    const uint32_t step = std::min<uint32_t>(ms, 50);
    platform::SleepMs(step);
    ms -= step;
  }
}

int32_t LoaderBody(Shared& s, const PictureJob& job) {
  engine::SeedRand(platform::TickCount());
  std::optional<gfx::IndexImage> image;
  if (job.screen) {
    SleepWhileRunning(s, job.durationMs / 2 + 1000);
    std::lock_guard lock(s.section);
    if (s.running.load() != 1) return kLoaderAbandoned;
    image = SnapshotLocked(job);
    if (!image) return kLoaderNoSnapshot;
  } else {
    const auto picture = image::LoadNextImage(job.spec, job.randomOrder);
    if (!picture) return kLoaderNoPicture;
    image = image::ConvertToIndexImage(*picture, job.forceGradient);
    if (!image) return kLoaderNoPicture;
  }
  image->table = gfx::IndexImage::Table::PaletteIndices;
  for (int32_t i = 0; i < job.smoothing && s.running.load() == 1; ++i) image::SmoothIndexImage(*image);

  {
    std::unique_lock lock(s.wakeMutex);
    s.wake.wait(lock, [&] { return s.paintAllowed.load() == 1 || s.running.load() != 1; });
  }
  std::lock_guard lock(s.section);
  // After the close the device context is the render thread's alone.
  if (s.running.load() != 1) return kLoaderAbandoned;
  if (!job.dc) return kLoaderPainted;
  job.dc->SetStretchMode(gfx::StretchMode::ColourOnColour);
  PaintLocked(job, *image);
  return kLoaderPainted;
}

void LoaderMain(std::shared_ptr<Shared> shared, std::shared_ptr<Loader> self, PictureJob job) {
  int32_t code = kLoaderFault;
  try {
    code = LoaderBody(*shared, job);
  } catch (...) {
    try {
      (void)settings::WriteSettingText("Exception", kFaultText);
    } catch (...) {
    }
  }
  self->exitCode.store(code);
  {
    std::lock_guard lock(self->endMutex);
    self->ended.store(true);
  }
  self->endSignal.notify_all();
}

// Joins an ended loader, or leaves one that does not stop in time to finish
// on its own (it holds its own references and will not paint).
void ReleaseLoader(SlideState& st, bool wait) {
  if (!st.loader) return;
  Loader& l = *st.loader;
  if (wait) {
    std::unique_lock lock(l.endMutex);
    l.endSignal.wait_for(lock, std::chrono::milliseconds(kStopWaitMs), [&] { return l.ended.load(); });
  }
  if (l.ended.load()) {
    if (l.thread.joinable()) l.thread.join();
  } else {
    l.exitCode.store(kLoaderAbandoned);
    if (l.thread.joinable()) l.thread.detach();
  }
  st.loader.reset();
}

void StartPicture(ModuleRecord* rec) {
  SlideState& st = g_slide;
  engine::RandomizeControls(rec);
  engine::EvaluateControls(rec);
  PictureJob& job = st.job;
  job.displayType = StartValue(rec, kDisplayType);
  job.forceGradient = StartValue(rec, kForceGradient) != 0;
  job.durationMs = uint32_t(StartValue(rec, kDuration)) * 1000u;
  job.smoothing = StartValue(rec, kSmoothing);
  job.randomOrder = StartValue(rec, kRandomOrder) != 0;
  job.screen = StartValue(rec, kFileOrScreen) != 0;
  if (rec->Path[0] == '\0') {
    // The user's pictures folder, with every picture type the loader reads.
    const std::string spec = (st.picturesFolder / "*").string();
    std::strncpy(rec->Path, spec.c_str(), sizeof rec->Path - 1);
    rec->Path[sizeof rec->Path - 1] = '\0';
  }
  job.spec.assign(rec->Path, strnlen(rec->Path, sizeof rec->Path));
  job.dc = rec->Dc;
  job.width = rec->Width;
  job.height = rec->Height;
  job.halfWidth = st.halfWidth;
  job.halfHeight = st.halfHeight;

  ReleaseLoader(st, false);
  Shared& s = *st.shared;
  s.paintAllowed.store(0);
  s.running.store(1);
  auto loader = std::make_shared<Loader>();
  try {
    loader->thread = std::thread(LoaderMain, st.shared, loader, job);
  } catch (const std::system_error&) {
    loader->exitCode.store(kLoaderFault);
    loader->ended.store(true);  // the next due frame tries again
  }
  st.loader = std::move(loader);
}

// ------------------------------------------------------------------ entries

int32_t DefineBitmapControls(ModuleRecord* rec) {
  engine::DefineControls(rec, kControls);
  return 1;
}

int32_t CloseBitmap(ModuleRecord*);

int32_t PreInitializeBitmap(ModuleRecord* rec) {
  SlideState& st = g_slide;
  if (st.shared) CloseBitmap(rec);
  st.shared = std::make_shared<Shared>();
  st.shared->section.lock();
  st.sectionHeld = true;
  st.halfWidth = (rec->Width + 1) / 2;
  st.halfHeight = (rec->Height + 1) / 2;
  st.firstDue = true;
  st.nextPicture = 0;
  st.picturesFolder = platform::UserPicturesFolder();
  return 1;
}

int32_t InitializeBitmap(ModuleRecord* rec) {
  if (!g_slide.shared) return 0;
  StartPicture(rec);
  return 1;
}

int32_t DrawBitmapFrame(ModuleRecord* rec) {
  SlideState& st = g_slide;
  if (!st.shared || !st.sectionHeld) return 0;
  Shared& s = *st.shared;
  s.section.unlock();
  const uint32_t now = platform::TickCount();
  if (st.firstDue || platform::TickLater(now, st.nextPicture)) {
    s.paintAllowed.store(1);
    Wake(s);
    std::this_thread::yield();
    if (!st.loader || st.loader->ended.load()) {
      ReleaseLoader(st, false);
      StartPicture(rec);
      st.firstDue = false;
      st.nextPicture = now + st.job.durationMs;
    }
    s.paintAllowed.store(0);
  }
  s.section.lock();
  return 0;
}

int32_t CloseBitmap(ModuleRecord*) {
  SlideState& st = g_slide;
  if (!st.shared) return 1;
  Shared& s = *st.shared;
  // Stopped before the section is let go, so a loader that gets it sees so.
  s.running.store(0);
  if (st.sectionHeld) s.section.unlock();
  st.sectionHeld = false;
  s.paintAllowed.store(1);
  Wake(s);
  ReleaseLoader(st, true);
  st.shared.reset();
  return 1;
}

}  // namespace

MORVA_REGISTER_MODULE(Bitmap, DefineBitmapControls, DrawBitmapFrame, PreInitializeBitmap,
                      InitializeBitmap, CloseBitmap);

}  // namespace morva::modules
