// The small vector value types of 3D math (32-bit floats, fields in stored
// order, no virtuals: their memory is written to streams as raw floats) and
// the spherical coordinates built on them.
#pragma once

#include <cmath>

// Lengths below this count as zero throughout the math code.
inline constexpr float kMathZeroLength = 1e-20f;

struct Vector2 {
    float x = 0.0f;
    float y = 0.0f;

    constexpr Vector2() = default;
    constexpr Vector2(float vx, float vy) : x(vx), y(vy) {}

    constexpr Vector2 operator+(const Vector2& o) const { return {x + o.x, y + o.y}; }
    constexpr Vector2 operator-(const Vector2& o) const { return {x - o.x, y - o.y}; }
    constexpr Vector2 operator*(float s) const { return {x * s, y * s}; }
    constexpr bool operator==(const Vector2& o) const = default;
};

struct Vector3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    constexpr Vector3() = default;
    constexpr Vector3(float vx, float vy, float vz) : x(vx), y(vy), z(vz) {}

    constexpr Vector3 operator+(const Vector3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    constexpr Vector3 operator-(const Vector3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    constexpr Vector3 operator-() const { return {-x, -y, -z}; }
    constexpr Vector3 operator*(float s) const { return {x * s, y * s, z * s}; }
    constexpr Vector3 operator/(float s) const { return {x / s, y / s, z / s}; }
    constexpr Vector3& operator+=(const Vector3& o) { x += o.x; y += o.y; z += o.z; return *this; }
    constexpr Vector3& operator-=(const Vector3& o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
    constexpr Vector3& operator*=(float s) { x *= s; y *= s; z *= s; return *this; }
    constexpr bool operator==(const Vector3& o) const = default;

    float& operator[](int axis) { return (&x)[axis]; }
    float operator[](int axis) const { return (&x)[axis]; }

    constexpr float LengthSquared() const { return x * x + y * y + z * z; }
    float Length() const { return std::sqrt(LengthSquared()); }
    // Divides by the length; a length below kMathZeroLength leaves the vector as it is.
    void Normalize();
    Vector3 Normalized() const;

    static constexpr float Dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
    static constexpr Vector3 Cross(const Vector3& a, const Vector3& b)
    {
        return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    }
    static float Distance(const Vector3& a, const Vector3& b) { return (a - b).Length(); }

    // The constant axes the rotation tests rotate, and the engine's up vector.
    static const Vector3 kAxes[3];
    static const Vector3 kUp;
};

constexpr Vector3 operator*(float s, const Vector3& v) { return v * s; }

inline constexpr Vector3 Vector3::kAxes[3] = {{-1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
inline constexpr Vector3 Vector3::kUp = {0.0f, 1.0f, 0.0f};

// Four floats, as one shader constant register holds them.
struct Vector4 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;

    constexpr Vector4() = default;
    constexpr Vector4(float vx, float vy, float vz, float vw) : x(vx), y(vy), z(vz), w(vw) {}
    constexpr Vector4(const Vector3& v, float vw) : x(v.x), y(v.y), z(v.z), w(vw) {}
    constexpr bool operator==(const Vector4& o) const = default;
};

// Radius, yaw about the y axis, pitch.
struct Polar {
    float mR = 0.0f;
    float mTheta = 0.0f;
    float mPhi = 0.0f;

    constexpr Polar() = default;
    constexpr Polar(float r, float theta, float phi) : mR(r), mTheta(theta), mPhi(phi) {}

    void SetFromVector(const Vector3& v);
    void GetVector(Vector3& out) const;
};

// (cos a · sin b, sin a · sin b, cos b).
Vector3 SphericalToVector3(float a, float b);
// (θ, φ) of a unit normal; a normal with a NaN component gives (0, 0) and a
// console message (at most 50 per run).
Vector2 NormalToSpherical(const Vector3& n);
