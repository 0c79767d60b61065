// A walk over a Vorbis stream's setup header before the decoder builds its
// tables. The decoding library divides by the dimension of the codebooks a
// residue uses. When one codebook's code lengths make no prefix code, it
// leaves every codebook of the stream zeroed and decodes on after the next
// restart (a seek): the residue then divides by a dimension of 0 and the
// program stops. Such streams are refused here. The header is found in the
// pages exactly as the Ogg layer finds them (damaged bytes passed over, pages
// with a wrong checksum or of other streams skipped), or the walk would read
// other bytes than the decoder does.
#include "platform/sound/VorbisSetupCheck.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// The Ogg page checksum: CRC-32, polynomial 0x04C11DB7, no reflection, no
// final inversion.
uint32_t PageChecksum(const uint8_t* data, size_t size, uint32_t crc)
{
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t r = i << 24;
            for (int k = 0; k < 8; ++k)
                r = (r & 0x80000000u) != 0 ? (r << 1) ^ 0x04C11DB7u : r << 1;
            t[i] = r;
        }
        return t;
    }();
    for (size_t i = 0; i < size; ++i)
        crc = (crc << 8) ^ table[((crc >> 24) ^ data[i]) & 0xFF];
    return crc;
}

struct Page {
    const uint8_t* mpHeader = nullptr; // 27 bytes, then the lacing values
    const uint8_t* mpBody = nullptr;
    uint32_t Serial() const { return ReadU32(14); }
    uint32_t Sequence() const { return ReadU32(18); }
    uint8_t Segments() const { return mpHeader[26]; }
    uint8_t Lacing(int i) const { return mpHeader[27 + i]; }
    bool IsContinued() const { return (mpHeader[5] & 1) != 0; }
    uint8_t Version() const { return mpHeader[4]; }

private:
    uint32_t ReadU32(int at) const
    {
        return uint32_t(mpHeader[at]) | uint32_t(mpHeader[at + 1]) << 8 | uint32_t(mpHeader[at + 2]) << 16 |
               uint32_t(mpHeader[at + 3]) << 24;
    }
};

// The pages between two byte positions, found as the Ogg layer finds them: a
// page is a capture pattern, a header and a body whose checksum is right;
// anything else is passed over a byte at a time.
class PageReader {
public:
    PageReader(SoundByteSource& source, uint32_t begin, uint32_t end)
        : mSource(source), mPosition(begin), mEnd(std::min(end, source.GetSize()))
    {
    }

    // The next page; false when none is left before the end. The page stays
    // valid until the next call.
    bool Next(Page& page)
    {
        for (; mPosition < mEnd; ++mPosition) {
            if (!Buffer(mPosition, 27))
                return false;
            const uint8_t* header = At(mPosition);
            if (std::memcmp(header, "OggS", 4) != 0)
                continue;
            const uint32_t headerSize = 27u + header[26];
            if (!Buffer(mPosition, headerSize))
                return false;
            header = At(mPosition);
            uint32_t bodySize = 0;
            for (uint32_t i = 27; i < headerSize; ++i)
                bodySize += header[i];
            if (!Buffer(mPosition, headerSize + bodySize))
                continue; // runs past the end: not a page the decoder took
            header = At(mPosition);
            static const uint8_t zeros[4] = {};
            uint32_t crc = PageChecksum(header, 22, 0);
            crc = PageChecksum(zeros, 4, crc);
            crc = PageChecksum(header + 26, headerSize - 26 + bodySize, crc);
            const uint32_t stored = uint32_t(header[22]) | uint32_t(header[23]) << 8 |
                                    uint32_t(header[24]) << 16 | uint32_t(header[25]) << 24;
            if (crc != stored)
                continue;
            page.mpHeader = header;
            page.mpBody = header + headerSize;
            mPosition += headerSize + bodySize;
            return true;
        }
        return false;
    }

private:
    // Makes [at, at + count) readable; false when it passes the end.
    bool Buffer(uint32_t at, uint32_t count)
    {
        if (count > mEnd - at)
            return false;
        if (at >= mBufferAt && at + count <= mBufferAt + mBuffer.size())
            return true;
        // A page is at most 65307 bytes: read ahead by more than that.
        const uint32_t want = std::min(mEnd - at, std::max(count, uint32_t(128 * 1024)));
        mBuffer.resize(want);
        mBufferAt = at;
        if (!mSource.Seek(at) || mSource.Read(mBuffer.data(), want) != want) {
            mBuffer.clear();
            mEnd = at; // the source ends early: nothing more to read
            return false;
        }
        return true;
    }
    const uint8_t* At(uint32_t at) const { return mBuffer.data() + (at - mBufferAt); }

    SoundByteSource& mSource;
    uint32_t mPosition;
    uint32_t mEnd;
    std::vector<uint8_t> mBuffer;
    uint32_t mBufferAt = 0;
};

// The third packet of one logical stream, put together from its pages as the
// Ogg layer does: a continued page with no packet in progress loses its
// first piece. False when the pages end first or skip a sequence number (the
// decoder refuses headers with such a gap).
bool ReadSetupPacket(PageReader& pages, uint32_t serial, std::vector<uint8_t>& setup)
{
    int complete = 0;
    bool inPacket = false;
    bool first = true;
    uint64_t expected = 0;
    Page page;
    while (pages.Next(page)) {
        if (page.Serial() != serial || page.Version() != 0)
            continue;
        if (!first && page.Sequence() != expected)
            return false;
        first = false;
        expected = uint64_t(page.Sequence()) + 1;
        int segment = 0;
        const uint8_t* body = page.mpBody;
        if (page.IsContinued() && !inPacket) {
            while (segment < page.Segments()) {
                const uint8_t lacing = page.Lacing(segment++);
                body += lacing;
                if (lacing < 255)
                    break;
            }
        }
        for (; segment < page.Segments(); ++segment) {
            const uint8_t lacing = page.Lacing(segment);
            if (complete == 2)
                setup.insert(setup.end(), body, body + lacing);
            body += lacing;
            inPacket = lacing == 255;
            if (!inPacket && ++complete == 3)
                return true;
        }
    }
    return false;
}

// Bits of a packet, least significant first; reading past the end fails.
class BitReader {
public:
    explicit BitReader(const std::vector<uint8_t>& data) : mData(data) {}

    uint32_t Read(int bits)
    {
        uint32_t value = 0;
        for (int i = 0; i < bits; ++i) {
            if (mBit >= mData.size() * 8) {
                mbFailed = true;
                return 0;
            }
            value |= uint32_t((mData[mBit / 8] >> (mBit % 8)) & 1u) << i;
            ++mBit;
        }
        return value;
    }
    // Skips bits, failing when fewer are left.
    void Skip(uint64_t bits)
    {
        if (bits > mData.size() * 8 - mBit) {
            mbFailed = true;
            mBit = mData.size() * 8;
            return;
        }
        mBit += bits;
    }
    bool IsFailed() const { return mbFailed; }

private:
    const std::vector<uint8_t>& mData;
    uint64_t mBit = 0;
    bool mbFailed = false;
};

int ILog(uint32_t value)
{
    int bits = 0;
    for (; value != 0; value >>= 1)
        ++bits;
    return bits;
}

// The greatest r with r^dim <= entries (dim >= 1), from the floating-point
// root corrected by whole steps.
uint64_t Lookup1Values(uint32_t entries, uint32_t dim)
{
    auto fits = [&](uint64_t r) {
        uint64_t power = 1;
        for (uint32_t d = 0; d < dim && power <= entries; ++d)
            power *= r;
        return power <= entries;
    };
    uint64_t r = static_cast<uint64_t>(std::floor(std::pow(double(entries), 1.0 / dim)));
    while (r > 0 && !fits(r))
        --r;
    while (fits(r + 1))
        ++r;
    return r;
}

// One codebook; its dimension goes to dims. False with the reason on damage.
bool WalkCodebook(BitReader& bits, std::vector<uint32_t>& dims, std::string& error)
{
    if (bits.Read(24) != 0x564342) {
        error = "codebook " + std::to_string(dims.size()) + " has no sync pattern";
        return false;
    }
    const uint32_t dim = bits.Read(16);
    const uint32_t entries = bits.Read(24);
    dims.push_back(dim);
    const std::string name = "codebook " + std::to_string(dims.size() - 1);
    // The code lengths must make a whole prefix code (the Kraft sum exactly
    // one), unless a single entry is used: that one must be one bit long.
    uint64_t kraft = 0;
    uint64_t used = 0;
    auto add = [&](uint64_t count, uint32_t length) {
        used += count;
        kraft += count << (32 - length);
    };
    if (bits.Read(1) == 0) {
        const bool sparse = bits.Read(1) != 0;
        for (uint32_t i = 0; i < entries && !bits.IsFailed(); ++i)
            if (!sparse || bits.Read(1) != 0)
                add(1, bits.Read(5) + 1);
    } else {
        uint32_t length = bits.Read(5) + 1;
        for (uint32_t entry = 0; entry < entries && !bits.IsFailed(); ++length) {
            const uint32_t number = bits.Read(ILog(entries - entry));
            entry += number;
            if (entry > entries || length > 32) {
                error = name + " has damaged code lengths";
                return false;
            }
            add(number, length);
        }
    }
    const bool whole = used == 1 ? kraft == uint64_t(1) << 31 : kraft == uint64_t(1) << 32;
    if (!bits.IsFailed() && used > 0 && !whole) {
        error = name + (kraft > (uint64_t(1) << 32) ? " has more codes than its lengths allow"
                                                    : " has code lengths that leave codes unused");
        return false;
    }
    const uint32_t lookup = bits.Read(4);
    if (lookup == 1 || lookup == 2) {
        bits.Skip(64);
        const uint32_t valueBits = bits.Read(4) + 1;
        bits.Read(1);
        if (lookup == 1 && dim == 0) {
            error = name + " has a lookup table but no dimension";
            return false;
        }
        const uint64_t values = lookup == 1 ? Lookup1Values(entries, dim) : uint64_t(entries) * dim;
        bits.Skip(values * valueBits);
    } else if (lookup != 0) {
        error = name + " has lookup type " + std::to_string(lookup);
        return false;
    }
    return true;
}

bool WalkFloor(BitReader& bits, uint32_t books, std::string& error)
{
    const uint32_t type = bits.Read(16);
    if (type == 0) {
        bits.Skip(8 + 16 + 16 + 6 + 8);
        const uint32_t count = bits.Read(4) + 1;
        for (uint32_t i = 0; i < count; ++i)
            if (bits.Read(8) >= books && !bits.IsFailed()) {
                error = "a floor names a codebook that does not exist";
                return false;
            }
        return true;
    }
    if (type != 1) {
        error = "floor type " + std::to_string(type);
        return false;
    }
    const uint32_t partitions = bits.Read(5);
    uint32_t classOf[32] = {};
    int maxClass = -1;
    for (uint32_t i = 0; i < partitions; ++i) {
        classOf[i] = bits.Read(4);
        maxClass = std::max(maxClass, int(classOf[i]));
    }
    uint32_t classDims[16] = {};
    for (int c = 0; c <= maxClass; ++c) {
        classDims[c] = bits.Read(3) + 1;
        const uint32_t subclasses = bits.Read(2);
        if (subclasses != 0)
            bits.Read(8);
        for (uint32_t j = 0; j < (1u << subclasses); ++j)
            bits.Read(8);
    }
    bits.Read(2);
    const uint32_t rangeBits = bits.Read(4);
    for (uint32_t i = 0; i < partitions; ++i)
        bits.Skip(uint64_t(classDims[classOf[i]]) * rangeBits);
    return true;
}

bool WalkResidue(BitReader& bits, int index, const std::vector<uint32_t>& dims, std::string& error)
{
    const uint32_t type = bits.Read(16);
    if (type > 2) {
        error = "residue " + std::to_string(index) + " has type " + std::to_string(type);
        return false;
    }
    bits.Skip(24 + 24 + 24);
    const uint32_t classifications = bits.Read(6) + 1;
    const uint32_t classBook = bits.Read(8);
    uint32_t cascade[64] = {};
    for (uint32_t c = 0; c < classifications; ++c) {
        const uint32_t low = bits.Read(3);
        const uint32_t high = bits.Read(1) != 0 ? bits.Read(5) : 0;
        cascade[c] = high << 3 | low;
    }
    std::vector<uint32_t> used = {classBook};
    for (uint32_t c = 0; c < classifications; ++c)
        for (int j = 0; j < 8; ++j)
            if ((cascade[c] >> j & 1u) != 0)
                used.push_back(bits.Read(8));
    if (bits.IsFailed())
        return true;
    for (uint32_t book : used) {
        if (book >= dims.size()) {
            error = "residue " + std::to_string(index) + " names codebook " + std::to_string(book) +
                    ", which does not exist";
            return false;
        }
        if (dims[book] == 0) {
            error = "residue " + std::to_string(index) + " uses codebook " + std::to_string(book) +
                    ", whose dimension is 0";
            return false;
        }
    }
    return true;
}

} // namespace

bool CheckVorbisSetupHeader(SoundByteSource& source, uint32_t begin, uint32_t end, uint32_t serial,
                            std::string& error)
{
    const uint32_t position = source.Tell();
    PageReader pages(source, begin, end);
    std::vector<uint8_t> setup;
    const bool whole = ReadSetupPacket(pages, serial, setup);
    source.Seek(position);
    // Headers the decoder could not read are its own to refuse.
    if (!whole)
        return true;
    if (setup.size() < 7 || setup[0] != 5 || std::memcmp(setup.data() + 1, "vorbis", 6) != 0)
        return true;
    const std::vector<uint8_t> body(setup.begin() + 7, setup.end());
    BitReader bits(body);
    std::string damage;
    std::vector<uint32_t> dims;
    const uint32_t books = bits.Read(8) + 1;
    bool ok = true;
    for (uint32_t i = 0; i < books && ok && !bits.IsFailed(); ++i)
        ok = WalkCodebook(bits, dims, damage);
    if (ok && !bits.IsFailed()) {
        const uint32_t transforms = bits.Read(6) + 1;
        for (uint32_t i = 0; i < transforms; ++i)
            bits.Read(16);
        const uint32_t floors = bits.Read(6) + 1;
        for (uint32_t i = 0; i < floors && ok && !bits.IsFailed(); ++i)
            ok = WalkFloor(bits, books, damage);
    }
    if (ok && !bits.IsFailed()) {
        const uint32_t residues = bits.Read(6) + 1;
        for (uint32_t i = 0; i < residues && ok && !bits.IsFailed(); ++i)
            ok = WalkResidue(bits, int(i), dims, damage);
    }
    // A header that ends early is the decoding library's to refuse as well;
    // only what would reach its divisions is refused here.
    if (ok)
        return true;
    error = "damaged Vorbis setup header: " + damage;
    return false;
}
