// The value types this subsystem describes for its keyed values: the phoneme
// key (its default, text form and comparison), the script enumeration (laid
// out, stored and copied as its text) and the animation-or-chore value (its
// conversions from handles, its name as text and comparison, and the
// dependent loading of what it names).
#include "meta/MetaTestSupport.h"
#include "anim/AnimOrChore.h"
#include "anim/ChoreDescriptions.h"
#include "meta/HandleObjectInfo.h"
#include "anim/PhonemeKey.h"
#include "meta/ObjCacheMgr.h"
#include "anim/ScriptEnum.h"
#include "meta/MetaDefaults.h"
#include "meta/MetaStream.h"
#include "support/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <clocale>
#include <memory>
#include <string>

namespace {

// Each test takes the type's description from MetaClassDescriptionStore and drives the value
// through Meta::PerformOperation, so what is checked is the operation the description leads to,
// and not only the methods of the value itself.
class AnimatedValueTypesTest : public MetaTest::Fixture {};

// The text travels in a local String through the untyped last argument of the operation. That
// String is gone once this returns, so only what the operation put into the key can be looked at
// afterwards.
MetaOpResult FromText(PhonemeKey& key, const char* text)
{
    String source(text);
    return Meta::PerformOperation(&key, MetaClassDescriptionStore<PhonemeKey>::Get(), nullptr, eMetaOpFromString,
                                  &source);
}

TEST_F(AnimatedValueTypesTest, APhonemeKeyReadsFromTextAndHasNoTextForm)
{
    PhonemeKey fresh;
    EXPECT_EQ(fresh.mPhoneme.mCrc64, MetaTest::ReferenceNameCrc("Neutral"));
    EXPECT_EQ(fresh.mTargetContribution, 1.0f);

    // The numbers stand in the order the text gives them: fade in, hold, fade out, target
    // contribution. A null name marks a row whose read must fail.
    struct Case {
        const char* mText;
        MetaOpResult mResult;
        const char* mName;
        float mNumbers[4];
    };
    // Reading stops at the first word that is no number: "EE 1 x 3" sets the fade in to 1, and the
    // 3 behind the x is never used, so hold and fade out are 0 and the contribution is 1.
    const Case cases[] = {
        {"MM 0.1", eMetaOpSuccess, "MM", {0.1f, 0, 0, 1.0f}},
        {"  FV 0.5 0.25 0.125 0.75", eMetaOpSuccess, "FV", {0.5f, 0.25f, 0.125f, 0.75f}},
        {"AA", eMetaOpSuccess, "AA", {0, 0, 0, 1.0f}},
        {"EE 1 x 3", eMetaOpSuccess, "EE", {1.0f, 0, 0, 1.0f}},
        {"", eMetaOpFail, nullptr, {}},
        {"   ", eMetaOpFail, nullptr, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mText);
        PhonemeKey key;
        // 9 appears in no row. The "AA" row expects 0 here, so a successful read also overwrites
        // the fields its text leaves out, while a failed read must leave the 9 standing.
        key.mFadeInTime = 9.0f;
        ASSERT_EQ(FromText(key, c.mText), c.mResult);
        if (c.mName == nullptr) {
            EXPECT_EQ(key.mFadeInTime, 9.0f) << "a failed read changes nothing";
            continue;
        }
        EXPECT_EQ(key.mPhoneme.mCrc64, MetaTest::ReferenceNameCrc(c.mName));
        EXPECT_EQ(key.mFadeInTime, c.mNumbers[0]);
        EXPECT_EQ(key.mHoldTime, c.mNumbers[1]);
        EXPECT_EQ(key.mFadeOutTime, c.mNumbers[2]);
        EXPECT_EQ(key.mTargetContribution, c.mNumbers[3]);
    }

    // Numbers keep their "C" form under a locale with a decimal comma.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr) {
        // setlocale answers null and changes nothing where this locale is not installed, so the
        // check runs only on machines that have it.
        PhonemeKey key;
        EXPECT_EQ(FromText(key, "AA 0.5"), eMetaOpSuccess);
        // The locale belongs to the whole process and would reach later tests. The check before
        // this line is an EXPECT for that reason: an ASSERT that failed would return with the
        // decimal comma still in force.
        std::setlocale(LC_NUMERIC, "C");
        EXPECT_EQ(key.mFadeInTime, 0.5f);
    }

    // A known word goes in, so that the last check can tell an untouched output from one that was
    // emptied before the operation failed.
    String text("unchanged");
    EXPECT_EQ(Meta::PerformOperation(&fresh, MetaClassDescriptionStore<PhonemeKey>::Get(), nullptr, eMetaOpToString,
                                     &text),
              eMetaOpFail);
    EXPECT_EQ(std::string(text.c_str()), "unchanged");
}

TEST_F(AnimatedValueTypesTest, PhonemeKeysAreEqualOnlyWhenEveryFieldIs)
{
    PhonemeKey a;
    PhonemeKey b;
    // Both keys are captured by reference, so each call compares them as they stand at that
    // moment. The operation succeeds for unequal keys too; the verdict is in the info alone.
    auto equal = [&] {
        MetaEquivalenceInfo info = {false, &b};
        EXPECT_EQ(Meta::PerformOperation(&a, MetaClassDescriptionStore<PhonemeKey>::Get(), nullptr,
                                         eMetaOpEquivalence, &info),
                  eMetaOpSuccess);
        return info.mbEqual;
    };
    EXPECT_TRUE(equal());
    // A difference of a millionth must count, so the comparison may not use a tolerance of that
    // size.
    b.mHoldTime = 0.000001f;
    EXPECT_FALSE(equal());
    // This takes back the change of the hold time, which leaves the phoneme as the one difference
    // for the last check.
    b = a;
    b.mPhoneme = Symbol("AA");
    EXPECT_FALSE(equal());
}

TEST_F(AnimatedValueTypesTest, AScriptEnumIsStoredAsItsText)
{
    MetaClassDescription* type = MetaClassDescriptionStore<ScriptEnum>::Get();
    // The size of a String and a single String member at offset 0 mean that a ScriptEnum can be
    // handled as a String in memory. The creating and copying below depend on that.
    EXPECT_EQ(type->mClassSize, sizeof(String));
    ASSERT_NE(type->mpFirstMember, nullptr);
    EXPECT_STREQ(type->mpFirstMember->mpName, "mCurValue");
    EXPECT_EQ(type->mpFirstMember->mOffset, 0u);
    EXPECT_EQ(type->mpFirstMember->GetMemberTypeDescription(), MetaClassDescriptionStore<String>::Get());
    EXPECT_EQ(type->mpFirstOperation, nullptr);

    // Created and copied through the table it shares with String.
    auto* made = static_cast<ScriptEnum*>(type->New());
    ASSERT_NE(made, nullptr);
    made->mCurValue = String("eLookAt");
    // CopyConstruct needs raw memory without an object in it, aligned for the type.
    alignas(ScriptEnum) unsigned char storage[sizeof(ScriptEnum)];
    type->CopyConstruct(storage, made);
    EXPECT_EQ(std::string(reinterpret_cast<ScriptEnum*>(storage)->mCurValue.c_str()), "eLookAt");
    // The storage is on the stack, so the copy is ended with Destroy, which must not free it. The
    // object from New goes to Delete instead.
    type->Destroy(storage);

    // Written as a block holding the String's own block.
    MetaStream out;
    out.OpenMemory("out", eMetaStream_Write);
    ASSERT_EQ(Meta::SerializeObject(made, type, out), eMetaOpSuccess);
    MetaTest::Bytes expected;
    // The block size counts its own word: 4 bytes for it, 4 for the length of the text and 7 for
    // the characters make 15.
    MetaTest::PutU32(expected, 4 + 4 + 7);
    // The length covers the characters only; no terminating zero is stored.
    MetaTest::PutU32(expected, 7);
    for (char c : std::string("eLookAt"))
        expected.push_back(uint8_t(c));
    EXPECT_EQ(MetaTest::WrittenBytes(out), expected);
    type->Delete(made);
}

TEST_F(AnimatedValueTypesTest, AnAnimOrChoreTakesOneHandleAndDropsTheOther)
{
    // As the first local this is destroyed last, after the handles and values that are declared
    // below it.
    ObjCacheMgr cache;
    MetaClassDescription* type = MetaClassDescriptionStore<AnimOrChore>::Get();
    EXPECT_EQ(type->mFlags & eMetaFlag_ValueType, uint32_t(eMetaFlag_ValueType));
    const Handle<Animation> walk(String("walk.anm"));
    const Handle<Chore> wave(String("wave.chore"));
    // The source is passed as an untyped pointer, so the description beside it is the only thing
    // that says what it points to. The two must agree.
    auto convert = [&](AnimOrChore& value, const void* from, MetaClassDescription* fromType) {
        MetaConvertFromInfo info = {from, fromType};
        return Meta::PerformOperation(&value, type, nullptr, eMetaOpConvertFrom, &info);
    };
    {
        AnimOrChore value;
        // The member is set directly, which gives the first conversion an animation to drop.
        value.mhAnim = walk;
        ASSERT_EQ(convert(value, &wave, MetaClassDescriptionStore<Handle<Chore>>::Get()), eMetaOpSuccess);
        EXPECT_TRUE(value.mhAnim.IsEmpty());
        EXPECT_EQ(std::string(value.mhChore.GetObjectName().c_str()), "wave.chore");
        ASSERT_EQ(convert(value, &walk, MetaClassDescriptionStore<Handle<Animation>>::Get()), eMetaOpSuccess);
        EXPECT_TRUE(value.mhChore.IsEmpty());
        EXPECT_EQ(std::string(value.mhAnim.GetObjectName().c_str()), "walk.anm");
        // Its own handle as the source.
        ASSERT_EQ(convert(value, &value.mhAnim, MetaClassDescriptionStore<Handle<Animation>>::Get()),
                  eMetaOpSuccess);
        // The source was a part of the target. A conversion that emptied both handles before it
        // took the source over would end with an empty name here.
        EXPECT_EQ(std::string(value.mhAnim.GetObjectName().c_str()), "walk.anm");
    }
    // Anything else goes to the default conversion.
    AnimOrChore value;
    value.mhChore = wave;
    const int number = 3;
    // The expected result is taken from the default conversion itself, run on a second value. The
    // test thus holds the two to the same answer without fixing which answer that is.
    MetaConvertFromInfo info = {&number, MetaClassDescriptionStore<int>::Get()};
    AnimOrChore other;
    EXPECT_EQ(convert(value, &number, MetaClassDescriptionStore<int>::Get()),
              Meta::MetaOperation_ConvertFrom(&other, type, nullptr, &info));
    // A source of a foreign type must leave the chore that was set before.
    EXPECT_EQ(std::string(value.mhChore.GetObjectName().c_str()), "wave.chore");
}

// A locked value holds one lock on what it names, however often it is
// locked; copies hold none; setting another resource drops the locks. What it
// names answers for the value while it resolves.
TEST_F(AnimatedValueTypesTest, AnAnimOrChoreLocksWhatItNamesOnceAndAnswersForIt)
{
    ObjCacheMgr cache;
    auto* walk = new Animation();
    walk->mLength = 1.5f;
    HandleObjectInfo* walkRecord = cache.AddCachedObject<Animation>(String("walk.anm"), walk);
    auto* wave = new Chore();
    wave->mLength = 3.0f;
    HandleObjectInfo* waveRecord = cache.AddCachedObject<Chore>(String("wave.chore"), wave);
    // The counts are read after caching, and later checks are relative to them, so locks that the
    // cache may hold itself do not matter.
    const int32_t walkLocks = walkRecord->GetLockCount();
    const int32_t waveLocks = waveRecord->GetLockCount();

    AnimOrChore value;
    EXPECT_TRUE(value.IsNull());
    // A null value still answers each question: no object, the description of Chore and a length
    // of 0. Callers need no check of their own before asking.
    EXPECT_EQ(value.GetObject(), nullptr);
    EXPECT_EQ(value.GetObjectDescription(), MetaClassDescriptionStore<Chore>::Get()) << "a null value's";
    EXPECT_EQ(value.GetLength(), 0.0f);

    value.SetAnimation(Handle<Animation>(walkRecord));
    EXPECT_TRUE(value.IsValid());
    EXPECT_EQ(value.GetObject(), walk);
    EXPECT_EQ(value.GetObjectDescription(), MetaClassDescriptionStore<Animation>::Get());
    EXPECT_EQ(value.GetLength(), 1.5f);
    value.Lock();
    // The second call must add nothing, because the value gives back one lock when it lets go, as
    // the check after SetChore shows.
    value.Lock();
    EXPECT_EQ(walkRecord->GetLockCount(), walkLocks + 1) << "locked once";
    {
        // The inner scope ends the copy while the original is still locked. Had the copy taken
        // over the locked state, its end would release a lock that belongs to the original.
        AnimOrChore copy = value;
        EXPECT_FALSE(copy.IsLocked());
        EXPECT_TRUE(copy == value);
    }
    EXPECT_EQ(walkRecord->GetLockCount(), walkLocks + 1) << "the copy's end leaves the lock";

    // The lock must be given back while the animation handle still leads to its record, since the
    // same call empties that handle.
    value.SetChore(Handle<Chore>(waveRecord));
    EXPECT_EQ(walkRecord->GetLockCount(), walkLocks) << "dropped with the animation";
    EXPECT_TRUE(value.mhAnim.IsEmpty());
    EXPECT_EQ(value.GetObject(), wave);
    EXPECT_EQ(value.GetLength(), 3.0f);
    value.Lock();
    EXPECT_EQ(waveRecord->GetLockCount(), waveLocks + 1);
    // Assigning a null value releases what the left side had locked. The chore is then set and
    // locked again to show the same for Clear.
    value = AnimOrChore();
    EXPECT_EQ(waveRecord->GetLockCount(), waveLocks) << "an assigned value drops its locks";
    value.SetChore(Handle<Chore>(waveRecord));
    value.Lock();
    value.Clear();
    EXPECT_EQ(waveRecord->GetLockCount(), waveLocks);
    EXPECT_TRUE(value.mhChore.IsEmpty());

    // The name is well formed but nothing is cached under it, so the value is not valid and its
    // length is 0, as for a null value.
    value.SetFromString(String("missing.anm"));
    EXPECT_FALSE(value.IsValid());
    EXPECT_EQ(value.GetLength(), 0.0f);
}

TEST_F(AnimatedValueTypesTest, AnAnimOrChoreIsNamedByItsResource)
{
    ObjCacheMgr cache;
    MetaClassDescription* type = MetaClassDescriptionStore<AnimOrChore>::Get();
    // The two last fields are the names expected in the handles after the read. At most one of
    // them is set in a row.
    struct Case {
        const char* mText;
        const char* mAnim;
        const char* mChore;
    };
    // The ending chooses the handle, and its case matters: "wave.chore" fills the chore, while
    // "wave.CHORE" and "wave" fill neither.
    const Case kCases[] = {
        {"wave.chore", "", "wave.chore"},
        {"walk.anm", "walk.anm", ""},
        {"wave.CHORE", "", ""},
        {"wave", "", ""},
        {"", "", ""},
    };
    for (const Case& c : kCases) {
        AnimOrChore value;
        // The value starts with an old animation, so a read that only added a handle would be
        // caught, above all in the rows that expect both to be empty.
        value.mhAnim = Handle<Animation>(String("old.anm"));
        String text(c.mText);
        // The read succeeds even when the text fits neither kind, so the result does not tell
        // whether anything was named.
        ASSERT_EQ(Meta::PerformOperation(&value, type, nullptr, eMetaOpFromString, &text), eMetaOpSuccess);
        EXPECT_EQ(std::string(value.mhAnim.GetObjectName().c_str()), c.mAnim) << c.mText;
        EXPECT_EQ(std::string(value.mhChore.GetObjectName().c_str()), c.mChore) << c.mText;
        String out("untouched");
        ASSERT_EQ(Meta::PerformOperation(&value, type, nullptr, eMetaOpToString, &out), eMetaOpSuccess);
        // With at most one name set, joining the two gives the one that is there. For a value
        // without a name the text must be emptied, not left as "untouched".
        EXPECT_EQ(std::string(out.c_str()), std::string(c.mAnim) + c.mChore) << c.mText;
    }

    auto equivalent = [&](const char* a, const char* b) {
        AnimOrChore first, second;
        first.SetFromString(String(a));
        second.SetFromString(String(b));
        MetaEquivalenceInfo info{false, &second};
        EXPECT_EQ(Meta::PerformOperation(&first, type, nullptr, eMetaOpEquivalence, &info), eMetaOpSuccess);
        return info.mbEqual;
    };
    EXPECT_TRUE(equivalent("walk.anm", "walk.anm"));
    EXPECT_FALSE(equivalent("walk.anm", "walk.chore"));
    // "none" has neither ending, so both handles stay empty, just as for the empty text.
    EXPECT_TRUE(equivalent("", "none"));
}

TEST_F(AnimatedValueTypesTest, AnAnimOrChoreLoadsTheDependentsOfWhatItNames)
{
    ObjCacheMgr cache;
    MetaClassDescription* type = MetaClassDescriptionStore<AnimOrChore>::Get();
    ConsoleCaptureBase capture;
    AnimOrChore empty;
    // A value that names nothing has nothing to load, which counts as success.
    EXPECT_EQ(Meta::PerformOperation(&empty, type, nullptr, eMetaOpLoadDependentResources, nullptr), eMetaOpSuccess);

    AnimOrChore missing;
    missing.SetFromString(String("gone.anm"));
    // A name that does not resolve is a failure, unlike the null value above, and the console
    // message must quote that name.
    EXPECT_EQ(Meta::PerformOperation(&missing, type, nullptr, eMetaOpLoadDependentResources, nullptr), eMetaOpFail);
    EXPECT_NE(capture.Find("\"gone.anm\": Failed to load all dependant resources."), nullptr);
}

} // namespace
