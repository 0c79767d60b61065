// Compressed key streams read from bytes written here field by field from
// the bit layouts (LSB first), evaluated against values this test computes
// from the dequantisation rules itself; the key-time track's runs; seeks in
// any order; and 1,000 samples of written tracks against the same keys
// stored uncompressed.
#include "meta/MetaTestSupport.h"
#include "support/CompressedKeyWriter.h"
#include "support/SeedFile.h"
#include "anim/CompressedKeyStreams.h"
#include "anim/CompressedVertexKeys.h"
#include "anim/KeyframedValue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using CompressedKeyWriter::BitWriter;
using CompressedKeyWriter::Bytes;
using CompressedKeyWriter::PutStream;
using CompressedKeyWriter::PutU16;

constexpr double kPi = 3.14159265358979323846;

// ---- the rules, computed here ----------------------------------------------

double Mask(uint32_t width)
{
    return double((uint64_t(1) << width) - 1);
}

// A symmetric code: -s .. s.
double Sym(uint32_t q, uint32_t width, double s)
{
    return -s + 2.0 * s * double(q) / Mask(width);
}

std::vector<double> Normalized(std::vector<double> v)
{
    double length = 0.0;
    for (double c : v)
        length += c * c;
    length = std::sqrt(length);
    for (double& c : v)
        c /= length;
    return v;
}

std::vector<double> Lerp(const std::vector<double>& a, const std::vector<double>& b, double f)
{
    std::vector<double> out;
    for (size_t i = 0; i < a.size(); ++i)
        out.push_back(a[i] + f * (b[i] - a[i]));
    return out;
}

std::vector<double> Concat(std::vector<double> a, const std::vector<double>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Byte by byte: g++ 12 misreads a range insert after a push_back as a copy
// past the vector's end.
void Append(Bytes& out, const Bytes& more)
{
    for (uint8_t byte : more)
        out.push_back(byte);
}

Bytes Concat8(uint8_t first, const Bytes& rest)
{
    Bytes out = {first};
    Append(out, rest);
    return out;
}

// A loaded value with the key block it reads from.
template <class V>
struct Loaded {
    Bytes mBytes;
    std::vector<uint8_t> mBlock;
    MetaStream mStream;
    V mValue;
    MetaOpResult mResult;

    explicit Loaded(Bytes bytes) : mBytes(std::move(bytes)), mBlock(mBytes.size() + 16, 0xCD)
    {
        MetaTest::OpenRead(mStream, mBytes);
        AnimationValueLoadContext context(mStream, mBlock.data(), uint32_t(mBlock.size()));
        mResult = mValue.Serialize(context);
    }
};

// ---- key-time tracks -------------------------------------------------------

// Three keys: one absolute run of width 4 with a quantised scale (table 1/2,
// S = 4, code 15: exactly 1/2); steps 4/15 and 6/15 of it.
Bytes ThreeKeyTrack()
{
    BitWriter bits;
    bits.Put(3, 3);   // D: delta widths 3 bits
    bits.Put(1, 3);   // run-length width 2
    bits.Put(4, 4);   // S = 4
    bits.Put(3, 3);   // T = 3: 1/2
    bits.Put(0, 1);   // run: absolute
    bits.Put(4, 3);   // W = 4
    bits.Put(3, 2);   // N = 3
    bits.Put(15, 4);  // scale code: all ones, 1/2
    bits.Put(4, 4);   // key 0: 4/15 of the scale
    bits.Put(6, 4);   // key 1
    bits.Put(6, 4);   // key 2
    return bits.GetBytes();
}

std::vector<double> ThreeKeyTimes()
{
    const double t0 = -1.0 / 30.0 + 0.5 * 4.0 / 15.0;
    return {t0, t0 + 0.2, t0 + 0.4};
}

// One key at 0 s: a relative run of width 0 keeps the step of 1/30.
Bytes OneKeyTrack()
{
    BitWriter bits;
    bits.Put(0, 3);  // D
    bits.Put(0, 3);  // run-length width 1
    bits.Put(0, 4);  // S
    bits.Put(0, 3);  // T
    bits.Put(1, 1);  // relative
    bits.Put(1, 1);  // N = 1
    return bits.GetBytes();
}

struct TrackLoaded {
    Bytes mBytes;
    std::vector<uint8_t> mBlock;
    MetaStream mStream;
    KeyTimeTrack mTrack;

    explicit TrackLoaded(const Bytes& bits) : mBlock(bits.size() + 8)
    {
        PutStream(mBytes, bits);
        MetaTest::OpenRead(mStream, mBytes);
        AnimationValueLoadContext context(mStream, mBlock.data(), uint32_t(mBlock.size()));
        EXPECT_TRUE(mTrack.Serialize(context));
    }
};

TEST(KeyTimeTrackTest, RunsGiveTheKeyTimesAndSeeksFindTheirIntervals)
{
    TrackLoaded loaded(ThreeKeyTrack());
    const std::vector<double> t = ThreeKeyTimes();
    struct Case {
        double mTime;
        int mKey;
        double mStart, mEnd;
    };
    const Case cases[] = {
        {t[0] - 1.0, 0, t[0], t[0]},  // before key 0
        {t[0], 0, t[0], t[0]},
        {t[0] + 0.1, 0, t[0], t[1]},
        {t[1], 0, t[0], t[1]},  // coming from earlier: the interval ending there
        {t[1] + 0.1, 1, t[1], t[2]},
        {t[2] + 5.0, 2, t[2], t[2]},  // past the last key
        {t[0] + 0.05, 0, t[0], t[1]},  // back again
    };
    for (const Case& c : cases) {
        float start = -99.0f, end = -99.0f;
        EXPECT_EQ(loaded.mTrack.SeekTime(float(c.mTime), 3, start, end), c.mKey) << c.mTime;
        EXPECT_NEAR(start, c.mStart, 1e-6) << c.mTime;
        EXPECT_NEAR(end, c.mEnd, 1e-6) << c.mTime;
    }
}

TEST(KeyTimeTrackTest, RunHeadersAsStored)
{
    struct Case {
        const char* mName;
        std::function<void(BitWriter&)> mRuns;
        uint32_t mHeader[4];  // D, R - 1, S, T
        int mCount;
        std::vector<double> mTimes;
    };
    const double step = 1.0 / 30.0;
    std::vector<double> uniform;
    for (int k = 0; k < 300; ++k)
        uniform.push_back(k * step);
    const Case cases[] = {
        // A relative run of width 0 repeats the step: key k at k/30 s; a
        // run length of 0 lasts 256 keys.
        {"relative, width 0, length 0 (256 keys)",
         [](BitWriter& b) {
             b.Put(1, 1), b.Put(0, 2), b.Put(0, 3);  // relative, W 0, N 0
             b.Put(1, 1), b.Put(0, 2), b.Put(0, 3);  // the next 256
         },
         {2, 2, 0, 0}, 300, uniform},
        // S = 0: the scale is exactly the table's; code 3 of 3 bits in
        // [0, 2] (T = 6).
        {"absolute, S = 0",
         [](BitWriter& b) { b.Put(0, 1), b.Put(3, 2), b.Put(2, 3), b.Put(7, 3), b.Put(3, 3); },
         {2, 2, 0, 6}, 2, {-step + 2.0, -step + 2.0 + 2.0 * 3.0 / 7.0}},
        // T = 7: a raw float scale per run; S is ignored. Then a relative run
        // that changes the step by -0.25 per key.
        {"raw scale, then relative",
         [](BitWriter& b) {
             b.Put(0, 1), b.Put(1, 2), b.Put(1, 3), b.PutFloat(0.75f), b.Put(1, 1);  // step 0.75
             b.Put(1, 1), b.Put(1, 2), b.Put(2, 3), b.PutFloat(0.25f), b.Put(0, 1), b.Put(0, 1);
         },
         {2, 2, 9, 7}, 3, {-step + 0.75, -step + 0.75 + 0.5, -step + 0.75 + 0.5 + 0.25}},
    };
    for (const Case& c : cases) {
        BitWriter bits;
        bits.Put(c.mHeader[0], 3);
        bits.Put(c.mHeader[1], 3);
        bits.Put(c.mHeader[2], 4);
        bits.Put(c.mHeader[3], 3);
        c.mRuns(bits);
        TrackLoaded loaded(bits.GetBytes());
        for (int k = 0; k + 1 < c.mCount; ++k) {
            float start = 0.0f, end = 0.0f;
            const double mid = (c.mTimes[k] + c.mTimes[k + 1]) / 2.0;
            EXPECT_EQ(loaded.mTrack.SeekTime(float(mid), c.mCount, start, end), k) << c.mName << " key " << k;
            EXPECT_NEAR(start, c.mTimes[k], 1e-4) << c.mName << " key " << k;
            EXPECT_NEAR(end, c.mTimes[k + 1], 1e-4) << c.mName << " key " << k;
        }
    }
}

TEST(KeyTimeTrackTest, OneKeyStandsForEveryTime)
{
    TrackLoaded loaded(OneKeyTrack());
    for (float time : {-3.0f, 0.0f, 0.5f, 100.0f, -1.0f}) {
        float start = 1.0f, end = 1.0f;
        EXPECT_EQ(loaded.mTrack.SeekTime(time, 1, start, end), 0);
        EXPECT_EQ(start, 0.0f);
        EXPECT_EQ(end, 0.0f);
    }
}

// ---- the geometric and vertex streams, table over the kinds -----------------

// Vector3: three keys. Keys 0 and 1 in an absolute run (knots), key 2 in a
// relative run (stepped) that adds to the step of key 1.
Bytes VectorStream(std::vector<std::vector<double>>& keys)
{
    BitWriter b;
    b.Put(3, 14);                          // key count
    b.Put(4, 3), b.Put(4, 3), b.Put(4, 3);  // code-width field widths x, y, z
    b.Put(4, 4);                           // S
    b.Put(5, 4);                           // T = 5: range 1
    b.Put(1, 3);                           // run-length width 2
    b.Put(1, 2);                           // initial mode: knot
    b.Put(1, 1);                           // runs carry a mode
    b.Put(0, 1);                           // run: absolute
    b.Put(8, 4), b.Put(8, 4), b.Put(0, 4);  // widths x 8, y 8, z 0
    b.Put(2, 2);                           // two keys
    b.Put(15, 4);                          // scale: all ones, 1
    b.Put(1, 2);                           // knot
    b.Put(255, 8), b.Put(0, 8);            // key 0: +1, -1
    b.Put(191, 8), b.Put(64, 8);           // key 1
    b.Put(1, 1);                           // run: relative
    b.Put(0, 4), b.Put(0, 4), b.Put(4, 4);  // widths x 0, y 0, z 4
    b.Put(1, 2);                           // one key
    b.Put(5, 4);                           // scale 5/15
    b.Put(0, 2);                           // stepped
    b.Put(15, 4);                          // key 2: z + scale
    const std::vector<double> step0 = {1.0, -1.0, 0.0};
    const std::vector<double> step1 = {Sym(191, 8, 1), Sym(64, 8, 1), 0.0};
    const std::vector<double> step2 = {step1[0], step1[1], 5.0 / 15.0};
    keys = {step0};
    keys.push_back({keys[0][0] + step1[0], keys[0][1] + step1[1], keys[0][2] + step1[2]});
    keys.push_back({keys[1][0] + step2[0], keys[1][1] + step2[1], keys[1][2] + step2[2]});
    Bytes out;
    PutStream(out, b.GetBytes());
    PutStream(out, ThreeKeyTrack());
    return out;
}

// Quaternion: two stepped keys; run lengths of 0 (a header per key); the
// second run relative. Keys renormalised.
Bytes QuaternionStream(std::vector<std::vector<double>>& keys)
{
    BitWriter b;
    b.Put(2, 14);                                       // key count
    b.Put(4, 3), b.Put(4, 3), b.Put(4, 3), b.Put(4, 3);  // field widths x, y, z, w
    b.Put(4, 4);                                        // S
    b.Put(6, 4);                                        // T = 6: range 1
    b.Put(0, 3);                                        // run-length width 1
    b.Put(0, 2);                                        // initial mode: stepped
    b.Put(0, 1);                                        // no mode per run
    for (uint32_t code : {191u, 128u}) {
        b.Put(code == 128u ? 1 : 0, 1);                     // absolute, then relative
        b.Put(0, 4), b.Put(0, 4), b.Put(8, 4), b.Put(0, 4);  // only z coded
        b.Put(0, 1);                                        // run length 0
        b.Put(15, 4);                                       // scale 1
        b.Put(code, 8);                                     // z
    }
    const double d0 = Sym(191, 8, 1), d1 = d0 + Sym(128, 8, 1);
    keys = {Normalized({0.0, 0.0, d0, 1.0})};
    keys.push_back(Normalized({keys[0][0], keys[0][1], keys[0][2] + d1, keys[0][3]}));
    Bytes out;
    PutStream(out, b.GetBytes());
    PutStream(out, ThreeKeyTrack());  // three times, two keys: the third is never read
    return out;
}

// Transform: one key, raw scale; rotation y and translation x, z coded.
Bytes TransformStream(std::vector<std::vector<double>>& keys)
{
    BitWriter b;
    b.Put(1, 14);  // key count
    for (int c = 0; c < 7; ++c)
        b.Put(3, 3);  // field widths: 3 bits each
    b.Put(0, 4);      // S
    b.Put(15, 4);     // T = 15: raw scale
    b.Put(0, 3);      // run-length width 1
    b.Put(1, 2);      // initial mode knot
    b.Put(0, 1);      // no mode per run
    b.Put(0, 1);      // absolute
    for (uint32_t width : {0u, 4u, 0u, 0u, 4u, 0u, 4u})
        b.Put(width, 3);
    b.Put(1, 1);        // one key
    b.PutFloat(0.5f);   // scale
    b.Put(15, 4);       // rotation y
    b.Put(0, 4);        // translation x
    b.Put(10, 4);       // translation z
    keys = {Concat(Normalized({0.0, 0.5, 0.0, 1.0}), {-0.5, 0.0, Sym(10, 4, 0.5)})};
    Bytes out;
    PutStream(out, b.GetBytes());
    PutStream(out, OneKeyTrack());
    return out;
}

// The 17-bit header of position samples and delta normals, min and max.
void SampleHeader(BitWriter& b, uint32_t scaleBits, uint32_t runBits, float min, float max)
{
    b.Put(scaleBits, 4);
    b.Put(3, 3), b.Put(3, 3), b.Put(3, 3);  // code-width fields 3 bits
    b.Put(runBits, 4);
    b.PutFloat(min);
    b.PutFloat(max);
}

Bytes VertexBytes(const BitWriter& b, uint16_t samples, uint16_t vertices)
{
    Bytes out;
    PutU16(out, uint16_t(b.GetBytes().size()));
    Append(out, b.GetBytes());
    PutU16(out, samples);
    PutU16(out, vertices);
    PutStream(out, ThreeKeyTrack());
    return out;
}

// Positions: three samples of three vertices; a repeat across a run
// boundary in sample 0, vertices sharing a previous position in the deltas.
Bytes PositionStream(std::vector<std::vector<double>>& keys)
{
    BitWriter b;
    // Sample 0, absolute.
    SampleHeader(b, 4, 2, 0.0f, 2.0f);
    b.Put(1, 1), b.Put(15, 4);               // scale: quantised, all ones: max 2
    b.Put(4, 3), b.Put(4, 3), b.Put(0, 3);   // widths x 4, y 4, z 0
    b.Put(2, 2);                             // two vertices
    b.Put(0, 1), b.Put(15, 4), b.Put(0, 4);  // v0: +2, -2
    b.Put(1, 1);                             // v1: repeat
    b.Put(0, 1), b.PutFloat(1.0f);           // scale: raw 1
    b.Put(0, 3), b.Put(0, 3), b.Put(4, 3);   // widths z only
    b.Put(1, 2);                             // one vertex
    b.Put(0, 1), b.Put(5, 4);                // v2: z code 5
    // Sample 1, deltas.
    SampleHeader(b, 0, 2, 0.0f, 0.5f);
    b.Put(1, 1);                            // quantised scale with S = 0: max 0.5
    b.Put(4, 3), b.Put(0, 3), b.Put(0, 3);  // widths x 4
    b.Put(0, 2);                            // a run of 0 vertices
    b.Put(1, 1);                            // the next run, the same
    b.Put(4, 3), b.Put(0, 3), b.Put(0, 3);
    b.Put(3, 2);                            // three vertices
    b.Put(12, 4);                           // v0 coded; v1 shares its old position
    b.Put(0, 4);                            // v2
    // Sample 2, deltas.
    SampleHeader(b, 0, 2, 0.0f, 1.0f);
    b.Put(0, 1), b.PutFloat(0.25f);
    b.Put(0, 3), b.Put(4, 3), b.Put(0, 3);  // widths y 4
    b.Put(3, 2);
    b.Put(15, 4);  // v0
    b.Put(0, 4);   // v2
    const double z2 = Sym(5, 4, 1.0);
    keys = {{2, -2, 0, 2, -2, 0, 2, -2, z2}};
    const double x0 = 2 + Sym(12, 4, 0.5);
    keys.push_back({x0, -2, 0, x0, -2, 0, 1.5, -2, z2});
    keys.push_back({x0, -1.75, 0, x0, -1.75, 0, 1.5, -2.25, z2});
    return VertexBytes(b, 3, 3);
}

// Normals: two samples of two vertices; two running angles, then deltas
// renormalised.
Bytes NormalStream(std::vector<std::vector<double>>& keys)
{
    const float half = float(kPi / 2);
    BitWriter b;
    b.Put(4, 4), b.Put(3, 3), b.Put(3, 3), b.Put(2, 4);  // S, angle field widths, run width
    b.PutFloat(0.0f), b.PutFloat(4.0f);                  // min, max
    b.Put(0, 1), b.PutFloat(half);                      // raw scale pi/2
    b.Put(4, 3), b.Put(4, 3);                           // widths 4, 4
    b.Put(2, 2);                                        // two vertices
    b.Put(15, 4), b.Put(15, 4);                         // v0: +pi/2, +pi/2
    b.Put(0, 4), b.Put(7, 4);                           // v1
    SampleHeader(b, 0, 2, 0.0f, 0.5f);
    b.Put(1, 1);                            // scale max 0.5
    b.Put(4, 3), b.Put(0, 3), b.Put(0, 3);  // widths x 4
    b.Put(2, 2);
    b.Put(15, 4);  // v0: x + 0.5
    b.Put(0, 4);   // v1: x - 0.5
    const double a1 = double(half) + Sym(7, 4, half);
    const std::vector<double> n0 = {0.0, 1.0, 0.0};
    const std::vector<double> n1 = {std::sin(a1), 0.0, std::cos(a1)};
    keys = {Concat(n0, n1)};
    keys.push_back(Concat(Normalized({0.5, 1.0, 0.0}), Normalized({n1[0] - 0.5, 0.0, n1[2]})));
    Bytes out;
    PutU16(out, uint16_t(b.GetBytes().size()));
    Append(out, b.GetBytes());
    PutU16(out, 2);
    PutU16(out, 2);
    PutStream(out, ThreeKeyTrack());
    return out;
}

std::vector<double> Parts(const Vector3& v)
{
    return {v.x, v.y, v.z};
}
std::vector<double> Parts(const Quaternion& q)
{
    return {q.x, q.y, q.z, q.w};
}
std::vector<double> Parts(const Transform& t)
{
    return Concat(Parts(t.mRot), Parts(t.mTrans));
}
template <class D>
std::vector<double> Parts(const Z4VertexBufferSample<D, Z4HeapAllocator>& s)
{
    std::vector<double> out;
    const Z4VertexSampleDataBase* data = s.mpData.Get();
    for (int i = 0; data != nullptr && i < data->mNumVerts; ++i)
        for (int c = 0; c < 3; ++c)
            out.push_back(data->GetVertex(i)[c]);
    return out;
}

// Evaluates a freshly loaded value at each time in order.
template <class V, class T>
std::function<std::vector<std::vector<double>>(const Bytes&, const std::vector<double>&)> Evaluator()
{
    return [](const Bytes& bytes, const std::vector<double>& times) {
        Loaded<V> loaded(bytes);
        EXPECT_EQ(loaded.mResult, eMetaOpSuccess);
        std::vector<std::vector<double>> out;
        for (double t : times) {
            ComputedValueData<T> record;
            loaded.mValue.ComputeValue(&record, float(t), 1.0f);
            EXPECT_EQ(record.mContribution, 1.0f);
            out.push_back(Parts(record.mValue));
        }
        return out;
    };
}

template <>
std::function<std::vector<std::vector<double>>(const Bytes&, const std::vector<double>&)>
Evaluator<CompressedTransformKeys, Transform>()
{
    return [](const Bytes& bytes, const std::vector<double>& times) {
        Loaded<CompressedTransformKeys> loaded(bytes);
        std::vector<std::vector<double>> out;
        for (double t : times) {
            ComputedValueData<Transform> record;
            loaded.mValue.ComputeValue(&record, float(t), 1.0f);
            EXPECT_EQ(record.mTransContribution, 1.0f);
            EXPECT_EQ(record.mRotContribution, 1.0f);
            out.push_back(Parts(record.mValue));
        }
        return out;
    };
}

struct Kind {
    const char* mName;
    std::function<Bytes(std::vector<std::vector<double>>&)> mFixture;
    std::function<std::vector<std::vector<double>>(const Bytes&, const std::vector<double>&)> mEvaluate;
    // The times to evaluate and what each gives, from the keys decoded here.
    std::function<std::vector<std::pair<double, std::vector<double>>>(const std::vector<std::vector<double>>&)>
        mExpected;
};

std::vector<double> SlerpParts(const std::vector<double>& a, const std::vector<double>& b, double f)
{
    double c = 0.0;
    for (int i = 0; i < 4; ++i)
        c += a[i] * b[i];
    const double theta = std::acos(std::min(1.0, c));
    const double wa = std::sin((1 - f) * theta) / std::sin(theta), wb = std::sin(f * theta) / std::sin(theta);
    return {wa * a[0] + wb * b[0], wa * a[1] + wb * b[1], wa * a[2] + wb * b[2], wa * a[3] + wb * b[3]};
}

TEST(CompressedKeyStreamTest, HandWrittenStreamsOfEveryKindDecodeToTheirKeys)
{
    const std::vector<double> t = ThreeKeyTimes();
    const Kind kinds[] = {
        {"CompressedVector3Keys2", VectorStream, Evaluator<CompressedVector3Keys2, Vector3>(),
         [&](const std::vector<std::vector<double>>& k) {
             // Knots: linear; key 1 (knot) to key 2 (stepped): reflected
             // end points make the curve a line too.
             return std::vector<std::pair<double, std::vector<double>>>{
                 {t[0] - 1, k[0]}, {t[0], k[0]}, {t[0] + 0.05, Lerp(k[0], k[1], 0.25)},
                 {t[1], k[1]}, {t[1] + 0.15, Lerp(k[1], k[2], 0.75)}, {t[2] + 1, k[2]},
                 {t[0] + 0.1, Lerp(k[0], k[1], 0.5)}};
         }},
        {"CompressedQuaternionKeys2", QuaternionStream, Evaluator<CompressedQuaternionKeys2, Quaternion>(),
         [&](const std::vector<std::vector<double>>& k) {
             // Stepped: key 0 up to key 1's time, also at it.
             return std::vector<std::pair<double, std::vector<double>>>{
                 {t[0], k[0]}, {t[0] + 0.1, k[0]}, {t[1], k[0]}, {t[1] + 0.01, k[1]}, {t[2] + 3, k[1]},
                 {t[0] - 1, k[0]}};
         }},
        {"CompressedTransformKeys", TransformStream, Evaluator<CompressedTransformKeys, Transform>(),
         [&](const std::vector<std::vector<double>>& k) {
             return std::vector<std::pair<double, std::vector<double>>>{{-1, k[0]}, {0, k[0]}, {7, k[0]}};
         }},
        {"CompressedVertexPositionKeys", PositionStream, Evaluator<CompressedVertexPositionKeys, Z4PositionSample>(),
         [&](const std::vector<std::vector<double>>& k) {
             return std::vector<std::pair<double, std::vector<double>>>{
                 {t[0] - 1, k[0]}, {t[0] + 0.05, Lerp(k[0], k[1], 0.25)}, {t[1] + 0.1, Lerp(k[1], k[2], 0.5)},
                 {t[2] + 1, k[2]}, {t[0] + 0.15, Lerp(k[0], k[1], 0.75)}};
         }},
        {"CompressedVertexNormalKeys", NormalStream, Evaluator<CompressedVertexNormalKeys, Z4NormalSample>(),
         [&](const std::vector<std::vector<double>>& k) {
             // Blends of normals are not renormalised.
             return std::vector<std::pair<double, std::vector<double>>>{
                 {t[0], k[0]}, {t[0] + 0.1, Lerp(k[0], k[1], 0.5)}, {t[1], k[1]}, {t[2] + 1, k[1]}};
         }},
    };
    for (const Kind& kind : kinds) {
        std::vector<std::vector<double>> keys;
        const Bytes bytes = kind.mFixture(keys);
        const auto expected = kind.mExpected(keys);
        std::vector<double> times;
        for (const auto& e : expected)
            times.push_back(e.first);
        const auto got = kind.mEvaluate(bytes, times);
        ASSERT_EQ(got.size(), expected.size()) << kind.mName;
        for (size_t i = 0; i < got.size(); ++i) {
            ASSERT_EQ(got[i].size(), expected[i].second.size()) << kind.mName << " at " << times[i];
            for (size_t c = 0; c < got[i].size(); ++c)
                EXPECT_NEAR(got[i][c], expected[i].second[c], 2e-6) << kind.mName << " at " << times[i] << " [" << c
                                                                     << "]";
        }
        // Any order of times gives what a freshly loaded value gives (but at
        // a key's own time, which is the end of one interval and the start
        // of the next: the track keeps the one it stands on).
        std::vector<double> shuffled;
        for (auto at = times.rbegin(); at != times.rend(); ++at) {
            if (std::none_of(t.begin(), t.end(), [&](double key) { return std::fabs(key - *at) < 1e-6; }))
                shuffled.push_back(*at);
        }
        const auto again = kind.mEvaluate(bytes, shuffled);
        for (size_t i = 0; i < shuffled.size(); ++i) {
            const auto fresh = kind.mEvaluate(bytes, {shuffled[i]});
            for (size_t c = 0; c < fresh[0].size(); ++c)
                EXPECT_NEAR(again[i][c], fresh[0][c], 1e-6) << kind.mName << " reversed at " << shuffled[i];
        }
    }
}

// Two knot rotations a quarter apart: slerp between them, not normalised.
TEST(CompressedKeyStreamTest, KnotRotationsSlerp)
{
    const Quaternion a(0.0f, 0.0f, 0.0f, 1.0f);
    const Quaternion b(0.0f, std::sin(0.4f), 0.0f, std::cos(0.4f));
    Loaded<CompressedQuaternionKeys2> loaded(CompressedKeyWriter::GeometricStream<Quaternion>({a, b}, {1, 1}));
    const std::vector<float> times = CompressedKeyWriter::UniformTimes(2);
    ComputedValueData<Quaternion> record;
    loaded.mValue.ComputeValue(&record, times[1] * 0.3f, 1.0f);
    const std::vector<double> want = SlerpParts(Parts(a), Parts(b), 0.3);
    for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(Parts(record.mValue)[c], want[c], 1e-4);
}

// Phonemes: three keys in one run with a raw time scale; fade-out of width
// 0 everywhere, hold of width 0 in the run.
Bytes PhonemeStream()
{
    BitWriter b;
    b.Put(3, 14);                                       // key count
    b.Put(3, 3), b.Put(3, 3), b.Put(0, 3), b.Put(4, 3);  // field widths: fade-in, hold, fade-out, target
    b.Put(1, 3);                                        // run-length width 2
    b.Put(4, 3);                                        // P: phoneme index 4 bits
    b.Put(5, 3), b.Put(0, 3), b.Put(8, 4);               // run widths: fade-in 5, hold 0, (fade-out 0), target 8
    b.Put(3, 2);                                        // three keys
    b.PutFloat(0.4f);                                   // time scale
    b.Put(1, 4), b.Put(31, 5), b.Put(255, 8);            // "EE", fade-in all ones, target all ones
    b.Put(5, 4), b.Put(10, 5), b.Put(51, 8);             // "MM"
    b.Put(12, 4), b.Put(0, 5), b.Put(0, 8);              // "Neutral"
    Bytes bytes;
    PutStream(bytes, b.GetBytes());
    PutStream(bytes, ThreeKeyTrack());
    return bytes;
}

TEST(CompressedKeyStreamTest, PhonemeKeysReachTheRecordOnceEach)
{
    const Bytes bytes = PhonemeStream();
    const std::vector<double> t = ThreeKeyTimes();

    auto expectKey = [](const PhonemeKey& key, const char* name, double fadeIn, double target) {
        EXPECT_EQ(key.mPhoneme, Symbol(name));
        EXPECT_NEAR(key.mFadeInTime, fadeIn, 1e-6);
        EXPECT_EQ(key.mHoldTime, 0.0f);            // width 0
        EXPECT_NEAR(key.mFadeOutTime, 0.4, 1e-6);  // width 0: the scale
        EXPECT_NEAR(key.mTargetContribution, target, 1e-6);
    };
    Loaded<CompressedPhonemeKeys> loaded(bytes);
    ComputedValueData<PhonemeKey> record;
    loaded.mValue.ComputeValue(&record, float(t[0]), 1.0f);
    EXPECT_EQ(record.mContribution, 1.0f);
    expectKey(record.mValue, "EE", 0.4, 1.0);

    ComputedValueData<PhonemeKey> again;
    loaded.mValue.ComputeValue(&again, float(t[0] + 0.01), 1.0f);
    EXPECT_EQ(again.mContribution, 0.0f);  // nothing new: untouched

    loaded.mValue.ComputeValue(&again, float(t[1] + 0.01), 1.0f);
    expectKey(again.mValue, "MM", 0.4 * 10 / 31, 51.0 / 255);

    // A jump over keys delivers the last of them; a jump back starts over.
    Loaded<CompressedPhonemeKeys> jumping(bytes);
    ComputedValueData<PhonemeKey> jump;
    jumping.mValue.ComputeValue(&jump, float(t[2] + 1), 1.0f);
    expectKey(jump.mValue, "Neutral", 0.0, 0.0);
    ComputedValueData<PhonemeKey> back;
    jumping.mValue.ComputeValue(&back, float(t[0]), 1.0f);
    expectKey(back.mValue, "EE", 0.4, 1.0);

    // Additive: into the additive part with no contribution.
    Loaded<CompressedPhonemeKeys> additive(bytes);
    additive.mValue.mFlags |= eAnimValueAdditive;
    ComputedValueData<PhonemeKey> add;
    add.mContribution = 0.5f;
    additive.mValue.ComputeValue(&add, float(t[0]), 1.0f);
    EXPECT_EQ(add.mContribution, 0.0f);
    EXPECT_EQ(add.mAdditiveValue.mPhoneme, Symbol("EE"));
    EXPECT_EQ(add.mValue, PhonemeKey());
}

TEST(CompressedKeyStreamTest, EmptyAndAdditiveStreams)
{
    Bytes empty;
    PutStream(empty, Bytes{0, 0, 0, 0, 0, 0});  // a header of key count 0
    PutStream(empty, OneKeyTrack());
    Loaded<CompressedTransformKeys> none(empty);
    ComputedValueData<Transform> record;
    record.mTransContribution = record.mRotContribution = 0.7f;
    none.mValue.ComputeValue(&record, 1.0f, 1.0f);
    EXPECT_EQ(record.mTransContribution, 0.0f);
    EXPECT_EQ(record.mValue.mRot, Quaternion(0.0f, 0.0f, 0.0f, 0.0f));  // seven zeros

    std::vector<std::vector<double>> keys;
    Loaded<CompressedVector3Keys2> additive(VectorStream(keys));
    additive.mValue.mFlags |= eAnimValueAdditive;
    ComputedValueData<Vector3> vector;
    vector.mValue = Vector3(9.0f, 9.0f, 9.0f);
    additive.mValue.ComputeValue(&vector, 10.0f, 1.0f);
    EXPECT_EQ(vector.mContribution, 0.0f);
    EXPECT_EQ(vector.mValue, Vector3(9.0f, 9.0f, 9.0f));
    EXPECT_NEAR(vector.mAdditiveValue.z, keys[2][2], 1e-6);
}

// ---- 1,000 samples against the same keys uncompressed -----------------------

template <class T>
T Keyframe(int k);

template <>
Vector3 Keyframe<Vector3>(int k)
{
    return {std::sin(0.3f * float(k)), 0.5f * float(k % 5), std::cos(0.17f * float(k)) * 2.0f};
}

template <>
Quaternion Keyframe<Quaternion>(int k)
{
    Quaternion q;
    q.SetEuler(0.2f * std::sin(0.4f * float(k)), 0.15f * float(k), 0.1f);
    return q;
}

template <>
Transform Keyframe<Transform>(int k)
{
    return {Keyframe<Quaternion>(k), Keyframe<Vector3>(k)};
}

// The error bound of each key: one step of its run, scale / (2^16 - 1), the
// scale being at most the largest change of a component between keys (2
// for rotations, 3 here for the vectors); through the blends and curves,
// whose weights sum to at most 3 in magnitude, and a renormalisation.
template <class T, class Compressed>
void ExpectMatchesUncompressed(double bound)
{
    const int count = 40;
    std::vector<T> keys;
    std::vector<uint32_t> codes;
    for (int k = 0; k < count; ++k) {
        keys.push_back(Keyframe<T>(k));
        codes.push_back(uint32_t(k * 7 % 4));  // every mode, every pair of modes
    }
    KeyframedValue<T> plain;
    CompressedKeyWriter::FillKeyframed(plain, keys, codes);
    Loaded<Compressed> compressed(CompressedKeyWriter::GeometricStream(keys, codes));
    ASSERT_EQ(compressed.mResult, eMetaOpSuccess);
    double worst = 0.0;
    for (int i = 0; i < 1000; ++i) {
        const float time = -0.1f + 1.5f * float(i) / 1000.0f;
        ComputedValueData<T> a, b;
        plain.ComputeValue(&a, time, 1.0f);
        compressed.mValue.ComputeValue(&b, time, 1.0f);
        const std::vector<double> pa = Parts(a.mValue), pb = Parts(b.mValue);
        for (size_t c = 0; c < pa.size(); ++c)
            worst = std::max(worst, std::fabs(pa[c] - pb[c]));
    }
    EXPECT_LE(worst, bound);
}

TEST(CompressedKeyStreamTest, ThousandSamplesMatchTheUncompressedKeysWithinTheQuantisationStep)
{
    const double step16 = 1.0 / 65535.0;
    ExpectMatchesUncompressed<Vector3, CompressedVector3Keys2>(3.0 * 3.0 * step16 + 1e-5);
    ExpectMatchesUncompressed<Quaternion, CompressedQuaternionKeys2>(2.0 * 3.0 * 2.0 * step16 + 1e-5);
    ExpectMatchesUncompressed<Transform, CompressedTransformKeys>(3.0 * 3.0 * 2.0 * step16 + 1e-5);
}

// The fuzz target's seeds of the streams: selector 0x80, the kind, the bytes.
TEST(CompressedKeyStreamTest, DISABLED_WriteFuzzSeeds)
{
    std::vector<std::vector<double>> keys;
    const std::pair<const char*, Bytes> seeds[] = {
        {"compressed-vector.bin", Concat8(0, VectorStream(keys))},
        {"compressed-quaternion.bin", Concat8(1, QuaternionStream(keys))},
        {"compressed-transform.bin", Concat8(2, TransformStream(keys))},
        {"compressed-phonemes.bin", Concat8(3, PhonemeStream())},
        {"compressed-positions.bin", Concat8(4, PositionStream(keys))},
        {"compressed-normals.bin", Concat8(5, NormalStream(keys))},
        {"compressed-written-transform.bin",
         Concat8(2, CompressedKeyWriter::GeometricStream<Transform>(
                        {Keyframe<Transform>(0), Keyframe<Transform>(1), Keyframe<Transform>(2)}, {1, 2, 3}))},
    };
    for (const auto& [name, bytes] : seeds)
        EXPECT_TRUE(WriteResourceSeed(name, 0x80, bytes));
}

} // namespace
