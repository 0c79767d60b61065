// Blowfish: the engine's one block cipher. It has the structure, start values
// and key schedule of published Blowfish (16 Feistel rounds over an 18-word
// P-array and four 256-word S-boxes) and differs from it in two fixed points:
// data rounds 1 to 4 take P1..P4 in an order of our own, and the two halves
// of a block are little-endian words. Ciphertext therefore differs from
// published Blowfish under the same key.
//
// Every user keys it with the built-in key right before each buffer
// operation and enciphers the largest multiple-of-8 prefix of a buffer in
// place, block by block with no chaining, leaving the last 0 to 7 bytes
// plain. The built-in key is a build setting (ENGINE_CIPHER_KEY_HEX in
// Engine/CMakeLists.txt); data enciphered under one key reads only under the
// same key.
#pragma once

#include <cstdint>

class Blowfish {
public:
    // The P entries (1 to 4) that data rounds 1 to 4 use, and the byte order
    // of the block halves.
    struct RoundOrder {
        uint8_t mFirstKeys[4];
        bool mbBigEndian;
    };
    // What Encrypt and Decrypt use.
    static const RoundOrder kEngineOrder;
    // Published Blowfish: P1..P4 in order, big-endian halves.
    static const RoundOrder kPublishedOrder;

    // The state stays undefined until an Init or LoadStartValues runs.
    Blowfish() {}
    ~Blowfish() {}

    // Start values, then the built-in key.
    void InitWithBuiltInKey();
    // InitWithBuiltInKey, then key expanded a second time over that state; an
    // empty or null key adds nothing.
    void InitWithKey(const char* key);

    // The published start values: the fractional hexadecimal digits of pi.
    void LoadStartValues();
    // The published key schedule over the bytes before the first zero byte;
    // an empty key changes nothing.
    void ExpandKey(const char* key);
    // The same over length bytes, zero bytes included.
    void ExpandKey(const void* key, uint32_t length);

    // One block in the published round order, as the key schedule uses it.
    void EncryptBlock(uint32_t& left, uint32_t& right) const;

    // In place, in 8-byte blocks. A length that is not a multiple of 8 leaves
    // the whole buffer unchanged.
    void Encrypt(void* data, uint32_t length) const;
    void Decrypt(void* data, uint32_t length) const;
    void Encrypt(void* data, uint32_t length, const RoundOrder& order) const;
    void Decrypt(void* data, uint32_t length, const RoundOrder& order) const;

private:
    uint32_t F(uint32_t x) const
    {
        return ((mS[0][x >> 24] + mS[1][(x >> 16) & 0xFF]) ^ mS[2][(x >> 8) & 0xFF]) + mS[3][x & 0xFF];
    }
    // keys: the whitening key, the 16 round keys, the output key.
    void Run(void* data, uint32_t length, const uint32_t (&keys)[18], bool bigEndian) const;

    uint32_t mP[18];
    uint32_t mS[4][256];
};
