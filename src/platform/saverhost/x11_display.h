// The program's own X11 connection, for the few requests Qt has no call for.
#pragma once

namespace morva::saverhost {

// A Display*, or null when Qt does not run on X11.
void* X11Display();

}  // namespace morva::saverhost
