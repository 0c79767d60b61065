// The launcher's download manager against the local test server
// (tests/support/http_test_server.py, 127.0.0.1 only): resume by range, and
// a file that is cut, damaged or short never takes its final name.
#include "platform/web/LauncherQt.h"

#include "support/ConsoleCapture.h"
#include "support/LocalHttpServer.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string Content()
{
    std::string bytes;
    for (int i = 0; i < 1000; ++i)
        bytes += static_cast<char>((i * 7 + 3) % 251);
    return bytes;
}

class DownloadManagerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ASSERT_TRUE(sServer.Start());
        WebLauncher::CreateApplication();
    }
    static void TearDownTestSuite()
    {
        WebLauncher::DestroyApplication();
        sServer.Stop();
    }
    void TearDown() override { Z4DownloadManager::GetInstance()->SetLimits(WebLauncher::DownloadLimits()); }

    // Downloads the path into the scratch folder and waits for its end;
    // the progress values reported on the way.
    std::vector<float> Download(const std::string& path)
    {
        Z4DownloadManager* manager = Z4DownloadManager::GetInstance();
        manager->SetFolder(QString::fromStdString(mScratch.Path() + "/"));
        std::vector<float> progress;
        const QString url = QString::fromStdString("http://127.0.0.1:" + std::to_string(sServer.Number(0)) + path);
        QMetaObject::Connection connection = QObject::connect(
            manager, &Z4DownloadManager::downloadProgressChanged, [&](QString from, float value) {
                if (from == url)
                    progress.push_back(value);
            });
        manager->Download(url);
        QElapsedTimer timer;
        timer.start();
        // The limit only stops a download that never ends: a busy machine may
        // take seconds.
        while (manager->FindDownload(url) != nullptr && timer.elapsed() < 120000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QObject::disconnect(connection);
        EXPECT_EQ(manager->FindDownload(url), nullptr) << path << " did not end";
        return progress;
    }

    static inline TestSupport::LocalHttpServer sServer;
    TestSupport::ScratchFolder mScratch{"downloads"};
};

TEST_F(DownloadManagerTest, AFirstDownloadAsksForEverything)
{
    Download("/echo");
    EXPECT_EQ(mScratch.Read("echo"), "inm=[None] range=[bytes=0-]");
    const std::vector<float> progress = Download("/content");
    EXPECT_EQ(mScratch.Read("content"), Content());
    EXPECT_FALSE(mScratch.Exists("content.temp"));
    ASSERT_FALSE(progress.empty());
    EXPECT_FLOAT_EQ(progress.back(), 1.0f);
}

TEST_F(DownloadManagerTest, OnlyAWholeFileTakesItsName)
{
    const std::string content = Content();
    const struct Case {
        const char* mPath;
        size_t mPartial;      // bytes in the ".temp" file before
        bool mWhole;          // the final file is made
        size_t mTempAfter;    // bytes left in ".temp" when not whole
    } cases[] = {
        // Resumed from byte 400 with a 206 for the rest.
        {"/content", 400, true, 0},
        // A server that ignores the range: its whole answer replaces the part.
        {"/norange", 400, true, 0},
        // Cut: 600 of 1000 bytes, kept for the next try.
        {"/cut", 0, false, 600},
        // A range from the wrong place is never written.
        {"/range/wrongstart", 400, false, 400},
        // A short range: more is still missing.
        {"/range/short", 400, false, 500},
        {"/missing", 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mPath);
        const std::string name = std::filesystem::path(c.mPath).filename().string();
        std::filesystem::remove(mScratch.Path(name));
        std::filesystem::remove(mScratch.Path(name + ".temp"));
        if (c.mPartial > 0)
            mScratch.Write(name + ".temp", content.substr(0, c.mPartial));
        Download(c.mPath);
        if (c.mWhole) {
            EXPECT_EQ(mScratch.Read(name), content);
            EXPECT_FALSE(mScratch.Exists(name + ".temp"));
        } else {
            EXPECT_FALSE(mScratch.Exists(name));
            EXPECT_EQ(mScratch.Read(name + ".temp"), content.substr(0, c.mTempAfter));
        }
    }
}

TEST_F(DownloadManagerTest, OnlyWebAddressesWithAFileNameAreFetched)
{
    Z4DownloadManager* manager = Z4DownloadManager::GetInstance();
    manager->SetFolder(QString::fromStdString(mScratch.Path() + "/"));
    // The name is what follows the last '\' (else the last '/'): a '/' after
    // a '\' would lead out of the folder.
    const std::string outside = std::filesystem::path(mScratch.Path()).filename().string() + "_escaped";
    const std::string escaping = "http://127.0.0.1:1/a\\./../" + outside;
    for (const std::string& url : {std::string("file:///etc/hostname"), std::string("http://127.0.0.1:1/"),
                                  std::string("http://127.0.0.1:1/.."), std::string("ftp://127.0.0.1/x"), escaping}) {
        manager->Download(QString::fromStdString(url));
        EXPECT_EQ(manager->FindDownload(QString::fromStdString(url)), nullptr) << url;
        manager->Stop(QString::fromStdString(url));
    }
    EXPECT_TRUE(mScratch.List().empty());
    const std::filesystem::path escaped = std::filesystem::path(mScratch.Path()).parent_path() / (outside + ".temp");
    EXPECT_FALSE(std::filesystem::exists(escaped));
    std::filesystem::remove(escaped);
}

// The user folder is searched first: a download never lands under a name
// the engine would run or mount, whatever the scheme.
TEST_F(DownloadManagerTest, ADownloadNeverTakesARunnableName)
{
    ConsoleCaptureBase console;
    Z4DownloadManager* manager = Z4DownloadManager::GetInstance();
    manager->SetFolder(QString::fromStdString(mScratch.Path() + "/"));
    const std::string base = "http://127.0.0.1:" + std::to_string(sServer.Number(0)) + "/static/";
    for (const char* name : {"_boot.lua", "menu.LENC", "index.html", "page.htm", "extra.kxarch", "more.Zip"}) {
        const QString url = QString::fromStdString(std::string(base) + name);
        manager->Download(url);
        EXPECT_EQ(manager->FindDownload(url), nullptr) << name;
        EXPECT_EQ(console.Count(std::string("'") + name + "' is refused"), 1) << name;
        manager->Stop(url);
    }
    const QString secure = QStringLiteral("https://127.0.0.1:1/_boot.lua");
    manager->Download(secure);
    EXPECT_EQ(manager->FindDownload(secure), nullptr);
    EXPECT_TRUE(mScratch.List().empty());
    // Other names still download.
    Download("/content");
    EXPECT_EQ(mScratch.Read("content"), Content());
}

// A NUL in the name would cut it after the checks: "_boot.lua" + NUL +
// ".txt" passes the runnable-name check and "Slot1.save" + NUL + ".txt"
// the own-file check, where the disk would be given the script's name or the
// player's save. Each is refused at once and said; nothing is made or opened.
TEST_F(DownloadManagerTest, NamesTheDiskWouldReadOtherwiseAreRefused)
{
    ConsoleCaptureBase console;
    Z4DownloadManager* manager = Z4DownloadManager::GetInstance();
    manager->SetFolder(QString::fromStdString(mScratch.Path() + "/"));
    mScratch.Write("Slot1.save", "the player's save");
    const QString base = QString::fromStdString("http://127.0.0.1:" + std::to_string(sServer.Number(0)) + "/static/");
    const struct Row {
        QString mName;
        const char* mSaid;
    } rows[] = {
        {QStringLiteral("_boot.lua") + QChar(0) + QStringLiteral(".txt"), "'_boot.lua' is refused: its name holds a NUL"},
        {QStringLiteral("Slot1.save") + QChar(0) + QStringLiteral(".txt"), "'Slot1.save' is refused: its name holds a NUL"},
        {QStringLiteral("notes") + QChar(7) + QStringLiteral(".txt"), "is refused: its name holds a control character"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mSaid);
        const QString url = base + row.mName;
        manager->Download(url);
        EXPECT_EQ(manager->FindDownload(url), nullptr);
        manager->Stop(url);
        EXPECT_EQ(console.Count(row.mSaid), 1) << ::testing::PrintToString(console.Texts());
    }
    EXPECT_EQ(mScratch.List(), std::vector<std::string>{"Slot1.save"});
    EXPECT_EQ(mScratch.Read("Slot1.save"), "the player's save");
}

// ---- Hostile servers and planted files ----------------------------------------

// The toolkit is told to undo no encoding: a compressed answer is refused, not
// inflated into a file many times its size.
TEST_F(DownloadManagerTest, OnlyTheIdentityEncodingIsAskedForAndTaken)
{
    ConsoleCaptureBase console;
    Download("/hostile/encoding");
    EXPECT_EQ(mScratch.Read("encoding"), "identity");
    Download("/hostile/gzip?size=1000000");
    EXPECT_FALSE(mScratch.Exists("gzip?size=1000000"));
    EXPECT_EQ(mScratch.Read("gzip?size=1000000.temp"), "");
    EXPECT_TRUE(console.Has("came in the encoding 'gzip'; refused"));
}

// Past its size a download stops and its partial file goes; out of time it
// stops and keeps its partial file for the next download.
TEST_F(DownloadManagerTest, DownloadsAreBoundedInSizeAndTime)
{
    // The size's cases with time to spare, so that a busy machine cannot
    // end them by the time bound first; the drip's with a second.
    const struct Case {
        const char* mPath;
        const char* mFile;
        int mSeconds;
        bool mTempKept;
        const char* mSaid;
    } cases[] = {
        {"/hostile/endless", "endless", 60, false, "is larger than 1500 bytes; stopped"},
        {"/hostile/liar", "liar", 60, false, "is larger than 1500 bytes; stopped"},
        {"/hostile/drip", "drip", 1, true, "ran out of time (1 seconds); stopped"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mPath);
        Z4DownloadManager::GetInstance()->SetLimits({1500, c.mSeconds});
        ConsoleCaptureBase console;
        Download(c.mPath);
        EXPECT_TRUE(console.Has(c.mSaid));
        EXPECT_FALSE(mScratch.Exists(c.mFile));
        EXPECT_EQ(mScratch.Exists(std::string(c.mFile) + ".temp"), c.mTempKept);
    }
    // The drip's second: some of its 1000 bytes, one each 50 ms.
    EXPECT_LT(mScratch.Read("drip.temp").size(), 1000u);
    // Within the bound a download is whole.
    Z4DownloadManager::GetInstance()->SetLimits({1500, 60});
    Download("/content");
    EXPECT_EQ(mScratch.Read("content"), Content());
}

// The user folder may be one a player can pass but not list: a download
// needs only its names.
TEST_F(DownloadManagerTest, AFolderThatCannotBeListedTakesDownloads)
{
    namespace fs = std::filesystem;
    fs::permissions(mScratch.Root(), fs::perms::owner_write | fs::perms::owner_exec, fs::perm_options::replace);
    Download("/content");
    fs::permissions(mScratch.Root(), fs::perms::owner_all, fs::perm_options::replace);
    EXPECT_EQ(mScratch.Read("content"), Content());
    EXPECT_FALSE(mScratch.Exists("content.temp"));
}

// The ".temp" file is written only as a regular file of the player's own
// with no other name, never through a link: anything else there is left as
// it is, said on the console, and nothing is downloaded.
TEST_F(DownloadManagerTest, APlantedTempFileIsLeftAlone)
{
    const std::string victim = mScratch.Path("Victim.save");
    const struct Case {
        const char* mLabel;
        bool (*mPlant)(const std::string& temp, const std::string& victim);
    } cases[] = {
        {"a link to the player's file",
         [](const std::string& temp, const std::string& victim) { return symlink(victim.c_str(), temp.c_str()) == 0; }},
        {"a link to nothing",
         [](const std::string& temp, const std::string& victim) {
             return symlink((victim + ".new").c_str(), temp.c_str()) == 0;
         }},
        {"a second name of the player's file",
         [](const std::string& temp, const std::string& victim) { return link(victim.c_str(), temp.c_str()) == 0; }},
        {"a named pipe", [](const std::string& temp, const std::string&) { return mkfifo(temp.c_str(), 0600) == 0; }},
        {"a folder",
         [](const std::string& temp, const std::string&) { return std::filesystem::create_directory(temp); }},
        {"a file of another user",
         [](const std::string& temp, const std::string&) {
             std::ofstream(temp) << "theirs";
             // Only an administrator can give a file away.
             const uid_t other = geteuid() == 65534 ? 65533 : 65534;
             return chown(temp.c_str(), other, other) == 0;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mLabel);
        mScratch.Write("Victim.save", "0123456789");
        const std::string temp = mScratch.Path("content.temp");
        std::filesystem::remove_all(temp);
        if (!c.mPlant(temp, victim)) {
            std::filesystem::remove(temp);
            continue;
        }
        struct stat before;
        ASSERT_EQ(lstat(temp.c_str(), &before), 0);
        ConsoleCaptureBase console;
        Download("/content");
        EXPECT_TRUE(console.Has("is not a file of the player's own; it is left as it is"));
        EXPECT_EQ(mScratch.Read("Victim.save"), "0123456789");
        EXPECT_FALSE(mScratch.Exists("Victim.save.new"));
        EXPECT_FALSE(mScratch.Exists("content"));
        struct stat after;
        ASSERT_EQ(lstat(temp.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        std::filesystem::remove_all(temp);
    }
}

} // namespace
