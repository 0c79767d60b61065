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
#include <cmath>
#include <cstring>
#include <vector>

#include <ogg/ogg.h>

namespace {

// The third packet of one logical stream, taken from the bytes from a
// position on through the Ogg layer itself (damaged bytes passed over, pages
// with a wrong checksum or of other streams skipped, continued pages joined).
// The bytes are fed on to the end of the source, as the decoder reads them:
// a damaged page can claim more bytes than the headers take. False when the
// bytes end first or a page is missing (the decoder refuses headers with
// such a gap).
bool ReadSetupPacket(SoundByteSource& source, uint32_t begin, uint32_t serial, std::vector<uint8_t>& setup)
{
    const uint32_t end = source.GetSize();
    if (begin >= end || !source.Seek(begin))
        return false;
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    ogg_stream_state stream;
    ogg_stream_init(&stream, int(serial));
    // As the decoder does: the first page sets the sequence, whatever it is.
    ogg_stream_reset(&stream);
    uint32_t at = begin;
    int packets = 0;
    bool found = false;
    bool failed = false;
    while (!found && !failed) {
        ogg_page page;
        const int paged = ogg_sync_pageout(&sync, &page);
        if (paged < 0)
            continue; // bytes passed over
        if (paged > 0) {
            if (ogg_page_serialno(&page) != int(serial) || ogg_stream_pagein(&stream, &page) != 0)
                continue;
            ogg_packet packet;
            int got;
            while (!found && (got = ogg_stream_packetout(&stream, &packet)) != 0) {
                if (got < 0) {
                    failed = true;
                    break;
                }
                if (++packets == 3) {
                    setup.assign(packet.packet, packet.packet + packet.bytes);
                    found = true;
                }
            }
            continue;
        }
        const uint32_t want = std::min<uint32_t>(end - at, 16 * 1024);
        char* buffer = want > 0 ? ogg_sync_buffer(&sync, long(want)) : nullptr;
        const uint32_t read = buffer != nullptr ? source.Read(buffer, want) : 0;
        if (read == 0)
            break;
        ogg_sync_wrote(&sync, long(read));
        at += read;
    }
    ogg_stream_clear(&stream);
    ogg_sync_clear(&sync);
    return found;
}

// Bits of a packet, least significant first, read as the decoder reads
// them; reading past the end fails.
class BitReader {
public:
    explicit BitReader(std::vector<uint8_t>& data) : mBits(uint64_t(data.size()) * 8)
    {
        oggpack_readinit(&mBuffer, data.data(), int(data.size()));
    }

    uint32_t Read(int bits)
    {
        if (bits == 0)
            return 0;
        const long value = oggpack_read(&mBuffer, bits);
        if (value < 0) {
            mbFailed = true;
            return 0;
        }
        return uint32_t(value);
    }
    // Skips bits, failing when fewer are left.
    void Skip(uint64_t bits)
    {
        const uint64_t done = uint64_t(oggpack_bits(&mBuffer));
        if (mbFailed || bits > mBits - done) {
            mbFailed = true;
            return;
        }
        for (; bits > 0; bits -= std::min<uint64_t>(bits, 1u << 30))
            oggpack_adv(&mBuffer, int(std::min<uint64_t>(bits, 1u << 30)));
    }
    bool IsFailed() const { return mbFailed; }

private:
    oggpack_buffer mBuffer;
    uint64_t mBits;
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

bool CheckVorbisSetupHeader(SoundByteSource& source, uint32_t begin, uint32_t serial, std::string& error)
{
    const uint32_t position = source.Tell();
    std::vector<uint8_t> setup;
    const bool whole = ReadSetupPacket(source, begin, serial, setup);
    source.Seek(position);
    // Headers the decoder could not read are its own to refuse.
    if (!whole)
        return true;
    if (setup.size() < 7 || setup[0] != 5 || std::memcmp(setup.data() + 1, "vorbis", 6) != 0)
        return true;
    std::vector<uint8_t> body(setup.begin() + 7, setup.end());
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
