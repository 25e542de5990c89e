/*
 * Asks the X server for the current size and the modes of each output that is connected and driven
 * by a CRTC. ReadMonitorModes gets a table of library functions from OpenXrandr, which fills it
 * through LoadXrandr on first use, and makes its Xrandr calls through that table. Objects the
 * library hands out go back through its matching free functions, with the screen resources
 * released last because the loops read from them throughout.
 */
#include "platform/monitor_modes.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <cmath>
#include <cstdlib>
#include <memory>

#include "platform/dynlib.h"

namespace morva::platform {

namespace {

// The calls we make, bound by name from the library at run time.
struct Xrandr {
  // The pointers below lead into this library, so its handle is kept with them.
  std::unique_ptr<DynamicLibrary> library;
  // decltype takes just the type from the header, so no link-time reference to the library arises.
  decltype(&XRRQueryExtension) queryExtension = nullptr;
  decltype(&XRRGetScreenResourcesCurrent) resources = nullptr;
  decltype(&XRRFreeScreenResources) freeResources = nullptr;
  decltype(&XRRGetOutputInfo) outputInfo = nullptr;
  decltype(&XRRFreeOutputInfo) freeOutputInfo = nullptr;
  decltype(&XRRGetCrtcInfo) crtcInfo = nullptr;
  decltype(&XRRFreeCrtcInfo) freeCrtcInfo = nullptr;
};

template <typename F>
bool Bind(const DynamicLibrary& lib, const char* name, F& out) {
  void* p = lib.Symbol(name);
  if (!p) return false;
  out = reinterpret_cast<F>(p);
  return true;
}

// Loaded once and never unloaded: asking the extension registers a hook
// that the display's closing calls back into.
const Xrandr* OpenXrandr();

// All or nothing: one missing symbol gives nullopt, so users of the table need not test single
// pointers.
std::optional<Xrandr> LoadXrandr() {
  auto opened = DynamicLibrary::Open("libXrandr.so.2");
  if (!opened.library) return std::nullopt;
  Xrandr x;
  const DynamicLibrary& lib = *opened.library;
  if (!Bind(lib, "XRRQueryExtension", x.queryExtension) ||
      !Bind(lib, "XRRGetScreenResourcesCurrent", x.resources) ||
      !Bind(lib, "XRRFreeScreenResources", x.freeResources) ||
      !Bind(lib, "XRRGetOutputInfo", x.outputInfo) ||
      !Bind(lib, "XRRFreeOutputInfo", x.freeOutputInfo) ||
      !Bind(lib, "XRRGetCrtcInfo", x.crtcInfo) || !Bind(lib, "XRRFreeCrtcInfo", x.freeCrtcInfo))
    return std::nullopt;
  x.library = std::move(opened.library);
  return x;
}

const Xrandr* OpenXrandr() {
  // Read on every call, ahead of the cached result, so it also takes effect after the library has
  // been loaded.
  if (const char* off = std::getenv("MORVA_NO_XRANDR"); off && off[0] == '1') return nullptr;
  // Initialised once, even with several threads calling; a failed load is remembered too and not
  // tried again.
  static const std::optional<Xrandr> loaded = LoadXrandr();
  return loaded ? &*loaded : nullptr;
}

uint32_t RefreshOf(const XRRModeInfo& m) {
  if (!m.hTotal || !m.vTotal) return 0;
  // Refresh is the pixel clock divided by the pixels in one pass. 148500000 / (2200 * 1125) gives
  // 60. Interlaced, a pass covers half the lines, so 74250000 / (2200 * 562.5) gives 60 too.
  // Double scan sends each line twice.
  double lines = double(m.vTotal);
  if (m.modeFlags & RR_DoubleScan) lines *= 2;
  if (m.modeFlags & RR_Interlace) lines /= 2;
  return uint32_t(std::lround(double(m.dotClock) / (double(m.hTotal) * lines)));
}

}  // namespace

std::optional<std::vector<MonitorModes>> ReadMonitorModes(void* x_display) {
  auto* d = static_cast<Display*>(x_display);
  if (!d) return std::nullopt;
  const Xrandr* x = OpenXrandr();
  if (!x) return std::nullopt;
  int event_base = 0, error_base = 0;
  if (!x->queryExtension(d, &event_base, &error_base)) return std::nullopt;
  // The "Current" call returns what the server already knows, without making it probe the outputs
  // again.
  XRRScreenResources* res = x->resources(d, DefaultRootWindow(d));
  if (!res) return std::nullopt;
  std::vector<MonitorModes> monitors;
  for (int o = 0; o < res->noutput; ++o) {
    XRROutputInfo* out = x->outputInfo(d, res, res->outputs[o]);
    if (!out) continue;
    if (out->connection == RR_Connected && out->crtc) {
      MonitorModes m;
      // If the CRTC cannot be read, the size stays 0 x 0 but the modes are still listed.
      if (XRRCrtcInfo* crtc = x->crtcInfo(d, res, out->crtc)) {
        m.width = crtc->width;
        m.height = crtc->height;
        x->freeCrtcInfo(crtc);
      }
      // An output names its modes only by id; the sizes and timings sit in the shared list in
      // `res`. The output's own order is kept.
      for (int i = 0; i < out->nmode; ++i)
        for (int k = 0; k < res->nmode; ++k)
          if (res->modes[k].id == out->modes[i])
            m.modes.push_back({res->modes[k].width, res->modes[k].height, RefreshOf(res->modes[k])});
      monitors.push_back(std::move(m));
    }
    x->freeOutputInfo(out);
  }
  // From here an empty vector means the server answered but no output qualified, unlike nullopt.
  x->freeResources(res);
  return monitors;
}

}  // namespace morva::platform
