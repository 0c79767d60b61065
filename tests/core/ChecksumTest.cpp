/*
 * Checks the CRC-32, MD5 and CRC-64 routines against known check values, fixed digests and
 * independent calculations. CRC-32 is compared with zlib, CRC-64 with a slow bitwise loop, and MD5
 * with itself when the same input is cut up in different ways. Random input comes from seeded
 * generators, so a failing length or offset fails again on the next run. The CRC functions take a
 * running value and return the next one, while MD5 keeps its state in a context that goes through
 * Init, Update and Final in that order.
 */
#include "core/CRC32.h"
#include "core/CRC64.h"
#include "core/MD5.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// The standard fixes the output of std::mt19937 for a given seed, so the same seed gives the same
// bytes on every run. Each caller passes a seed of its own, which keeps the inputs of the tests
// apart.
std::vector<uint8_t> RandomBytes(size_t count, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> bytes(count);
    for (auto& b : bytes)
        b = uint8_t(rng());
    return bytes;
}

std::string Hex(const uint8_t* digest)
{
    // Room for 32 digits and the terminator. With less than 33 bytes ToHexString leaves out the
    // NUL, and the conversion to std::string below would read past the array.
    char text[33];
    MD5::ToHexString(digest, text, sizeof(text));
    return text;
}

// Takes the one-call route through MD5::Digest, so that the tests can hold the Init, Update, Final
// route against it.
std::string DigestOf(const void* data, size_t length)
{
    uint8_t digest[16];
    MD5::Digest(data, length, digest);
    return Hex(digest);
}

// Bit at a time, most significant bit first: independent of the table.
uint64_t ReferenceCrc64(uint64_t crc, const uint8_t* data, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        // The byte enters at the top because the register shifts left. For crc 0 and the single
        // byte 1, bit 56 is set here, seven shifts move it to bit 63, and the eighth shifts it out
        // and leaves just the polynomial, which is the value expected of kTable[1].
        crc ^= uint64_t(data[i]) << 56;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 63) ? (crc << 1) ^ 0x42F0E1EBA9EA3693ull : crc << 1;
    }
    return crc;
}

} // namespace

// ---------------------------------------------------------------- CRC-32

TEST(CRC32Test, CheckValueAndTableMatchZlib)
{
    EXPECT_EQ(UpdateCRC32(0, "123456789", 9), 0xCBF43926u);

    // A wrong entry would show up only in checksums that happen to use it, so the whole table is
    // compared and not just the check value.
    const z_crc_t* zlibTable = get_crc_table();
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(kCRC32Table[i], uint32_t(zlibTable[i])) << "entry " << i;
}

TEST(CRC32Test, NullDataAndZeroLength)
{
    const char data[] = "abc";
    // A null pointer gives 0 whatever the running value, as zlib's crc32 does.
    EXPECT_EQ(UpdateCRC32(0, nullptr, 10), 0u);
    EXPECT_EQ(UpdateCRC32(0x12345678u, nullptr, 10), 0u);
    EXPECT_EQ(UpdateCRC32(0, data, 0), 0u);
    // Length 0 with valid data hands the running value back, unlike the null pointer above, which
    // drops it.
    EXPECT_EQ(UpdateCRC32(0xCBF43926u, data, 0), 0xCBF43926u);
}

TEST(CRC32Test, MatchesZlibOnRandomBuffers)
{
    // Lengths around the four-byte step, unaligned starts, any start value.
    const std::vector<uint8_t> bytes = RandomBytes(600, 1);
    std::mt19937 rng(2);
    // The longest read is 300 bytes from offset 3, well inside the 600 bytes of the buffer.
    for (size_t length = 0; length <= 300; ++length) {
        for (size_t offset = 0; offset < 4; ++offset) {
            // Every third length starts from 0, as a fresh checksum does. The others start from a
            // random value, which stands for a checksum continued from earlier data.
            const uint32_t start = (length % 3 == 0) ? 0 : uint32_t(rng());
            const uint8_t* p = bytes.data() + offset;
            ASSERT_EQ(UpdateCRC32(start, p, length),
                      uint32_t(crc32(start, p, uInt(length))))
                << "length " << length << " offset " << offset << " start " << start;
        }
    }
}

TEST(CRC32Test, ChainingEqualsConcatenation)
{
    const std::vector<uint8_t> bytes = RandomBytes(67, 3);
    const uint32_t whole = UpdateCRC32(0, bytes.data(), bytes.size());
    // Both ends are included: split 0 makes the first part empty and split 67 the second, so an
    // empty part must leave the running value as it is.
    for (size_t split = 0; split <= bytes.size(); ++split) {
        const uint32_t first = UpdateCRC32(0, bytes.data(), split);
        EXPECT_EQ(UpdateCRC32(first, bytes.data() + split, bytes.size() - split), whole) << "split " << split;
    }
}

TEST(CRC32Test, WordsUseSumIndexWithoutInversion)
{
    // Covers the routine that takes whole 32-bit words. Its results differ from those of
    // UpdateCRC32 over the same bytes, so the expected values are fixed numbers and zlib cannot
    // serve as the reference.
    struct Case {
        uint32_t hash;
        std::vector<uint32_t> words;
        uint32_t expected;
    };
    const Case cases[] = {
        {0x00000000u, {0x00000000u}, 0x00000000u},
        // hash + word wraps to 0: an XOR index would pick entry 0xFE instead.
        {0xFF000000u, {0x01000000u}, 0x01000000u},
        {0x12345678u, {0x11111111u}, 0x87201863u},
        {0xFFFFFFFFu, {1u, 2u, 3u, 0xDEADBEEFu}, 0x249D6569u},
        {0xABCDEF01u, {}, 0xABCDEF01u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UpdateCRC32Words(c.hash, c.words.data(), c.words.size()), c.expected) << std::hex << c.hash;

    // Null words give the hash back unchanged even with a count of 4, whereas UpdateCRC32 returns
    // 0 for null data.
    EXPECT_EQ(UpdateCRC32Words(0x1234u, nullptr, 4), 0x1234u);
}

// ---------------------------------------------------------------- MD5

TEST(MD5Test, Rfc1321Suite)
{
    struct Case {
        const char* text;
        const char* digest;
    };
    // The last two texts are 62 and 80 characters long: the first passes the 56-byte limit of the
    // padding, the second fills a 64-byte block and runs into the next.
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(DigestOf(c.text, std::strlen(c.text)), c.digest);

        // The same text again, one byte per call, so the context has to gather full blocks by
        // itself. For the empty text the loop never runs and Final follows Init directly.
        MD5 context;
        MD5::Init(context);
        for (const char* p = c.text; *p != 0; ++p)
            MD5::Update(context, p, 1);
        uint8_t digest[16];
        MD5::Final(context, digest);
        EXPECT_EQ(Hex(digest), c.digest);
    }
}

TEST(MD5Test, PaddingBoundaries)
{
    // Digests of bytes (i * 7 + 3) mod 256, around the 56- and 64-byte limits
    // of the padding and the 128-byte buffer.
    struct Case {
        size_t length;
        const char* digest;
    };
    // The padding adds one marker byte and an eight-byte length. 55 + 1 + 8 = 64 still fits one
    // block, while 56 needs a second one. 119 and 120 are the same pair one block later.
    const Case cases[] = {
        {55, "52c0e574e1198de5fe3f8f11440dcb1b"},  {56, "46c9907fc908ee68b1e7b8e71286a518"},
        {57, "1c805dd236c35cab25fcb1bc73802c51"},  {63, "a62f6d59e837867693f042f5b8f5a236"},
        {64, "7160b8fb5e9e4023d549c3971fbaeead"},  {65, "70bd662e7aefbda85a0f7244167b7897"},
        {119, "e84905d4214f4d1ca56c2cdcc152b143"}, {120, "e3eb5a6c8669ea01a8c185b8abc8a5dc"},
        {127, "acce2474d6cc8302120d09c818d17ef7"}, {128, "10b2da1a82f16d99a81a7203fe9f02cb"},
        {129, "03fefbbcebe2959cf2270241aafe0250"}, {1000, "10046f077f2082ac19676b8079f1cb1a"},
    };
    std::vector<uint8_t> bytes(1000);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 7 + 3);
    for (const Case& c : cases)
        EXPECT_EQ(DigestOf(bytes.data(), c.length), c.digest) << "length " << c.length;
}

TEST(MD5Test, ChunkingDoesNotChangeDigest)
{
    const std::vector<uint8_t> bytes = RandomBytes(200, 4);
    // Chunk patterns that leave the buffer partly filled, exactly one block
    // full, and then overflow it with large pieces.
    const std::vector<std::vector<size_t>> patterns = {
        {1}, {3}, {63}, {64}, {65}, {10, 118}, {64, 1, 127}, {127, 129}, {60, 5, 200},
    };
    // Length 0 is included, where no Update happens at all and the digest must equal that of an
    // empty one-call run.
    for (size_t length = 0; length <= bytes.size(); ++length) {
        const std::string expected = DigestOf(bytes.data(), length);
        for (const auto& pattern : patterns) {
            MD5 context;
            MD5::Init(context);
            size_t done = 0;
            for (size_t i = 0; done < length; ++i) {
                // The pattern repeats until the input is used up, and the last piece is cut to
                // what is left. For {10, 118} and length 200 the pieces are 10, 118, 10 and 62.
                const size_t piece = std::min(pattern[i % pattern.size()], length - done);
                MD5::Update(context, bytes.data() + done, piece);
                done += piece;
            }
            uint8_t digest[16];
            MD5::Final(context, digest);
            ASSERT_EQ(Hex(digest), expected) << "length " << length << " first piece " << pattern[0];
        }
    }
}

TEST(MD5Test, TotalLengthCarriesIntoHighWord)
{
    const std::vector<uint8_t> bytes = RandomBytes(128, 5);
    MD5 context;
    MD5::Init(context);
    // Setting the counter directly brings it to the edge of 32 bits without hashing 4 GB. Adding
    // 128 to 0xFFFFFFC0 gives 0x100000040, so the low word must end at 0x40 with one carried into
    // the high word.
    context.mTotalLow = 0xFFFFFFC0u;
    MD5::Update(context, bytes.data(), bytes.size());
    EXPECT_EQ(context.mTotalLow, 0x40u);
    EXPECT_EQ(context.mTotalHigh, 1u);

    // A message said to be 0x1E0000003 bytes long: the bit count needs the top
    // three bits of the low word in the high word (0x0000000F'00000018).
    MD5::Init(context);
    // In bits, the high word is (1 << 3) | (0xE0000000 >> 29) = 8 | 7 = 15, and the low word is 3
    // * 8 = 0x18 once its top bits are shifted out.
    context.mTotalLow = 0xE0000000u;
    context.mTotalHigh = 1;
    MD5::Update(context, "abc", 3);
    uint8_t digest[16];
    MD5::Final(context, digest);
    EXPECT_EQ(Hex(digest), "4d0afc4dc440b41e231b9a319af90699");
}

TEST(MD5Test, ReadDigestDoesNotFinish)
{
    MD5 context;
    MD5::Init(context);
    uint8_t digest[16];
    // Right after Init the digest is the bare starting state of MD5, each word written least
    // significant byte first: 0x67452301 comes out as 01234567.
    MD5::ReadDigest(context, digest);
    EXPECT_EQ(Hex(digest), "0123456789abcdeffedcba9876543210");

    MD5::Update(context, "message ", 8);
    // Reading in the middle of a message must neither pad nor change the context. Otherwise the
    // digest below would not be that of \"message digest\".
    MD5::ReadDigest(context, digest);
    MD5::Update(context, "digest", 6);
    MD5::Final(context, digest);
    EXPECT_EQ(Hex(digest), "f96b697d7cb7938d525a2f31aaf161d0");
}

TEST(MD5Test, ToHexStringRespectsRoom)
{
    uint8_t digest[16];
    MD5::Digest("abc", 3, digest);
    const std::string full = "900150983cd24fb0d6963f7d28e17f72";

    struct Case {
        size_t room;
        size_t digits;
        bool terminated;
    };
    // Digits are written in pairs, and the NUL only if a byte is left after them. Room 3 takes one
    // pair and the NUL, room 4 takes two pairs and no NUL, and from 33 on the output stays the
    // same.
    const Case cases[] = {
        {0, 0, false}, {1, 0, true},   {2, 2, false},   {3, 2, true},   {4, 4, false},
        {5, 4, true},  {31, 30, true}, {32, 32, false}, {33, 32, true}, {40, 32, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.room);
        char buffer[48];
        std::memset(buffer, '#', sizeof(buffer));
        MD5::ToHexString(digest, buffer, c.room);
        // The length is passed explicitly because the text has no terminator when the room is even
        // and at most 32.
        EXPECT_EQ(std::string(buffer, c.digits), full.substr(0, c.digits));
        size_t next = c.digits;
        if (c.terminated) {
            EXPECT_EQ(buffer[next], '\0');
            ++next;
        }
        // Every byte behind the output must still hold the filler, so a write past the given room
        // is caught even though it stays inside the 48-byte buffer.
        for (size_t i = next; i < sizeof(buffer); ++i)
            ASSERT_EQ(buffer[i], '#') << "byte " << i << " written";
    }

    // Nothing to compare here: the calls just have to return when the output or both pointers are
    // null.
    MD5::ToHexString(digest, nullptr, 33);
    MD5::ToHexString(nullptr, nullptr, 33);
}

TEST(MD5Test, FromHexString)
{
    uint8_t digest[16];
    const uint8_t expected[16] = {0x90, 0x01, 0x50, 0x98, 0x3c, 0xd2, 0x4f, 0xb0,
                                  0xd6, 0x96, 0x3f, 0x7d, 0x28, 0xe1, 0x7f, 0x72};
    ASSERT_TRUE(MD5::FromHexString(digest, "900150983cd24fb0d6963f7d28e17f72"));
    EXPECT_EQ(0, std::memcmp(digest, expected, 16));
    // Only the first 32 characters are read.
    ASSERT_TRUE(MD5::FromHexString(digest, "900150983cd24fb0d6963f7d28e17f72 trailing"));
    EXPECT_EQ(0, std::memcmp(digest, expected, 16));

    const char* bad[] = {
        "900150983CD24FB0D6963F7D28E17F72",  // upper case
        "900150983cd24fb0d6963f7d28e17f7g",
        "900150983cd24fb0d6963f7d28e17f7",   // 31 digits
        "900150983cd24fb0 6963f7d28e17f72",
        "",
        nullptr,
    };
    const uint8_t zeros[16] = {};
    for (const char* text : bad) {
        SCOPED_TRACE(text ? text : "(null)");
        // The filler differs from zero, so the zeros expected afterwards must have been written by
        // the failing call. This includes the text whose bad digit comes last, after fifteen good
        // pairs.
        std::memset(digest, 0xAA, sizeof(digest));
        EXPECT_FALSE(MD5::FromHexString(digest, text));
        EXPECT_EQ(0, std::memcmp(digest, zeros, 16));
    }
    EXPECT_FALSE(MD5::FromHexString(nullptr, "900150983cd24fb0d6963f7d28e17f72"));
}

// ---------------------------------------------------------------- CRC-64

TEST(CRC64Test, CheckValueAndTable)
{
    // Update reads up to the terminating NUL and UpdateBuffer takes a count. Both must give the
    // same value for the same characters.
    EXPECT_EQ(CRC64::Update(0, "123456789"), 0x6C40DF5F0B497347ull);
    EXPECT_EQ(CRC64::UpdateBuffer(0, "123456789", 9), 0x6C40DF5F0B497347ull);
    EXPECT_EQ(CRC64::kTable[1], 0x42F0E1EBA9EA3693ull);
    for (int i = 0; i < 256; ++i) {
        const uint8_t b = uint8_t(i);
        // From a running value of 0, the checksum of one byte is the table entry of that byte, so
        // the bitwise loop can rebuild the whole table.
        ASSERT_EQ(CRC64::kTable[i], ReferenceCrc64(0, &b, 1)) << "entry " << i;
    }
}

TEST(CRC64Test, BufferMatchesBitwiseReference)
{
    const std::vector<uint8_t> bytes = RandomBytes(64, 6);
    std::mt19937_64 rng(7);
    for (uint32_t length = 0; length <= 40; ++length) {
        const uint64_t start = (length % 2 == 0) ? 0 : rng();
        // The start one byte into the buffer makes the data unaligned. Even lengths begin at 0 and
        // odd ones at a random running value.
        ASSERT_EQ(CRC64::UpdateBuffer(start, bytes.data() + 1, length),
                  ReferenceCrc64(start, bytes.data() + 1, length))
            << "length " << length;
    }
}

TEST(CRC64Test, BufferEqualsSingleByteSteps)
{
    // High bytes must index the table as 128-255, not as negative chars.
    const uint8_t bytes[7] = {0x80, 0xFF, 0x00, 0xC9, 0x7F, 0x81, 0xFE};
    for (uint64_t start : {0ull, 0xFFFFFFFFFFFFFFFFull, 0x0123456789ABCDEFull}) {
        uint64_t stepped = start;
        // Feeding one byte per call passes the full 64-bit value through each return, so any state
        // lost between calls would show against the single call below.
        for (uint8_t b : bytes)
            stepped = CRC64::UpdateBuffer(stepped, &b, 1);
        EXPECT_EQ(CRC64::UpdateBuffer(start, bytes, sizeof(bytes)), stepped);
        EXPECT_EQ(stepped, ReferenceCrc64(start, bytes, sizeof(bytes)));
    }

    // The 0x00 of the array above is left out here, as Update would take it for the end of the
    // text.
    const char text[] = "\x80\xFF\xC9\x7F\x81\xFE";
    EXPECT_EQ(CRC64::Update(0, text), CRC64::UpdateBuffer(0, text, 6));
}

TEST(CRC64Test, NoCaseFoldsOnlyAsciiLetters)
{
    EXPECT_EQ(CRC64::UpdateNoCase(0, "ABC"), CRC64::UpdateNoCase(0, "abc"));
    // Pins the direction of the folding: capitals become small letters. Folding both to capitals
    // would pass the line above but fail here.
    EXPECT_EQ(CRC64::UpdateNoCase(0, "ABC"), CRC64::Update(0, "abc"));
    EXPECT_EQ(CRC64::UpdateNoCase(0, "SCENE"), CRC64::UpdateNoCase(0, "Scene"));
    EXPECT_NE(CRC64::Update(0, "ABC"), CRC64::Update(0, "abc"));

    // 'É' and 'é' in Latin-1 stay distinct.
    const char upperE[] = "\xC9t\xC9";
    // The letter t also ends the hex escape, which would otherwise take in any hex digits that
    // follow. 0xC9 and 0xE9 are 32 apart, just like 'A' and 'a', so a fold that reached beyond
    // ASCII would make the two texts equal.
    const char lowerE[] = "\xE9t\xE9";
    EXPECT_EQ(CRC64::UpdateNoCase(0, upperE), 0x3351E9C0947ECA3Dull);
    EXPECT_EQ(CRC64::UpdateNoCase(0, lowerE), 0xCBC68D9DE11C35DCull);

    for (int i = 0; i < 256; ++i) {
        const int folded = (i >= 'A' && i <= 'Z') ? i + 32 : i;
        ASSERT_EQ(CRC64::kCaseFoldTable[i], folded) << "entry " << i;
    }
}

TEST(CRC64Test, ChainingNullAndEmpty)
{
    EXPECT_EQ(CRC64::Update(CRC64::Update(0, "ab"), "c"), CRC64::Update(0, "abc"));
    EXPECT_EQ(CRC64::UpdateNoCase(CRC64::UpdateNoCase(0, "aB"), "C"), CRC64::UpdateNoCase(0, "abc"));

    // The top and bottom bits are both set, so a result that was reset to 0 or cut to 32 bits
    // cannot pass for the running value.
    const uint64_t running = 0x8000000000000001ull;
    EXPECT_EQ(CRC64::Update(0, ""), 0u);
    EXPECT_EQ(CRC64::UpdateNoCase(running, ""), running);
    EXPECT_EQ(CRC64::Update(running, nullptr), running);
    EXPECT_EQ(CRC64::UpdateNoCase(running, nullptr), running);
    EXPECT_EQ(CRC64::UpdateBuffer(running, nullptr, 5), running);
    EXPECT_EQ(CRC64::UpdateBuffer(running, "abc", 0), running);
}
