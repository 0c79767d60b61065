/*
 * Drives the default operations through Meta::PerformOperation: serialisation to and from memory
 * streams, object state checksums, version checks, conversion, typed collection and the fallbacks
 * that merely report failure. Serialize, Written and StateOf wrap the dispatch, so the tests deal
 * with objects, bytes and checksums. Byte layouts and checksums are checked against arrays written
 * by hand and against reference helpers. A stream opened for reading can carry a class table,
 * which pairs a type's name hash with its layout version; a table that does not fit the type makes
 * the read fail.
 */
#include "MetaTestSupport.h"
#include "MetaTestTypes.h"

#include "meta/MetaDefaults.h"
#include "meta/SerializedVersionInfo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using MetaDefaultsTest = MetaTest::Fixture;
using MetaTest::Bytes;

// The same call reads or writes; the mode the stream was opened in decides. The result is returned
// unchecked, because some tests want a failure.
template <class T>
MetaOpResult Serialize(T& object, MetaStream& stream)
{
    return Meta::PerformOperation(&object, Describe<T>(), nullptr, eMetaOpSerialize, &stream);
}

// Opens the caller's stream afresh on each call and leaves it with the caller, who may go on to
// look at its class entries or hand it to OpenReadBack.
template <class T>
Bytes Written(T& object, MetaStream& out)
{
    out.OpenMemory("out.dat", eMetaStream_Write);
    EXPECT_EQ(Serialize(object, out), eMetaOpSuccess);
    return MetaTest::WrittenBytes(out);
}

template <class T>
uint32_t StateOf(T& object, bool log = false)
{
    MetaObjectStateInfo state{0, log};
    EXPECT_EQ(Meta::PerformOperation(&object, Describe<T>(), nullptr, eMetaOpObjectState, &state), eMetaOpSuccess);
    return state.mChecksum;
}

// The values would show common slips: negative numbers, a ULong32 with its top bit set and a
// 64-bit number whose bytes all differ. Keep the texts short, because RecordRoundTripsAndCopies
// compares objects byte for byte and a longer text would put a differing pointer into each copy.
TestRecord MakeRecord()
{
    TestRecord r;
    r.mWeight = 0.5f;
    r.mFlag = true;
    r.mInt = -123456;
    r.mLong = -7;
    r.mULong = 0xFFFFFFF0u;
    r.mUInt = 77;
    r.mFloat = 3.75f;
    r.mBig = 0x1122334455667788ull;
    r.mName = "name";
    r.mInner.mCount = 5;
    r.mInner.mLabel = "inner";
    r.mSymbol = Symbol("Some Symbol");
    return r;
}

void ExpectSameRecord(const TestRecord& a, const TestRecord& b)
{
    EXPECT_EQ(a.mWeight, b.mWeight);
    EXPECT_EQ(a.mFlag, b.mFlag);
    EXPECT_EQ(a.mInt, b.mInt);
    EXPECT_EQ(int32_t(a.mLong), int32_t(b.mLong));
    EXPECT_EQ(uint32_t(a.mULong), uint32_t(b.mULong));
    EXPECT_EQ(a.mUInt, b.mUInt);
    EXPECT_EQ(a.mFloat, b.mFloat);
    EXPECT_EQ(a.mBig, b.mBig);
    EXPECT_EQ(a.mName, b.mName);
    EXPECT_EQ(a.mInner.mCount, b.mInner.mCount);
    EXPECT_EQ(a.mInner.mLabel, b.mInner.mLabel);
    EXPECT_EQ(a.mSymbol, b.mSymbol);
}

uint32_t VersionOf(MetaClassDescription* type)
{
    return type->GetSerializedVersionInfo()->mVersionCrc;
}

} // namespace

TEST_F(MetaDefaultsTest, SmallObjectBytes)
{
    TestSmall small;
    small.mOn = true;
    small.mOff = false;
    small.mValue = 42;
    small.mText = "abc";
    MetaStream out;
    // A block size counts its own four bytes: 4 for the size, 4 for the text length and 3
    // characters make 0x0B. The whole object takes 1 + 1 + 4 + 11 = 17 bytes, and reading has to
    // stop exactly there.
    Bytes expected = {
        '1',                  // mOn: bool, no block
        '0',                  // mOff
        0x2A, 0x00, 0x00, 0x00,  // mValue: int, no block
        0x0B, 0x00, 0x00, 0x00,  // block size of mText: 4 + 4 + 3
        0x03, 0x00, 0x00, 0x00,  // text length
        'a', 'b', 'c',
    };
    EXPECT_EQ(Written(small, out), expected);
    ASSERT_EQ(out.GetClassEntryCount(), 1);
    EXPECT_EQ(out.GetClassEntries()[0].mTypeSymbolCrc, MetaTest::ReferenceNameCrc("TestSmall"));
    EXPECT_EQ(out.GetClassEntries()[0].mVersionCrc, VersionOf(Describe<TestSmall>()));

    TestSmall back;
    // Filled beforehand, so that reading must replace the text; leaving it or appending to it
    // would show.
    back.mText = "previous";
    MetaStream in;
    MetaTest::OpenRead(in, expected,
                       {{MetaTest::ReferenceNameCrc("TestSmall"), VersionOf(Describe<TestSmall>())}});
    EXPECT_EQ(Serialize(back, in), eMetaOpSuccess);
    EXPECT_FALSE(in.IsFailed());
    EXPECT_TRUE(back.mOn);
    EXPECT_FALSE(back.mOff);
    EXPECT_EQ(back.mValue, 42);
    EXPECT_EQ(std::string(back.mText.c_str()), "abc");
    EXPECT_EQ(in.GetPosition(), int(expected.size()));
}

TEST_F(MetaDefaultsTest, MemberFlagsAndNestedBlocks)
{
    TestFlagged flagged;
    flagged.mSkipped = 9;
    flagged.mUnblocked = "u";
    flagged.mQuiet = 5;
    flagged.mInner.mCount = 3;
    flagged.mInner.mLabel = "hi";
    MetaStream out;
    // Blocks nest: the 10 bytes of mLabel's block, its size field included, count again in the 18
    // bytes of mInner's.
    Bytes expected = {
        // mSkipped: not serialised.
        0x01, 0x00, 0x00, 0x00, 'u',  // mUnblocked: a String without its block
        0x05, 0x00, 0x00, 0x00,       // mQuiet
        0x12, 0x00, 0x00, 0x00,       // block of mInner: 4 + 4 + 10
        0x03, 0x00, 0x00, 0x00,       //   mCount
        0x0A, 0x00, 0x00, 0x00,       //   block of mLabel: 4 + 4 + 2
        0x02, 0x00, 0x00, 0x00, 'h', 'i',
    };
    EXPECT_EQ(Written(flagged, out), expected);

    TestFlagged back;
    // Differs from the 9 in the written object, so the check below tells a skipped member from one
    // that was read.
    back.mSkipped = -1;
    MetaStream in;
    MetaTest::OpenReadBack(in, out);
    EXPECT_TRUE(in.IsVersionCurrent());
    EXPECT_EQ(Serialize(back, in), eMetaOpSuccess);
    EXPECT_EQ(back.mSkipped, -1);
    EXPECT_EQ(std::string(back.mUnblocked.c_str()), "u");
    EXPECT_EQ(back.mQuiet, 5);
    EXPECT_EQ(back.mInner.mCount, 3);
    EXPECT_EQ(std::string(back.mInner.mLabel.c_str()), "hi");
}

TEST_F(MetaDefaultsTest, NotSerialisedTypesAndMembers)
{
    // A type flagged as serialised by its owner: nothing moves.
    TestOwnerSerialized owner;
    MetaStream out;
    out.OpenMemory("out.dat", eMetaStream_Write);
    EXPECT_EQ(Serialize(owner, out), eMetaOpNotApplicable);
    EXPECT_EQ(out.GetDataSize(), 0);
    EXPECT_EQ(out.GetClassEntryCount(), 0);

    // Every member flagged: nothing written, success, and no list is kept.
    TestAllSkipped skipped;
    // Run twice because no list is kept in this case: the second call has to find out again that
    // there is nothing to write and end with the same result.
    EXPECT_EQ(Serialize(skipped, out), eMetaOpSuccess);
    EXPECT_EQ(Serialize(skipped, out), eMetaOpSuccess);
    EXPECT_EQ(out.GetDataSize(), 0);
    EXPECT_EQ(Describe<TestAllSkipped>()->mpSerializeAccel, nullptr);

    // A member whose type is not serialised (the enumeration base) is left out.
    TestEnum value;
    value.mVal = 0x01020304;
    MetaStream enumOut;
    EXPECT_EQ(Written(value, enumOut), (Bytes{4, 3, 2, 1}));
}

TEST_F(MetaDefaultsTest, SerializeListIsBuiltOnceInMemberOrder)
{
    TestSmall small;
    MetaStream out;
    Written(small, out);
    MetaClassDescription* type = Describe<TestSmall>();
    // Built by the first write and kept on the type; the pointer is compared after a second write
    // to show that the list was not built again.
    MetaSerializeEntry* list = type->mpSerializeAccel;
    ASSERT_NE(list, nullptr);
    const char* names[] = {"mOn", "mOff", "mValue", "mText"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_STREQ(list[i].mpMember->mpName, names[i]);
        EXPECT_EQ(list[i].mpSerializeFn, list[i].mpMember->GetMemberTypeDescription()->GetOperation(eMetaOpSerialize));
    }
    // An entry with both fields null closes the list, so four members take five entries.
    EXPECT_EQ(list[4].mpSerializeFn, nullptr);
    EXPECT_EQ(list[4].mpMember, nullptr);
    Written(small, out);
    EXPECT_EQ(type->mpSerializeAccel, list);
}

TEST_F(MetaDefaultsTest, RecordRoundTripsAndCopies)
{
    TestRecord record = MakeRecord();
    MetaStream out;
    Bytes bytes = Written(record, out);

    // The class table lists each type written by the default serializer or by
    // Symbol's, in the order first met.
    const char* tableNames[] = {"TestRecord", "TestBase", "TestInner", "Symbol"};
    ASSERT_EQ(out.GetClassEntryCount(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(out.GetClassEntries()[i].mTypeSymbolCrc, MetaTest::ReferenceNameCrc(tableNames[i])) << i;

    TestRecord back;
    MetaStream in;
    MetaTest::OpenReadBack(in, out);
    EXPECT_EQ(Serialize(back, in), eMetaOpSuccess);
    EXPECT_FALSE(in.IsFailed());
    EXPECT_EQ(in.GetPosition(), int(bytes.size()));
    ExpectSameRecord(back, record);

    // Copy through the function table into zeroed storage: equivalent, byte
    // for byte (short texts stay inside their objects).
    MetaClassDescription* type = Describe<TestRecord>();
    TestRecord* made = static_cast<TestRecord*>(type->New());
    ASSERT_NE(made, nullptr);
    alignas(TestRecord) unsigned char storage[sizeof(TestRecord)];
    // The equivalence check looks at raw bytes, padding included. Constructors need not write the
    // gaps between members, so leftover stack bytes there could make equal objects differ.
    std::memset(storage, 0, sizeof(storage));
    *made = record;
    type->CopyConstruct(storage, made);
    TestRecord* copy = reinterpret_cast<TestRecord*>(storage);
    ExpectSameRecord(*copy, record);
    // mbEqual starts on the opposite answer, so the operation must write it. It is still true from
    // the first call when the second one has to clear it, and both calls return eMetaOpSuccess:
    // the result says that the comparison ran, not how it came out.
    MetaEquivalenceInfo equal{false, made};
    EXPECT_EQ(Meta::PerformOperation(copy, type, nullptr, eMetaOpEquivalence, &equal), eMetaOpSuccess);
    EXPECT_TRUE(equal.mbEqual);
    copy->mUInt += 1;
    EXPECT_EQ(Meta::PerformOperation(copy, type, nullptr, eMetaOpEquivalence, &equal), eMetaOpSuccess);
    EXPECT_FALSE(equal.mbEqual);
    type->Destroy(copy);
    type->Delete(made);
}

TEST_F(MetaDefaultsTest, ObjectStateIsTheCrcOfTheLeavesInMemberOrder)
{
    TestRecord record = MakeRecord();
    uint32_t crc = 0;
    // Each call carries on from the checksum so far, so the order of the calls below is part of
    // the expected value.
    auto add = [&crc](const void* data, size_t size) { crc = MetaTest::ReferenceCrc32(crc, data, size); };
    add(&record.mWeight, 4);
    add(&record.mFlag, 1);
    add(&record.mInt, 4);
    add(&record.mLong, 4);
    add(&record.mULong, 4);
    // mUInt: unsigned int adds nothing.
    add(&record.mFloat, 4);
    add(&record.mBig, 8);
    // A text adds its characters alone, without length or terminator, while a Symbol adds its
    // 64-bit hash.
    add(record.mName.data(), record.mName.size());
    add(&record.mInner.mCount, 4);
    add(record.mInner.mLabel.data(), record.mInner.mLabel.size());
    add(&record.mSymbol.mCrc64, 8);
    EXPECT_EQ(StateOf(record), crc);

    TestRecord changed = record;
    // Because mUInt adds nothing, two records that differ there share one checksum; equal state
    // therefore does not prove equal objects.
    changed.mUInt = 1000;
    EXPECT_EQ(StateOf(changed), crc);
    changed.mInt += 1;
    EXPECT_NE(StateOf(changed), crc);

    // Types and members without state leave the checksum alone.
    TestStateless stateless;
    stateless.mValue = 3;
    EXPECT_EQ(StateOf(stateless), 0u);
    TestFlagged flagged;
    flagged.mQuiet = 1;
    uint32_t before = StateOf(flagged);
    flagged.mQuiet = 2;
    EXPECT_EQ(StateOf(flagged), before);
}

TEST_F(MetaDefaultsTest, ObjectStateLogsInnermostFirst)
{
    TestFlagged flagged;
    flagged.mInner.mCount = 1;
    MetaTest::ConsoleCapture capture;
    uint32_t crc = StateOf(flagged, true);
    MetaObjectStateInfo inner{0, false};
    int skipped = flagged.mSkipped;
    // The inner line logs the running checksum, not one for mInner alone, so the expected value
    // must first take in what comes before it: mSkipped, which counts here although it is not
    // serialised, and the empty mUnblocked, which adds no bytes.
    inner.mChecksum = MetaTest::ReferenceCrc32(0, &skipped, 4);
    inner.mChecksum = MetaTest::ReferenceCrc32(inner.mChecksum, "", 0);
    Meta::PerformOperation(&flagged.mInner, Describe<TestInner>(), nullptr, eMetaOpObjectState, &inner);
    std::vector<std::string> expected = {
        "State",
        "State",
        "State after - TestInner:mInner - " + std::to_string(inner.mChecksum),
        "State after - TestFlagged - " + std::to_string(crc),
    };
    EXPECT_EQ(capture.Lines(), expected);
}

TEST_F(MetaDefaultsTest, VersionChecksOfReadStreams)
{
    TestSmall small;
    small.mValue = 5;
    MetaStream out;
    Bytes bytes = Written(small, out);
    uint64_t crc = MetaTest::ReferenceNameCrc("TestSmall");
    uint32_t version = VersionOf(Describe<TestSmall>());

    // The class table lacks the type.
    {
        MetaTest::ConsoleCapture capture;
        MetaStream in;
        // The table names some other type, so TestSmall cannot be found in it. mValue stays 0
        // below, which shows that the check comes before the members are read.
        MetaTest::OpenRead(in, bytes, {{0x1234, 1}}, "Data\\level.dat");
        EXPECT_FALSE(in.IsVersionCurrent());
        TestSmall back;
        EXPECT_EQ(Serialize(back, in), eMetaOpFail);
        EXPECT_TRUE(in.IsFailed());
        EXPECT_EQ(back.mValue, 0);
        EXPECT_EQ(capture.Lines(),
                  std::vector<std::string>{"(\"level.dat\") Version information \"TestSmall\" not found."});
    }
    // Another version of the layout.
    {
        MetaTest::ConsoleCapture capture;
        MetaStream in;
        MetaTest::OpenRead(in, bytes, {{crc, version + 1}}, "Data\\level.dat");
        TestSmall back;
        EXPECT_EQ(Serialize(back, in), eMetaOpFail);
        EXPECT_TRUE(in.IsFailed());
        EXPECT_EQ(capture.Lines(), std::vector<std::string>{"Need to remap Data/level.dat"});
    }
    // The right version, beside an unknown type: checked and read.
    {
        MetaTest::ConsoleCapture capture;
        MetaStream in;
        // The extra entry keeps the stream from counting as version-current, so the check of
        // TestSmall really runs; in the block below an empty table turns it off.
        MetaTest::OpenRead(in, bytes, {{0x1234, 1}, {crc, version}});
        TestSmall back;
        EXPECT_EQ(Serialize(back, in), eMetaOpSuccess);
        EXPECT_FALSE(in.IsFailed());
        EXPECT_EQ(back.mValue, 5);
        EXPECT_TRUE(capture.Lines().empty());
    }
    // A version-current stream is not checked at all.
    {
        MetaStream in;
        MetaTest::OpenRead(in, bytes, {});
        EXPECT_TRUE(in.IsVersionCurrent());
        TestSmall back;
        EXPECT_EQ(Serialize(back, in), eMetaOpSuccess);
        EXPECT_EQ(back.mValue, 5);
    }
}

TEST_F(MetaDefaultsTest, DamagedDataFailsTheStream)
{
    TestSmall small;
    small.mText = "abcdef";
    MetaStream out;
    Bytes bytes = Written(small, out);

    struct Case {
        const char* what;
        Bytes data;
    } cases[] = {
        {"cut inside the text", Bytes(bytes.begin(), bytes.end() - 3)},
        {"cut inside the block size", Bytes(bytes.begin(), bytes.begin() + 8)},
        {"nothing", Bytes()},
    };
    // The block size sits at offset 6, after two bools and an int. Its bytes 0E 00 00 00 (4 + 4 +
    // 6) become F0 00 00 7F, or 0x7F0000F0, which is far past the end of the data but still
    // positive as an int.
    Bytes hugeBlock = bytes;
    hugeBlock[6] = 0xF0;
    hugeBlock[9] = 0x7F;
    // A size of 2 is less than the four bytes the size field itself takes.
    Bytes tinyBlock = bytes;
    tinyBlock[6] = 2;
    for (const Case& c : {cases[0], cases[1], cases[2], Case{"a block past the end", hugeBlock},
                          Case{"a block smaller than its size", tinyBlock}}) {
        SCOPED_TRACE(c.what);
        MetaTest::ConsoleCapture capture;
        MetaStream in;
        MetaTest::OpenRead(in, c.data);
        TestSmall back;
        // The result is not looked at; the failed state of the stream is what counts, and the
        // single logged line shows that the damage is reported once.
        Serialize(back, in);
        EXPECT_TRUE(in.IsFailed());
        EXPECT_EQ(capture.Lines().size(), 1u);
    }
}

TEST_F(MetaDefaultsTest, ConversionOfContainers)
{
    TestIntArray ints;
    for (int v : {1, 2, 3})
        ints.Add(v);

    // Same element type: copied.
    TestIntArray copy;
    MetaConvertFromInfo info{&ints, Describe<TestIntArray>()};
    EXPECT_EQ(Meta::PerformOperation(&copy, Describe<TestIntArray>(), nullptr, eMetaOpConvertFrom, &info),
              eMetaOpSuccess);
    ASSERT_EQ(copy.GetSize(), 3);
    EXPECT_EQ(copy[2], 3);

    // float has no conversion from int: elements made by float's New, left zero.
    TestFloatArray floats;
    EXPECT_EQ(Meta::PerformOperation(&floats, Describe<TestFloatArray>(), nullptr, eMetaOpConvertFrom, &info),
              eMetaOpSuccess);
    // The call succeeds without converting values, so success vouches for the number of elements
    // and not for their contents.
    ASSERT_EQ(floats.GetSize(), 3);
    EXPECT_EQ(floats[0], 0.0f);
    EXPECT_EQ(floats[2], 0.0f);

    // Into itself: unchanged, instead of growing for ever.
    EXPECT_EQ(Meta::PerformOperation(&ints, Describe<TestIntArray>(), nullptr, eMetaOpConvertFrom, &info),
              eMetaOpSuccess);
    EXPECT_EQ(ints.GetSize(), 3);

    // A container from a scalar: no rule.
    int scalar = 1;
    MetaConvertFromInfo fromInt{&scalar, Describe<int>()};
    EXPECT_EQ(Meta::PerformOperation(&copy, Describe<TestIntArray>(), nullptr, eMetaOpConvertFrom, &fromInt),
              eMetaOpFail);
}

TEST_F(MetaDefaultsTest, CollectTyped)
{
    TestRecord record;
    MetaCollectTypedInfo inners(Describe<TestInner>());
    EXPECT_EQ(Meta::PerformOperation(&record, Describe<TestRecord>(), nullptr, eMetaOpCollectTyped, &inners),
              eMetaOpSuccess);
    ASSERT_EQ(inners.mpFound->mCount, 1);
    // The results are addresses inside the searched object, not copies, so they are good for as
    // long as that object lives.
    EXPECT_EQ(inners.mpFound->mpItems[0], &record.mInner);

    MetaCollectTypedInfo ints(Describe<int>());
    Meta::PerformOperation(&record, Describe<TestRecord>(), nullptr, eMetaOpCollectTyped, &ints);
    // Types must match exactly here: mUInt, mLong and mULong are not counted as int, while mInner
    // is searched for its own mCount.
    ASSERT_EQ(ints.mpFound->mCount, 2);
    EXPECT_EQ(ints.mpFound->mpItems[0], &record.mInt);
    EXPECT_EQ(ints.mpFound->mpItems[1], &record.mInner.mCount);

    // With derived types accepted, a derived object gives its base sub-object
    // and is not searched further.
    TestTop top;
    MetaCollectTypedInfo bases(Describe<TestMid>());
    bases.mFlags = MetaCollectTypedInfo::eCollectDerived;
    Meta::PerformOperation(&top, Describe<TestTop>(), nullptr, eMetaOpCollectTyped, &bases);
    ASSERT_EQ(bases.mpFound->mCount, 1);
    EXPECT_EQ(bases.mpFound->mpItems[0], static_cast<TestMid*>(&top));

    // An object of the wanted type is taken whole.
    MetaCollectTypedInfo whole(Describe<TestTop>());
    Meta::PerformOperation(&top, Describe<TestTop>(), nullptr, eMetaOpCollectTyped, &whole);
    ASSERT_EQ(whole.mpFound->mCount, 1);
    EXPECT_EQ(whole.mpFound->mpItems[0], &top);
}

TEST(MetaCollectTypedInfo, ArrayGrowsByDoubling)
{
    MetaCollectTypedInfo info(nullptr);
    ASSERT_NE(info.mpFound, nullptr);
    EXPECT_EQ(info.mpFound->mCapacity, 0);
    int objects[20];
    for (int i = 0; i < 20; ++i) {
        EXPECT_TRUE(info.Append(&objects[i]));
        // Capacity goes from 0 to 8, 16 and 32: the ninth pointer (i = 8) finds 8 slots full and
        // doubles them, and the seventeenth (i = 16) does the same with 16.
        int expected = i < 8 ? 8 : (i < 16 ? 16 : 32);
        EXPECT_EQ(info.mpFound->mCapacity, expected);
    }
    EXPECT_EQ(info.mpFound->mCount, 20);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(info.mpFound->mpItems[i], &objects[i]);
}

TEST_F(MetaDefaultsTest, ClearObjIDsWalksTheMembers)
{
    // Static because the lambda must convert to a plain function pointer, which it can do only
    // without captures.
    static std::vector<void*> sCleared;
    static MetaOperationRecord sClear = {
        eMetaOpClearObjIDs,
        [](void* object, MetaClassDescription*, MetaMemberDescription*, void*) {
            sCleared.push_back(object);
            // Failing here, and expecting the failure from the outer call, shows that a member's
            // result is passed up through the levels of TestTop.
            return eMetaOpFail;
        },
        nullptr};
    Describe<TestLeft>()->InstallOperation(&sClear);
    sCleared.clear();
    TestTop top;
    EXPECT_EQ(Meta::PerformOperation(&top, Describe<TestTop>(), nullptr, eMetaOpClearObjIDs, nullptr), eMetaOpFail);
    ASSERT_EQ(sCleared.size(), 1u);
    EXPECT_EQ(sCleared[0], static_cast<TestLeft*>(&top));
    EXPECT_EQ(Meta::PerformOperation(&top, Describe<TestPad>(), nullptr, eMetaOpClearObjIDs, nullptr),
              eMetaOpSuccess);
}

TEST_F(MetaDefaultsTest, ComparisonWarnsOncePerType)
{
    MetaTest::ConsoleCapture capture;
    TestPad a, b;
    // The three answers start out true and must still be true after the failure, so a caller has
    // to check the result before using them.
    MetaComparisonInfo info{true, true, true, &b};
    EXPECT_EQ(Meta::PerformOperation(&a, Describe<TestPad>(), nullptr, eMetaOpComparison, &info), eMetaOpFail);
    EXPECT_EQ(Meta::PerformOperation(&a, Describe<TestPad>(), nullptr, eMetaOpComparison, &info), eMetaOpFail);
    EXPECT_TRUE(info.mbEqual && info.mbGreater && info.mbLess);
    EXPECT_EQ(capture.Lines(), std::vector<std::string>{"Need to implement MetaOperation_Comparison for \"TestPad\""});
}

TEST_F(MetaDefaultsTest, UnsupportedDefaults)
{
    TestPad pad;
    MetaClassDescription* type = Describe<TestPad>();
    String text = "kept";
    EXPECT_EQ(Meta::PerformOperation(&pad, type, nullptr, eMetaOpFromString, &text), eMetaOpFail);
    EXPECT_EQ(Meta::PerformOperation(&pad, type, nullptr, eMetaOpAddToChoreInst, nullptr), eMetaOpFail);
    EXPECT_EQ(Meta::PerformOperation(&pad, type, nullptr, eMetaOpCreateAnimMixer, nullptr), eMetaOpFail);
    EXPECT_EQ(Meta::PerformOperation(&pad, type, nullptr, eMetaOpLoadDependentResources, nullptr),
              eMetaOpNotApplicable);
    EXPECT_EQ(Meta::PerformOperation(&pad, type, nullptr, eMetaOpCreateComputedValue, nullptr), eMetaOpFail);
    EXPECT_EQ(std::string(text.c_str()), "kept");
}

TEST_F(MetaDefaultsTest, LoadOfAMissingFileSucceedsWithoutAnObject)
{
    MetaTest::ConsoleCapture capture;
    MetaLoadInfo info;
    info.mName = "Scenes\\missing.scene";
    // Stale values on purpose: the operation has to reset both. As a missing file still gives
    // eMetaOpSuccess, mbLoaded and mpObject are how a caller learns that there is no object.
    info.mpObject = &info;
    info.mbLoaded = true;
    EXPECT_EQ(Meta::PerformOperation(nullptr, Describe<TestSmall>(), nullptr, eMetaOpLoad, &info), eMetaOpSuccess);
    EXPECT_FALSE(info.mbLoaded);
    EXPECT_EQ(info.mpObject, nullptr);
    EXPECT_EQ(capture.Lines(), std::vector<std::string>{"MetaStream::Open: Unable to open \"missing.scene\"."});
}

TEST_F(MetaDefaultsTest, EverySerialisationServicesTheObjectCacheFirst)
{
    static int sServiced = 0;
    Meta::SetServiceWhileLoadingHook([] { ++sServiced; });
    sServiced = 0;
    TestFlagged flagged;
    MetaStream out;
    Written(flagged, out);
    // The hook is global, so it is taken out again before later tests serialise anything and add
    // to the count.
    Meta::SetServiceWhileLoadingHook(nullptr);
    // TestFlagged and its TestInner member.
    EXPECT_EQ(sServiced, 2);
}
