// Keyframed vertex samples: keys of whole vertex arrays read from hand-made
// bytes, evaluated for every combination of tangent modes against a blend
// written here from the rules, and the sharing of blocks (a held key is a
// reference, a blend a private block, keys never written).
#include "KeyframedBytes.h"

#include "anim/AnimationMixerBase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace KeyframedFixture;

using Vertices = std::vector<float>;  // x, y, z per vertex

// The length of the list must be a multiple of three: the block is sized by the truncated
// quotient, while the loop visits each float. Six floats make two vertices, and float 4 becomes y
// of vertex 1.
template <class S>
S Sample(const Vertices& v)
{
    S sample;
    Z4VertexSampleDataBase* data = sample.GetOrCreate();
    data->Resize(int(v.size() / 3));
    for (size_t i = 0; i < v.size(); ++i)
        data->GetVertex(int(i / 3))[i % 3] = v[i];
    return sample;
}

// A sample with no block and a sample whose block has no vertices both come back as an empty list,
// so a check that must tell them apart has to look at the block itself.
template <class S>
Vertices Of(const S& sample)
{
    const Z4VertexSampleDataBase* data = sample.mpData.Get();
    Vertices out;
    for (int i = 0; data != nullptr && i < data->mNumVerts; ++i)
        out.insert(out.end(), data->GetVertex(i), data->GetVertex(i) + 3);
    return out;
}

// ---- the rules, on plain arrays ---------------------------------------------

// a's vertices moved toward b's by u; the longer of the two survives.
Vertices RefBlend(Vertices a, const Vertices& b, float u)
{
    // Vertices that only b has start from zero, so at u = 0.25 an extra x of 4 comes out as 1.
    // Vertices that only a has are kept as they are, because the loop runs over b's length.
    if (a.size() < b.size())
        a.resize(b.size(), 0.0f);
    for (size_t i = 0; i < b.size(); ++i)
        a[i] = a[i] + u * (b[i] - a[i]);
    return a;
}

// Vectors shorter than the threshold are left alone, which avoids dividing by a length of zero.
Vertices RefNormalised(Vertices v)
{
    for (size_t i = 0; i + 2 < v.size(); i += 3) {
        float length = std::sqrt(v[i] * v[i] + v[i + 1] * v[i + 1] + v[i + 2] * v[i + 2]);
        if (length >= 1e-20f)
            for (int c = 0; c < 3; ++c)
                v[i + c] *= 1.0f / length;
    }
    return v;
}

// The order of the cases matters: times outside the keys are answered first, so the segment lookup
// runs only where a following key exists. Only a pair of knots uses u; in the other modes the
// result stays constant across the segment. A knot followed by another mode lands on the last
// case, 2 * values[i] - values[i + 1]: with x of 1 and then 4, that is 4 + 2 * (1 - 4) = -2.
Vertices RefEvaluate(const std::vector<Vertices>& values, const std::vector<Key<int>>& keys, float t, bool normals)
{
    const int n = int(keys.size());
    if (t < keys[0].mTime || n == 1)
        return values[0];
    if (t >= keys[n - 1].mTime)
        return values[n - 1];
    const auto [i, u] = RefSegment(keys, t);
    const int a = keys[i].mMode;
    if (a == eTangentKnot && keys[i + 1].mMode == eTangentKnot)
        return RefBlend(values[i], values[i + 1], u);
    if (a == eTangentStepped)
        return values[i];
    // A copy of the first curve point, which depends on key i's mode only.
    Vertices p0 = a == eTangentFlat     ? values[i + 1]
                  : a == eTangentSmooth ? values[i >= 1 ? i - 1 : i]
                                        : RefBlend(values[i + 1], values[i], 2.0f);
    // Only this path normalises. Held keys and knot blends are returned above as they are, for
    // normals too.
    return normals ? RefNormalised(p0) : p0;
}

// Runs all 625 mode combinations. The key lengths rise and fall, so blends go both from a shorter
// array to a longer one and the other way.
template <class S>
void CheckAgainstReference(bool normals)
{
    // Keys of 2, 3, 1 and 2 vertices.
    const std::vector<Vertices> values = {{1, 0, 0, 0, 2, 0},
                                          {0.5f, 0.5f, 0, -1, 3, 2, 4, 4, 4},
                                          {0, 0, -3},
                                          {2, 2, 2, 0.25f, -0.5f, 1}};
    // Mirrors the times and modes of the loaded keys. The reference reads no values from it, so
    // the int stays 0.
    std::vector<Key<int>> modes(4);
    // Covers a time before the first key, each key's exact time, points inside each segment and a
    // time past the last key.
    const float times[] = {-1.0f, 0.0f, 0.25f, 0.5f, 1.0f, 1.5f, 2.0f, 2.3f, 3.0f, 4.0f};
    for (int combo = 0; combo < 5 * 5 * 5 * 5; ++combo) {
        std::vector<Key<S>> keys;
        // The combination is read as a four-digit number in base 5, lowest digit first.
        // Combination 7 is 2 + 1 * 5, giving key 0 mode 2, key 1 mode 1 and the other two mode 0.
        for (int k = 0, m = combo; k < 4; ++k, m /= 5) {
            modes[k] = {float(k), m % 5, 0};
            keys.push_back({float(k), m % 5, Sample<S>(values[k])});
        }
        KeyframedValue<S> value;
        ASSERT_EQ(Load(value, KeyframedBytes(keys)), eMetaOpSuccess);
        for (float t : times) {
            // A new record for each time keeps one evaluation's block from reaching the next.
            ComputedValueData<S> record;
            value.ComputeValue(&record, t, 0.0f);
            const Vertices want = RefEvaluate(values, modes, t, normals);
            const Vertices got = Of(record.mValue);
            // The sizes must match before the loop below may index want by got's length.
            ASSERT_EQ(got.size(), want.size()) << "modes " << combo << " t " << t;
            for (size_t c = 0; c < got.size(); ++c)
                EXPECT_FLOAT_EQ(got[c], want[c]) << "modes " << combo << " t " << t << " component " << c;
            EXPECT_EQ(record.mContribution, 1.0f);
        }
        // No evaluation wrote into a key.
        for (int k = 0; k < 4; ++k)
            ASSERT_EQ(Of(static_cast<typename KeyframedValue<S>::Sample*>(value.GetSample(k))->mValue), values[k]);
    }
}

class KeyframedVertexSampleTest : public MetaTest::Fixture {};

TEST_F(KeyframedVertexSampleTest, BothKindsLoadAndEvaluateEveryTangentMode)
{
    {
        SCOPED_TRACE("positions");
        CheckAgainstReference<Z4PositionSample>(false);
    }
    {
        SCOPED_TRACE("normals");
        CheckAgainstReference<Z4NormalSample>(true);
    }
}

TEST_F(KeyframedVertexSampleTest, HeldKeysAreSharedAndBlendsArePrivate)
{
    using S = Z4PositionSample;
    KeyframedValue<S> value;
    ASSERT_EQ(Load(value, KeyframedBytes<S>({{0.0f, eTangentStepped, Sample<S>({1, 2, 3})},
                                             {1.0f, eTangentKnot, Sample<S>({5, 6, 7})},
                                             {2.0f, eTangentKnot, Sample<S>({9, 9, 9})}})),
              eMetaOpSuccess);
    // Returns the raw pointer and takes no reference, so looking at a block does not disturb the
    // counts checked below.
    auto block = [&](int k) { return static_cast<KeyframedValue<S>::Sample*>(value.GetSample(k))->mValue.mpData.Get(); };
    // The samples passed in were only a source for the bytes; the loaded key is the sole holder of
    // its block.
    ASSERT_EQ(block(0)->mRefCount, 1);
    {
        ComputedValueData<S> record;
        value.ComputeValue(&record, 0.5f, 0.0f);
        EXPECT_EQ(record.mValue.mpData.Get(), block(0));
        EXPECT_EQ(block(0)->mRefCount, 2);
        // The same record is used again, so it has to let go of key 0's block. The time is a
        // quarter of the way between two knots: 5 + 0.25 * 4 = 6, 6 + 0.25 * 3 = 6.75 and 7 + 0.25
        // * 2 = 7.5.
        value.ComputeValue(&record, 1.25f, 0.0f);
        EXPECT_NE(record.mValue.mpData.Get(), block(1));
        EXPECT_EQ(record.mValue.mpData->mRefCount, 1);
        EXPECT_EQ(Of(record.mValue), Vertices({6, 6.75f, 7.5f}));
    }
    EXPECT_EQ(block(0)->mRefCount, 1);

    // A value without keys gives no block and reports a contribution of 0 instead of failing.
    KeyframedValue<S> none;
    ComputedValueData<S> record;
    none.ComputeValue(&record, 0.0f, 0.0f);
    EXPECT_EQ(record.mValue.mpData.Get(), nullptr);
    EXPECT_EQ(record.mContribution, 0.0f);
}

TEST_F(KeyframedVertexSampleTest, AKeyWithoutABlockBlendsFromZeroOrSharesTheNext)
{
    using S = Z4NormalSample;
    const S empty;
    const S next = Sample<S>({0, 4, 0, 2, 0, 0});
    // This close to 1 the result is the next key's own block, not a computed copy.
    const S almost = InterpolateValue(empty, next, 0.9999995f);
    EXPECT_EQ(almost.mpData.Get(), next.mpData.Get());
    // The missing block counts as zeros, so 4 becomes 1 and 2 becomes 0.5.
    const S quarter = InterpolateValue(empty, next, 0.25f);
    EXPECT_NE(quarter.mpData.Get(), next.mpData.Get());
    EXPECT_EQ(Of(quarter), Vertices({0, 1, 0, 0.5f, 0, 0}));  // a blend is not normalised
}

TEST_F(KeyframedVertexSampleTest, BlocksThatDoNotFitFailToLoad)
{
    using S = Z4PositionSample;
    const Bytes good = KeyframedBytes<S>({{0.0f, eTangentKnot, Sample<S>({1, 2, 3, 4, 5, 6})}});
    // The key's vertex count sits after the count of keys and the key's time,
    // interpolation flag, mode and block size.
    const size_t countAt = good.size() - 4 * 6 - 8;
    struct Case {
        uint32_t mCount;
        uint32_t mStride;
        bool mOk;
    };
    // The stream holds 24 bytes of floats. 1 x 24 asks for exactly that many and still fails,
    // because the stride has to be 12, even with no vertices. Both huge counts times 12 leave
    // 0xFFFFFFF4 in 32 bits, which is -12 when signed, so a size check done in that width could be
    // fooled.
    const Case cases[] = {{2, 12, true}, {3, 12, false}, {0x7FFFFFFF, 12, false}, {0xFFFFFFFF, 12, false},
                          {2, 16, false}, {1, 24, false}, {0, 12, true}, {0, 0x0800000C, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mCount) + " x " + std::to_string(c.mStride));
        Bytes bytes = good;
        std::memcpy(&bytes[countAt], &c.mCount, 4);
        std::memcpy(&bytes[countAt + 4], &c.mStride, 4);
        MetaTest::ConsoleCapture console;
        KeyframedValue<S> value;
        EXPECT_EQ(Load(value, bytes), c.mOk ? eMetaOpSuccess : eMetaOpFail);
        if (c.mOk && c.mCount > 0) {
            EXPECT_EQ(Of(static_cast<KeyframedValue<S>::Sample*>(value.GetSample(0))->mValue),
                      Vertices({1, 2, 3, 4, 5, 6}));
        }
    }

    // A stream that ends inside a key's counts leaves that key without
    // vertices, and the keys still evaluate.
    const std::vector<Key<S>> two = {{0.0f, eTangentKnot, Sample<S>({1, 1, 1})},
                                     {1.0f, eTangentKnot, Sample<S>({3, 3, 3})}};
    Bytes cut = KeyframedBytes<S>(two);
    // Drops the last key's 12 bytes of floats and 6 of the 8 bytes of count and stride, leaving
    // two bytes of the count.
    cut.resize(cut.size() - 4 * 3 - 6);
    MetaTest::ConsoleCapture console;
    KeyframedValue<S> value;
    EXPECT_EQ(Load(value, cut), eMetaOpFail);
    ASSERT_EQ(value.GetNumKeys(), 2);
    const Z4VertexSampleDataBase* cutKey =
        static_cast<KeyframedValue<S>::Sample*>(value.GetSample(1))->mValue.mpData.Get();
    // The block exists but is empty, which differs from a key with no block at all.
    ASSERT_NE(cutKey, nullptr);
    EXPECT_EQ(cutKey->mNumVerts, 0);
    EXPECT_EQ(cutKey->mpData, nullptr);
    // There is no expectation here: the point is that evaluating a one-vertex key against an empty
    // one completes. At 1.0 the empty key itself is the answer.
    for (float t : {0.0f, 0.5f, 1.0f}) {
        ComputedValueData<S> record;
        value.ComputeValue(&record, t, 0.0f);
    }
}

TEST_F(KeyframedVertexSampleTest, WritingGivesTheStoredLayoutAndBothKindsMakeTheirMixers)
{
    using S = Z4NormalSample;
    ExpectWritesBack<S>(KeyframedBytes<S>(
        {{0.0f, eTangentKnot, Sample<S>({1, 0, 0})}, {0.5f, eTangentSmooth, Sample<S>({0, 1, 0, 0, 0, 1}), '0'}}));

    for (MetaClassDescription* type :
         {MetaClassDescriptionStore<Z4PositionSample>::Get(), MetaClassDescriptionStore<Z4NormalSample>::Get()}) {
        // The mixer pointer starts out null, so a non-null one afterwards must come from the
        // operation. The caller owns the mixer and deletes it.
        MetaCreateAnimMixerInfo request = {0, nullptr};
        ASSERT_EQ(Meta::PerformOperation(nullptr, type, nullptr, eMetaOpCreateAnimMixer, &request), eMetaOpSuccess);
        ASSERT_NE(request.mpMixer, nullptr);
        EXPECT_EQ(request.mpMixer->GetValueMetaClassDescription(), type);
        delete request.mpMixer;
    }
    EXPECT_EQ(std::string(MetaClassDescriptionStore<KeyframedValue<Z4NormalSample>>::Get()->GetCleanTypeName().c_str()),
              "KeyframedValue<Z4VertexBufferSample<Z4NormalSampleData,Z4HeapAllocator>>");
}

} // namespace
