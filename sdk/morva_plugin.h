/*
 * Morva plug-in interface.
 *
 * A plug-in is a shared object ("*.so") in the saver's plug-in folder. It is
 * driven like a built-in drawing module: the saver hands each entry point a
 * pointer to the plug-in's module record, and the plug-in reaches the saver
 * only through the callbacks and the drawing interface it is given at
 * registration, so it never links against the saver.
 *
 * Build one with a single command:
 *     cc -shared -fPIC -O2 -I sdk -o myplugin.so myplugin.c
 *
 * Plain C (C99 or later); also compiles as C++.
 */
#ifndef MORVA_PLUGIN_H
#define MORVA_PLUGIN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A plug-in reports the interface it was built for through
 * MorvaPluginInterfaceVersion (MORVA_PLUGIN_DEFINE_VERSION below defines it);
 * the saver refuses any other number. */
#define MORVA_PLUGIN_INTERFACE_VERSION 1

#define MORVA_CONTROL_SLOTS 30
#define MORVA_PATH_CHARS 260
#define MORVA_CONTROL_NAME_CHARS 32

/* Slot 9 belongs to the saver: "Strength", how often a frame draws the
 * module. DefinePluginControl refuses it. */
#define MORVA_STRENGTH_SLOT 9

/* DoDrawFrame returns this to let the saver move on to the next module. */
#define MORVA_YIELD_FRAME 42

/* Value sources of a control. 3 and up follow the sound. */
enum {
  MORVA_SOURCE_SET = 0,
  MORVA_SOURCE_RANDOM = 1,
  MORVA_SOURCE_OSCILLATE = 2,
  MORVA_SOURCE_VOLUME = 3,
  MORVA_SOURCE_LEFT = 4,
  MORVA_SOURCE_RIGHT = 5,
  MORVA_SOURCE_FIRST_BAND = 6 /* band b is 6 + b, up to 21 */
};

/* Opaque handles. */
typedef struct MorvaDc MorvaDc;
typedef struct MorvaPaletteRecord MorvaPaletteRecord;

typedef struct MorvaModuleRecord MorvaModuleRecord;
typedef int32_t (*MorvaModuleEntry)(MorvaModuleRecord* record);

/* The module record. Its layout is fixed: the saver shares it with every
 * plug-in. Per-slot fields are arrays, one array after the other. */
struct MorvaModuleRecord {
  const char* Name;
  int32_t SettingsPage;
  int32_t Width;
  int32_t Height;
  MorvaDc* Dc;
  MorvaPaletteRecord* Palette;
  MorvaModuleRecord* Host; /* first record of the saver's module table */
  char Path[MORVA_PATH_CHARS];
  char PluginPath[MORVA_PATH_CHARS];

  int32_t Defined[MORVA_CONTROL_SLOTS];
  char ControlName[MORVA_CONTROL_SLOTS][MORVA_CONTROL_NAME_CHARS];
  int32_t RegistryIndex[MORVA_CONTROL_SLOTS];
  int32_t Source[MORVA_CONTROL_SLOTS];
  int32_t DefaultSource[MORVA_CONTROL_SLOTS];
  int32_t Value[MORVA_CONTROL_SLOTS];
  int32_t DefaultValue[MORVA_CONTROL_SLOTS];
  int32_t RangeLo[MORVA_CONTROL_SLOTS];
  int32_t RangeHi[MORVA_CONTROL_SLOTS];
  int32_t DefaultRangeLo[MORVA_CONTROL_SLOTS];
  int32_t DefaultRangeHi[MORVA_CONTROL_SLOTS];
  int32_t Min[MORVA_CONTROL_SLOTS];
  int32_t Max[MORVA_CONTROL_SLOTS];
  int32_t Sense[MORVA_CONTROL_SLOTS];
  int32_t DefaultSense[MORVA_CONTROL_SLOTS];
  float Phase[MORVA_CONTROL_SLOTS];
  int32_t DynamicAllowed[MORVA_CONTROL_SLOTS];

  MorvaModuleEntry DoPreInitializeControls;
  MorvaModuleEntry DoDrawFrame;
  MorvaModuleEntry DoPreInitialize;
  MorvaModuleEntry DoInitialize;
  MorvaModuleEntry DoClose;
  MorvaModuleEntry DoAbout;
};

/* ---- callbacks, in the order RegisterCallbacks receives them ----
 * Slots are 0..29. Only DefinePluginControl checks the slot; the others give
 * 0 for a slot outside that range. */

/* 1 while a run is in progress; a plug-in's own threads stop when it is 0. */
typedef int32_t (*MorvaIsRunning)(void);
/* Defines a control. 0 and no change for slot 9 and slots outside 0..29,
 * else 1. The name is copied (at most 31 characters). */
typedef int32_t (*MorvaDefinePluginControl)(MorvaModuleRecord* record, int32_t slot,
                                            const char* name, int32_t min, int32_t max,
                                            int32_t rangeLo, int32_t rangeHi,
                                            int32_t defaultValue, int32_t defaultSource,
                                            int32_t defaultSense, int32_t dynamicAllowed);
/* 1 when the slot's source changes while the saver runs (oscillation, or
 * sound while the player plays): worth re-evaluating every frame. */
typedef int32_t (*MorvaIsControlLive)(MorvaModuleRecord* record, int32_t slot);
/* The slot's source evaluated now, truncated toward zero; advances its
 * phase. Does not store the result in Value. */
typedef int32_t (*MorvaEvaluateControl)(MorvaModuleRecord* record, int32_t slot);
/* The same without truncation. */
typedef double (*MorvaEvaluateControlReal)(MorvaModuleRecord* record, int32_t slot);
/* Draws the random controls anew and evaluates the moving ones into Value;
 * call it from DoInitialize. The result means nothing. */
typedef int32_t (*MorvaStartControls)(MorvaModuleRecord* record);
/* The slot's Value. */
typedef int32_t (*MorvaGetControlValue)(MorvaModuleRecord* record, int32_t slot);
/* The device context to draw on (the record's Dc). */
typedef MorvaDc* (*MorvaGetModuleDC)(MorvaModuleRecord* record);
/* Size of the drawing area in pixels. */
typedef int32_t (*MorvaGetModuleWidth)(MorvaModuleRecord* record);
typedef int32_t (*MorvaGetModuleHeight)(MorvaModuleRecord* record);

/* The ten callbacks gathered, for a plug-in that wants to keep them in one
 * place. */
typedef struct MorvaHostCallbacks {
  MorvaIsRunning IsRunning;
  MorvaDefinePluginControl DefinePluginControl;
  MorvaIsControlLive IsControlLive;
  MorvaEvaluateControl EvaluateControl;
  MorvaEvaluateControlReal EvaluateControlReal;
  MorvaStartControls StartControls;
  MorvaGetControlValue GetControlValue;
  MorvaGetModuleDC GetModuleDC;
  MorvaGetModuleWidth GetModuleWidth;
  MorvaGetModuleHeight GetModuleHeight;
} MorvaHostCallbacks;

/* ---- drawing ----
 * The saver draws on an 8-bit palette device. Draw with palette entries
 * 0..235 (MORVA_PALETTE_INDEX) or black: the saver's palette thread gives
 * the entries their colours and animates them. Coordinates are pixels;
 * right and bottom edges of rectangles are exclusive. Everything is clipped
 * to the drawing area. */

typedef uint32_t MorvaColour;
#define MORVA_PALETTE_INDEX(n) ((MorvaColour)(0x01000000u | ((uint32_t)(n)&0xFFFFu)))
#define MORVA_RGB(r, g, b) \
  ((MorvaColour)(((uint32_t)(r)&0xFFu) | (((uint32_t)(g)&0xFFu) << 8) | (((uint32_t)(b)&0xFFu) << 16)))
#define MORVA_BLACK ((MorvaColour)0x000000u)
#define MORVA_WHITE ((MorvaColour)0xFFFFFFu)
/* GetPixel outside the drawing area or the clip. */
#define MORVA_INVALID_COLOUR ((MorvaColour)0xFFFFFFFFu)

typedef struct MorvaPoint {
  int32_t x;
  int32_t y;
} MorvaPoint;

typedef struct MorvaRect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
} MorvaRect;

enum { MORVA_PEN_SOLID = 0, MORVA_PEN_NULL = 1 };
enum { MORVA_BRUSH_SOLID = 0, MORVA_BRUSH_HOLLOW = 1 };
/* How pen and brush pixels combine with what is there: copy, invert the
 * destination (entry n becomes 235 - n, black becomes white), or xor. */
enum { MORVA_MIX_COPY = 0, MORVA_MIX_NOT = 1, MORVA_MIX_XOR = 2 };
enum { MORVA_FILL_ALTERNATE = 0, MORVA_FILL_WINDING = 1 };
/* Rectangle operations without a source. */
enum {
  MORVA_PATTERN_BLACKNESS = 0,
  MORVA_PATTERN_WHITENESS = 1,
  MORVA_PATTERN_DEST_INVERT = 2,
  MORVA_PATTERN_COPY = 3, /* the brush */
  MORVA_PATTERN_INVERT = 4 /* brush xor destination */
};
/* Copies of one part of the drawing area onto another. */
enum {
  MORVA_COPY_SRC = 0,
  MORVA_COPY_SRC_INVERT = 1, /* xor */
  MORVA_COPY_SRC_AND = 2,
  MORVA_COPY_SRC_PAINT = 3, /* or */
  MORVA_COPY_NOT_SRC = 4
};

/* Every function accepts a null or unknown-to-the-operation argument
 * without harm; functions that can fail return 0 then, 1 on success. */
typedef struct MorvaDrawInterface {
  uint32_t size; /* sizeof(MorvaDrawInterface) at the saver; functions are only ever appended */

  /* State. The pen outlines, the brush fills. Width 0 or 1 is one pixel. */
  int32_t (*SetPen)(MorvaDc* dc, int32_t style, int32_t width, MorvaColour colour);
  int32_t (*SetBrush)(MorvaDc* dc, int32_t style, MorvaColour colour);
  /* Each returns the mode it replaced (-1 for a bad argument). */
  int32_t (*SetMix)(MorvaDc* dc, int32_t mix);
  int32_t (*SetFillMode)(MorvaDc* dc, int32_t mode);

  /* Lines and shapes. LineTo draws up to, not including, the point and
   * moves there. Polyline leaves its last point unlit. PolyBezier takes
   * 3n + 1 points. */
  void (*MoveTo)(MorvaDc* dc, int32_t x, int32_t y);
  void (*LineTo)(MorvaDc* dc, int32_t x, int32_t y);
  int32_t (*Polyline)(MorvaDc* dc, const MorvaPoint* points, int32_t count);
  int32_t (*Polygon)(MorvaDc* dc, const MorvaPoint* points, int32_t count);
  int32_t (*PolyBezier)(MorvaDc* dc, const MorvaPoint* points, int32_t count);
  void (*Rectangle)(MorvaDc* dc, MorvaRect rect);
  void (*Ellipse)(MorvaDc* dc, MorvaRect rect);

  /* Fills: a rectangle in one colour (no pen, no mix), the rectangle
   * operations above, inversion. */
  void (*FillRect)(MorvaDc* dc, MorvaRect rect, MorvaColour colour);
  void (*PatternBlt)(MorvaDc* dc, MorvaRect rect, int32_t op);
  void (*InvertRect)(MorvaDc* dc, MorvaRect rect);

  /* Copies within the drawing area; source and destination may overlap.
   * StretchArea mirrors for negative extents. */
  int32_t (*CopyArea)(MorvaDc* dc, int32_t dx, int32_t dy, int32_t width, int32_t height,
                      int32_t sx, int32_t sy, int32_t op);
  int32_t (*StretchArea)(MorvaDc* dc, int32_t dx, int32_t dy, int32_t dw, int32_t dh,
                         int32_t sx, int32_t sy, int32_t sw, int32_t sh, int32_t op);

  /* Pixels. GetPixel answers the colour as RGB; GetPaletteIndex the palette
   * entry 0..235 a pixel holds, -1 for black and the other fixed colours,
   * -2 outside the drawing area or the clip. */
  void (*SetPixel)(MorvaDc* dc, int32_t x, int32_t y, MorvaColour colour);
  MorvaColour (*GetPixel)(MorvaDc* dc, int32_t x, int32_t y);
  int32_t (*GetPaletteIndex)(MorvaDc* dc, int32_t x, int32_t y);

  /* Clipping. */
  void (*IntersectClipRect)(MorvaDc* dc, MorvaRect rect);
  void (*RemoveClip)(MorvaDc* dc);
} MorvaDrawInterface;

/* ---- exports ----
 * The saver binds these by name. Required: MorvaPluginInterfaceVersion,
 * DoDrawFrame, DoPreInitialize, DoInitialize, DoClose, RegisterCallbacks,
 * DoPreInitializeControls. Optional: DoAbout. Every entry is called on the
 * saver's drawing thread with the plug-in's own record. */

#if defined(_WIN32)
#define MORVA_PLUGIN_EXPORT __declspec(dllexport)
#elif defined(__GNUC__)
#define MORVA_PLUGIN_EXPORT __attribute__((visibility("default")))
#else
#define MORVA_PLUGIN_EXPORT
#endif

MORVA_PLUGIN_EXPORT int32_t MorvaPluginInterfaceVersion(void);
/* Receives the ten callbacks in the order above and the drawing interface.
 * Keep the pointers; they stay valid for the life of the process. */
MORVA_PLUGIN_EXPORT void RegisterCallbacks(MorvaIsRunning IsRunning,
                                           MorvaDefinePluginControl DefinePluginControl,
                                           MorvaIsControlLive IsControlLive,
                                           MorvaEvaluateControl EvaluateControl,
                                           MorvaEvaluateControlReal EvaluateControlReal,
                                           MorvaStartControls StartControls,
                                           MorvaGetControlValue GetControlValue,
                                           MorvaGetModuleDC GetModuleDC,
                                           MorvaGetModuleWidth GetModuleWidth,
                                           MorvaGetModuleHeight GetModuleHeight,
                                           const MorvaDrawInterface* draw);
/* Defines the controls with DefinePluginControl. */
MORVA_PLUGIN_EXPORT int32_t DoPreInitializeControls(MorvaModuleRecord* record);
/* Acquires what a run needs. */
MORVA_PLUGIN_EXPORT int32_t DoPreInitialize(MorvaModuleRecord* record);
/* Starts (or restarts) drawing: StartControls, then copy the values. */
MORVA_PLUGIN_EXPORT int32_t DoInitialize(MorvaModuleRecord* record);
/* Draws one small step and returns quickly; MORVA_YIELD_FRAME yields. */
MORVA_PLUGIN_EXPORT int32_t DoDrawFrame(MorvaModuleRecord* record);
/* Frees what DoPreInitialize and DoInitialize acquired. */
MORVA_PLUGIN_EXPORT int32_t DoClose(MorvaModuleRecord* record);
/* Shows something about the plug-in; optional. */
MORVA_PLUGIN_EXPORT int32_t DoAbout(MorvaModuleRecord* record);

/* Defines MorvaPluginInterfaceVersion; put it in exactly one source file. */
#define MORVA_PLUGIN_DEFINE_VERSION()                                   \
  MORVA_PLUGIN_EXPORT int32_t MorvaPluginInterfaceVersion(void) {       \
    return MORVA_PLUGIN_INTERFACE_VERSION;                              \
  }                                                                     \
  typedef int morva_plugin_version_defined_

#ifdef __cplusplus
}
#endif

#endif /* MORVA_PLUGIN_H */
