// WordDictionary: the word list of the dictionary script functions. 256
// buckets of upper-cased words, a word's bucket being the top 8 bits of the
// CRC-32 of its bytes. Filled from a word file: a 4-byte header, then records
// of a length byte and that many bytes; records of 3 to 6 bytes are words (up
// to their first zero byte). A file cut short inside its header or a record
// is damaged and loads no word. One list for the whole engine, main thread
// only.
#pragma once

#include "core/DCArray.h"
#include "core/Set.h"
#include "core/String.h"

#include <cstddef>
#include <cstdint>

class WordDictionary {
public:
    static constexpr int kBucketCount = 256;
    static constexpr int kMinWordLength = 3;
    static constexpr int kMaxWordLength = 6;

    // The engine's one dictionary, empty (no buckets) until the first load.
    static WordDictionary& Get();

    // Empties the list into 256 empty buckets.
    void Reset();
    // Reset, then the words of the file at an operating-system path (relative
    // to the process's working folder). A file that cannot be opened or read
    // whole, or is damaged, leaves the list empty; false then (a damaged or
    // unreadable file is named on the console).
    bool LoadFile(const char* path);
    // The words of a word file's bytes, added to the current buckets (Reset
    // first). Damaged bytes add nothing; false then.
    bool AddWords(const uint8_t* data, size_t size);
    // One record of 3 to 6 bytes: its text up to the first zero byte,
    // upper-cased, into its bucket (once). Nothing before a Reset.
    void AddRecord(const char* record, size_t length);

    // Whether the word is listed exactly as given (no case folding).
    bool Match(const String& word) const;
    // The longest listed word in the upper-cased text, the leftmost among
    // words of that length; the text's whole length is tried first, then
    // shorter lengths down to the minimum. Candidates never start with a
    // blank. Empty when none is found.
    String FindWord(const String& text, int minimum) const;

    bool IsLoaded() const { return mBuckets.GetSize() == kBucketCount; }

private:
    static int GetBucket(const char* text, size_t length);
    bool Contains(const char* text, size_t length) const;

    DCArray<Set<String>> mBuckets;
};
