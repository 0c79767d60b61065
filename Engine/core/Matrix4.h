// The 4×4 float matrix of the renderer and the cameras. Row-major (element
// 4·row + column); points are row vectors transformed as p·M, so the
// translation is in elements 12-14 and A·B applies A first. The layouts and
// the projection conventions are those of Direct3D 9.
#pragma once

#include "core/Quaternion.h"
#include "core/Vector.h"

struct Matrix4 {
    float mEntries[16] = {};

    float& operator()(int row, int column) { return mEntries[4 * row + column]; }
    float operator()(int row, int column) const { return mEntries[4 * row + column]; }

    void SetIdentity();
    void SetZero();
    void SetUniformScale(float s);
    void SetScale(float x, float y, float z);
    void SetRotation(const Quaternion& q);
    void SetTranslation(const Vector3& t);
    void SetRotationTranslation(const Quaternion& q, const Vector3& t);
    void Compose(const Vector3& scale, const Quaternion& q, const Vector3& t);
    void ComposeUniform(float s, const Quaternion& q, const Vector3& t);

    // out may be this or other.
    void Multiply(const Matrix4& other, Matrix4& out) const;
    void Add(const Matrix4& other, Matrix4& out) const;
    void Subtract(const Matrix4& other, Matrix4& out) const;
    // this × inverse(other).
    void MultiplyByInverse(const Matrix4& other, Matrix4& out) const;
    Matrix4& operator*=(const Matrix4& other);
    Matrix4& operator+=(const Matrix4& other);
    Matrix4& operator-=(const Matrix4& other);
    Matrix4& operator/=(const Matrix4& other);

    void Transpose(Matrix4& out) const;
    float Determinant() const;
    // A singular matrix (determinant exactly 0) gives the identity.
    void Inverse(Matrix4& out) const;
    // Full pivoting; a singular matrix gives the identity.
    void InverseGaussJordan(Matrix4& out) const;
    // Only for rotation with uniform scale plus translation.
    void InverseAffineUniform(Matrix4& out) const;
    bool IsIdentity(float tolerance) const;

    void SetPerspectiveLH(float w, float h, float n, float f);
    void SetPerspectiveRH(float w, float h, float n, float f);
    void SetPerspectiveFovLH(float fovY, float aspect, float n, float f);
    void SetPerspectiveFovRH(float fovY, float aspect, float n, float f);
    void SetOrthoLH(float w, float h, float n, float f);
    void SetOrthoRH(float w, float h, float n, float f);
    // Left-handed.
    void SetOrthoOffCenter(float l, float r, float b, float t, float n, float f);
    void SetOrthoOffCenterRH(float l, float r, float b, float t, float n, float f);
    void SetLookAtLH(const Vector3& eye, const Vector3& at, const Vector3& up);
    void SetLookAtRH(const Vector3& eye, const Vector3& at, const Vector3& up);
};
