// Kept apart from the toolkit's files: the X headers define names (None,
// Bool, Status) that clash with its headers.
#include "platform/web/LauncherDisplay.h"

#include "platform/os/OsThread.h"

#include <X11/Xlib.h>

namespace WebLauncher {

namespace {

bool OpenDisplay(void* connection)
{
    void*& display = *static_cast<void**>(connection);
    display = XOpenDisplay(nullptr);
    return display != nullptr;
}

} // namespace

XDisplayConnection::XDisplayConnection() : mpDisplay(nullptr)
{
    OS::RetryFor(kOpenWaitMs, 50, &OpenDisplay, &mpDisplay);
}

XDisplayConnection::~XDisplayConnection()
{
    if (mpDisplay != nullptr)
        XCloseDisplay(static_cast<Display*>(mpDisplay));
}

} // namespace WebLauncher
