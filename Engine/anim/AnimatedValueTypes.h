// What the animated value classes need to know of each numeric and geometric
// value type: its constructed value (the value of a new key), the values an
// evaluation without keys writes, and the fewest bytes one value takes in a
// stream (to check key counts against the bytes left).
#pragma once

#include "anim/AnimOrChore.h"
#include "anim/PhonemeKey.h"
#include "anim/ScriptEnum.h"
#include "core/Color.h"
#include "core/Quaternion.h"
#include "core/Transform.h"
#include "core/String.h"
#include "core/Vector.h"
#include "meta/Handle.h"
#include "render/Z4VertexSample.h"

#include <cstdint>

template <class T>
struct AnimatedValueType;

template <>
struct AnimatedValueType<bool> {
    static constexpr bool Default() { return false; }
    static constexpr bool Empty() { return false; }
    static constexpr bool EmptyAdditive() { return false; }
    static constexpr uint32_t kMinStoredSize = 1;
};

template <>
struct AnimatedValueType<int> {
    static constexpr int Default() { return 0; }
    static constexpr int Empty() { return 0; }
    static constexpr int EmptyAdditive() { return 0; }
    static constexpr uint32_t kMinStoredSize = 4;
};

template <>
struct AnimatedValueType<float> {
    static constexpr float Default() { return 0.0f; }
    static constexpr float Empty() { return 0.0f; }
    static constexpr float EmptyAdditive() { return 0.0f; }
    static constexpr uint32_t kMinStoredSize = 4;
};

template <>
struct AnimatedValueType<Color> {
    static constexpr Color Default() { return {0.0f, 0.0f, 0.0f, 1.0f}; }
    // Not the default: an evaluation without keys gives transparent black.
    static constexpr Color Empty() { return {0.0f, 0.0f, 0.0f, 0.0f}; }
    static constexpr Color EmptyAdditive() { return {0.0f, 0.0f, 0.0f, 0.0f}; }
    static constexpr uint32_t kMinStoredSize = 16;
};

template <>
struct AnimatedValueType<Vector3> {
    static constexpr Vector3 Default() { return {0.0f, 0.0f, 0.0f}; }
    static constexpr Vector3 Empty() { return {0.0f, 0.0f, 0.0f}; }
    static constexpr Vector3 EmptyAdditive() { return {0.0f, 0.0f, 0.0f}; }
    static constexpr uint32_t kMinStoredSize = 12;
};

template <>
struct AnimatedValueType<Polar> {
    static constexpr Polar Default() { return {1.0f, 0.0f, 0.0f}; }
    static constexpr Polar Empty() { return {0.0f, 0.0f, 0.0f}; }
    static constexpr Polar EmptyAdditive() { return {0.0f, 0.0f, 0.0f}; }
    static constexpr uint32_t kMinStoredSize = 12;
};

template <>
struct AnimatedValueType<Quaternion> {
    static constexpr Quaternion Default() { return {0.0f, 0.0f, 0.0f, 1.0f}; }
    static constexpr Quaternion Empty() { return {0.0f, 0.0f, 0.0f, 0.0f}; }
    static constexpr Quaternion EmptyAdditive() { return {0.0f, 0.0f, 0.0f, 1.0f}; }
    static constexpr uint32_t kMinStoredSize = 16;
};

template <>
struct AnimatedValueType<Transform> {
    static constexpr Transform Default() { return {}; }
    static constexpr Transform Empty() { return {Quaternion(0.0f, 0.0f, 0.0f, 0.0f), Vector3()}; }
    static constexpr Transform EmptyAdditive() { return {}; }
    static constexpr uint32_t kMinStoredSize = 28;
};

// The types without arithmetic: their default is also what an evaluation
// without keys writes, in both parts.
template <class T>
struct AnimatedSwitchedValueType {
    static T Default() { return T(); }
    static T Empty() { return T(); }
    static T EmptyAdditive() { return T(); }
};

// A text: its 4-byte length.
template <>
struct AnimatedValueType<String> : AnimatedSwitchedValueType<String> {
    static constexpr uint32_t kMinStoredSize = 4;
};

// Its one String member.
template <>
struct AnimatedValueType<ScriptEnum> : AnimatedSwitchedValueType<ScriptEnum> {
    static constexpr uint32_t kMinStoredSize = 4;
};

// The phoneme's 8-byte hash and debug-text length, then four floats.
template <>
struct AnimatedValueType<PhonemeKey> : AnimatedSwitchedValueType<PhonemeKey> {
    static constexpr uint32_t kMinStoredSize = 12 + 16;
};

// Two handles, each a resource name.
template <>
struct AnimatedValueType<AnimOrChore> : AnimatedSwitchedValueType<AnimOrChore> {
    static constexpr uint32_t kMinStoredSize = 8;
};

// The resource name.
template <class R>
struct AnimatedValueType<Handle<R>> : AnimatedSwitchedValueType<Handle<R>> {
    static constexpr uint32_t kMinStoredSize = 4;
};

// The vertex count and the bytes per vertex; no keys: no block.
template <class D, class A>
struct AnimatedValueType<Z4VertexBufferSample<D, A>> : AnimatedSwitchedValueType<Z4VertexBufferSample<D, A>> {
    static constexpr uint32_t kMinStoredSize = 8;
};
