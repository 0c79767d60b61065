/*
 * Downloads content over https with libcurl, into a string or into a file that can be resumed, and
 * accepts it only when status, length and range agree. Both fetches prepare a target and a header
 * parser and hand them to Perform, which sets the options and blocks until the transfer ends.
 * Headers reach the parser before the body reaches the target, so the target can refuse an answer
 * before keeping a byte. The tag and the resume request are set before a fetch and last for that
 * one fetch, while the response headers stay readable until the next. The certificate file is
 * shared by the fetchers under a lock.
 */
#include "launcher/HttpFetcher.h"

#include "core/Console.h"
#include "filesys/FileInterface.h"
#include "filesys/FileSys_Directory.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>

namespace {

std::mutex sAuthoritiesLock;
std::string sAuthorities;

// Returns a copy, so the lock is not held while a transfer runs.
std::string Authorities()
{
    std::lock_guard<std::mutex> lock(sAuthoritiesLock);
    return sAuthorities;
}

// curl_global_init is not thread-safe and must precede every easy handle,
// including those made on worker threads.
void InitCurlOnce()
{
    static std::once_flag once;
    // A thread that arrives during the first call waits for it to finish, so it cannot go on to
    // make a handle too early.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool IsETagName(const String& name)
{
    static const char kLower[] = "etag";
    if (name.size() != 4)
        return false;
    for (size_t i = 0; i < 4; ++i) {
        char c = name[i];
        if ((c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c) != kLower[i])
            return false;
    }
    return true;
}

// Folds ASCII letters only, whatever the locale. A zero-ended text shorter than the length stops
// the comparison at its zero, as long as the other side has a different character there.
bool EqualNoCase(const char* a, const char* b, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        const char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
        const char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] - 'A' + 'a') : b[i];
        if (x != y)
            return false;
    }
    return true;
}

// A response header's value by its name in any case (HTTP/2 sends names in
// lower case); null when absent.
const String* FindHeader(const Map<String, String>& headers, const char* name)
{
    const size_t length = std::strlen(name);
    for (const auto& [key, value] : headers) {
        if (key.size() == length && EqualNoCase(key.c_str(), name, length))
            return &value;
    }
    return nullptr;
}

// A decimal header value without sign or other text; -1 when it is not one.
int64_t ParseSize(const char* text, const char** end)
{
    while (*text == ' ' || *text == '\t')
        ++text;
    int64_t value = 0;
    const char* start = text;
    for (; *text >= '0' && *text <= '9'; ++text) {
        // Tested before the multiplication: a value up to this bound still fits after another
        // digit, even a 9. A number too long for that gives -1 instead of wrapping.
        if (value > (INT64_MAX - 9) / 10)
            return -1;
        value = value * 10 + (*text - '0');
    }
    // No digit at all, as in "" or "-5". The end pointer is written only on success, so callers
    // test the result before they read it.
    if (text == start)
        return -1;
    *end = text;
    return value;
}

int64_t ContentLength(const Map<String, String>& headers)
{
    const String* value = FindHeader(headers, "Content-Length");
    if (value == nullptr)
        return -1;
    const char* end = nullptr;
    const int64_t length = ParseSize(value->c_str(), &end);
    if (length < 0)
        return -1;
    // Stored values keep the line end of their header, so blanks may follow the number. "120" with
    // a line end gives 120; "12, 12" gives -1, which callers take as no announced length.
    while (IsBlank(*end))
        ++end;
    return *end == '\0' ? length : -1;
}

// "bytes first-last/total" of a partial answer; false when absent or malformed.
bool ContentRange(const Map<String, String>& headers, int64_t& first, int64_t& last, int64_t& total)
{
    const String* value = FindHeader(headers, "Content-Range");
    if (value == nullptr)
        return false;
    const char* text = value->c_str();
    while (IsBlank(*text))
        ++text;
    if (!EqualNoCase(text, "bytes ", 6))
        return false;
    const char* end = nullptr;
    // "bytes 300-999/1000" gives 300, 999 and 1000. An unknown total, written as "*", has no
    // digits and fails. The three results may be partly written even when the answer is false.
    if ((first = ParseSize(text + 6, &end)) < 0 || *end != '-')
        return false;
    if ((last = ParseSize(end + 1, &end)) < 0 || *end != '/')
        return false;
    if ((total = ParseSize(end + 1, &end)) < 0)
        return false;
    while (IsBlank(*end))
        ++end;
    // Positions count from 0, so the last one must lie below the total.
    return *end == '\0' && first <= last && last < total;
}

// An answer without a content encoding, or with "identity".
bool IsIdentityEncoding(const Map<String, String>& headers)
{
    const String* value = FindHeader(headers, "Content-Encoding");
    if (value == nullptr)
        return true;
    String text = *value;
    text.Trim();
    return text.empty() || (text.size() == 8 && EqualNoCase(text.c_str(), "identity", 8));
}

// Ends the digest, so the state needs a new Init before further use. The buffer has one character
// more than the text for the closing zero.
String DigestText(MD5& md5)
{
    uint8_t digest[MD5::kDigestSize];
    MD5::Final(md5, digest);
    char text[2 * MD5::kDigestSize + 1];
    MD5::ToHexString(digest, text, sizeof(text));
    return String(text, 2 * MD5::kDigestSize);
}

} // namespace

HttpFetcher::HttpFetcher()
{
    // Must come before the handle is made. A handle that could not be made stays null, and Perform
    // reports it as a failed start.
    InitCurlOnce();
    mpHandle = curl_easy_init();
}

HttpFetcher::~HttpFetcher()
{
    if (mpHandle != nullptr)
        curl_easy_cleanup(static_cast<CURL*>(mpHandle));
}

bool HttpFetcher::IsSecureUrl(std::string_view url)
{
    static constexpr std::string_view kScheme = "https://";
    return url.size() >= kScheme.size() && EqualNoCase(url.data(), kScheme.data(), kScheme.size());
}

void HttpFetcher::SetCertificateAuthorities(const String& pemFile)
{
    std::lock_guard<std::mutex> lock(sAuthoritiesLock);
    // Perform reads this for each transfer, so a file named here also reaches fetchers made
    // earlier, from their next fetch on.
    sAuthorities.assign(pemFile.data(), pemFile.size());
}

void HttpFetcher::SetResume(int32_t expectedSize)
{
    // With an expected size of 0 or less, FetchToFile does not resume and fetches the whole
    // content.
    mbResume = true;
    mResumeSize = expectedSize;
}

// A limit of 0 or below becomes 1 byte, so there is no value that turns the limit off.
void HttpFetcher::SetSizeLimit(int64_t bytes) { mSizeLimit = std::clamp<int64_t>(bytes, 1, kMaxSizeLimit); }

int64_t HttpFetcher::SteadyMilliseconds()
{
    // The steady clock does not jump when the system time is set, so a deadline keeps its
    // distance.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int64_t HttpFetcher::GetTimeLeft() const
{
    // A deadline of 0 means none and gives -1, which differs from 0 for one that has passed. With
    // the deadline at 5000, a clock of 4200 gives 800 and a clock of 6000 gives 0.
    if (mDeadline == 0)
        return -1;
    return std::max<int64_t>(mDeadline - SteadyMilliseconds(), 0);
}

bool HttpFetcher::SizeBound::Takes(int64_t count, size_t bytes)
{
    // A length announced past the bound is refused before its first byte is kept.
    if (!mbAnnouncedChecked) {
        mbAnnouncedChecked = true;
        // For a resumed file the count already holds the old bytes, while the header announces
        // just the rest. With a limit of 1000 and 400 bytes present, an announced 700 is refused,
        // since 600 are left.
        const int64_t announced = mpHeaders != nullptr ? ContentLength(*mpHeaders) : -1;
        if (announced > mLimit - count)
            mbExceeded = true;
    }
    // Catches answers that announce no length or send more than they announced. Reaching the limit
    // exactly is allowed. Once exceeded, the flag stays set and later blocks are refused as well.
    if (static_cast<uint64_t>(count) + bytes > static_cast<uint64_t>(mLimit))
        mbExceeded = true;
    return !mbExceeded;
}

size_t HttpFetcher::StringTarget::Write(char* data, size_t size, size_t count, void* target)
{
    StringTarget* self = static_cast<StringTarget*>(target);
    size_t bytes = size * count;
    // Taking fewer bytes than offered makes libcurl abort the transfer, so Perform returns -1.
    if (!self->mBound.Takes(self->mCount, bytes))
        return 0;
    self->mBody.append(data, bytes);
    self->mCount += static_cast<uint32_t>(bytes);
    return bytes;
}

HttpFetcher::FileTarget::FileTarget(Ptr<FileSys_Directory> directory, const String& fileName)
    : mpDirectory(directory), mFileName(fileName)
{
    // The digest state must be ready before FetchToFile feeds it the bytes of a file being
    // resumed.
    MD5::Init(mMD5);
}

HttpFetcher::FileTarget::~FileTarget()
{
    // Closes the file when a fetch fails. What was written stays in the directory, where a later
    // resumed fetch can continue it.
    Finish();
}

void HttpFetcher::FileTarget::Finish()
{
    // A second call does nothing and keeps the digest. If no file was ever opened, the digest
    // stays empty.
    if (mpFile == nullptr)
        return;
    mpDirectory->CloseFile(mpFile);
    mpFile = nullptr;
    mDigest = DigestText(mMD5);
}

size_t HttpFetcher::FileTarget::Write(char* data, size_t size, size_t count, void* target)
{
    FileTarget* self = static_cast<FileTarget*>(target);
    size_t bytes = size * count;
    // The body of an error answer (or of a full answer to a range request) is
    // taken and dropped: it must not replace or extend the content.
    long status = -1;
    curl_easy_getinfo(static_cast<CURL*>(self->mpHandle), CURLINFO_RESPONSE_CODE, &status);
    // A partial answer to a request for everything is not the content.
    bool wanted = self->mRequiredStatus != 0 ? status == self->mRequiredStatus : status / 100 == 2 && status != 206;
    // Claiming the bytes lets the transfer end normally, so Perform can still return the real
    // status. The count does not grow, and FetchToFile takes that as failure.
    if (!wanted)
        return bytes;
    if (self->mResumeFrom > 0 && !self->mbRangeChecked) {
        // One check, at the first block, is enough, since the headers are complete by then.
        // Resuming at 300 of 1000, "bytes 300-999/1000" passes and "bytes 0-999/1000" is refused.
        self->mbRangeChecked = true;
        int64_t first = 0, last = 0, total = 0;
        const bool valid = self->mpHeaders != nullptr && ContentRange(*self->mpHeaders, first, last, total) &&
                           first == self->mResumeFrom && (self->mExpectedTotal <= 0 || total == self->mExpectedTotal);
        self->mbRangeRefused = !valid;
    }
    // Bytes of another range or another content would spoil the file.
    if (self->mbRangeRefused)
        return 0;
    if (self->mbEncodingRefused || (self->mpHeaders != nullptr && !IsIdentityEncoding(*self->mpHeaders))) {
        // Remembered so that FetchToFile can log the encoding as the cause; Perform alone would
        // report just a write error.
        self->mbEncodingRefused = true;
        return 0;
    }
    if (!self->mBound.Takes(self->mCount, bytes))
        return 0;

    // Opened only now, after the checks above, so an answer refused at its first block leaves an
    // existing file of that name alone. A resumed fetch arrives with its file already open. A
    // failed opening is not tried again.
    if (self->mpFile == nullptr && !self->mbOpenFailed) {
        self->mpFile = self->mpDirectory->OpenFile(self->mFileName, FileInterface::eModeWrite);
        if (self->mpFile == nullptr)
            self->mbOpenFailed = true;
    }
    if (self->mpFile == nullptr)
        return 0;
    int64_t written = self->mpFile->Write(data, static_cast<int64_t>(bytes));
    if (written <= 0)
        return 0;
    // The count and the digest cover what reached the file, not what was offered. A short write
    // returns less than offered, which ends the transfer.
    self->mCount += static_cast<uint32_t>(written);
    MD5::Update(self->mMD5, data, static_cast<size_t>(written));
    return static_cast<size_t>(written);
}

size_t HttpFetcher::HeaderParser::Parse(char* data, size_t size, size_t count, void* parser)
{
    HeaderParser* self = static_cast<HeaderParser*>(parser);
    size_t bytes = size * count;
    // libcurl passes one header line for each call, without a closing zero. The first is the
    // status line and is kept apart from the headers.
    if (!self->mbHaveStatusLine) {
        self->mbHaveStatusLine = true;
        self->mStatusLine.assign(data, bytes);
        return bytes;
    }
    if (bytes == 0)
        return bytes;
    // A line that starts with a blank continues the header before it. The empty line that closes
    // the headers also lands here and adds its line end to the last value, so readers must allow
    // for trailing blanks.
    if (IsBlank(data[0])) {
        if (!self->mHeaderName.empty())
            (*self->mpHeaders)[self->mHeaderName].append(data, bytes);
        return bytes;
    }
    const char* colon = static_cast<const char*>(std::memchr(data, ':', bytes));
    if (colon == nullptr) {
        self->mHeaderName.assign(data, bytes);
        (*self->mpHeaders)[self->mHeaderName];
        return bytes;
    }
    size_t nameLength = static_cast<size_t>(colon - data);
    // The value keeps its leading blank and line end. A header repeated in the same spelling is
    // appended to the earlier value: two Content-Length lines leave text after the first number,
    // and ContentLength then gives -1.
    self->mHeaderName.assign(data, nameLength);
    (*self->mpHeaders)[self->mHeaderName].append(colon + 1, bytes - nameLength - 1);
    return bytes;
}

// Returns the HTTP status, also for error answers such as 404, or -1 when the transfer could not
// be started or completed. The parser and the write data are used only until it returns.
long HttpFetcher::Perform(const String& url, int timeoutSeconds, Callback writeFunction, void* writeData, HeaderParser& parser,
                          int64_t resumeFrom)
{
    CURL* handle = static_cast<CURL*>(mpHandle);
    if (handle == nullptr) {
        Log(String(" [ERROR ") + String(static_cast<int>(CURLE_FAILED_INIT)) + "]\n");
        return -1;
    }
    if (!IsSecureUrl(std::string_view(url.data(), url.size()))) {
        Log(String("HttpFetcher: '") + url + "' is refused: content is fetched over https only\n");
        return -1;
    }

    // The tag comes from a server's header: a CR or LF in it would start a
    // header line of its own.
    String tag = mETag;
    tag.RemoveChars(String("\r\n"));
    // The server answers 304 when the content still has this tag. That is no 2xx status, so both
    // fetches report it as no new content.
    String line = String("If-None-Match: \"") + tag + "\"";
    curl_slist* headers = curl_slist_append(nullptr, line.c_str());
    // libcurl decodes nothing unless asked to; the server is told so too, so
    // that a small compressed answer never stands for a large body.
    if (headers != nullptr) {
        curl_slist* more = curl_slist_append(headers, "Accept-Encoding: identity");
        // A failed append leaves the old list as it was, so it must be freed here. The null list
        // then stops the transfer further down.
        if (more == nullptr) {
            curl_slist_free_all(headers);
            headers = nullptr;
        } else {
            headers = more;
        }
    }
    // The deadline shortens the time-out; one that has passed leaves a
    // moment, so the fetch fails as a time-out does.
    long timeoutMs = static_cast<long>(std::max(timeoutSeconds, 1)) * 1000;
    const int64_t left = GetTimeLeft();
    // With a time-out of 30 seconds, 1200 ms left gives 1200, 0 left gives 1, and no deadline
    // keeps 30000.
    if (left >= 0)
        timeoutMs = static_cast<long>(std::clamp<int64_t>(left, 1, timeoutMs));

    CURLcode result = CURLE_OK;
    // Keeps the first error; later options are still set but cannot hide it, and a single test
    // before the transfer covers them.
    auto set = [&result](CURLcode code) {
        if (result == CURLE_OK)
            result = code;
    };
    // A negative time-out is refused by libcurl; 0 would mean no limit.
    set(curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, timeoutMs));
    set(curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, writeFunction));
    set(curl_easy_setopt(handle, CURLOPT_WRITEDATA, writeData));
    set(curl_easy_setopt(handle, CURLOPT_URL, url.c_str()));
    set(curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &HeaderParser::Parse));
    set(curl_easy_setopt(handle, CURLOPT_HEADERDATA, &parser));
    // Options stay set on the handle: a string fetch after a resumed file
    // fetch must not ask for a range too.
    set(curl_easy_setopt(handle, CURLOPT_RESUME_FROM, static_cast<long>(resumeFrom)));
    // https only, also should a redirect ever be followed.
    set(curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https"));
    set(curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https"));
    const std::string authorities = Authorities();
    if (!authorities.empty())
        set(curl_easy_setopt(handle, CURLOPT_CAINFO, authorities.c_str()));
    // Time-outs by signal are unsafe on worker threads.
    set(curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L));
    set(curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers));

    // Without the list the request would go out with neither the tag nor the wish for an unencoded
    // answer, so it is not sent.
    if (headers == nullptr && result == CURLE_OK)
        result = CURLE_OUT_OF_MEMORY;
    if (result == CURLE_OK)
        result = curl_easy_perform(handle);

    // The list is freed below; the handle must not keep pointing at it.
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
    curl_slist_free_all(headers);

    if (result != CURLE_OK) {
        Log(String(" [ERROR ") + String(static_cast<int>(result)) + "]\n");
        return -1;
    }
    long status = -1;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    Log(String(" [Status code: ") + String(static_cast<int>(status)) + "]\n");
    return status;
}

void HttpFetcher::LogTooLarge(int64_t limit)
{
    Log(String("   - Refused: the answer is larger than ") + String(static_cast<uint64_t>(limit)) + " bytes\n");
}

void HttpFetcher::EndFetch()
{
    // Each way out of a fetch must pass here, or its tag and resume request would leak into the
    // next one. The size limit is kept, and so are the response headers, from which the new tag is
    // read.
    mETag.clear();
    mbResume = false;
    mResumeSize = 0;
}

String HttpFetcher::FetchToString(const String& url, int timeoutSeconds)
{
    mContentMD5.clear();
    mResponseHeaders.clear();
    StringTarget target;
    target.mBound.mLimit = mSizeLimit;
    target.mBound.mpHeaders = &mResponseHeaders;
    HeaderParser parser(&mResponseHeaders);

    long status = Perform(url, timeoutSeconds, &StringTarget::Write, &target, parser, 0);
    // The write callback can only abort; the reason is logged here, after Perform has logged the
    // error number.
    if (target.mBound.mbExceeded)
        LogTooLarge(target.mBound.mLimit);
    // A failed perform answers -1, which is not 0 and not 2xx. No range was
    // asked for, so a partial answer is not the body.
    bool success = (status == 0 || status / 100 == 2) && status >= 0 && status != 206 && !target.mBody.empty() &&
                   !target.mBound.mbExceeded;
    const int64_t announced = ContentLength(mResponseHeaders);
    // Without a usable announced length this test is skipped.
    if (success && announced >= 0 && announced != static_cast<int64_t>(target.mBody.size())) {
        Log(String("   - Got ") + String(static_cast<uint64_t>(target.mBody.size())) + " of " +
            String(static_cast<uint64_t>(announced)) + " bytes\n");
        success = false;
    }
    if (success) {
        Log(String("   - New content eTag: '") + GetResponseETag() + "'\n");
        Log(String("   - Writing ") + String(target.mCount) + " bytes to string\n");
    }
    EndFetch();
    // An empty string stands for failure, and an empty body counts as failure too.
    return success ? target.mBody : String();
}

bool HttpFetcher::FetchToFile(const String& url, Ptr<FileSys_Directory> directory, const String& fileName, int timeoutSeconds)
{
    mContentMD5.clear();
    mResponseHeaders.clear();
    Log(String(" - Fetching '") + url + "' (eTag: '" + mETag + "')...\n");
    if (directory == nullptr) {
        // Also needed on this early return, so that the tag does not stay for the next fetch.
        EndFetch();
        return false;
    }
    FileTarget target(directory, fileName);
    target.mpHandle = mpHandle;
    target.mpHeaders = &mResponseHeaders;
    target.mBound.mpHeaders = &mResponseHeaders;
    // Content longer than it is said to be is not the content either.
    target.mBound.mLimit = mbResume && mResumeSize > 0 ? std::min<int64_t>(mSizeLimit, mResumeSize) : mSizeLimit;
    HeaderParser parser(&mResponseHeaders);

    int64_t resumeFrom = 0;
    if (mbResume && mResumeSize > 0 && directory->HasFile(fileName)) {
        int64_t size = 0;
        FileInterface* file = directory->OpenFile(fileName, FileInterface::eModeAppend);
        if (file != nullptr) {
            // Right after opening for append, the position is taken as the size of what is already
            // there.
            size = file->Tell();
            int64_t total = 0;
            if (size > 0 && file->Seek(0, FileInterface::eSeekBegin) == 0) {
                uint8_t block[512];
                int64_t blockSize = std::min<int64_t>(size, sizeof(block));
                // The digest must cover the whole content, so the old bytes are read back into it.
                // Reading to the end also brings the position to where new bytes belong.
                for (int64_t got; (got = file->Read(block, blockSize)) > 0;) {
                    MD5::Update(target.mMD5, block, static_cast<size_t>(got));
                    total += got;
                }
            }
            if (total == size && size > 0) {
                // The target now owns the file and closes it in Finish, at the latest from its
                // destructor.
                target.mpFile = file;
                target.mCount = static_cast<uint32_t>(size);
            } else {
                directory->CloseFile(file);
                // Not all old bytes could be read, so the digest starts over and the whole content
                // is fetched instead.
                MD5::Init(target.mMD5);
                size = 0;
            }
        }
        // The file already has the expected length, so no request is made and there are no
        // response headers. The digest is still given, so the caller can compare the content.
        if (size == mResumeSize) {
            target.Finish();
            mContentMD5 = target.mDigest;
            EndFetch();
            return true;
        }
        // With 300 bytes present and 1000 expected, the request starts at byte 300. With none
        // present, nothing is set here and a plain full fetch follows.
        if (size > 0 && size < mResumeSize) {
            Log(String("   (Resuming from ") + String(static_cast<uint64_t>(size)) + ")\n");
            resumeFrom = size;
            // Only a partial answer continues the file, from its end.
            target.mRequiredStatus = 206;
            target.mResumeFrom = size;
            target.mExpectedTotal = mResumeSize;
        } else if (size > mResumeSize) {
            // A file longer than expected, say 1200 for 1000, cannot be a beginning of the
            // content. With the pointer null, the first accepted block opens the file anew for
            // writing.
            directory->CloseFile(target.mpFile);
            target.mpFile = nullptr;
            target.mCount = 0;
            MD5::Init(target.mMD5);
        }
    }

    // The count may already hold resumed bytes; only growth beyond it shows that this transfer
    // brought content.
    const uint32_t countBefore = target.mCount;
    long status = Perform(url, timeoutSeconds, &FileTarget::Write, &target, parser, resumeFrom);
    bool success = status / 100 == 2 && status >= 0 && target.mCount > countBefore;
    if (target.mbEncodingRefused) {
        const String* encoding = FindHeader(mResponseHeaders, "Content-Encoding");
        String text = encoding != nullptr ? *encoding : String();
        text.Trim();
        Log(String("   - Refused: the answer is in the encoding '") + text + "'\n");
        success = false;
    }
    if (target.mBound.mbExceeded) {
        LogTooLarge(target.mBound.mLimit);
        // Its bytes, with any resumed prefix, are no part of the content.
        if (target.mpFile != nullptr) {
            // Closed before it is deleted. A null file means nothing was opened for this answer,
            // so a file already stored under the name stays.
            target.Finish();
            directory->DeleteFile(fileName);
        }
        success = false;
    }
    // A partial answer is accepted exactly when one was asked for; a full one must not pass as the
    // rest of a file.
    if (resumeFrom > 0 ? status != 206 : status == 206)
        success = false;
    if (success) {
        // The whole content, as long as the server announced it.
        int64_t first = 0, last = 0, total = 0;
        // -1 means no length was announced and passes, while -2 marks a partial answer without a
        // usable range and fails. For a partial answer the range's total is compared, as the count
        // includes the old bytes: 300 and 700 new ones match 1000, where Content-Length says 700.
        int64_t announced = -1;
        if (status == 206)
            announced = ContentRange(mResponseHeaders, first, last, total) ? total : -2;
        else
            announced = ContentLength(mResponseHeaders);
        if (announced == -2 || (announced >= 0 && announced != static_cast<int64_t>(target.mCount))) {
            Log(String("   - Incomplete: ") + String(static_cast<uint64_t>(target.mCount)) + " bytes of '" + fileName +
                "'\n");
            success = false;
        }
    }
    if (success) {
        // Must come before the digest is read below, since Finish computes it. On failure the
        // content digest stays empty.
        target.Finish();
        Log(String("   - New content eTag: '") + GetResponseETag() + "'\n");
        Log(String("   - Writing ") + String(target.mCount) + " bytes to '" + fileName + "'\n");
        mContentMD5 = target.mDigest;
    }
    EndFetch();
    return success;
}

String HttpFetcher::GetResponseETag()
{
    auto it = mResponseHeaders.find(String("ETag"));
    if (it == mResponseHeaders.end()) {
        // Taken only when the usual spelling is missing, since HTTP/2 sends the name in lower
        // case.
        it = std::find_if(mResponseHeaders.begin(), mResponseHeaders.end(),
                          [](const auto& entry) { return IsETagName(entry.first); });
        if (it == mResponseHeaders.end())
            return String();
    }
    String text = it->second;
    text.Trim();
    // A value of "abc" in quotes gives abc; Perform puts the quotes back when it sends the tag.
    // The size test keeps a lone quote from counting as both ends. A weak tag, which starts with
    // W/, gives an empty string.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        return String(text.data() + 1, text.size() - 2);
    return String();
}

String HttpFetcher::GetResponseHeader(const String& name)
{
    // Matches the exact spelling only and returns the value untrimmed, with its leading blank and
    // line end.
    auto it = mResponseHeaders.find(name);
    return it != mResponseHeaders.end() ? it->second : String();
}

void HttpFetcher::Log(const String& text)
{
    // The string that gathers the deferred text belongs to the caller and must outlive the fetch.
    if (mpDeferredLog != nullptr)
        *mpDeferredLog += text;
    else
        ConsoleLog(1) << text;
}
