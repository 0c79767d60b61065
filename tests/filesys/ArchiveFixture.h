// Test support: archive files built byte by byte from the documented layout,
// independently of the engine's archive writer. Chunks and packed tables are
// compressed with zlib's raw deflate (window bits -15, level 9); enciphering
// uses the engine cipher, whose vectors its own tests prove.
#pragma once

#include "core/Blowfish.h"
#include "filesys/FileMemory.h"
#include "filesys/KXArchive.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace ArchiveFixture {

using Bytes = std::vector<uint8_t>;

// One file to place in the archive. Offsets count from the start of the plain content, not of the
// archive file. Entries may overlap: Build copies them in order, so the later one wins where they
// share bytes.
struct Entry {
    std::string mName;
    Bytes mData;
    // Plain offset; -1 appends after the furthest byte so far.
    int64_t mOffset = -1;
};

// What Build should write. A field whose header word does not exist yet in mVersion is left out of
// the file, so setting it there has no effect on the header.
struct Layout {
    int32_t mVersion = 9;
    bool mbEncrypted = false;
    // Only 2 splits the data into chunks, and only from version 3 on; another value is still
    // written to the header but the data stays in one plain run.
    uint32_t mMode = 1;
    // Written from version 7 on; earlier versions always use 64.
    int32_t mChunkSizeKB = 64;
    uint32_t mFormatWord = 2;
    uint32_t mReservedWord2 = 0;
    bool mbNoDebugStrings = false;
    bool mbNoMemberBlocks = false;
    std::vector<std::pair<uint64_t, uint32_t>> mSymbols;
    bool mbSymbolTable = false;
    std::vector<std::string> mFolders;
    std::vector<Entry> mEntries;
    // Stored into the header in place of the true CRC when set.
    bool mbWrongCrc = false;
};

// The finished file together with the plain content it encodes and the positions of header words,
// so that a test can damage a chosen word with SetU32. An offset whose word the version does not
// write stays 0.
struct Built {
    Bytes mFile;
    Bytes mPlain;
    // Chunk sizes as they lie in the file; empty when the data is not chunked.
    std::vector<uint32_t> mStoredSizes;
    std::vector<int64_t> mOffsets; // of each layout entry
    size_t mChunkCountOffset = 0;  // file offset of the chunk count word
    size_t mChunkSizeOffset = 0;   // of the chunk-size-in-KB word (version >= 7)
    size_t mTableSizeOffset = 0;
    size_t mTableOffset = 0;       // first table byte in the file
    size_t mDataStart = 0;
    // Size of the data as stored: the sum of mStoredSizes when chunked, otherwise the plain size.
    uint32_t mDataSize = 0;
    int64_t ChunkBytes() const { return static_cast<int64_t>(mChunkKB) * 1024; }
    int32_t mChunkKB = 64;
};

// Appends the low byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
inline void PutU32(Bytes& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Overwrites four bytes in place; at + 4 must not exceed the size, as nothing checks it.
inline void SetU32(Bytes& out, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

inline Bytes RawDeflate(const Bytes& in)
{
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound needs the stream already initialised, since the bound depends on its settings.
    // The single Z_FINISH call below reaches Z_STREAM_END only if the whole output fits in this
    // buffer.
    Bytes out(deflateBound(&stream, static_cast<uLong>(in.size())) + 16);
    stream.next_in = const_cast<Bytef*>(in.data());
    stream.avail_in = static_cast<uInt>(in.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// Works in place on whole 8-byte blocks and leaves the rest plain: of 20 bytes, the first 16 are
// enciphered and the last 4 stay as they were. The size never changes.
inline void Encipher(uint8_t* data, size_t size)
{
    Blowfish cipher;
    cipher.InitWithBuiltInKey();
    cipher.Encrypt(data, static_cast<uint32_t>(size - size % 8));
}

// Builds in the order the parts depend on each other: the plain content fixes the entry offsets,
// the chunks give the stored sizes, and the header needs both those sizes and the table's CRC
// before it can be written.
inline Built Build(const Layout& layout)
{
    Built built;
    const bool chunked = layout.mVersion >= 3 && layout.mMode == 2;
    built.mChunkKB = layout.mVersion >= 7 ? layout.mChunkSizeKB : 64;
    const int64_t chunkBytes = built.ChunkBytes();

    // Plain content and entry offsets.
    for (const Entry& entry : layout.mEntries) {
        // With 10 bytes appended first and 5 bytes placed at 100, a third entry at -1 lands at
        // 105. The gap from 10 to 100 is zero-filled by the resize.
        int64_t offset = entry.mOffset >= 0 ? entry.mOffset : static_cast<int64_t>(built.mPlain.size());
        if (built.mPlain.size() < static_cast<size_t>(offset + entry.mData.size()))
            built.mPlain.resize(static_cast<size_t>(offset + entry.mData.size()));
        std::copy(entry.mData.begin(), entry.mData.end(), built.mPlain.begin() + offset);
        built.mOffsets.push_back(offset);
    }

    // Chunks.
    Bytes data;
    if (chunked) {
        for (size_t at = 0; at < built.mPlain.size(); at += static_cast<size_t>(chunkBytes)) {
            // Each chunk is padded with zeros to full size before compression. With 64 KB chunks,
            // 70000 plain bytes make two chunks, the second holding 4464 bytes and 61072 zeros.
            Bytes piece(static_cast<size_t>(chunkBytes), 0);
            size_t n = std::min(built.mPlain.size() - at, static_cast<size_t>(chunkBytes));
            std::copy(built.mPlain.begin() + at, built.mPlain.begin() + at + n, piece.begin());
            Bytes stored = RawDeflate(piece);
            // A chunk that deflate cannot shrink is stored raw, so a stored size equal to
            // chunkBytes means raw and a smaller one means deflated.
            if (static_cast<int64_t>(stored.size()) >= chunkBytes)
                stored = piece;
            // Enciphering follows compression, because enciphered bytes would hardly compress.
            if (layout.mbEncrypted)
                Encipher(stored.data(), stored.size());
            built.mStoredSizes.push_back(static_cast<uint32_t>(stored.size()));
            data.insert(data.end(), stored.begin(), stored.end());
        }
        built.mDataSize = static_cast<uint32_t>(data.size());
    } else {
        // Unchunked data is not enciphered even with mbEncrypted set; only the table is.
        data = built.mPlain;
        built.mDataSize = static_cast<uint32_t>(built.mPlain.size());
    }

    // Table.
    Bytes table;
    PutU32(table, static_cast<uint32_t>(layout.mFolders.size()));
    for (const std::string& folder : layout.mFolders) {
        PutU32(table, static_cast<uint32_t>(folder.size()));
        table.insert(table.end(), folder.begin(), folder.end());
    }
    PutU32(table, static_cast<uint32_t>(layout.mEntries.size()));
    for (size_t i = 0; i < layout.mEntries.size(); ++i) {
        const Entry& entry = layout.mEntries[i];
        PutU32(table, static_cast<uint32_t>(entry.mName.size()));
        table.insert(table.end(), entry.mName.begin(), entry.mName.end());
        PutU32(table, 0);
        PutU32(table, static_cast<uint32_t>(built.mOffsets[i]));
        PutU32(table, static_cast<uint32_t>(entry.mData.size()));
    }
    const uint32_t tableSize = static_cast<uint32_t>(table.size());
    // Taken over the plain table, before it is enciphered or packed, so the same layout gives the
    // same CRC with and without encryption.
    uint32_t crc = static_cast<uint32_t>(crc32(0, table.data(), tableSize));
    if (layout.mbWrongCrc)
        crc ^= 0x1;
    // Version 0 has no header word to announce encryption, so its table stays plain.
    if (layout.mbEncrypted && layout.mVersion >= 1)
        Encipher(table.data(), table.size());

    // Header.
    Bytes& out = built.mFile;
    if (layout.mVersion < 1) {
        built.mTableSizeOffset = 0;
        PutU32(out, tableSize);
    } else {
        PutU32(out, static_cast<uint32_t>(layout.mVersion));
        PutU32(out, layout.mbEncrypted ? 1 : 0);
        if (layout.mVersion >= 2)
            PutU32(out, layout.mFormatWord);
        if (layout.mVersion >= 3) {
            PutU32(out, layout.mMode);
            built.mChunkCountOffset = out.size();
            // Without chunks the count is 0 and no sizes follow, yet the data size below is still
            // written.
            PutU32(out, static_cast<uint32_t>(built.mStoredSizes.size()));
            for (uint32_t size : built.mStoredSizes)
                PutU32(out, size);
            PutU32(out, built.mDataSize);
        }
        if (layout.mVersion >= 4) {
            PutU32(out, 0);
            PutU32(out, layout.mReservedWord2);
        }
        if (layout.mVersion >= 5) {
            PutU32(out, layout.mbNoDebugStrings ? 1 : 0);
            PutU32(out, layout.mbNoMemberBlocks ? 1 : 0);
        }
        if (layout.mVersion >= 7) {
            built.mChunkSizeOffset = out.size();
            PutU32(out, static_cast<uint32_t>(layout.mChunkSizeKB));
        }
        if (layout.mVersion >= 8) {
            // A single byte, unlike the flags before it, so the words after it are no longer
            // 4-byte aligned in the file.
            out.push_back(layout.mbSymbolTable ? 1 : 0);
            if (layout.mbSymbolTable) {
                PutU32(out, static_cast<uint32_t>(layout.mSymbols.size()));
                for (const auto& [symbol, count] : layout.mSymbols) {
                    for (int i = 0; i < 8; ++i)
                        out.push_back(static_cast<uint8_t>(symbol >> (8 * i)));
                    PutU32(out, count);
                }
            }
        }
        if (layout.mVersion >= 9)
            PutU32(out, crc);
        built.mTableSizeOffset = out.size();
        // The unpacked size, even when the table is packed below; the packed size then follows as
        // a word of its own.
        PutU32(out, tableSize);
    }
    if (layout.mVersion >= 6 && chunked) {
        // The table is packed after enciphering, the reverse of the order used for chunks, so a
        // reader has to inflate first and decipher second.
        Bytes packed = RawDeflate(table);
        PutU32(out, static_cast<uint32_t>(packed.size()));
        built.mTableOffset = out.size();
        out.insert(out.end(), packed.begin(), packed.end());
    } else {
        built.mTableOffset = out.size();
        out.insert(out.end(), table.begin(), table.end());
    }
    built.mDataStart = out.size();
    out.insert(out.end(), data.begin(), data.end());
    return built;
}

// A memory file that counts reads and can be told to fail from a given read on.
class CountingFile : public FileMemory {
public:
    int64_t Read(void* buffer, int64_t count) override
    {
        ++mReads;
        // With mFailFromRead at 3, two reads succeed and the third and later ones return 0 without
        // reaching FileMemory. At 0 no read is made to fail. Failed reads are counted too.
        if (mFailFromRead > 0 && mReads >= mFailFromRead)
            return 0;
        return FileMemory::Read(buffer, count);
    }
    int mReads = 0;
    int mFailFromRead = 0;
};

inline CountingFile* MemoryFile(const Bytes& bytes, const char* name)
{
    CountingFile* file = new CountingFile;
    file->Write(bytes.data(), static_cast<int64_t>(bytes.size()));
    // Writing leaves the position at the end, so the file is rewound for its first reader.
    file->Seek(0, FileInterface::eSeekBegin);
    file->SetName(String(name));
    return file;
}

// An archive read from bytes held in memory; name is its path.
inline std::unique_ptr<KXArchive> OpenArchive(const Bytes& bytes, const char* name = "test.kxarch",
                                              CountingFile** fileOut = nullptr)
{
    auto archive = std::make_unique<KXArchive>();
    archive->SetName(String(name));
    CountingFile* file = MemoryFile(bytes, name);
    if (fileOut != nullptr)
        *fileOut = file;
    // The archive is returned whatever the header held, so the caller has to check its state.
    // Reads made here are already in the file's mReads when the caller gets fileOut.
    archive->ReadHeader(file);
    return archive;
}

// The entry's bytes read through an archive file object, in pieces of piece bytes.
inline Bytes ReadEntry(KXArchive& archive, const KXArchive::FileInfo& info, int64_t piece = 1 << 30)
{
    KXArchive_File* file = new KXArchive_File;
    file->Open(String("entry"), FileInterface::eModeRead, 1);
    file->SetDirectory(&archive);
    // info.mOffset is relative to the data, hence the added data start.
    file->Attach(&archive, archive.GetDataStart() + info.mOffset, info.mSize);
    Bytes out(static_cast<size_t>(info.mSize));
    int64_t done = 0;
    while (done < info.mSize) {
        int64_t got = file->Read(out.data() + done, std::min(piece, info.mSize - done));
        // A failed read ends the loop, and the result is then cut to the bytes received, so a
        // caller can spot the failure by a size below info.mSize.
        if (got <= 0)
            break;
        done += got;
    }
    out.resize(static_cast<size_t>(done));
    file->Close();
    return out;
}

// The same size and seed give the same bytes, all from 'a' to 'f': a random 0 to 3 plus a shift of
// 0 to 2 that moves on every seven bytes.
inline Bytes PatternBytes(size_t size, uint32_t seed)
{
    // Compressible: short runs from a small alphabet.
    std::mt19937 random(seed);
    Bytes out(size);
    for (size_t i = 0; i < size; ++i)
        out[i] = static_cast<uint8_t>('a' + (random() % 4) + ((i / 7) % 3));
    return out;
}

// Repeatable bytes that deflate cannot shrink; a chunk filled with them takes the raw path in
// Build.
inline Bytes NoiseBytes(size_t size, uint32_t seed)
{
    std::mt19937 random(seed);
    Bytes out(size);
    for (uint8_t& byte : out)
        byte = static_cast<uint8_t>(random());
    return out;
}

// The characters alone, without a terminating zero.
inline Bytes Text(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

} // namespace ArchiveFixture
