/*
 * Exercises the one-argument callback objects: how they compare, how each call form hands over the
 * argument, and how they are allocated and held in lists. The bound functions record what they
 * receive in one global record, which the fixture clears before each test, so a test makes calls
 * and then reads the record. Callbacks are mostly used through their common base, as the code that
 * holds them does.
 */
#include "core/Callback.h"
#include "core/GPool.h"
#include "core/LinkedList.h"
#include "core/String.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// What the bound functions saw.
struct Seen {
    int calls = 0;
    const void* address = nullptr;
    bool flag = false;
    String text;
};
Seen gSeen;

void TakeBool(bool value)
{
    ++gSeen.calls;
    gSeen.flag = value;
}

void TakeBoolAddress(bool* value)
{
    ++gSeen.calls;
    gSeen.address = value;
    gSeen.flag = *value;
}

// Leaves address and flag alone, so a test can tell its calls from those of TakeBoolAddress by the
// record.
void OtherBoolAddress(bool* value)
{
    ++gSeen.calls;
}

void TakeString(String value)
{
    ++gSeen.calls;
    // The parameter is gone once this returns; the stored address may be compared but not
    // dereferenced.
    gSeen.address = &value;
    gSeen.text = value;
    // Writing to the parameter would show up in the caller's string if the callback had passed the
    // original instead of a copy.
    value = "changed by the callback";
}

void TakeStringAddress(String* value)
{
    ++gSeen.calls;
    gSeen.address = value;
    gSeen.text = *value;
}

void TakeIntAddress(int* value)
{
    ++gSeen.calls;
}

class Function1Test : public testing::Test {
protected:
    // The record is global, so without this reset call counts would carry over from one test to
    // the next.
    void SetUp() override { gSeen = Seen(); }
};

// A described type: the reflection layer will provide such specialisations.
struct DescribedType {
    int value;
};
void TakeDescribed(DescribedType*) {}
// A made-up address that is only compared, never dereferenced.
MetaClassDescription* const kFakeDescription = reinterpret_cast<MetaClassDescription*>(0x1000);

// Differs from Function1<bool> only by its run-time type.
class DerivedBoolFunction : public Function1<bool> {
public:
    using Function1<bool>::Function1;
};

} // namespace

// Stands outside the unnamed namespace because a specialisation must be declared in a namespace
// enclosing its template. It must also precede the first use for this type, or the general version
// would already have been instantiated.
template <>
MetaClassDescription* GetMetaClassDescription<DescribedType>()
{
    return kFakeDescription;
}

TEST_F(Function1Test, EqualityIsTypeAndFunctionNotCallForm)
{
    Function1<bool> byAddress2(&TakeBoolAddress, 2);
    Function1<bool> byAddress4(&TakeBoolAddress, 4);
    Function1<bool> formZero(&TakeBoolAddress, 0);
    Function1<bool> otherFunction(&OtherBoolAddress, 4);
    Function1<bool> byValue(&TakeBool);
    Function1<bool> byValueAgain(&TakeBool);
    // The same code address bound as a Function1 of another type.
    Function1<int> sameAddressOtherType(reinterpret_cast<void (*)(int*)>(&TakeBoolAddress), 4);
    DerivedBoolFunction derived(&TakeBoolAddress, 4);

    struct Case {
        const FunctionBase* a;
        const FunctionBase* b;
        bool equal;
    };
    // Unequal pairs of different types appear in both orders, since a comparison that checked the
    // type from one side only could pass in one direction and fail in the other.
    const Case cases[] = {
        {&byAddress2, &byAddress4, true},
        {&byAddress4, &byAddress2, true},
        {&byAddress4, &formZero, true},
        {&byValue, &byValueAgain, true},
        {&byAddress4, &otherFunction, false},
        {&byAddress4, &byValue, false},
        {&byAddress4, &sameAddressOtherType, false},
        {&sameAddressOtherType, &byAddress4, false},
        {&byAddress4, &derived, false},
        {&derived, &byAddress4, false},
        {&byAddress4, nullptr, false},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cases[i].a->IsEqual(cases[i].b), cases[i].equal) << "case " << i;
}

TEST_F(Function1Test, FormOneCopiesTheValue)
{
    String value("original");
    Function1<String> callback(&TakeString);
    // No form was given: binding a function that takes its argument by value selects form 1 by
    // itself.
    EXPECT_EQ(callback.GetCallForm(), 1);
    callback.Call(&value, nullptr);
    EXPECT_EQ(gSeen.calls, 1);
    EXPECT_NE(gSeen.address, &value);
    EXPECT_EQ(gSeen.text, "original");
    EXPECT_EQ(value, "original");

    bool flag = true;
    Function1<bool> boolCallback(&TakeBool);
    boolCallback.Call(&flag, nullptr);
    EXPECT_EQ(gSeen.calls, 2);
    EXPECT_TRUE(gSeen.flag);
}

TEST_F(Function1Test, FormsTwoToFivePassTheAddress)
{
    for (uint16_t form = 2; form <= 5; ++form) {
        // Cleared on every pass so that the count of 1 belongs to this form alone.
        gSeen = Seen();
        String value("by address");
        Function1<String> callback(&TakeStringAddress, form);
        callback.Call(&value, nullptr);
        EXPECT_EQ(gSeen.calls, 1) << "form " << form;
        EXPECT_EQ(gSeen.address, &value) << "form " << form;
        EXPECT_EQ(gSeen.text, "by address");
    }
}

TEST_F(Function1Test, OtherFormsAndNullArgumentsCallNothing)
{
    bool flag = true;
    // 1 is refused for an address function: it would get a copy instead.
    for (uint16_t form : {0, 1, 6, 15, 0xFFFF}) {
        // Construction accepts any form; an unusable one shows only when the call does nothing.
        Function1<bool> callback(&TakeBoolAddress, form);
        callback.Call(&flag, nullptr);
    }
    Function1<bool> valid(&TakeBoolAddress, 4);
    // TakeBoolAddress dereferences its argument, so a null value has to be stopped before the
    // function is reached.
    valid.Call(nullptr, nullptr);
    Function1<bool> byValue(&TakeBool);
    byValue.Call(nullptr, nullptr);
    EXPECT_EQ(gSeen.calls, 0);
}

TEST_F(Function1Test, BaseOperationsDoNothing)
{
    bool flag = true;
    Function1<bool> callback(&TakeBoolAddress, 4);
    EXPECT_EQ(callback.GetObject(), nullptr);
    callback.SetObject(&flag);
    EXPECT_EQ(callback.GetObject(), nullptr); // no owner, so never removed with one
    EXPECT_EQ(callback.GetArg2MetaClassDescription(), nullptr);
    EXPECT_EQ(callback.GetArg3MetaClassDescription(), nullptr);
    EXPECT_EQ(callback.GetArg4MetaClassDescription(), nullptr);
    // The callback binds a single argument, so calls with two to four must not fall back to
    // passing just the first.
    callback.Call2(&flag, nullptr, &flag, nullptr);
    callback.Call3(&flag, nullptr, &flag, nullptr, &flag, nullptr);
    callback.Call4(&flag, nullptr, &flag, nullptr, &flag, nullptr, &flag, nullptr);
    EXPECT_EQ(gSeen.calls, 0);
}

TEST_F(Function1Test, ArgumentDescriptionComesFromTheReflectionHook)
{
    Function1<bool> undescribed(&TakeBoolAddress, 4);
    EXPECT_EQ(undescribed.GetArgMetaClassDescription(), nullptr);
    Function1<DescribedType> described(&TakeDescribed, 4);
    EXPECT_EQ(described.GetArgMetaClassDescription(), kFakeDescription);
}

TEST_F(Function1Test, ObjectsLiveInTheSizeClassPool)
{
    GPool* pool = GPool::FindPool(sizeof(Function1<int>));
    ASSERT_NE(pool, nullptr);
    // Other live objects may share this pool, so the checks use the difference from this starting
    // point rather than absolute figures.
    size_t before = pool->GetUsedBytes();

    std::vector<FunctionBase*> made;
    made.push_back(new Function1<int>(&TakeIntAddress, 4));
    made.push_back(new Function1<String>(&TakeString));
    made.push_back(new Function1<bool>(&TakeBoolAddress, 2));
    // Three different argument types, yet each object takes one block of the same pool, so they
    // all fall into one size class.
    EXPECT_EQ(pool->GetUsedBytes(), before + 3 * pool->GetBlockSize());

    // Deleted through the base, as holders do.
    for (FunctionBase* f : made)
        delete f;
    EXPECT_EQ(pool->GetUsedBytes(), before);
}

TEST_F(Function1Test, HolderRemovesTheFirstMatchOfAPattern)
{
    GPool* pool = GPool::FindPool(sizeof(Function1<int>));
    // Taken before the list is filled; the last check returns to it, which shows that every
    // callback was freed once removed.
    size_t before = pool->GetUsedBytes();

    // A holder as the property sets keep them: linked through the callbacks'
    // own nodes, owning what it holds.
    LinkedList<FunctionBase, 0> held;
    held.Insert(nullptr, new Function1<bool>(&TakeBoolAddress, 4));
    held.Insert(nullptr, new Function1<bool>(&OtherBoolAddress, 4));
    held.Insert(nullptr, new Function1<bool>(&TakeBoolAddress, 2));

    // Form 3 is held by none of the entries, yet the pattern matches both TakeBoolAddress entries
    // (forms 4 and 2) because the form plays no part in equality. The search therefore has to stop
    // at the first.
    Function1<bool> pattern(&TakeBoolAddress, 3);
    FunctionBase* match = nullptr;
    for (FunctionBase* f = held.GetHead(); f && !match; f = held.GetNext(f))
        if (pattern.IsEqual(f))
            match = f;
    ASSERT_EQ(match, held.GetHead());
    // Remove only unlinks. The object still exists and must be deleted separately, and in this
    // order, because the list's link lives inside it.
    EXPECT_TRUE(held.Remove(match));
    delete match;
    EXPECT_EQ(held.GetCount(), 2);

    bool flag = false;
    for (FunctionBase* f = held.GetHead(); f; f = held.GetNext(f))
        f->Call(&flag, nullptr);
    // One call comes from each remaining entry; the address can only have been recorded by the
    // TakeBoolAddress one, so the second match was left in place.
    EXPECT_EQ(gSeen.calls, 2);
    EXPECT_EQ(gSeen.address, &flag);

    // Takes the head afresh each time, since the link to the next entry is lost with the deleted
    // object.
    while (FunctionBase* f = held.GetHead()) {
        held.Remove(f);
        delete f;
    }
    EXPECT_EQ(pool->GetUsedBytes(), before);
}
