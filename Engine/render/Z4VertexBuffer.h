// Z4VertexBuffer: one stream of vertices, its layout of up to 12 attribute
// components and the device buffer that holds them. Z4VertexArray binds the
// attribute slots to buffers. Both let go of what a device reset destroys and
// make it again when next used.
//
// Main thread only.
#pragma once

#include "core/SArray.h"
#include "meta/Flags.h"
#include "platform/gfx/GfxDevice.h"
#include "render/Z4RenderResource.h"
#include "render/Z4VertexArrayEffectData.h"

#include <cstdint>
#include <vector>

class MetaStream;
struct Vector3;

class Z4IndexBuffer;

struct Z4VertexComponent {
    enum Type : int32_t {
        eVTypeNone = 0,
        eVTypeFloat = 1,
        eVTypeS8 = 2,
        eVTypeU8 = 3,
        eVTypeS16 = 4,
        eVTypeU16 = 5,
        // One 32-bit word of three signed normalised values: x in bits 0-10,
        // y in 11-21, z in 22-31. Stored files use it without a name.
        eVTypePacked = 6,
    };

    uint32_t mOffset = 0;
    uint32_t mCount = 0;
    int32_t mType = eVTypeNone;

    // Bytes of count values of a type; 0 for none and for unknown types.
    static uint32_t ByteSize(int32_t type, uint32_t count);
    // A stored value as a float; unknown types give 0.
    static float DecodeValue(int32_t type, const void* value);
    // The value against the scale, in the type's range; unknown types write
    // nothing.
    static void EncodeValue(int32_t type, float value, float scale, void* out);
    // Three values against their scales in one packed word.
    static uint32_t EncodePacked(const float values[3], const float scales[3]);
    // The packed word's three values, the encoder's inverse.
    static void DecodePacked(uint32_t word, float values[3]);
};

class Z4VertexBuffer : public Z4RenderResource {
public:
    static constexpr int32_t kMaxComponents = 12;
    static constexpr int32_t kUsageDynamic = 1;
    // Twelve components of at most four floats: a compressed stream, which
    // does not store its vertices' bytes, is refused a wider vertex.
    static constexpr int32_t kMaxVertexSize = kMaxComponents * 16;
    // "mFlags": the stored vertex data are compressed.
    static constexpr uint32_t kFlagCompressed = 0x1;

    Z4VertexBuffer() = default;
    ~Z4VertexBuffer() override;

    // Sets the members and makes the device buffer; the old one goes first.
    bool Create(int32_t numVerts, int32_t vertSize, int32_t type, int32_t usage);
    // The component's byte size.
    uint32_t SetComponent(int32_t slot, uint32_t offset, uint32_t count, int32_t type);
    bool Lock(bool readOnly);
    bool Unlock();
    // Copies one whole vertex into the locked data; an index outside the
    // buffer is ignored.
    void SetVertex(int32_t index, const void* data);
    // Decodes one slot of the first min(vertices, maxVerts) vertices into
    // floats, rows outStride bytes apart; true when something was decoded.
    bool GetComponentValues(float* out, int32_t outStride, int32_t maxVerts, int32_t slot);

    // The vertex data that follow the members in a mesh file, raw. Reading
    // makes the device buffer, turning component types the device lacks into
    // the ones it takes in their place (RenderDevice::mVertexComponentFormat),
    // which moves later components and widens the vertex.
    bool SerializeData(MetaStream& stream);
    // The streams of one attribute, compressed or raw. values, when given,
    // receives three floats per vertex (two for texture coordinates): what
    // is written and, for positions and normals, what is read. Normals read
    // compressed are coded against predicted angles, two per vertex.
    bool SerializePositions(MetaStream& stream, std::vector<float>* values);
    bool SerializeNormals(MetaStream& stream, std::vector<float>* values, const float* predictedAngles);
    bool SerializeTexCoords(MetaStream& stream, std::vector<float>* values);
    bool SerializeWeights(MetaStream& stream);

    // Conversions for building buffers. The copies need both buffers locked
    // and stop at the smaller buffer; the fills need this one locked.
    void CopyComponents(const Z4VertexBuffer& other);
    void CopyVertices(const Z4VertexBuffer& other, int32_t count);
    // One vertex into every vertex.
    void Fill(const void* vertex);
    // All vertices at once.
    void SetAll(const void* data);
    // Stored compressed only when asked and with 32 vertices or more.
    void SetCompressed(bool compressed);

    // Conversions of this buffer's stored vertex data into another buffer.
    // Each reads the data whole from the stream as this buffer's members
    // describe them (a compressed stream decoded by the reader its "mType"
    // names, its values at the start of each vertex) and writes one record
    // per vertex into target's locked data, at offset inside each of
    // target's vertices, as far as target has room. True when every vertex
    // was written. A stored vertex too small for what an operation reads is
    // refused with a message; a record wider than target's vertex writes
    // nothing.
    //
    // Each vertex's bytes, records stride bytes apart.
    bool Interleave(MetaStream& stream, Z4VertexBuffer& target, uint32_t offset, int32_t stride);
    // Three floats as three S16 values relative to the box's centre:
    // trunc((v - c) * 61440 / (hi - lo)). A flat axis gives 0.
    bool PositionsToS16(MetaStream& stream, const Vector3& lo, const Vector3& hi, Z4VertexBuffer& target,
                        uint32_t offset);
    // The first byte as a float, byte * 0.25.
    bool BytesToFloats(MetaStream& stream, Z4VertexBuffer& target, uint32_t offset);
    // Every whole 32-bit word of the vertex.
    bool CopyWords(MetaStream& stream, Z4VertexBuffer& target, uint32_t offset);
    // (float, word, word) to (float, word): the second word is dropped.
    bool ValueTriplesToPairs(MetaStream& stream, Z4VertexBuffer& target, uint32_t offset);
    // One float as the alpha of a white colour word (alpha in the top byte).
    bool FloatsToColors(MetaStream& stream, Z4VertexBuffer& target, uint32_t offset);
    // Two floats as S16 against their largest magnitudes over the stream (at
    // least 1), which become this buffer's first two scales.
    bool TexCoordsToS16(MetaStream& stream, Z4VertexBuffer& target, uint32_t offset);
    // Three floats as S8.
    bool NormalsToS8(MetaStream& stream, Z4VertexBuffer& target, uint32_t offset);
    // The scales the conversions found; 1 until one sets them.
    float GetScale(int32_t index) const { return index >= 0 && index < 4 ? mScales[index] : 1.0f; }

    bool IsCompressed() const { return mFlags.Has(kFlagCompressed); }
    bool IsDynamic() const { return mUsage == kUsageDynamic; }
    bool IsLocked() const { return mbLocked; }
    void* GetLockedData() const { return mpLockedData; }
    const Gfx::VertexBufferPtr& GetDeviceBuffer() const { return mpBuffer; }

    void ReleaseDeviceBuffer();
    // Only a dynamic buffer loses its device buffer: the next lock makes it
    // again. Static ones live in the managed pool.
    void ReleaseDeviceObjects() override;

    int32_t mNumVerts = 0;
    int32_t mVertSize = 0;
    int32_t mType = 0;
    Flags mFlags;
    int32_t mUsage = 0;
    SArray<Z4VertexComponent, kMaxComponents> mComponents;

private:
    enum class Attribute { ePositions, eNormals, eTexCoords, eWeights };

    bool CreateDeviceBuffer();
    bool SerializeAttribute(MetaStream& stream, Attribute attribute, std::vector<float>* values,
                            const float* predictedAngles);
    bool ReadCompressed(MetaStream& stream, Attribute attribute, std::vector<float>* values,
                        const float* predictedAngles);
    // False, with a message, when the stream cannot hold this many
    // compressed vertices or they do not fit the vertex.
    bool CompressedFits(MetaStream& stream, Attribute attribute);
    // The bytes of the stored vertex data as rows of mVertSize bytes: 0
    // with nothing to read, -1 (with a message) when the stream cannot hold
    // them or a row is narrower than recordBytes.
    int64_t StoredRowBytes(MetaStream& stream, const char* operation, uint32_t recordBytes);
    // Compressed values go to the start of their rows, the rest is zero.
    bool ReadStoredRows(MetaStream& stream, uint8_t* rows, int64_t bytes);
    template <class Prepare, class Row>
    bool ConvertInto(MetaStream& stream, const char* operation, Z4VertexBuffer& target, uint32_t offset,
                     int64_t stride, uint32_t readBytes, uint32_t writeBytes, Prepare prepare, Row row);
    // Reads the stored bytes whole into scratch memory and hands the first
    // floats of each vertex to values on the way into the vertex data.
    bool ReadRawKeeping(MetaStream& stream, std::vector<float>* values, int32_t floats);

    Gfx::VertexBufferPtr mpBuffer;
    bool mbLocked = false;
    void* mpLockedData = nullptr;
    float mScales[4] = {1.0f, 1.0f, 1.0f, 1.0f};
};

class Z4VertexArray : public Z4RenderResource {
public:
    static constexpr int32_t kSlotCount = Z4VertexBuffer::kMaxComponents;

    Z4VertexArray() = default;
    // The bindings are copied; the per-effect records start empty.
    Z4VertexArray(const Z4VertexArray& other);
    Z4VertexArray& operator=(const Z4VertexArray&) = delete;
    ~Z4VertexArray() override;

    // Binds every slot the buffer has a component for; null changes nothing.
    void AddVertexBuffer(Z4VertexBuffer* buffer);
    void SetIndexBuffer(Z4IndexBuffer* buffer);
    // Every slot and the index buffer unbound.
    void Reset();
    void ReleaseDeviceObjects() override;

    Z4VertexBuffer* GetVertexBuffer(int32_t slot) const;
    Z4IndexBuffer* GetIndexBuffer() const { return mpIndexBuffer; }

    // The first record of the back end with these stream flags; null when
    // there is none.
    Z4VertexArrayEffectData* FindEffectData(const Symbol& classSymbol, uint32_t streamFlags);
    // Takes the record over; it goes after the records of equal stream flags.
    void AddEffectData(Z4VertexArrayEffectData* record);
    int32_t GetEffectDataCount() const;

private:
    // The per-effect vertex input depends on the bindings and on device
    // objects: every change of either deletes the records.
    void ClearEffectData();

    Z4VertexBuffer* mpVertexBuffers[kSlotCount] = {};
    Z4IndexBuffer* mpIndexBuffer = nullptr;
    Z4VertexArrayEffectDataSet mEffectData;
};
