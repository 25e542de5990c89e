/* A plug-in for the host's tests. Built in many variants: each macro leaves
 * out one export or makes one entry fault. TestPluginState() lets a test see
 * what the host did to it. */
#include <morva_plugin.h>
#include <stddef.h>
#include <stdint.h>

/* One static instance holds everything, zeroed at load and never reset here. The counters
   therefore add up over the library's whole life, and a test that reuses a loaded copy has to
   compare against earlier values. */
typedef struct TestPluginState {
  int32_t registered;
  MorvaHostCallbacks callbacks;
  const MorvaDrawInterface* draw;
  /* Indexed by the order of the define calls, not by slot: entry 4 holds the result for slot 29. */
  int32_t defineResults[6];
  int32_t defineControlsCalls;
  int32_t preInitializeCalls;
  int32_t initializeCalls;
  int32_t drawCalls;
  int32_t closeCalls;
  int32_t aboutCalls;
  int32_t drawResult;   /* what DoDrawFrame returns */
  int32_t faultOnDraw;  /* DoDrawFrame faults on this call (1-based); 0 never */
  int32_t runningSeen;  /* IsRunning() at the last DoDrawFrame */
} TestPluginState;

static TestPluginState state = {0};

/* Hands out the live state, not a copy, so a test can also set drawResult or faultOnDraw before
   the next frame. */
MORVA_PLUGIN_EXPORT TestPluginState* TestPluginStateOf(void) { return &state; }

/* Read through a volatile pointer so no compiler sees the bad address. */
static volatile int* volatile bad_address = (int*)(uintptr_t)16;
void TestPluginFault(void);
void TestPluginFault(void) { *bad_address = 1; }

#ifndef OMIT_VERSION
MORVA_PLUGIN_EXPORT int32_t MorvaPluginInterfaceVersion(void) {
#ifdef FAULT_VERSION
  TestPluginFault();
#endif
#ifdef REPORT_VERSION
  return REPORT_VERSION;
#else
  return MORVA_PLUGIN_INTERFACE_VERSION;
#endif
}
#endif

#ifndef OMIT_REGISTER
void RegisterCallbacks(MorvaIsRunning IsRunning, MorvaDefinePluginControl DefinePluginControl,
                       MorvaIsControlLive IsControlLive, MorvaEvaluateControl EvaluateControl,
                       MorvaEvaluateControlReal EvaluateControlReal,
                       MorvaStartControls StartControls, MorvaGetControlValue GetControlValue,
                       MorvaGetModuleDC GetModuleDC, MorvaGetModuleWidth GetModuleWidth,
                       MorvaGetModuleHeight GetModuleHeight, const MorvaDrawInterface* draw) {
#ifdef FAULT_REGISTER
  /* Faults before anything is stored, so registered is still 0 and the callbacks are still null
     afterwards. */
  TestPluginFault();
#endif
  ++state.registered;
  state.callbacks.IsRunning = IsRunning;
  state.callbacks.DefinePluginControl = DefinePluginControl;
  state.callbacks.IsControlLive = IsControlLive;
  state.callbacks.EvaluateControl = EvaluateControl;
  state.callbacks.EvaluateControlReal = EvaluateControlReal;
  state.callbacks.StartControls = StartControls;
  state.callbacks.GetControlValue = GetControlValue;
  state.callbacks.GetModuleDC = GetModuleDC;
  state.callbacks.GetModuleWidth = GetModuleWidth;
  state.callbacks.GetModuleHeight = GetModuleHeight;
  state.draw = draw;
}
#endif

#ifndef OMIT_CONTROLS
int32_t DoPreInitializeControls(MorvaModuleRecord* r) {
  /* Counted ahead of the fault, so a test can tell an entry that faulted from one that was not
     called. */
  ++state.defineControlsCalls;
#ifdef FAULT_CONTROLS
  TestPluginFault();
#endif
  /* Null until RegisterCallbacks has run, so registration has to come first. */
  MorvaDefinePluginControl define = state.callbacks.DefinePluginControl;
  /* The calls mix ordinary slots with edge cases: the strength slot, 30 and -1 just outside 0 to
     29, and a null name. Each result is only recorded, and the entry returns 0 even if some are
     refused. */
  state.defineResults[0] = define(r, 0, "Alpha", 0, 100, 10, 90, 50, MORVA_SOURCE_OSCILLATE, 4, 1);
  state.defineResults[1] = define(r, MORVA_STRENGTH_SLOT, "Mine", 0, 5, 0, 5, 3, 0, 5, 0);
  state.defineResults[2] = define(r, 30, "Beyond", 0, 5, 0, 5, 3, 0, 5, 0);
  state.defineResults[3] = define(r, -1, "Before", 0, 5, 0, 5, 3, 0, 5, 0);
  state.defineResults[4] = define(r, 29, "Last", -5, 5, -5, 5, 2, MORVA_SOURCE_SET, 5, 0);
  state.defineResults[5] = define(r, 3, NULL, 0, 1, 0, 1, 1, MORVA_SOURCE_SET, 5, 0);
  return 0;
}
#endif

#ifndef OMIT_PREINIT
int32_t DoPreInitialize(MorvaModuleRecord* r) {
  (void)r;
  ++state.preInitializeCalls;
  return 0;
}
#endif

#ifndef OMIT_INIT
int32_t DoInitialize(MorvaModuleRecord* r) {
  ++state.initializeCalls;
  state.callbacks.StartControls(r);
  return 0;
}
#endif

#ifndef OMIT_DRAW
int32_t DoDrawFrame(MorvaModuleRecord* r) {
  ++state.drawCalls;
#ifdef FAULT_DRAW
  /* In this variant 0 selects the third frame: calls 1 and 2 draw, call 3 faults. A nonzero value
     set by the test beforehand is kept. */
  if (state.faultOnDraw == 0) state.faultOnDraw = 3;
#endif
  /* Equality makes the fault happen once, so a fourth call would draw again. It comes before
     runningSeen is written, which keeps the previous frame's value. */
  if (state.faultOnDraw && state.drawCalls == state.faultOnDraw) TestPluginFault();
  state.runningSeen = state.callbacks.IsRunning();
  MorvaDc* dc = state.callbacks.GetModuleDC(r);
  MorvaRect box = {0, 0, 2, 2};
  state.draw->FillRect(dc, box, MORVA_PALETTE_INDEX(5));
  return state.drawResult;
}
#endif

#ifndef OMIT_CLOSE
int32_t DoClose(MorvaModuleRecord* r) {
  (void)r;
  ++state.closeCalls;
  return 0;
}
#endif

#ifdef WITH_ABOUT
int32_t DoAbout(MorvaModuleRecord* r) {
  (void)r;
  ++state.aboutCalls;
  return 0;
}
#endif
