// The compressed vertex streams of mesh files: positions, normal-like
// directions, texture coordinates and blend weights, each decoded straight
// into vertex data (one record of floats per vertex, records a stride apart).
// The engine only reads them.
//
// Every decoder stops at the vertex count it is given and reports false when
// the stream ends, or holds a field wider than 32 bits, before all vertices
// are decoded; the vertices decoded so far stay written.
#pragma once

#include <cstdint>

class BitBuffer;
class MetaStream;

namespace Z4CompressedVertex {

// The stored header of the run-coded streams (normals, texture coordinates,
// weights): four widths, the bounds of quantized run scales and the first
// vertex's two values.
struct RunStreamHeader {
    uint8_t mScaleBits = 0;
    uint8_t mXWidthBits = 0;
    uint8_t mYWidthBits = 0;
    uint8_t mRunBits = 0;
    float mMin = 0.0f;
    float mMax = 0.0f;
    float mFirst[2] = {};
};

enum class RunStreamKind {
    // Two angles per vertex, relative to the previous vertex or to the
    // vertex's predicted angles; three floats out.
    eNormals,
    eTexCoords,
    // w0 and w1 coded, w2 = 1 - w0 - w1; three floats out.
    eWeights,
};

// Decodes count vertices: the first from the header, the rest from the bits.
// predicted holds two angles per vertex (normals only).
bool DecodeRunStream(RunStreamKind kind, const RunStreamHeader& header, BitBuffer& bits, const float* predicted,
                     float* out, int32_t stride, int32_t count);

// An absolute position sample: a 17-bit header (scale, x, y, z code-width
// and run widths), min and max, then runs of vertices that either repeat
// the one before or move the running position by three deltas.
bool DecodePositionSample(BitBuffer& bits, float* out, int32_t stride, int32_t count);

// The later samples of vertex animation, coded as deltas from the sample
// before (previous, count vertices): positions (vertices that shared a
// position in the previous sample are coded once, by the first of them) and
// normals (renormalised). An absolute normal sample codes two running
// angles per vertex. Same header and runs as the position sample; the
// absolute normals' header has two code-width widths.
bool DecodePositionDeltaSample(BitBuffer& bits, const float* previous, float* out, int32_t count);
bool DecodeNormalSample(BitBuffer& bits, float* out, int32_t count);
bool DecodeNormalDeltaSample(BitBuffer& bits, const float* previous, float* out, int32_t count);

// Deltas in [-scale, scale]: one field per value, read in order, each of
// its own width (0 reads nothing and gives 0).
void DequantizeDelta2(BitBuffer& bits, uint32_t xWidth, uint32_t yWidth, float scale, float out[2]);
void DequantizeDelta3(BitBuffer& bits, const uint32_t widths[3], float scale, float out[3]);

// bits (up to 32) at a bit offset in an array of 32-bit words: bit k is bit
// k mod 32 of word k / 32, so a field may run into the next word. Bits past
// the array read as 0.
uint32_t ReadBitField(const uint32_t* words, uint32_t wordCount, uint32_t bitOffset, uint32_t bits);

// The identity order 0, 1, 2, ... in which the texture-coordinate stream
// fills its vertices.
void FillOrderTable(uint32_t* table, int32_t count);

// A 15-bit normal: x in bits 0-6 and y in bits 7-13 over [-1, 1], z the
// rest of the unit length, negative when bit 14 is set.
void DecodePackedNormal(uint32_t value, float out[3]);

} // namespace Z4CompressedVertex

// The stream readers of mesh files: the stored header (run-coded streams), a
// 32-bit byte count and that many bytes of bits.
bool ReadCompressedPositions(MetaStream& stream, float* out, int32_t stride, int32_t count);
bool ReadCompressedNormals(MetaStream& stream, const float* predictedAngles, float* out, int32_t stride,
                           int32_t count);
bool ReadCompressedTexCoords(MetaStream& stream, float* out, int32_t stride, int32_t count);
bool ReadCompressedWeights(MetaStream& stream, float* out, int32_t stride, int32_t count);
