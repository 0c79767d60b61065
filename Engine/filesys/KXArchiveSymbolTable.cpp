/*
 * Counts how often 64-bit symbols occur and moves these counts to and from files in little-endian
 * form. Read passes each record to Add, which keeps the map of counts and the list of first
 * appearances in step. Write follows that list and fetches each count from the map.
 */
#include "filesys/KXArchiveSymbolTable.h"

#include "filesys/FileInterface.h"

#include <cstring>

bool SymbolHuffmanTable::Read(FileInterface* file)
{
    uint8_t word[4];
    if (file->Read(word, 4) != 4)
        return false;
    uint32_t count = static_cast<uint32_t>(word[0]) | static_cast<uint32_t>(word[1]) << 8 |
                     static_cast<uint32_t>(word[2]) << 16 | static_cast<uint32_t>(word[3]) << 24;
    int64_t left = file->GetSize() - file->Tell();
    // The product is formed in 64 bits, so even the largest count, about 51 billion bytes, is
    // compared correctly before the loop starts.
    if (static_cast<int64_t>(count) * kRecordSize > left)
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t record[kRecordSize];
        if (file->Read(record, kRecordSize) != kRecordSize)
            return false;
        uint64_t symbol = 0;
        // Byte 7 is the highest, so it is shifted in first.
        for (int b = 7; b >= 0; --b)
            symbol = symbol << 8 | record[b];
        uint32_t n = static_cast<uint32_t>(record[8]) | static_cast<uint32_t>(record[9]) << 8 |
                     static_cast<uint32_t>(record[10]) << 16 | static_cast<uint32_t>(record[11]) << 24;
        Add(symbol, n);
    }
    return true;
}

bool SymbolHuffmanTable::Write(FileInterface* file) const
{
    uint32_t count = static_cast<uint32_t>(mCounts.size());
    uint8_t word[4] = {uint8_t(count), uint8_t(count >> 8), uint8_t(count >> 16), uint8_t(count >> 24)};
    if (file->Write(word, 4) != 4)
        return false;
    for (uint64_t symbol : mOrder) {
        const uint32_t n = GetCount(symbol);
        uint8_t record[kRecordSize];
        for (int b = 0; b < 8; ++b)
            record[b] = static_cast<uint8_t>(symbol >> (8 * b));
        for (int b = 0; b < 4; ++b)
            record[8 + b] = static_cast<uint8_t>(n >> (8 * b));
        if (file->Write(record, kRecordSize) != kRecordSize)
            return false;
    }
    return true;
}

uint32_t SymbolHuffmanTable::GetCount(uint64_t symbol) const
{
    auto it = mCounts.find(symbol);
    return it != mCounts.end() ? it->second : 0;
}

void SymbolHuffmanTable::Add(uint64_t symbol, uint32_t count)
{
    // emplace leaves an existing count alone: adding 2 and then 3 for one symbol gives 5 and a
    // single place in mOrder.
    auto [it, added] = mCounts.emplace(symbol, 0);
    if (added)
        mOrder.push_back(symbol);
    it->second += count;
}
