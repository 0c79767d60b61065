// The launcher window on Qt's offscreen platform: the test page (page/)
// calls each bridge function and the test sees the effect through a fake
// engine; a download is resumed from the local test server (127.0.0.1). An
// end signal closes every launcher window.
#include "platform/web/WebLauncher.h"

#include "platform/os/OsEndSignals.h"

#include "support/ConsoleCapture.h"
#include "support/LocalHttpServer.h"
#include "support/ScopedSignals.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>
#include <QWebFrame>
#include <QWebPage>
#include <QWebView>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

const std::filesystem::path kHere = ENGINE_WEB_TESTS;
const std::filesystem::path kPages = kHere / "page";

std::string Content()
{
    std::string bytes;
    for (int i = 0; i < 1000; ++i)
        bytes += static_cast<char>((i * 7 + 3) % 251);
    return bytes;
}

class FakeEngine final : public WebLauncher::Services {
public:
    std::vector<std::string> ExecuteCommand(const std::string& command) override
    {
        mCommands.push_back(command);
        if (command == "return 1, 'a'")
            return {"1", "a"};
        if (command == "Quotes()")
            return {"say \"hi\" \\", "two\nlines'"};
        if (command.rfind("Record([[", 0) == 0) {
            mRecords.push_back(command.substr(9, command.size() - 9 - 3));
            return {};
        }
        if (command == "Terminate()") {
            std::raise(SIGTERM);
            return {};
        }
        // The page's script runs while its window is made, before the event
        // loop: the end comes from the loop.
        if (command == "EndSoon()") {
            QTimer::singleShot(0, [] {
                QApplication::closeAllWindows();
                QCoreApplication::exit(0);
            });
            return {};
        }
        if (command.rfind("GoToEachAndEnd([[", 0) == 0) {
            const QString list = QString::fromStdString(command.substr(17, command.size() - 17 - 3));
            std::vector<QUrl> addresses;
            for (const QString& address : list.split(QLatin1Char('|')))
                addresses.emplace_back(address);
            GoToEachAndEnd(addresses);
            return {};
        }
        if (command == "Screenshot()") {
            mTitle = WebLauncher::WindowTitle();
            mbGrabbed = WebLauncher::GrabWindow(mScreenshot);
            return {};
        }
        return {"FAILED"};
    }
    bool ReadPage(const std::string& name, std::string& text) override
    {
        if (!mPages.empty()) {
            text = mPages.front();
            mPages.erase(mPages.begin());
            return true;
        }
        std::ifstream in(kPages / name, std::ios::binary);
        if (!in)
            return false;
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        const size_t at = text.find("DOWNLOAD_URL");
        if (at != std::string::npos)
            text.replace(at, 12, mDownloadUrl);
        return !text.empty();
    }
    bool IsNetworkReachable() override { return true; }
    void ShellOpen(const std::string& url) override { mOpened.push_back(url); }
    std::string ExecutableFileName() override
    {
        // Asked by Launch, from the event loop.
        mCursorCountInLoop = mCursorCount;
        return "launcher_window_tests";
    }
    std::string CurrentLanguage() override { return "spanish"; }
    std::string DownloadFolder() override { return mFolder; }
    void RestartScriptHost() override { ++mRestarts; }
    int ShowSystemCursor(bool show) override { return mCursorCount += show ? 1 : -1; }

    // Leads the launcher window to each address from the event loop, as a
    // link or a script would, records the address it then shows and ends
    // the loop. (Not by the page's own script: the web view's script timers
    // and scheduled loads do not run in a second application object.)
    void GoToEachAndEnd(const std::vector<QUrl>& addresses)
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            QWebView* view = qobject_cast<QWebView*>(widget);
            if (view == nullptr)
                continue;
            QTimer::singleShot(0, view, [this, view, addresses] {
                for (const QUrl& address : addresses)
                    view->load(address);
                QTimer::singleShot(200, view, [this, view] {
                    mLoaded.push_back(view->page()->mainFrame()->url().toString().toStdString());
                    QApplication::closeAllWindows();
                    QCoreApplication::exit(0);
                });
            });
        }
    }

    std::vector<std::string> mLoaded;
    // Given, the pages shown in turn instead of the test page's files.
    std::vector<std::string> mPages;
    std::string mDownloadUrl;
    std::string mFolder;
    std::string mScreenshot;
    std::string mTitle;
    bool mbGrabbed = false;
    int mRestarts = 0;
    // The game hid the cursor twice over.
    int mCursorCount = -2;
    int mCursorCountInLoop = -100;
    std::vector<std::string> mCommands;
    std::vector<std::string> mRecords;
    std::vector<std::string> mOpened;
};

// The test server's certificate trusted by the toolkit, for the scope.
class TrustedServer {
public:
    explicit TrustedServer(const TestSupport::LocalHttpServer& server) : mSystem(QSslConfiguration::defaultConfiguration())
    {
        QSslConfiguration trusted = mSystem;
        trusted.setCaCertificates(QSslCertificate::fromPath(QString::fromStdString(server.CertificateFile())));
        QSslConfiguration::setDefaultConfiguration(trusted);
    }
    ~TrustedServer() { QSslConfiguration::setDefaultConfiguration(mSystem); }

private:
    QSslConfiguration mSystem;
};

bool Has(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(LauncherWindow, ThePageDrivesEveryBridgeFunction)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    TestSupport::LocalHttpServer server;
    ASSERT_TRUE(server.Start());
    TestSupport::ScratchFolder scratch("launcher_window");
    // A download cut earlier: its first 400 bytes wait in the partial file.
    scratch.Write("content.temp", Content().substr(0, 400));

    FakeEngine engine;
    engine.mDownloadUrl = server.Https("/content");
    engine.mFolder = scratch.Path() + "/";
    engine.mScreenshot = scratch.Path("window.png");

    WebLauncher::CreateApplication();
    ASSERT_TRUE(WebLauncher::HasApplication());
    const TrustedServer trusted(server);
    WebLauncher::Endpoints endpoints;
    endpoints.mWebBase = "http://127.0.0.1";
    const bool launched = WebLauncher::Run(scratch.Path(), 1, engine, endpoints);
    WebLauncher::DestroyApplication();
    server.Stop();

    // Launch with the running executable's name (whatever its folder).
    EXPECT_TRUE(launched);
    EXPECT_EQ(engine.mRestarts, 1);
    // The cursor showed (count 0) while the event loop ran, and is hidden
    // again.
    EXPECT_EQ(engine.mCursorCountInLoop, 0);
    EXPECT_EQ(engine.mCursorCount, -1);
    const std::vector<std::string>& r = engine.mRecords;
    // ExecuteLua: %20 becomes a blank; the page's luaResult gets the quoted
    // results, the call answers the first.
    EXPECT_TRUE(Has(r, "first=1;luaResult:1|a")) << ::testing::PrintToString(r);
    // Results reach luaResult as they are, quotes, backslashes and line
    // breaks included.
    EXPECT_TRUE(Has(r, "quotes=luaResult:say \"hi\" \\|two\nlines'")) << ::testing::PrintToString(r);
    EXPECT_TRUE(Has(r, "online=true"));
    EXPECT_TRUE(Has(r, "token=-1,-1"));
    EXPECT_EQ(engine.mTitle, "Bridge Test");
    // Only web addresses reach the browser.
    EXPECT_EQ(engine.mOpened, std::vector<std::string>{"http://127.0.0.1/browse"});
    // LoadURL showed the second page; its login link captured the token and
    // showed "success.html", which read it.
    EXPECT_TRUE(Has(r, "second page"));
    EXPECT_TRUE(Has(r, "success token=abc,99"));

    // The download went on from byte 400 and reported its progress up to 1.
    EXPECT_EQ(scratch.Read("content"), Content());
    EXPECT_FALSE(scratch.Exists("content.temp"));
    auto progress = std::find_if(r.begin(), r.end(), [](const std::string& line) { return line.rfind("progress=", 0) == 0; });
    ASSERT_NE(progress, r.end());
    EXPECT_NE(progress->find("last=1"), std::string::npos) << *progress;

    // The window as the page drew it: the band over the background. The
    // page's 1020x760 is more than the offscreen platform's 800x600 screen:
    // the window is the screen's size.
    ASSERT_TRUE(engine.mbGrabbed);
    QImage picture(QString::fromStdString(engine.mScreenshot));
    ASSERT_EQ(picture.width(), 800);
    ASSERT_EQ(picture.height(), 600);
    EXPECT_EQ(QColor(picture.pixel(10, 10)), QColor(0xf0, 0xb4, 0x1e));
    EXPECT_EQ(QColor(picture.pixel(500, 500)), QColor(0x1e, 0x64, 0xc8));
}

// The page opens a second launcher window (Go), whose page gets a SIGTERM:
// both windows close and Run answers false (nothing launched), so the
// program goes on to its shutdown. SIGTERM at its default when the catcher
// comes, which keeps one ignored at the start ignored (nohup), and the run's
// given back after.
TEST(LauncherWindow, AnEndSignalClosesEveryLauncherWindowAndLaunchesNothing)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const TestSupport::ScopedSignals plain({SIGTERM}, SIG_DFL, false);
    OS::CatchEndSignals();
    OS::ForgetEndSignals();
    TestSupport::ScratchFolder scratch("launcher_signal");
    FakeEngine engine;
    engine.mFolder = scratch.Path() + "/";
    engine.mPages = {"<html><body onload=\"QLWLauncherObject.Go(1)\"></body></html>",
                     "<html><body onload=\"QLWLauncherObject.ExecuteLua('Terminate()', false)\"></body></html>"};

    WebLauncher::CreateApplication();
    ASSERT_TRUE(WebLauncher::HasApplication());
    // A failure bound only: the windows are expected to close at once. Once
    // due, it ends whatever event loop runs, again and again: the first
    // page's script opens the second window, and its loop, while the first
    // window is made, before Run enters the application's loop.
    bool bounded = false;
    QTimer bound;
    QObject::connect(&bound, &QTimer::timeout, [&bounded, &bound] {
        bounded = true;
        bound.setInterval(50);
        QApplication::closeAllWindows();
        QCoreApplication::exit(0);
    });
    bound.start(60000);
    const bool launched = WebLauncher::Run(scratch.Path(), 0, engine, WebLauncher::Endpoints());
    bound.stop();
    const int signal = OS::EndSignalReceived();
    OS::ForgetEndSignals();
    WebLauncher::DestroyApplication();

    EXPECT_EQ(signal, SIGTERM);
    EXPECT_FALSE(bounded) << "the windows stayed after the signal";
    EXPECT_FALSE(launched);
    EXPECT_EQ(engine.mRestarts, 2) << "the second window was up";
    EXPECT_EQ(engine.mCursorCount, -1) << "the cursor is hidden again";
}

// Runs the launcher on the folder in an application of its own; true when
// the failure bound ended it (the pages below end at once).
bool RunBounded(const std::string& folder, FakeEngine& engine, const WebLauncher::Endpoints& endpoints = {})
{
    WebLauncher::CreateApplication();
    EXPECT_TRUE(WebLauncher::HasApplication());
    bool bounded = false;
    QTimer bound;
    QObject::connect(&bound, &QTimer::timeout, [&bounded] {
        bounded = true;
        QApplication::closeAllWindows();
        QCoreApplication::exit(0);
    });
    bound.start(10000);
    WebLauncher::Run(folder, 0, engine, endpoints);
    bound.stop();
    WebLauncher::DestroyApplication();
    return bounded;
}

// Files of a folder outside the launcher folder, reached from it directly,
// by a link to the file, by a link to the folder and by climbing out; and of
// a sibling folder whose name begins with the launcher folder's.
struct PlantedFolders {
    PlantedFolders()
    {
        launcher.Write("inside.txt", "inside-text");
        outside.Write("secret.txt", "secret-text");
        std::filesystem::create_symlink(outside.Path("secret.txt"), launcher.Path("linked.txt"));
        std::filesystem::create_symlink(outside.Path(), launcher.Path("away"));
        std::filesystem::create_directory(sibling);
        std::ofstream(sibling + "/secret.txt") << "secret-text";
    }
    ~PlantedFolders() { std::filesystem::remove_all(sibling); }
    std::string LauncherUrl(const std::string& name) const { return "file://" + launcher.Path(name); }
    std::string OutsideUrl(const std::string& name) const { return "file://" + outside.Path(name); }
    std::string SiblingUrl(const std::string& name) const { return "file://" + sibling + "/" + name; }

    TestSupport::ScratchFolder launcher{"launcher_folder"};
    TestSupport::ScratchFolder outside{"launcher_outside"};
    const std::string sibling = launcher.Path() + "-other";
};

// The view's web engine is fit for trusted content only: a launcher page
// reads files of the launcher folder and https addresses of the game's own
// servers (the origins the endpoints name), nothing else — no other local
// file however its address is spelled, no plain http (also not when an
// endpoint names it, nor through a redirect), no other host; frames neither.
// Each refusal is one console line.
TEST(LauncherWindow, ThePageLoadsOnlyTheLauncherFolderAndTheGamesOwnServers)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    TestSupport::LocalHttpServer server;
    ASSERT_TRUE(server.Start());
    const TrustedServer trusted(server);
    PlantedFolders folders;
    WebLauncher::Endpoints endpoints;
    endpoints.mWebBase = server.Https("");
    endpoints.mApiBase = server.Http("");
    const std::string otherHost = "https://localhost:" + std::to_string(server.TlsPort()) + "/body";
    const std::string climbing =
        "file://" + folders.launcher.Path() + "/../" + folders.outside.Root().filename().string() + "/secret.txt";
    const std::vector<std::pair<std::string, std::string>> reads = {
        {"inside", folders.LauncherUrl("inside.txt")},
        {"own server", server.Https("/body")},
        {"plain http", server.Http("/body")},
        {"other host", otherHost},
        {"redirect", server.Https("/hostile/redirect?to=" + server.Http("/body"))},
        {"outside", folders.OutsideUrl("secret.txt")},
        {"sibling", folders.SiblingUrl("secret.txt")},
        {"linked file", folders.LauncherUrl("linked.txt")},
        {"linked folder", folders.LauncherUrl("away/secret.txt")},
        {"climbing", climbing},
        {"system", "file:///etc/passwd"},
    };
    const std::vector<std::string> frames = {server.Http("/frame"), "https://localhost:" + std::to_string(server.TlsPort()) + "/frame"};
    std::string list;
    for (const auto& [name, url] : reads)
        list += "['" + name + "', '" + url + "'],";
    FakeEngine engine;
    engine.mFolder = folders.launcher.Path() + "/";
    engine.mPages = {"<html><script>\n"
                     "function read(url) {\n"
                     "  try { var r = new XMLHttpRequest(); r.open('GET', url, false); r.send(); return r.responseText; }\n"
                     "  catch (e) { return 'refused'; }\n"
                     "}\n"
                     "function go() {\n"
                     "  var reads = [" + list + "];\n"
                     "  for (var i = 0; i < reads.length; ++i)\n"
                     "    QLWLauncherObject.ExecuteLua('Record([[' + reads[i][0] + '=' + read(reads[i][1]) + ']])', false);\n"
                     "  QLWLauncherObject.ExecuteLua('EndSoon()', false);\n"
                     "}\n"
                     "</script><body onload=\"go()\"><iframe src=\"" + frames[0] + "\"></iframe><iframe src=\"" + frames[1] +
                     "\"></iframe></body></html>"};

    // One line for each refused address.
    const std::vector<std::string> refused = {server.Http("/body"), otherHost, folders.SiblingUrl("secret.txt"), frames[0], frames[1]};
    ConsoleCaptureBase console;
    const bool bounded = RunBounded(folders.launcher.Path(), engine, endpoints);
    server.Stop();
    EXPECT_FALSE(bounded) << "the page did not finish" << ::testing::PrintToString(engine.mCommands);

    const std::vector<std::string>& r = engine.mRecords;
    ASSERT_EQ(r.size(), reads.size()) << ::testing::PrintToString(r);
    EXPECT_EQ(r[0], "inside=inside-text");
    EXPECT_EQ(r[1], "own server=hello world");
    for (size_t i = 2; i < r.size(); ++i) {
        EXPECT_EQ(r[i].find("hello world"), std::string::npos) << r[i];
        EXPECT_EQ(r[i].find("secret-text"), std::string::npos) << r[i];
        EXPECT_EQ(r[i].find("root:"), std::string::npos) << r[i];
    }
    for (const std::string& url : refused)
        EXPECT_EQ(console.Count(url), 1) << url << ::testing::PrintToString(console.Texts());
}

// A navigation to an address the view may not load leaves the view as it
// is: a web address opens in the user's browser, a local page elsewhere
// (also through a link inside the folder, or in a sibling folder whose name
// begins with the launcher folder's) nowhere, and never gets the bridge.
TEST(LauncherWindow, ANavigationElsewhereOpensInTheBrowserAndNothingElseLoads)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    PlantedFolders folders;
    const std::string evil = "<html><body onload=\"QLWLauncherObject.ExecuteLua('Record([[bridge]])', false)\"></body></html>";
    folders.outside.Write("evil.html", evil);
    std::ofstream(folders.sibling + "/evil.html") << evil;
    const std::vector<std::string> web = {"http://127.0.0.1:1/page", "https://localhost:1/page", "https://127.0.0.1:2/page"};
    const std::vector<std::string> local = {folders.LauncherUrl("away/evil.html"), folders.OutsideUrl("evil.html"),
                                            folders.SiblingUrl("evil.html")};
    std::string list;
    for (const std::string& url : web)
        list += url + "|";
    for (const std::string& url : local)
        list += url + "|";
    list.pop_back();
    FakeEngine engine;
    engine.mFolder = folders.launcher.Path() + "/";
    engine.mPages = {"<html><body onload=\"QLWLauncherObject.ExecuteLua('GoToEachAndEnd([[" + list + "]])', false)\"></body></html>"};
    WebLauncher::Endpoints endpoints;
    endpoints.mWebBase = "https://127.0.0.1:1";
    endpoints.mApiBase = "http://127.0.0.1:1";
    ConsoleCaptureBase console;
    const bool bounded = RunBounded(folders.launcher.Path(), engine, endpoints);

    EXPECT_FALSE(bounded);
    EXPECT_EQ(engine.mOpened, web);
    EXPECT_EQ(engine.mLoaded, std::vector<std::string>{folders.LauncherUrl("index.html")});
    EXPECT_TRUE(engine.mRecords.empty()) << ::testing::PrintToString(engine.mRecords);
    for (const std::string& url : local)
        EXPECT_EQ(console.Count(url), 1) << url << ::testing::PrintToString(console.Texts());
}

// The same for the engine's own pages: a page name that climbs out of the
// folder is shown without the bridge, one inside gets it.
TEST(LauncherWindow, APageNamedOutsideTheLauncherFolderGetsNoBridge)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    PlantedFolders folders;
    const std::string probe = "<html><body onload=\"if (window.QLWLauncherObject) "
                              "QLWLauncherObject.ExecuteLua('Record([[' + location.pathname + ']])', false)\"></body></html>";
    FakeEngine engine;
    engine.mFolder = folders.launcher.Path() + "/";
    engine.mPages = {"<html><body onload=\"QLWLauncherObject.LoadURL('../elsewhere.html'); "
                     "QLWLauncherObject.LoadURL('away/../fine.html'); QLWLauncherObject.ExecuteLua('EndSoon()', false)\">"
                     "</body></html>",
                     probe, probe};
    const bool bounded = RunBounded(folders.launcher.Path(), engine);

    EXPECT_FALSE(bounded);
    EXPECT_TRUE(engine.mPages.empty()) << "both pages were shown";
    EXPECT_EQ(engine.mRecords, std::vector<std::string>{folders.launcher.Path() + "/fine.html"});
}

} // namespace
