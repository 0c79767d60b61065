/*
 * Checks Matrix4 against small double-precision helpers written independently of it. Points are
 * row vectors multiplied from the left, so Project computes p·M and divides by w, and a product
 * a·b applies a first. Builders are tested by projecting points with known images, arithmetic
 * against Product and Det, and inverses by multiplying back to the identity. Random inputs come
 * from fixed seeds, so a failure can be repeated.
 */
#include "MathTestUtil.h"

#include "core/Matrix4.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

using namespace MathTest;

namespace {

using DMat = std::array<std::array<double, 4>, 4>;

DMat ToD(const Matrix4& m)
{
    DMat d{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            d[r][c] = m(r, c);
    return d;
}

DMat Product(const DMat& a, const DMat& b)
{
    DMat p{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 4; ++k)
                p[r][c] += a[r][k] * b[k][c];
    return p;
}

// Laplace expansion along the first row.
double Det(const std::vector<std::vector<double>>& m)
{
    // Each column of the first row contributes its entry times the determinant of what remains,
    // with alternating sign, down to the 1×1 case. For rows (0, 1) and (1, 0) that is 0·0 − 1·1 =
    // −1.
    size_t n = m.size();
    if (n == 1)
        return m[0][0];
    double sum = 0;
    for (size_t c = 0; c < n; ++c) {
        std::vector<std::vector<double>> minor;
        for (size_t r = 1; r < n; ++r) {
            std::vector<double> row;
            for (size_t k = 0; k < n; ++k)
                if (k != c)
                    row.push_back(m[r][k]);
            minor.push_back(row);
        }
        sum += (c % 2 ? -1 : 1) * m[0][c] * Det(minor);
    }
    return sum;
}

// p·M for the row vector (p, 1), divided by w.
DVec Project(const Matrix4& m, const DVec& p, double* wOut = nullptr)
{
    double v[4] = {p.x, p.y, p.z, 1};
    double o[4] = {};
    for (int c = 0; c < 4; ++c)
        for (int k = 0; k < 4; ++k)
            o[c] += v[k] * m(k, c);
    // Hands out w before the division, which the projected point no longer shows.
    if (wOut)
        *wOut = o[3];
    return {o[0] / o[3], o[1] / o[3], o[2] / o[3]};
}

void ExpectIdentity(const DMat& m, double tolerance)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(m[r][c], r == c ? 1.0 : 0.0, tolerance) << r << "," << c;
}

Matrix4 RandomMatrix(std::mt19937& rng)
{
    std::uniform_real_distribution<float> u(-3, 3);
    Matrix4 m;
    for (float& e : m.mEntries)
        e = u(rng);
    return m;
}

} // namespace

TEST(MathMatrix4Test, SimpleBuilders)
{
    Matrix4 m;
    m.SetUniformScale(3);
    EXPECT_EQ(Project(m, {1, 2, 3}).z, 9.0);
    m.SetScale(1, 2, 3);
    DVec p = Project(m, {1, 1, 1});
    EXPECT_EQ(p.y, 2.0);
    EXPECT_EQ(p.z, 3.0);
    m.SetTranslation(Vector3(4, 5, 6));
    // Entries are stored row by row, so 12 to 14 are the start of the last row, where a row
    // vector's constant 1 picks up the translation.
    EXPECT_EQ(m.mEntries[12], 4.0f);
    EXPECT_EQ(m.mEntries[14], 6.0f);
    EXPECT_FALSE(m.IsIdentity(1e-6f));
    m.SetIdentity();
    EXPECT_TRUE(m.IsIdentity(1e-6f));
    // Entry 7 is row 1, column 3, off the diagonal. A deviation equal to the tolerance already
    // fails, so the comparison is strict.
    m.mEntries[7] = 0.01f;
    EXPECT_TRUE(m.IsIdentity(0.02f));
    EXPECT_FALSE(m.IsIdentity(0.01f));
    m.SetZero();
    for (float e : m.mEntries)
        EXPECT_EQ(e, 0.0f);
}

TEST(MathMatrix4Test, RotationAndComposeAgreeWithQuaternionRotation)
{
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-4, 4);
    for (int i = 0; i < 50; ++i) {
        DQuat q = RandomRotation(rng);
        DVec p{u(rng), u(rng), u(rng)};
        DVec t{u(rng), u(rng), u(rng)};
        DVec s{0.5, 2, 3};
        Matrix4 m;
        m.SetRotation(ToF(q));
        ExpectNear(ToF(Project(m, p)), q.Rotate(p), 1e-5);
        m.SetRotationTranslation(ToF(q), ToF(t));
        ExpectNear(ToF(Project(m, p)), q.Rotate(p) + t, 1e-5);
        // Scale first, then rotation, then translation.
        m.Compose(ToF(s), ToF(q), ToF(t));
        // The non-uniform scale makes the order visible: scaling after the rotation would stretch
        // different axes and give another point.
        ExpectNear(ToF(Project(m, p)), q.Rotate({p.x * s.x, p.y * s.y, p.z * s.z}) + t, 1e-4);
        m.ComposeUniform(2.5f, ToF(q), ToF(t));
        ExpectNear(ToF(Project(m, p)), q.Rotate(p * 2.5) + t, 1e-4);
    }
}

TEST(MathMatrix4Test, ArithmeticMatchesDoublePrecision)
{
    std::mt19937 rng(9);
    for (int i = 0; i < 20; ++i) {
        Matrix4 a = RandomMatrix(rng), b = RandomMatrix(rng);
        Matrix4 out;
        a.Multiply(b, out);
        DMat expected = Product(ToD(a), ToD(b));
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                EXPECT_NEAR(out(r, c), expected[r][c], 1e-4);
        Matrix4 inPlace = a;
        inPlace *= b;
        // Exact equality is intended: the in-place product has to do the same arithmetic as
        // Multiply and must not read entries it has already overwritten.
        EXPECT_EQ(ToD(inPlace), ToD(out));
        Matrix4 sum = a;
        sum += b;
        // Adding and then subtracting b returns a only up to float rounding, so this check has a
        // tolerance.
        sum -= b;
        for (int k = 0; k < 16; ++k)
            EXPECT_NEAR(sum.mEntries[k], a.mEntries[k], 1e-6);
        Matrix4 t;
        a.Transpose(t);
        EXPECT_EQ(t(1, 3), a(3, 1));
        EXPECT_EQ(t(2, 0), a(0, 2));

        std::vector<std::vector<double>> rows(4, std::vector<double>(4));
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                rows[r][c] = a(r, c);
        // The tolerance grows with the value because entries up to 3 allow determinants as large
        // as 6⁴ = 1296, where a fixed 1e-3 would be too strict for float. The maximum with 1 keeps
        // it from vanishing near zero.
        EXPECT_NEAR(a.Determinant(), Det(rows), 1e-3 * std::max(1.0, std::fabs(Det(rows))));
    }
}

TEST(MathMatrix4Test, InversesUndoTheMatrix)
{
    std::mt19937 rng(12);
    for (int i = 0; i < 30; ++i) {
        Matrix4 general = RandomMatrix(rng);
        Matrix4 composed;
        // Its determinant is 1.7³ ≈ 4.9, so this matrix passes the singularity filter below in
        // every round, while a random one may be skipped.
        composed.ComposeUniform(1.7f, ToF(RandomRotation(rng)), Vector3(3, -2, 5));
        for (const Matrix4& m : {general, composed}) {
            std::vector<std::vector<double>> rows(4, std::vector<double>(4));
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c)
                    rows[r][c] = m(r, c);
            // Keep the random ones far from singular for a float tolerance.
            if (std::fabs(Det(rows)) < 1.0)
                continue;
            Matrix4 inverse, gaussJordan;
            m.Inverse(inverse);
            m.InverseGaussJordan(gaussJordan);
            // The two inverses are multiplied from opposite sides; for square matrices either side
            // is enough to prove an inverse.
            ExpectIdentity(Product(ToD(m), ToD(inverse)), 1e-4);
            ExpectIdentity(Product(ToD(gaussJordan), ToD(m)), 1e-4);
            Matrix4 quotient = m;
            // Division multiplies by the inverse, so a matrix divided by itself gives the
            // identity. The divisor is m, not quotient, so it stays unchanged during the
            // operation.
            quotient /= m;
            ExpectIdentity(ToD(quotient), 1e-4);
        }
        Matrix4 affine;
        // This shortcut is tried only on the composed matrix, as it relies on a rotation, one
        // uniform scale and a translation.
        composed.InverseAffineUniform(affine);
        ExpectIdentity(Product(ToD(composed), ToD(affine)), 1e-5);
    }
}

TEST(MathMatrix4Test, SingularMatricesInvertToIdentity)
{
    Matrix4 zeroRow;
    zeroRow.SetIdentity();
    zeroRow(2, 0) = zeroRow(2, 1) = zeroRow(2, 2) = zeroRow(2, 3) = 0;
    Matrix4 equalRows;
    equalRows.SetIdentity();
    // Row 1 becomes (1, 0, 0, 0), a copy of row 0. Entries of only 0 and 1 keep the determinant
    // free of rounding, so it can be compared with exactly 0.
    equalRows(1, 0) = 1;
    equalRows(1, 1) = 0;
    for (const Matrix4& m : {zeroRow, equalRows, Matrix4()}) {
        EXPECT_EQ(m.Determinant(), 0.0f);
        Matrix4 inverse, gaussJordan;
        // Starts from something other than the identity, so the check passes only if Inverse
        // really writes its fallback result.
        inverse.SetZero();
        m.Inverse(inverse);
        m.InverseGaussJordan(gaussJordan);
        EXPECT_TRUE(inverse.IsIdentity(1e-9f));
        EXPECT_TRUE(gaussJordan.IsIdentity(1e-9f));
    }
}

TEST(MathMatrix4Test, ProjectionsMapTheViewVolumeToClipSpace)
{
    // Clip space runs from −1 to 1 in x and y and from 0 at the near plane to 1 at the far plane
    // in depth. The same ranges hold for both handednesses; only the sign of the view z differs.
    const double n = 0.5, f = 100;
    Matrix4 m;
    double w = 0;
    // Left-handed views look down +z; right-handed ones down −z.
    m.SetPerspectiveLH(4, 2, float(n), float(f));
    ExpectNear(ToF(Project(m, {2, 1, n}, &w)), {1, 1, 0}, 1e-5);
    EXPECT_NEAR(w, n, 1e-6);
    // Width and height are given at the near plane and grow with distance: at f the half width is
    // 2 · 100 / 0.5 = 400, so x = −400 reaches the left edge.
    ExpectNear(ToF(Project(m, {-2 * f / n, 0, f})), {-1, 0, 1}, 1e-5);
    m.SetPerspectiveRH(4, 2, float(n), float(f));
    ExpectNear(ToF(Project(m, {2, -1, -n})), {1, -1, 0}, 1e-5);
    ExpectNear(ToF(Project(m, {0, 0, -f})), {0, 0, 1}, 1e-5);

    const double fov = 1.2, aspect = 1.5, h = std::tan(fov / 2);
    m.SetPerspectiveFovLH(float(fov), float(aspect), float(n), float(f));
    // At distance 10 the half height is 10h and the half width is that times the aspect. Depth is
    // not linear: (100 / 99.5) · (1 − 0.05) ≈ 0.955 at only a tenth of the range.
    ExpectNear(ToF(Project(m, {h * aspect * 10, h * 10, 10})), {1, 1, (f / (f - n)) * (1 - n / 10)}, 1e-5);
    m.SetPerspectiveFovRH(float(fov), float(aspect), float(n), float(f));
    ExpectNear(ToF(Project(m, {-h * aspect * 10, h * 10, -10})), {-1, 1, (f / (f - n)) * (1 - n / 10)}, 1e-5);

    m.SetOrthoLH(8, 6, float(n), float(f));
    ExpectNear(ToF(Project(m, {4, -3, n})), {1, -1, 0}, 1e-6);
    ExpectNear(ToF(Project(m, {0, 0, f})), {0, 0, 1}, 1e-6);
    m.SetOrthoRH(8, 6, float(n), float(f));
    ExpectNear(ToF(Project(m, {-4, 3, -f})), {-1, 1, 1}, 1e-6);
    // The bounds come as left, right, bottom, top, so (−1, 2) is the lower left corner and (3, 4)
    // the upper right.
    m.SetOrthoOffCenter(-1, 3, 2, 4, float(n), float(f));
    ExpectNear(ToF(Project(m, {-1, 2, n})), {-1, -1, 0}, 1e-6);
    ExpectNear(ToF(Project(m, {3, 4, f})), {1, 1, 1}, 1e-6);
    m.SetOrthoOffCenterRH(-1, 3, 2, 4, float(n), float(f));
    ExpectNear(ToF(Project(m, {3, 2, -f})), {1, -1, 1}, 1e-6);
}

TEST(MathMatrix4Test, LookAtPutsTheEyeAtTheOriginFacingTheTarget)
{
    // The target is offset by (3, −4, 0), whose length is exactly 5, so it must appear at depth 5,
    // or at −5 in the right-handed view.
    const DVec eye{1, 2, 3}, at{4, -2, 3}, up{0, 1, 0};
    Matrix4 m;
    m.SetLookAtLH(ToF(eye), ToF(at), ToF(up));
    ExpectNear(ToF(Project(m, eye)), {0, 0, 0}, 1e-5);
    ExpectNear(ToF(Project(m, at)), {0, 0, 5}, 1e-5);
    // The up direction keeps a positive view y.
    EXPECT_GT(Project(m, eye + up).y, 0);
    m.SetLookAtRH(ToF(eye), ToF(at), ToF(up));
    ExpectNear(ToF(Project(m, at)), {0, 0, -5}, 1e-5);
    EXPECT_GT(Project(m, eye + up).y, 0);

    // Eye on the target: a degenerate matrix, without NaNs.
    m.SetLookAtLH(ToF(eye), ToF(eye), ToF(up));
    for (float e : m.mEntries)
        EXPECT_FALSE(std::isnan(e));
    // Column 2 holds the viewing direction, which has zero length here and must stay zero instead
    // of being divided by that length.
    EXPECT_EQ(m(0, 2), 0.0f);
    EXPECT_EQ(m(3, 3), 1.0f);
}
