// MD5 message digest (RFC 1321) and its lower-case hexadecimal text form, used
// for the digests of downloaded content.
#pragma once

#include <cstddef>
#include <cstdint>

struct MD5 {
    static constexpr size_t kDigestSize = 16;
    static constexpr size_t kBlockSize = 64;
    static constexpr size_t kBufferSize = 128;

    uint32_t mA;
    uint32_t mB;
    uint32_t mC;
    uint32_t mD;
    uint32_t mTotalLow;     // bytes processed so far, as a 64-bit count
    uint32_t mTotalHigh;
    uint32_t mBufferedLength;
    uint8_t mBuffer[kBufferSize];

    static void Init(MD5& context);
    static void Update(MD5& context, const void* data, size_t length);
    // Writes A, B, C, D little-endian into digest[16]; the context is used up.
    static void Final(MD5& context, uint8_t* digest);
    static void Digest(const void* data, size_t length, uint8_t* digest);
    // The chaining words as they stand, without padding.
    static void ReadDigest(const MD5& context, uint8_t* digest);

    // Writes a digit pair only while two more bytes fit, then a NUL if a byte
    // is left, so 33 bytes take the whole text and 32 take it unterminated.
    static void ToHexString(const uint8_t* digest, char* buffer, size_t bufferLength);
    // Reads 32 lower-case digits; text after them is not looked at. Anything
    // else (upper case, a non-digit, a short text) gives false and a zero digest.
    static bool FromHexString(uint8_t* digest, const char* text);
};
