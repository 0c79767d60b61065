/*
 * Builds, combines and inverts 4×4 matrices that transform row vectors: translation sits in
 * entries 12 to 14, and in a product the left matrix acts first. The Set methods and the two
 * Compose methods overwrite the whole matrix. Methods with an out parameter accept one of their
 * operands as out, using a local result where entries are still needed after the first write, and
 * the compound operators depend on this. There are three inverses: Inverse uses cofactors,
 * InverseGaussJordan uses elimination, and InverseAffineUniform is a shortcut for rotation,
 * uniform scale and translation.
 */
#include "core/Matrix4.h"

#include <cmath>
#include <utility>

namespace {

// A vector shorter than kMathZeroLength comes back as it is, which avoids dividing by a vanishing
// length.
Vector3 NormalizedIfLong(const Vector3& v)
{
    float length = v.Length();
    return length < kMathZeroLength ? v : v / length;
}

// z is the finished view axis. x is made perpendicular to up and z, then y to both, so up only has
// to point roughly upwards and must not be parallel to z.
void SetLookAt(Matrix4& m, const Vector3& eye, const Vector3& z, const Vector3& up)
{
    Vector3 x = NormalizedIfLong(Vector3::Cross(up, z));
    Vector3 y = Vector3::Cross(z, x);
    // The axes fill the columns, so a row vector times the matrix yields its dot products with x,
    // y and z.
    m.mEntries[0] = x.x, m.mEntries[1] = y.x, m.mEntries[2] = z.x, m.mEntries[3] = 0.0f;
    m.mEntries[4] = x.y, m.mEntries[5] = y.y, m.mEntries[6] = z.y, m.mEntries[7] = 0.0f;
    m.mEntries[8] = x.z, m.mEntries[9] = y.z, m.mEntries[10] = z.z, m.mEntries[11] = 0.0f;
    // Moves the eye to the origin, measured along the new axes. With eye (0, 0, -5) and z (0, 0,
    // 1), entry 14 is 5, so the world origin gets depth 5.
    m.mEntries[12] = -Vector3::Dot(x, eye);
    m.mEntries[13] = -Vector3::Dot(y, eye);
    m.mEntries[14] = -Vector3::Dot(z, eye);
    m.mEntries[15] = 1.0f;
}

} // namespace

void Matrix4::SetIdentity()
{
    SetZero();
    mEntries[0] = mEntries[5] = mEntries[10] = mEntries[15] = 1.0f;
}

void Matrix4::SetZero()
{
    for (float& e : mEntries)
        e = 0.0f;
}

void Matrix4::SetUniformScale(float s)
{
    SetScale(s, s, s);
}

void Matrix4::SetScale(float x, float y, float z)
{
    SetZero();
    mEntries[0] = x;
    mEntries[5] = y;
    mEntries[10] = z;
    mEntries[15] = 1.0f;
}

// Expects a unit quaternion; nothing here normalizes it. A quarter turn about z has z = w =
// 0.7071, which gives entry 0 = 0 and entry 1 = 1: the row vector (1, 0, 0) becomes (0, 1, 0).
void Matrix4::SetRotation(const Quaternion& q)
{
    float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
    float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
    float wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
    SetZero();
    mEntries[0] = 1.0f - 2.0f * yy - 2.0f * zz;
    mEntries[1] = 2.0f * xy + 2.0f * wz;
    mEntries[2] = 2.0f * xz - 2.0f * wy;
    mEntries[4] = 2.0f * xy - 2.0f * wz;
    mEntries[5] = 1.0f - 2.0f * xx - 2.0f * zz;
    mEntries[6] = 2.0f * yz + 2.0f * wx;
    mEntries[8] = 2.0f * xz + 2.0f * wy;
    mEntries[9] = 2.0f * yz - 2.0f * wx;
    mEntries[10] = 1.0f - 2.0f * xx - 2.0f * yy;
    mEntries[15] = 1.0f;
}

void Matrix4::SetTranslation(const Vector3& t)
{
    SetIdentity();
    mEntries[12] = t.x;
    mEntries[13] = t.y;
    mEntries[14] = t.z;
}

void Matrix4::SetRotationTranslation(const Quaternion& q, const Vector3& t)
{
    SetRotation(q);
    // SetRotation leaves these entries at zero, so adding amounts to storing.
    mEntries[12] += t.x;
    mEntries[13] += t.y;
    mEntries[14] += t.z;
}

void Matrix4::Compose(const Vector3& scale, const Quaternion& q, const Vector3& t)
{
    // The scale matrix times the rotation: each of the rotation's first
    // three rows scaled by its axis (no full product: every object is
    // culled through this every frame).
    SetRotation(q);
    // Scaling rows applies the scale before the rotation, along the object's own axes. The
    // translation row is outside the loop and stays unscaled.
    const float axes[3] = {scale.x, scale.y, scale.z};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            mEntries[r * 4 + c] *= axes[r];
    mEntries[12] += t.x;
    mEntries[13] += t.y;
    mEntries[14] += t.z;
}

void Matrix4::ComposeUniform(float s, const Quaternion& q, const Vector3& t)
{
    Compose(Vector3(s, s, s), q, t);
}

void Matrix4::Multiply(const Matrix4& other, Matrix4& out) const
{
    // operator*= passes this matrix as out, and writing there directly would destroy entries that
    // later sums read.
    Matrix4 result;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
                sum += (*this)(r, k) * other(k, c);
            result(r, c) = sum;
        }
    }
    out = result;
}

void Matrix4::Add(const Matrix4& other, Matrix4& out) const
{
    // Each result depends only on the two entries at the same index, so out may be an operand
    // without a temporary.
    for (int i = 0; i < 16; ++i)
        out.mEntries[i] = mEntries[i] + other.mEntries[i];
}

void Matrix4::Subtract(const Matrix4& other, Matrix4& out) const
{
    for (int i = 0; i < 16; ++i)
        out.mEntries[i] = mEntries[i] - other.mEntries[i];
}

void Matrix4::MultiplyByInverse(const Matrix4& other, Matrix4& out) const
{
    Matrix4 inverse;
    // If other has a determinant of exactly 0, Inverse answers the identity and the product is
    // just this matrix.
    other.Inverse(inverse);
    Multiply(inverse, out);
}

Matrix4& Matrix4::operator*=(const Matrix4& other)
{
    Multiply(other, *this);
    return *this;
}

Matrix4& Matrix4::operator+=(const Matrix4& other)
{
    Add(other, *this);
    return *this;
}

Matrix4& Matrix4::operator-=(const Matrix4& other)
{
    Subtract(other, *this);
    return *this;
}

Matrix4& Matrix4::operator/=(const Matrix4& other)
{
    MultiplyByInverse(other, *this);
    return *this;
}

void Matrix4::Transpose(Matrix4& out) const
{
    // Needed for transposing in place, where a direct write would lose the mirrored entry.
    Matrix4 result;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            result(r, c) = (*this)(c, r);
    out = result;
}

float Matrix4::Determinant() const
{
    const float* m = mEntries;
    // 2×2 minors of the first two rows (s) and of the last two (c).
    float s0 = m[0] * m[5] - m[4] * m[1];
    float s1 = m[0] * m[6] - m[4] * m[2];
    float s2 = m[0] * m[7] - m[4] * m[3];
    float s3 = m[1] * m[6] - m[5] * m[2];
    float s4 = m[1] * m[7] - m[5] * m[3];
    float s5 = m[2] * m[7] - m[6] * m[3];
    float c5 = m[10] * m[15] - m[14] * m[11];
    float c4 = m[9] * m[15] - m[13] * m[11];
    float c3 = m[9] * m[14] - m[13] * m[10];
    float c2 = m[8] * m[15] - m[12] * m[11];
    float c1 = m[8] * m[14] - m[12] * m[10];
    float c0 = m[8] * m[13] - m[12] * m[9];
    // Each upper minor meets the lower minor of the two remaining columns: s0 covers columns 0 and
    // 1, c5 columns 2 and 3. For the identity both are 1 and the other products vanish, giving 1.
    return s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
}

void Matrix4::Inverse(Matrix4& out) const
{
    const float* m = mEntries;
    float s0 = m[0] * m[5] - m[4] * m[1];
    float s1 = m[0] * m[6] - m[4] * m[2];
    float s2 = m[0] * m[7] - m[4] * m[3];
    float s3 = m[1] * m[6] - m[5] * m[2];
    float s4 = m[1] * m[7] - m[5] * m[3];
    float s5 = m[2] * m[7] - m[6] * m[3];
    float c5 = m[10] * m[15] - m[14] * m[11];
    float c4 = m[9] * m[15] - m[13] * m[11];
    float c3 = m[9] * m[14] - m[13] * m[10];
    float c2 = m[8] * m[15] - m[12] * m[11];
    float c1 = m[8] * m[14] - m[12] * m[10];
    float c0 = m[8] * m[13] - m[12] * m[9];
    float det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
    // Only an exact zero counts as singular, and the identity is the sole sign of it that the
    // caller gets.
    if (det == 0.0f) {
        out.SetIdentity();
        return;
    }
    float inv = 1.0f / det;
    Matrix4 r;
    float* o = r.mEntries;
    // Each entry is a cofactor over the determinant, stored at the transposed position. For a
    // diagonal of 2, 4, 5, 1 the determinant is 40, m[5] * c5 is 20, and o[0] becomes 0.5.
    o[0] = (m[5] * c5 - m[6] * c4 + m[7] * c3) * inv;
    o[1] = (-m[1] * c5 + m[2] * c4 - m[3] * c3) * inv;
    o[2] = (m[13] * s5 - m[14] * s4 + m[15] * s3) * inv;
    o[3] = (-m[9] * s5 + m[10] * s4 - m[11] * s3) * inv;
    o[4] = (-m[4] * c5 + m[6] * c2 - m[7] * c1) * inv;
    o[5] = (m[0] * c5 - m[2] * c2 + m[3] * c1) * inv;
    o[6] = (-m[12] * s5 + m[14] * s2 - m[15] * s1) * inv;
    o[7] = (m[8] * s5 - m[10] * s2 + m[11] * s1) * inv;
    o[8] = (m[4] * c4 - m[5] * c2 + m[7] * c0) * inv;
    o[9] = (-m[0] * c4 + m[1] * c2 - m[3] * c0) * inv;
    o[10] = (m[12] * s4 - m[13] * s2 + m[15] * s0) * inv;
    o[11] = (-m[8] * s4 + m[9] * s2 - m[11] * s0) * inv;
    o[12] = (-m[4] * c3 + m[5] * c1 - m[6] * c0) * inv;
    o[13] = (m[0] * c3 - m[1] * c1 + m[2] * c0) * inv;
    o[14] = (-m[12] * s3 + m[13] * s1 - m[14] * s0) * inv;
    o[15] = (m[8] * s3 - m[9] * s1 + m[10] * s0) * inv;
    out = r;
}

// Inverts within a single working copy: every step takes the largest remaining entry as pivot,
// swaps it onto the diagonal and clears its column in the other rows. A zero pivot means a
// singular matrix and gives the identity.
void Matrix4::InverseGaussJordan(Matrix4& out) const
{
    Matrix4 a = *this;
    int rowOf[4];
    int columnOf[4];
    // One flag serves for row and column alike, because a chosen pivot ends up on the diagonal.
    bool used[4] = {false, false, false, false};
    for (int step = 0; step < 4; ++step) {
        float largest = 0.0f;
        int pivotRow = -1;
        int pivotColumn = -1;
        for (int r = 0; r < 4; ++r) {
            if (used[r])
                continue;
            for (int c = 0; c < 4; ++c) {
                if (used[c]) {
                    continue;
                }
                // The first candidate is taken unconditionally, so a pivot is named even if the
                // comparison fails on a NaN. Among equal values the last one wins.
                if (pivotRow < 0 || std::fabs(a(r, c)) >= largest) {
                    largest = std::fabs(a(r, c));
                    pivotRow = r;
                    pivotColumn = c;
                }
            }
        }
        if (pivotColumn < 0 || used[pivotColumn] || a(pivotRow, pivotColumn) == 0.0f) {
            out.SetIdentity();
            return;
        }
        used[pivotColumn] = true;
        if (pivotRow != pivotColumn) {
            for (int c = 0; c < 4; ++c)
                std::swap(a(pivotRow, c), a(pivotColumn, c));
        }
        rowOf[step] = pivotRow;
        columnOf[step] = pivotColumn;
        float inverse = 1.0f / a(pivotColumn, pivotColumn);
        // Writing 1 before scaling the row leaves the reciprocal here, so this column can start
        // holding the inverse. A pivot of 4 becomes 1 * 0.25.
        a(pivotColumn, pivotColumn) = 1.0f;
        for (int c = 0; c < 4; ++c)
            a(pivotColumn, c) *= inverse;
        for (int r = 0; r < 4; ++r) {
            if (r == pivotColumn)
                continue;
            float factor = a(r, pivotColumn);
            // Cleared once factor is saved, so that the loop leaves minus factor over the pivot,
            // the inverse's entry, in this place.
            a(r, pivotColumn) = 0.0f;
            for (int c = 0; c < 4; ++c)
                a(r, c) -= a(pivotColumn, c) * factor;
        }
    }
    // Undo the row swaps as column swaps, in reverse order.
    for (int step = 3; step >= 0; --step) {
        // Swapping two rows of a matrix swaps the same two columns of its inverse. A pivot found
        // on the diagonal needs no undoing.
        if (rowOf[step] != columnOf[step]) {
            for (int r = 0; r < 4; ++r)
                std::swap(a(r, rowOf[step]), a(r, columnOf[step]));
        }
    }
    out = a;
}

// Holds only for a rotation with one nonzero scale for all axes, plus a translation. The inverse
// of the upper 3×3 part is then its transpose over the squared scale, which is read from the first
// row alone. At scale 2 the factor is 0.25, and an entry of 2 becomes 0.5.
void Matrix4::InverseAffineUniform(Matrix4& out) const
{
    const float* m = mEntries;
    float lengthSquared = m[0] * m[0] + m[1] * m[1] + m[2] * m[2];
    float scale = 1.0f / lengthSquared;
    Matrix4 r;
    for (int row = 0; row < 3; ++row)
        for (int c = 0; c < 3; ++c)
            r(row, c) = (*this)(c, row) * scale;
    // Uses the finished upper rows of r. With scale 2 and an x translation of 6, the new one is
    // -(6 * 0.5) = -3, which takes 2x + 6 back to x.
    for (int c = 0; c < 3; ++c)
        r(3, c) = -(m[12] * r(0, c) + m[13] * r(1, c) + m[14] * r(2, c));
    r(0, 3) = r(1, 3) = r(2, 3) = 0.0f;
    r(3, 3) = 1.0f;
    out = r;
}

bool Matrix4::IsIdentity(float tolerance) const
{
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            float expected = r == c ? 1.0f : 0.0f;
            // Written as a negation so that a NaN entry fails. The bound is exclusive: a tolerance
            // of 0 rejects even an exact identity.
            if (!(std::fabs((*this)(r, c) - expected) < tolerance))
                return false;
        }
    }
    return true;
}

// w and h are the view's size at the near plane. After the divide, depth runs from 0 at n to 1 at
// f: for n = 1 and f = 101, entries 10 and 14 are 1.01 and -1.01, and z = 101 gives 101 / 101.
void Matrix4::SetPerspectiveLH(float w, float h, float n, float f)
{
    SetZero();
    mEntries[0] = 2.0f * n / w;
    mEntries[5] = 2.0f * n / h;
    mEntries[10] = f / (f - n);
    mEntries[11] = 1.0f;
    mEntries[14] = -n * f / (f - n);
}

void Matrix4::SetPerspectiveRH(float w, float h, float n, float f)
{
    SetZero();
    mEntries[0] = 2.0f * n / w;
    mEntries[5] = 2.0f * n / h;
    mEntries[10] = f / (n - f);
    // The view looks down negative z, so the fourth component is -z, positive for points in front.
    mEntries[11] = -1.0f;
    mEntries[14] = n * f / (n - f);
}

void Matrix4::SetPerspectiveFovLH(float fovY, float aspect, float n, float f)
{
    SetZero();
    // fovY is the full vertical angle in radians. A right angle gives 1, and an aspect of 2 then
    // halves the horizontal factor.
    mEntries[5] = 1.0f / std::tan(fovY * 0.5f);
    mEntries[0] = mEntries[5] / aspect;
    mEntries[10] = f / (f - n);
    mEntries[11] = 1.0f;
    mEntries[14] = -n * f / (f - n);
}

void Matrix4::SetPerspectiveFovRH(float fovY, float aspect, float n, float f)
{
    SetZero();
    mEntries[5] = 1.0f / std::tan(fovY * 0.5f);
    mEntries[0] = mEntries[5] / aspect;
    mEntries[10] = f / (n - f);
    mEntries[11] = -1.0f;
    mEntries[14] = n * f / (n - f);
}

// The fourth component stays 1, so depth is linear: with n = 10 and f = 110, z = 60 gives 0.6 -
// 0.1 = 0.5.
void Matrix4::SetOrthoLH(float w, float h, float n, float f)
{
    SetZero();
    mEntries[0] = 2.0f / w;
    mEntries[5] = 2.0f / h;
    mEntries[10] = 1.0f / (f - n);
    mEntries[14] = -n / (f - n);
    mEntries[15] = 1.0f;
}

void Matrix4::SetOrthoRH(float w, float h, float n, float f)
{
    SetZero();
    mEntries[0] = 2.0f / w;
    mEntries[5] = 2.0f / h;
    mEntries[10] = 1.0f / (n - f);
    mEntries[14] = n / (n - f);
    mEntries[15] = 1.0f;
}

// Maps l to -1 and r to 1, and b and t likewise. For l = 0 and r = 800 the factor is 0.0025 and
// the offset -1. Opposite bounds must differ.
void Matrix4::SetOrthoOffCenter(float l, float r, float b, float t, float n, float f)
{
    SetZero();
    mEntries[0] = 2.0f / (r - l);
    mEntries[5] = 2.0f / (t - b);
    mEntries[10] = 1.0f / (f - n);
    mEntries[12] = -(r + l) / (r - l);
    mEntries[13] = -(t + b) / (t - b);
    mEntries[14] = -n / (f - n);
    mEntries[15] = 1.0f;
}

void Matrix4::SetOrthoOffCenterRH(float l, float r, float b, float t, float n, float f)
{
    SetOrthoOffCenter(l, r, b, t, n, f);
    // Handedness affects only the two depth entries, which are replaced after the shared setup has
    // written them.
    mEntries[10] = 1.0f / (n - f);
    mEntries[14] = n / (n - f);
}

void Matrix4::SetLookAtLH(const Vector3& eye, const Vector3& at, const Vector3& up)
{
    SetLookAt(*this, eye, NormalizedIfLong(at - eye), up);
}

void Matrix4::SetLookAtRH(const Vector3& eye, const Vector3& at, const Vector3& up)
{
    // z points from the target back to the eye, so the target lands on negative z, as
    // SetPerspectiveRH expects.
    SetLookAt(*this, eye, NormalizedIfLong(eye - at), up);
}
