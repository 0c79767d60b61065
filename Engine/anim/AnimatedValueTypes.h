// What the animated value classes need to know of each numeric and geometric
// value type: its constructed value (the value of a new key), the values an
// evaluation without keys writes, and the fewest bytes one value takes in a
// stream (to check key counts against the bytes left).
#pragma once

#include "core/Color.h"
#include "core/Quaternion.h"
#include "core/Transform.h"
#include "core/Vector.h"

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
