// Whether the launcher's toolkit can reach its X display, asked before the
// toolkit starts: the toolkit ends the process when its platform cannot.
#pragma once

namespace WebLauncher {

// A connection of our own to the X display that DISPLAY names, held while
// the toolkit makes its own: a virtual display that starts over when its last
// client leaves cannot go away in between.
class XDisplayConnection {
public:
    XDisplayConnection();
    ~XDisplayConnection();
    XDisplayConnection(const XDisplayConnection&) = delete;
    XDisplayConnection& operator=(const XDisplayConnection&) = delete;

    bool IsOpen() const { return mpDisplay != nullptr; }

private:
    void* mpDisplay;
};

} // namespace WebLauncher
