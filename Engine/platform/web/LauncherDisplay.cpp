// Kept apart from the toolkit's files: the X headers define names (None,
// Bool, Status) that clash with its headers.
#include "platform/web/LauncherDisplay.h"

#include <X11/Xlib.h>

namespace WebLauncher {

XDisplayConnection::XDisplayConnection() : mpDisplay(XOpenDisplay(nullptr)) {}

XDisplayConnection::~XDisplayConnection()
{
    if (mpDisplay != nullptr)
        XCloseDisplay(static_cast<Display*>(mpDisplay));
}

} // namespace WebLauncher
