/*
 * Asks Qt for its X connection, giving null without an application object or on another platform.
 */
#include "platform/saverhost/x11_display.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

namespace morva::saverhost {

void* X11Display() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->display() : nullptr;
}

}  // namespace morva::saverhost
