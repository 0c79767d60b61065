// The symbol table an archive may carry for the animation data stored in it:
// how often each 64-bit symbol occurs. The archive keeps it and hands it to
// the readers of its entries.
#pragma once

#include "core/Map.h"
#include "core/StdAllocator.h"

#include <cstdint>
#include <vector>

class FileInterface;

class SymbolHuffmanTable {
public:
    // Stored form: u32 n, then n records of an 8-byte symbol and a u32 count.
    static constexpr int64_t kRecordSize = 12;

    // Counts of equal symbols are added up. False (the table keeps what was
    // read before the fault) when the data ends early or n records cannot fit
    // in the bytes left in the file.
    bool Read(FileInterface* file);
    // One record per distinct symbol, in the order each was first added, so
    // that a table read and written again keeps its order.
    bool Write(FileInterface* file) const;

    uint32_t GetCount(uint64_t symbol) const;
    int32_t GetSymbolCount() const { return static_cast<int32_t>(mOrder.size()); }
    // The i-th distinct symbol, in the order each was first added.
    uint64_t GetSymbol(int32_t i) const { return mOrder[static_cast<size_t>(i)]; }
    void Add(uint64_t symbol, uint32_t count);

private:
    Map<uint64_t, uint32_t> mCounts;
    std::vector<uint64_t, StdAllocator<uint64_t>> mOrder;
};
