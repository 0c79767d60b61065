// A walk over a Vorbis stream's setup header before the decoder sees it. The
// decoding library divides by the dimension of the codebooks a residue uses.
// When one codebook's code lengths make no prefix code, it leaves every
// codebook of the stream zeroed and decodes on after the next restart (a
// seek): the residue then divides by a dimension of 0 and the program stops.
// Such streams are refused here.
#include "platform/sound/VorbisSetupCheck.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Enough of a stream's start for its three header packets: a setup header
// is at most a few tens of kilobytes.
constexpr uint32_t kMaxHeaderBytes = 4u * 1024u * 1024u;

// The first three packets of the stream's first logical bitstream, put
// together from its pages; false when the bytes end before they are whole.
bool ReadHeaderPackets(SoundByteSource& source, std::vector<std::vector<uint8_t>>& packets)
{
    source.Seek(0);
    std::vector<uint8_t> current;
    uint32_t serial = 0;
    bool haveSerial = false;
    uint32_t consumed = 0;
    while (packets.size() < 3 && consumed < kMaxHeaderBytes) {
        uint8_t header[27];
        if (source.Read(header, sizeof(header)) != sizeof(header) || std::memcmp(header, "OggS", 4) != 0)
            return false;
        const uint32_t pageSerial = uint32_t(header[14]) | uint32_t(header[15]) << 8 | uint32_t(header[16]) << 16 |
                                    uint32_t(header[17]) << 24;
        uint8_t lacing[255];
        const uint8_t segments = header[26];
        if (source.Read(lacing, segments) != segments)
            return false;
        uint32_t bodySize = 0;
        for (uint8_t i = 0; i < segments; ++i)
            bodySize += lacing[i];
        std::vector<uint8_t> body(bodySize);
        if (bodySize > 0 && source.Read(body.data(), bodySize) != bodySize)
            return false;
        consumed += sizeof(header) + segments + bodySize;
        if (!haveSerial) {
            serial = pageSerial;
            haveSerial = true;
        }
        if (pageSerial != serial)
            continue;
        uint32_t at = 0;
        for (uint8_t i = 0; i < segments && packets.size() < 3; ++i) {
            current.insert(current.end(), body.begin() + at, body.begin() + at + lacing[i]);
            at += lacing[i];
            if (lacing[i] < 255) {
                packets.push_back(std::move(current));
                current.clear();
            }
        }
    }
    return packets.size() == 3;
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
    // one), unless a single entry is used.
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
    if (!bits.IsFailed() && used > 1 && kraft != (uint64_t(1) << 32)) {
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

bool CheckVorbisSetupHeader(SoundByteSource& source, std::string& error)
{
    std::vector<std::vector<uint8_t>> packets;
    const bool whole = ReadHeaderPackets(source, packets);
    source.Seek(0);
    // A stream cut before its headers is the decoding library's to refuse.
    if (!whole)
        return true;
    const std::vector<uint8_t>& setup = packets[2];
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
