/*
 * Turns the bytes of a word file into hashed buckets of upper-cased words and answers lookups
 * against them. A file on disk and a buffer in memory pass through the same record reader, which
 * holds the words back until the input has ended cleanly and then adds them one by one. A lookup
 * hashes its text as the adding side does, so a word and its query meet in the same bucket. The
 * buckets must exist before words are added: the disk path makes them itself, the memory path
 * relies on an earlier Reset.
 */
#include "script/WordDictionary.h"

#include "core/CRC32.h"
#include "core/Console.h"
#include "core/ShownPath.h"
#include "platform/os/OsFile.h"

#include <cstring>
#include <vector>

namespace {

constexpr size_t kHeaderSize = 4;

// Streams records out of the bytes handed in, in pieces of any size. The
// words wait until the whole file has been read: a file that ends inside its
// header or a record is damaged, and nothing of it is kept.
class WordFileReader {
public:
    explicit WordFileReader(WordDictionary& dictionary) : mDictionary(dictionary) {}

    // Hands the words over when the bytes ended between records; false (and
    // nothing added) otherwise.
    bool Finish()
    {
        if (mHeaderLeft > 0 || mbInRecord)
            return false;
        for (const String& word : mWords)
            mDictionary.AddRecord(word.data(), word.size());
        return true;
    }

    void Feed(const uint8_t* data, size_t size)
    {
        // Progress is kept in the fields, so a piece may end anywhere. After a first piece of 3
        // bytes mHeaderLeft is 1; the next piece gives up one byte and its records begin.
        while (size > 0) {
            if (mHeaderLeft > 0) {
                const size_t skip = size < mHeaderLeft ? size : mHeaderLeft;
                mHeaderLeft -= skip;
                data += skip;
                size -= skip;
                continue;
            }
            if (!mbInRecord) {
                // The length is read unsigned: at most 255 bytes follow.
                mRecordLength = *data++;
                --size;
                mFilled = 0;
                mbInRecord = true;
            }
            const size_t wanted = mRecordLength - mFilled;
            const size_t take = size < wanted ? size : wanted;
            // mRecord holds 6 bytes, so a record of any other length is stepped over without being
            // copied.
            if (mRecordLength >= WordDictionary::kMinWordLength && mRecordLength <= WordDictionary::kMaxWordLength)
                std::memcpy(mRecord + mFilled, data, take);
            mFilled += take;
            data += take;
            size -= take;
            // An empty record closes in the same pass, since 0 equals 0, and adds no word.
            if (mFilled == mRecordLength) {
                mbInRecord = false;
                if (mRecordLength >= WordDictionary::kMinWordLength &&
                    mRecordLength <= WordDictionary::kMaxWordLength)
                    mWords.emplace_back(mRecord, mRecordLength);
            }
        }
    }

private:
    WordDictionary& mDictionary;
    size_t mHeaderLeft = kHeaderSize;
    bool mbInRecord = false;
    size_t mRecordLength = 0;
    size_t mFilled = 0;
    char mRecord[WordDictionary::kMaxWordLength];
    std::vector<String> mWords;
};

} // namespace

WordDictionary& WordDictionary::Get()
{
    static WordDictionary sDictionary;
    return sDictionary;
}

void WordDictionary::Reset()
{
    // IsLoaded compares the array's size with kBucketCount, so exactly that many sets have to be
    // added.
    mBuckets.ClearElements();
    mBuckets.Reallocate(kBucketCount);
    for (int i = 0; i < kBucketCount; ++i)
        mBuckets.Add(Set<String>());
}

void WordDictionary::AddRecord(const char* record, size_t length)
{
    if (!IsLoaded())
        return;
    // The word ends at the record's first zero byte.
    const void* zero = std::memchr(record, 0, length);
    // The bytes C, A, T, 0, X give CAT. The cut can leave a word shorter than kMinWordLength.
    if (zero != nullptr)
        length = static_cast<size_t>(static_cast<const char*>(zero) - record);
    String word(record, length);
    word.ToUpper();
    mBuckets[GetBucket(word.data(), word.size())].insert(word);
}

bool WordDictionary::AddWords(const uint8_t* data, size_t size)
{
    WordFileReader reader(*this);
    reader.Feed(data, size);
    return reader.Finish();
}

bool WordDictionary::LoadFile(const char* path)
{
    Reset();
    OS::FileHandle* file = OS::OpenFile(path, OS::eFileAccessRead, OS::eFileOpenExisting);
    if (file == nullptr)
        return false;
    WordFileReader reader(*this);
    uint8_t buffer[4096];
    bool bReadFailed = false;
    for (;;) {
        const int64_t read = OS::ReadFile(file, buffer, sizeof(buffer));
        if (read <= 0) {
            bReadFailed = read < 0;
            break;
        }
        reader.Feed(buffer, static_cast<size_t>(read));
    }
    OS::CloseFile(file);
    // A read error after whole records also drops everything, as Finish is then not called. The
    // empty buckets stay, so IsLoaded is true even after a failed load.
    if (bReadFailed || !reader.Finish()) {
        ConsoleLog(0) << "DictionaryLoad: \"" << ShownPath(String(path))
                      << "\" is damaged; none of its words were loaded\n";
        return false;
    }
    return true;
}

int WordDictionary::GetBucket(const char* text, size_t length)
{
    // The shift leaves 0 to 255, a valid bucket index: 0x9A3F0012 gives 0x9A, bucket 154.
    return static_cast<int>(UpdateCRC32(0, text, length) >> 24);
}

bool WordDictionary::Contains(const char* text, size_t length) const
{
    if (!IsLoaded())
        return false;
    const Set<String>& bucket = mBuckets[GetBucket(text, length)];
    return bucket.find(String(text, length)) != bucket.end();
}

bool WordDictionary::Match(const String& word) const
{
    return Contains(word.data(), word.size());
}

String WordDictionary::FindWord(const String& text, int minimum) const
{
    String upper(text);
    upper.ToUpper();
    const int textLength = static_cast<int>(upper.size());
    // "a cats" with minimum 3 fails at lengths 6 and 5, then finds CATS at length 4, start 2.
    for (int length = textLength; length >= 0; --length) {
        // No listed word is longer: longer candidates are not looked up.
        if (length <= kMaxWordLength) {
            for (int start = 0; start + length <= textLength; ++start) {
                if (start < textLength && upper[start] == ' ')
                    continue;
                if (Contains(upper.data() + start, static_cast<size_t>(length)))
                    return String(upper.data() + start, static_cast<size_t>(length));
            }
        }
        // Tested after the pass, so a 3-letter text with minimum 5 is still looked up whole before
        // the loop ends.
        if (length - 1 < minimum)
            break;
    }
    return String();
}
