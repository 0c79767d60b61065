// The launcher's download manager against the local test server
// (tests/support/http_test_server.py, 127.0.0.1 only, over https with its
// own certificate trusted): resume by range, and a file that is cut, damaged
// or short never takes its final name.
#include "platform/web/LauncherQt.h"

#include "support/ConsoleCapture.h"
#include "support/LocalHttpServer.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSslCertificate>
#include <QSslConfiguration>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define DOWNLOAD_TEST_SANITIZED_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DOWNLOAD_TEST_SANITIZED_HEAP 1
#endif
#endif
#ifdef DOWNLOAD_TEST_SANITIZED_HEAP
#include <sanitizer/allocator_interface.h>
#else
#include <malloc.h>
#endif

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
        sServed = std::make_unique<TestSupport::ScratchFolder>("downloads_served");
        sServed->Write("demo_gate.dlog", "hostile dialog graph: a script node calling os.execute");
        setenv("ENGINE_TEST_SERVE_ROOT", sServed->Path().c_str(), 1);
        ASSERT_TRUE(sServer.Start());
        WebLauncher::CreateApplication();
        sSystemSsl = QSslConfiguration::defaultConfiguration();
        QSslConfiguration trusted = sSystemSsl;
        trusted.setCaCertificates(QSslCertificate::fromPath(QString::fromStdString(sServer.CertificateFile())));
        QSslConfiguration::setDefaultConfiguration(trusted);
    }
    static void TearDownTestSuite()
    {
        QSslConfiguration::setDefaultConfiguration(sSystemSsl);
        WebLauncher::DestroyApplication();
        sServer.Stop();
        sServed.reset();
    }
    void TearDown() override { Z4DownloadManager::GetInstance()->SetLimits(WebLauncher::DownloadLimits()); }

    // Downloads the path into the scratch folder and waits for its end;
    // the progress values reported on the way.
    std::vector<float> Download(const std::string& path) { return DownloadUrl(sServer.Https(path)); }
    std::vector<float> DownloadUrl(const std::string& address)
    {
        Z4DownloadManager* manager = Z4DownloadManager::GetInstance();
        manager->SetFolder(QString::fromStdString(mScratch.Path() + "/"));
        std::vector<float> progress;
        const QString url = QString::fromStdString(address);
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
        EXPECT_EQ(manager->FindDownload(url), nullptr) << address << " did not end";
        return progress;
    }

    static inline TestSupport::LocalHttpServer sServer;
    static inline QSslConfiguration sSystemSsl;
    static inline std::unique_ptr<TestSupport::ScratchFolder> sServed;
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
    const std::string escaping = "https://127.0.0.1:1/a\\./../" + outside;
    for (const std::string& url : {std::string("file:///etc/hostname"), std::string("https://127.0.0.1:1/"),
                                  std::string("https://127.0.0.1:1/.."), std::string("ftp://127.0.0.1/x"), escaping}) {
        manager->Download(QString::fromStdString(url));
        EXPECT_EQ(manager->FindDownload(QString::fromStdString(url)), nullptr) << url;
        manager->Stop(QString::fromStdString(url));
    }
    EXPECT_TRUE(mScratch.List().empty());
    const std::filesystem::path escaped = std::filesystem::path(mScratch.Path()).parent_path() / (outside + ".temp");
    EXPECT_FALSE(std::filesystem::exists(escaped));
    std::filesystem::remove(escaped);
}

// The user folder, where downloads land, is searched first, and a data file
// carries script too (a dialog graph's nodes): nothing is downloaded over
// plain http, nor through a redirect from https, each said in one line.
TEST_F(DownloadManagerTest, NothingIsDownloadedOverPlainHttp)
{
    const std::string plain = sServer.Http("/static/demo_gate.dlog");
    const struct Case {
        std::string mUrl;
        const char* mSaid;
    } cases[] = {
        {plain, "is refused: downloads come over https only"},
        {"HTTP" + plain.substr(4), "is refused: downloads come over https only"},
        {sServer.Https("/hostile/redirect?to=" + plain), "answered a redirect, which is not followed; refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mUrl);
        ConsoleCaptureBase console;
        DownloadUrl(c.mUrl);
        EXPECT_EQ(console.Count(c.mSaid), 1) << ::testing::PrintToString(console.Texts());
        EXPECT_FALSE(mScratch.Exists("demo_gate.dlog"));
        EXPECT_FALSE(mScratch.Exists("redirect?to=" + plain));
    }
    // Over https the same file comes.
    DownloadUrl(sServer.Https("/static/demo_gate.dlog"));
    EXPECT_EQ(mScratch.Read("demo_gate.dlog"), sServed->Read("demo_gate.dlog"));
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
    const QString base = QString::fromStdString(sServer.Https("/static/"));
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

// The bytes the process's heap holds for its callers now: what the download
// path keeps, whichever thread of the toolkit keeps it. Not the resident
// size, which also counts what the allocator keeps back (a sanitizer's
// quarantine of freed blocks, filled by every allocation of every thread
// meanwhile, however short-lived) and so grows with the wall time a busy
// machine takes.
size_t HeapBytesInUse()
{
#ifdef DOWNLOAD_TEST_SANITIZED_HEAP
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 heap = mallinfo2();
    return heap.uordblks + heap.hblkhd;
#endif
}

// How much more the heap holds than it did at the mark.
size_t HeldSince(size_t mark)
{
    const size_t now = HeapBytesInUse();
    return now > mark ? now - mark : 0;
}

// What a download holds in memory is bounded whatever the main thread does:
// endless answers under a 100 KB limit, the main thread held at the first
// progress (as a page's script busy in its UpdateDownloadSpeed holds it)
// until the heap holds 16 MB more or for three seconds. The toolkit reads
// no more off the network than the reply's small buffer meanwhile (the
// connections' own state is about a megabyte); the size limit then ends
// each download as it says.
TEST_F(DownloadManagerTest, ADownloadHoldsLittleInMemoryWhateverTheMainThreadDoes)
{
    Z4DownloadManager* manager = Z4DownloadManager::GetInstance();
    manager->SetFolder(QString::fromStdString(mScratch.Path() + "/"));
    manager->SetLimits({100000, 60});
    constexpr size_t kLittle = size_t{16} << 20;
    for (const int downloads : {2, 1}) {
        SCOPED_TRACE(downloads);
        ConsoleCaptureBase console;
        std::vector<QString> urls;
        for (int i = 0; i < downloads; ++i)
            urls.push_back(QString::fromStdString(sServer.Https("/hostile/endless?of" + std::to_string(downloads) + "_" +
                                                                std::to_string(i))));
        const size_t before = HeapBytesInUse();
        size_t held = 0;
        bool holding = false;
        QMetaObject::Connection connection = QObject::connect(manager, &Z4DownloadManager::downloadSpeedChanged, [&](QString, float) {
            if (holding)
                return;
            holding = true;
            QElapsedTimer busy;
            busy.start();
            while (HeldSince(before) < kLittle && busy.elapsed() < 3000)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            held = std::max(held, HeldSince(before));
        });
        for (const QString& url : urls)
            manager->Download(url);
        const auto running = [&] {
            return std::any_of(urls.begin(), urls.end(), [&](const QString& url) { return manager->FindDownload(url) != nullptr; });
        };
        QElapsedTimer timer;
        timer.start();
        while (running() && timer.elapsed() < 120000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            held = std::max(held, HeldSince(before));
        }
        QObject::disconnect(connection);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(holding);
        EXPECT_FALSE(running());
        EXPECT_LT(held, kLittle) << "the heap held " << held << " bytes more";
        EXPECT_EQ(console.Count("is larger than 100000 bytes; stopped"), downloads) << ::testing::PrintToString(console.Texts());
        for (const std::string& name : mScratch.List())
            EXPECT_EQ(name.find("endless"), std::string::npos) << name;
    }
}

} // namespace
