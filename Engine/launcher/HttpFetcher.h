// HttpFetcher: the engine's one HTTP GET client, over a single libcurl easy
// handle. Fetches a short body into a String, or content into a file of a
// directory (with resume and the MD5 of the whole file). Each fetch sends the
// caller's entity tag in "If-None-Match" and records the response headers.
//
// Only https URLs are fetched (anyone on the network path can answer plain
// http, and data files carry script); redirects are not followed. Every
// fetch asks for the identity encoding and is bounded: a body larger than the
// size limit, or one sent in another encoding into a file, fails the fetch
// with a console line, and no transfer runs past the fetcher's deadline.
// A fetcher is used by one thread at a time; fetchers on different threads are
// independent (libcurl's global set-up is done once per process).
#pragma once

#include "core/MD5.h"
#include "core/Map.h"
#include "core/Ptr.h"
#include "core/String.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

class FileInterface;
class FileSys_Directory;

class HttpFetcher {
public:
    HttpFetcher();
    ~HttpFetcher();
    HttpFetcher(const HttpFetcher&) = delete;
    HttpFetcher& operator=(const HttpFetcher&) = delete;

    // The console has no lock: a fetcher used on a worker thread collects its
    // lines here instead, for its owner to log on the main thread.
    void SetDeferredLog(String* log) { mpDeferredLog = log; }

    // A URL of the secure scheme, in any letter case: the only kind fetched.
    static bool IsSecureUrl(std::string_view url);
    // The certificate authorities a server's certificate must come from,
    // for every fetcher of the process: a PEM file; empty (the default): the
    // system's. The tests name their own server's.
    static void SetCertificateAuthorities(const String& pemFile);

    // The resume request for the next FetchToFile: expected full size.
    void SetResume(int32_t expectedSize);

    // The most body bytes a fetch takes (1 to kMaxSizeLimit), for every later
    // fetch of this fetcher. A resumed file fetch also takes no more than its
    // expected size. Past the bound the fetch fails, and a file it wrote is
    // deleted: those bytes are no prefix of the content.
    static constexpr int64_t kMaxSizeLimit = INT32_MAX;
    void SetSizeLimit(int64_t bytes);
    int64_t GetSizeLimit() const { return mSizeLimit; }
    // Every later fetch ends by this time (std::chrono::steady_clock, in
    // milliseconds since its epoch), whatever its own time-out; 0: none.
    void SetDeadline(int64_t steadyMilliseconds) { mDeadline = steadyMilliseconds; }
    // Milliseconds left before the deadline (0 once it has passed); -1 without one.
    int64_t GetTimeLeft() const;
    static int64_t SteadyMilliseconds();

    // The response body, or an empty String when the fetch did not succeed
    // (error, time-out, a status outside 2xx, a partial answer, an empty body
    // or one shorter than its Content-Length).
    String FetchToString(const String& url, int timeoutSeconds);
    // True when the named file of the directory now holds the complete
    // content (as long as the answer's Content-Range total or Content-Length);
    // mContentMD5 is then its MD5. A partial answer continues the file only
    // when it was asked for and starts where the file ends; a failed fetch
    // leaves at most a prefix of the content, for the next resume.
    bool FetchToFile(const String& url, Ptr<FileSys_Directory> directory, const String& fileName, int timeoutSeconds);

    // The "ETag" of the last response without its quotes; empty when absent,
    // unquoted or weak. The name is matched whatever its case (HTTP/2 sends
    // it lower-cased); an exact "ETag" is preferred.
    String GetResponseETag();
    // The stored value of exactly that header name (case matters), unchanged.
    String GetResponseHeader(const String& name);

    // Per-fetch targets and the header parser; libcurl calls their callbacks.
    using Callback = size_t (*)(char* data, size_t size, size_t count, void* target);

    // The size bound of one fetch's body, checked on the announced length at
    // the first bytes and on every write.
    struct SizeBound {
        int64_t mLimit = kMaxSizeLimit;
        const Map<String, String>* mpHeaders = nullptr;
        bool mbAnnouncedChecked = false;
        bool mbExceeded = false;
        // False (and mbExceeded set) when bytes more after `count` pass the bound.
        bool Takes(int64_t count, size_t bytes);
    };

    struct StringTarget {
        uint32_t mCount = 0;
        String mBody;
        SizeBound mBound;
        static size_t Write(char* data, size_t size, size_t count, void* target);
    };

    struct FileTarget {
        FileTarget(Ptr<FileSys_Directory> directory, const String& fileName);
        ~FileTarget();
        FileTarget(const FileTarget&) = delete;
        FileTarget& operator=(const FileTarget&) = delete;
        // Closes the open file and writes the digest text.
        void Finish();
        static size_t Write(char* data, size_t size, size_t count, void* target);

        bool mbOpenFailed = false;
        uint32_t mCount = 0;
        Ptr<FileSys_Directory> mpDirectory;
        String mFileName;
        MD5 mMD5;
        String mDigest;
        FileInterface* mpFile = nullptr;
        // Not in the design's list: the handle and the status the body must
        // come with, so an error page is never written into the content file.
        void* mpHandle = nullptr;
        long mRequiredStatus = 0;
        // A resumed fetch: the answer's range must start at mResumeFrom and,
        // when mExpectedTotal is set, describe content of that size. Checked
        // on the first body bytes; a wrong range aborts the transfer.
        const Map<String, String>* mpHeaders = nullptr;
        int64_t mResumeFrom = 0;
        int64_t mExpectedTotal = 0;
        bool mbRangeChecked = false;
        bool mbRangeRefused = false;
        SizeBound mBound;
        // An answer in a content encoding: its bytes are not the content.
        bool mbEncodingRefused = false;
    };

    struct HeaderParser {
        explicit HeaderParser(Map<String, String>* headers) : mpHeaders(headers) {}
        static size_t Parse(char* data, size_t size, size_t count, void* parser);

        Map<String, String>* mpHeaders;
        String mStatusLine;
        String mHeaderName;
        bool mbHaveStatusLine = false;
    };

private:
    // Steps 2 to 5 of a fetch: options, perform, status; answers the status
    // (-1 when libcurl failed).
    long Perform(const String& url, int timeoutSeconds, Callback writeFunction, void* writeData, HeaderParser& parser, int64_t resumeFrom);
    void LogTooLarge(int64_t limit);
    void EndFetch();
    void Log(const String& text);

    void* mpHandle; // CURL*

public:
    // The entity tag to send with the next fetch; emptied when a fetch ends.
    String mETag;
    // After a successful FetchToFile: 32 lower-case hexadecimal digits.
    String mContentMD5;

private:
    Map<String, String> mResponseHeaders;
    bool mbResume = false;
    int32_t mResumeSize = 0;
    int64_t mSizeLimit = kMaxSizeLimit;
    int64_t mDeadline = 0;
    String* mpDeferredLog = nullptr;
};
