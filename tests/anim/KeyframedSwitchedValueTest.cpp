// Keyframed values of the types that switch between keys (texts, script
// enumerations, phoneme keys, resource handles): the stored form read from
// hand-made bytes, and the key each evaluation picks, checked against a
// picker written here from the rules for every combination of tangent modes.
#include "KeyframedBytes.h"

#include "anim/ChoreDescriptions.h"
#include "anim/PhonemeTable.h"
#include "dialog/Dlg.h"
#include "meta/ObjCacheMgr.h"
#include "render/D3DMeshDescriptions.h"
#include "render/Font.h"
#include "render/Z4TextureDescriptions.h"
#include "sound/SoundData.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace KeyframedFixture;

// What a type does between two keys.
enum class Rule { kNearer, kPhoneme, kHandle };

// The key an evaluation at t yields, -1 for the default key; written from
// the rules, not from the evaluator.
template <class T>
int RefPick(Rule rule, const std::vector<Key<T>>& keys, float t)
{
    const int n = int(keys.size());
    // Emptiness is tested before keys[0] is read, and the two end tests leave t inside [first,
    // last), where a segment exists. With four keys at 0 to 3, t = -1 gives key 0, and t = 3 or 4
    // gives key 3.
    if (n == 0)
        return -1;
    if (t < keys[0].mTime || n == 1)
        return 0;
    if (t >= keys[n - 1].mTime)
        return n - 1;
    // RefSegment gives the earlier key i and the fraction u of the way to key i + 1. As t is
    // before the last key's time, i + 1 is a valid index below.
    const auto [i, u] = RefSegment(keys, t);
    const int a = keys[i].mMode;
    const int b = keys[i + 1].mMode;
    const bool knots = a == eTangentKnot && b == eTangentKnot;
    // A stepped earlier key holds until the next key's time under each rule, so this comes before
    // the switch. A stepped later key has no such effect and goes through the type's own rule.
    if (!knots && a == eTangentStepped)
        return i;
    switch (rule) {
    case Rule::kNearer:
        // At u = 0.49 the earlier key wins, at exactly 0.5 the later one; the tangent modes play
        // no further part.
        return u < 0.5f ? i : i + 1;
    case Rule::kPhoneme:
        // Two knots hold the earlier key. A pair with another mode in it gives -1, which the
        // caller turns into a default-constructed value.
        return knots ? i : -1;
    case Rule::kHandle:
        // Two knots show the later key at once, even at u = 0, so keys at 0 and 1 give key 1 from
        // t = 0 on.
        if (knots)
            return i + 1;
        // From here only the later key's mode decides.
        if (b == eTangentFlat)
            return i;
        // Smooth reaches one key past the segment if there is one. With four keys, segment 1 gives
        // key 3, while segment 2 has nothing beyond key 3 and stays on it.
        if (b == eTangentSmooth)
            return i + 2 < n ? i + 2 : i + 1;
        return i + 1;
    }
    // Reached only for a rule outside the three cases above.
    return -1;
}

// ---- the value types under test -----------------------------------------------

std::string NameOf(const String& v)
{
    // The NameOf overloads turn each value type into text, so one string comparison serves them
    // all and a failure prints something readable.
    return v.c_str();
}
std::string NameOf(const ScriptEnum& v)
{
    return v.mCurValue.c_str();
}
std::string NameOf(const PhonemeKey& v)
{
    // Joining the five fields means a key blended from two others would match neither. The phoneme
    // goes in by its checksum, not its spelling.
    return std::to_string(v.mPhoneme.mCrc64) + "/" + std::to_string(v.mFadeInTime) + "/" +
           std::to_string(v.mHoldTime) + "/" + std::to_string(v.mFadeOutTime) + "/" +
           std::to_string(v.mTargetContribution);
}
template <class R>
std::string NameOf(const Handle<R>& v)
{
    // Compares handles by resource name only; the resource type does not show in the text and is
    // checked separately further down.
    return v.GetObjectName().c_str();
}
std::string NameOf(const AnimOrChore& v)
{
    // The separator keeps a name in the animation half from passing for the same name in the chore
    // half.
    return NameOf(v.mhAnim) + "|" + NameOf(v.mhChore);
}

// Four distinct values of each type.
template <class T>
T Nth(int i);
template <>
String Nth<String>(int i)
{
    // i = 0 gives "A" and i = 3 gives "D". The temporary std::string lives to the end of the full
    // expression, so the view is valid while the String is built.
    return String(std::string_view(std::string(1, char('A' + i))));
}
template <>
ScriptEnum Nth<ScriptEnum>(int i)
{
    ScriptEnum v;
    v.mCurValue = String(std::string_view(std::string("eState") + char('A' + i)));
    return v;
}
template <>
PhonemeKey Nth<PhonemeKey>(int i)
{
    // The table limits i to 0 to 3.
    static const char* const kNames[] = {"AA", "EE", "MM", "FV"};
    PhonemeKey v;
    v.mPhoneme = Symbol(kNames[i]);
    // Fade-in and fade-out change with i, while hold and contribution stay fixed: i = 2 gives
    // about 0.3 and 1.0. The contribution of 0.75 also differs from the default key's 1.0, so a
    // default key is not mistaken for one of these.
    v.mFadeInTime = 0.1f * float(i + 1);
    v.mHoldTime = 0.25f;
    v.mFadeOutTime = 0.5f * float(i);
    v.mTargetContribution = 0.75f;
    return v;
}
template <class R>
Handle<R> NthHandle(int i, const char* ext)
{
    Handle<R> v;
    // With i = 0 and the extension "prop" the name is "resa.prop".
    v.SetObjectByName(String(std::string_view(std::string("res") + char('a' + i) + "." + ext)),
                      MetaClassDescriptionStore<R>::Get());
    return v;
}
// Left undefined for the general case, so the generic Nth compiles only for Handle<R>. Another
// value type needs its own specialization of Nth, declared before its first use.
template <class T>
struct ResourceOf;
template <class R>
struct ResourceOf<Handle<R>> {
    using Type = R;
};
// Handles: resources named with their type's extension; sounds have none of
// their own.
template <class T>
T Nth(int i)
{
    using R = typename ResourceOf<T>::Type;
    // The extension can be null, and a null pointer must not reach the string concatenation in
    // NthHandle, hence the fallback.
    const char* ext = MetaClassDescriptionStore<R>::Get()->mpExt;
    return NthHandle<R>(i, ext != nullptr ? ext : "wav");
}

// An animation for even i, a chore for odd i.
template <>
AnimOrChore Nth<AnimOrChore>(int i)
{
    // The other handle stays unset, so neighbouring keys differ in which half is filled as well as
    // in the name.
    AnimOrChore v;
    if (i % 2 == 0)
        v.mhAnim = NthHandle<Animation>(i, "anm");
    else
        v.mhChore = NthHandle<Chore>(i, "chore");
    return v;
}

// Each test gets its own ObjCacheMgr, made after the base set-up. Values local to a test body are
// destroyed before TearDown runs, so their handles are gone when the cache is reset.
class KeyframedSwitchedValueTest : public MetaTest::Fixture {
protected:
    void SetUp() override
    {
        MetaTest::Fixture::SetUp();
        mCache = std::make_unique<ObjCacheMgr>();
    }
    void TearDown() override { mCache.reset(); }

    std::unique_ptr<ObjCacheMgr> mCache;
};

// Runs one type through the 5 * 5 * 5 * 5 = 625 mode combinations of four keys, at 15 times each,
// and compares the evaluated key with RefPick's by name.
template <class T>
void CheckAgainstReference(Rule rule, const char* what)
{
    SCOPED_TRACE(what);
    // The list holds the key times, points just before and on a midpoint (0.49 and 0.5) to settle
    // the tie, and times outside the keys (-1 and 4).
    const float times[] = {-1.0f, 0.0f, 0.25f, 0.49f, 0.5f, 0.75f, 1.0f, 1.4f, 1.5f, 1.6f, 2.0f, 2.5f, 2.99f, 3.0f, 4.0f};
    std::vector<Key<T>> keys;
    // Keys one second apart make u the fractional part of t.
    for (int i = 0; i < 4; ++i)
        keys.push_back({float(i), 0, Nth<T>(i)});
    // The counter is read as four base-5 digits, key 0 taking the lowest: modes = 7 gives mode 2
    // to key 0, mode 1 to key 1 and mode 0 to the other two.
    for (int modes = 0; modes < 5 * 5 * 5 * 5; ++modes) {
        int m = modes;
        for (Key<T>& key : keys) {
            key.mMode = m % 5;
            m /= 5;
            // Not consulted by any evaluation.
            key.mInterpolate = (modes & 1) != 0 ? '1' : '0';
        }
        // Loading anew for each combination sends the modes through the stored form as well, and
        // the ASSERTs stop the check before a value that failed to load is evaluated.
        KeyframedValue<T> value;
        ASSERT_EQ(Load(value, KeyframedBytes(keys)), eMetaOpSuccess);
        ASSERT_EQ(value.GetNumKeys(), 4);
        for (float t : times) {
            ComputedValueData<T> record;
            value.ComputeValue(&record, t, 0.0f);
            const int want = RefPick(rule, keys, t);
            EXPECT_EQ(NameOf(record.mValue), want < 0 ? NameOf(T()) : NameOf(keys[want].mValue))
                << "modes " << keys[0].mMode << keys[1].mMode << keys[2].mMode << keys[3].mMode << " t " << t;
            // The contribution is full even where a phoneme pair yields the default key; that case
            // differs from a value with no keys, which contributes 0.
            EXPECT_EQ(record.mContribution, 1.0f);
        }
    }
}

TEST_F(KeyframedSwitchedValueTest, EveryTypeLoadsAndPicksItsKeyForEveryTangentMode)
{
    CheckAgainstReference<String>(Rule::kNearer, "String");
    CheckAgainstReference<ScriptEnum>(Rule::kNearer, "ScriptEnum");
    CheckAgainstReference<AnimOrChore>(Rule::kNearer, "AnimOrChore");
    CheckAgainstReference<PhonemeKey>(Rule::kPhoneme, "PhonemeKey");
    CheckAgainstReference<Handle<Chore>>(Rule::kHandle, "Handle<Chore>");
    CheckAgainstReference<Handle<PropertySet>>(Rule::kHandle, "Handle<PropertySet>");
    CheckAgainstReference<Handle<Z4Texture>>(Rule::kHandle, "Handle<Z4Texture>");
    CheckAgainstReference<Handle<D3DMesh>>(Rule::kHandle, "Handle<D3DMesh>");
    CheckAgainstReference<Handle<Dlg>>(Rule::kHandle, "Handle<Dlg>");
    CheckAgainstReference<Handle<Font>>(Rule::kHandle, "Handle<Font>");
    CheckAgainstReference<Handle<PhonemeTable>>(Rule::kHandle, "Handle<PhonemeTable>");
    CheckAgainstReference<Handle<SoundData>>(Rule::kHandle, "Handle<SoundData>");
}

// Evaluates into a fresh record, so nothing from an earlier call can show up in the result.
template <class T>
std::string At(KeyframedValue<T>& value, float t)
{
    ComputedValueData<T> record;
    value.ComputeValue(&record, t, 0.0f);
    return NameOf(record.mValue);
}

TEST_F(KeyframedSwitchedValueTest, TheWorkedCasesComeOut)
{
    // Texts: the nearer key, a tie to the later one, whatever the curve.
    for (int mode : {int(eTangentKnot), int(eTangentSmooth)}) {
        KeyframedValue<String> text;
        ASSERT_EQ(Load(text, KeyframedBytes<String>({{0.0f, mode, Nth<String>(0)}, {1.0f, mode, Nth<String>(1)}})),
                  eMetaOpSuccess);
        EXPECT_EQ(At(text, 0.49f), "A");
        EXPECT_EQ(At(text, 0.5f), "B");
    }
    KeyframedValue<String> stepped;
    ASSERT_EQ(Load(stepped, KeyframedBytes<String>({{0.0f, eTangentStepped, Nth<String>(0)},
                                                    {1.0f, eTangentKnot, Nth<String>(1)}})),
              eMetaOpSuccess);
    // At 0.99 the nearer key would be B, so "A" shows that stepping overrides nearness. At 1.0 the
    // last key's own time is reached.
    EXPECT_EQ(At(stepped, 0.99f), "A");
    EXPECT_EQ(At(stepped, 1.0f), "B");
    // A gap too small for a reciprocal holds the earlier key to the next.
    KeyframedValue<ScriptEnum> close;
    ASSERT_EQ(Load(close, KeyframedBytes<ScriptEnum>({{0.0f, eTangentKnot, Nth<ScriptEnum>(0)},
                                                      {0.00005f, eTangentKnot, Nth<ScriptEnum>(1)}})),
              eMetaOpSuccess);
    // This time is four fifths of the way through the gap, so the nearer-key rule alone would give
    // eStateB; the fraction staying at 0 gives eStateA.
    EXPECT_EQ(At(close, 0.00004f), "eStateA");
    EXPECT_EQ(At(close, 0.00005f), "eStateB");

    // Handles, all knots: the later key from the earlier key's time on.
    using H = Handle<PropertySet>;
    KeyframedValue<H> knots;
    ASSERT_EQ(Load(knots, KeyframedBytes<H>({{0.0f, eTangentKnot, Nth<H>(0)},
                                             {1.0f, eTangentKnot, Nth<H>(1)},
                                             {2.0f, eTangentKnot, Nth<H>(2)}})),
              eMetaOpSuccess);
    // Before the first key the result is key 0, and at its time the pick jumps straight to key 1.
    // At 1.0 the second segment begins and shows key 2.
    EXPECT_EQ(At(knots, -0.5f), "resa.prop");
    EXPECT_EQ(At(knots, 0.0f), "resb.prop");
    EXPECT_EQ(At(knots, 0.99f), "resb.prop");
    EXPECT_EQ(At(knots, 1.0f), "resc.prop");
    // All smooth: the key after the segment's later one.
    KeyframedValue<H> smooth;
    ASSERT_EQ(Load(smooth, KeyframedBytes<H>({{0.0f, eTangentSmooth, Nth<H>(0)},
                                              {1.0f, eTangentSmooth, Nth<H>(1)},
                                              {2.0f, eTangentSmooth, Nth<H>(2)},
                                              {3.0f, eTangentSmooth, Nth<H>(3)}})),
              eMetaOpSuccess);
    // Segment 0 ends at key 1, so the pick is key 2.
    EXPECT_EQ(At(smooth, 0.5f), "resc.prop");
    // The last segment starts at key 2, and with no key 4 the pick falls back to its later key, 3.
    EXPECT_EQ(At(smooth, 2.5f), "resd.prop");
    // Evaluating names the resources and loads none of them.
    for (int i = 0; i < 4; ++i) {
        // GetSample's result is cast to the value's own Sample type to reach the typed handle.
        // Neither loaded nor load-failed means no load was even tried.
        const auto& key = *static_cast<KeyframedValue<H>::Sample*>(smooth.GetSample(i));
        EXPECT_FALSE(key.mValue.IsLoaded());
        EXPECT_FALSE(key.mValue.IsLoadFailed());
        EXPECT_EQ(key.mValue.GetHandleMetaClassDescription(), MetaClassDescriptionStore<PropertySet>::Get());
    }

    // Phoneme keys: between two smooth keys the default key, "Neutral".
    KeyframedValue<PhonemeKey> phonemes;
    ASSERT_EQ(Load(phonemes, KeyframedBytes<PhonemeKey>({{0.0f, eTangentSmooth, Nth<PhonemeKey>(0)},
                                                         {1.0f, eTangentSmooth, Nth<PhonemeKey>(1)}})),
              eMetaOpSuccess);
    // Full contribution with a default value: neither stored key is used, yet the record counts as
    // a normal result. Nth sets 0.75 as target contribution, so the 1.0 below can only come from
    // the default key.
    ComputedValueData<PhonemeKey> record;
    phonemes.ComputeValue(&record, 0.5f, 0.0f);
    EXPECT_EQ(record.mValue.mPhoneme.mCrc64, MetaTest::ReferenceNameCrc("Neutral"));
    EXPECT_EQ(record.mValue.mFadeInTime, 0.0f);
    EXPECT_EQ(record.mValue.mTargetContribution, 1.0f);
    EXPECT_EQ(record.mContribution, 1.0f);
}

TEST_F(KeyframedSwitchedValueTest, TheStoredFieldsArrive)
{
    PhonemeKey aa;
    aa.mPhoneme = Symbol("AA");
    aa.mFadeInTime = 0.1f;
    aa.mHoldTime = 0.2f;
    aa.mFadeOutTime = 0.3f;
    aa.mTargetContribution = 0.4f;
    KeyframedValue<PhonemeKey> value;
    // This longer form spells out name, flags, lower bound, upper bound, keys and key count. The
    // lower bound is a default key, which is why "Neutral" is expected back from it.
    ASSERT_EQ(Load(value, KeyframedBytes<PhonemeKey>(0x0102030405060708ull, 0x20u, PhonemeKey(), aa,
                                                     {{0.5f, eTangentFlat, aa, '0'}}, 1)),
              eMetaOpSuccess);
    EXPECT_EQ(value.mName.mCrc64, 0x0102030405060708ull);
    EXPECT_EQ(value.mFlags, 0x20u);
    EXPECT_EQ(value.mMinVal.mPhoneme.mCrc64, MetaTest::ReferenceNameCrc("Neutral"));
    ASSERT_EQ(value.GetNumKeys(), 1);
    const auto& key = *static_cast<KeyframedValue<PhonemeKey>::Sample*>(value.GetSample(0));
    EXPECT_EQ(key.mTime, 0.5f);
    EXPECT_EQ(key.mTangentMode, eTangentFlat);
    // The stored character '0' reads back as false.
    EXPECT_FALSE(key.mbInterpolateToNextKey);
    EXPECT_EQ(key.mValue.mPhoneme.mCrc64, MetaTest::ReferenceNameCrc("AA"));
    EXPECT_EQ(key.mValue.mFadeInTime, 0.1f);
    EXPECT_EQ(key.mValue.mHoldTime, 0.2f);
    EXPECT_EQ(key.mValue.mFadeOutTime, 0.3f);
    EXPECT_EQ(key.mValue.mTargetContribution, 0.4f);
    EXPECT_EQ(value.GetValueMetaClassDescription(), MetaClassDescriptionStore<PhonemeKey>::Get());

    // A text count beyond the bytes left fails without reading on.
    Bytes cut = KeyframedBytes<String>({{0.0f, eTangentKnot, Nth<String>(0)}});
    // One byte short, so the stream ends before the content its counts announce.
    cut.resize(cut.size() - 1);
    MetaTest::ConsoleCapture console;
    KeyframedValue<String> text;
    EXPECT_EQ(Load(text, cut), eMetaOpFail);
}

template <class T>
void CheckWriterGivesTheLayout(const char* what)
{
    SCOPED_TRACE(what);
    // The two keys differ in time, mode and value, and the second stores '0' as its interpolate
    // character, so a swapped or dropped field would change the bytes.
    ExpectWritesBack<T>(KeyframedBytes<T>({{0.0f, eTangentKnot, Nth<T>(0)}, {1.5f, eTangentStepped, Nth<T>(1), '0'}}));
}

TEST_F(KeyframedSwitchedValueTest, WritingGivesTheStoredLayout)
{
    CheckWriterGivesTheLayout<String>("String");
    CheckWriterGivesTheLayout<ScriptEnum>("ScriptEnum");
    CheckWriterGivesTheLayout<AnimOrChore>("AnimOrChore");
    CheckWriterGivesTheLayout<PhonemeKey>("PhonemeKey");
    CheckWriterGivesTheLayout<Handle<Chore>>("Handle<Chore>");
}

template <class T>
void CheckEmptyOneKeyAndAdditive(const char* what)
{
    SCOPED_TRACE(what);
    // The default value's name is what an evaluation without keys should leave.
    const std::string none = NameOf(T());
    KeyframedValue<T> empty;
    ComputedValueData<T> record;
    // The record is filled with other data first, so the checks prove that ComputeValue overwrites
    // it and does not merely leave a fresh record alone.
    record.mValue = Nth<T>(3);
    record.mContribution = 0.5f;
    empty.ComputeValue(&record, 1.0f, 1.0f);
    EXPECT_EQ(NameOf(record.mValue), none);
    EXPECT_EQ(record.mContribution, 0.0f);

    KeyframedValue<T> one;
    ASSERT_EQ(Load(one, KeyframedBytes<T>({{2.0f, eTangentSmooth, Nth<T>(1)}})), eMetaOpSuccess);
    // A single key answers before, at and after its time, and its Smooth mode has no neighbour to
    // consult.
    for (float t : {-3.0f, 2.0f, 9.0f})
        EXPECT_EQ(At(one, t), NameOf(Nth<T>(1)));

    // Additive: the additive part only, with no contribution, keys or none.
    for (KeyframedValue<T>* value : {&empty, &one}) {
        // Both objects are reused from above, and the flag alone switches them to additive
        // evaluation.
        value->SetFlags(eAnimValueAdditive);
        ComputedValueData<T> additive;
        additive.mValue = Nth<T>(2);
        additive.mAdditiveValue = Nth<T>(3);
        additive.mContribution = 0.5f;
        // The normal value must keep Nth(2), the additive value must change from Nth(3), and the
        // contribution must drop from 0.5 to 0.
        value->ComputeValue(&additive, 2.0f, 1.0f);
        EXPECT_EQ(NameOf(additive.mValue), NameOf(Nth<T>(2)));
        EXPECT_EQ(NameOf(additive.mAdditiveValue), value == &empty ? none : NameOf(Nth<T>(1)));
        EXPECT_EQ(additive.mContribution, 0.0f);
    }
}

TEST_F(KeyframedSwitchedValueTest, NoKeysOneKeyAndAdditiveValues)
{
    // The two handle types also cover both sources of a name in Nth: a class extension and the
    // "wav" fallback.
    CheckEmptyOneKeyAndAdditive<String>("String");
    CheckEmptyOneKeyAndAdditive<ScriptEnum>("ScriptEnum");
    CheckEmptyOneKeyAndAdditive<AnimOrChore>("AnimOrChore");
    CheckEmptyOneKeyAndAdditive<PhonemeKey>("PhonemeKey");
    CheckEmptyOneKeyAndAdditive<Handle<Z4Texture>>("Handle<Z4Texture>");
    CheckEmptyOneKeyAndAdditive<Handle<SoundData>>("Handle<SoundData>");
}

// A loaded key names its resource of the handle's type, and copies and
// destruction of the value count its handle references.
template <class R>
void CheckHandleReferences(const char* what)
{
    SCOPED_TRACE(what);
    using H = Handle<R>;
    KeyframedValue<H> value;
    ASSERT_EQ(Load(value, KeyframedBytes<H>({{0.0f, eTangentKnot, Nth<H>(0)}, {1.0f, eTangentKnot, Nth<H>(0)}})),
              eMetaOpSuccess);
    // A reference to the key in place; a local copy of the handle would add its own count to the
    // figures below.
    const H& key = static_cast<typename KeyframedValue<H>::Sample*>(value.GetSample(0))->mValue;
    EXPECT_EQ(key.GetHandleMetaClassDescription(), MetaClassDescriptionStore<R>::Get());
    EXPECT_STREQ(key.GetObjectName().c_str(), Nth<H>(0).GetObjectName().c_str());
    HandleObjectInfo* record = key.GetHandleObjectInfo();
    ASSERT_NE(record, nullptr);
    // Taken after loading, so it already includes the value's own four references.
    const int32_t before = record->GetHandleCount();
    MetaClassDescription* type = value.GetMetaClassDescription();
    // New returns an object that is already constructed. Destroy ends its life but keeps the
    // storage, and CopyConstruct then builds the copy there; skipping Destroy would construct over
    // a live object.
    void* copy = type->New();
    ASSERT_NE(copy, nullptr);
    type->Destroy(copy);
    type->CopyConstruct(copy, &value);
    // Both bounds and both keys name the same resource.
    EXPECT_EQ(record->GetHandleCount(), before + 4);
    // Delete ends the copy and frees its storage, so its four references must go and the count
    // return to the starting figure.
    type->Delete(copy);
    EXPECT_EQ(record->GetHandleCount(), before);
}

TEST_F(KeyframedSwitchedValueTest, CopiesAndDestructionCountHandleReferences)
{
    CheckHandleReferences<Chore>("Handle<Chore>");
    CheckHandleReferences<D3DMesh>("Handle<D3DMesh>");
    CheckHandleReferences<Dlg>("Handle<Dlg>");
    CheckHandleReferences<Font>("Handle<Font>");
    CheckHandleReferences<PhonemeTable>("Handle<PhonemeTable>");
    CheckHandleReferences<SoundData>("Handle<SoundData>");
}

} // namespace
