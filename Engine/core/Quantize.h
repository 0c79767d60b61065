// Bit-level quantisation of floats and of vectors inside a box, as the stored
// compressed data packs them.
#pragma once

#include "core/Vector.h"

#include <cstdint>

// Finite with a magnitude below 1e30.
bool IsFloatValid(float x);
// 0 for an invalid x; bounds in the wrong order are swapped; max = min gives 0.
uint32_t QuantizeFloatMinMax(float x, int bits, float min, float max);
float DequantizeFloatMinMax(uint32_t value, int bits, float min, float max);
// The compressed streams' form, bounds as given: the all-ones code gives max
// (so does width 0), 0 gives min, others the linear value held between the
// bounds.
float DequantizeFloat(uint32_t value, int bits, float min, float max);
// A code of n bits as a delta in [-scale, scale]; width 0 gives 0.
float DequantizeSymmetric(uint32_t value, int bits, float scale);
// A key-time step: in [-scale, scale] when relative, else in [0, scale];
// width 0 gives 0.
float DequantizeDelta(uint32_t value, int bits, float scale, bool relative);
// A code as a fraction of max (the width taken modulo 32): the all-ones
// code gives max (so does width 0), 0 gives 0.
float DequantizeUnsigned(uint32_t value, int bits, float max);
// The writers' inverse of DequantizeFloat: the smallest code that reads back
// at or above v.
uint32_t QuantizeFloat(float v, int bits, float min, float max);
// A code as a fraction of scale: the full mask (compared before masking)
// gives scale exactly, 0 gives 0.
float DequantizeFloatToScale(uint32_t value, uint32_t bits, float scale);
// The low 16 bits as a two's-complement integer over 2^fractionBits.
float FixedToFloat16(uint32_t bits, int fractionBits);

// The caller keeps v inside [min, max]; a box side of size 0 or less gives 0.
// x bits 0-15, y bits 16-31.
uint32_t QuantizeVector2_16_16(const Vector2& v, const Vector2& min, const Vector2& max);
Vector2 DequantizeVector2_16_16(uint32_t bits, const Vector2& min, const Vector2& max);
// x bits 0-9, y bits 10-20, z bits 21-31.
uint32_t QuantizeVector3_10_11_11(const Vector3& v, const Vector3& min, const Vector3& max);
Vector3 DequantizeVector3_10_11_11(uint32_t bits, const Vector3& min, const Vector3& max);
// x bits 0-7, y bits 8-15, z bits 16-23.
uint32_t QuantizeVector3_8_8_8(const Vector3& v, const Vector3& min, const Vector3& max);
Vector3 DequantizeVector3_8_8_8(uint32_t bits, const Vector3& min, const Vector3& max);
// x bits 0-4, y bits 5-10, z bits 11-15.
uint32_t QuantizeVector3_5_6_5(const Vector3& v, const Vector3& min, const Vector3& max);
Vector3 DequantizeVector3_5_6_5(uint32_t bits, const Vector3& min, const Vector3& max);
