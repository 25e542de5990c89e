/*
 * A plug-in that forgets to export DoClose. The saver refuses it: the
 * settings program says which entry point is missing, and the display that
 * names it does not load. Everything else here is in order.
 *
 * Build:  cc -std=c99 -shared -fPIC -O2 -I sdk -o no_close.so sdk/examples/no_close.c
 */
#include <morva_plugin.h>

MORVA_PLUGIN_DEFINE_VERSION();

static MorvaDefinePluginControl define_control;
static MorvaGetModuleDC get_dc;
static MorvaGetModuleWidth get_width;
static MorvaGetModuleHeight get_height;
static const MorvaDrawInterface* draw;
static int32_t colour;

void RegisterCallbacks(MorvaIsRunning IsRunning, MorvaDefinePluginControl DefinePluginControl,
                       MorvaIsControlLive IsControlLive, MorvaEvaluateControl EvaluateControl,
                       MorvaEvaluateControlReal EvaluateControlReal,
                       MorvaStartControls StartControls, MorvaGetControlValue GetControlValue,
                       MorvaGetModuleDC GetModuleDC, MorvaGetModuleWidth GetModuleWidth,
                       MorvaGetModuleHeight GetModuleHeight, const MorvaDrawInterface* drawing) {
  (void)IsRunning;
  (void)IsControlLive;
  (void)EvaluateControl;
  (void)EvaluateControlReal;
  (void)StartControls;
  (void)GetControlValue;
  define_control = DefinePluginControl;
  get_dc = GetModuleDC;
  get_width = GetModuleWidth;
  get_height = GetModuleHeight;
  draw = drawing;
}

int32_t DoPreInitializeControls(MorvaModuleRecord* r) {
  define_control(r, 0, "Size", 1, 100, 1, 100, 10, MORVA_SOURCE_SET, 5, 0);
  return 0;
}

int32_t DoPreInitialize(MorvaModuleRecord* r) {
  (void)r;
  return 0;
}

int32_t DoInitialize(MorvaModuleRecord* r) {
  (void)r;
  colour = 0;
  return 0;
}

int32_t DoDrawFrame(MorvaModuleRecord* r) {
  MorvaRect box = {0, 0, get_width(r) / 2, get_height(r) / 2};
  draw->FillRect(get_dc(r), box, MORVA_PALETTE_INDEX(colour));
  colour = (colour + 1) % 236;
  return 0;
}

/* DoClose is missing on purpose. */
