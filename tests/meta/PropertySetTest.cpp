// Property sets in memory: keys through parents, removals, key callbacks and
// the update pass, parents and their locks.
#include "meta/MetaTestSupport.h"

#include "meta/PropertySet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// A value type one byte larger than the inline storage.
struct BigValue {
    char mBytes[29];
};

} // namespace

META_STRUCT_NAME(BigValue);
META_DECLARE_BUILDER(BigValue);
META_DEFINE_BUILDER(BigValue)
{
    description.mpVTable = MetaPlainValueFunctions<BigValue>::Table();
}

namespace {

const Symbol kKey("k");
const Symbol kOther("other");

// Deliveries of the plain-function callbacks.
std::vector<float> gFloatCalls;
std::vector<std::string> gStringCalls;

// Small values such as floats come by value, while OnString and OnStringSet get the address of the
// value. The parameter type has to suit the type named at registration.
void OnFloat(float value)
{
    gFloatCalls.push_back(value);
}
void OnString(String* value)
{
    // Copies the text instead of keeping the pointer, so the record stays valid when the key
    // changes or its set goes away.
    gStringCalls.push_back(value->c_str());
}
// Is never registered; it only serves as a pattern that must not match a registered callback.
void OnBool(bool) {}

std::vector<std::string> gSetCalls;
std::vector<PropertySet*> gHandleCalls;
Set<String>* gpSeenSet = nullptr;
void OnStringSet(Set<String>* value)
{
    // The address is kept for comparison only. It must not be followed once the test's set is
    // gone.
    gpSeenSet = value;
    gSetCalls.assign(value->begin(), value->end());
}
void OnHandle(Handle<PropertySet> value)
{
    gHandleCalls.push_back(value.Get());
}

class PropertySetTest : public MetaTest::Fixture {
protected:
    // The records above are global, so they are emptied before each test. The set and handle
    // records are not: the one test that uses them clears them itself.
    void SetUp() override
    {
        MetaTest::Fixture::SetUp();
        gFloatCalls.clear();
        gStringCalls.clear();
        PropertySet::UpdateAll();
    }
    void TearDown() override { PropertySet::UpdateAll(); }

    // Looks through the parents too. A failed read leaves the variable alone, so -1 means that no
    // int was found, and a test should not use -1 as a real value.
    static int GetInt(PropertySet& set, const Symbol& key)
    {
        int value = -1;
        set.GetKeyValue<int>(key, &value, true);
        return value;
    }
    static void SetInt(PropertySet& set, const Symbol& key, int value)
    {
        set.SetKeyValue<int>(key, &value, true);
    }
};

// A callback that records int values and can write another key of a set.
class RecordingCallback : public FunctionBase {
public:
    // With no echo set given, the callback just records. With one, each call also writes a key
    // from inside the delivery, which is how the tests build chains and cycles.
    explicit RecordingCallback(std::vector<int>* calls, PropertySet* echoSet = nullptr, Symbol echoKey = Symbol())
        : FunctionBase(2), mpCalls(calls), mpEchoSet(echoSet), mEchoKey(echoKey)
    {
    }
    // Equal only to itself, so of several such callbacks on one key, exactly the one passed as
    // pattern is removed.
    bool IsEqual(const FunctionBase* other) const override { return other == this; }
    // The vector of calls acts as the owner: RemoveAllCallbacksOfOwner finds the callback by this
    // address.
    void* GetObject() const override { return mpCalls; }
    void Call(void* argument, MetaClassDescription*) override
    {
        // Reads the argument as an int without looking at its type, so this callback may only be
        // registered on keys that hold ints.
        int value = *static_cast<int*>(argument);
        mpCalls->push_back(value);
        if (mpEchoSet != nullptr) {
            // Writes one more than it received, so the recorded numbers show the path taken: 10 on
            // one key arrives as 11 on the next.
            int next = value + 1;
            mpEchoSet->SetKeyValue<int>(mEchoKey, &next, true);
        }
    }

private:
    std::vector<int>* mpCalls;
    PropertySet* mpEchoSet;
    Symbol mEchoKey;
};

TEST_F(PropertySetTest, LookupsSearchParentsDepthFirstInListOrder)
{
    PropertySet a, b, grand, child;
    SetInt(a, kKey, 1);
    SetInt(b, kKey, 2);
    SetInt(grand, kOther, 7);
    // From child the search goes a, grand, b. Both a and b define kKey, so a's 1 is found before
    // b's 2.
    ASSERT_TRUE(a.AddParent(grand.GetHandle(), false));
    ASSERT_TRUE(child.AddParent(a.GetHandle(), false));
    ASSERT_TRUE(child.AddParent(b.GetHandle(), false));

    EXPECT_EQ(GetInt(child, kKey), 1);
    EXPECT_EQ(GetInt(child, kOther), 7) << "through the first parent's own parent";
    // The last argument switches the parents off: the key is visible through child but not stored
    // in it.
    EXPECT_FALSE(child.ExistKey(kKey, false));
    EXPECT_EQ(child.GetKeyType(kKey), MetaClassDescriptionStore<int>::Get());
    EXPECT_EQ(child.FindValueOwner(kKey).Get(), &a);

    // Copies the inherited value into the child's own map, so the later write of 10 to a is hidden
    // by the child's 1.
    child.MakeKeyLocal(kKey);
    EXPECT_TRUE(child.ExistKey(kKey, false));
    SetInt(a, kKey, 10);
    EXPECT_EQ(GetInt(child, kKey), 1) << "the local copy no longer follows the parent";

    // An own key of another type hides the parents' value of the typed read.
    float f = 2.5f;
    child.SetKeyValue<float>(kOther, &f, true);
    // Shows that the failed read writes nothing. The search stops at the child's own float instead
    // of going on to grand's int 7.
    int out = 99;
    EXPECT_FALSE(child.GetKeyValue<int>(kOther, &out, true));
    EXPECT_EQ(out, 99);
    EXPECT_EQ(child.GetKeyValuePtr<int>(kOther, true), nullptr);

    // Without overwrite, an inherited key keeps the set without an own key.
    bool flag = true;
    PropertySet leaf;
    ASSERT_TRUE(leaf.AddParent(b.GetHandle(), false));
    // The inherited key counts as present even though it holds an int and this value is a bool, so
    // nothing is stored.
    leaf.SetKeyValue<bool>(kKey, &flag, false);
    EXPECT_FALSE(leaf.ExistKey(kKey, false));
    // Inherited keys count as well: leaf owns none but sees b's kKey. It cannot see kOther, which
    // is in grand alone.
    EXPECT_TRUE(leaf.HasAllKeysOf(b));
    EXPECT_FALSE(leaf.HasAllKeysOf(grand));
}

TEST_F(PropertySetTest, RemovedKeysAnswerUntilTheUpdatePassErasesThem)
{
    PropertySet parent, set;
    SetInt(parent, kKey, 5);
    ASSERT_TRUE(set.AddParent(parent.GetHandle(), false));
    SetInt(set, kKey, 3);

    // Only marks the key. The entry stays readable until the pass, so code running later in the
    // same frame still sees 3 and not the parent's 5.
    EXPECT_TRUE(set.RemoveKey(kKey));
    EXPECT_EQ(GetInt(set, kKey), 3);
    EXPECT_NE(set.GetRuntimeFlags() & PropertySet::ePendingRemovals, 0u);
    PropertySet::UpdateAll();
    EXPECT_EQ(GetInt(set, kKey), 5);
    EXPECT_FALSE(set.ExistKey(kKey, false));
    // Once the erasure is done the pending bit must be gone as well, or the set would still count
    // as having work to do.
    EXPECT_EQ(set.GetRuntimeFlags(), 0u);

    // A new value before the pass revives the key.
    SetInt(set, kKey, 4);
    set.RemoveKey(kKey);
    SetInt(set, kKey, 6);
    PropertySet::UpdateAll();
    // Had the removal still gone through, the parent's 5 would show here.
    EXPECT_EQ(GetInt(set, kKey), 6);
    // False because the set has no such key, so there is nothing to mark.
    EXPECT_FALSE(set.RemoveKey(kOther));
}

TEST_F(PropertySetTest, RemoveKeysMatchingParentsComparesEveryParent)
{
    PropertySet a, b, set;
    SetInt(a, kKey, 1);
    SetInt(b, kKey, 2);
    SetInt(a, kOther, 8);
    ASSERT_TRUE(set.AddParent(a.GetHandle(), false));
    ASSERT_TRUE(set.AddParent(b.GetHandle(), false));
    SetInt(set, kKey, 2);
    SetInt(set, kOther, 9);
    // The set's 2 differs from a's 1 but equals b's 2, and one match is enough. The value seen can
    // therefore change: after the pass the lookup finds a's 1 first. kOther stays because 9 is not
    // a's 8 and b has no such key.
    set.RemoveKeysMatchingParents();
    PropertySet::UpdateAll();
    EXPECT_EQ(GetInt(set, kKey), 1) << "equal to the second parent's value: removed";
    EXPECT_EQ(GetInt(set, kOther), 9);

    // A parent's value of another type is another value, even with the same
    // bytes (0.0f and 0 are both four zero bytes).
    PropertySet floats, typed;
    const float zero = 0.0f;
    floats.SetKeyValue<float>(kKey, &zero, true);
    ASSERT_TRUE(typed.AddParent(floats.GetHandle(), false));
    SetInt(typed, kKey, 0);
    typed.RemoveKeysMatchingParents();
    PropertySet::UpdateAll();
    EXPECT_TRUE(typed.ExistKey(kKey, false));
    EXPECT_EQ(GetInt(typed, kKey), 0);

    // An exposed value is never removed.
    SetInt(set, kKey, 1);
    // The value 1 now equals a's, so without this flag the key would be removed as before.
    set.GetKeyInfo(kKey, false, false)->mKeyFlags |= PropertySet::KeyInfo::eKeyValueExposed;
    set.RemoveKeysMatchingParents();
    PropertySet::UpdateAll();
    EXPECT_TRUE(set.ExistKey(kKey, false));
}

TEST_F(PropertySetTest, ValuesLiveInlineUpToTwentyEightBytesAndKeysIterateByCrc)
{
    PropertySet set;
    BigValue big{};
    // Index 28 is the byte that no longer fits inline; a copy cut off at 28 bytes would lose it.
    big.mBytes[28] = 'z';
    set.SetKeyValue<BigValue>(Symbol("big"), &big, true);
    int small = 4;
    set.SetKeyValue<int>(Symbol("small"), &small, true);
    PropertySet::KeyInfo* bigInfo = set.GetKeyInfo(Symbol("big"), false, false);
    PropertySet::KeyInfo* smallInfo = set.GetKeyInfo(Symbol("small"), false, false);
    // Tells inline from separate storage by asking whether the value's address lies within the
    // KeyInfo object itself.
    auto inside = [](PropertySet::KeyInfo* info) {
        const char* begin = reinterpret_cast<const char*>(info);
        const char* at = static_cast<const char*>(info->mValue.GetValueAddress());
        return at >= begin && at < begin + sizeof(PropertySet::KeyInfo);
    };
    EXPECT_TRUE(inside(smallInfo));
    EXPECT_FALSE(inside(bigInfo));
    EXPECT_EQ(set.GetKeyValuePtr<BigValue>(Symbol("big"), false)->mBytes[28], 'z');

    for (const char* name : {"zeta", "alpha", "mid", "omega", "b"})
        set.SetKeyValue<int>(Symbol(name), &small, true);
    // Starting at 0 with a strict comparison also shows that no key has a zero CRC and that none
    // appears twice. The names above are out of order on purpose.
    uint64_t previous = 0;
    for (const PropertySet::KeyInfo& info : set.mKeyMap) {
        EXPECT_GT(info.mKeyName.mCrc64, previous);
        previous = info.mKeyName.mCrc64;
    }
}

TEST_F(PropertySetTest, CopiesThroughTheFunctionTableCarryKeysAndDirectParents)
{
    PropertySet parent, source;
    SetInt(parent, kOther, 3);
    SetInt(source, kKey, 7);
    ASSERT_TRUE(source.AddParent(parent.GetHandle(), false));

    // The C++ copy constructor gives a set without keys or parents. The content is copied only by
    // the type's function table, which is used below.
    PropertySet direct(source);
    EXPECT_FALSE(direct.ExistKey(kKey, true));

    MetaClassDescription* type = MetaClassDescriptionStore<PropertySet>::Get();
    PropertySet* copy = static_cast<PropertySet*>(type->New());
    // New returns a finished object, but CopyConstruct builds one in raw memory. Destroy ends the
    // first object and keeps its memory, so nothing is constructed over a live set.
    type->Destroy(copy);
    type->CopyConstruct(copy, &source);
    EXPECT_EQ(GetInt(*copy, kKey), 7);
    EXPECT_EQ(GetInt(*copy, kOther), 3);
    EXPECT_TRUE(copy->IsMyParent(parent.GetHandle(), false));
    type->Delete(copy);
    // Only the address is compared here. The copy had been listed as a child of parent, and its
    // end must take it off that list.
    EXPECT_FALSE(parent.HasChild(copy));
}

TEST_F(PropertySetTest, AKeySetTwiceInAFrameCallsOnceWithTheSecondValue)
{
    PropertySet set;
    ASSERT_TRUE(set.AddKeyCallback<float>(kKey, &OnFloat));
    ASSERT_TRUE(set.AddKeyCallback<String>(kOther, &OnString));
    EXPECT_TRUE(gFloatCalls.empty()) << "registering calls nothing";
    float first = 1.0f, second = 2.0f;
    set.SetKeyValue<float>(kKey, &first, true);
    set.SetKeyValue<float>(kKey, &second, true);
    String text("hello");
    set.SetKeyValue<String>(kOther, &text, true);
    EXPECT_TRUE(gFloatCalls.empty()) << "nothing is called before the pass";
    PropertySet::UpdateAll();
    // The callback gets the value stored at the time of the pass, so the 1.0 written first is
    // never delivered.
    EXPECT_EQ(gFloatCalls, std::vector<float>({2.0f}));
    EXPECT_EQ(gStringCalls, std::vector<std::string>({"hello"}));
    // The first pass used up the marks; with no new write the count stays at 1.
    PropertySet::UpdateAll();
    EXPECT_EQ(gFloatCalls.size(), 1u);

    // CallAllKeyCallbacks calls every callback once, pending or not.
    set.CallAllKeyCallbacks(true);
    EXPECT_EQ(gFloatCalls.size(), 2u);
    EXPECT_EQ(gStringCalls.size(), 2u);

    // Removing by pattern frees the record with its last callback.
    Function1<float> pattern(&OnFloat);
    EXPECT_TRUE(set.HasKeyCallback(kKey, &pattern));
    EXPECT_TRUE(set.RemoveKeyCallback(kKey, pattern));
    // A null pattern asks whether the key has any callback at all.
    EXPECT_FALSE(set.HasKeyCallback(kKey, nullptr));
    Function1<bool> other(&OnBool);
    EXPECT_FALSE(set.RemoveKeyCallback(kOther, other));
}

TEST_F(PropertySetTest, TypedRegistrationsPassContainersByAddressAndHandlesByValue)
{
    const Symbol names("names"), link("link");
    PropertySet set, target;
    ASSERT_TRUE(set.AddKeyCallback<Set<String>>(names, &OnStringSet));
    ASSERT_TRUE(set.AddKeyCallback<Handle<PropertySet>>(link, &OnHandle));
    Set<String> value;
    value.insert(String("one"));
    value.insert(String("two"));
    set.SetKeyValue<Set<String>>(names, &value, true);
    Handle<PropertySet> handle = target.GetHandle();
    set.SetKeyValue<Handle<PropertySet>>(link, &handle, true);
    // Cleared after the writes, so what follows counts only what the pass itself delivers.
    gSetCalls.clear();
    gHandleCalls.clear();
    PropertySet::UpdateAll();
    EXPECT_EQ(gSetCalls, std::vector<std::string>({"one", "two"}));
    EXPECT_EQ(gpSeenSet, set.GetKeyValuePtr<Set<String>>(names, false)) << "the stored set itself";
    EXPECT_EQ(gHandleCalls, std::vector<PropertySet*>({&target}));

    Set<String> out;
    // The read replaces the target's content instead of adding to it, so the size ends at 2 and
    // not 3.
    out.insert(String("stale"));
    EXPECT_TRUE(set.GetKeyValue<Set<String>>(names, &out, false));
    EXPECT_EQ(out.size(), 2u);
}

TEST_F(PropertySetTest, ChangesReachOnlyChildrenThatInheritTheValue)
{
    PropertySet parent, inherits, overrides, grandchild;
    SetInt(parent, kKey, 1);
    ASSERT_TRUE(inherits.AddParent(parent.GetHandle(), false));
    ASSERT_TRUE(overrides.AddParent(parent.GetHandle(), false));
    ASSERT_TRUE(grandchild.AddParent(inherits.GetHandle(), false));
    SetInt(overrides, kKey, 50);
    std::vector<int> inheritsCalls, overridesCalls, grandCalls;
    inherits.AddKeyCallback(kKey, new RecordingCallback(&inheritsCalls));
    overrides.AddKeyCallback(kKey, new RecordingCallback(&overridesCalls));
    grandchild.AddKeyCallback(kKey, new RecordingCallback(&grandCalls));
    // Clears away the marks left by the set-up. The vectors are not emptied afterwards, so the
    // expectations below also prove that the set-up delivered nothing.
    PropertySet::UpdateAll();

    SetInt(parent, kKey, 2);
    PropertySet::UpdateAll();
    // The change passes from parent through inherits, which has no value of its own, down to
    // grandchild. It stops at overrides, whose own 50 hides it.
    EXPECT_EQ(inheritsCalls, std::vector<int>({2}));
    EXPECT_EQ(grandCalls, std::vector<int>({2}));
    EXPECT_TRUE(overridesCalls.empty());

    // Removal: erased before the sweeps, so watchers see the parent's value;
    // with no parent value nothing is called.
    SetInt(grandchild, kKey, 30);
    PropertySet::UpdateAll();
    // Drops the 30 just delivered, so only the effect of the removal is counted.
    grandCalls.clear();
    grandchild.RemoveKey(kKey);
    PropertySet::UpdateAll();
    // With its own 30 erased, grandchild sees parent's 2 again through inherits, and that is what
    // its callback gets.
    EXPECT_EQ(grandCalls, std::vector<int>({2}));

    PropertySet alone;
    std::vector<int> aloneCalls;
    alone.AddKeyCallback(kKey, new RecordingCallback(&aloneCalls));
    SetInt(alone, kKey, 1);
    PropertySet::UpdateAll();
    aloneCalls.clear();
    alone.RemoveKey(kKey);
    PropertySet::UpdateAll();
    EXPECT_TRUE(aloneCalls.empty());

    // Callbacks of an owner go together.
    inherits.RemoveAllCallbacksOfOwner(&inheritsCalls);
    EXPECT_FALSE(inherits.HasKeyCallback(kKey, nullptr));
}

TEST_F(PropertySetTest, CallbacksThatWriteKeysRunInTheSamePassAtMostTenSweeps)
{
    const Symbol first("first"), second("second"), ping("ping"), pong("pong");
    PropertySet set;
    std::vector<int> firstCalls, secondCalls;
    // first's callback writes second, whose record comes later: same sweep.
    set.AddKeyCallback(first, new RecordingCallback(&firstCalls, &set, second));
    set.AddKeyCallback(second, new RecordingCallback(&secondCalls));
    SetInt(set, first, 10);
    PropertySet::UpdateAll();
    EXPECT_EQ(firstCalls, std::vector<int>({10}));
    EXPECT_EQ(secondCalls, std::vector<int>({11}));
    EXPECT_TRUE(set.GetModifiedList().IsEmpty());

    // Two callbacks that set each other's keys stop after ten sweeps.
    PropertySet loop;
    std::vector<int> pingCalls, pongCalls;
    loop.AddKeyCallback(ping, new RecordingCallback(&pingCalls, &loop, pong));
    loop.AddKeyCallback(pong, new RecordingCallback(&pongCalls, &loop, ping));
    // Each sweep calls both: ping gets 0 and writes 1 to pong, which gets 1 and writes 2 to ping,
    // marking it for the next sweep. Ten sweeps make ten calls on each side.
    SetInt(loop, ping, 0);
    PropertySet::UpdateAll();
    EXPECT_EQ(pingCalls.size(), 10u);
    EXPECT_EQ(pongCalls.size(), 10u);
    EXPECT_TRUE(loop.GetModifiedList().IsEmpty()) << "the pass ends with marks left pending";
    // Pong's tenth call wrote ping once more, so ping's record, the first one, is still marked
    // although the set has left the modified list.
    EXPECT_TRUE(loop.GetKeyCallbackRecords().GetHead()->mFlags & PropertySet::KeyCallbacks::ePending);
}

TEST_F(PropertySetTest, UpdateAllLeavesACycleBetweenSetsForTheNextCall)
{
    // Each set's callback writes the other set's key: every pass marks the
    // other set again.
    PropertySet a, b;
    std::vector<int> aCalls, bCalls;
    a.AddKeyCallback(kKey, new RecordingCallback(&aCalls, &b, kKey));
    b.AddKeyCallback(kKey, new RecordingCallback(&bCalls, &a, kKey));
    ConsoleCaptureBase console;
    SetInt(a, kKey, 0);
    PropertySet::UpdateAll();
    const size_t first = aCalls.size() + bCalls.size();
    EXPECT_GT(first, 0u);
    // The upper limit for two sets: each can be swept at most kMaxSweeps times in each of
    // kMaxPassesPerUpdate passes.
    EXPECT_LE(first, static_cast<size_t>(2 * PropertySet::kMaxPassesPerUpdate * PropertySet::kMaxSweeps));
    // One message for the whole call, not one for each pass or set.
    EXPECT_EQ(console.Count("keep modifying"), 1);
    EXPECT_FALSE(PropertySet::GetModifiedList().IsEmpty()) << "the rest waits";
    PropertySet::UpdateAll();
    EXPECT_GT(aCalls.size() + bCalls.size(), first) << "and goes on in the next call";
    // Breaks the cycle: without these callbacks nothing marks either set again, and neither set
    // keeps a pointer to the vectors.
    a.RemoveAllCallbacksOfOwner(&aCalls);
    b.RemoveAllCallbacksOfOwner(&bCalls);
}

// Destroys its set when called, then reports whether it was called.
class DestroyingCallback : public FunctionBase {
public:
    // Takes the address of the test's pointer so that it can clear it; the test then sees that the
    // set is gone without touching it.
    DestroyingCallback(PropertySet** set, int* calls) : FunctionBase(2), mppSet(set), mpCalls(calls) {}
    bool IsEqual(const FunctionBase* other) const override { return other == this; }
    void* GetObject() const override { return mpCalls; }
    void Call(void*, MetaClassDescription*) override
    {
        ++*mpCalls;
        // Taken into a local first, because deleting the set can free this callback with it. All
        // use of members must come before the delete, and nothing may follow it.
        PropertySet* set = *mppSet;
        *mppSet = nullptr;
        delete set;
    }

private:
    PropertySet** mppSet;
    int* mpCalls;
};

TEST_F(PropertySetTest, CallbackThatDestroysItsSetEndsThePass)
{
    // Through the update pass, and through the direct calls.
    for (int way = 0; way < 3; ++way) {
        SCOPED_TRACE(way);
        PropertySet* set = new PropertySet;
        // Waits in the same update as the dying set, to show that the end of one set's delivery
        // does not cost another set its calls.
        PropertySet bystander;
        int calls = 0;
        std::vector<int> laterCalls, bystanderCalls;
        set->AddKeyCallback(kKey, new DestroyingCallback(&set, &calls));
        // Pending too, after the destroying one: never called on a freed set.
        set->AddKeyCallback(kOther, new RecordingCallback(&laterCalls));
        bystander.AddKeyCallback(kKey, new RecordingCallback(&bystanderCalls));
        SetInt(*set, kKey, 1);
        SetInt(*set, kOther, 2);
        SetInt(bystander, kKey, 3);
        // The loop number picks the entry point: 0 the global pass, 1 the set's pending callbacks,
        // 2 all of its callbacks. Each has to notice by itself that the set is gone.
        if (way == 0)
            PropertySet::UpdateAll();
        else if (way == 1)
            set->CallPendingCallbacks(true);
        else
            set->CallAllKeyCallbacks(true);
        EXPECT_EQ(set, nullptr);
        EXPECT_EQ(calls, 1);
        EXPECT_TRUE(laterCalls.empty());
        // After the two direct calls bystander is still waiting and gets its 3 here. After the
        // global pass this must not deliver it a second time, so one call is right in all three
        // cases.
        PropertySet::UpdateAll();
        EXPECT_EQ(bystanderCalls, std::vector<int>({3}));
        EXPECT_TRUE(PropertySet::GetModifiedList().IsEmpty());
    }
}

// Removes callbacks of its own set while the set delivers them.
class RemovingCallback : public FunctionBase {
public:
    enum Action { eRemoveItself, eRemoveTheNextInLine, eRemoveTheNextRecordsOwner, eClearItsKey };
    // Has no GetObject of its own, unlike the recording callback, and is found by identity through
    // IsEqual.
    RemovingCallback(PropertySet* set, Action action, int* calls) : FunctionBase(2), mpSet(set), mAction(action), mpCalls(calls) {}
    bool IsEqual(const FunctionBase* other) const override { return other == this; }
    void Call(void*, MetaClassDescription*) override
    {
        ++*mpCalls;
        switch (mAction) {
        case eRemoveItself: mpSet->RemoveKeyCallback(kKey, *this); break;
        case eRemoveTheNextInLine:
            // Once: the removed callback is gone after the pass.
            if (mpNext != nullptr)
                mpSet->RemoveKeyCallback(kKey, *mpNext);
            mpNext = nullptr;
            break;
        // The owner is the other record's vector, so this empties a record the pass has not
        // reached yet.
        case eRemoveTheNextRecordsOwner: mpSet->RemoveAllCallbacksOfOwner(mpNextOwner); break;
        case eClearItsKey: mpSet->ClearKeyCallbacks(kKey); break;
        }
    }
    // Filled in by the test after construction, because the callback to be removed is made after
    // this one.
    const FunctionBase* mpNext = nullptr;
    const void* mpNextOwner = nullptr;

private:
    PropertySet* mpSet;
    Action mAction;
    int* mpCalls;
};

// A callback may remove itself, the callback after it or a whole later record
// during the pass: what it removed is not called again, the rest runs, and
// nothing freed is touched.
TEST_F(PropertySetTest, CallbacksRemovedDuringThePassAreNotCalledAndNotTouched)
{
    struct Case {
        RemovingCallback::Action mAction;
        int mRemoverCalls;                       // after both passes
        std::vector<int> mVictimCalls, mOtherCalls; // after both passes
        bool mKeyRecordLeft, mOtherRecordLeft;
    };
    // The first pass delivers 1 to kKey and 2 to kOther, the second 5 and 6. When the remover
    // takes itself out it runs once and the victim still gets 1 and 5. When it takes out the
    // victim it runs twice and the victim never. When it clears its key, both are gone after its
    // first call, and just kOther's 2 and 6 remain.
    const Case cases[] = {
        {RemovingCallback::eRemoveItself, 1, {1, 5}, {2, 6}, true, true},
        {RemovingCallback::eRemoveTheNextInLine, 2, {}, {2, 6}, true, true},
        {RemovingCallback::eRemoveTheNextRecordsOwner, 2, {1, 5}, {}, true, false},
        {RemovingCallback::eClearItsKey, 1, {}, {2, 6}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mAction);
        PropertySet set;
        int removerCalls = 0;
        std::vector<int> victimCalls, otherCalls;
        auto* remover = new RemovingCallback(&set, c.mAction, &removerCalls);
        auto* victim = new RecordingCallback(&victimCalls);
        remover->mpNext = victim;
        remover->mpNextOwner = &otherCalls;
        // The remover has to be added first: callbacks on a key run in the order they were added,
        // and the victim must still be waiting when the removal happens.
        set.AddKeyCallback(kKey, remover);
        set.AddKeyCallback(kKey, victim);
        set.AddKeyCallback(kOther, new RecordingCallback(&otherCalls));
        SetInt(set, kKey, 1);
        SetInt(set, kOther, 2);
        PropertySet::UpdateAll();
        // The second round tells a callback that was merely skipped once from one that is really
        // gone.
        SetInt(set, kKey, 5);
        SetInt(set, kOther, 6);
        PropertySet::UpdateAll();
        EXPECT_EQ(removerCalls, c.mRemoverCalls);
        EXPECT_EQ(victimCalls, c.mVictimCalls);
        EXPECT_EQ(otherCalls, c.mOtherCalls);
        EXPECT_EQ(set.HasKeyCallback(kKey, nullptr), c.mKeyRecordLeft);
        EXPECT_EQ(set.HasKeyCallback(kOther, nullptr), c.mOtherRecordLeft);
    }
}

// A set shared by many children (a module's set under thousands of agents):
// children stay in the order they came, each listed once, whatever the
// list's length; the record is locked while any child is left.
TEST_F(PropertySetTest, ManyChildrenKeepTheirOrderAndLeaveOneByOne)
{
    PropertySet parent;
    const Handle<PropertySet> handle = parent.GetHandle();
    std::vector<std::unique_ptr<PropertySet>> children;
    for (int i = 0; i < 100; ++i) {
        children.push_back(std::make_unique<PropertySet>());
        ASSERT_TRUE(children.back()->AddParent(handle, false));
        EXPECT_FALSE(children.back()->AddParent(handle, false));
    }
    HandleObjectInfo* record = parent.GetHandleObjectInfo();
    ASSERT_NE(record, nullptr);
    // One lock for a hundred children: the parent locks its record with the first child and not
    // once for each.
    EXPECT_EQ(record->GetLockCount(), 1);

    auto listed = [&] { return std::vector<PropertySet*>(parent.GetChildren().begin(), parent.GetChildren().end()); };
    std::vector<PropertySet*> expected;
    for (auto& child : children)
        expected.push_back(child.get());
    EXPECT_EQ(listed(), expected);

    // Every third leaves; one of them comes back at the end.
    for (size_t i = 0; i < children.size(); i += 3)
        children[i]->RemoveParent(handle, 0);
    // Children 0, 3, 6 and so on up to 99 have left, 34 in all. The predicate looks up each set's
    // index and drops the multiples of 3, so the other 66 keep their order.
    std::erase_if(expected, [&](PropertySet* set) {
        return (std::find_if(children.begin(), children.end(), [&](auto& c) { return c.get() == set; }) -
                children.begin()) % 3 == 0;
    });
    EXPECT_EQ(listed(), expected);
    for (size_t i = 0; i < children.size(); ++i)
        EXPECT_EQ(parent.HasChild(children[i].get()), i % 3 != 0) << i;
    // A child that comes back joins at the end of the list, not in its old place.
    ASSERT_TRUE(children[3]->AddParent(handle, false));
    expected.push_back(children[3].get());
    EXPECT_EQ(listed(), expected);

    // Also runs on children that have no parent any more, such as 0 and 6, and must do nothing to
    // them.
    for (auto& child : children)
        child->ClearParents();
    EXPECT_TRUE(parent.GetChildren().empty());
    EXPECT_EQ(record->GetLockCount(), 0);
    // Joining again after the list has been emptied shows that no trace of the old children is
    // left: child 1 must not reappear.
    ASSERT_TRUE(children[0]->AddParent(handle, false));
    EXPECT_TRUE(parent.HasChild(children[0].get()));
    EXPECT_FALSE(parent.HasChild(children[1].get()));
    children[0]->ClearParents();
}

// Each side's end unlinks the other, whichever goes first: a child keeps no
// place in a parent that is gone, and a parent lists no child that is gone.
TEST_F(PropertySetTest, ParentsAndChildrenOutliveEachOther)
{
    PropertySet survivor;
    {
        PropertySet parent;
        auto child = std::make_unique<PropertySet>();
        ASSERT_TRUE(child->AddParent(parent.GetHandle(), false));
        ASSERT_TRUE(survivor.AddParent(parent.GetHandle(), false));
        // The child ends while its parent lives, so the parent has to drop it from its list;
        // survivor alone is left.
        child.reset();
        EXPECT_EQ(std::vector<PropertySet*>(parent.GetChildren().begin(), parent.GetChildren().end()),
                  std::vector<PropertySet*>{&survivor});
    }
    // The parent went first: leaving and joining another touch nothing of it.
    survivor.ClearParents();
    // Survivor's first parent has ended by now, so a link kept to it would be followed while
    // survivor joins this one.
    PropertySet other;
    ASSERT_TRUE(survivor.AddParent(other.GetHandle(), false));
    EXPECT_TRUE(other.HasChild(&survivor));
    survivor.ClearParents();
    EXPECT_TRUE(other.GetChildren().empty());
}

TEST_F(PropertySetTest, ParentsAreRefusedTwiceAndLockTheirRecordOnce)
{
    PropertySet grand, parent, a, b;
    ASSERT_TRUE(parent.AddParent(grand.GetHandle(), false));
    ASSERT_TRUE(a.AddParent(parent.GetHandle(), false));
    EXPECT_FALSE(a.AddParent(parent.GetHandle(), false)) << "already a parent";
    EXPECT_FALSE(a.AddParent(grand.GetHandle(), false)) << "already an ancestor";
    EXPECT_FALSE(a.AddParent(a.GetHandle(), false)) << "itself";
    EXPECT_TRUE(a.AddParent(Handle<PropertySet>(), false)) << "empty handle: accepted, ignored";
    EXPECT_EQ(a.mParentList.size(), 1u);

    HandleObjectInfo* record = parent.GetHandleObjectInfo();
    ASSERT_NE(record, nullptr);
    // Counts whether the parent has children, not how many: it stays 1 when b joins and when a
    // leaves, and falls to 0 with the last child.
    EXPECT_EQ(record->GetLockCount(), 1);
    ASSERT_TRUE(b.AddParent(parent.GetHandle(), false));
    EXPECT_EQ(record->GetLockCount(), 1);
    a.RemoveParent(parent.GetHandle(), 0);
    EXPECT_EQ(record->GetLockCount(), 1);
    b.ClearParents();
    EXPECT_EQ(record->GetLockCount(), 0);
    EXPECT_FALSE(parent.HasChild(&a));

    a.AddParent(parent.GetHandle(), false);
    // With true the search covers all ancestors, so grand is found through parent; with false it
    // covers direct parents only.
    EXPECT_TRUE(a.IsMyParent(grand.GetHandle(), true));
    EXPECT_FALSE(a.IsMyParent(grand.GetHandle(), false));

    // A fresh set gets a record with an empty name, the same each time.
    PropertySet fresh;
    // This first handle makes the record, and later ones must share it; a record made anew each
    // time would split the set's name and locks.
    Handle<PropertySet> h1 = fresh.GetHandle();
    EXPECT_EQ(fresh.GetHandle().GetHandleObjectInfo(), h1.GetHandleObjectInfo());
    EXPECT_TRUE(h1.GetObjectName().empty());
}

TEST_F(PropertySetTest, RemoveParentModeDecidesOverOwnKeysTheParentDefines)
{
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        PropertySet parent, set;
        SetInt(parent, kKey, 1);
        ASSERT_TRUE(set.AddParent(parent.GetHandle(), false));
        SetInt(set, kKey, 2);
        SetInt(set, kOther, 3);
        EXPECT_EQ(set.FindKeyDefiner(kKey).Get(), &parent) << "ancestors win over the set";
        EXPECT_EQ(set.FindKeyDefiner(kOther).Get(), &set);
        // Only kOther counts. kKey is stored in the set as well, but its definer is the parent.
        EXPECT_EQ(set.CountOwnDefinedKeys(), 1);
        // Mode 1 also removes the set's own keys that the parent defines, here kKey; mode 0 leaves
        // them. kOther, unknown to the parent, survives both.
        set.RemoveParent(parent.GetHandle(), mode);
        // Needed because the removal only marks keys; until the pass, kKey would still be found in
        // mode 1.
        PropertySet::UpdateAll();
        EXPECT_EQ(set.ExistKey(kKey, false), mode == 0);
        EXPECT_TRUE(set.ExistKey(kOther, false));
        EXPECT_TRUE(set.mParentList.empty());
    }
}

TEST_F(PropertySetTest, AddParentWithCallbacksMarksTheParentsKeys)
{
    PropertySet parent, set;
    SetInt(parent, kKey, 4);
    std::vector<int> calls;
    set.AddKeyCallback(kKey, new RecordingCallback(&calls));
    // The parent's 4 was written before the two were linked, so the call below can only come from
    // the true given here.
    ASSERT_TRUE(set.AddParent(parent.GetHandle(), true));
    PropertySet::UpdateAll();
    EXPECT_EQ(calls, std::vector<int>({4}));

    // Forwarding into another set marks that set's callbacks in turn.
    PropertySet target;
    std::vector<int> targetCalls;
    target.AddKeyCallback(kKey, new RecordingCallback(&targetCalls));
    // Copies the parent's value into target under the same key. That write marks target's own
    // callbacks, so one UpdateAll carries the 6 through both sets.
    parent.AddKeyCallback(kKey, new PropertyKeyFunction(&target, kKey));
    SetInt(parent, kKey, 6);
    PropertySet::UpdateAll();
    EXPECT_EQ(GetInt(target, kKey), 6);
    EXPECT_EQ(targetCalls, std::vector<int>({6}));
}

} // namespace
