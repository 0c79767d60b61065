/*
 * Computes MD5 digests piece by piece and converts them to and from hexadecimal text. A context
 * goes through Init, then zero or more Update calls, then Final; Digest runs this sequence for
 * data held in one block of memory. Update passes whole blocks to ProcessBlocks, which mixes them
 * into the four chaining words and adds to the byte total, and keeps the rest in the context's
 * buffer. Final counts those waiting bytes, pads them and writes out the chaining words.
 */
#include "core/MD5.h"

#include <cstring>

namespace {

constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// The row is the round, i >> 4, and the column is i & 3. Step 18 reads row 1, column 2 and rotates
// by 14.
constexpr int kShift[4][4] = {
    {7, 12, 17, 22},
    {5, 9, 14, 20},
    {4, 11, 16, 23},
    {6, 10, 15, 21},
};

constexpr char kHexDigits[] = "0123456789abcdef";

inline uint32_t RotateLeft(uint32_t x, int n)
{
    // n must be 1 to 31: at 0 the right shift would be by 32, which is undefined for a 32-bit
    // value.
    return (x << n) | (x >> (32 - n));
}

inline uint32_t ReadLE32(const uint8_t* p)
{
    // Built from single bytes, the word is the same on either byte order and p needs no alignment.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void WriteLE32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// Changes the chaining words but not the byte total, so Final can send padding through it without
// counting it.
void TransformBlock(MD5& context, const uint8_t* block)
{
    uint32_t x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = ReadLE32(block + 4 * i);

    uint32_t a = context.mA, b = context.mB, c = context.mC, d = context.mD;
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int k;
        // The round picks the mixing function and the order of the message words. In round 1, step
        // 16 reads word 81 & 15 = 1 and step 17 reads word 86 & 15 = 6.
        switch (i >> 4) {
        case 0: f = (b & c) | (~b & d); k = i; break;
        case 1: f = (d & b) | (~d & c); k = (5 * i + 1) & 15; break;
        case 2: f = b ^ c ^ d; k = (3 * i + 5) & 15; break;
        default: f = c ^ (b | ~d); k = (7 * i) & 15; break;
        }
        // Must come before the words move along, since it needs the old a and b. The sums wrap
        // modulo 2^32.
        const uint32_t next = b + RotateLeft(a + f + kSine[i] + x[k], kShift[i >> 4][i & 3]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    context.mA += a;
    context.mB += b;
    context.mC += c;
    context.mD += d;
}

// length is a whole number of blocks.
void ProcessBlocks(MD5& context, const uint8_t* data, size_t length)
{
    for (size_t offset = 0; offset < length; offset += MD5::kBlockSize)
        TransformBlock(context, data + offset);

    // Joined to 64 bits so that an overflow of the low half carries into the high half.
    const uint64_t total = (uint64_t(context.mTotalHigh) << 32 | context.mTotalLow) + length;
    context.mTotalLow = uint32_t(total);
    context.mTotalHigh = uint32_t(total >> 32);
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

void MD5::Init(MD5& context)
{
    context.mA = 0x67452301u;
    context.mB = 0xEFCDAB89u;
    context.mC = 0x98BADCFEu;
    context.mD = 0x10325476u;
    context.mTotalLow = 0;
    context.mTotalHigh = 0;
    context.mBufferedLength = 0;
}

void MD5::Update(MD5& context, const void* data, size_t length)
{
    if (data == nullptr || length == 0)
        return;
    const uint8_t* input = static_cast<const uint8_t*>(data);

    // The buffer takes up to two blocks. Whenever input is left after filling
    // it, it was filled to exactly 128 and emptied, so input never overtakes
    // buffered bytes.
    if (context.mBufferedLength > 0) {
        size_t take = kBufferSize - context.mBufferedLength;
        if (take > length)
            take = length;
        std::memcpy(context.mBuffer + context.mBufferedLength, input, take);
        context.mBufferedLength += uint32_t(take);
        input += take;
        length -= take;

        // Strictly greater, so a single full block stays buffered. With 40 bytes waiting and 60
        // new ones, 64 of the 100 are processed and 36 move to the front.
        if (context.mBufferedLength > kBlockSize) {
            const uint32_t whole = context.mBufferedLength & ~uint32_t(kBlockSize - 1);
            ProcessBlocks(context, context.mBuffer, whole);
            context.mBufferedLength -= whole;
            std::memmove(context.mBuffer, context.mBuffer + whole, context.mBufferedLength);
        }
    }

    if (length > kBlockSize) {
        const size_t whole = length & ~(kBlockSize - 1);
        ProcessBlocks(context, input, whole);
        input += whole;
        length -= whole;
    }

    if (length > 0) {
        std::memcpy(context.mBuffer + context.mBufferedLength, input, length);
        context.mBufferedLength += uint32_t(length);
    }
}

void MD5::Final(MD5& context, uint8_t* digest)
{
    // The waiting bytes are added before the padding, because the length field covers the message
    // alone.
    const uint64_t total = (uint64_t(context.mTotalHigh) << 32 | context.mTotalLow) + context.mBufferedLength;
    context.mTotalLow = uint32_t(total);
    context.mTotalHigh = uint32_t(total >> 32);
    const uint32_t bitsLow = context.mTotalLow << 3;
    const uint32_t bitsHigh = (context.mTotalHigh << 3) | (context.mTotalLow >> 29);

    // Update leaves at most one block buffered, so the padding takes one block
    // when fewer than 56 bytes wait and two otherwise.
    const uint32_t used = context.mBufferedLength;
    // The 0x80 byte and the eight length bytes must fit too. 55 waiting bytes make exactly 64 with
    // no zeros between; 56 need 128, with 63 zeros.
    const uint32_t padded = used < kBlockSize - 8 ? kBlockSize : 2 * kBlockSize;
    uint8_t* block = context.mBuffer;
    block[used] = 0x80;
    std::memset(block + used + 1, 0, padded - used - 1 - 8);
    WriteLE32(block + padded - 8, bitsLow);
    WriteLE32(block + padded - 4, bitsHigh);
    for (uint32_t offset = 0; offset < padded; offset += kBlockSize)
        TransformBlock(context, block + offset);
    context.mBufferedLength = 0;

    ReadDigest(context, digest);
}

void MD5::Digest(const void* data, size_t length, uint8_t* digest)
{
    MD5 context;
    Init(context);
    Update(context, data, length);
    Final(context, digest);
}

void MD5::ReadDigest(const MD5& context, uint8_t* digest)
{
    if (digest == nullptr)
        return;
    WriteLE32(digest, context.mA);
    WriteLE32(digest + 4, context.mB);
    WriteLE32(digest + 8, context.mC);
    WriteLE32(digest + 12, context.mD);
}

void MD5::ToHexString(const uint8_t* digest, char* buffer, size_t bufferLength)
{
    if (digest == nullptr || buffer == nullptr)
        return;
    size_t pos = 0;
    // pos never passes bufferLength, so the subtraction cannot wrap. A buffer of 5 gets two pairs
    // and a NUL; one of 0 gets nothing.
    for (size_t i = 0; i < kDigestSize && bufferLength - pos >= 2; ++i) {
        buffer[pos++] = kHexDigits[digest[i] >> 4];
        buffer[pos++] = kHexDigits[digest[i] & 0x0F];
    }
    if (pos < bufferLength)
        buffer[pos] = '\0';
}

bool MD5::FromHexString(uint8_t* digest, const char* text)
{
    if (digest == nullptr)
        return false;
    uint8_t bytes[kDigestSize] = {};
    bool ok = text != nullptr;
    // The NUL of a short text is not a digit, so reading stops there.
    for (size_t i = 0; ok && i < kDigestSize; ++i) {
        const int high = HexValue(text[2 * i]);
        // The second digit is read only after a valid first one; behind a NUL it would lie past
        // the end of the text.
        const int low = high < 0 ? -1 : HexValue(text[2 * i + 1]);
        if (low < 0)
            ok = false;
        else
            bytes[i] = uint8_t(high << 4 | low);
    }
    if (!ok)
        std::memset(bytes, 0, sizeof(bytes));
    std::memcpy(digest, bytes, kDigestSize);
    return ok;
}
