/*
 * Mystify: a few four-cornered shapes whose corners bounce around the
 * screen, drawn as smooth closed curves (or straight outlines) with a fading
 * trail. The oldest outline of each trail is erased by drawing it again in
 * black, so nothing is ever read back from the screen.
 *
 * Build:  cc -std=c99 -shared -fPIC -O2 -I sdk -o mystify.so sdk/examples/mystify.c
 */
#define _POSIX_C_SOURCE 200809L
#include <morva_plugin.h>
#include <string.h>
#include <time.h>

/* Animates up to four shapes, each a ring of past outlines, through the saver's callbacks and
   drawing table, which RegisterCallbacks stores in two file-level variables.
   DoPreInitializeControls defines the settings, and DoInitialize copies those fixed for a run into
   one shared state and scatters the corners. DoDrawFrame then erases the oldest outline of each
   shape, moves the corners and draws the new outline in its place. When the run's time is up, it
   calls DoInitialize itself to begin afresh. Registration has to come first, because the other
   steps call through the stored pointers. */
MORVA_PLUGIN_DEFINE_VERSION();

enum {
  kSlotShapes = 0,
  kSlotSpeed = 1,
  kSlotTrail = 2,
  kSlotPenWidth = 3,
  kSlotColourStep = 4,
  kSlotCurves = 5,
  kSlotDuration = 8
};

#define MAX_SHAPES 4
#define MAX_TRAIL 64
#define CORNERS 4
/* Palette entries 0 to 235 are the ones open to drawing, so colours sweep between 0 and this
   value. */
#define LAST_COLOUR 235

static MorvaHostCallbacks host;
static const MorvaDrawInterface* draw;

typedef struct Outline {
  MorvaPoint corner[CORNERS];
  /* Kept per outline because the pen width can change between drawing and erasing. */
  int32_t width;
  int32_t drawn; /* 0 until the slot holds an outline on screen */
} Outline;

typedef struct Shape {
  /* Positions are fractional so that slow corners still advance; they are cut to pixels only when
     an outline is stored. */
  double x[CORNERS], y[CORNERS];
  double dx[CORNERS], dy[CORNERS];
  int32_t colour;
  /* Either 1 or -1; flips when the colour reaches an end of the palette range. */
  int32_t colourDirection;
  Outline trail[MAX_TRAIL];
  int32_t next; /* ring index of the outline drawn next */
} Shape;

/* One instance per process, like every module. */
static struct {
  Shape shape[MAX_SHAPES];
  int32_t shapes;
  /* Ring slots in use, 1 to MAX_TRAIL; DoDrawFrame takes next modulo this, so it must not be 0. */
  int32_t trail;
  /* Fixed between restarts, so an outline is erased in the same form, curve or polyline, in which
     it was drawn. */
  int32_t curves;
  double restartAt;
  uint32_t seed;
} state;

/* Linear congruential step that relies on unsigned wraparound. The result, 0 to 32767, comes from
   the upper bits because the low bits of such a generator repeat quickly. */
static uint32_t NextRandom(void) {
  state.seed = state.seed * 1103515245u + 12345u;
  return (state.seed >> 16) & 0x7FFFu;
}

static double Random01(void) { return (double)NextRandom() / 32767.0; }

/* Monotonic time, so setting the system clock neither hastens nor delays a restart. */
static double Seconds(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

static int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

/* A control this module follows frame by frame. */
static int32_t Live(MorvaModuleRecord* record, int32_t slot) {
  return host.IsControlLive(record, slot) ? host.EvaluateControl(record, slot)
                                          : host.GetControlValue(record, slot);
}

void RegisterCallbacks(MorvaIsRunning IsRunning, MorvaDefinePluginControl DefinePluginControl,
                       MorvaIsControlLive IsControlLive, MorvaEvaluateControl EvaluateControl,
                       MorvaEvaluateControlReal EvaluateControlReal,
                       MorvaStartControls StartControls, MorvaGetControlValue GetControlValue,
                       MorvaGetModuleDC GetModuleDC, MorvaGetModuleWidth GetModuleWidth,
                       MorvaGetModuleHeight GetModuleHeight, const MorvaDrawInterface* drawing) {
  host.IsRunning = IsRunning;
  host.DefinePluginControl = DefinePluginControl;
  host.IsControlLive = IsControlLive;
  host.EvaluateControl = EvaluateControl;
  host.EvaluateControlReal = EvaluateControlReal;
  host.StartControls = StartControls;
  host.GetControlValue = GetControlValue;
  host.GetModuleDC = GetModuleDC;
  host.GetModuleWidth = GetModuleWidth;
  host.GetModuleHeight = GetModuleHeight;
  draw = drawing;
}

int32_t DoPreInitializeControls(MorvaModuleRecord* r) {
  /* record, slot, name, min, max, range low, range high, default, source, sense, dynamic */
  host.DefinePluginControl(r, kSlotShapes, "Shapes", 1, MAX_SHAPES, 1, MAX_SHAPES, 2,
                           MORVA_SOURCE_RANDOM, 5, 0);
  /* The controls with a last argument of 1 are reread each frame through Live; the others are read
     only in DoInitialize. */
  host.DefinePluginControl(r, kSlotSpeed, "Speed", 1, 30, 3, 14, 7, MORVA_SOURCE_OSCILLATE, 2, 1);
  host.DefinePluginControl(r, kSlotTrail, "Trail Length", 1, MAX_TRAIL, 8, 40, 24,
                           MORVA_SOURCE_SET, 5, 0);
  host.DefinePluginControl(r, kSlotPenWidth, "Pen Width", 1, 9, 1, 5, 1, MORVA_SOURCE_VOLUME, 8, 1);
  host.DefinePluginControl(r, kSlotColourStep, "Colour Step", 1, 16, 1, 6, 2,
                           MORVA_SOURCE_SET, 5, 1);
  host.DefinePluginControl(r, kSlotCurves, "Curves", 0, 1, 0, 1, 1, MORVA_SOURCE_RANDOM, 5, 0);
  host.DefinePluginControl(r, kSlotDuration, "Duration", 5, 600, 20, 120, 60, MORVA_SOURCE_SET, 5,
                           0);
  return 0;
}

int32_t DoPreInitialize(MorvaModuleRecord* r) {
  (void)r;
  return 0;
}

int32_t DoInitialize(MorvaModuleRecord* r) {
  int32_t w = host.GetModuleWidth(r), h = host.GetModuleHeight(r);
  if (w < 1) w = 1;
  if (h < 1) h = 1;
  /* Must precede the reads below, since it draws the random controls anew and puts the results
     into Value. */
  host.StartControls(r);
  state.seed ^= (uint32_t)(Seconds() * 1000.0);
  state.shapes = Clamp(host.GetControlValue(r, kSlotShapes), 1, MAX_SHAPES);
  state.trail = Clamp(host.GetControlValue(r, kSlotTrail), 1, MAX_TRAIL);
  state.curves = host.GetControlValue(r, kSlotCurves) != 0;
  state.restartAt = Seconds() + Clamp(host.GetControlValue(r, kSlotDuration), 1, 3600);
  /* Marks each ring slot as empty and sets next to 0, which keeps it inside the ring even if the
     new trail is shorter. */
  memset(state.shape, 0, sizeof state.shape);
  for (int32_t s = 0; s < state.shapes; ++s) {
    Shape* sh = &state.shape[s];
    for (int c = 0; c < CORNERS; ++c) {
      sh->x[c] = Random01() * (w - 1);
      sh->y[c] = Random01() * (h - 1);
      /* Maps 0..1 to a velocity of -1..1 per axis, which Move multiplies by the speed. */
      sh->dx[c] = (Random01() - 0.5) * 2.0;
      sh->dy[c] = (Random01() - 0.5) * 2.0;
    }
    sh->colour = (int32_t)(NextRandom() % (LAST_COLOUR + 1));
    sh->colourDirection = 1;
  }
  return 0;
}

static void DrawOutline(MorvaDc* dc, const Outline* o, MorvaColour colour) {
  draw->SetPen(dc, MORVA_PEN_SOLID, o->width, colour);
  if (state.curves) {
    /* Two cubic pieces, mirrored at the joins so the closed curve is smooth. */
    const MorvaPoint* p = o->corner;
    MorvaPoint pts[7];
    pts[0] = p[0];
    pts[1] = p[1];
    pts[2] = p[2];
    pts[3] = p[3];
    /* Reflecting p[2] through p[3], and below p[1] through p[0], lines up the tangents at both
       joins. With p[2] = (10, 0) and p[3] = (20, 10), this control point is (30, 20). */
    pts[4].x = 2 * p[3].x - p[2].x;
    pts[4].y = 2 * p[3].y - p[2].y;
    pts[5].x = 2 * p[0].x - p[1].x;
    pts[5].y = 2 * p[0].y - p[1].y;
    pts[6] = p[0];
    draw->PolyBezier(dc, pts, 7);
  } else {
    MorvaPoint pts[CORNERS + 2];
    memcpy(pts, o->corner, sizeof o->corner);
    pts[CORNERS] = o->corner[0];
    pts[CORNERS + 1] = o->corner[1]; /* a polyline leaves its last point unlit */
    draw->Polyline(dc, pts, CORNERS + 2);
  }
}

/* Advances each corner and reflects it at the edges, keeping the overshoot. At w = 1920 the limit
   is 1919, so an x of 1925 becomes 3838 - 1925 = 1913 and dx changes sign. */
static void Move(Shape* sh, double speed, int32_t w, int32_t h) {
  for (int c = 0; c < CORNERS; ++c) {
    sh->x[c] += sh->dx[c] * speed;
    sh->y[c] += sh->dy[c] * speed;
    if (sh->x[c] < 0) { sh->x[c] = -sh->x[c]; sh->dx[c] = -sh->dx[c]; }
    if (sh->y[c] < 0) { sh->y[c] = -sh->y[c]; sh->dy[c] = -sh->dy[c]; }
    if (sh->x[c] > w - 1) { sh->x[c] = 2.0 * (w - 1) - sh->x[c]; sh->dx[c] = -sh->dx[c]; }
    if (sh->y[c] > h - 1) { sh->y[c] = 2.0 * (h - 1) - sh->y[c]; sh->dy[c] = -sh->dy[c]; }
  }
}

int32_t DoDrawFrame(MorvaModuleRecord* r) {
  MorvaDc* dc = host.GetModuleDC(r);
  const int32_t w = host.GetModuleWidth(r), h = host.GetModuleHeight(r);
  if (w < 2 || h < 2) return MORVA_YIELD_FRAME;
  if (Seconds() >= state.restartAt) {
    DoInitialize(r);
    return 0;
  }
  /* The live controls are read once per frame, ahead of the loop, because evaluating one advances
     its phase; reading them per shape would make them run faster with more shapes. Speed 7 gives a
     factor of 3.5 pixels. */
  const double speed = Clamp(Live(r, kSlotSpeed), 1, 30) * 0.5;
  const int32_t width = Clamp(Live(r, kSlotPenWidth), 1, 9);
  const int32_t step = Clamp(Live(r, kSlotColourStep), 1, 16);

  /* Erasing depends on copy mode: under xor, drawing in black would leave the old outline
     standing. */
  draw->SetMix(dc, MORVA_MIX_COPY);
  for (int32_t s = 0; s < state.shapes; ++s) {
    Shape* sh = &state.shape[s];
    /* The slot about to be reused holds the oldest outline once the ring is full. With a trail of
       24, an outline is erased 24 drawn frames after it appeared. */
    Outline* o = &sh->trail[sh->next];
    if (o->drawn) DrawOutline(dc, o, MORVA_BLACK);

    Move(sh, speed, w, h);
    for (int c = 0; c < CORNERS; ++c) {
      o->corner[c].x = (int32_t)sh->x[c];
      o->corner[c].y = (int32_t)sh->y[c];
    }
    o->width = width;
    o->drawn = 1;
    DrawOutline(dc, o, MORVA_PALETTE_INDEX(sh->colour));

    sh->colour += step * sh->colourDirection;
    /* With step 2, colour 234 goes to 236, is clamped to 235 and turns back to 233 next time. A
       step of at least 1 is needed to leave the end again. */
    if (sh->colour >= LAST_COLOUR || sh->colour <= 0) {
      sh->colour = Clamp(sh->colour, 0, LAST_COLOUR);
      sh->colourDirection = -sh->colourDirection;
    }
    sh->next = (sh->next + 1) % state.trail;
  }
  draw->SetPen(dc, MORVA_PEN_SOLID, 0, MORVA_BLACK);
  return 0;
}

int32_t DoClose(MorvaModuleRecord* r) {
  (void)r;
  /* Shapes live in static storage, so there is nothing to free. */
  memset(state.shape, 0, sizeof state.shape);
  return 0;
}
