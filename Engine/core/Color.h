// The engine's RGBA colour (floats, nominally in [0, 1]) with its gamma
// conversions, packing and the NTSC broadcast-safe correction.
#pragma once

#include <cstdint>
#include <new>

struct Color {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;

    constexpr Color() = default;
    constexpr Color(float cr, float cg, float cb, float ca) : r(cr), g(cg), b(cb), a(ca) {}

    constexpr bool operator==(const Color& o) const = default;

    // Alpha is left as it is by both.
    void GammaToLinear();
    void LinearToGamma();
    // Scales r, g and b down together so the largest is 1; alpha capped at 1.
    void Clamp();
    // Alpha in bits 24-31, blue 16-23, green 8-15, red 0-7.
    uint32_t ToPacked() const;
    bool IsValid() const;
    // 0 when (r, g, b) is broadcast-safe; else the composite that is out of range.
    static float BroadcastSafeExcess(float r, float g, float b);
    void MakeBroadcastSafe();
};

template <class T>
struct ContainerElement;

// A colour that a container makes without a value (a new array element, an
// element set from nothing) is opaque black.
template <>
struct ContainerElement<Color> {
    static constexpr Color kDefault{0.0f, 0.0f, 0.0f, 1.0f};

    static void ConstructAt(Color* slot, const void* value)
    {
        ::new (static_cast<void*>(slot)) Color(value ? *static_cast<const Color*>(value) : kDefault);
    }
    static void Assign(Color& slot, const void* value) { slot = value ? *static_cast<const Color*>(value) : kDefault; }
    static Color Make(const void* value) { return value ? *static_cast<const Color*>(value) : kDefault; }
};
