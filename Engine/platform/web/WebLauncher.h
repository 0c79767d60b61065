// The launcher window's seam: a web view (Qt 5 WebKit) on a local HTML page
// that reaches the program through one bridge object, "QLWLauncherObject".
// Nothing here exposes the toolkit; the engine answers the page through
// WebLauncher::Services, which the launcher layer fills in.
//
// The bridge (page side): Go(mode), OnSetTitle(title), ExecuteLua(command,
// callback), OnLinkClicked(url), OnUrlChanged(url), DownloadFile(url),
// Pause(url), CheckOnline(), Launch(exe), LoadURL(page), BrowseTo(url), and
// the readable properties mAccessToken and mExpiresIn. The page defines
// luaResult, UpdateDownloadSpeed and UpdateDownloadProgress.
//
// The bridge is given only to the launcher's own pages (the launcher folder);
// a remote page shown in the window never gets it. The view loads nothing
// but those pages and the https origins of Endpoints. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace WebLauncher {

// What the page may ask of the engine.
class Services {
public:
    virtual ~Services() = default;
    // The text of every value a script command returns, or {"FAILED"} when it
    // does not compile.
    virtual std::vector<std::string> ExecuteCommand(const std::string& command) = 0;
    // The launcher's page of that name from the file system; false when it is
    // missing or empty.
    virtual bool ReadPage(const std::string& name, std::string& text) = 0;
    virtual bool IsNetworkReachable() = 0;
    // Opens an http or https address in the user's browser.
    virtual void ShellOpen(const std::string& url) = 0;
    // The running executable's file name.
    virtual std::string ExecutableFileName() = 0;
    // The current language's name ("english", "german", ...).
    virtual std::string CurrentLanguage() = 0;
    // Where downloads go, ending with a separator.
    virtual std::string DownloadFolder() = 0;
    // A fresh script state with the whole script API, for the page's commands.
    virtual void RestartScriptHost() = 0;
    // Raises (show) or lowers the system cursor's display count by one and
    // returns the new count; the cursor shows while the count is 0 or more.
    virtual int ShowSystemCursor(bool show) = 0;
};

// The game's own servers, from the settings: the login routing matches
// their addresses, and the view loads remote content only from the origins
// of those given with https (each "https://" + host[:port], no trailing '/').
struct Endpoints {
    std::string mWebBase;         // main host
    std::string mSecureLoginBase; // login host
    std::string mApiBase;         // graph API host
    std::string mCookieDomain;    // "." + registered domain
};

// The bounds of the page's downloads, from the preferences "Launcher
// Download Size Limit" (bytes) and "Launcher Download Seconds". A download
// is asked for without a content encoding; one whose file would pass the size
// is stopped and its partial file removed, one that runs out of time is
// stopped and keeps its partial file for the next DownloadFile. Values below
// 1 keep the defaults.
struct DownloadLimits {
    int64_t mMaxBytes = 2147483647;
    int mSeconds = 3600;
};
void SetDownloadLimits(const DownloadLimits& limits);

// The application object for one engine cycle. Creating it needs a display
// (or QT_QPA_PLATFORM, e.g. "offscreen"); without one nothing is created and
// the launcher does not run. An X display that is named but cannot be opened
// is said once on the console, and the game goes on without the launcher.
void CreateApplication();
void DestroyApplication();
bool HasApplication();

// Shows the launcher folder's "index.html" and runs the event loop until the
// window closes. True when the page launched the game (Launch with the
// running executable's name). Without an application object, or when the
// page cannot be shown, answers true at once: there is no launcher to pass.
// The system cursor shows while the event loop runs.
//
// Test aid: ENGINE_LAUNCHER_SAVE_WINDOW="<file>" writes the window, once its
// page has loaded, to <file> as a binary PPM (P6, 8-bit RGB, top row first;
// "%u" in the name is replaced by the number of the run, from 1), and
// ENGINE_LAUNCHER_SCRIPT="<script>" then runs that script in the page, "%u"
// in it replaced so too (the end-to-end tests click the page's buttons so).
bool Run(const std::string& folderPath, int mode, Services& services, const Endpoints& endpoints);

// Saves a picture of the current launcher window (PNG); false without one.
bool GrabWindow(const std::string& path);
// The current launcher window's title; empty without one.
std::string WindowTitle();

} // namespace WebLauncher
