// Compressed key lists and single values read from bytes written here from
// their stored layouts; the evaluation by tangent codes; where the arrays
// live; the packed single vectors and rotations; and the start-up
// registration of every animated value class.
#include "KeyframedBytes.h"

#include "anim/CompressedKeyStreams.h"
#include "anim/CompressedKeys.h"
#include "anim/CompressedVertexKeys.h"
#include "anim/SingleValue.h"
#include "meta/MetaTypeRegistry.h"
#include "support/SeedFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace KeyframedFixture;

// A loaded list with the key block it reads from.
template <class T>
struct LoadedKeys {
    // Declared before mBlock because members are initialised in declaration order and the block's
    // size is taken from these bytes.
    Bytes mBytes;
    std::vector<uint8_t> mBlock;
    MetaStream mStream;
    CompressedKeys<T> mValue;
    MetaOpResult mResult;

    // The block gets twice the stored size plus 16 bytes, so arrays unpacked from the stream have
    // room to spare; the three bytes of the empty list give 22. Tests read mResult themselves,
    // since a constructor has no result to hand back.
    explicit LoadedKeys(Bytes bytes) : mBytes(std::move(bytes)), mBlock(mBytes.size() * 2 + 16)
    {
        MetaTest::OpenRead(mStream, mBytes);
        AnimationValueLoadContext context(mStream, mBlock.data(), uint32_t(mBlock.size()));
        mResult = mValue.Serialize(context);
    }
    bool InBlock(const void* p) const
    {
        // The range is half open: an address one past the last byte counts as outside. Only the
        // start of an array is tested, not its extent.
        return p >= mBlock.data() && p < mBlock.data() + mBlock.size();
    }
};

// u16 n; each key's value (its stored form, no block size) and f32 time;
// the codes, two bits a key from the lowest.
template <class T>
Bytes ListBytes(const std::vector<std::pair<T, float>>& keys, const Bytes& codes)
{
    Bytes out;
    // The count goes out low byte first and keeps 16 bits of the size, so a list of more than
    // 65535 keys would be stored with a wrong count.
    out.push_back(uint8_t(keys.size()));
    out.push_back(uint8_t(keys.size() >> 8));
    for (const auto& [value, time] : keys) {
        // Put is called directly and not through ValueBytes, which would set a block size before
        // types such as Transform and String whose kBlock is true.
        Stored<T>::Put(out, value);
        PutF32(out, time);
    }
    out.insert(out.end(), codes.begin(), codes.end());
    return out;
}

class CompressedKeysTest : public MetaTest::Fixture {};

TEST_F(CompressedKeysTest, FloatKeysFollowTheirTangentCodes)
{
    struct Case {
        uint8_t mCodes;
        float mTime;
        float mExpected;
    };
    // The codes are read from the low bits up: 0x05 is 01 01, both keys 1; 0x04 is 01 00, key 0
    // has code 0 and key 1 has code 1; 0x0F is 11 11, both keys 3. Times outside the keys clamp to
    // the nearest end and do not extrapolate.
    const Case cases[] = {
        {0x05, 0.25f, 2.5f},   // both knots: linear
        {0x04, 0.5f, 0.0f},    // key 0 stepped: held
        {0x04, 0.99f, 0.0f},
        {0x0F, 0.5f, 5.0f},    // both flat: the curve with p0 = 10, p3 = 0
        {0x05, -1.0f, 0.0f},   // before the first key
        {0x05, 1.0f, 10.0f},   // at the last key and after
        {0x05, 7.0f, 10.0f},
    };
    for (const Case& c : cases) {
        // The two keys are 0 at time 0 and 10 at time 1, so the linear case at 0.25 gives 0 + 10 *
        // 0.25 = 2.5, and the flat pair passes through 5 halfway.
        LoadedKeys<float> loaded(ListBytes<float>({{0.0f, 0.0f}, {10.0f, 1.0f}}, {c.mCodes}));
        ASSERT_EQ(loaded.mResult, eMetaOpSuccess);
        // A new record for each case, so a value left by the case before cannot pass for a result.
        ComputedValueData<float> record;
        loaded.mValue.ComputeValue(&record, c.mTime, 0.0f);
        EXPECT_FLOAT_EQ(record.mValue, c.mExpected) << int(c.mCodes) << " at " << c.mTime;
        EXPECT_EQ(record.mContribution, 1.0f);
    }
}

TEST_F(CompressedKeysTest, LayoutCodesAndWhereTheArraysLive)
{
    // 0xE4: stepped, knot, smooth, flat from the lowest key up; a fifth key
    // takes a second code byte.
    std::vector<std::pair<int, float>> keys = {{1, 0.0f}, {2, 1.0f}, {3, 2.0f}, {4, 3.0f}, {5, 4.0f}};
    // Five keys need ten bits of codes, hence two bytes: the list is 2 + 5 * 8 + 2 = 44 bytes. The
    // second code byte, 0x01, gives key 4 the code 1, a knot.
    Bytes bytes = ListBytes<int>(keys, {0xE4, 0x01});
    bytes.push_back(0x99);  // not part of the list
    LoadedKeys<int> loaded(bytes);
    EXPECT_EQ(loaded.mValue.mNumKeys, 5);
    // Exactly the extra byte is left, which shows that the reader took two code bytes, neither one
    // nor three.
    EXPECT_EQ(loaded.mStream.BytesLeft(), 1);
    const int modes[] = {eTangentStepped, eTangentKnot, eTangentSmooth, eTangentFlat, eTangentKnot};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(loaded.mValue.Mode(i), modes[i]) << i;
    // Plain values, times and codes all in the key block; nothing owned.
    EXPECT_EQ(loaded.mValue.mOwnedArrays, 0);
    EXPECT_TRUE(loaded.InBlock(loaded.mValue.mpValues));
    EXPECT_TRUE(loaded.InBlock(loaded.mValue.mpTimes));
    EXPECT_TRUE(loaded.InBlock(loaded.mValue.mpTangentModes));

    // No keys: two bytes; the type's empty value with no contribution; no
    // time range reported, never empty or constant.
    LoadedKeys<Quaternion> none(Bytes{0, 0, 0x77});
    // Only the count was consumed: a list without keys has no code byte, so 0x77 stays unread.
    EXPECT_EQ(none.mStream.BytesLeft(), 1);
    ComputedValueData<Quaternion> record;
    // Set to something other than 0 first, so that the 0 expected below must have been written by
    // ComputeValue.
    record.mContribution = 0.5f;
    none.mValue.ComputeValue(&record, 1.0f, 1.0f);
    EXPECT_EQ(record.mContribution, 0.0f);
    // The minimum lies above the maximum, so taking the smallest and largest times over several
    // values leaves a range within 0 to 10000 unchanged by an empty list.
    EXPECT_EQ(none.mValue.GetMinTime(), 10000.0f);
    EXPECT_EQ(none.mValue.GetMaxTime(), 0.0f);
    EXPECT_FALSE(none.mValue.IsEmpty());
    EXPECT_FALSE(none.mValue.IsConstant());
}

TEST_F(CompressedKeysTest, TransformsHaveNoBlockSizeAndTextsOwnTheirValues)
{
    const Transform a{Quaternion(0.0f, 0.0f, 0.0f, 1.0f), Vector3(1.0f, 2.0f, 3.0f)};
    const Transform b{Quaternion(0.0f, 1.0f, 0.0f, 0.0f), Vector3(3.0f, 2.0f, 1.0f)};
    LoadedKeys<Transform> transforms(ListBytes<Transform>({{a, 0.0f}, {b, 2.0f}}, {0x05}));
    // The whole input is 2 + 2 * (16 + 12 + 4) + 1 = 67 bytes; a reader that expected a block size
    // before each transform would go out of step here.
    ASSERT_EQ(transforms.mStream.BytesLeft(), 0);
    ComputedValueData<Transform> record;
    // Time 1 is halfway between the keys at 0 and 2, so the translation is the mean of (1, 2, 3)
    // and (3, 2, 1). The rotation's value is not checked, only its contribution.
    transforms.mValue.ComputeValue(&record, 1.0f, 1.0f);
    EXPECT_EQ(record.mValue.mTrans, Vector3(2.0f, 2.0f, 2.0f));
    EXPECT_EQ(record.mTransContribution, 1.0f);
    EXPECT_EQ(record.mRotContribution, 1.0f);

    LoadedKeys<String> texts(ListBytes<String>({{String("first"), 0.0f}, {String("second"), 1.0f}}, {0x0A}));
    // The flags equal eOwnedValues alone: the String objects are the list's own to release, while
    // the times and codes still belong to the key block and must not be freed by the list.
    EXPECT_EQ(texts.mValue.mOwnedArrays, CompressedKeys<String>::eOwnedValues);
    EXPECT_FALSE(texts.InBlock(texts.mValue.mpValues));
    EXPECT_TRUE(texts.InBlock(texts.mValue.mpTimes));
    ComputedValueData<String> text;
    // With keys at 0 and 1, 0.49 is still nearer to the first; the tie at 0.5 goes to the later
    // key.
    texts.mValue.ComputeValue(&text, 0.49f, 1.0f);
    EXPECT_EQ(text.mValue, String("first"));
    texts.mValue.ComputeValue(&text, 0.5f, 1.0f);  // smooth pair: the nearer key
    EXPECT_EQ(text.mValue, String("second"));

    // Additive: the additive part, no contribution, the value part as it was.
    texts.mValue.mFlags |= eAnimValueAdditive;
    // The same record is used again with known contents, so a write to the value part, or a
    // contribution left at 0.3, would show.
    text.mValue = String("kept");
    text.mContribution = 0.3f;
    texts.mValue.ComputeValue(&text, 0.1f, 1.0f);
    EXPECT_EQ(text.mAdditiveValue, String("first"));
    EXPECT_EQ(text.mValue, String("kept"));
    EXPECT_EQ(text.mContribution, 0.0f);
}

TEST_F(CompressedKeysTest, AKeyBlockWithoutRoomFailsTheLoad)
{
    const Bytes bytes = ListBytes<float>({{1.0f, 0.0f}, {2.0f, 1.0f}}, {0x05});
    MetaStream stream;
    MetaTest::OpenRead(stream, bytes);
    // Two float values and two times take 16 bytes before the codes are counted, so eight bytes
    // cannot hold the arrays.
    uint8_t block[8];
    AnimationValueLoadContext context(stream, block, sizeof(block));
    CompressedKeys<float> value;
    EXPECT_EQ(value.Serialize(context), eMetaOpFail);
    // After a failed load the list counts no keys, so evaluating it cannot follow arrays that were
    // never filled. The stream is marked failed as well.
    EXPECT_EQ(value.mNumKeys, 0);
    EXPECT_TRUE(stream.IsFailed());

    // More keys than the bytes left can hold: refused before any room is
    // taken.
    const Bytes many = {0xFF, 0xFF, 0, 0, 0, 0};
    MetaStream manyStream;
    MetaTest::OpenRead(manyStream, many);
    AnimationValueLoadContext manyContext(manyStream, block, sizeof(block));
    CompressedKeys<String> texts;
    EXPECT_EQ(texts.Serialize(manyContext), eMetaOpFail);
    // Nothing taken from the block shows that the count was checked against the stream first,
    // before memory was sized from a number in the input.
    EXPECT_EQ(manyContext.GetUsed(), 0u);
}

// ---- single values ---------------------------------------------------------

class SingleValueTest : public MetaTest::Fixture {};

TEST_F(SingleValueTest, StoredAsItsValueAloneAndConstantEverywhere)
{
    SingleValue<float> value;
    value.mValue = 2.5f;
    MetaStream out;
    out.OpenMemory("single", eMetaStream_Write);
    // This context has a stream but no key block; a single value has no arrays to place in one.
    AnimationValueLoadContext writing(out);
    ASSERT_EQ(value.Serialize(writing), eMetaOpSuccess);
    Bytes expected;
    PutF32(expected, 2.5f);  // the float, nothing before it
    EXPECT_EQ(MetaTest::WrittenBytes(out), expected);

    SingleValue<float> read;
    MetaStream in;
    // Reading starts from the hand-written bytes and not from the output above, so a matching
    // mistake in writer and reader cannot cancel out.
    MetaTest::OpenRead(in, expected);
    AnimationValueLoadContext reading(in);
    ASSERT_EQ(read.Serialize(reading), eMetaOpSuccess);
    EXPECT_TRUE(read.IsConstant());
    EXPECT_FALSE(read.IsEmpty());
    ComputedValueData<float> record;
    // Any time will do, as there are no keys; the contribution is 1 although the last argument is
    // 0.
    read.ComputeValue(&record, 123.0f, 0.0f);
    EXPECT_EQ(record.mValue, 2.5f);
    EXPECT_EQ(record.mContribution, 1.0f);

    // Additive: the additive part with contribution 0; the value part and
    // the additive mix untouched.
    read.mFlags |= eAnimValueAdditive;
    ComputedValueData<float> additive;
    // Both fields get values other than the expected additive result, so an overwrite would be
    // seen.
    additive.mValue = 7.0f;
    additive.mAdditiveMix = 0.25f;
    read.ComputeValue(&additive, 0.0f, 0.0f);
    EXPECT_EQ(additive.mAdditiveValue, 2.5f);
    EXPECT_EQ(additive.mValue, 7.0f);
    EXPECT_EQ(additive.mAdditiveMix, 0.25f);
    EXPECT_EQ(additive.mContribution, 0.0f);

    SingleValue<String> text;
    text.mValue = String("a text longer than fifteen characters");
    ComputedValueData<String> texts;
    // The record already holds a long text, so computing has to replace it and not just fill an
    // empty one.
    texts.mValue = String("what the record held before, also long");
    text.ComputeValue(&texts, 0.0f, 0.0f);
    EXPECT_EQ(texts.mValue, text.mValue);

    // A transform sets both contributions.
    SingleValue<Transform> transform;
    ComputedValueData<Transform> transforms;
    transform.ComputeValue(&transforms, 0.0f, 0.0f);
    EXPECT_EQ(transforms.mTransContribution, 1.0f);
    EXPECT_EQ(transforms.mRotContribution, 1.0f);
    EXPECT_EQ(transforms.mValue.mRot, Quaternion(0.0f, 0.0f, 0.0f, 1.0f));
}

TEST_F(SingleValueTest, PackedVectors)
{
    struct Case {
        uint32_t mCode;
        Vector3 mExpected;
    };
    // Ten bits for each axis, x lowest, then y and z, all at their maximum; the top two bits stay
    // free for the scale.
    const uint32_t all = 1023u | 1023u << 10 | 1023u << 20;
    // An axis with the bits n becomes s * (-1 + 2n / 1023), where the top two bits give s: 0 is 1,
    // 1 is 1.5 and 2 is 2. In the third case x has n = 1023 and becomes 1.5, while y and z have n
    // = 0 and become -1.5. In the last, y is about -0.001, since 1023 steps have no exact middle.
    const Case cases[] = {
        {0x00000000u, {-1.0f, -1.0f, -1.0f}},
        {all | 2u << 30, {2.0f, 2.0f, 2.0f}},
        {1023u | 1u << 30, {1.5f, -1.5f, -1.5f}},
        // 511 of 1023 over [-1, 1].
        {511u << 10, {-1.0f, float(-1.0 + 2.0 * 511 / 1023), -1.0f}},
    };
    for (const Case& c : cases) {
        Bytes bytes;
        PutU32(bytes, c.mCode);
        SingleVector3Value value;
        MetaStream in;
        MetaTest::OpenRead(in, bytes);
        AnimationValueLoadContext context(in);
        ASSERT_EQ(value.Serialize(context), eMetaOpSuccess);
        EXPECT_NEAR(value.mValue.x, c.mExpected.x, 1e-6) << c.mCode;
        EXPECT_NEAR(value.mValue.y, c.mExpected.y, 1e-6) << c.mCode;
        EXPECT_NEAR(value.mValue.z, c.mExpected.z, 1e-6) << c.mCode;
        // The packed word is the entire value: no vector may be read after it.
        EXPECT_EQ(in.BytesLeft(), 0);
    }
    // 0xFFFFFFFF: the full vector follows.
    Bytes full;
    PutU32(full, 0xFFFFFFFFu);
    // -8 and 7 lie beyond the largest scale used above, and the floats are stored as they are, so
    // the comparison below is exact.
    Stored<Vector3>::Put(full, Vector3(7.0f, -8.0f, 0.125f));
    SingleVector3Value value;
    MetaStream in;
    MetaTest::OpenRead(in, full);
    AnimationValueLoadContext context(in);
    ASSERT_EQ(value.Serialize(context), eMetaOpSuccess);
    EXPECT_EQ(value.mValue, Vector3(7.0f, -8.0f, 0.125f));

    // Written in that full form, so it reads back whole.
    MetaStream out;
    out.OpenMemory("single", eMetaStream_Write);
    AnimationValueLoadContext writing(out);
    ASSERT_EQ(value.Serialize(writing), eMetaOpSuccess);
    // The output is the marker word and three floats, 16 bytes, even for a vector that the packed
    // form could have held approximately.
    EXPECT_EQ(MetaTest::WrittenBytes(out), full);
}

TEST_F(SingleValueTest, PackedRotationsReadNormalised)
{
    Quaternion rotation(0.3f, -0.5f, 0.1f, 0.8f);
    // The squares add up to 0.99, so the quaternion has to be normalised before it can serve as
    // the reference for a unit rotation.
    rotation.Normalize();
    SingleQuaternionValue value;
    value.mValue = rotation;
    MetaStream out;
    out.OpenMemory("single", eMetaStream_Write);
    AnimationValueLoadContext writing(out);
    ASSERT_EQ(value.Serialize(writing), eMetaOpSuccess);
    const Bytes written = MetaTest::WrittenBytes(out);
    ASSERT_EQ(written.size(), 4u);  // one packed word

    SingleQuaternionValue read;
    MetaStream in;
    MetaTest::OpenRead(in, written);
    AnimationValueLoadContext reading(in);
    ASSERT_EQ(read.Serialize(reading), eMetaOpSuccess);
    const Quaternion& q = read.mValue;
    // The length is held to a tighter tolerance than the direction: packing into 32 bits loses
    // some direction, but the result must still be a unit quaternion.
    EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0, 1e-5);
    // q and -q are the same rotation, so the sign of the dot product is dropped.
    EXPECT_NEAR(std::fabs(Quaternion::Dot(q, rotation)), 1.0, 1e-3);
}

// The fuzz target's seeds of the lists and single values: selector 0x80,
// the kind, the bytes.
TEST_F(SingleValueTest, DISABLED_WriteFuzzSeeds)
{
    // The test framework skips names that begin with DISABLED_ unless told to run them, so the
    // seed files are only rewritten on request. A failed write is recorded, and the remaining
    // seeds are still tried.
    auto seed = [](const char* name, uint8_t kind, const Bytes& bytes) {
        Bytes out = {kind};
        out.insert(out.end(), bytes.begin(), bytes.end());
        EXPECT_TRUE(WriteResourceSeed(name, 0x80, out));
    };
    PhonemeKey phoneme;
    phoneme.mPhoneme = Symbol("MM");
    Bytes packed;
    PutU32(packed, 1023u | 1u << 30);
    Bytes single;
    PutF32(single, 2.5f);
    // 0x1B is 00 01 10 11: from the lowest bits, key 0 is flat, key 1 smooth and key 2 a knot. The
    // top pair belongs to no key and is 0.
    seed("list-float.bin", 10, ListBytes<float>({{0.0f, 0.0f}, {10.0f, 1.0f}, {3.0f, 2.0f}}, {0x1B}));
    seed("list-transform.bin", 15, ListBytes<Transform>({{Transform(), 0.0f}, {Transform(), 2.0f}}, {0x05}));
    seed("list-string.bin", 16, ListBytes<String>({{String("first"), 0.0f}, {String("second"), 1.0f}}, {0x0A}));
    seed("list-phoneme.bin", 18, ListBytes<PhonemeKey>({{phoneme, 0.0f}, {PhonemeKey(), 1.0f}}, {0x0F}));
    seed("single-vector3.bin", 6, packed);
    // The kind is the float list's 10 with the high bit set, so the same value type is read as a
    // single value.
    seed("single-float.bin", 0x80 | 10, single);
}

// ---- registration ----------------------------------------------------------

class AnimatedValueRegistrationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Whatever earlier tests registered is dropped first, so each class found below comes from
        // RegisterMetaTypes alone.
        Meta::Shutdown();
        Meta::RegisterMetaTypes();
    }
    void TearDown() override
    {
        Meta::Shutdown();
        // Puts back the intrinsic types that other tests in the same program may expect; the full
        // registration must not leak into them.
        MetaTest::RegisterIntrinsics();
    }
};

TEST_F(AnimatedValueRegistrationTest, EveryValueClassIsFoundByItsNameWithItsBaseMember)
{
    const char* const kValueTypes[] = {
        "AnimOrChore", "bool", "Color", "float", "Handle<D3DMesh>", "Handle<Dlg>", "Handle<Font>",
        "Handle<PhonemeTable>", "Handle<PropertySet>", "Handle<SoundData>", "Handle<Z4Texture>", "int",
        "PhonemeKey", "Quaternion", "ScriptEnum", "String",
        "Z4VertexBufferSample<Z4PositionSampleData,Z4HeapAllocator>",
        "Z4VertexBufferSample<Z4NormalSampleData,Z4HeapAllocator>", "Transform", "Vector3", "Polar"};
    std::vector<std::string> onBase = {"CompressedVector3Keys2",       "CompressedQuaternionKeys2",
                                       "CompressedTransformKeys",      "CompressedPhonemeKeys",
                                       "CompressedVertexPositionKeys", "CompressedVertexNormalKeys",
                                       "SingleVector3Value",           "SingleQuaternionValue"};
    for (const char* type : kValueTypes) {
        const std::string t = type;
        // Carries the closing bracket, so each template name is made by adding a prefix:
        // "CompressedKeys<" and "float>".
        const std::string closing = t + ">";
        onBase.push_back("CompressedKeys<" + closing);
        onBase.push_back("SingleValue<" + closing);
        // KeyframedValue is only looked up and not added to onBase, so the checks of the base
        // member below do not apply to it.
        MetaClassDescription* keyframed = MetaClassDescription::FindBySymbol(Symbol(("KeyframedValue<" + closing).c_str()));
        ASSERT_NE(keyframed, nullptr) << "KeyframedValue<" << closing;
    }
    for (const std::string& name : onBase) {
        MetaClassDescription* type = MetaClassDescription::FindBySymbol(Symbol(name.c_str()));
        ASSERT_NE(type, nullptr) << name;
        ASSERT_NE(type->mpFirstMember, nullptr) << name;
        EXPECT_STREQ(type->mpFirstMember->mpName, "Baseclass_AnimationValueInterfaceBase") << name;
        EXPECT_EQ(type->mpFirstMember->mFlags, 0x10u) << name;
        // The base is the only member described; the stored value or key arrays do not appear in
        // the description.
        EXPECT_EQ(type->mpFirstMember->mpNextMember, nullptr) << name;
        const bool single = name.rfind("Single", 0) == 0;
        // Matches the prefix only, so the single classes must have a serialize operation of their
        // own and the compressed ones must have none.
        EXPECT_EQ(type->GetOperation(eMetaOpSerialize) != nullptr, single) << name;
        // Created through the function table, the object names its own
        // description.
        void* object = type->mpVTable->mpNew();
        ASSERT_NE(object, nullptr) << name;
        // The cast from void* is unchecked and holds only while the base sits at the start of the
        // object.
        EXPECT_EQ(static_cast<AnimationValueInterfaceBase*>(object)->GetMetaClassDescription(), type) << name;
        // Released through the same table that created it, as a void* carries no type for delete
        // to destroy.
        type->mpVTable->mpDelete(object);
    }
}

} // namespace
