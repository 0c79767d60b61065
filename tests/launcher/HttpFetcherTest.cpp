// HttpFetcher against the local HTTP server (support/http_test_server.py)
// that the suite starts on 127.0.0.1 and free ports, over https with the
// server's own certificate trusted.
#include "launcher/HttpFetcher.h"

#include "DigestText.h"
#include "core/Console.h"
#include "core/MD5.h"
#include "filesys/DirectoryWin32.h"
#include "support/ConsoleCapture.h"
#include "support/LocalHttpServer.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace {

std::string ToStd(const String& text)
{
    return std::string(text.data(), text.size());
}

// The server's 1000-byte content.
std::string Content()
{
    std::string bytes;
    for (int i = 0; i < 1000; ++i)
        bytes += static_cast<char>((i * 7 + 3) % 251);
    return bytes;
}


class HttpFetcherTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(sServer.Start()) << "the test server did not start";
        sPort = sServer.TlsPort();
        HttpFetcher::SetCertificateAuthorities(String(sServer.CertificateFile().c_str()));
    }

    static void TearDownTestSuite()
    {
        sServer.Stop();
        sPort = 0;
        HttpFetcher::SetCertificateAuthorities(String());
    }

    static String Url(const std::string& path) { return String(sServer.Https(path).c_str()); }

    // A disk folder of the scratch tree as the fetch target.
    Ptr<FileSys_Directory> Folder()
    {
        if (!mpFolder)
            mpFolder = std::make_unique<DirectoryWin32>(String((mScratch.Path() + "/").c_str()), false);
        return Ptr<FileSys_Directory>(mpFolder.get());
    }

    static inline TestSupport::LocalHttpServer sServer;
    static inline int sPort = 0;

    TestSupport::ScratchFolder mScratch{"launcher_test"};
    std::unique_ptr<DirectoryWin32> mpFolder;
    ConsoleCaptureBase mConsole;
};

// ---- Fetch into a string ------------------------------------------------------------

TEST_F(HttpFetcherTest, StringFetchReturnsBodyAndKeepsResponseHeaders)
{
    HttpFetcher fetcher;
    EXPECT_EQ(ToStd(fetcher.FetchToString(Url("/body"), 2)), "hello world");
    EXPECT_EQ(ToStd(fetcher.GetResponseETag()), "abc");
    // Values are kept as received: the leading blank and the line end; the
    // empty line that ends the headers joins the last one.
    EXPECT_EQ(ToStd(fetcher.GetResponseHeader(String("ETag"))), " \"abc\"\r\n");
    EXPECT_EQ(ToStd(fetcher.GetResponseHeader(String("Content-Length"))), " 11\r\n\r\n");
    EXPECT_TRUE(fetcher.mContentMD5.empty());

    bool sawStatus = false, sawWriting = false;
    for (const CapturedLine& line : mConsole.Captured()) {
        sawStatus |= line.mText.find(" [Status code: 200]") != std::string::npos && line.mLevel == 1;
        sawWriting |= line.mText.find("   - Writing 11 bytes to string") != std::string::npos;
    }
    EXPECT_TRUE(sawStatus);
    EXPECT_TRUE(sawWriting);
}

TEST_F(HttpFetcherTest, MatchingEntityTagGets304AndAnEmptyResult)
{
    HttpFetcher fetcher;
    fetcher.mETag = "abc";
    EXPECT_TRUE(fetcher.FetchToString(Url("/body"), 2).empty());
    EXPECT_EQ(ToStd(fetcher.GetResponseETag()), "abc");
    EXPECT_TRUE(fetcher.mETag.empty());
    // The tag was used up: the next fetch is unconditional.
    EXPECT_EQ(ToStd(fetcher.FetchToString(Url("/body"), 2)), "hello world");
}

TEST_F(HttpFetcherTest, RequestHeadersSent)
{
    struct Case {
        const char* tag;
        const char* expected;
    };
    const Case cases[] = {
        {"", "inm=[\"\"] range=[None]"},
        {"v1", "inm=[\"v1\"] range=[None]"},
        // A line break in a stored tag must not start a header of its own.
        {"a\r\nX-Evil: 1", "inm=[\"aX-Evil: 1\"] range=[None]"},
    };
    HttpFetcher fetcher;
    for (const Case& c : cases) {
        fetcher.mETag = c.tag;
        EXPECT_EQ(ToStd(fetcher.FetchToString(Url("/echo"), 2)), c.expected) << c.tag;
        EXPECT_TRUE(fetcher.mETag.empty());
    }
}

TEST_F(HttpFetcherTest, FailedStringFetchesAnswerEmpty)
{
    const std::string urls[] = {
        ToStd(Url("/empty")),   // 200 without a body
        ToStd(Url("/missing")), // 404 with a body
        ToStd(Url("/hang")),    // no answer within the time-out
        "https://127.0.0.1:1/", // nothing listens
        "file:///etc/hostname", // only web schemes are fetched
        "ftp://127.0.0.1/",
        "",
        "not a url",
    };
    HttpFetcher fetcher;
    for (const std::string& url : urls) {
        EXPECT_TRUE(fetcher.FetchToString(String(url.c_str()), 1).empty()) << url;
        EXPECT_TRUE(fetcher.GetResponseETag().empty()) << url;
    }
    // The handle stays usable after every kind of failure.
    EXPECT_EQ(ToStd(fetcher.FetchToString(Url("/body"), 2)), "hello world");
}

// Anyone on the network path can answer plain http: nothing is fetched over
// it, into a string or a file, also not when an https answer redirects there.
TEST_F(HttpFetcherTest, OnlyHttpsIsFetched)
{
    const std::string plain = sServer.Http("/content");
    // The server's log from here on.
    HttpFetcher().FetchToString(Url("/log"), 2);
    const std::string cases[] = {
        plain,
        "HTTP://127.0.0.1:" + std::to_string(sServer.Port()) + "/content",
        ToStd(Url("/hostile/redirect?to=" + plain)),
    };
    for (const std::string& url : cases) {
        SCOPED_TRACE(url);
        mConsole.Clear();
        HttpFetcher fetcher;
        EXPECT_TRUE(fetcher.FetchToString(String(url.c_str()), 2).empty());
        EXPECT_FALSE(fetcher.FetchToFile(String(url.c_str()), Folder(), String("c.bin"), 2));
        EXPECT_FALSE(mScratch.Exists("c.bin"));
    }
    // The plain address is refused before it is asked for, with a line.
    HttpFetcher fetcher;
    mConsole.Clear();
    fetcher.FetchToString(String(plain.c_str()), 2);
    EXPECT_EQ(mConsole.Count("is refused: content is fetched over https only"), 1) << ::testing::PrintToString(mConsole.Texts());
    // The redirect's target was never asked for.
    EXPECT_EQ(("\n" + ToStd(fetcher.FetchToString(Url("/log"), 2))).find("\n/content|"), std::string::npos);
    // The same server over https answers.
    EXPECT_EQ(fetcher.FetchToString(Url("/content"), 2).size(), 1000u);
}

// The server's certificate is checked: with the system's authorities the
// test server's own is refused.
TEST_F(HttpFetcherTest, ACertificateOfAnotherAuthorityIsRefused)
{
    HttpFetcher::SetCertificateAuthorities(String());
    HttpFetcher fetcher;
    const String refused = fetcher.FetchToString(Url("/body"), 2);
    HttpFetcher::SetCertificateAuthorities(String(sServer.CertificateFile().c_str()));
    EXPECT_TRUE(refused.empty());
    EXPECT_EQ(ToStd(fetcher.FetchToString(Url("/body"), 2)), "hello world");
}

TEST_F(HttpFetcherTest, FetchersOnWorkerThreads)
{
    // As the engine's fetch threads do: each keeps its log lines until the
    // main thread takes them; the console is the main thread's.
    std::string results[4];
    String logs[4];
    std::thread threads[4];
    for (int i = 0; i < 4; ++i)
        threads[i] = std::thread([&results, &logs, i] {
            HttpFetcher fetcher;
            fetcher.SetDeferredLog(&logs[i]);
            results[i] = ToStd(fetcher.FetchToString(Url("/body"), 8));
        });
    for (std::thread& thread : threads)
        thread.join();
    for (const String& log : logs)
        if (!log.empty())
            ConsoleLog(1) << log;
    for (const std::string& result : results)
        EXPECT_EQ(result, "hello world");
}

// ---- Response headers ---------------------------------------------------------------

TEST_F(HttpFetcherTest, EntityTagOfTheResponse)
{
    struct Case {
        const char* query;
        const char* expected;
    };
    const Case cases[] = {
        {"name=ETag&value=%22abc%22", "abc"},
        {"name=ETag&value=abc", ""},                  // unquoted
        {"name=ETag&value=W/%22abc%22", ""},          // weak
        {"name=ETag&value=%22%22", ""},               // empty quoted tag
        {"name=ETag&value=%22", ""},                  // one quote
        {"name=ETag&value=%22abc%22%20%09", "abc"},   // trailing blanks
        {"name=etag&value=%22abc%22", "abc"},         // any case of the name
        {"name=Etag&value=%22abc%22", "abc"},
        {"name=X-Other&value=%22abc%22", ""},
    };
    HttpFetcher fetcher;
    for (const Case& c : cases) {
        ASSERT_EQ(ToStd(fetcher.FetchToString(Url(std::string("/header?") + c.query), 2)), "x");
        EXPECT_EQ(ToStd(fetcher.GetResponseETag()), c.expected) << c.query;
    }
}

TEST_F(HttpFetcherTest, RepeatedHeadersConcatenateAndNamesAreExact)
{
    HttpFetcher fetcher;
    ASSERT_EQ(ToStd(fetcher.FetchToString(Url("/header?name=X-A&value=1&name=X-A&value=2"), 2)), "x");
    EXPECT_EQ(ToStd(fetcher.GetResponseHeader(String("X-A"))), " 1\r\n 2\r\n");
    EXPECT_TRUE(fetcher.GetResponseHeader(String("x-a")).empty());
    // The status line is not a header.
    EXPECT_TRUE(fetcher.GetResponseHeader(String("HTTP/1.1 200 OK\r\n")).empty());
    // The next fetch starts with no headers.
    EXPECT_TRUE(fetcher.FetchToString(Url("/empty"), 2).empty());
    EXPECT_TRUE(fetcher.GetResponseHeader(String("X-A")).empty());
}

// ---- Fetch into a file --------------------------------------------------------------

TEST_F(HttpFetcherTest, FileFetchWritesContentAndItsMD5)
{
    HttpFetcher fetcher;
    EXPECT_TRUE(fetcher.FetchToFile(Url("/content"), Folder(), String("c.bin"), 2));
    EXPECT_EQ(mScratch.Read("c.bin"), Content());
    EXPECT_EQ(ToStd(fetcher.mContentMD5), Md5Text(Content()));
    EXPECT_EQ(ToStd(fetcher.GetResponseETag()), "v1");
}

TEST_F(HttpFetcherTest, FailedFileFetchLeavesTheFileAlone)
{
    struct Case {
        const char* path;
        const char* tag;
    };
    const Case cases[] = {
        {"/body", "abc"},     // 304 Not Modified
        {"/missing", ""},     // 404: its body is not content
        {"/empty", ""},       // 200 without a body
        {"/hang", ""},        // time-out before any byte
    };
    for (bool existing : {false, true}) {
        for (const Case& c : cases) {
            if (existing)
                mScratch.Write("c.bin", "old");
            HttpFetcher fetcher;
            fetcher.mETag = c.tag;
            EXPECT_FALSE(fetcher.FetchToFile(Url(c.path), Folder(), String("c.bin"), 1)) << c.path;
            EXPECT_TRUE(fetcher.mContentMD5.empty());
            if (existing)
                EXPECT_EQ(mScratch.Read("c.bin"), "old") << c.path;
            else
                EXPECT_FALSE(mScratch.Exists("c.bin")) << c.path;
        }
    }
}

TEST_F(HttpFetcherTest, FileFetchRefusals)
{
    HttpFetcher fetcher;
    EXPECT_FALSE(fetcher.FetchToFile(String("file:///etc/hostname"), Folder(), String("c.bin"), 1));
    EXPECT_FALSE(fetcher.FetchToFile(Url("/content"), Ptr<FileSys_Directory>(), String("c.bin"), 1));
    // A name that cannot be opened for writing: a folder.
    mScratch.MakeFolder("sub");
    EXPECT_FALSE(fetcher.FetchToFile(Url("/content"), Folder(), String("sub"), 1));
    EXPECT_FALSE(fetcher.FetchToFile(Url("/content"), Folder(), String("..\\outside.bin"), 1));
    EXPECT_FALSE(std::filesystem::exists(mScratch.Root().parent_path() / "outside.bin"));
    EXPECT_TRUE(fetcher.mContentMD5.empty());
}

// ---- Resume -------------------------------------------------------------------------

TEST_F(HttpFetcherTest, ResumeByExistingFileSize)
{
    const std::string content = Content();
    struct Case {
        const char* name;
        std::string existing;
        bool offline; // the answer must come without a request
    };
    const Case cases[] = {
        {"complete", content, true},
        {"partial", content.substr(0, 400), false},
        {"longer", std::string(1500, 'z'), false},
        {"empty", std::string(), false},
    };
    for (const Case& c : cases) {
        mScratch.Write("c.bin", c.existing);
        HttpFetcher fetcher;
        fetcher.SetResume(1000);
        String url = c.offline ? String("https://127.0.0.1:1/content") : Url("/content");
        EXPECT_TRUE(fetcher.FetchToFile(url, Folder(), String("c.bin"), 2)) << c.name;
        EXPECT_EQ(mScratch.Read("c.bin"), content) << c.name;
        EXPECT_EQ(ToStd(fetcher.mContentMD5), Md5Text(content)) << c.name;
    }
}

TEST_F(HttpFetcherTest, ResumeSendsRangeAndLogsIt)
{
    mScratch.Write("c.bin", Content().substr(0, 400));
    HttpFetcher fetcher;
    fetcher.SetResume(1000);
    ASSERT_TRUE(fetcher.FetchToFile(Url("/content"), Folder(), String("c.bin"), 2));
    bool sawResume = false, saw206 = false;
    for (const CapturedLine& line : mConsole.Captured()) {
        sawResume |= line.mText.find("   (Resuming from 400)") != std::string::npos;
        saw206 |= line.mText.find(" [Status code: 206]") != std::string::npos;
    }
    EXPECT_TRUE(sawResume);
    EXPECT_TRUE(saw206);
    // The request and the offset are used up, also for a string fetch on the
    // same handle.
    EXPECT_EQ(ToStd(fetcher.FetchToString(Url("/echo"), 2)), "inm=[\"\"] range=[None]");
}

TEST_F(HttpFetcherTest, ResumeAppendsOnlyAPartialAnswer)
{
    const std::string prefix = Content().substr(0, 400);
    mScratch.Write("c.bin", prefix);
    HttpFetcher fetcher;
    fetcher.SetResume(1000);
    // This server answers a range request with the whole content (200).
    EXPECT_FALSE(fetcher.FetchToFile(Url("/norange"), Folder(), String("c.bin"), 2));
    EXPECT_EQ(mScratch.Read("c.bin"), prefix);
    EXPECT_TRUE(fetcher.mContentMD5.empty());
    // Without a resume request the same answer replaces the file.
    EXPECT_TRUE(fetcher.FetchToFile(Url("/norange"), Folder(), String("c.bin"), 2));
    EXPECT_EQ(mScratch.Read("c.bin"), Content());
}

// ---- Complete content only -----------------------------------------------------------

TEST_F(HttpFetcherTest, PartialAnswerToAPlainRequestIsRefused)
{
    HttpFetcher fetcher;
    EXPECT_TRUE(fetcher.FetchToString(Url("/always206"), 2).empty());
    EXPECT_FALSE(fetcher.FetchToFile(Url("/always206"), Folder(), String("c.bin"), 2));
    EXPECT_FALSE(mScratch.Exists("c.bin"));
    EXPECT_TRUE(fetcher.mContentMD5.empty());
}

TEST_F(HttpFetcherTest, FaultyRangeAnswersFailAndLeaveAFileToResume)
{
    const std::string content = Content();
    struct Case {
        const char* path;
        size_t keptBytes; // of the content, after the failed fetch
    };
    const Case cases[] = {
        {"/range/empty", 400},      // no new byte: the old 400 are not the content
        {"/range/short", 500},      // 100 more, but 1000 were announced
        {"/range/wrongstart", 400}, // a range that does not continue the file
        {"/range/othertotal", 400}, // a range of another content's size
    };
    for (const Case& c : cases) {
        mScratch.Write("c.bin", content.substr(0, 400));
        HttpFetcher fetcher;
        fetcher.SetResume(1000);
        EXPECT_FALSE(fetcher.FetchToFile(Url(c.path), Folder(), String("c.bin"), 2)) << c.path;
        EXPECT_TRUE(fetcher.mContentMD5.empty()) << c.path;
        EXPECT_EQ(mScratch.Read("c.bin"), content.substr(0, c.keptBytes)) << c.path;
        // The next resume completes it.
        fetcher.SetResume(1000);
        EXPECT_TRUE(fetcher.FetchToFile(Url("/content"), Folder(), String("c.bin"), 2)) << c.path;
        EXPECT_EQ(mScratch.Read("c.bin"), content) << c.path;
        EXPECT_EQ(ToStd(fetcher.mContentMD5), Md5Text(content)) << c.path;
    }
}

TEST_F(HttpFetcherTest, CutTransferLeavesAPrefixThatResumes)
{
    const std::string content = Content();
    HttpFetcher fetcher;
    EXPECT_TRUE(fetcher.FetchToString(Url("/cut"), 2).empty());
    EXPECT_FALSE(fetcher.FetchToFile(Url("/cut"), Folder(), String("c.bin"), 2));
    const std::string kept = mScratch.Read("c.bin");
    EXPECT_LT(kept.size(), content.size());
    EXPECT_EQ(kept, content.substr(0, kept.size()));
    fetcher.SetResume(1000);
    EXPECT_TRUE(fetcher.FetchToFile(Url("/content"), Folder(), String("c.bin"), 2));
    EXPECT_EQ(mScratch.Read("c.bin"), content);
}

// ---- Hostile answers: sizes, encodings, time -------------------------------------

// Each body is bounded by the fetcher's size limit: past it the fetch fails
// and says so, and a file it wrote is gone.
TEST_F(HttpFetcherTest, BodiesPastTheSizeLimitFail)
{
    const struct Case {
        const char* mPath;
        int64_t mLimit;
        bool mFetched;
    } cases[] = {
        // No length: the bound stops it.
        {"/hostile/endless", 1000, false},
        // Exactly at the bound, and one byte past it (read to its end).
        {"/hostile/endless?size=1000", 1000, true},
        {"/hostile/endless?size=1001", 1000, false},
        // A length announced past the bound is refused before its bytes.
        {"/hostile/liar", 1000, false},
        {"/content", 1000, true},
        {"/content", 999, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mPath) + " at " + std::to_string(c.mLimit));
        HttpFetcher fetcher;
        fetcher.SetSizeLimit(c.mLimit);
        mConsole.Clear();
        const String body = fetcher.FetchToString(Url(c.mPath), 10);
        EXPECT_EQ(body.size(), c.mFetched ? 1000u : 0u);
        EXPECT_EQ(mConsole.Has("Refused: the answer is larger than " + std::to_string(c.mLimit) + " bytes"), !c.mFetched);

        std::filesystem::remove(mScratch.Path("c.bin"));
        EXPECT_EQ(fetcher.FetchToFile(Url(c.mPath), Folder(), String("c.bin"), 10), c.mFetched);
        EXPECT_EQ(mScratch.Exists("c.bin"), c.mFetched);
    }
}

// A file fetched with its expected size takes no more than that: the
// server's extra bytes make the file go, not grow.
TEST_F(HttpFetcherTest, AResumedFileTakesNoMoreThanItsSize)
{
    HttpFetcher fetcher;
    fetcher.SetResume(100);
    EXPECT_FALSE(fetcher.FetchToFile(Url("/hostile/endless"), Folder(), String("c.bin"), 10));
    EXPECT_FALSE(mScratch.Exists("c.bin"));
    EXPECT_TRUE(mConsole.Has("Refused: the answer is larger than 100 bytes"));
}

// libcurl undoes no encoding, and the server is asked for none: a small
// compressed answer never stands for a large body, and into a file it is
// refused (its bytes are not the content).
TEST_F(HttpFetcherTest, OnlyTheIdentityEncodingIsAskedForAndTaken)
{
    HttpFetcher fetcher;
    EXPECT_EQ(ToStd(fetcher.FetchToString(Url("/hostile/encoding"), 5)), "identity");
    const String packed = fetcher.FetchToString(Url("/hostile/gzip"), 5);
    EXPECT_GT(packed.size(), 0u);
    EXPECT_LT(packed.size(), 10000u);

    EXPECT_FALSE(fetcher.FetchToFile(Url("/hostile/gzip"), Folder(), String("c.bin"), 5));
    EXPECT_FALSE(mScratch.Exists("c.bin"));
    EXPECT_TRUE(mConsole.Has("Refused: the answer is in the encoding 'gzip'"));
}

// No fetch runs past the fetcher's deadline, whatever its own time-out: a
// slow drip (a byte each 50 ms) stops at the deadline, not the time-out.
TEST_F(HttpFetcherTest, TheDeadlineEndsASlowDrip)
{
    HttpFetcher fetcher;
    fetcher.SetDeadline(HttpFetcher::SteadyMilliseconds() + 500);
    EXPECT_FALSE(fetcher.FetchToFile(Url("/hostile/drip"), Folder(), String("c.bin"), 60));
    // The bytes of the half second, kept for a resume; the time-out would
    // take all 1000.
    EXPECT_LT(mScratch.Read("c.bin").size(), 200u);
    EXPECT_EQ(fetcher.GetTimeLeft(), 0);
    EXPECT_EQ(HttpFetcher().GetTimeLeft(), -1);
}

} // namespace
