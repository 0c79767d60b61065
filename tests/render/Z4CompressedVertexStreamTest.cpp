// Compressed vertex streams: streams encoded here from the stored layout (a
// bit writer of our own, least significant bit first) and read back through
// a memory stream; the dequantizers and bit readers they use; and damaged
// streams, which stop with false instead of reading on.
#include "support/ResourceBytes.h"

#include "core/BitBuffer.h"
#include "core/Quantize.h"
#include "core/Vector.h"
#include "render/Z4CompressedVertexStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstring>
#include <vector>

using ResourceBytes::BitWriter;
using ResourceBytes::Bytes;
using ResourceBytes::Writer;

namespace {

struct Header {
    uint8_t scaleBits, xWidthBits, yWidthBits, runBits;
    float min, max, first0, first1;
};

// The run-coded stream: four width bytes, min, max, the first vertex's two
// values, the bit count in bytes, the bits.
Bytes RunStream(const Header& h, const BitWriter& bits)
{
    Writer w;
    Bytes out = {h.scaleBits, h.xWidthBits, h.yWidthBits, h.runBits};
    w.Floats({h.min, h.max, h.first0, h.first1}).U32(uint32_t(bits.Get().size()));
    out.insert(out.end(), w.Get().begin(), w.Get().end());
    out.insert(out.end(), bits.Get().begin(), bits.Get().end());
    return out;
}

Bytes PositionStream(const BitWriter& bits)
{
    Writer w;
    w.U32(uint32_t(bits.Get().size()));
    Bytes out = w.Get();
    out.insert(out.end(), bits.Get().begin(), bits.Get().end());
    return out;
}

class Reader {
public:
    explicit Reader(const Bytes& bytes)
    {
        mStream.OpenMemory("stream", bytes.data(), int(bytes.size()), nullptr, 0);
    }
    MetaStream& Get() { return mStream; }
    int Position() { return mStream.GetPosition(); }

private:
    MetaStream mStream;
};

void ExpectRows(const std::vector<float>& out, const std::vector<std::vector<float>>& rows, int floats)
{
    for (size_t v = 0; v < rows.size(); ++v)
        for (int c = 0; c < floats; ++c)
            EXPECT_NEAR(out[v * floats + c], rows[v][c], 1e-6f) << "vertex " << v << " value " << c;
}

TEST(Z4CompressedVertexStreamTest, TextureCoordinatesAddTheirRunsDeltas)
{
    // Scale 8 bits over [0, 1]; x and y widths 3 bits; runs 4 bits.
    BitWriter bits;
    // Run 1: quantized scale 255 -> 1; x 2 bits, y 0 bits; 2 vertices.
    bits.Put(1, 1).Put(255, 8).Put(2, 3).Put(0, 3).Put(2, 4);
    bits.Put(3, 2);  // x +1 (y adds 0)
    bits.Put(0, 2);  // x -1
    // Run 2: raw scale, no vertices: the next run header follows.
    bits.Put(0, 1).Float(0.5f).Put(1, 3).Put(1, 3).Put(0, 4);
    // Run 3: raw scale 0.5, 1-bit fields, 5 vertices of which 2 are needed.
    bits.Put(0, 1).Float(0.5f).Put(1, 3).Put(1, 3).Put(5, 4);
    bits.Put(1, 1).Put(0, 1);  // +0.5, -0.5
    bits.Put(0, 1).Put(1, 1);  // -0.5, +0.5
    const Bytes bytes = RunStream({8, 3, 3, 4, 0.0f, 1.0f, 0.5f, 0.25f}, bits);

    Reader reader(bytes);
    std::vector<float> out(10, -9.0f);
    ASSERT_TRUE(ReadCompressedTexCoords(reader.Get(), out.data(), 8, 5));
    ExpectRows(out, {{0.5f, 0.25f}, {1.5f, 0.25f}, {0.5f, 0.25f}, {1.0f, -0.25f}, {0.5f, 0.25f}}, 2);
    EXPECT_EQ(reader.Position(), int(bytes.size()));
}

TEST(Z4CompressedVertexStreamTest, NormalsFollowThePreviousOrThePredictedAngles)
{
    const float half = 1.5707964f;
    // Vertex 1 from its prediction, vertex 2 relative to vertex 1 plus x
    // +0.25, vertex 3 from its prediction minus 0.25 in y.
    const float predicted[8] = {9, 9, half, half, 9, 9, 0.0f, 1.0f};
    BitWriter bits;
    bits.Put(0, 1).Float(0.25f).Put(0, 2).Put(0, 2).Put(1, 2);  // x and y width 0
    bits.Put(0, 1);                                               // not relative, no deltas
    bits.Put(0, 1).Float(0.25f).Put(1, 2).Put(1, 2).Put(2, 2);  // 1-bit fields
    bits.Put(1, 1).Put(1, 1).Put(1, 1);                           // relative, +0.25, +0.25
    bits.Put(0, 1).Put(1, 1).Put(0, 1);                           // predicted, +0.25, -0.25
    const Bytes bytes = RunStream({0, 2, 2, 2, 0.0f, 0.0f, 0.0f, half}, bits);

    Reader reader(bytes);
    std::vector<float> out(16, -9.0f);
    ASSERT_TRUE(ReadCompressedNormals(reader.Get(), predicted, out.data(), 16, 4));
    auto normal = [](float a, float b) {
        return std::vector<float>{std::cos(a) * std::sin(b), std::sin(a) * std::sin(b), std::cos(b)};
    };
    const std::vector<std::vector<float>> rows = {normal(0.0f, half), normal(half, half),
                                                  normal(half + 0.25f, half + 0.25f), normal(0.25f, 0.75f)};
    for (size_t v = 0; v < rows.size(); ++v)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(out[v * 4 + c], rows[v][c], 1e-5f) << "vertex " << v;
    EXPECT_EQ(out[3], -9.0f); // the stride's gap is left alone
    EXPECT_NEAR(out[0], 1.0f, 1e-6f);
    EXPECT_NEAR(out[5], 1.0f, 1e-6f);
}

TEST(Z4CompressedVertexStreamTest, WeightsRepeatOrMoveTheFirstTwo)
{
    BitWriter bits;
    bits.Put(0, 1).Float(0.25f).Put(2, 2).Put(2, 2).Put(3, 2);
    bits.Put(1, 1);                      // repeat
    bits.Put(0, 1).Put(3, 2).Put(0, 2);  // w0 + 0.25, w1 - 0.25
    bits.Put(1, 1);                      // repeat
    const Bytes bytes = RunStream({0, 2, 2, 2, 0.0f, 0.0f, 0.5f, 0.25f}, bits);
    Reader reader(bytes);
    std::vector<float> out(12);
    ASSERT_TRUE(ReadCompressedWeights(reader.Get(), out.data(), 12, 4));
    ExpectRows(out, {{0.5f, 0.25f, 0.25f}, {0.5f, 0.25f, 0.25f}, {0.75f, 0.0f, 0.25f}, {0.75f, 0.0f, 0.25f}}, 3);

    // Every record repeating gives copies of the first weights.
    BitWriter repeats;
    repeats.Put(0, 1).Float(1.0f).Put(1, 2).Put(1, 2).Put(3, 2).Put(1, 1).Put(1, 1).Put(1, 1);
    Reader second(RunStream({0, 2, 2, 2, 0.0f, 0.0f, 0.2f, 0.3f}, repeats));
    ASSERT_TRUE(ReadCompressedWeights(second.Get(), out.data(), 12, 4));
    for (int v = 0; v < 4; ++v)
        ExpectRows(std::vector<float>(out.begin() + v * 3, out.begin() + v * 3 + 3), {{0.2f, 0.3f, 0.5f}}, 3);
}

TEST(Z4CompressedVertexStreamTest, OneVertexComesFromTheHeaderAlone)
{
    const Bytes bytes = RunStream({8, 3, 3, 4, 0.0f, 1.0f, 0.75f, -0.5f}, BitWriter());
    Reader reader(bytes);
    float out[2] = {};
    ASSERT_TRUE(ReadCompressedTexCoords(reader.Get(), out, 8, 1));
    EXPECT_EQ(out[0], 0.75f);
    EXPECT_EQ(out[1], -0.5f);
    EXPECT_EQ(reader.Position(), int(bytes.size()));
}

TEST(Z4CompressedVertexStreamTest, AbsolutePositionsRepeatOrMove)
{
    BitWriter bits;
    // Scale 8 bits, code widths 2 bits each, runs 3 bits; min 0, max 2.
    bits.Put(8, 4).Put(2, 3).Put(2, 3).Put(2, 3).Put(3, 4).Float(0.0f).Float(2.0f);
    // Run: quantized scale 255 -> max 2; widths x 2, y 1, z 0; 3 vertices.
    bits.Put(1, 1).Put(255, 8).Put(2, 2).Put(1, 2).Put(0, 2).Put(3, 3);
    bits.Put(0, 1).Put(3, 2).Put(1, 1);  // +2, +2, 0
    bits.Put(1, 1);                      // repeat
    bits.Put(0, 1).Put(0, 2).Put(0, 1);  // -2, -2, 0
    // Run: raw scale 1, only z, 1 vertex.
    bits.Put(0, 1).Float(1.0f).Put(0, 2).Put(0, 2).Put(2, 2).Put(1, 3);
    bits.Put(0, 1).Put(3, 2);            // z +1
    const Bytes bytes = PositionStream(bits);
    Reader reader(bytes);
    std::vector<float> out(16, -9.0f);
    ASSERT_TRUE(ReadCompressedPositions(reader.Get(), out.data(), 16, 4));
    const float rows[4][3] = {{2, 2, 0}, {2, 2, 0}, {0, 0, 0}, {0, 0, 1}};
    for (int v = 0; v < 4; ++v)
        for (int c = 0; c < 3; ++c)
            EXPECT_FLOAT_EQ(out[v * 4 + c], rows[v][c]) << "vertex " << v;
}

TEST(Z4CompressedVertexStreamTest, DamagedStreamsStopWithFalse)
{
    float out[64] = {};
    {
        // The bits end inside the second vertex.
        BitWriter bits;
        bits.Put(0, 1).Float(1.0f).Put(7, 3).Put(7, 3).Put(3, 4).Put(1, 7);
        Reader reader(RunStream({8, 3, 3, 4, 0.0f, 1.0f, 0.0f, 0.0f}, bits));
        EXPECT_FALSE(ReadCompressedTexCoords(reader.Get(), out, 8, 4));
    }
    {
        // A run field of width 0 gives nothing but empty runs: the bits end.
        BitWriter bits;
        for (int i = 0; i < 40; ++i)
            bits.Put(1, 1);
        Reader reader(RunStream({0, 0, 0, 0, 0.0f, 1.0f, 0.0f, 0.0f}, bits));
        EXPECT_FALSE(ReadCompressedTexCoords(reader.Get(), out, 8, 4));
    }
    {
        // A field width over 32 bits.
        BitWriter bits;
        bits.Put(1, 1).Put(40, 6).Put(0, 6).Put(1, 4).Put(0, 32).Put(0, 32);
        Reader reader(RunStream({0, 6, 6, 4, 0.0f, 1.0f, 0.0f, 0.0f}, bits));
        EXPECT_FALSE(ReadCompressedTexCoords(reader.Get(), out, 8, 2));
    }
    {
        // A header width over 32 bits.
        Reader reader(RunStream({40, 3, 3, 4, 0.0f, 1.0f, 0.0f, 0.0f}, BitWriter().Put(0, 32).Put(0, 32)));
        EXPECT_FALSE(ReadCompressedWeights(reader.Get(), out, 12, 2));
    }
    {
        // Positions whose bits end inside the second vertex's z delta.
        BitWriter bits;
        bits.Put(0, 4).Put(5, 3).Put(5, 3).Put(5, 3).Put(3, 4).Float(0.0f).Float(1.0f);
        bits.Put(0, 1).Float(1.0f).Put(8, 5).Put(8, 5).Put(8, 5).Put(2, 3);
        bits.Put(0, 1).Put(1, 8).Put(2, 8).Put(3, 8);
        bits.Put(0, 1).Put(1, 8).Put(2, 8); // 174 bits: z would end at bit 182 of 176
        Reader reader(PositionStream(bits));
        std::fill(std::begin(out), std::end(out), -9.0f);
        EXPECT_FALSE(ReadCompressedPositions(reader.Get(), out, 12, 2));
        EXPECT_FLOAT_EQ(out[0], -1.0f + 2.0f / 255.0f); // the first vertex stays written
        EXPECT_EQ(out[3], -9.0f);
    }
    {
        // A byte count past the stream's end, and a header cut short.
        Writer w;
        w.U32(1000).U32(0);
        Reader reader(w.Get());
        EXPECT_FALSE(ReadCompressedPositions(reader.Get(), out, 12, 2));
        Reader cut(Bytes{8, 3, 3, 4, 0, 0});
        EXPECT_FALSE(ReadCompressedNormals(cut.Get(), nullptr, out, 12, 2));
    }
}

TEST(Z4CompressedVertexStreamTest, DeltasReadEachFieldAtItsOwnWidth)
{
    // -s + 2 s q / (2^b - 1) per field; width 0 reads nothing and adds 0.
    auto delta = [](uint32_t q, uint32_t b, float s) {
        return b == 0 ? 0.0f : float(-double(s) + 2.0 * double(s) * q / double((1ull << b) - 1));
    };
    struct Case {
        uint32_t widths[3];
        uint32_t values[3];
        float scale;
    } const cases[] = {
        {{2, 0, 3}, {3, 0, 0}, 1.0f},        // +s, nothing, -s
        {{1, 1, 1}, {0, 1, 0}, 0.5f},
        {{5, 7, 0}, {10, 100, 0}, 2.0f},     // fractions
        {{32, 16, 8}, {0xFFFFFFFFu, 0, 255}, 3.0f},
        {{0, 0, 0}, {0, 0, 0}, 4.0f},        // no bits at all
    };
    for (const Case& c : cases) {
        BitWriter writer;
        for (int i = 0; i < 3; ++i)
            writer.Put(c.values[i], c.widths[i]);
        writer.Put(0x5, 3); // what follows the deltas
        BitBuffer bits;
        bits.SetBuffer(writer.Get().data(), uint32_t(writer.Get().size()));
        float three[3] = {-9, -9, -9};
        Z4CompressedVertex::DequantizeDelta3(bits, c.widths, c.scale, three);
        for (int i = 0; i < 3; ++i)
            EXPECT_FLOAT_EQ(three[i], delta(c.values[i], c.widths[i], c.scale)) << "field " << i;
        EXPECT_EQ(bits.ReadBits(3), 0x5u) << "the deltas took their widths' bits";

        bits.SetPosition(0);
        float two[2] = {-9, -9};
        Z4CompressedVertex::DequantizeDelta2(bits, c.widths[0], c.widths[1], c.scale, two);
        EXPECT_FLOAT_EQ(two[0], three[0]);
        EXPECT_FLOAT_EQ(two[1], three[1]);
        EXPECT_EQ(bits.GetPosition(), c.widths[0] + c.widths[1]);
    }
}

TEST(Z4CompressedVertexStreamTest, BitFieldsRunAcrossWordsAndEndWithTheArray)
{
    const uint32_t words[3] = {0x89ABCDEFu, 0xF1234567u, 0x80000001u};
    // Bit k is bit k mod 32 of word k / 32; past the array every bit is 0.
    auto bitAt = [&](uint64_t k, uint32_t count) { return k / 32 < count ? words[k / 32] >> (k % 32) & 1u : 0u; };
    for (uint32_t count : {0u, 1u, 3u}) {
        for (uint32_t offset = 0; offset <= 100; ++offset) {
            for (uint32_t width = 0; width <= 32; ++width) {
                uint32_t expected = 0;
                for (uint32_t i = 0; i < width; ++i)
                    expected |= bitAt(uint64_t(offset) + i, count) << i;
                ASSERT_EQ(Z4CompressedVertex::ReadBitField(words, count, offset, width), expected)
                    << count << " words, offset " << offset << ", width " << width;
            }
        }
    }
    // The same fields by hand.
    EXPECT_EQ(Z4CompressedVertex::ReadBitField(words, 3, 28, 8), 0x78u);  // 0x8 of word 0, 0x7 of word 1
    EXPECT_EQ(Z4CompressedVertex::ReadBitField(words, 3, 32, 32), 0xF1234567u);
    EXPECT_EQ(Z4CompressedVertex::ReadBitField(words, 2, 60, 8), 0x0Fu);  // word 2 is not there
    EXPECT_EQ(Z4CompressedVertex::ReadBitField(words, 3, 95, 32), 1u);
    EXPECT_EQ(Z4CompressedVertex::ReadBitField(words, 3, 0xFFFFFFF0u, 32), 0u);
    EXPECT_EQ(Z4CompressedVertex::ReadBitField(nullptr, 3, 0, 8), 0u);
}

TEST(Z4CompressedVertexStreamTest, TheOrderTableIsTheIdentity)
{
    uint32_t table[6] = {9, 9, 9, 9, 9, 9};
    Z4CompressedVertex::FillOrderTable(table, 5);
    EXPECT_EQ(std::vector<uint32_t>(table, table + 6), (std::vector<uint32_t>{0, 1, 2, 3, 4, 9}));
    Z4CompressedVertex::FillOrderTable(table, 0);
    Z4CompressedVertex::FillOrderTable(table, -3);
    EXPECT_EQ(table[0], 0u);
}

TEST(Z4CompressedVertexStreamTest, PackedNormalsTakeTheirSignFromBit14)
{
    float n[3];
    // x all ones (1), y zero (-1): no room left for z.
    Z4CompressedVertex::DecodePackedNormal(0x7F, n);
    EXPECT_EQ(n[0], 1.0f);
    EXPECT_EQ(n[1], -1.0f);
    EXPECT_EQ(n[2], 0.0f);
    // Codes 102 and 64 of 127, z negative.
    const uint32_t x = 102, y = 64;
    Z4CompressedVertex::DecodePackedNormal(x | y << 7 | 0x4000, n);
    const float ex = -1.0f + 2.0f * 102.0f / 127.0f;
    const float ey = -1.0f + 2.0f * 64.0f / 127.0f;
    EXPECT_FLOAT_EQ(n[0], ex);
    EXPECT_FLOAT_EQ(n[1], ey);
    EXPECT_FLOAT_EQ(n[2], -std::sqrt(1.0f - ex * ex - ey * ey));
}

TEST(Z4CompressedVertexStreamTest, Dequantizers)
{
    // A scale field of 255 in 8 bits over [0, 1] is 1; width 0 gives max.
    EXPECT_EQ(DequantizeFloat(255, 8, 0.0f, 1.0f), 1.0f);
    EXPECT_EQ(DequantizeFloat(0, 8, 0.5f, 1.0f), 0.5f);
    EXPECT_EQ(DequantizeFloat(0, 0, 0.5f, 3.0f), 3.0f);
    EXPECT_FLOAT_EQ(DequantizeFloat(1, 2, 4.0f, 1.0f), 3.0f); // bounds kept in their order
    // Deltas: width 2 gives -s, -s/3, s/3, s; width 0 gives 0.
    EXPECT_EQ(DequantizeSymmetric(3, 2, 1.0f), 1.0f);
    EXPECT_EQ(DequantizeSymmetric(0, 2, 1.0f), -1.0f);
    EXPECT_FLOAT_EQ(DequantizeSymmetric(1, 2, 3.0f), -1.0f);
    EXPECT_EQ(DequantizeSymmetric(5, 0, 3.0f), 0.0f);

    struct Case {
        uint32_t value, bits;
        float scale, result;
    } const cases[] = {
        {3, 2, 5.0f, 5.0f},          // the mask: the scale exactly
        {0, 2, 5.0f, 0.0f},          // zero
        {1, 2, 3.0f, 1.0f},          // a third
        {5, 2, 3.0f, 1.0f},          // 5 AND 3 = 1
        {0, 0, 2.0f, 2.0f},          // width 0: 0 is the mask
        {0xFFFFFFFFu, 32, 7.0f, 7.0f},
        {1, 1, -2.0f, -2.0f},        // the mask before any clamp
        {1, 2, -3.0f, -3.0f},        // raised to 0, then lowered to the scale
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(DequantizeFloatToScale(c.value, c.bits, c.scale), c.result)
            << c.value << " of " << c.bits << " bits";
}

} // namespace
