// Whether the launcher's toolkit can reach its X display, asked before the
// toolkit starts: the toolkit ends the process when its platform cannot.
#pragma once

namespace WebLauncher {

// A connection of our own to the X display that DISPLAY names, held while
// the toolkit makes its own: a virtual display that starts over when its last
// client leaves cannot go away in between.
class XDisplayConnection {
public:
    // A display refuses clients for a moment while its server starts, or
    // starts over after its last client has left (a virtual display without
    // -noreset), or holds as many clients as it takes: one refusal is not
    // the answer, or the game's own window, opened a moment later, finds the
    // display that the launcher was denied. Tried for up to this long.
    static constexpr unsigned kOpenWaitMs = 2000;

    XDisplayConnection();
    ~XDisplayConnection();
    XDisplayConnection(const XDisplayConnection&) = delete;
    XDisplayConnection& operator=(const XDisplayConnection&) = delete;

    bool IsOpen() const { return mpDisplay != nullptr; }

private:
    void* mpDisplay;
};

} // namespace WebLauncher
