// Vertex and index buffers in mesh files: their members and data from bytes
// made by hand, component types the device lacks re-encoded while reading,
// compressed attributes, compressed indices, what cannot be written, damaged
// sizes, and index buffers over a device reset.
#include "RenderDeviceSupport.h"
#include "support/ResourceBytes.h"
#include "support/SeedFile.h"

#include "core/GlobalHeap.h"
#include "render/Z4VertexBufferDescriptions.h"

#include <cstring>
#include <vector>

using namespace RenderTest;
using ResourceBytes::Bytes;
using ResourceBytes::Writer;

namespace {

using VC = Z4VertexComponent;

// One vertex component as a test gives it; slots that aren't named are written as empty.
struct Component {
    int32_t slot;
    uint32_t offset, count;
    int32_t type;
};

// The class entries a reading stream is opened with: both buffer classes and the types their
// members are made of.
std::vector<MetaStream::ClassEntry> BufferEntries()
{
    return ResourceBytes::Entries({
        MetaClassDescriptionStore<Z4VertexBuffer>::Get(),
        MetaClassDescriptionStore<Z4VertexComponent>::Get(),
        MetaClassDescriptionStore<SArray<Z4VertexComponent, 12>>::Get(),
        MetaClassDescriptionStore<Z4IndexBuffer>::Get(),
        MetaClassDescriptionStore<Flags>::Get(),
    });
}

// The vertex-buffer members: counts, role, flags, usage, then the twelve
// components (offset, count, type) in one block.
void PutVertexMembers(Writer& w, int32_t verts, int32_t size, uint32_t flags, int32_t usage,
                      const std::vector<Component>& components)
{
    // The fixed 3 is what reads back as mType.
    w.I32(verts).I32(size).I32(3).U32(flags).I32(usage);
    w.Block([&](Writer& b) {
        // All twelve slots are written, used or not, because the array has a fixed size in the
        // stream. An unused slot has count 0 and the none type. If a slot is given twice, the last
        // one counts.
        for (int32_t slot = 0; slot < 12; ++slot) {
            Component c{slot, 0, 0, VC::eVTypeNone};
            for (const Component& given : components)
                if (given.slot == slot)
                    c = given;
            b.U32(c.offset).U32(c.count).I32(c.type);
        }
    });
}

// The index-buffer members: locked flag, format, count, flags, usage.
void PutIndexMembers(Writer& w, int32_t format, int32_t count, uint32_t flags, int32_t usage)
{
    w.Bool(false).I32(format).I32(count).U32(flags).I32(usage);
}

// Opens bytes for reading with the buffers' class entries. Members reads an object's description
// members and leaves the stream at the data after them, which the tests then read with a call such
// as SerializeData on Get(). The entries are declared before the stream, so they outlive it.
class StreamReader {
public:
    explicit StreamReader(const Bytes& bytes) : mEntries(BufferEntries())
    {
        mStream.OpenMemory("mesh", bytes.data(), int(bytes.size()), mEntries.data(), int(mEntries.size()));
    }
    template <class T>
    bool Members(T& object)
    {
        return Meta::PerformOperation(&object, MetaClassDescriptionStore<T>::Get(), nullptr, eMetaOpSerialize,
                                      &mStream) == eMetaOpSuccess;
    }
    MetaStream& Get() { return mStream; }

private:
    std::vector<MetaStream::ClassEntry> mEntries;
    MetaStream mStream;
};

// The writing side of StreamReader: Members first, then the data through Get(), in the order in
// which they are read back.
class StreamWriter {
public:
    StreamWriter() { mStream.OpenMemory("mesh", eMetaStream_Write); }
    template <class T>
    bool Members(T& object)
    {
        return Meta::PerformOperation(&object, MetaClassDescriptionStore<T>::Get(), nullptr, eMetaOpSerialize,
                                      &mStream) == eMetaOpSuccess;
    }
    MetaStream& Get() { return mStream; }
    // Copies what has been written so far, so the result doesn't depend on the stream afterwards.
    Bytes Written() { return Bytes(mStream.GetData(), mStream.GetData() + mStream.GetDataSize()); }

private:
    MetaStream mStream;
};

class Z4VertexStreamTest : public DeviceFixture {
protected:
    void SetUp() override
    {
        DeviceFixture::SetUp();
        Meta::RegisterIntrinsicGroups();
        SetWindowed(800, 450);
        ASSERT_TRUE(RenderDevice::Initialize(nullptr));
    }
};

TEST_F(Z4VertexStreamTest, RawVerticesReadFromBytesAndWriteBackEqual)
{
    Writer w;
    // Three floats and four bytes fill the 16-byte vertex without padding, so the data can be
    // compared byte for byte when written back.
    PutVertexMembers(w, 2, 16, 0, 0, {{0, 0, 3, VC::eVTypeFloat}, {6, 12, 4, VC::eVTypeU8}});
    // The words are stored low byte first: 0x80FF0000 is the bytes 0, 0, 255, 128, and 0x33 puts
    // 51 in the first component of the second vertex.
    w.Floats({1.0f, 2.0f, 3.0f}).U32(0x80FF0000u).Floats({-1.0f, -2.0f, -3.0f}).U32(0x00000033u);
    const Bytes bytes = w.Get();

    StreamReader in(bytes);
    Z4VertexBuffer buffer;
    // This sets the sizes and components but reads no vertices; SerializeData needs them to know
    // how much to read.
    ASSERT_TRUE(in.Members(buffer));
    EXPECT_EQ(buffer.mNumVerts, 2);
    EXPECT_EQ(buffer.mVertSize, 16);
    EXPECT_EQ(buffer.mType, 3);
    EXPECT_EQ(buffer.mComponents[6].mOffset, 12u);
    EXPECT_EQ(buffer.mComponents[6].mType, VC::eVTypeU8);
    ASSERT_TRUE(buffer.SerializeData(in.Get()));
    EXPECT_EQ(in.Get().GetPosition(), int(bytes.size()));
    EXPECT_EQ(buffer.GetMemorySize(), 32);
    float rows[2][4] = {};
    ASSERT_TRUE(buffer.GetComponentValues(&rows[0][0], 16, 2, 0));
    EXPECT_EQ(rows[1][2], -3.0f);
    ASSERT_TRUE(buffer.GetComponentValues(&rows[0][0], 16, 2, 6));
    EXPECT_FLOAT_EQ(rows[0][2], 1.0f);
    EXPECT_FLOAT_EQ(rows[0][3], 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(rows[1][0], 0.2f);

    StreamWriter out;
    ASSERT_TRUE(out.Members(buffer));
    ASSERT_TRUE(buffer.SerializeData(out.Get()));
    // Members and data together must give the same bytes, so nothing was converted or reordered on
    // the way.
    EXPECT_EQ(out.Written(), bytes);

    // A dynamic buffer has nothing to store.
    Z4VertexBuffer dynamic;
    dynamic.Create(2, 4, 1, Z4VertexBuffer::kUsageDynamic);
    StreamWriter none;
    // The refusal already comes with the members, and nothing may reach the stream, not even a
    // part of them.
    EXPECT_FALSE(none.Members(dynamic));
    EXPECT_FALSE(dynamic.SerializeData(none.Get()));
    EXPECT_TRUE(none.Written().empty());
}

// One stored layout read on devices that take different types in place of
// the stored ones.
TEST_F(Z4VertexStreamTest, TypesTheDeviceLacksAreReEncodedAndMoveWhatFollows)
{
    struct Expect {
        int32_t slot;
        uint32_t offset;
        int32_t type;
    };
    struct Case {
        const char* name;
        // Indexed by the stored component type; the entry is the type the device takes in its
        // place. An entry equal to its index leaves the type as it is, as with the U8 colours
        // here.
        int32_t table[7];
        std::vector<Component> stored;
        int32_t storedSize;
        Bytes vertex;
        int32_t size;
        // The components to check after reading. Those that lie after a widened one move by the
        // bytes it grew.
        std::vector<Expect> layout;
        Bytes converted; // the first vertex as the device takes it
    };
    auto floats = [](std::initializer_list<float> values) {
        Bytes out;
        for (float v : values) {
            uint8_t b[4];
            std::memcpy(b, &v, 4);
            out.insert(out.end(), b, b + 4);
        }
        return out;
    };
    auto join = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const Bytes& p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    const Bytes position = floats({1.0f, 2.0f, 3.0f});
    const Bytes colour = {0x10, 0x20, 0x30, 0x40};
    // Decoding mirrors EncodePacked: the y field is -512 and comes back as -512/1024 = -0.5, while
    // the positive fields are divided by 1023 and 511.
    const uint32_t packedWord = 1023u | (0x800u - 512u) << 11 | 255u << 22; // (1, -0.5, 255/511)
    Bytes packed(4);
    std::memcpy(packed.data(), &packedWord, 4);
    const Case cases[] = {
        // S8 normal widened to floats: 12 - 4 = 8 more bytes; the colour
        // moves from 16 to 24 and the vertex from 20 to 28 bytes.
        {"S8 to float",
         {0, 1, 1, 3, 1, 1, 1},
         {{0, 0, 3, VC::eVTypeFloat}, {2, 12, 3, VC::eVTypeS8}, {6, 16, 4, VC::eVTypeU8}},
         20,
         join({position, {0x81, 0x00, 0x7F, 0xEE}, colour}),
         28,
         {{0, 0, VC::eVTypeFloat}, {2, 12, VC::eVTypeFloat}, {6, 24, VC::eVTypeU8}},
         join({position, floats({-1.0f, 0.0f, 1.0f}), colour})},
        // S8 to S16 on a device with short normals: 8 - 4 = 4 more bytes.
        {"S8 to S16",
         {0, 1, 4, 3, 4, 5, 1},
         {{0, 0, 3, VC::eVTypeFloat}, {2, 12, 3, VC::eVTypeS8}, {6, 16, 4, VC::eVTypeU8}},
         20,
         join({position, {0x81, 0x40, 0x7F, 0xEE}, colour}),
         24,
         {{2, 12, VC::eVTypeS16}, {6, 20, VC::eVTypeU8}},
         // -127/127 -> -32767, 64/127 -> 16512, 127/127 -> 32767, then the
         // padding left as it was (zero) and the colour.
         join({position, {0x01, 0x80, 0x80, 0x40, 0xFF, 0x7F, 0x00, 0x00}, colour})},
        // U16 pair to floats ahead of a float: 8 - 4 = 4 more bytes.
        {"U16 to float",
         {0, 1, 1, 3, 1, 1, 1},
         {{5, 0, 2, VC::eVTypeU16}, {0, 4, 1, VC::eVTypeFloat}},
         8,
         join({{0xFF, 0xFF, 0x00, 0x00}, floats({7.0f})}),
         12,
         {{5, 0, VC::eVTypeFloat}, {0, 8, VC::eVTypeFloat}},
         join({floats({1.0f, 0.0f, 7.0f})})},
        // The packed word to three floats: 12 - 4 = 8 more bytes.
        {"packed to float",
         {0, 1, 1, 3, 1, 1, 1},
         {{2, 0, 3, VC::eVTypePacked}, {6, 4, 4, VC::eVTypeU8}},
         8,
         join({packed, colour}),
         16,
         {{2, 0, VC::eVTypeFloat}, {6, 12, VC::eVTypeU8}},
         join({floats({1.0f, -0.5f, 255.0f / 511.0f}), colour})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The table is static state of RenderDevice, so each case sets all seven entries. It must
        // be in place before the data are read, since the conversion happens then.
        std::copy(std::begin(c.table), std::end(c.table), RenderDevice::mVertexComponentFormat);
        Writer w;
        PutVertexMembers(w, 1, c.storedSize, 0, 0, c.stored);
        const Bytes bytes = join({w.Get(), c.vertex});
        StreamReader in(bytes);
        Z4VertexBuffer buffer;
        ASSERT_TRUE(in.Members(buffer));
        ASSERT_TRUE(buffer.SerializeData(in.Get()));
        // The stream moves by the stored size although the buffer has a larger one: for S8 to
        // float, 20 bytes are read and 28 are kept.
        EXPECT_EQ(in.Get().GetPosition(), int(bytes.size()));
        EXPECT_EQ(buffer.mVertSize, c.size);
        EXPECT_EQ(buffer.GetMemorySize(), c.size);
        // An offset moves by the growth rounded to whole words. Three S8 values take 4 bytes and
        // three S16 values take 8, so the colour goes from 16 to 20.
        for (const Expect& e : c.layout) {
            EXPECT_EQ(buffer.mComponents[e.slot].mOffset, e.offset) << "slot " << e.slot;
            EXPECT_EQ(buffer.mComponents[e.slot].mType, e.type) << "slot " << e.slot;
        }
        // Locked just for reading, to see the converted bytes as the device has them.
        ASSERT_TRUE(buffer.Lock(true));
        const uint8_t* data = static_cast<const uint8_t*>(buffer.GetLockedData());
        if (std::string(c.name) == "S8 to S16") {
            // The padding after the normal is not the conversion's.
            Bytes got(data, data + c.size);
            // The S16 normal covers bytes 12 to 17 of the vertex, so 18 and 19 are its padding.
            got[18] = got[19] = 0;
            EXPECT_EQ(got, c.converted);
        } else if (std::string(c.name) == "packed to float") {
            // These values come from a division, so they are compared as floats and not as bytes.
            float values[3];
            std::memcpy(values, data, 12);
            EXPECT_FLOAT_EQ(values[0], 1.0f);
            EXPECT_FLOAT_EQ(values[1], -0.5f);
            EXPECT_NEAR(values[2], 255.0f / 511.0f, 1e-6f);
            EXPECT_EQ(Bytes(data + 12, data + 16), colour);
        } else {
            EXPECT_EQ(Bytes(data, data + c.size), c.converted);
        }
        buffer.Unlock();
    }
}

TEST_F(Z4VertexStreamTest, CompressedAttributesDecodeIntoTheVertexData)
{
    // Texture coordinates of three vertices, 12 bytes apart: the header's
    // first (0.5, 0.5), then one run of raw scale 1 with 1-bit deltas.
    Writer w;
    // The component takes 8 of the 12 bytes, so the decoder must place its pairs by the vertex
    // size.
    PutVertexMembers(w, 3, 12, Z4VertexBuffer::kFlagCompressed, 0, {{1, 0, 2, VC::eVTypeFloat}});
    Bytes bytes = w.Get();
    Bytes stream = {0, 1, 1, 2}; // scale, x-width, y-width and run bits
    Writer header;
    // The 6 is the number of bytes of bits that follow: 41 bits rounded up.
    header.Floats({0.0f, 1.0f, 0.5f, 0.5f}).U32(6);
    stream.insert(stream.end(), header.Get().begin(), header.Get().end());
    // flag 0 | float 1.0 (bits 1-32) | x width 1 | y width 1 | run 2 |
    // (x 1, y 0) | (x 0, y 0): 41 bits.
    uint64_t bits = uint64_t(0x3F800000) << 1 | 1ull << 33 | 1ull << 34 | 2ull << 35 | 1ull << 37;
    // Cuts the bits into bytes, lowest first, which is the order in which the reader takes them.
    for (int i = 0; i < 6; ++i)
        stream.push_back(uint8_t(bits >> (8 * i)));
    bytes.insert(bytes.end(), stream.begin(), stream.end());

    StreamReader in(bytes);
    Z4VertexBuffer buffer;
    ASSERT_TRUE(in.Members(buffer));
    EXPECT_TRUE(buffer.IsCompressed());
    ASSERT_TRUE(buffer.SerializeTexCoords(in.Get(), nullptr));
    EXPECT_EQ(in.Get().GetPosition(), int(bytes.size()));
    float rows[3][2] = {};
    ASSERT_TRUE(buffer.GetComponentValues(&rows[0][0], 8, 3, 1));
    // A delta bit of 1 adds the scale and 0 takes it away. From (0.5, 0.5) the pair (1, 0) leads
    // to (1.5, -0.5), and (0, 0) then leads to (0.5, -1.5). The first vertex comes from the header
    // and has no bits of its own.
    EXPECT_EQ(rows[0][0], 0.5f);
    EXPECT_EQ(rows[1][0], 1.5f);
    EXPECT_EQ(rows[1][1], -0.5f);
    EXPECT_EQ(rows[2][0], 0.5f);
    EXPECT_EQ(rows[2][1], -1.5f);

    // Compressed data are never written.
    StreamWriter out;
    std::vector<float> values;
    // The refusal comes before any work: nothing is written and the caller's vector isn't filled.
    EXPECT_FALSE(buffer.SerializeTexCoords(out.Get(), &values));
    EXPECT_TRUE(out.Written().empty());
    EXPECT_TRUE(values.empty());
}

// The positions go to the vector whether the buffer is read or written. Each vertex gives its
// three floats, and the fourth value in the 16-byte vertex is left out.
TEST_F(Z4VertexStreamTest, PositionsKeptByTheMeshAreHandedOverBothWays)
{
    Writer w;
    PutVertexMembers(w, 2, 16, 0, 0, {{0, 0, 3, VC::eVTypeFloat}});
    w.Floats({1, 2, 3, 9, 4, 5, 6, 9});
    StreamReader in(w.Get());
    Z4VertexBuffer buffer;
    ASSERT_TRUE(in.Members(buffer));
    std::vector<float> kept;
    ASSERT_TRUE(buffer.SerializePositions(in.Get(), &kept));
    EXPECT_EQ(kept, (std::vector<float>{1, 2, 3, 4, 5, 6}));

    StreamWriter out;
    // The value already in the vector shows that positions are appended, so a caller can gather
    // several buffers in one vector.
    std::vector<float> written = {0};
    ASSERT_TRUE(out.Members(buffer));
    ASSERT_TRUE(buffer.SerializePositions(out.Get(), &written));
    EXPECT_EQ(written, (std::vector<float>{0, 1, 2, 3, 4, 5, 6}));
    // The buffer keeps the whole vertices, so the 9s that the vector lacks are written back too.
    EXPECT_EQ(out.Written(), w.Get());
}

// The sizes in a file are checked before memory is set aside for them. The members read without
// trouble in each case; it's the data step that compares them with the stream, the vertex size and
// the converted layout.
TEST_F(Z4VertexStreamTest, SizesTheStreamCannotHoldAreRefused)
{
    struct Case {
        const char* name;
        int32_t verts, size;
        uint32_t flags;
        std::vector<Component> components;
        const char* message;
    } const cases[] = {
        {"component past the vertex", 1, 8, 0, {{0, 4, 3, VC::eVTypeFloat}}, "lies outside the 8-byte vertex"},
        {"more vertices than bytes", 100000000, 12, 0, {{0, 0, 3, VC::eVTypeFloat}}, "do not fit"},
        {"compressed count past its bits", 100000000, 12, 1, {{0, 0, 3, VC::eVTypeFloat}}, "do not fit"},
        {"compressed vertex wider than any", 2, 100000, 1, {{0, 0, 3, VC::eVTypeFloat}}, "do not fit"},
        // S8 normal in the last 3 bytes: as floats it would end at 29 of 28.
        {"widened past the vertex", 1, 20, 0, {{0, 0, 3, VC::eVTypeFloat}, {2, 17, 3, VC::eVTypeS8}},
         "do not fit their vertex once converted"},
        // Packed values in 4 bytes, but 16 million floats once converted: a
        // 64 MB buffer for a few bytes of input.
        {"packed component of many values", 1, 8, 0, {{0, 0, 0x01000000, VC::eVTypePacked}},
         "more than a vertex component's 4"},
    };
    // A device that takes floats for S8.
    const int32_t table[7] = {0, 1, 1, 3, 1, 1, 1};
    // The table is needed for the widening case: its S8 normal fits the stored vertex and fails
    // only as floats.
    std::copy(std::begin(table), std::end(table), RenderDevice::mVertexComponentFormat);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mConsole.Clear();
        Writer w;
        PutVertexMembers(w, c.verts, c.size, c.flags, 0, c.components);
        // Six floats, 24 bytes, are all the data there is, far less than the large counts ask for.
        w.Floats({1, 2, 3, 4, 5, 6});
        StreamReader in(w.Get());
        Z4VertexBuffer buffer;
        ASSERT_TRUE(in.Members(buffer));
        const uint32_t video = VideoMemory::GetBytesInUse();
        EXPECT_FALSE(buffer.SerializePositions(in.Get(), nullptr));
        EXPECT_TRUE(mConsole.Has(c.message)) << c.message;
        EXPECT_EQ(buffer.GetDeviceBuffer(), nullptr);
        // A refused buffer has made no device buffer and left the video memory count as it was.
        EXPECT_EQ(VideoMemory::GetBytesInUse(), video);
    }
}

// The helpers used when one buffer is built from another, with both locked while vertices are
// copied.
TEST_F(Z4VertexStreamTest, BuildingConversionsStayInsideTheirBuffers)
{
    Z4VertexBuffer source;
    source.SetComponent(0, 0, 1, VC::eVTypeFloat);
    source.Create(4, 4, 6, 0);
    Z4VertexBuffer target;
    // Copies the component descriptions but no vertices; the Create below gives the target a size
    // of its own and keeps them.
    target.CopyComponents(source);
    EXPECT_EQ(target.mComponents[0].mType, VC::eVTypeFloat);
    target.Create(2, 4, 6, 0);
    ASSERT_TRUE(source.Lock(false));
    const float all[4] = {1, 2, 3, 4};
    source.SetAll(all);
    ASSERT_TRUE(target.Lock(false));
    // Four vertices are asked for, 16 bytes, but the target has 8. The count is cut to what the
    // target can take.
    target.CopyVertices(source, 4); // held to the target's two vertices
    const float seven = 7.0f;
    // Fill puts the same vertex everywhere in the source. Done after the copy, it shows that the
    // target holds its own data.
    source.Fill(&seven);
    EXPECT_EQ(std::memcmp(target.GetLockedData(), all, 8), 0);
    EXPECT_EQ(static_cast<const float*>(source.GetLockedData())[3], 7.0f);
    source.Unlock();
    target.Unlock();

    // Below 32 vertices the request is ignored without an error, so callers should ask
    // IsCompressed instead of relying on the call.
    source.SetCompressed(true); // fewer than 32 vertices
    EXPECT_FALSE(source.IsCompressed());
    // 32 is the smallest count that can be marked as compressed.
    source.Create(32, 4, 6, 0);
    source.SetCompressed(true);
    EXPECT_TRUE(source.IsCompressed());
    source.SetCompressed(false);
    EXPECT_FALSE(source.IsCompressed());
}

// ---- Index buffers -------------------------------------------------------------

// First index, byte count, then the bits of the groups.
Bytes CompressedIndices(uint16_t first, const std::vector<std::pair<uint32_t, uint32_t>>& fields)
{
    Bytes bits;
    uint32_t at = 0;
    // Each field is a value and its width in bits, laid down lowest bit first with no gaps. The
    // fields (2, 4) and (3, 7) start with the byte 0x32: the 2 in the low four bits, then the low
    // four bits of the 3.
    for (const auto& [value, width] : fields) {
        for (uint32_t i = 0; i < width; ++i, ++at) {
            // A new byte is begun just when a bit needs it, so the byte count is the bit count
            // rounded up and the spare bits are 0.
            if (at % 8 == 0)
                bits.push_back(0);
            if (value >> i & 1)
                bits.back() |= uint8_t(1u << (at % 8));
        }
    }
    Writer w;
    w.U16(first).U32(uint32_t(bits.size()));
    Bytes out = w.Get();
    out.insert(out.end(), bits.begin(), bits.end());
    return out;
}

// A group starts with a 4-bit width w and a 7-bit run r. Then r deltas follow, each a sign bit and
// w bits of size, added to the index before. The first index stands ahead of the groups, so n
// indices need n - 1 deltas: 5, +1, -2, +3 gives 5, 6, 4, 7.
TEST_F(Z4VertexStreamTest, CompressedIndicesDecodeFromTheirGroups)
{
    // w 2, r 3: (+1), (-2), (+3) after the first index 5.
    const std::vector<std::pair<uint32_t, uint32_t>> example = {{2, 4}, {3, 7}, {0, 1}, {1, 2},
                                                                {1, 1}, {2, 2}, {0, 1}, {3, 2}};
    // An empty group, then w 0, r 2: two repeats.
    const std::vector<std::pair<uint32_t, uint32_t>> empty = {{5, 4}, {0, 7}, {0, 4}, {2, 7}, {0, 1}, {1, 1}};
    struct Case {
        const char* name;
        int32_t format, count;
        Bytes stream;
        std::vector<int32_t> indices;
    } const cases[] = {
        {"16 bits", Z4IndexBuffer::kFormat16, 4, CompressedIndices(5, example), {5, 6, 4, 7}},
        {"32 bits", Z4IndexBuffer::kFormat32, 4, CompressedIndices(5, example), {5, 6, 4, 7}},
        {"empty group", Z4IndexBuffer::kFormat16, 3, CompressedIndices(9, empty), {9, 9, 9}},
        {"one index", Z4IndexBuffer::kFormat16, 1, CompressedIndices(3, example), {3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Writer w;
        PutIndexMembers(w, c.format, c.count, Z4IndexBuffer::kFlagCompressed, 0);
        Bytes bytes = w.Get();
        bytes.insert(bytes.end(), c.stream.begin(), c.stream.end());
        StreamReader in(bytes);
        Z4IndexBuffer buffer;
        ASSERT_TRUE(in.Members(buffer));
        ASSERT_TRUE(buffer.SerializeIndexData(in.Get()));
        // All the compressed bytes are passed over even if they aren't needed: the one-index case
        // stops after the first index but still has to leave the stream at its end.
        EXPECT_EQ(in.Get().GetPosition(), int(bytes.size()));
        // The compressed form is the same for both formats; the format decides only the size in
        // memory, 2 or 4 bytes an index.
        EXPECT_EQ(buffer.GetMemorySize(), c.count * (c.format == Z4IndexBuffer::kFormat16 ? 2 : 4));
        ASSERT_TRUE(buffer.Lock());
        for (size_t i = 0; i < c.indices.size(); ++i)
            EXPECT_EQ(buffer.GetIndex(int32_t(i)), c.indices[i]) << "index " << i;
        buffer.Unlock();

        // Compressed data are never written.
        StreamWriter out;
        // As with the vertex data, the buffer keeps its compressed flag after reading, and writing
        // is refused while that is set.
        EXPECT_FALSE(buffer.SerializeIndexData(out.Get()));
        EXPECT_TRUE(out.Written().empty());
    }
}

TEST_F(Z4VertexStreamTest, RawIndicesReadAndWriteBackEqual)
{
    Writer w;
    PutIndexMembers(w, Z4IndexBuffer::kFormat32, 3, 0, 0);
    // 70000 doesn't fit in 16 bits, so it shows that the 32-bit format is kept all the way.
    w.U32(7).U32(70000).U32(1);
    const Bytes bytes = w.Get();
    StreamReader in(bytes);
    Z4IndexBuffer buffer;
    ASSERT_TRUE(in.Members(buffer));
    ASSERT_TRUE(buffer.SerializeIndexData(in.Get()));
    ASSERT_TRUE(buffer.Lock());
    EXPECT_EQ(buffer.GetIndex(1), 70000);
    EXPECT_EQ(buffer.GetIndex(3), 0); // past the end
    buffer.Unlock();
    StreamWriter out;
    ASSERT_TRUE(out.Members(buffer));
    ASSERT_TRUE(buffer.SerializeIndexData(out.Get()));
    EXPECT_EQ(out.Written(), bytes);

    // More indices than the stream holds: refused, nothing made.
    Writer big;
    // 50 million 16-bit indices would need 100 MB, and the stream has 4 bytes left after the
    // members.
    PutIndexMembers(big, Z4IndexBuffer::kFormat16, 50000000, 0, 0);
    big.U32(0);
    StreamReader damaged(big.Get());
    Z4IndexBuffer refused;
    ASSERT_TRUE(damaged.Members(refused));
    EXPECT_FALSE(refused.SerializeIndexData(damaged.Get()));
    EXPECT_TRUE(mConsole.Has("Z4IndexBuffer::SerializeIndexData: 50000000 indices do not fit"));
    // The count was read with the members, but without data there is nothing to lock and no memory
    // is counted.
    EXPECT_FALSE(refused.Lock());
    EXPECT_EQ(refused.GetMemorySize(), 0);

    // A cut compressed stream: false, what is missing reads as 0.
    Writer cut;
    PutIndexMembers(cut, Z4IndexBuffer::kFormat16, 4, Z4IndexBuffer::kFlagCompressed, 0);
    // The group promises three deltas, but the bits end after the first one: 4 + 7 + 1 + 2 = 14
    // bits in two bytes.
    const Bytes partial = CompressedIndices(5, {{2, 4}, {3, 7}, {0, 1}, {1, 2}});
    Bytes cutBytes = cut.Get();
    cutBytes.insert(cutBytes.end(), partial.begin(), partial.end());
    StreamReader shortStream(cutBytes);
    Z4IndexBuffer partly;
    ASSERT_TRUE(shortStream.Members(partly));
    EXPECT_FALSE(partly.SerializeIndexData(shortStream.Get()));
    // The buffer exists in spite of the false result and holds what was decoded before the cut:
    // index 1 is 5 + 1 = 6.
    ASSERT_TRUE(partly.Lock());
    EXPECT_EQ(partly.GetIndex(1), 6);
    EXPECT_EQ(partly.GetIndex(3), 0);
    partly.Unlock();
}

TEST_F(Z4VertexStreamTest, IndexBuffersKeepTheirIndicesOverADeviceReset)
{
    Z4IndexBuffer empty;
    EXPECT_TRUE(empty.Create(0, Z4IndexBuffer::kFormat16, 0));
    // An empty index buffer can be created but not locked, unlike an empty vertex buffer, whose
    // Lock and Unlock succeed.
    EXPECT_FALSE(empty.Lock());
    EXPECT_FALSE(empty.Unlock());

    const uint32_t video = VideoMemory::GetBytesInUse();
    Z4IndexBuffer managed;
    Z4IndexBuffer writeOnly;
    ASSERT_TRUE(managed.Create(3, Z4IndexBuffer::kFormat16, 0));
    ASSERT_TRUE(writeOnly.Create(2, Z4IndexBuffer::kFormat32, Z4IndexBuffer::kUsageWriteOnly));
    // Three 16-bit indices take 6 bytes and two 32-bit ones take 8.
    EXPECT_EQ(VideoMemory::GetBytesInUse(), video + 6 + 8);
    for (Z4IndexBuffer* buffer : {&managed, &writeOnly}) {
        ASSERT_TRUE(buffer->Lock());
        buffer->SetIndex(0, 11);
        buffer->SetIndex(1, 12);
        ASSERT_TRUE(buffer->Unlock());
    }
    // The copy has a buffer of its own, so it's counted with another 6 bytes and has to survive
    // the reset by itself.
    Z4IndexBuffer copy(managed);
    EXPECT_EQ(VideoMemory::GetBytesInUse(), video + 6 + 8 + 6);

    const size_t mark = Trace().size();
    mpControl->LoseDevice(1);
    for (int frame = 0; frame < 3; ++frame)
        RenderDevice::Present();
    ASSERT_FALSE(RenderDevice::IsDeviceLost());
    const std::vector<std::string> resets = Only(
        std::vector<std::string>(Trace().begin() + std::ptrdiff_t(mark), Trace().end()), {"Reset"});
    ASSERT_FALSE(resets.empty());
    // The last reset is the one that succeeded. It must report nothing alive, so the write-only
    // buffer had to be released before it.
    EXPECT_EQ(resets.back().find("alive"), std::string::npos) << resets.back();
    EXPECT_NE(resets.back().find("-> Ok"), std::string::npos) << resets.back();

    // The write-only buffer is made again from its indices when needed.
    ASSERT_NE(writeOnly.GetDeviceBuffer(), nullptr);
    void* data = nullptr;
    // Locks the device's buffer directly and not through Z4IndexBuffer, so the words come from the
    // buffer that was made again and not from indices kept elsewhere.
    ASSERT_EQ(writeOnly.GetDeviceBuffer()->Lock(0, 0, &data, Gfx::eLockReadOnly), Gfx::Result::Ok);
    uint32_t words[2];
    std::memcpy(words, data, 8);
    writeOnly.GetDeviceBuffer()->Unlock();
    EXPECT_EQ(words[0], 11u);
    EXPECT_EQ(words[1], 12u);
    EXPECT_EQ(writeOnly.GetMemorySize(), 8);
    for (Z4IndexBuffer* buffer : {&managed, &copy}) {
        ASSERT_TRUE(buffer->Lock());
        EXPECT_EQ(buffer->GetIndex(1), 12);
        buffer->Unlock();
    }
    // Releasing and making the buffer again must balance in the count; otherwise each reset would
    // add to it.
    EXPECT_EQ(VideoMemory::GetBytesInUse(), video + 6 + 8 + 6);
}

// Seeds of the stream fuzz target from these fixtures.
TEST_F(Z4VertexStreamTest, DISABLED_WriteSeeds)
{
    Writer vertices;
    PutVertexMembers(vertices, 1, 20, 0, 0,
                     {{0, 0, 3, VC::eVTypeFloat}, {2, 12, 3, VC::eVTypeS8}, {6, 16, 4, VC::eVTypeU8}});
    // The bytes of 0x7F0081 are 0x81, 0, 0x7F and 0: the normal (-1, 0, 1) and its padding byte.
    vertices.Floats({1, 2, 3}).U32(0x7F0081).U32(0x10203040);
    // The number passed with a seed selects what is done with its bytes; the one for plain
    // vertices is 0.
    ASSERT_TRUE(WriteResourceSeed("vertices.body", 0, vertices.Get()));
    Writer compressed;
    PutVertexMembers(compressed, 3, 8, 1, 0, {{1, 0, 2, VC::eVTypeFloat}});
    Bytes texcoords = compressed.Get();
    const Bytes stream = {0, 1, 1, 2, 0, 0, 0, 0, 0, 0, 0x80, 0x3F, 0, 0, 0, 0x3F, 0, 0, 0, 0x3F,
                          6, 0, 0, 0, 0, 0, 0, 0x7F, 0x3A, 0x01};
    texcoords.insert(texcoords.end(), stream.begin(), stream.end());
    ASSERT_TRUE(WriteResourceSeed("texcoords.body", 3, texcoords));
    // The conversions: kind 6 + 15 x the target offset.
    ASSERT_TRUE(WriteResourceSeed("interleave-compressed.body", 6 + 15 * 2, texcoords));
    Writer floats;
    PutVertexMembers(floats, 2, 12, 0, 0, {{0, 0, 3, VC::eVTypeFloat}});
    floats.Floats({1, -0.5f, 2, 0.25f, 9, -9});
    // The eight conversions share one input, two 12-byte vertices, at target offset 4. The highest
    // number is 13 + 60 = 73, so it fits in the byte.
    for (uint8_t kind = 6; kind < 14; ++kind)
        ASSERT_TRUE(WriteResourceSeed("convert-" + std::to_string(kind) + ".body", uint8_t(kind + 15 * 4), floats.Get()));
    ASSERT_TRUE(WriteResourceSeed("bit-fields.body", 14, {0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0xF1, 9, 31, 60, 8}));
    Writer indices;
    PutIndexMembers(indices, Z4IndexBuffer::kFormat16, 4, 1, 0);
    Bytes indexBytes = indices.Get();
    // The same groups as in the decoding test, so this seed is a valid stream that gives 5, 6, 4,
    // 7.
    const Bytes groups =
        CompressedIndices(5, {{2, 4}, {3, 7}, {0, 1}, {1, 2}, {1, 1}, {2, 2}, {0, 1}, {3, 2}});
    indexBytes.insert(indexBytes.end(), groups.begin(), groups.end());
    ASSERT_TRUE(WriteResourceSeed("indices.body", 5, indexBytes));
}

} // namespace
