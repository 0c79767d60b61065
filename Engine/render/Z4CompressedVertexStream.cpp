/*
 * Unpacks bit-packed vertex data into floats. The vertices come in runs that share one scale and
 * one code width per component, and most kinds store each vertex as a delta to a running value, so
 * a stream can only be decoded from its start and in order. Run streams carry their header outside
 * the bits, while animation samples carry it inside. The ReadCompressed functions take the bytes
 * from a MetaStream into scratch memory and hand them to the matching decoder. A decoder answers
 * false when the bits run out or a width passes 32, and records written before that stay in the
 * output.
 */
#include "render/Z4CompressedVertexStream.h"

#include "core/BitBuffer.h"
#include "core/Quantize.h"
#include "core/TempArena.h"
#include "core/Vector.h"
#include "meta/MetaStream.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Z4CompressedVertex {

namespace {

// BitBuffer reads at most 32 bits at once; a wider field is no stream of ours.
constexpr uint32_t kMaxFieldBits = 32;

// stride is in bytes, so records may sit inside larger interleaved vertices. The product is made
// in 64 bits because index times stride can pass the 32-bit range.
float* Record(float* out, int32_t stride, int32_t index)
{
    return reinterpret_cast<float*>(reinterpret_cast<uint8_t*>(out) + int64_t(index) * stride);
}

void Write(float* record, const float* values, int n)
{
    std::memcpy(record, values, size_t(n) * sizeof(float));
}

// Strictly greater, so a stream whose last field ends exactly at its end is whole. The decoders
// read first and ask afterwards, always before writing the vertex.
bool PastEnd(const BitBuffer& bits)
{
    return bits.GetPosition() > bits.GetSize();
}

// A field width read from the stream; false when no field can be that wide.
bool ReadWidth(BitBuffer& bits, uint32_t widthBits, uint32_t& width)
{
    // The width is itself a number of widthBits bits, so the limit matters from 6 bits up: such a
    // field can say 63.
    width = bits.ReadBits(widthBits);
    return width <= kMaxFieldBits;
}

void Write3(float* record, const Vector3& v)
{
    const float values[3] = {v.x, v.y, v.z};
    Write(record, values, 3);
}

} // namespace

// Decodes count vertices into records stride bytes apart: three floats for normals and weights,
// two for texture coordinates. predicted matters for normals only; it holds two angles per vertex
// and may be null.
bool DecodeRunStream(RunStreamKind kind, const RunStreamHeader& header, BitBuffer& bits, const float* predicted,
                     float* out, int32_t stride, int32_t count)
{
    if (count <= 0)
        return true;
    // These widths come straight from the stream header and go into ReadBits below, so they are
    // held to the same limit as the widths read from the bits.
    if (header.mScaleBits > kMaxFieldBits || header.mXWidthBits > kMaxFieldBits
        || header.mYWidthBits > kMaxFieldBits || header.mRunBits > kMaxFieldBits)
        return false;

    // The previous vertex's coded values: angles, (u, v) or (w0, w1).
    float previous[2] = {header.mFirst[0], header.mFirst[1]};
    // Only two weights are coded and the third is what is missing to 1: 0.5 and 0.3 leave 0.2. For
    // the other kinds this array is not used.
    float weights[3] = {previous[0], previous[1], 1.0f - previous[0] - previous[1]};
    auto emit = [&](int32_t index) {
        float* record = Record(out, stride, index);
        switch (kind) {
        case RunStreamKind::eNormals: Write3(record, SphericalToVector3(previous[0], previous[1])); break;
        case RunStreamKind::eTexCoords: Write(record, previous, 2); break;
        case RunStreamKind::eWeights: Write(record, weights, 3); break;
        }
    };
    // The first vertex comes from the header alone and takes no bits, so a stream of one vertex
    // succeeds with an empty bit buffer.
    emit(0);

    int32_t written = 1;
    while (written < count) {
        float scale;
        if (bits.ReadBits(1) != 0)
            scale = DequantizeFloat(bits.ReadBits(header.mScaleBits), header.mScaleBits, header.mMin, header.mMax);
        else
            scale = bits.ReadFloat();
        uint32_t xWidth = 0;
        uint32_t yWidth = 0;
        if (!ReadWidth(bits, header.mXWidthBits, xWidth) || !ReadWidth(bits, header.mYWidthBits, yWidth))
            return false;
        const uint32_t run = bits.ReadBits(header.mRunBits);
        // Every run header takes at least its flag bit, so an endless list of
        // empty runs ends with the bits.
        if (PastEnd(bits))
            return false;
        // A run may promise more vertices than are left: with 8 of 10 written, a run of 5 yields 2
        // and ends the decoding.
        for (uint32_t i = 0; i < run && written < count; ++i, ++written) {
            float delta[2];
            switch (kind) {
            case RunStreamKind::eNormals: {
                // With the flag set the delta adds to the angles of the vertex before, otherwise
                // to this vertex's prediction. Without predictions the base is 0 and the delta is
                // the angles themselves. The flag precedes the delta in the bits.
                const bool relative = bits.ReadBits(1) != 0;
                DequantizeDelta2(bits, xWidth, yWidth, scale, delta);
                if (!relative) {
                    previous[0] = predicted != nullptr ? predicted[2 * written] : 0.0f;
                    previous[1] = predicted != nullptr ? predicted[2 * written + 1] : 0.0f;
                }
                previous[0] += delta[0];
                previous[1] += delta[1];
                break;
            }
            case RunStreamKind::eTexCoords:
                DequantizeDelta2(bits, xWidth, yWidth, scale, delta);
                previous[0] += delta[0];
                previous[1] += delta[1];
                break;
            case RunStreamKind::eWeights:
                // A set flag means the vertex repeats the weights before it, and no delta follows.
                if (bits.ReadBits(1) == 0) {
                    DequantizeDelta2(bits, xWidth, yWidth, scale, delta);
                    weights[0] += delta[0];
                    weights[1] += delta[1];
                    weights[2] = 1.0f - weights[0] - weights[1];
                }
                break;
            }
            // Asked before emit, so that a vertex put together from bits beyond the end is not
            // written.
            if (PastEnd(bits))
                return false;
            emit(written);
        }
    }
    return true;
}

namespace {

// A sample of vertex animation: its header (the scale width, a width for
// each component's code-width field, the run-length width, then min and
// max), then runs until count vertices are out. Each run: a scale flag (1:
// a quantised scale between min and max follows, 0: a raw float), the
// components' code widths, the run's vertex count. vertex(index, widths,
// scale) reads one vertex and writes it unless the bits have ended (then it
// answers false). False when the bits end first or a width is past 32.
template <int Components, class Vertex>
bool DecodeSampleRuns(BitBuffer& bits, int32_t count, Vertex vertex)
{
    if (count <= 0)
        return true;
    // The field sizes bound what follows: scaleBits and runBits are at most 15, so a run has at
    // most 32767 vertices, while a component's width field has up to 7 bits and can name a width
    // of 127. That is why only the component widths are checked.
    const uint32_t scaleBits = bits.ReadBits(4);
    uint32_t widthBits[Components];
    for (int c = 0; c < Components; ++c)
        widthBits[c] = bits.ReadBits(3);
    const uint32_t runBits = bits.ReadBits(4);
    const float min = bits.ReadFloat();
    const float max = bits.ReadFloat();
    // Unlike DecodeRunStream, no first vertex is given by the header; vertex 0 is read from the
    // bits like the others.
    int32_t written = 0;
    while (written < count) {
        const float scale = bits.ReadBits(1) != 0 ? DequantizeFloat(bits.ReadBits(scaleBits), int(scaleBits), min, max)
                                                  : bits.ReadFloat();
        uint32_t widths[Components];
        for (int c = 0; c < Components; ++c) {
            if (!ReadWidth(bits, widthBits[c], widths[c]))
                return false;
        }
        const uint32_t run = bits.ReadBits(runBits);
        // Every run header takes at least its flag bit, so an endless list
        // of empty runs ends with the bits.
        if (PastEnd(bits))
            return false;
        for (uint32_t i = 0; i < run && written < count; ++i, ++written) {
            if (!vertex(written, widths, scale))
                return false;
        }
    }
    return true;
}

// A vector too short to have a direction is passed through as it is, which avoids dividing by a
// length near zero.
void NormalizeTo(float* out, const float v[3])
{
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    for (int c = 0; c < 3; ++c)
        out[c] = length < kMathZeroLength ? v[c] : v[c] / length;
}

} // namespace

bool DecodePositionSample(BitBuffer& bits, float* out, int32_t stride, int32_t count)
{
    // The running position starts at the origin, so the first coded delta is the first position
    // itself.
    float position[3] = {};
    return DecodeSampleRuns<3>(bits, count, [&](int32_t index, const uint32_t* widths, float scale) {
        // A repeat leaves the running position, the vertex before's.
        if (bits.ReadBits(1) == 0) {
            float delta[3];
            DequantizeDelta3(bits, widths, scale, delta);
            for (int c = 0; c < 3; ++c)
                position[c] += delta[c];
        }
        if (PastEnd(bits))
            return false;
        Write(Record(out, stride, index), position, 3);
        return true;
    });
}

// Both arrays are packed, three floats per vertex, and previous must cover count vertices. Each
// delta adds to the same vertex's position in the previous sample.
bool DecodePositionDeltaSample(BitBuffer& bits, const float* previous, float* out, int32_t count)
{
    // The previous position of the last coded vertex, and its output.
    float base[3] = {};
    float output[3] = {};
    return DecodeSampleRuns<3>(bits, count, [&](int32_t index, const uint32_t* widths, float scale) {
        const float* p = previous + 3 * index;
        const float dx = p[0] - base[0], dy = p[1] - base[1], dz = p[2] - base[2];
        // No flag tells a repeat: a vertex whose previous position is within 0.0001 of the last
        // coded one takes no bits and gets the same output. With previous x of 1, 1.00005 and
        // 1.00012, the second repeats the first and the third is coded. The test decides how many
        // bits are read, so changing the threshold or the arithmetic would misplace everything
        // after it.
        if (dx * dx + dy * dy + dz * dz >= 1e-8f) {
            float delta[3];
            DequantizeDelta3(bits, widths, scale, delta);
            for (int c = 0; c < 3; ++c) {
                // base moves only when a vertex is coded, so a row of tiny steps is measured from
                // the last coded vertex and not from its neighbour.
                base[c] = p[c];
                output[c] = p[c] + delta[c];
            }
        }
        if (PastEnd(bits))
            return false;
        Write(out + 3 * index, output, 3);
        return true;
    });
}

bool DecodeNormalSample(BitBuffer& bits, float* out, int32_t count)
{
    // The deltas add up as angles, starting from 0 and 0, and become a vector only on output.
    // There is no repeat flag in this form.
    float angles[2] = {};
    return DecodeSampleRuns<2>(bits, count, [&](int32_t index, const uint32_t* widths, float scale) {
        float delta[2];
        DequantizeDelta2(bits, widths[0], widths[1], scale, delta);
        angles[0] += delta[0];
        angles[1] += delta[1];
        if (PastEnd(bits))
            return false;
        Write3(out + 3 * index, SphericalToVector3(angles[0], angles[1]));
        return true;
    });
}

// Each vertex starts from its own normal in the previous sample, so nothing carries over between
// vertices. The sum is no longer of unit length and is normalised before it is written.
bool DecodeNormalDeltaSample(BitBuffer& bits, const float* previous, float* out, int32_t count)
{
    return DecodeSampleRuns<3>(bits, count, [&](int32_t index, const uint32_t* widths, float scale) {
        float v[3];
        DequantizeDelta3(bits, widths, scale, v);
        for (int c = 0; c < 3; ++c)
            v[c] += previous[3 * index + c];
        if (PastEnd(bits))
            return false;
        NormalizeTo(out + 3 * index, v);
        return true;
    });
}

// Reads x and then y, in stream order, as separate statements; the order of two reads inside one
// call's arguments would be unspecified.
void DequantizeDelta2(BitBuffer& bits, uint32_t xWidth, uint32_t yWidth, float scale, float out[2])
{
    out[0] = DequantizeSymmetric(bits.ReadBits(xWidth), int(xWidth), scale);
    out[1] = DequantizeSymmetric(bits.ReadBits(yWidth), int(yWidth), scale);
}

void DequantizeDelta3(BitBuffer& bits, const uint32_t widths[3], float scale, float out[3])
{
    for (int c = 0; c < 3; ++c)
        out[c] = DequantizeSymmetric(bits.ReadBits(widths[c]), int(widths[c]), scale);
}

// Reads a field of up to 32 bits at any bit offset, low bits first. An offset of 28 with 8 bits
// takes the top 4 bits of word 0 as the low half and the bottom 4 of word 1 as the high half.
// Words past wordCount count as 0, so a field beyond the end gives 0 instead of reading outside
// the array.
uint32_t ReadBitField(const uint32_t* words, uint32_t wordCount, uint32_t bitOffset, uint32_t bits)
{
    if (words == nullptr || bits == 0)
        return 0;
    bits = std::min<uint32_t>(bits, 32);
    const uint32_t word = bitOffset / 32;
    // At most 31, so shift and field together stay within 63 bits and two words are enough.
    const uint32_t shift = bitOffset % 32;
    // Two words at most: the field's first and the one it runs into.
    uint64_t pair = 0;
    if (word < wordCount)
        pair = words[word];
    if (word + 1 < wordCount)
        pair |= uint64_t(words[word + 1]) << 32;
    const uint64_t mask = bits == 32 ? 0xFFFFFFFFull : (1ull << bits) - 1;
    return uint32_t(pair >> shift & mask);
}

// The identity order: entry i holds i, and nothing is written for a count of 0 or less.
void FillOrderTable(uint32_t* table, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        table[i] = uint32_t(i);
}

// Bits 0 to 6 hold x, 7 to 13 hold y, and bit 14 holds the sign of z; higher bits are ignored. z
// follows from unit length.
void DecodePackedNormal(uint32_t value, float out[3])
{
    out[0] = DequantizeFloatMinMax(value & 0x7F, 7, -1.0f, 1.0f);
    out[1] = DequantizeFloatMinMax(value >> 7 & 0x7F, 7, -1.0f, 1.0f);
    // Quantised x and y can lie outside the unit circle: 0.8 and 0.8 leave -0.28, which the max
    // turns into 0 before the root would give NaN.
    out[2] = std::sqrt(std::max(0.0f, 1.0f - out[0] * out[0] - out[1] * out[1]));
    if (value & 0x4000)
        out[2] = -out[2];
}

} // namespace Z4CompressedVertex

namespace {

using namespace Z4CompressedVertex;

// Copies the raw bytes into value, so T must be a plain type whose layout matches the stream. A
// short read gives false.
template <class T>
bool ReadValue(MetaStream& stream, T& value)
{
    return stream.ReadBytes(&value, int(sizeof(T))) == int(sizeof(T));
}

// The 32-bit byte count and the bytes, into scratch memory for decode.
template <class Decode>
bool ReadBitsAndDecode(MetaStream& stream, Decode decode)
{
    uint32_t size = 0;
    // The count is compared with what the stream still has before memory is taken for it, so a
    // damaged count cannot cause a huge allocation.
    if (!ReadValue(stream, size) || int64_t(size) > stream.BytesLeft())
        return false;
    TempBuffer scratch(size);
    // The whole block leaves the stream here, so on success the stream stands behind it even if
    // decode does not use every bit. An empty block is passed on as well, since decode may need no
    // bits.
    if (size > 0 && (scratch.GetData() == nullptr || stream.ReadBytes(scratch.GetData(), int(size)) != int(size)))
        return false;
    BitBuffer bits;
    bits.SetBuffer(scratch.GetData(), size);
    return decode(bits);
}

bool ReadRunStream(MetaStream& stream, RunStreamKind kind, const float* predicted, float* out, int32_t stride,
                   int32_t count)
{
    RunStreamHeader header;
    // The order of these reads is the layout of the stream; || goes left to right and stops at the
    // first failure.
    if (!ReadValue(stream, header.mScaleBits) || !ReadValue(stream, header.mXWidthBits)
        || !ReadValue(stream, header.mYWidthBits) || !ReadValue(stream, header.mRunBits)
        || !ReadValue(stream, header.mMin) || !ReadValue(stream, header.mMax) || !ReadValue(stream, header.mFirst[0])
        || !ReadValue(stream, header.mFirst[1]))
        return false;
    return ReadBitsAndDecode(stream, [&](BitBuffer& bits) {
        return DecodeRunStream(kind, header, bits, predicted, out, stride, count);
    });
}

} // namespace

// Nothing but the byte count precedes the bits here, as the sample's header is part of them.
bool ReadCompressedPositions(MetaStream& stream, float* out, int32_t stride, int32_t count)
{
    return ReadBitsAndDecode(stream,
                             [&](BitBuffer& bits) { return DecodePositionSample(bits, out, stride, count); });
}

// predictedAngles holds two angles per vertex, starting with vertex 0 although that one comes from
// the header, or is null to predict zeros.
bool ReadCompressedNormals(MetaStream& stream, const float* predictedAngles, float* out, int32_t stride,
                           int32_t count)
{
    return ReadRunStream(stream, RunStreamKind::eNormals, predictedAngles, out, stride, count);
}

bool ReadCompressedTexCoords(MetaStream& stream, float* out, int32_t stride, int32_t count)
{
    return ReadRunStream(stream, RunStreamKind::eTexCoords, nullptr, out, stride, count);
}

// Writes three floats per record, the last one derived, so stride must leave room for 12 bytes.
bool ReadCompressedWeights(MetaStream& stream, float* out, int32_t stride, int32_t count)
{
    return ReadRunStream(stream, RunStreamKind::eWeights, nullptr, out, stride, count);
}
