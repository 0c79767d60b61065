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
#include <vorbis/codec.h>

namespace {

// Pages in order from a position, taken through the Ogg layer itself
// (damaged bytes passed over, pages with a wrong checksum skipped). The bytes
// are fed on to the end of the source, as the decoder reads them.
class PageReader {
public:
    PageReader(SoundByteSource& source, uint32_t begin) : mSource(source), mAt(begin), mEnd(source.GetSize())
    {
        ogg_sync_init(&mSync);
        mbFailed = begin >= mEnd || !source.Seek(begin);
    }
    ~PageReader() { ogg_sync_clear(&mSync); }
    PageReader(const PageReader&) = delete;
    PageReader& operator=(const PageReader&) = delete;

    // The next page, valid until the next call; false when the bytes end.
    bool Next(ogg_page& page)
    {
        while (!mbFailed) {
            const int paged = ogg_sync_pageout(&mSync, &page);
            if (paged < 0)
                continue; // bytes passed over
            if (paged > 0) {
                mLastSerial = ogg_page_serialno(&page);
                mbAny = true;
                return true;
            }
            const uint32_t want = std::min<uint32_t>(mEnd - mAt, 16 * 1024);
            char* buffer = want > 0 ? ogg_sync_buffer(&mSync, long(want)) : nullptr;
            const uint32_t read = buffer != nullptr ? mSource.Read(buffer, want) : 0;
            if (read == 0)
                break;
            ogg_sync_wrote(&mSync, long(read));
            mAt += read;
        }
        return false;
    }
    // The serial number of the last page Next gave, if any.
    bool GetLastSerial(int& serial) const
    {
        serial = mLastSerial;
        return mbAny;
    }

private:
    SoundByteSource& mSource;
    uint32_t mAt;
    const uint32_t mEnd;
    ogg_sync_state mSync;
    bool mbFailed = false;
    bool mbAny = false;
    int mLastSerial = 0;
};

// The third packet of one logical stream, from the pages from a position on
// (pages of other streams skipped, continued pages joined). A damaged page
// can claim more bytes than the headers take. False when the bytes end first
// or a page is missing (the decoder refuses headers with such a gap).
bool ReadSetupPacket(SoundByteSource& source, uint32_t begin, uint32_t serial, std::vector<uint8_t>& setup)
{
    PageReader pages(source, begin);
    ogg_stream_state stream;
    ogg_stream_init(&stream, int(serial));
    // As the decoder does: the first page sets the sequence, whatever it is.
    ogg_stream_reset(&stream);
    int packets = 0;
    bool found = false;
    bool failed = false;
    ogg_page page;
    while (!found && !failed && pages.Next(page)) {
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
    }
    ogg_stream_clear(&stream);
    return found;
}

// The decoder's reading of one link's headers, from its first page on:
// every first page of a stream that opens the link names a stream of it, the
// first that starts with a Vorbis identification header is the one decoded,
// and its comment and setup headers follow before the link ends. The serial
// numbers of the link's streams go to serials, that of the decoded one to
// vorbisSerial. False where the decoder fails; what this parse allocates is
// freed either way.
bool ReadLinkHeaders(PageReader& pages, ogg_page& page, std::vector<int>& serials, int& vorbisSerial)
{
    vorbis_info info;
    vorbis_comment comment;
    vorbis_info_init(&info);
    vorbis_comment_init(&comment);
    ogg_stream_state stream;
    ogg_stream_init(&stream, 0);
    serials.clear();
    const auto read = [&]() {
        bool bStreamSet = false;
        while (ogg_page_bos(&page)) {
            const int serial = ogg_page_serialno(&page);
            if (std::find(serials.begin(), serials.end(), serial) != serials.end())
                return false;
            serials.push_back(serial);
            if (!bStreamSet) {
                ogg_stream_reset_serialno(&stream, serial);
                ogg_stream_pagein(&stream, &page);
                ogg_packet packet;
                if (ogg_stream_packetout(&stream, &packet) > 0 && vorbis_synthesis_idheader(&packet)) {
                    bStreamSet = true;
                    if (vorbis_synthesis_headerin(&info, &comment, &packet) != 0)
                        return false;
                }
            }
            if (!pages.Next(page))
                return false;
            if (bStreamSet && ogg_page_serialno(&page) == stream.serialno) {
                ogg_stream_pagein(&stream, &page);
                break;
            }
        }
        if (!bStreamSet)
            return false;
        int headers = 0;
        bool bOtherLinkSeen = false;
        while (headers < 2) {
            ogg_packet packet;
            int got;
            while (headers < 2 && (got = ogg_stream_packetout(&stream, &packet)) != 0) {
                if (got < 0 || vorbis_synthesis_headerin(&info, &comment, &packet) != 0)
                    return false;
                ++headers;
            }
            while (headers < 2) {
                if (!pages.Next(page))
                    return false;
                if (ogg_page_serialno(&page) == stream.serialno) {
                    ogg_stream_pagein(&stream, &page);
                    break;
                }
                // The headers must come before the next link's first pages.
                if (ogg_page_bos(&page)) {
                    if (bOtherLinkSeen)
                        return false;
                    bOtherLinkSeen = true;
                }
            }
        }
        return true;
    };
    const bool ok = read();
    vorbisSerial = int(stream.serialno);
    ogg_stream_clear(&stream);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return ok;
}

// After a later link's headers the decoder reads on to the first page of the
// decoded stream that ends a packet, or to the first page of a stream, before
// it looks for the link's end: the pages it passes here it does not look at,
// and a first page it reads here it does not see again.
void SkipToFirstAudioPage(PageReader& pages, int vorbisSerial)
{
    ogg_page page;
    while (pages.Next(page)) {
        if (ogg_page_bos(&page))
            return;
        if (ogg_page_serialno(&page) == vorbisSerial && ogg_page_granulepos(&page) != -1)
            return;
    }
}

// The serial number of the stream's last page, looked for in its last
// 64 KB as the decoder looks for it; false when there is none there.
bool ReadLastSerial(SoundByteSource& source, int& serial)
{
    const uint32_t size = source.GetSize();
    PageReader pages(source, size > 64 * 1024 ? size - 64 * 1024 : 0);
    ogg_page page;
    while (pages.Next(page)) {
    }
    return pages.GetLastSerial(serial);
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

bool CheckVorbisChain(SoundByteSource& source, std::string& error)
{
    const uint32_t position = source.Tell();
    const auto finish = [&](bool ok) {
        source.Seek(position);
        return ok;
    };
    const auto holds = [](const std::vector<int>& serials, int serial) {
        return std::find(serials.begin(), serials.end(), serial) != serials.end();
    };
    // The decoder takes the stream's end from its last page.
    int lastSerial = 0;
    const bool bLastFound = ReadLastSerial(source, lastSerial);
    // Every page of a stream outside the current link begins the next link,
    // whose headers the decoder then reads (the decoder may find fewer links
    // where damage lies between them: such streams are refused all the same).
    PageReader pages(source, 0);
    ogg_page page;
    std::vector<int> link;
    int links = 0;
    int bad = 0;
    while (bad == 0 && pages.Next(page)) {
        if (links > 0 && holds(link, ogg_page_serialno(&page)))
            continue;
        ++links;
        int vorbisSerial = 0;
        if (!ReadLinkHeaders(pages, page, link, vorbisSerial)) {
            bad = links;
        } else if (links == 1) {
            // A first link the decoder cannot read is its own to refuse; a
            // stream whose last page belongs to the first link is one link to
            // it: it looks for no further link.
            if (!bLastFound || holds(link, lastSerial))
                return finish(true);
        } else {
            SkipToFirstAudioPage(pages, vorbisSerial);
        }
    }
    if (links <= 1)
        return finish(true);
    // The decoder looks for links until one holds the last page: when none
    // does, it reads the last page as a link's first, which it cannot be.
    if (bad == 0 && !holds(link, lastSerial))
        bad = links + 1;
    if (bad == 0)
        return finish(true);
    error = "damaged Vorbis headers in link " + std::to_string(bad) + " of a chained stream";
    return finish(false);
}
