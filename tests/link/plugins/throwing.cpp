// A plug-in written in C++ whose DoDrawFrame throws: the header compiles as
// C++, and an exception leaving the plug-in is contained like a fault.
#include <morva_plugin.h>

#include <stdexcept>

MORVA_PLUGIN_DEFINE_VERSION();

namespace {
MorvaDefinePluginControl g_define = nullptr;
}

void RegisterCallbacks(MorvaIsRunning, MorvaDefinePluginControl DefinePluginControl,
                       MorvaIsControlLive, MorvaEvaluateControl, MorvaEvaluateControlReal,
                       MorvaStartControls, MorvaGetControlValue, MorvaGetModuleDC,
                       MorvaGetModuleWidth, MorvaGetModuleHeight, const MorvaDrawInterface*) {
  g_define = DefinePluginControl;
}

int32_t DoPreInitializeControls(MorvaModuleRecord* r) {
  return g_define(r, 0, "Size", 1, 10, 1, 10, 5, MORVA_SOURCE_SET, 5, 0);
}
int32_t DoPreInitialize(MorvaModuleRecord*) { return 0; }
int32_t DoInitialize(MorvaModuleRecord*) { return 0; }
int32_t DoDrawFrame(MorvaModuleRecord*) { throw std::runtime_error("drawing went wrong"); }
int32_t DoClose(MorvaModuleRecord*) { return 0; }
