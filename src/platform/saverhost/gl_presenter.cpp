#include "platform/saverhost/gl_presenter.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QSurfaceFormat>
#include <QWindow>
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>

#include "platform/gfx/present.h"
#include "platform/saverhost/x11_display.h"

// Xlib last: its macros (None, Bool, Status, ...) collide with Qt names.
#include <X11/Xlib.h>

namespace morva::saverhost {

namespace {

// The quad comes from the vertex number alone: no buffer to keep.
constexpr char kVertexShader[] = R"(#version 130
void main() {
  vec2 corner = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1));
  gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
}
)";

// Integer arithmetic only, the CPU presenter's to the bit: a float
// reckoning of the nearest pixel would round differently at some edges.
// GL counts rows from the bottom, the surface from the top.
constexpr char kFragmentShader[] = R"(#version 130
uniform usampler2D indices;
uniform sampler2D table;
uniform int mode;  // 0 black, 1 at its own size, 2 scaled into rect
uniform int target_height;
uniform ivec2 size;
uniform ivec2 source;
uniform ivec4 rect;
out vec4 colour;
void main() {
  ivec2 p = ivec2(int(gl_FragCoord.x), target_height - 1 - int(gl_FragCoord.y));
  ivec2 s;
  if (mode == 1) {
    s = p + source;
    if (s.x >= size.x || s.y >= size.y) {
      colour = vec4(0.0, 0.0, 0.0, 1.0);
      return;
    }
  } else if (mode == 2) {
    ivec2 d = p - rect.xy;
    if (d.x < 0 || d.y < 0 || d.x >= rect.z || d.y >= rect.w) {
      colour = vec4(0.0, 0.0, 0.0, 1.0);
      return;
    }
    uvec2 centre = uvec2(2) * uvec2(d) + uvec2(1);
    s = ivec2(centre * uvec2(size) / (uvec2(2) * uvec2(rect.zw)));
  } else {
    colour = vec4(0.0, 0.0, 0.0, 1.0);
    return;
  }
  uint index = texelFetch(indices, s, 0).r;
  colour = texelFetch(table, ivec2(int(index), 0), 0);
}
)";

enum Mode { kBlack = 0, kOwnSize = 1, kScaled = 2 };

bool Compile(QOpenGLExtraFunctions* gl, GLuint shader, const char* source, std::string* error) {
  gl->glShaderSource(shader, 1, &source, nullptr);
  gl->glCompileShader(shader);
  GLint ok = 0;
  gl->glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok) return true;
  std::array<char, 1024> log{};
  gl->glGetShaderInfoLog(shader, GLsizei(log.size()), nullptr, log.data());
  *error = std::string("shader: ") + log.data();
  return false;
}

void SetNearest(QOpenGLExtraFunctions* gl) {
  // Integer textures are incomplete with any filter that blends.
  gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

std::string ContextRenderer(QOpenGLContext* context) {
  const auto* name =
      reinterpret_cast<const char*>(context->functions()->glGetString(GL_RENDERER));
  return name ? name : "";
}

// What the renderer needs of a context, or why it falls short.
std::string Unsuitable(const QOpenGLContext* context) {
  if (context->isOpenGLES()) return "OpenGL ES, not desktop OpenGL";
  const auto v = context->format().version();
  if (v < qMakePair(3, 0))
    return "OpenGL " + std::to_string(v.first) + "." + std::to_string(v.second) +
           ", below 3.0";
  return {};
}

}  // namespace

GlPlacement PlacementOf(const PresentFrame& frame) {
  return {frame.surface != nullptr, frame.scaled, frame.source_x, frame.source_y};
}

bool GlIndexedRenderer::Create() {
  Release();
  QOpenGLContext* context = QOpenGLContext::currentContext();
  if (!context) {
    error_ = "no current context";
    return false;
  }
  if (error_ = Unsuitable(context); !error_.empty()) return false;
  gl_ = context->extraFunctions();
  const GLuint vs = gl_->glCreateShader(GL_VERTEX_SHADER);
  const GLuint fs = gl_->glCreateShader(GL_FRAGMENT_SHADER);
  bool ok = Compile(gl_, vs, kVertexShader, &error_) && Compile(gl_, fs, kFragmentShader, &error_);
  GLuint program = 0;
  if (ok) {
    program = gl_->glCreateProgram();
    gl_->glAttachShader(program, vs);
    gl_->glAttachShader(program, fs);
    gl_->glLinkProgram(program);
    GLint linked = 0;
    gl_->glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) {
      std::array<char, 1024> log{};
      gl_->glGetProgramInfoLog(program, GLsizei(log.size()), nullptr, log.data());
      error_ = std::string("link: ") + log.data();
      gl_->glDeleteProgram(program);
      program = 0;
      ok = false;
    }
  }
  gl_->glDeleteShader(vs);
  gl_->glDeleteShader(fs);
  if (!ok) return false;
  program_ = program;
  gl_->glUseProgram(program_);
  gl_->glUniform1i(gl_->glGetUniformLocation(program_, "indices"), 0);
  gl_->glUniform1i(gl_->glGetUniformLocation(program_, "table"), 1);
  mode_at_ = gl_->glGetUniformLocation(program_, "mode");
  height_at_ = gl_->glGetUniformLocation(program_, "target_height");
  size_at_ = gl_->glGetUniformLocation(program_, "size");
  source_at_ = gl_->glGetUniformLocation(program_, "source");
  rect_at_ = gl_->glGetUniformLocation(program_, "rect");
  gl_->glUseProgram(0);
  // A core profile draws nothing without a vertex array bound.
  gl_->glGenVertexArrays(1, &vertex_array_);
  GLuint textures[2] = {};
  gl_->glGenTextures(2, textures);
  indices_ = textures[0];
  table_ = textures[1];
  for (GLuint t : textures) {
    gl_->glBindTexture(GL_TEXTURE_2D, t);
    SetNearest(gl_);
  }
  gl_->glBindTexture(GL_TEXTURE_2D, 0);
  gl_->glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_texture_);
  error_.clear();
  return true;
}

void GlIndexedRenderer::Release() {
  if (gl_ && QOpenGLContext::currentContext()) {
    if (program_) gl_->glDeleteProgram(program_);
    if (vertex_array_) gl_->glDeleteVertexArrays(1, &vertex_array_);
    const GLuint textures[2] = {indices_, table_};
    if (indices_) gl_->glDeleteTextures(2, textures);
  }
  Abandon();
}

void GlIndexedRenderer::Abandon() {
  gl_ = nullptr;
  program_ = vertex_array_ = indices_ = table_ = 0;
  indices_width_ = indices_height_ = 0;
  table_made_ = false;
}

bool GlIndexedRenderer::UploadSurface(const gfx::Surface& surface) {
  return UploadSurfaceParts(surface, {surface.Bounds()});
}

bool GlIndexedRenderer::UploadSurfaceParts(const gfx::Surface& surface,
                                           const std::vector<gfx::Rect>& parts) {
  if (!Ready()) return false;
  const int32_t w = surface.Width(), h = surface.Height();
  if (w <= 0 || h <= 0 || w > max_texture_ || h > max_texture_) {
    indices_width_ = indices_height_ = 0;
    return false;
  }
  gl_->glBindTexture(GL_TEXTURE_2D, indices_);
  gl_->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  gl_->glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(surface.Stride()));
  // A texture of a new size holds nothing yet: all of the surface goes up.
  const std::vector<gfx::Rect> whole{surface.Bounds()};
  const bool fresh = w != indices_width_ || h != indices_height_;
  if (fresh) {
    gl_->glTexImage2D(GL_TEXTURE_2D, 0, GL_R8UI, w, h, 0, GL_RED_INTEGER, GL_UNSIGNED_BYTE,
                      nullptr);
    indices_width_ = w;
    indices_height_ = h;
  }
  // GL has copied the pixels when each call returns: the surface may change again.
  for (const gfx::Rect& r : fresh ? whole : parts) {
    const int32_t left = std::max(r.left, 0), top = std::max(r.top, 0);
    const int32_t right = std::min(r.right, w), bottom = std::min(r.bottom, h);
    if (left >= right || top >= bottom) continue;
    gl_->glPixelStorei(GL_UNPACK_SKIP_PIXELS, left);
    gl_->glPixelStorei(GL_UNPACK_SKIP_ROWS, top);
    gl_->glTexSubImage2D(GL_TEXTURE_2D, 0, left, top, right - left, bottom - top,
                         GL_RED_INTEGER, GL_UNSIGNED_BYTE, surface.Data());
  }
  gl_->glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
  gl_->glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
  gl_->glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  gl_->glBindTexture(GL_TEXTURE_2D, 0);
  return true;
}

void GlIndexedRenderer::UploadTable(const gfx::DeviceTableSnapshot& table) {
  if (!Ready()) return;
  // Bytes in R, G, B, A order whatever the machine's byte order.
  std::array<uint8_t, 256 * 4> rgba;
  for (size_t i = 0; i < 256; ++i) {
    const uint32_t c = table.argb[i];
    rgba[i * 4 + 0] = uint8_t(c >> 16);
    rgba[i * 4 + 1] = uint8_t(c >> 8);
    rgba[i * 4 + 2] = uint8_t(c);
    rgba[i * 4 + 3] = 0xFF;
  }
  gl_->glBindTexture(GL_TEXTURE_2D, table_);
  gl_->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  gl_->glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  if (!table_made_) {
    gl_->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 256, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                      rgba.data());
    table_made_ = true;
  } else {
    gl_->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 256, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  }
  gl_->glBindTexture(GL_TEXTURE_2D, 0);
}

void GlIndexedRenderer::Draw(int32_t width, int32_t height, const GlPlacement& placement) {
  if (!Ready() || width <= 0 || height <= 0) return;
  int mode = kBlack;
  gfx::OutputRect at;
  if (placement.picture && indices_width_ > 0 && table_made_) {
    if (placement.scaled) {
      at = gfx::FitInside(indices_width_, indices_height_, width, height);
      if (at.width > 0 && at.height > 0) mode = kScaled;
    } else if (placement.source_x >= 0 && placement.source_y >= 0) {
      // A negative offset shows nothing on the CPU presenter either.
      mode = kOwnSize;
    }
  }
  gl_->glViewport(0, 0, width, height);
  // The output is exact table entries: nothing may blend, dither or clip it.
  gl_->glDisable(GL_BLEND);
  gl_->glDisable(GL_DITHER);
  gl_->glDisable(GL_DEPTH_TEST);
  gl_->glDisable(GL_STENCIL_TEST);
  gl_->glDisable(GL_SCISSOR_TEST);
  gl_->glDisable(GL_CULL_FACE);
  gl_->glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  gl_->glUseProgram(program_);
  gl_->glUniform1i(mode_at_, mode);
  gl_->glUniform1i(height_at_, height);
  gl_->glUniform2i(size_at_, indices_width_, indices_height_);
  gl_->glUniform2i(source_at_, placement.source_x, placement.source_y);
  gl_->glUniform4i(rect_at_, at.x, at.y, at.width, at.height);
  gl_->glActiveTexture(GL_TEXTURE0);
  gl_->glBindTexture(GL_TEXTURE_2D, indices_);
  gl_->glActiveTexture(GL_TEXTURE1);
  gl_->glBindTexture(GL_TEXTURE_2D, table_);
  gl_->glBindVertexArray(vertex_array_);
  gl_->glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  gl_->glBindVertexArray(0);
  gl_->glBindTexture(GL_TEXTURE_2D, 0);
  gl_->glActiveTexture(GL_TEXTURE0);
  gl_->glBindTexture(GL_TEXTURE_2D, 0);
  gl_->glUseProgram(0);
}

GlPresenter::GlPresenter(QWindow* window) : window_(window) {}

GlPresenter::~GlPresenter() {
  if (context_ && window_ && window_->handle() && context_->makeCurrent(window_)) {
    renderer_.Release();
    context_->doneCurrent();
  }
}

void GlPresenter::Resize(int32_t width, int32_t height) {
  width_ = width;
  height_ = height;
}

void GlPresenter::DropContext() {
  // The objects went with the context.
  renderer_.Abandon();
  context_.reset();
  fresh_ = true;
}

bool GlPresenter::Begin(const PresentFrame&) {
  if (failed_ || !window_ || !window_->handle()) return false;
  if (!context_) {
    context_ = std::make_unique<QOpenGLContext>();
    context_->setFormat(window_->requestedFormat());
    if (!context_->create()) {
      // The window's platform has no OpenGL for it: no later present has.
      error_ = "no OpenGL context";
      context_.reset();
      failed_ = true;
      return false;
    }
    fresh_ = true;
  }
  if (!context_->makeCurrent(window_)) {
    // A lost context is made afresh at the next present.
    if (!context_->isValid()) DropContext();
    error_ = "the context cannot be made current";
    return false;
  }
  if (!renderer_.Ready()) {
    renderer_name_ = ContextRenderer(context_.get());
    if (!renderer_.Create()) {
      error_ = renderer_.Error();
      failed_ = true;
      context_->doneCurrent();
      return false;
    }
    fresh_ = true;
  }
  return true;
}

void GlPresenter::Take(const PresentFrame& frame) {
  const bool all = frame.full || fresh_;
  placement_ = PlacementOf(frame);
  if (frame.surface) {
    // Read before uploading: a change made meanwhile goes up next time.
    const uint32_t changes = frame.surface->ChangeCount();
    if (!all && frame.ChangedKnown() && frame.surface == uploaded_surface_ &&
        changes != uploaded_changes_) {
      // Only the strips that changed since the last upload go to the card.
      renderer_.UploadSurfaceParts(*frame.surface, frame.changed.Rects(frame.surface->Height()));
      uploaded_changes_ = changes;
    } else if (all || frame.surface != uploaded_surface_ || changes != uploaded_changes_) {
      renderer_.UploadSurface(*frame.surface);
      uploaded_surface_ = frame.surface;
      uploaded_changes_ = changes;
    }
  }
  // Versions are never 0, so asking against 0 always copies.
  if (frame.device && frame.device->SnapshotIfChanged(all ? 0 : table_.version, &table_))
    renderer_.UploadTable(table_);
  fresh_ = false;
}

void GlPresenter::Finish(bool took) {
  // Without a take the textures may be older than the screen: nothing new.
  if (!took || !context_) return;
  context_->functions()->glBindFramebuffer(GL_FRAMEBUFFER, context_->defaultFramebufferObject());
  renderer_.Draw(width_, height_, placement_);
  context_->swapBuffers(window_);
}

std::optional<PresenterKind> ForcedPresenter(const char* value) {
  if (!value) return std::nullopt;
  const std::string_view v(value);
  if (v == "gl") return PresenterKind::Gl;
  if (v == "cpu") return PresenterKind::Cpu;
  return std::nullopt;
}

bool IsSoftwareRenderer(std::string_view renderer) {
  std::string lower(renderer);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  // Mesa's (zink names the Vulkan driver it runs on, lavapipe among them),
  // Google's, and the old Xlib and Windows fallbacks.
  for (const char* soft : {"llvmpipe", "softpipe", "swrast", "software rasterizer", "lavapipe",
                           "swiftshader", "mesa x11", "gdi generic"})
    if (lower.find(soft) != std::string::npos) return true;
  return lower.empty();
}

namespace {

PresenterChoice Probe() {
  PresenterChoice choice;
  QOffscreenSurface surface;
  surface.create();
  QOpenGLContext context;
  if (!surface.isValid() || !context.create() || !context.makeCurrent(&surface)) {
    choice.reason = "no OpenGL context";
    return choice;
  }
  choice.renderer = ContextRenderer(&context);
  const std::string unsuitable = Unsuitable(&context);
  context.doneCurrent();
  if (!unsuitable.empty()) {
    choice.reason = unsuitable;
  } else if (IsSoftwareRenderer(choice.renderer)) {
    choice.reason = "software renderer";
  } else {
    choice.kind = PresenterKind::Gl;
    choice.reason = "hardware renderer";
  }
  return choice;
}

}  // namespace

std::optional<bool> ServerOffersDirectRendering() {
  auto* display = static_cast<Display*>(X11Display());
  if (!display) return std::nullopt;  // not X11: only a probe can tell
  // Mesa's drivers come through DRI3 or DRI2, NVIDIA's through its own GLX.
  for (const char* name : {"DRI3", "DRI2", "NV-GLX"}) {
    int opcode = 0, event = 0, error = 0;
    if (XQueryExtension(display, name, &opcode, &event, &error)) return true;
  }
  return false;
}

PresenterChoice ChoosePresenter() {
  if (const auto forced = ForcedPresenter(std::getenv("MORVA_PRESENTER"))) {
    PresenterChoice choice;
    choice.kind = *forced;
    choice.reason = "MORVA_PRESENTER";
    return choice;
  }
  if (!qGuiApp) {
    // Not kept: the application may come later.
    PresenterChoice choice;
    choice.reason = "no application to probe in";
    return choice;
  }
  // Loading a GL driver to make a context costs tens of milliseconds before
  // the first frame: an X server that offers no direct rendering has no
  // graphics card behind it, and is not asked (MORVA_PRESENTER=probe asks).
  const char* env = std::getenv("MORVA_PRESENTER");
  const bool always_probe = env && std::string_view(env) == "probe";
  if (!always_probe && ServerOffersDirectRendering() == false) {
    PresenterChoice choice;
    choice.reason = "no direct rendering on this X server";
    return choice;
  }
  // One probe a process.
  static const PresenterChoice probed = Probe();
  return probed;
}

}  // namespace morva::saverhost
