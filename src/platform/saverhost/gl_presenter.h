// The GPU presenter: the 8-bit surface goes to the graphics card as a
// one-channel texture and the colour table as a 256 × 1 one, and a fragment
// shader looks every pixel's colour up, so a present costs the CPU no
// conversion. Desktop OpenGL 3.0 with GLSL 1.30: old enough for any desktop
// driver, and Mesa's software rasterisers take it too.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gfx/palette.h"
#include "platform/gfx/surface.h"
#include "platform/saverhost/window_presenter.h"

class QOpenGLContext;
class QOpenGLExtraFunctions;

namespace morva::saverhost {

// Where the picture goes in the target, as plain values: the surface itself
// is only read while it is uploaded.
struct GlPlacement {
  bool picture = false;  // false: all black
  bool scaled = false;
  int32_t source_x = 0, source_y = 0;
};
GlPlacement PlacementOf(const PresentFrame& frame);

// The drawing itself, in whatever context is current and into whatever
// framebuffer is bound, so a test can draw into a framebuffer object and
// read it back. The output equals gfx::ConvertToArgb (black where the
// surface does not reach) and gfx::ConvertScaledToArgb into gfx::FitInside's
// rectangle (black bars) pixel for pixel.
class GlIndexedRenderer {
 public:
  GlIndexedRenderer() = default;
  GlIndexedRenderer(const GlIndexedRenderer&) = delete;
  GlIndexedRenderer& operator=(const GlIndexedRenderer&) = delete;

  // In a current context. False, with Error() saying why, when the context
  // is not desktop OpenGL 3.0 or later or the shaders do not build.
  [[nodiscard]] bool Create();
  bool Ready() const { return program_ != 0; }
  // Frees the GL objects; the context they were made in must be current.
  // (Destroying the context frees them too.)
  void Release();
  // Forgets the GL objects without freeing them: their context has gone.
  void Abandon();

  // All of the surface's pixels. False when it is larger than a texture
  // may be; the picture is then black.
  bool UploadSurface(const gfx::Surface& surface);
  // Only `parts` of it (surface coordinates) over what was uploaded before;
  // the whole when its size is new.
  bool UploadSurfaceParts(const gfx::Surface& surface, const std::vector<gfx::Rect>& parts);
  void UploadTable(const gfx::DeviceTableSnapshot& table);
  // Fills the whole width × height target.
  void Draw(int32_t width, int32_t height, const GlPlacement& placement);

  const std::string& Error() const { return error_; }

 private:
  QOpenGLExtraFunctions* gl_ = nullptr;
  uint32_t program_ = 0, vertex_array_ = 0, indices_ = 0, table_ = 0;
  int32_t indices_width_ = 0, indices_height_ = 0;  // 0: no picture uploaded
  int32_t max_texture_ = 0;
  bool table_made_ = false;
  int mode_at_ = -1, height_at_ = -1, size_at_ = -1, source_at_ = -1, rect_at_ = -1;  // uniforms
  std::string error_;
};

// A WindowPresenter for a QWindow whose surface type is
// QSurface::OpenGLSurface, made (not necessarily shown) before this.
class GlPresenter : public WindowPresenter {
 public:
  explicit GlPresenter(QWindow* window);
  ~GlPresenter() override;

  void Resize(int32_t width, int32_t height) override;
  [[nodiscard]] bool Begin(const PresentFrame& frame) override;
  void Take(const PresentFrame& frame) override;
  void Finish(bool took) override;
  const char* Name() const override { return "gl"; }

  // True once this presenter can never show anything (no context for the
  // window, no OpenGL 3.0, the shaders do not build): the window needs
  // another presenter.
  bool Failed() const { return failed_; }
  // GL_RENDERER of the context, once one was made current.
  const std::string& Renderer() const { return renderer_name_; }
  const std::string& Error() const { return error_; }

 private:
  void DropContext();

  QWindow* window_;
  std::unique_ptr<QOpenGLContext> context_;
  GlIndexedRenderer renderer_;
  int32_t width_ = 0, height_ = 0;
  // What the textures hold, so unchanged pictures and tables are not sent.
  const gfx::Surface* uploaded_surface_ = nullptr;
  uint32_t uploaded_changes_ = 0;
  gfx::DeviceTableSnapshot table_;
  bool fresh_ = true;  // nothing uploaded in this context yet
  GlPlacement placement_;
  bool failed_ = false;
  std::string renderer_name_;
  std::string error_;
};

// Which presenter a window gets.
enum class PresenterKind { Cpu, Gl };

struct PresenterChoice {
  PresenterKind kind = PresenterKind::Cpu;
  // The probe's GL_RENDERER; empty when no context could be made or when
  // the choice was forced (nothing was probed).
  std::string renderer;
  std::string reason;  // for the log line
};

// MORVA_PRESENTER's value: "gl" or "cpu" force a presenter; anything else
// (or nothing) leaves the choice to ChoosePresenter.
std::optional<PresenterKind> ForcedPresenter(const char* value);
// Whether a GL_RENDERER string names a rasteriser that runs on the CPU,
// where the shader would be slower than converting in software.
bool IsSoftwareRenderer(std::string_view renderer);
// Whether the X server offers direct rendering (DRI3, DRI2 or NVIDIA's
// GLX); nothing when the display is not X11.
std::optional<bool> ServerOffersDirectRendering();
// MORVA_PRESENTER forces; otherwise an X server without direct rendering
// means the CPU one, and elsewhere (or with MORVA_PRESENTER=probe) a
// context made once on an offscreen surface tells: a hardware renderer
// with OpenGL 3.0 gets the GPU presenter, a software one (or none at all)
// the CPU one. Needs a QGuiApplication, on its thread.
PresenterChoice ChoosePresenter();

}  // namespace morva::saverhost
