// Vertex buffers: component sizes and value coding, the device buffer they
// make (traced), locking, decoding a slot, and a dynamic buffer over a device
// loss. Vertex arrays: slot binding.
#include "RenderDeviceSupport.h"

#include "core/GlobalHeap.h"
#include "render/Z4VertexBuffer.h"

#include <algorithm>
#include <cstring>

using namespace RenderTest;

namespace {

using VC = Z4VertexComponent;

// SetComponent takes slot, offset, count and type, and returns the bytes the component fills
// without padding: three S8 values give 3, not 4. A packed component is one 4-byte word whatever
// its count, and both the none type and the unknown type 7 give 0.
TEST(Z4VertexComponentTest, ByteSizesByTypeAndCount)
{
    struct Case {
        int32_t type;
        uint32_t count;
        uint32_t bytes;
    } const cases[] = {
        {VC::eVTypeFloat, 3, 12}, {VC::eVTypeU8, 4, 4},    {VC::eVTypeS8, 3, 3}, {VC::eVTypeS16, 2, 4},
        {VC::eVTypeU16, 3, 6},    {VC::eVTypePacked, 3, 4}, {VC::eVTypeNone, 3, 0}, {7, 3, 0},
    };
    Z4VertexBuffer buffer;
    for (const Case& c : cases)
        EXPECT_EQ(buffer.SetComponent(2, 0, c.count, c.type), c.bytes) << "type " << c.type;
    // The slots are 0 to 11, so slot 12 is refused with 0, where the same component in a valid
    // slot gives 12.
    EXPECT_EQ(buffer.SetComponent(12, 0, 3, VC::eVTypeFloat), 0u);
}

// A value is divided by its scale, clamped to the type's range, multiplied by the largest integer
// and truncated toward zero. For S8, -3 of scale 2 is -1.5, clamped to -1 and stored as -127; for
// S16, -0.25 gives -8191.75 and is stored as -8191.
TEST(Z4VertexComponentTest, ValuesEncodeAgainstTheirScaleAndDecode)
{
    struct Case {
        int32_t type;
        float value;
        float scale;
        int32_t stored;
        // Decoding takes no scale, so it gives the fraction of the scale and not the first value:
        // U8 2.0 of scale 4 comes back as 127/255, not as 2.0.
        float decoded;
    } const cases[] = {
        {VC::eVTypeS8, 0.5f, 1.0f, 63, 63.0f / 127.0f},
        {VC::eVTypeS8, -3.0f, 2.0f, -127, -1.0f},
        {VC::eVTypeU8, 2.0f, 4.0f, 127, 127.0f / 255.0f},
        {VC::eVTypeU8, -1.0f, 1.0f, 0, 0.0f},
        {VC::eVTypeS16, 1.0f, 1.0f, 32767, 1.0f},
        {VC::eVTypeS16, -0.25f, 1.0f, -8191, -8191.0f / 32767.0f},
        {VC::eVTypeU16, 9.0f, 3.0f, 65535, 1.0f},
    };
    for (const Case& c : cases) {
        uint8_t bytes[4] = {};
        VC::EncodeValue(c.type, c.value, c.scale, bytes);
        int32_t stored = 0;
        // The bytes are put together low byte first, and the signed types need the cast to get
        // their sign back: -8191 is stored as 0x01, 0xE0.
        switch (c.type) {
        case VC::eVTypeS8: stored = int8_t(bytes[0]); break;
        case VC::eVTypeU8: stored = bytes[0]; break;
        case VC::eVTypeS16: stored = int16_t(bytes[0] | bytes[1] << 8); break;
        default: stored = bytes[0] | bytes[1] << 8; break;
        }
        EXPECT_EQ(stored, c.stored) << "type " << c.type << " value " << c.value;
        EXPECT_FLOAT_EQ(VC::DecodeValue(c.type, bytes), c.decoded) << "type " << c.type;
    }
    const float floatValue = 3.5f;
    EXPECT_FLOAT_EQ(VC::DecodeValue(VC::eVTypeFloat, &floatValue), 3.5f);
    // A packed word holds three values, so the single-value decoder answers 0 for that type.
    EXPECT_FLOAT_EQ(VC::DecodeValue(VC::eVTypePacked, &floatValue), 0.0f);

    // x 1.0 -> 1023; y -0.5 -> two's complement of 512 in 11 bits; z 2 of
    // scale 4 -> 0.5 * 511 = 255.
    const float values[3] = {1.0f, -0.5f, 2.0f};
    const float scales[3] = {1.0f, 1.0f, 4.0f};
    // x fills bits 0 to 10, y bits 11 to 21 and z bits 22 to 31. The negative y counts against
    // 1024, so -0.5 becomes -512, which is 0x600 in 11 bits, while the positive x and z count
    // against 1023 and 511.
    EXPECT_EQ(VC::EncodePacked(values, scales), 1023u | (0x800u - 512u) << 11 | 255u << 22);
}

class Z4VertexBufferTest : public DeviceFixture {
protected:
    void SetUp() override
    {
        DeviceFixture::SetUp();
        SetWindowed(800, 450);
        // A fatal failure here keeps the test body from running, so the tests can rely on a
        // working device.
        ASSERT_TRUE(RenderDevice::Initialize(nullptr));
    }

    // Gives the vertex-buffer calls and resets traced since the mark, in call order, so that tests
    // can check them by index. Take the mark from Trace().size() before the calls of interest; a
    // mark past the end would make an invalid range.
    std::vector<std::string> BufferLines(size_t from) const
    {
        const std::vector<std::string> tail(Trace().begin() + std::ptrdiff_t(from), Trace().end());
        return Only(tail, {"CreateVertexBuffer", "LockVertexBuffer", "UnlockVertexBuffer", "Reset"});
    }
};

TEST_F(Z4VertexBufferTest, AStaticBufferIsManagedFilledAndDecodedBySlot)
{
    const size_t mark = Trace().size();
    // The device set up by the fixture may already hold video memory, so the use is compared with
    // this starting value.
    const uint32_t video = VideoMemory::GetBytesInUse();
    Z4VertexBuffer buffer;
    // Position float x3, normal S8 x3, colour U8 x4 (offset 16) in 20 bytes.
    EXPECT_EQ(buffer.SetComponent(0, 0, 3, VC::eVTypeFloat), 12u);
    EXPECT_EQ(buffer.SetComponent(2, 12, 3, VC::eVTypeS8), 3u);
    // The normal ends at byte 15, and the colour starts at 16 to stay on a 4-byte boundary; byte
    // 15 is padding.
    EXPECT_EQ(buffer.SetComponent(6, 16, 4, VC::eVTypeU8), 4u);
    ASSERT_TRUE(buffer.Create(2, 20, 1, 0));
    EXPECT_EQ(buffer.GetMemorySize(), 40);
    EXPECT_EQ(VideoMemory::GetBytesInUse(), video + 40);

    ASSERT_TRUE(buffer.Lock(false));
    for (int32_t i = 0; i < 2; ++i) {
        uint8_t vertex[20] = {};
        const float position[3] = {float(i), 2.0f, -1.0f};
        std::memcpy(vertex, position, 12);
        vertex[12] = uint8_t(int8_t(-127));
        vertex[13] = 0;
        vertex[14] = 127;
        vertex[16] = 255;
        // Alpha is 0 for the first vertex and 51 for the second, which decodes to 51/255 = 0.2.
        vertex[19] = uint8_t(51 * i);
        buffer.SetVertex(i, vertex);
    }
    // The null source also shows that the index is checked before the data is read.
    buffer.SetVertex(2, nullptr); // past the end: ignored
    ASSERT_TRUE(buffer.Unlock());

    float rows[2][4] = {};
    // Five vertices are asked of a buffer that has two. The count must be held to two, because
    // rows has room for no more.
    ASSERT_TRUE(buffer.GetComponentValues(&rows[0][0], sizeof(rows[0]), 5, 2));
    EXPECT_FLOAT_EQ(rows[1][0], -1.0f);
    EXPECT_FLOAT_EQ(rows[1][1], 0.0f);
    EXPECT_FLOAT_EQ(rows[1][2], 1.0f);
    ASSERT_TRUE(buffer.GetComponentValues(&rows[0][0], sizeof(rows[0]), 5, 6));
    EXPECT_FLOAT_EQ(rows[0][0], 1.0f);
    EXPECT_FLOAT_EQ(rows[1][3], 0.2f);
    ASSERT_TRUE(buffer.GetComponentValues(&rows[0][0], sizeof(rows[0]), 1, 0));
    EXPECT_FLOAT_EQ(rows[0][1], 2.0f);
    EXPECT_FALSE(buffer.GetComponentValues(&rows[0][0], sizeof(rows[0]), 2, 5)); // no component

    // A component that reaches past the vertex is not read.
    buffer.SetComponent(9, 16, 2, VC::eVTypeFloat);
    // Two floats from offset 16 would end at byte 24 of a 20-byte vertex. SetComponent doesn't
    // check this, so the read has to.
    EXPECT_FALSE(buffer.GetComponentValues(&rows[0][0], sizeof(rows[0]), 2, 9));

    const std::vector<std::string> lines = BufferLines(mark);
    ASSERT_FALSE(lines.empty());
    // rfind from position 0 is a prefix test, so whatever the trace adds after the result doesn't
    // matter.
    EXPECT_EQ(lines[0].rfind("CreateVertexBuffer size=40 usage=0x0 managed -> Ok", 0), 0u) << lines[0];
    EXPECT_NE(lines[1].find("flags=0x0 "), std::string::npos) << lines[1];
    EXPECT_NE(lines[3].find("flags=0x10 "), std::string::npos) << lines[3]; // read-only
}

// With no vertices, Create, Lock and Unlock all succeed but IsLocked stays false, so callers need
// no special case for an empty buffer.
TEST_F(Z4VertexBufferTest, AnEmptyBufferLocksAndUnlocksWithoutADeviceBuffer)
{
    const size_t mark = Trace().size();
    Z4VertexBuffer buffer;
    EXPECT_TRUE(buffer.Create(0, 12, 1, 0));
    EXPECT_TRUE(buffer.Lock(false));
    EXPECT_FALSE(buffer.IsLocked());
    EXPECT_TRUE(buffer.Unlock());
    EXPECT_EQ(buffer.GetDeviceBuffer(), nullptr);
    EXPECT_TRUE(BufferLines(mark).empty());
}

TEST_F(Z4VertexBufferTest, ADynamicBufferIsMadeAgainAfterADeviceLoss)
{
    Z4VertexBuffer dynamic;
    ASSERT_TRUE(dynamic.Create(4, 16, 1, Z4VertexBuffer::kUsageDynamic));
    Z4VertexBuffer managed;
    ASSERT_TRUE(managed.Create(2, 4, 1, 0));
    ASSERT_TRUE(managed.Lock(false));
    const uint32_t word = 0x12345678;
    managed.SetVertex(1, &word);
    ASSERT_TRUE(managed.Unlock());
    // Left locked on purpose, so that the device is lost while this buffer is in use.
    ASSERT_TRUE(dynamic.Lock(false));
    RenderDevice::Present();

    const size_t mark = Trace().size();
    mpControl->LoseDevice(1);
    for (int frame = 0; frame < 3; ++frame)
        RenderDevice::Present();
    // Three frames have to be enough for the loss to be noticed and the reset to be done; the
    // checks below hold only after that.
    ASSERT_FALSE(RenderDevice::IsDeviceLost());
    // The reset found no default-pool object alive: the dynamic one was let go.
    EXPECT_EQ(dynamic.GetDeviceBuffer(), nullptr);
    EXPECT_FALSE(dynamic.IsLocked());
    EXPECT_NE(managed.GetDeviceBuffer(), nullptr);

    // Lock alone makes the device buffer again, from the size given to Create: 4 x 16 = 64 bytes.
    ASSERT_TRUE(dynamic.Lock(false));
    EXPECT_EQ(dynamic.GetMemorySize(), 64);
    ASSERT_TRUE(dynamic.Unlock());
    const std::vector<std::string> lines = BufferLines(mark);
    // The buffer locked at the loss is unlocked and let go before the reset.
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0].rfind("UnlockVertexBuffer", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("Reset", 0), 0u) << lines[1];
    EXPECT_EQ(lines[1].find("alive"), std::string::npos) << lines[1];
    // The full-screen quads rewrite their managed buffers after the reset.
    const auto created = std::find_if(lines.begin() + 2, lines.end(),
                                      [](const std::string& line) { return line.rfind("CreateVertexBuffer", 0) == 0; });
    // The lock after the creation is examined too, so a line must follow the one found.
    ASSERT_TRUE(created != lines.end() && created + 1 != lines.end());
    EXPECT_EQ(created->rfind("CreateVertexBuffer size=64 usage=0x208 default -> Ok", 0), 0u) << *created;
    EXPECT_NE((created + 1)->find("flags=0x2000 "), std::string::npos) << *(created + 1); // discard

    // The managed buffer kept its data.
    managed.SetComponent(0, 0, 1, VC::eVTypeFloat);
    uint32_t bits = 0;
    float second[2] = {};
    ASSERT_TRUE(managed.GetComponentValues(second, 4, 2, 0));
    std::memcpy(&bits, &second[1], 4);
    // Vertex 1 is compared as bits, since the word was never meant as a float value.
    EXPECT_EQ(bits, word);
}

TEST(Z4VertexArrayTest, SlotsBindToTheBuffersThatHaveTheirComponents)
{
    Z4VertexBuffer positions;
    positions.SetComponent(0, 0, 3, VC::eVTypeFloat);
    positions.SetComponent(2, 12, 3, VC::eVTypeS8);
    Z4VertexBuffer uvs;
    uvs.SetComponent(1, 0, 2, VC::eVTypeFloat);
    uvs.SetComponent(2, 8, 3, VC::eVTypeFloat); // overrides the normal slot
    // Stands in for an index buffer; the test compares just its address.
    auto* index = reinterpret_cast<Z4IndexBuffer*>(&uvs);

    Z4VertexArray array;
    array.AddVertexBuffer(&positions);
    array.AddVertexBuffer(&uvs);
    array.AddVertexBuffer(nullptr);
    array.SetIndexBuffer(index);
    EXPECT_EQ(array.GetVertexBuffer(0), &positions);
    EXPECT_EQ(array.GetVertexBuffer(1), &uvs);
    // Both buffers have slot 2, and the one added later wins.
    EXPECT_EQ(array.GetVertexBuffer(2), &uvs);
    EXPECT_EQ(array.GetVertexBuffer(3), nullptr);
    EXPECT_EQ(array.GetVertexBuffer(12), nullptr);

    // The copy holds its own pointers, so resetting the first array leaves it as it was.
    const Z4VertexArray copy(array);
    array.Reset();
    EXPECT_EQ(array.GetVertexBuffer(0), nullptr);
    EXPECT_EQ(array.GetIndexBuffer(), nullptr);
    EXPECT_EQ(copy.GetVertexBuffer(0), &positions);
    EXPECT_EQ(copy.GetIndexBuffer(), index);
}

} // namespace
