#include "core/Blowfish.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Block = std::array<uint8_t, 8>;

Block FromHex(const char* hex)
{
    Block block{};
    for (int i = 0; i < 8; ++i)
        block[i] = static_cast<uint8_t>(std::stoul(std::string(hex + 2 * i, 2), nullptr, 16));
    return block;
}

std::vector<uint8_t> RandomBytes(size_t count, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> bytes(count);
    for (auto& b : bytes)
        b = static_cast<uint8_t>(rng());
    return bytes;
}

uint32_t BigEndianWord(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | uint32_t(bytes[3]);
}

// Published Blowfish ECB test vectors (key, plaintext, ciphertext), big-endian.
struct Vector {
    const char* key;
    const char* plain;
    const char* cipher;
};

const Vector kVectors[] = {
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
    {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
    {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
    {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
    {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
    {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
    {"0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0"},
};

// A cipher keyed with the published schedule over the start values alone.
Blowfish Keyed(const Block& key)
{
    Blowfish cipher;
    cipher.LoadStartValues();
    cipher.ExpandKey(key.data(), 8);
    return cipher;
}

} // namespace

// The rounds, tables and key schedule before our round order and byte order
// are applied: natural P1..P4 with big-endian halves is published Blowfish.
TEST(BlowfishTest, PublishedOrderReproducesTheTestVectors)
{
    for (const Vector& v : kVectors) {
        SCOPED_TRACE(v.key);
        const Block key = FromHex(v.key);
        const Block plain = FromHex(v.plain);
        const Block expected = FromHex(v.cipher);
        Blowfish cipher = Keyed(key);

        Block block = plain;
        cipher.Encrypt(block.data(), 8, Blowfish::kPublishedOrder);
        EXPECT_EQ(block, expected);
        cipher.Decrypt(block.data(), 8, Blowfish::kPublishedOrder);
        EXPECT_EQ(block, plain);

        // The key schedule's own block function is the published one too.
        uint32_t left = BigEndianWord(plain.data());
        uint32_t right = BigEndianWord(plain.data() + 4);
        cipher.EncryptBlock(left, right);
        EXPECT_EQ(left, BigEndianWord(expected.data()));
        EXPECT_EQ(right, BigEndianWord(expected.data() + 4));

        // A key without zero bytes gives the same schedule through the text
        // form; bytes of 0x80 and above add exactly their 8 bits.
        if (std::find(key.begin(), key.end(), 0) == key.end()) {
            const std::string text(key.begin(), key.end());
            Blowfish fromText;
            fromText.LoadStartValues();
            fromText.ExpandKey(text.c_str());
            Block again = plain;
            fromText.Encrypt(again.data(), 8, Blowfish::kPublishedOrder);
            EXPECT_EQ(again, expected);
        }
    }
}

// Keys of 1 to 24 bytes (prefixes of one key) cycle through the P-array
// modulo their length.
TEST(BlowfishTest, PublishedVectorsOfOtherKeyLengths)
{
    const uint8_t key[24] = {0xF0, 0xE1, 0xD2, 0xC3, 0xB4, 0xA5, 0x96, 0x87, 0x78, 0x69, 0x5A, 0x4B,
                             0x3C, 0x2D, 0x1E, 0x0F, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
    const struct {
        uint32_t length;
        const char* cipher;
    } cases[] = {
        {1, "F9AD597C49DB005E"},  {2, "E91D21C1D961A6D6"},  {3, "E9C2B70A1BC65CF3"},
        {7, "8BB77032F960629D"},  {9, "15750E7A4F4EC577"},  {16, "93142887EE3BE15C"},
        {17, "03429E838CE2D14B"}, {24, "05044B62FA52D080"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        Blowfish cipher;
        cipher.LoadStartValues();
        cipher.ExpandKey(key, c.length);
        Block block = FromHex("FEDCBA9876543210");
        cipher.Encrypt(block.data(), 8, Blowfish::kPublishedOrder);
        EXPECT_EQ(block, FromHex(c.cipher));
    }
}

TEST(BlowfishTest, EngineOrderIsAnotherPermutationWithLittleEndianHalves)
{
    std::array<uint8_t, 4> keys;
    std::copy(std::begin(Blowfish::kEngineOrder.mFirstKeys), std::end(Blowfish::kEngineOrder.mFirstKeys), keys.begin());
    EXPECT_FALSE(Blowfish::kEngineOrder.mbBigEndian);
    EXPECT_NE(keys, (std::array<uint8_t, 4>{1, 2, 3, 4}));
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::array<uint8_t, 4>{1, 2, 3, 4}));

    // Little-endian halves are the published cipher on byte-swapped words; the
    // engine's permutation then changes every block.
    Blowfish cipher = Keyed(FromHex("FEDCBA9876543210"));
    const Block plain = FromHex("0123456789ABCDEF");
    Block swapped;
    for (int i = 0; i < 8; ++i)
        swapped[i] = plain[(i & ~3) + 3 - (i & 3)];
    Block littleEndian = swapped;
    const Blowfish::RoundOrder naturalLittleEndian = {{1, 2, 3, 4}, false};
    cipher.Encrypt(littleEndian.data(), 8, naturalLittleEndian);
    Block published = plain;
    cipher.Encrypt(published.data(), 8, Blowfish::kPublishedOrder);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(littleEndian[i], published[(i & ~3) + 3 - (i & 3)]) << "byte " << i;

    Block engine = swapped;
    cipher.Encrypt(engine.data(), 8);
    EXPECT_NE(engine, littleEndian);
}

TEST(BlowfishTest, DecryptInvertsEncryptAndBlocksAreIndependent)
{
    Blowfish cipher;
    cipher.InitWithBuiltInKey();
    const std::vector<uint8_t> plain = RandomBytes(4096, 7);
    std::vector<uint8_t> data = plain;
    cipher.Encrypt(data.data(), static_cast<uint32_t>(data.size()));
    EXPECT_NE(data, plain);
    cipher.Decrypt(data.data(), static_cast<uint32_t>(data.size()));
    EXPECT_EQ(data, plain);

    // No chaining: equal plaintext blocks give equal ciphertext anywhere, and
    // a second object keyed the same way agrees.
    std::vector<uint8_t> repeated(64, 0);
    for (size_t i = 0; i < repeated.size(); ++i)
        repeated[i] = static_cast<uint8_t>(i % 8 + 1);
    Blowfish other;
    other.InitWithBuiltInKey();
    std::vector<uint8_t> mine = repeated;
    std::vector<uint8_t> theirs = repeated;
    cipher.Encrypt(mine.data(), 64);
    other.Encrypt(theirs.data(), 64);
    EXPECT_EQ(mine, theirs);
    for (int block = 1; block < 8; ++block)
        EXPECT_TRUE(std::equal(mine.begin(), mine.begin() + 8, mine.begin() + 8 * block)) << "block " << block;
}

TEST(BlowfishTest, LengthsThatAreNotMultiplesOfEightChangeNothing)
{
    Blowfish cipher;
    cipher.InitWithBuiltInKey();
    const std::vector<uint8_t> plain = RandomBytes(32, 3);
    for (uint32_t length : {0u, 1u, 7u, 9u, 15u, 17u, 31u}) {
        SCOPED_TRACE(length);
        std::vector<uint8_t> data = plain;
        cipher.Encrypt(data.data(), length);
        EXPECT_EQ(data, plain);
        cipher.Decrypt(data.data(), length);
        EXPECT_EQ(data, plain);
    }
}

TEST(BlowfishTest, Keys)
{
    const std::vector<uint8_t> plain = RandomBytes(16, 11);
    auto encrypted = [&](const Blowfish& cipher) {
        std::vector<uint8_t> data = plain;
        cipher.Encrypt(data.data(), 16);
        return data;
    };

    Blowfish builtIn;
    builtIn.InitWithBuiltInKey();
    Blowfish startOnly;
    startOnly.LoadStartValues();
    EXPECT_NE(encrypted(builtIn), encrypted(startOnly));

    // An empty key changes nothing, on the start values or over the built-in key.
    Blowfish emptyKey;
    emptyKey.LoadStartValues();
    emptyKey.ExpandKey("");
    emptyKey.ExpandKey(plain.data(), 0);
    EXPECT_EQ(encrypted(emptyKey), encrypted(startOnly));
    Blowfish initEmpty;
    initEmpty.InitWithKey("");
    EXPECT_EQ(encrypted(initEmpty), encrypted(builtIn));
    Blowfish initNull;
    initNull.InitWithKey(nullptr);
    EXPECT_EQ(encrypted(initNull), encrypted(builtIn));

    // A caller's key is expanded over the state the built-in key left.
    Blowfish withKey;
    withKey.InitWithKey("secret");
    Blowfish byHand;
    byHand.InitWithBuiltInKey();
    byHand.ExpandKey("secret");
    Blowfish startAndKey;
    startAndKey.LoadStartValues();
    startAndKey.ExpandKey("secret");
    EXPECT_EQ(encrypted(withKey), encrypted(byHand));
    EXPECT_NE(encrypted(withKey), encrypted(builtIn));
    EXPECT_NE(encrypted(withKey), encrypted(startAndKey));
}
