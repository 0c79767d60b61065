// The vertex input of a pass: declarations built from a vertex array's
// bindings and the pass's stream flags, shared through the declaration
// cache, kept per array and made again after a device reset. Traced on the
// recording back end.
#include "RenderDeviceSupport.h"

#include "core/CRC32.h"
#include "render/Z4IndexBuffer.h"
#include "render/Z4VertexArrayEffectData.h"
#include "render/Z4VertexBuffer.h"

#include <cstring>

using namespace RenderTest;

namespace {

using VC = Z4VertexComponent;
using Record = Z4VertexArrayEffectData_D3D;

class Z4VertexArrayEffectDataTest : public DeviceFixture {
protected:
    void SetUp() override
    {
        DeviceFixture::SetUp();
        SetWindowed(800, 450);
        ASSERT_TRUE(RenderDevice::Initialize(nullptr));
    }

    std::vector<std::string> Lines(size_t from, std::initializer_list<const char*> prefixes) const
    {
        const std::vector<std::string> tail(Trace().begin() + std::ptrdiff_t(from), Trace().end());
        return Only(tail, prefixes);
    }

    // One vertex of position (float x3), normal (float x3) and colour (U8 x4).
    static void MakeMeshBuffer(Z4VertexBuffer& buffer)
    {
        buffer.SetComponent(0, 0, 3, VC::eVTypeFloat);
        buffer.SetComponent(2, 12, 3, VC::eVTypeFloat);
        buffer.SetComponent(6, 24, 4, VC::eVTypeU8);
        ASSERT_TRUE(buffer.Create(3, 28, 1, 0));
    }
};

TEST_F(Z4VertexArrayEffectDataTest, TheDeclarationHoldsTheReadSlotsSortedByStreamAndOffset)
{
    Z4VertexBuffer mesh;
    MakeMeshBuffer(mesh);
    Z4VertexBuffer uvs; // texture coordinates (float x2) in a buffer of their own
    uvs.SetComponent(1, 0, 2, VC::eVTypeFloat);
    ASSERT_TRUE(uvs.Create(3, 8, 1, 0));
    Z4IndexBuffer indices;
    ASSERT_TRUE(indices.Create(3, Z4IndexBuffer::kFormat16, 0));
    Z4VertexArray array;
    array.AddVertexBuffer(&mesh);
    array.AddVertexBuffer(&uvs);
    array.SetIndexBuffer(&indices);

    const size_t mark = Trace().size();
    // Slots 0, 1, 2 and 6 read; slot 5 is read too but nothing binds it.
    Record* record = Record::FindOrCreate(array, 0x67);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->mClassSymbol, Symbol("Z4VertexArrayEffectData_D3D"));
    EXPECT_EQ(record->mStreamFlags, 0x67u);

    // The elements as stored, 8 bytes each: stream (u16), offset (u16), type,
    // method, usage, usage index.
    const uint8_t elements[] = {
        0, 0, 0, 0,  2, 0, 0, 0,  // stream 0 at 0: FLOAT3, POSITION 0 (slot 0)
        0, 0, 12, 0, 2, 0, 3, 0,  // stream 0 at 12: FLOAT3, NORMAL 0 (slot 2)
        0, 0, 24, 0, 4, 0, 10, 0, // stream 0 at 24: D3DCOLOR, COLOR 0 (slot 6)
        1, 0, 0, 0,  1, 0, 5, 0,  // stream 1 at 0: FLOAT2, TEXCOORD 0 (slot 1)
    };
    ASSERT_NE(record->GetDeclaration(), nullptr);
    const std::vector<Gfx::VertexElement>& made = record->GetDeclaration()->GetElements();
    ASSERT_EQ(made.size() * 8, sizeof elements);
    EXPECT_EQ(std::memcmp(made.data(), elements, sizeof elements), 0);
    EXPECT_EQ(record->GetCrc(), UpdateCRC32(0, elements, sizeof elements));

    ASSERT_EQ(record->GetStreamCount(), 2);
    EXPECT_EQ(record->GetStream(0).mpBuffer, mesh.GetDeviceBuffer());
    EXPECT_EQ(record->GetStream(0).mStride, 28u);
    EXPECT_EQ(record->GetStream(1).mpBuffer, uvs.GetDeviceBuffer());
    EXPECT_EQ(record->GetStream(1).mStride, 8u);
    EXPECT_EQ(record->GetIndexBuffer(), indices.GetDeviceBuffer());

    // The same flags find the same record without a new declaration; other
    // flags make a record of their own.
    EXPECT_EQ(Record::FindOrCreate(array, 0x67), record);
    Record* positions = Record::FindOrCreate(array, 0x1);
    EXPECT_NE(positions, record);
    EXPECT_EQ(positions->GetStreamCount(), 1);
    EXPECT_EQ(array.GetEffectDataCount(), 2);
    EXPECT_EQ(array.FindEffectData(Symbol("Z4VertexArrayEffectData_GL"), 0x67), nullptr);

    // Bound the way a draw binds it.
    Gfx::Device* device = RenderDevice::GetDevice();
    device->SetVertexDeclaration(record->GetDeclaration());
    for (int32_t i = 0; i < record->GetStreamCount(); ++i)
        device->SetStreamSource(uint32_t(i), record->GetStream(i).mpBuffer, 0, record->GetStream(i).mStride);
    device->SetIndices(record->GetIndexBuffer());

    const std::vector<std::string> lines =
        Lines(mark, {"CreateVertexDeclaration", "SetVertexDeclaration", "SetStreamSource", "SetIndices"});
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0].rfind("CreateVertexDeclaration 0:0:2:0:0 0:12:2:3:0 0:24:4:10:0 1:0:1:5:0 -> Ok #", 0), 0u)
        << lines[0];
    EXPECT_EQ(lines[1].rfind("CreateVertexDeclaration 0:0:2:0:0 -> Ok #", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2], "SetVertexDeclaration " + lines[0].substr(lines[0].rfind('#')));
    EXPECT_NE(lines[3].find(" stride=28"), std::string::npos) << lines[3];
    EXPECT_EQ(lines[4].rfind("SetStreamSource 1 #", 0), 0u) << lines[4];
    EXPECT_NE(lines[4].find(" stride=8"), std::string::npos) << lines[4];
    EXPECT_NE(lines[5], "SetIndices null");
}

TEST_F(Z4VertexArrayEffectDataTest, ArraysOfOneLayoutShareOneDeclarationUntilTheLastRecordGoes)
{
    Z4VertexBuffer first;
    MakeMeshBuffer(first);
    Z4VertexBuffer second;
    MakeMeshBuffer(second);
    const size_t cached = Record::GetCachedDeclarationCount();
    const size_t mark = Trace().size();
    {
        Z4VertexArray a;
        a.AddVertexBuffer(&first);
        Z4VertexArray b;
        b.AddVertexBuffer(&second);
        Record* ra = Record::FindOrCreate(a, 0x45);
        Record* rb = Record::FindOrCreate(b, 0x45);
        EXPECT_NE(ra, rb);
        EXPECT_EQ(ra->GetDeclaration(), rb->GetDeclaration());
        EXPECT_NE(ra->GetStream(0).mpBuffer, rb->GetStream(0).mpBuffer);
        EXPECT_EQ(Record::GetCachedDeclarationCount(), cached + 1);
        // No index buffer: draws with this record are not indexed.
        EXPECT_EQ(ra->GetIndexBuffer(), nullptr);

        // Changing a's bindings drops its record; b's keeps the entry.
        a.Reset();
        EXPECT_EQ(a.GetEffectDataCount(), 0);
        EXPECT_EQ(Record::GetCachedDeclarationCount(), cached + 1);
        EXPECT_EQ(Lines(mark, {"CreateVertexDeclaration"}).size(), 1u);
    }
    EXPECT_EQ(Record::GetCachedDeclarationCount(), cached);
}

TEST_F(Z4VertexArrayEffectDataTest, DifferentElementsWithOneCrcGetTwoDeclarations)
{
    // Offsets chosen so that the two element arrays have the same CRC-32.
    const uint32_t offsets[2][3] = {{320, 854, 2627}, {4694, 21480, 34093}};
    Z4VertexBuffer buffers[2];
    Z4VertexArray arrays[2];
    Record* records[2] = {};
    const size_t cached = Record::GetCachedDeclarationCount();
    for (int32_t i = 0; i < 2; ++i) {
        buffers[i].SetComponent(0, offsets[i][0], 3, VC::eVTypeFloat);
        buffers[i].SetComponent(2, offsets[i][1], 3, VC::eVTypeFloat);
        buffers[i].SetComponent(6, offsets[i][2], 4, VC::eVTypeU8);
        ASSERT_TRUE(buffers[i].Create(1, 40000, 1, 0));
        arrays[i].AddVertexBuffer(&buffers[i]);
        records[i] = Record::FindOrCreate(arrays[i], 0x45);
        ASSERT_NE(records[i]->GetDeclaration(), nullptr);
    }
    EXPECT_EQ(records[0]->GetCrc(), records[1]->GetCrc());
    EXPECT_NE(records[0]->GetDeclaration(), records[1]->GetDeclaration());
    EXPECT_EQ(Record::GetCachedDeclarationCount(), cached + 2);

    // A third array like the second finds the second's declaration, not the
    // first one under the same CRC.
    Z4VertexArray third;
    third.AddVertexBuffer(&buffers[1]);
    EXPECT_EQ(Record::FindOrCreate(third, 0x45)->GetDeclaration(), records[1]->GetDeclaration());
    EXPECT_EQ(Record::GetCachedDeclarationCount(), cached + 2);

    arrays[0].Reset();
    EXPECT_EQ(Record::GetCachedDeclarationCount(), cached + 1);
}

TEST_F(Z4VertexArrayEffectDataTest, ComponentTypesMapToDeclarationTypes)
{
    const struct {
        int32_t mType;
        uint32_t mCount;
        int32_t mDeclType; // -1: refused by the device
    } cases[] = {
        {VC::eVTypeFloat, 1, 0}, {VC::eVTypeFloat, 2, 1}, {VC::eVTypeFloat, 3, 2}, {VC::eVTypeFloat, 4, 3},
        {VC::eVTypeU8, 1, 4},    {VC::eVTypeU8, 4, 4},    {VC::eVTypeS16, 1, 9},   {VC::eVTypeS16, 2, 9},
        {VC::eVTypeS16, 3, 10},  {VC::eVTypeS16, 4, 10},  {VC::eVTypeU16, 2, 11},  {VC::eVTypeU16, 3, 12},
        {VC::eVTypeU16, 4, 12},  {VC::eVTypeS8, 3, -1},   {VC::eVTypePacked, 3, -1}, {VC::eVTypeFloat, 5, -1},
        {VC::eVTypeS16, 5, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.mType << " count " << c.mCount);
        Z4VertexBuffer buffer;
        buffer.SetComponent(3, 4, c.mCount, c.mType);
        ASSERT_TRUE(buffer.Create(1, 32, 1, 0));
        Z4VertexArray array;
        array.AddVertexBuffer(&buffer);
        const size_t mark = Trace().size();
        Record* record = Record::FindOrCreate(array, 1u << 3);
        if (c.mDeclType < 0) {
            EXPECT_EQ(record->GetDeclaration(), nullptr);
            const auto lines = Lines(mark, {"CreateVertexDeclaration"});
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0], "CreateVertexDeclaration 0:4:255:1:0 -> InvalidCall");
            continue;
        }
        ASSERT_NE(record->GetDeclaration(), nullptr);
        const Gfx::VertexElement& element = record->GetDeclaration()->GetElements().at(0);
        EXPECT_EQ(int32_t(element.mType), c.mDeclType);
        EXPECT_EQ(element.mUsage, Gfx::DeclUsage::BlendWeight);
    }
}

TEST_F(Z4VertexArrayEffectDataTest, SlotUsagesAndSkippedSlots)
{
    // Every slot in one buffer, a float each, four bytes apart.
    Z4VertexBuffer all;
    for (int32_t slot = 0; slot < 12; ++slot)
        all.SetComponent(slot, uint32_t(slot) * 4, 1, VC::eVTypeFloat);
    ASSERT_TRUE(all.Create(1, 48, 1, 0));
    Z4VertexArray array;
    array.AddVertexBuffer(&all);

    const uint8_t usages[12][2] = {{0, 0}, {5, 0}, {3, 0}, {1, 0}, {2, 0}, {5, 1},
                                   {10, 0}, {6, 0}, {3, 1}, {5, 2}, {0, 0}, {0, 0}};
    for (int32_t slot = 0; slot < 12; ++slot) {
        SCOPED_TRACE(slot);
        Record* record = Record::FindOrCreate(array, 1u << slot);
        ASSERT_NE(record->GetDeclaration(), nullptr);
        const auto& elements = record->GetDeclaration()->GetElements();
        ASSERT_EQ(elements.size(), 1u);
        EXPECT_EQ(elements[0].mOffset, slot * 4);
        EXPECT_EQ(uint8_t(elements[0].mUsage), usages[slot][0]);
        EXPECT_EQ(elements[0].mUsageIndex, usages[slot][1]);
    }

    // Flags 0 and flags beyond slot 11 read nothing: only the end marker.
    const size_t mark = Trace().size();
    Record* none = Record::FindOrCreate(array, 0xFFFFF000u);
    EXPECT_EQ(none->GetStreamCount(), 0);
    ASSERT_NE(none->GetDeclaration(), nullptr);
    EXPECT_TRUE(none->GetDeclaration()->GetElements().empty());
    EXPECT_EQ(Record::FindOrCreate(array, 0)->GetDeclaration(), none->GetDeclaration());
    const auto lines = Lines(mark, {"CreateVertexDeclaration"});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("CreateVertexDeclaration -> Ok #", 0), 0u) << lines[0];

    // A buffer without a device buffer is left out.
    Z4VertexBuffer notMade;
    notMade.SetComponent(1, 0, 2, VC::eVTypeFloat);
    Z4VertexArray partial;
    partial.AddVertexBuffer(&all);
    partial.AddVertexBuffer(&notMade);
    Record* record = Record::FindOrCreate(partial, 0x3);
    ASSERT_NE(record->GetDeclaration(), nullptr);
    EXPECT_EQ(record->GetDeclaration()->GetElements().size(), 1u);
    EXPECT_EQ(record->GetStreamCount(), 1);
}

TEST_F(Z4VertexArrayEffectDataTest, RecordsGoWithTheDeviceObjectsAndAreMadeAgain)
{
    Z4VertexBuffer mesh;
    MakeMeshBuffer(mesh);
    // A dynamic buffer lives in the default pool: the record's reference to
    // it must be gone before the reset.
    Z4VertexBuffer dynamic;
    dynamic.SetComponent(1, 0, 2, VC::eVTypeFloat);
    ASSERT_TRUE(dynamic.Create(3, 8, 1, Z4VertexBuffer::kUsageDynamic));
    Z4VertexArray array;
    array.AddVertexBuffer(&mesh);
    array.AddVertexBuffer(&dynamic);
    const size_t cached = Record::GetCachedDeclarationCount();
    Record::FindOrCreate(array, 0x47);
    ASSERT_EQ(array.GetEffectDataCount(), 1);
    RenderDevice::Present();

    const size_t mark = Trace().size();
    mpControl->LoseDevice(1);
    for (int frame = 0; frame < 3; ++frame)
        RenderDevice::Present();
    ASSERT_FALSE(RenderDevice::IsDeviceLost());
    EXPECT_EQ(array.GetEffectDataCount(), 0);
    EXPECT_EQ(Record::GetCachedDeclarationCount(), cached);

    // The dynamic buffer has no device buffer until its next lock, so the
    // new record leaves slot 1 out.
    Record* again = Record::FindOrCreate(array, 0x47);
    ASSERT_NE(again->GetDeclaration(), nullptr);
    const auto lines = Lines(mark, {"Reset", "CreateVertexDeclaration"});
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("Reset", 0), 0u) << lines[0];
    EXPECT_EQ(lines[0].find("alive"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1].rfind("CreateVertexDeclaration 0:0:2:0:0 0:12:2:3:0 0:24:4:10:0 -> Ok", 0), 0u) << lines[1];

    // New bindings drop the records too; a copy starts without any.
    Z4VertexArray copy(array);
    EXPECT_EQ(copy.GetEffectDataCount(), 0);
    array.AddVertexBuffer(nullptr);
    EXPECT_EQ(array.GetEffectDataCount(), 1);
    array.AddVertexBuffer(&mesh);
    EXPECT_EQ(array.GetEffectDataCount(), 0);
    Record::FindOrCreate(array, 0x47);
    array.SetIndexBuffer(nullptr);
    EXPECT_EQ(array.GetEffectDataCount(), 0);
}

} // namespace
