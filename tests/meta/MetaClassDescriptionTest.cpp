/*
 * Exercises the reflection descriptions from first use to shutdown: initialisation, the global
 * list and its lookups, base casts, function tables and installed operations. Tests reach a
 * description through Describe<T>() and then read its fields and linked lists directly. The list
 * of descriptions and the operation lists are shared state, and a hit in either moves its entry to
 * the front, so the order of calls inside a test matters. The last two tests run Meta::Shutdown,
 * which empties that state, and their own fixture registers the built-in operations again
 * afterwards.
 */
#include "MetaTestSupport.h"
#include "MetaTestTypes.h"

#include "core/Callback.h"
#include "core/DCArray.h"
#include "core/GlobalHeap.h"
#include "meta/MetaClassDescription.h"
#include "meta/MetaDefaults.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using MetaDescriptionTest = MetaTest::Fixture;

// Takes a snapshot by following mpNext from the head. It does no lookup and so leaves the order as
// it was; two snapshots around a lookup show what that lookup moved. An empty list gives an empty
// vector.
std::vector<MetaClassDescription*> ListOrder()
{
    std::vector<MetaClassDescription*> order;
    for (MetaClassDescription* d = MetaClassDescription::GetFirstDescription(); d; d = d->mpNext)
        order.push_back(d);
    return order;
}

// Records the type the console hands to its listeners.
class TypeCapturingListener : public Function1<TextBuffer::Line> {
public:
    // The base class needs a function to call, but the override of Call stands in front of it, so
    // Ignore is there just to satisfy the constructor.
    TypeCapturingListener() : Function1<TextBuffer::Line>(&Ignore, 2) {}
    void Call(void* argument, MetaClassDescription* type) override { spLastType = type; }
    // Static, so the test can read it by class name. It starts as null, so a listener that was not
    // called cannot pass for one that got a description.
    static inline MetaClassDescription* spLastType = nullptr;

private:
    static void Ignore(TextBuffer::Line*) {}
};

// Operation functions that count their calls.
int sCalls = 0;
// Both counting functions add to the same sCalls, so a test sets it to 0 before each walk it wants
// to count.
MetaOpResult CountingSuccess(void*, MetaClassDescription*, MetaMemberDescription*, void*)
{
    ++sCalls;
    return eMetaOpSuccess;
}
MetaOpResult CountingFailure(void*, MetaClassDescription*, MetaMemberDescription*, void*)
{
    ++sCalls;
    return eMetaOpFail;
}
MetaOpResult OtherFunction(void*, MetaClassDescription*, MetaMemberDescription*, void*)
{
    return eMetaOpNotApplicable;
}

} // namespace

TEST_F(MetaDescriptionTest, GetterInitialisesOnceWithNameSizeAndFlags)
{
    MetaClassDescription* type = Describe<TestRecord>();
    EXPECT_TRUE(type->IsInitialized());
    EXPECT_STREQ(type->mpTypeInfoName, "struct TestRecord");
    EXPECT_EQ(type->mClassSize, sizeof(TestRecord));
    EXPECT_EQ(Describe<TestRecord>(), type);
    // Built-in flags are set before initialisation.
    EXPECT_EQ(Describe<int>()->mFlags, 0x6u | eMetaFlag_Initialized);
    EXPECT_EQ(Describe<String>()->mFlags, 0x4u | eMetaFlag_Initialized);
    EXPECT_EQ(Describe<int>()->mClassSize, 4u);
    EXPECT_EQ(Describe<Long32>()->mClassSize, 4u);
    EXPECT_EQ(Describe<ULong32>()->mClassSize, 4u);
    EXPECT_EQ(Describe<uint64_t>()->mClassSize, 8u);
}

TEST_F(MetaDescriptionTest, MembersInDeclarationOrderWithOffsetsAndBaseClass)
{
    MetaClassDescription* type = Describe<TestRecord>();
    TestRecord r;
    // Measures offsets on a real object, so the expected values follow the compiler's layout and
    // padding instead of fixed numbers that might hold on one platform only.
    auto at = [&r](const void* member) {
        return static_cast<uint32_t>(static_cast<const char*>(member) - reinterpret_cast<const char*>(&r));
    };
    // Inherited fields such as mWeight have no row here: the base class shows up as one member of
    // its own, at offset 0, and its fields are reached through that member's type.
    struct Expected {
        const char* name;
        uint32_t offset;
        MetaClassDescription* type;
        uint32_t flags;
    } expected[] = {
        {"Baseclass_TestBase", 0, Describe<TestBase>(), eMemberFlag_BaseClass},
        {"mFlag", at(&r.mFlag), Describe<bool>(), 0},
        {"mInt", at(&r.mInt), Describe<int>(), 0},
        {"mLong", at(&r.mLong), Describe<Long32>(), 0},
        {"mULong", at(&r.mULong), Describe<ULong32>(), 0},
        {"mUInt", at(&r.mUInt), Describe<unsigned int>(), 0},
        {"mFloat", at(&r.mFloat), Describe<float>(), 0},
        {"mBig", at(&r.mBig), Describe<uint64_t>(), 0},
        {"mName", at(&r.mName), Describe<String>(), 0},
        {"mInner", at(&r.mInner), Describe<TestInner>(), 0},
        {"mSymbol", at(&r.mSymbol), Describe<Symbol>(), 0},
    };
    MetaMemberDescription* m = type->mpFirstMember;
    for (const Expected& e : expected) {
        ASSERT_NE(m, nullptr) << e.name;
        EXPECT_STREQ(m->mpName, e.name);
        EXPECT_EQ(m->mOffset, e.offset) << e.name;
        EXPECT_EQ(m->mpHostClass, type);
        EXPECT_EQ(m->GetMemberTypeDescription(), e.type) << e.name;
        // TypeResolved is masked out so that the rest must match exactly; the base class member,
        // for instance, may carry eMemberFlag_BaseClass and nothing else.
        EXPECT_EQ(m->mFlags & ~uint32_t(eMemberFlag_TypeResolved), e.flags) << e.name;
        EXPECT_NE(m->mFlags & eMemberFlag_TypeResolved, 0u);
        m = m->mpNextMember;
    }
    EXPECT_EQ(m, nullptr);
}

TEST_F(MetaDescriptionTest, CoreCallersReachTheSameDescriptions)
{
    // Installed before main, without any call of the getter.
    EXPECT_EQ(MetaClassDescriptionHook<TestNeverCalled>::spGetter, &MetaClassDescriptionStore<TestNeverCalled>::Get);
    EXPECT_EQ(GetMetaClassDescription<const TestRecord>(), Describe<TestRecord>());

    // Core code instantiates the getter for its own types and templates.
    Function1<int> callback(static_cast<void (*)(int)>([](int) {}));
    EXPECT_EQ(callback.GetArgMetaClassDescription(), Describe<int>());
    DCArray<String> texts;
    EXPECT_EQ(texts.GetContainerDataClassDescription(), Describe<String>());

    // The console's line listeners get the reflection layer's line description.
    MetaTest::ConsoleCapture capture;
    TypeCapturingListener* listener = new TypeCapturingListener();
    capture.Console().AddListener(listener);
    ConsoleLog(0) << "hello\n";
    EXPECT_EQ(TypeCapturingListener::spLastType, Describe<TextBuffer::Line>());
    // Taken off the console before the delete, or the console would be left with a pointer to a
    // dead listener.
    capture.Console().RemoveListener(listener);
    delete listener;
}

TEST_F(MetaDescriptionTest, TextBufferLineDescription)
{
    MetaClassDescription* type = Describe<TextBuffer::Line>();
    EXPECT_EQ(std::string(type->GetCleanTypeName().c_str()), "TextBuffer::Line");
    // The size is that of the whole type, while the member list describes just the int at offset
    // 0, so 20 of the 24 bytes have no member.
    EXPECT_EQ(type->mClassSize, 24u);
    ASSERT_NE(type->mpFirstMember, nullptr);
    EXPECT_STREQ(type->mpFirstMember->mpName, "mLength");
    EXPECT_EQ(type->mpFirstMember->mOffset, 0u);
    EXPECT_EQ(type->mpFirstMember->GetMemberTypeDescription(), Describe<int>());
    EXPECT_EQ(type->mpFirstMember->mpNextMember, nullptr);
}

TEST_F(MetaDescriptionTest, FindByNameCrcMovesTheHitToTheFront)
{
    Describe<TestChore>();
    Describe<TestUnrelated>();
    Describe<TestPad>();
    std::vector<MetaClassDescription*> before = ListOrder();
    ASSERT_GE(before.size(), 3u);

    // The head: nothing moves.
    EXPECT_EQ(MetaClassDescription::FindByNameCrc(before[0]->mHash), before[0]);
    EXPECT_EQ(ListOrder(), before);

    // Not known: nothing moves.
    EXPECT_EQ(MetaClassDescription::FindByNameCrc(0x1234), nullptr);
    EXPECT_EQ(ListOrder(), before);

    // The last: it becomes the head, the others keep their order.
    MetaClassDescription* last = before.back();
    EXPECT_EQ(MetaClassDescription::FindBySymbol(Symbol(last->GetCleanTypeName())), last);
    std::vector<MetaClassDescription*> after = ListOrder();
    std::vector<MetaClassDescription*> expected = {last};
    // With A, B, C before, a hit on C must give C, A, B: the hit is unlinked and put in front, not
    // swapped with the old head, which would give C, B, A.
    expected.insert(expected.end(), before.begin(), before.end() - 1);
    EXPECT_EQ(after, expected);
}

TEST_F(MetaDescriptionTest, FindByExtension)
{
    MetaClassDescription* chore = Describe<TestChore>();
    MetaClassDescription* sound = Describe<TestSoundData>();
    Describe<TestPad>();

    EXPECT_EQ(MetaClassDescription::FindByExtension(""), nullptr);
    EXPECT_EQ(MetaClassDescription::FindByExtension(nullptr), nullptr);
    EXPECT_EQ(MetaClassDescription::FindByExtension("CHORE"), chore);
    EXPECT_EQ(MetaClassDescription::GetFirstDescription(), chore);
    EXPECT_EQ(MetaClassDescription::FindByExtension("chor"), nullptr);

    // Sound files fall back to the sound-data type, case-sensitively.
    for (const char* ext : {"wav", "vox", "aud", "mp3", "ogg", "aif", "wma", "wmv", "mid", "mod"})
        EXPECT_EQ(MetaClassDescription::FindByExtension(ext), sound) << ext;
    EXPECT_EQ(MetaClassDescription::FindByExtension("WAV"), nullptr);
    EXPECT_EQ(MetaClassDescription::FindByExtension("flac"), nullptr);
}

TEST_F(MetaDescriptionTest, NameCrcMatchAndMemberLookup)
{
    MetaClassDescription* type = Describe<TestSmall>();
    EXPECT_TRUE(type->MatchesNameCrc(type->mHash));
    // Flips one bit in the upper half of the 64-bit hash, and the next line one in the lower half,
    // so a match that looked at 32 bits alone would fail one of the two checks.
    EXPECT_FALSE(type->MatchesNameCrc(type->mHash ^ (uint64_t(1) << 40)));
    EXPECT_FALSE(type->MatchesNameCrc(type->mHash ^ 1));

    EXPECT_EQ(type->GetMemberDescription("mValue"), type->mpFirstMember->mpNextMember->mpNextMember);
    EXPECT_EQ(type->GetMemberDescription("mvalue"), nullptr);
    EXPECT_EQ(type->GetMemberDescription("mValu"), nullptr);
    EXPECT_EQ(type->GetMemberDescription(""), nullptr);
}

TEST_F(MetaDescriptionTest, CastToBaseAndIsDerivedFromThroughTwoLevels)
{
    TestTop top;
    MetaClassDescription* topType = Describe<TestTop>();
    const char* address = reinterpret_cast<const char*>(&top);

    EXPECT_EQ(topType->CastToBase(&top, topType), &top);
    EXPECT_EQ(topType->CastToBase(&top, Describe<TestMid>()), static_cast<TestMid*>(&top));
    // TestBase sits behind TestPad and TestLeft: the sum of both offsets.
    void* base = topType->CastToBase(&top, Describe<TestBase>());
    // static_cast lets the compiler supply the expected address. The check against 16 adds that
    // the base does not sit at the start of the object, so a cast that returned its input would
    // fail.
    EXPECT_EQ(base, static_cast<TestBase*>(&top));
    EXPECT_EQ(static_cast<const char*>(base) - address, 16);
    EXPECT_EQ(topType->CastToBase(&top, Describe<TestUnrelated>()), nullptr);

    EXPECT_TRUE(topType->IsDerivedFrom(topType));
    EXPECT_TRUE(topType->IsDerivedFrom(Describe<TestBase>()));
    EXPECT_TRUE(topType->IsDerivedFrom(Describe<TestLeft>()));
    EXPECT_FALSE(topType->IsDerivedFrom(Describe<TestUnrelated>()));
    EXPECT_FALSE(topType->IsDerivedFrom(nullptr));
    EXPECT_FALSE(Describe<TestBase>()->IsDerivedFrom(topType));
}

TEST_F(MetaDescriptionTest, FunctionTable)
{
    MetaClassDescription* type = Describe<TestSmall>();
    TestSmall* made = static_cast<TestSmall*>(type->New());
    ASSERT_NE(made, nullptr);
    // The text does not fit inside the String object, so the copy has to get storage of its own;
    // if the bytes were merely copied, both objects would share one buffer and release it twice.
    made->mText = "a text longer than the inline buffer";
    made->mValue = 7;
    alignas(TestSmall) unsigned char storage[sizeof(TestSmall)];
    type->CopyConstruct(storage, made);
    TestSmall* copy = reinterpret_cast<TestSmall*>(storage);
    EXPECT_EQ(copy->mValue, 7);
    EXPECT_EQ(copy->mText, made->mText);
    // Destroy ends the object but leaves its memory, which is on the stack here; Delete also frees
    // the memory and so belongs to objects from New.
    type->Destroy(copy);
    type->Delete(made);

    // Plain values come zeroed.
    int* value = static_cast<int*>(Describe<int>()->New());
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(*value, 0);
    Describe<int>()->Delete(value);

    // Without a table: New is null, the others do nothing.
    MetaClassDescription* bare = Describe<TestPad>();
    EXPECT_EQ(bare->New(), nullptr);
    TestPad pad;
    pad.mPad = 2.5;
    bare->Construct(&pad);
    bare->CopyConstruct(&pad, &pad);
    bare->Destroy(&pad);
    bare->Delete(nullptr);
    EXPECT_EQ(pad.mPad, 2.5);
}

TEST_F(MetaDescriptionTest, InstallAndLookUpOperations)
{
    MetaClassDescription* type = Describe<TestLeft>();
    // The description links these records themselves, not copies, as the checks on
    // mpFirstOperation show. Static storage keeps them valid after the test function returns.
    static MetaOperationRecord sFirst = {eMetaOpSerialize, &CountingSuccess, nullptr};
    static MetaOperationRecord sSecond = {eMetaOpSerialize, &OtherFunction, nullptr};
    static MetaOperationRecord sNullFunction = {eMetaOpToString, nullptr, nullptr};
    static MetaOperationRecord sThird = {eMetaOpEquivalence, &OtherFunction, nullptr};
    type->InstallOperation(&sFirst);
    type->InstallOperation(&sSecond);
    // sFirst is already linked. Linking it again could make it point back at itself or cut off the
    // records behind it, so the repeat must change nothing.
    type->InstallOperation(&sFirst);
    type->InstallOperation(&sNullFunction);
    type->InstallOperation(&sThird);

    // The first installation of an id wins.
    EXPECT_EQ(type->GetOperation(eMetaOpSerialize), &CountingSuccess);
    EXPECT_EQ(type->mpFirstOperation, &sFirst);

    // Not installed: null, and the order stays.
    MetaOperationRecord* head = type->mpFirstOperation;
    EXPECT_EQ(type->GetOperation(eMetaOpComparison), nullptr);
    EXPECT_EQ(type->mpFirstOperation, head);

    // A null function is found and moved to the front, and the requester
    // falls back to the id's default.
    EXPECT_EQ(type->GetOperation(eMetaOpToString), nullptr);
    EXPECT_EQ(type->mpFirstOperation, &sNullFunction);
    String text = "untouched";
    EXPECT_EQ(Meta::PerformOperation(nullptr, type, nullptr, eMetaOpToString, &text), eMetaOpFail);
    EXPECT_EQ(std::string(text.c_str()), "untouched");
    String name;
    // This default reports failure and still writes a name, so eMetaOpFail does not mean that the
    // output was left alone, as it was for eMetaOpToString.
    EXPECT_EQ(Meta::PerformOperation(nullptr, type, nullptr, eMetaOpGetObjectName, &name), eMetaOpFail);
    EXPECT_EQ(std::string(name.c_str()), "Z4 Object");
    EXPECT_EQ(Meta::PerformOperation(nullptr, type, nullptr, eMetaOpScriptLock, nullptr), eMetaOpNotApplicable);
}

TEST_F(MetaDescriptionTest, PerformOperationOnMembers)
{
    // The first check passes CountingFailure as the default, so a true result shows that it did
    // not run.
    TestMid mid;
    // No members: true.
    EXPECT_TRUE(Meta::PerformOperationOnMembers(&mid, Describe<TestEnum>()->mpFirstMember->GetMemberTypeDescription(),
                                                nullptr, eMetaOpReserved32, &CountingFailure, nullptr));

    // TestMid has three members; the default runs for each of them, a failure
    // does not stop the walk.
    sCalls = 0;
    EXPECT_FALSE(Meta::PerformOperationOnMembers(&mid, Describe<TestMid>(), nullptr, eMetaOpReserved32,
                                                 &CountingFailure, nullptr));
    EXPECT_EQ(sCalls, 3);
    sCalls = 0;
    EXPECT_TRUE(Meta::PerformOperationOnMembers(&mid, Describe<TestMid>(), nullptr, eMetaOpReserved32,
                                                &CountingSuccess, nullptr));
    EXPECT_EQ(sCalls, 3);

    // A member type's own operation comes before the default.
    static MetaOperationRecord sOwn = {eMetaOpReserved34, &CountingFailure, nullptr};
    // The own operation fails while the default succeeds, so the false result below must come from
    // TestLeft's record. Both functions count, so a total of 3 also shows that the default did not
    // run on top of it for that member.
    Describe<TestLeft>()->InstallOperation(&sOwn);
    sCalls = 0;
    EXPECT_FALSE(Meta::PerformOperationOnMembers(&mid, Describe<TestMid>(), nullptr, eMetaOpReserved34,
                                                 &CountingSuccess, nullptr));
    EXPECT_EQ(sCalls, 3);

    // Neither an operation nor a default: success.
    EXPECT_TRUE(Meta::PerformOperationOnMembers(&mid, Describe<TestMid>(), nullptr, eMetaOpReserved36, nullptr,
                                                nullptr));
}

// Meta::Shutdown wipes every description: the fixture re-registers the
// built-in operations for the tests that follow.
class MetaShutdownTest : public MetaTest::Fixture {
protected:
    // Runs even when an ASSERT has ended the test body early, so a failure here does not leave
    // later tests without the built-in operations.
    void TearDown() override { MetaTest::RegisterIntrinsics(); }
};

TEST_F(MetaShutdownTest, ZeroesStaticDescriptionsAndGettersStartAgain)
{
    MetaClassDescription* type = Describe<TestInner>();
    ASSERT_NE(type->GetSerializedVersionInfo(), nullptr);
    MetaMemberDescription* firstMember = type->mpFirstMember;
    ASSERT_NE(firstMember, nullptr);

    // A description made at run time lives on the global heap and is freed.
    MetaClassDescription* made = static_cast<MetaClassDescription*>(GlobalHeap::Alloc(sizeof(MetaClassDescription)));
    // Alloc runs no constructor, so the fields need defined values before the flag is set and
    // Initialize works on them.
    std::memset(static_cast<void*>(made), 0, sizeof(*made));
    char* madeName = static_cast<char*>(GlobalHeap::Alloc(16));
    std::strcpy(madeName, "class Made");
    // Set before Initialize, as the built-in types do with their flags. It must survive that call,
    // since it tells Shutdown to free this description and not just zero it.
    made->mFlags = eMetaFlag_HeapAllocated;
    made->Initialize(madeName);
    made->GetSerializedVersionInfo();
    MetaMemberDescription* madeMember =
        static_cast<MetaMemberDescription*>(GlobalHeap::Alloc(sizeof(MetaMemberDescription)));
    std::memset(static_cast<void*>(madeMember), 0, sizeof(*madeMember));
    // The record is on the heap but its name is a literal, so Shutdown may free the first and not
    // the second.
    madeMember->mpName = "mHeap";
    madeMember->mFlags = eMemberFlag_HeapAllocated | eMemberFlag_EnumValue;
    made->mpFirstMember = madeMember;

    // Value names: heap enum records are freed with their names, static ones
    // and flag records are zeroed.
    static MetaEnumDescription sStaticEnum;
    // Assigned here instead of in the declaration, because Shutdown zeroes the record and a static
    // initialiser would not run a second time if the test is repeated.
    sStaticEnum = {"eStatic", 0, 1, nullptr};
    MetaEnumDescription* heapEnum = static_cast<MetaEnumDescription*>(GlobalHeap::Alloc(sizeof(MetaEnumDescription)));
    char* heapEnumName = static_cast<char*>(GlobalHeap::Alloc(8));
    std::strcpy(heapEnumName, "eHeap");
    *heapEnum = {heapEnumName, eMemberFlag_HeapAllocated, 2, &sStaticEnum};
    // The list is mixed: the heap record points to the static one. Shutdown has to pick up that
    // link before it frees the first record, or it would not reach the second.
    madeMember->mpValueNames = heapEnum;

    static MetaFlagDescription sFlagB, sFlagA;
    sFlagB = {"Flag B", 2, nullptr};
    sFlagA = {"Flag A", 1, &sFlagB};
    static MetaMemberDescription sFlagsMember;
    // Added after made->mpFirstMember was assigned; in the other order the assignment would drop
    // this member from the list.
    MetaMemberList(*made).Add<int>(sFlagsMember, "mFlags", 4, eMemberFlag_FlagBits);
    sFlagsMember.mpValueNames = &sFlagA;

    Meta::Shutdown();

    // The static records can still be read after the shutdown and must be zero. The heap ones have
    // been freed, so nothing here touches them again.
    MetaEnumDescription zeroEnum{};
    MetaFlagDescription zeroFlag{};
    EXPECT_EQ(std::memcmp(&sStaticEnum, &zeroEnum, sizeof(zeroEnum)), 0);
    EXPECT_EQ(std::memcmp(&sFlagA, &zeroFlag, sizeof(zeroFlag)), 0);
    EXPECT_EQ(std::memcmp(&sFlagB, &zeroFlag, sizeof(zeroFlag)), 0);
    EXPECT_EQ(sFlagsMember.mpName, nullptr);

    EXPECT_EQ(MetaClassDescription::GetFirstDescription(), nullptr);
    MetaClassDescription zero{};
    EXPECT_EQ(std::memcmp(&MetaClassDescriptionStore<TestInner>::sDescription, &zero, sizeof(zero)), 0);
    MetaMemberDescription zeroMember{};
    EXPECT_EQ(std::memcmp(static_cast<void*>(firstMember), &zeroMember, sizeof(zeroMember)), 0);
    EXPECT_EQ(MetaClassDescription::FindByNameCrc(MetaTest::ReferenceNameCrc("TestInner")), nullptr);

    // The getter initialises afresh and heads the new list.
    EXPECT_EQ(Describe<TestInner>(), type);
    // The description is static, so its address outlives the shutdown, and old pointers to it work
    // again once the getter has run.
    EXPECT_TRUE(type->IsInitialized());
    EXPECT_EQ(MetaClassDescription::GetFirstDescription(), type);
    ASSERT_NE(type->mpFirstMember, nullptr);
    EXPECT_STREQ(type->mpFirstMember->mpName, "mCount");
    EXPECT_EQ(MetaClassDescription::FindByNameCrc(MetaTest::ReferenceNameCrc("TestInner")), type);
}

TEST_F(MetaShutdownTest, FirstGroupInitialisesTheBuiltInTypesInItsOrder)
{
    Meta::Shutdown();
    Meta::RegisterIntrinsicSerialize();
    // The list is newest first.
    const char* const expected[] = {"unsigned__int64", "String", "unsignedlong", "unsignedshort", "unsignedchar",
                                    "long", "short", "char", "unsignedint", "int", "bool", "double", "float"};
    // The clean names have no spaces, so unsigned long reads as "unsignedlong". As the newest
    // entry comes first, float at the end was the first to be initialised.
    std::vector<MetaClassDescription*> order = ListOrder();
    ASSERT_EQ(order.size(), std::size(expected));
    for (size_t i = 0; i < order.size(); ++i)
        EXPECT_EQ(std::string(order[i]->GetCleanTypeName().c_str()), expected[i]);
}
