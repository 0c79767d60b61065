// Vertex-buffer conversions: stored vertex data (bytes made here, raw or
// compressed) read from a stream and written into another buffer's vertices
// at an offset. Expected bytes come from the conversion rules, computed here.
#include "RenderDeviceSupport.h"
#include "support/ResourceBytes.h"

#include "render/Z4VertexBuffer.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace RenderTest;
using ResourceBytes::BitWriter;
using ResourceBytes::Bytes;
using ResourceBytes::Writer;

namespace {

// Fills the target before a conversion. Whole targets are compared, so a byte written outside its
// record shows up as a lost mark.
constexpr uint8_t kUntouched = 0xAA;
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// The rules' clamp; NaN has no integer and counts as 0.
float Clamp(float v, float lo, float hi)
{
    // Without the NaN test, max and min would both hand NaN on, because their comparisons with it
    // are false, and casting NaN to an integer is undefined.
    return std::isnan(v) ? 0.0f : std::min(std::max(v, lo), hi);
}

int8_t S8(float v)
{
    // Scaling by 127 after the clamp keeps the result in -127 to 127, so -128 never occurs.
    // Truncation goes toward zero on both sides: 0.5 gives 63 and -0.5 gives -63.
    return int8_t(std::trunc(Clamp(v, -1.0f, 1.0f) * 127.0f));
}

int16_t S16(float v, float scale)
{
    // The scale is divided out before the clamp, so a value as large as its scale uses the full
    // range: -8 of scale 8 gives -32767.
    return int16_t(std::trunc(Clamp(v / scale, -1.0f, 1.0f) * 32767.0f));
}

Bytes FloatBytes(std::initializer_list<float> values)
{
    Writer w;
    w.Floats(values);
    return w.Get();
}

// A buffer described as stored (no device buffer of its own).
struct Layout {
    int32_t verts, size, type = 0;
    uint32_t flags = 0;
};

// Sets the members directly instead of calling Create, so the source has no device buffer. It just
// tells a conversion how the vertices in the stream are laid out.
void Describe(Z4VertexBuffer& source, const Layout& layout)
{
    source.mNumVerts = layout.verts;
    source.mVertSize = layout.size;
    source.mType = layout.type;
    source.mFlags.Set(layout.flags);
}

// Keeps a copy of the bytes beside the stream that reads them. mBytes is declared first, so it's
// filled before OpenMemory takes its pointer and is destroyed after the stream.
class Stream {
public:
    explicit Stream(const Bytes& bytes) : mBytes(bytes)
    {
        mStream.OpenMemory("mesh", mBytes.data(), int(mBytes.size()), nullptr, 0);
    }
    MetaStream& Get() { return mStream; }
    int Position() { return mStream.GetPosition(); }

private:
    Bytes mBytes;
    MetaStream mStream;
};

class Z4VertexConversionTest : public DeviceFixture {
protected:
    void SetUp() override
    {
        DeviceFixture::SetUp();
        SetWindowed(800, 450);
        ASSERT_TRUE(RenderDevice::Initialize(nullptr));
    }

    // A locked target of verts vertices of size bytes, every byte marked.
    void MakeTarget(int32_t verts, int32_t size)
    {
        // The target stays locked, because the conversions write through the locked data and
        // refuse a target that isn't locked. A test that makes several targets unlocks each one
        // before it makes the next.
        mTarget.Create(verts, size, 0, 0);
        ASSERT_TRUE(mTarget.Lock(false));
        std::memset(mTarget.GetLockedData(), kUntouched, size_t(verts) * size_t(size));
    }
    // Copies the whole target, marks included. It reads the locked data, so call it before Unlock.
    Bytes Target() const
    {
        const uint8_t* data = static_cast<const uint8_t*>(mTarget.GetLockedData());
        return Bytes(data, data + size_t(mTarget.mNumVerts) * size_t(mTarget.mVertSize));
    }
    // What the target should hold: marked bytes with records at offset.
    static Bytes Expected(int32_t verts, int32_t size, uint32_t offset, const std::vector<Bytes>& records)
    {
        // Starts from a fully marked target and lays record v at v * size + offset. With 8-byte
        // vertices and offset 4, record 1 starts at byte 12. Vertices without a record stay
        // marked, which is how tests state that a conversion left them alone.
        Bytes bytes(size_t(verts) * size_t(size), kUntouched);
        for (size_t v = 0; v < records.size(); ++v)
            std::copy(records[v].begin(), records[v].end(), bytes.begin() + long(v * size + offset));
        return bytes;
    }
    template <class T>
    static Bytes Record(std::initializer_list<T> values)
    {
        // Joins the values' bytes in machine order. T sets the width of each value, so callers
        // name it: int8_t for normals, int16_t for texture coordinates and positions.
        Bytes bytes;
        for (T value : values) {
            uint8_t raw[sizeof(T)];
            std::memcpy(raw, &value, sizeof(T));
            bytes.insert(bytes.end(), raw, raw + sizeof(T));
        }
        return bytes;
    }

    Z4VertexBuffer mTarget;
};

TEST_F(Z4VertexConversionTest, NormalsBecomeSignedBytes)
{
    // Three vertices of three floats and a fourth value the conversion skips.
    const float values[3][3] = {{1.0f, -1.0f, 0.5f}, {-0.5f, 2.0f, -3.0f}, {0.999f, 0.0f, kNaN}};
    Bytes stored;
    for (const auto& v : values) {
        // The 7.0 must not reach the target. It makes the stored vertex 16 bytes, so the
        // conversion has to step by the source's vertex size and not by the 12 bytes it uses.
        const Bytes vertex = FloatBytes({v[0], v[1], v[2], 7.0f});
        stored.insert(stored.end(), vertex.begin(), vertex.end());
    }
    Stream stream(stored);
    Z4VertexBuffer source;
    Describe(source, {3, 16});
    // Records of three bytes at offset 4 leave bytes 0 to 3 and byte 7 of each vertex marked.
    MakeTarget(3, 8);
    ASSERT_TRUE(source.NormalsToS8(stream.Get(), mTarget, 4));
    // The skipped fourth floats count as read too, so whatever follows in the stream starts at the
    // right place.
    EXPECT_EQ(stream.Position(), int(stored.size()));
    std::vector<Bytes> records;
    for (const auto& v : values)
        records.push_back(Record<int8_t>({S8(v[0]), S8(v[1]), S8(v[2])}));
    EXPECT_EQ(Target(), Expected(3, 8, 4, records));
    // The edges by value: +-1 to +-127, .5 truncated, outside clamped.
    EXPECT_EQ(records[0], (Bytes{127, 0x81, 63}));
    // 0xC1 is -63, from -0.5 * 127 = -63.5, and 0x81 is -127, from -3 clamped to -1.
    EXPECT_EQ(records[1], (Bytes{0xC1, 127, 0x81}));
    EXPECT_EQ(records[2], (Bytes{126, 0, 0}));
}

// Each axis gets its own scale, its largest magnitude but never less than 1. The scale has to be
// known before the first vertex is written, so the conversion must look at all the vertices first:
// in the last case u = 3 is stored as 3/6 because of the -6 after it.
TEST_F(Z4VertexConversionTest, TextureCoordinatesScaleByTheirLargestMagnitude)
{
    struct Case {
        const char* name;
        std::vector<std::pair<float, float>> values;
        // In the last case v never passes 0.5, yet its scale is 1.0: small values aren't stretched
        // to the full range.
        float scaleU, scaleV;
    } const cases[] = {
        {"inside [-1, 1]: scale 1", {{1.0f, -1.0f}, {0.5f, -0.5f}, {0.25f, 0.0f}}, 1.0f, 1.0f},
        {"larger values set the scales", {{0.5f, -2.0f}, {4.0f, 1.0f}, {-8.0f, 0.25f}}, 8.0f, 2.0f},
        {"a later vertex counts for the earlier ones", {{3.0f, 0.5f}, {-6.0f, 0.5f}}, 6.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes stored;
        for (const auto& [u, v] : c.values) {
            const Bytes vertex = FloatBytes({u, v});
            stored.insert(stored.end(), vertex.begin(), vertex.end());
        }
        Stream stream(stored);
        const int32_t verts = int32_t(c.values.size());
        Z4VertexBuffer source;
        Describe(source, {verts, 8});
        MakeTarget(verts, 6);
        ASSERT_TRUE(source.TexCoordsToS16(stream.Get(), mTarget, 2));
        // The scales are left on the source, not on the target. Whoever draws the converted data
        // needs them to get the coordinates back, since the stored words are only fractions of
        // them.
        EXPECT_EQ(source.GetScale(0), c.scaleU);
        EXPECT_EQ(source.GetScale(1), c.scaleV);
        // The conversion has two axes, so the third scale keeps its value of 1.
        EXPECT_EQ(source.GetScale(2), 1.0f);
        std::vector<Bytes> records;
        for (const auto& [u, v] : c.values)
            records.push_back(Record<int16_t>({S16(u, c.scaleU), S16(v, c.scaleV)}));
        EXPECT_EQ(Target(), Expected(verts, 6, 2, records));
        // The next case calls Create on the same target, so the lock must end here.
        mTarget.Unlock();
    }
    // 1 and -1 are the full range; 0.5 truncates 16383.5.
    EXPECT_EQ(S16(1.0f, 1.0f), 32767);
    EXPECT_EQ(S16(-1.0f, 1.0f), -32767);
    // Truncated like the signed bytes: 0.5 * 32767 is 16383.5 and becomes 16383.
    EXPECT_EQ(S16(0.5f, 1.0f), 16383);
}

// A side of the box spans 61440 steps, so its faces lie at -30720 and 30720, and points a little
// outside still fit in 16 bits before they are clamped. With x from -1 to 1, 0.3 gives about 0.3 *
// 61440 / 2 = 9216.
TEST_F(Z4VertexConversionTest, PositionsBecomeSignedWordsAroundTheBoxCentre)
{
    const Vector3 lo(-1.0f, 0.0f, 2.0f);
    const Vector3 hi(1.0f, 4.0f, 2.0f); // z is flat
    // The vertices are a corner, the opposite corner with a z off the flat side, a point inside,
    // and one far outside with a NaN.
    const float values[4][3] = {{1.0f, 4.0f, 2.0f}, {-1.0f, 0.0f, 9.0f}, {0.3f, 1.0f, 2.0f}, {3.0f, -4.0f, kNaN}};
    Bytes stored;
    for (const auto& v : values) {
        const Bytes vertex = FloatBytes({v[0], v[1], v[2]});
        stored.insert(stored.end(), vertex.begin(), vertex.end());
    }
    Stream stream(stored);
    Z4VertexBuffer source;
    Describe(source, {4, 12});
    // The records take 6 of the 8 bytes, so the last two of each vertex stay marked.
    MakeTarget(4, 8);
    ASSERT_TRUE(source.PositionsToS16(stream.Get(), lo, hi, mTarget, 0));

    // trunc((v - c) * 61440 / (hi - lo)); past the box it stops at the S16
    // range, and a flat side gives 0.
    const float low[3] = {lo.x, lo.y, lo.z}, high[3] = {hi.x, hi.y, hi.z};
    // The same rule worked out separately for one axis. The flat side is handled first, since its
    // length of 0 would be a divisor; this is why z = 9 and the NaN both give 0.
    auto encode = [&](float v, int c) -> int16_t {
        if (high[c] == low[c])
            return 0;
        const float scaled = (v - (high[c] + low[c]) / 2.0f) * 61440.0f / (high[c] - low[c]);
        return int16_t(std::trunc(Clamp(scaled, -32768.0f, 32767.0f)));
    };
    std::vector<Bytes> records;
    for (const auto& v : values)
        records.push_back(Record<int16_t>({encode(v[0], 0), encode(v[1], 1), encode(v[2], 2)}));
    EXPECT_EQ(Target(), Expected(4, 8, 0, records));
    EXPECT_EQ(records[0], Record<int16_t>({30720, 30720, 0}));
    EXPECT_EQ(records[1], Record<int16_t>({-30720, -30720, 0}));
    // x = 3 would be 3 * 30720 = 92160 and y = -4 would be -6 * 15360 = -92160. Both stop at the
    // ends of the 16-bit range, and here -32768 can occur, unlike in the texture coordinates.
    EXPECT_EQ(records[3], Record<int16_t>({32767, -32768, 0}));
}

// Each float becomes a colour word with red, green and blue at 255 and the clamped value as alpha,
// so the target's vertices need four bytes for it.
TEST_F(Z4VertexConversionTest, FloatsBecomeTheAlphaOfWhite)
{
    const std::vector<float> values = {-0.5f, 0.0f, 0.5f, 0.999f, 1.0f, 2.0f, kNaN};
    Writer stored;
    for (float v : values)
        stored.F32(v);
    Stream stream(stored.Get());
    const int32_t verts = int32_t(values.size());
    Z4VertexBuffer source;
    Describe(source, {verts, 4});
    MakeTarget(verts, 4);
    ASSERT_TRUE(source.FloatsToColors(stream.Get(), mTarget, 0));
    std::vector<Bytes> records;
    for (float v : values) {
        // Blue, green, red, alpha in memory: the colour word's bytes.
        const uint8_t alpha = uint8_t(std::trunc(255.0f * Clamp(v, 0.0f, 1.0f)));
        records.push_back({0xFF, 0xFF, 0xFF, alpha});
    }
    EXPECT_EQ(Target(), Expected(verts, 4, 0, records));
    EXPECT_EQ(records[2][3], 127);
    EXPECT_EQ(records[3][3], 254);
    EXPECT_EQ(records[5][3], 255);
    EXPECT_EQ(records[6][3], 0);
}

// Three conversions that don't clamp or round: bytes become floats in steps of 0.25, whole words
// are copied, and of three words the first two are kept.
TEST_F(Z4VertexConversionTest, BytesWordsAndTriplesAreWidenedOrCopied)
{
    {
        SCOPED_TRACE("bytes to floats");
        // Two bytes per vertex: the first is the value.
        const Bytes stored = {0, 9, 1, 9, 255, 9, 3, 9};
        Stream stream(stored);
        Z4VertexBuffer source;
        Describe(source, {4, 2});
        MakeTarget(4, 8);
        ASSERT_TRUE(source.BytesToFloats(stream.Get(), mTarget, 4));
        // A byte is worth a quarter: 1 gives 0.25 and 255 gives 63.75. The 9s are stepped over
        // because the source's vertex size is 2.
        EXPECT_EQ(Target(), Expected(4, 8, 4,
                                     {Record<float>({0.0f}), Record<float>({0.25f}), Record<float>({63.75f}),
                                      Record<float>({0.75f})}));
        mTarget.Unlock();
    }
    {
        SCOPED_TRACE("words copy");
        // Ten-byte vertices hold two whole words; the last two bytes stay.
        Writer w;
        w.U32(0x11111111).U32(0x22222222).U16(0x3333).U32(0x44444444).U32(0x55555555).U16(0x6666);
        Stream stream(w.Get());
        Z4VertexBuffer source;
        Describe(source, {2, 10});
        MakeTarget(2, 12);
        // The number of words comes from the source's vertex size, 10 / 4 = 2. At offset 4 they
        // end exactly at the target's 12 bytes.
        ASSERT_TRUE(source.CopyWords(stream.Get(), mTarget, 4));
        EXPECT_EQ(Target(),
                  Expected(2, 12, 4, {Record<uint32_t>({0x11111111, 0x22222222}),
                                      Record<uint32_t>({0x44444444, 0x55555555})}));
        // The two bytes left out of each vertex are still read, so both 10-byte vertices are used
        // up.
        EXPECT_EQ(stream.Position(), 20);
        mTarget.Unlock();
    }
    {
        SCOPED_TRACE("value triples");
        Writer w;
        w.F32(1.5f).U32(0x11111111).U32(0x22222222).F32(-2.0f).U32(0x33333333).U32(0x44444444);
        Stream stream(w.Get());
        Z4VertexBuffer source;
        Describe(source, {2, 12});
        MakeTarget(2, 8);
        ASSERT_TRUE(source.ValueTriplesToPairs(stream.Get(), mTarget, 0));
        Writer first, second;
        first.F32(1.5f).U32(0x11111111);
        second.F32(-2.0f).U32(0x33333333);
        // The third word of each triple, 0x22222222 and 0x44444444, is read and dropped.
        EXPECT_EQ(Target(), Expected(2, 8, 0, {first.Get(), second.Get()}));
    }
}

TEST_F(Z4VertexConversionTest, InterleavingCopiesRawOrDecodedVertices)
{
    {
        SCOPED_TRACE("raw");
        const Bytes stored = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
        Stream stream(stored);
        Z4VertexBuffer source;
        Describe(source, {3, 6});
        // One vertex more than the source has; it must stay marked.
        MakeTarget(4, 16);
        ASSERT_TRUE(source.Interleave(stream.Get(), mTarget, 8, 16));
        EXPECT_EQ(Target(), Expected(4, 16, 8, {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}, {13, 14, 15, 16, 17, 18}}));
        mTarget.Unlock();
    }
    {
        SCOPED_TRACE("at a stride of its own");
        const Bytes stored = {1, 2, 3, 4};
        Stream stream(stored);
        Z4VertexBuffer source;
        Describe(source, {2, 2});
        MakeTarget(2, 8);
        // The stride passed in counts, not the target's vertex size. With offset 1 and stride 4
        // the two records start at bytes 1 and 5, both inside the target's first 8-byte vertex.
        ASSERT_TRUE(source.Interleave(stream.Get(), mTarget, 1, 4));
        const Bytes m = {kUntouched};
        EXPECT_EQ(Target(), (Bytes{m[0], 1, 2, m[0], m[0], 3, 4, m[0], m[0], m[0], m[0], m[0], m[0], m[0], m[0], m[0]}));
        mTarget.Unlock();
    }
    {
        SCOPED_TRACE("compressed positions");
        // Stream type 1 (positions), stored compressed: 17-bit header (scale
        // bits 0, widths of 2-bit code widths, run bits 2), min, max; one
        // run of raw scale 1 with 1-bit deltas for 2 vertices.
        BitWriter bits;
        // The fields are 4 + 3 + 3 + 3 + 4 = 17 bits, and the two floats follow at once with no
        // alignment. The bits must be put in the order they are read, as each width decides where
        // the next field starts.
        bits.Put(0, 4).Put(2, 3).Put(2, 3).Put(2, 3).Put(2, 4).Float(0.0f).Float(0.0f);
        bits.Put(0, 1).Float(1.0f).Put(1, 2).Put(1, 2).Put(1, 2).Put(2, 2);
        // A 0 bit says that deltas follow, then one bit for each axis: 1 adds the scale and 0
        // takes it away. From zero this gives (1, -1, 1), and the 1 bit after it repeats that
        // vertex.
        bits.Put(0, 1).Put(1, 1).Put(0, 1).Put(1, 1); // (+1, -1, +1)
        bits.Put(1, 1);                               // repeat
        Writer w;
        // The compressed bits are led by their length in bytes.
        w.U32(uint32_t(bits.Get().size()));
        Bytes stored = w.Get();
        stored.insert(stored.end(), bits.Get().begin(), bits.Get().end());
        Stream stream(stored);
        Z4VertexBuffer source;
        Describe(source, {2, 16, 1, Z4VertexBuffer::kFlagCompressed});
        MakeTarget(2, 20);
        ASSERT_TRUE(source.Interleave(stream.Get(), mTarget, 4, 20));
        EXPECT_EQ(stream.Position(), int(stored.size()));
        // Each vertex: its three decoded floats, then zeros to its 16 bytes.
        Bytes vertex = Record<float>({1.0f, -1.0f, 1.0f});
        // The decoded floats fill 12 of the 16 bytes. The rest is written as zeros and not left
        // marked, because the whole decoded vertex is copied.
        vertex.resize(16, 0);
        EXPECT_EQ(Target(), Expected(2, 20, 4, {vertex, vertex}));
        EXPECT_EQ(source.GetDeviceBuffer(), nullptr); // read for the target only
    }
}

// Sizes and types that can't be read are refused with a message before the stream is touched.
// Trouble with the target shows up after the source has been read, so the stream has moved on by 2
// x 12 = 24 bytes and no message is given.
TEST_F(Z4VertexConversionTest, WhatCannotBeConvertedIsRefused)
{
    // Eight floats are 32 bytes: enough for two 12-byte vertices, but not for the 36 bytes of
    // three.
    const Bytes floats = FloatBytes({1, 2, 3, 4, 5, 6, 7, 8});
    struct Case {
        const char* name;
        Layout source;
        int32_t targetVerts, targetSize;
        uint32_t offset;
        bool locked;
        int consumed;       // stream bytes read
        const char* message; // null: refused without one
        // With a target that is too short, the vertices that fit are written and the result is
        // still false.
        int written;        // vertices written
    };
    Case cases[] = {
        {"vertex smaller than a normal", Layout{2, 8}, 2, 4, 0, true, 0, "hold no 12-byte record", 0},
        {"more vertices than the stream holds", Layout{3, 12}, 3, 4, 0, true, 0, "do not fit", 0},
        {"compressed stream type without a reader", Layout{40, 12, 5, 1}, 2, 4, 0, true, 0,
         "no compressed reader for stream type 5", 0},
        {"target not locked", Layout{2, 12}, 2, 4, 0, false, 24, nullptr, 0},
        {"record past the target's vertex", Layout{2, 12}, 2, 4, 2, true, 24, nullptr, 0},
        {"target with fewer vertices", Layout{2, 12}, 1, 4, 0, true, 24, nullptr, 1},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The console is shared by the cases, so an earlier message must not answer for this one.
        mConsole.Clear();
        Stream stream(floats);
        mTarget.Create(c.targetVerts, c.targetSize, 0, 0);
        if (c.locked) {
            ASSERT_TRUE(mTarget.Lock(false));
            std::memset(mTarget.GetLockedData(), kUntouched, size_t(c.targetVerts * c.targetSize));
        }
        Z4VertexBuffer source;
        Describe(source, c.source);
        EXPECT_FALSE(source.NormalsToS8(stream.Get(), mTarget, c.offset));
        EXPECT_EQ(stream.Position(), c.consumed);
        if (c.message != nullptr)
            EXPECT_TRUE(mConsole.Has(c.message)) << c.message;
        else
            EXPECT_TRUE(mConsole.Texts().empty());
        if (c.locked) {
            // The source's first vertex is (1, 2, 3); all three clamp to 1 and give 127. The
            // constructor's count makes no record at all for the cases that write nothing.
            std::vector<Bytes> records(size_t(c.written), Record<int8_t>({127, 127, 127}));
            EXPECT_EQ(Target(), Expected(c.targetVerts, c.targetSize, c.offset, records));
            mTarget.Unlock();
        }
    }

    // No vertices: nothing read, nothing to do.
    Stream stream(floats);
    Z4VertexBuffer empty;
    Describe(empty, {0, 12});
    // This succeeds even though the loop has left the target unlocked, so the vertex count is
    // looked at before the target.
    EXPECT_TRUE(empty.NormalsToS8(stream.Get(), mTarget, 0));
    EXPECT_EQ(stream.Position(), 0);
}

} // namespace
