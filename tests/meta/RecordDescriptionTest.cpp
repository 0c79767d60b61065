// The descriptions of the records other subsystems keep (save games, input,
// scenes, localization, dialogs, textures, chores): their tables, their
// stream forms through the default serializer, and the copies their
// function tables make.
#include "DescriptionTable.h"
#include "MetaTestSupport.h"

#include "meta/ChoreDescriptions.h"
#include "meta/InputDescriptions.h"
#include "meta/MetaDefaults.h"
#include "meta/NoteDescription.h"
#include "meta/SaveGameDescriptions.h"
#include "meta/TextRecordDescriptions.h"
#include "meta/TextureDescriptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using RecordDescriptionTest = MetaTest::Fixture;
using DescriptionTable::Member;
using DescriptionTable::Row;
using DescriptionTable::TypeOf;
using MetaTest::Bytes;

// The flags value the texture table below expects on mToolProps, the one member there that carries
// it.
constexpr uint32_t kToolSide = 0x20;

// Runs the default serializer through the type's description, with no member description passed.
// The stream's mode decides the direction, so the same call writes an object to one stream and
// fills an object from another.
template <class T>
MetaOpResult Serialize(T& object, MetaStream& stream)
{
    return Meta::PerformOperation(&object, TypeOf<T>(), nullptr, eMetaOpSerialize, &stream);
}

// Returns the bytes the serializer produces for the object. The stream belongs to the caller, so a
// test can hand it to OpenReadBack afterwards. A failed write is reported but does not stop the
// test; the comparison of the bytes then runs on whatever was written.
template <class T>
Bytes Written(T& object, MetaStream& out)
{
    out.OpenMemory("out.dat", eMetaStream_Write);
    EXPECT_EQ(Serialize(object, out), eMetaOpSuccess);
    return MetaTest::WrittenBytes(out);
}

// The operations expected on the DCArray rows. The Map row lists its own, shorter set, without the
// two string operations.
const std::vector<int32_t> kArrayOperations = {eMetaOpSerialize, eMetaOpObjectState, eMetaOpEquivalence,
                                               eMetaOpFromString, eMetaOpToString};
// The getters here and in the tables are function addresses, not finished descriptions, so setting
// up these constants at program start does not build any type. The DCArray and Map rows begin with
// this base; the DArray row has neither it nor the container flag.
const Member kContainerBase{"Baseclass_ContainerInterface", &TypeOf<ContainerInterface>, eMemberFlag_BaseClass};
const Member kSize{"mSize", &TypeOf<int>, 0};
const Member kCapacity{"mCapacity", &TypeOf<int>, 0};

// Compares each description with a hand-written row. Members are listed in description order,
// which is also the order the stream tests further down expect, so moving a member here means the
// stored form changes too.
TEST_F(RecordDescriptionTest, EachRecordDescribesItself)
{
    using AgentInfo = SaveGame::AgentInfo;
    using RawEvent = InputMapper::RawEvent;
    // The columns are the type's getter, its name, its flags, its file extension or null, its
    // size, its members and its installed operations. Most sizes come from sizeof, but
    // EventMapping is pinned to 8 bytes (two ints of 4) and Z4SamplerStateBlock to 4, so a field
    // added to either fails here.
    const Row kRows[] = {
        {&TypeOf<AgentInfo>, "SaveGame::AgentInfo", 0, nullptr, sizeof(AgentInfo),
         {{"mAgentName", &TypeOf<String>, 0},
          {"mPosition", &TypeOf<Vector3>, 0},
          {"mQuaternion", &TypeOf<Quaternion>, 0},
          {"mbAttached", &TypeOf<bool>, 0},
          {"mAttachedToAgent", &TypeOf<String>, 0},
          {"mAttachedToNode", &TypeOf<Symbol>, 0}},
         {}},
        {&TypeOf<RawEvent>, "InputMapper::RawEvent", 0, nullptr, sizeof(RawEvent),
         {{"mKey", &TypeOf<int>, eMemberFlag_EnumValue},
          {"mType", &TypeOf<int>, eMemberFlag_EnumValue},
          {"mX", &TypeOf<float>, 0},
          {"mY", &TypeOf<float>, 0},
          {"mController", &TypeOf<int>, 0},
          {"mIMAPFilter", &TypeOf<DArray<InputMapper*>>, 0}},
         {}},
        {&TypeOf<DArray<InputMapper*>>, "DArray<InputMapper*>", 0, nullptr, sizeof(DArray<InputMapper*>),
         {kSize, kCapacity}, {eMetaOpSerialize, eMetaOpObjectState}},
        {&TypeOf<InputMapper*>, "InputMapper*", 0, nullptr, sizeof(void*), {}, {}},
        {&TypeOf<Z4Texture*>, "Z4Texture*", 0, nullptr, sizeof(void*), {}, {}},
        {&TypeOf<PlatformInputMapper::EventMapping>, "PlatformInputMapper::EventMapping", 0, nullptr, 8,
         {{"mPlatformInputCode", &TypeOf<int>, 0}, {"mInputCode", &TypeOf<int>, 0}}, {}},
        {&TypeOf<Scene::AddSceneInfo>, "Scene::AddSceneInfo", 0, nullptr, sizeof(Scene::AddSceneInfo), {}, {}},
        {&TypeOf<LanguageResourceProxy::ModRes>, "LanguageResourceProxy::ModRes", 0, nullptr,
         sizeof(LanguageResourceProxy::ModRes), {}, {}},
        {&TypeOf<DFA<String>::State<String>>, "DFA<String>::State<String>", 0, nullptr,
         sizeof(DFA<String>::State<String>), {}, {}},
        {&TypeOf<Note>, "Note", 0, "note", sizeof(Note),
         {{"Baseclass_UID::Generator", &TypeOf<UID::Generator>, eMemberFlag_BaseClass},
          {"Baseclass_UID::Owner", &TypeOf<UID::Owner>, eMemberFlag_BaseClass},
          {"mEntries", &TypeOf<DCArray<Ptr<Note::Entry>>>, eMemberFlag_NotSerialized},
          {"mName", &TypeOf<String>, 0}},
         {}},
        {&TypeOf<DCArray<Ptr<Note::Entry>>>, "DCArray<Ptr<Note::Entry>>", eMetaFlag_Container, nullptr,
         sizeof(DCArray<Ptr<Note::Entry>>), {kContainerBase, kSize, kCapacity}, kArrayOperations},
        {&TypeOf<ToolProps>, "ToolProps", 0x400002, nullptr, sizeof(ToolProps),
         {{"mbHasProps", &TypeOf<bool>, 0}}, {}},
        {&TypeOf<Z4SamplerStateBlock>, "Z4SamplerStateBlock", 0, nullptr, 4, {{"mData", &TypeOf<ULong32>, 0}}, {}},
        {&TypeOf<Chore>, "Chore", 0, "chore", sizeof(Chore),
         {{"mName", &TypeOf<String>, 0},
          {"mFlags", &TypeOf<Flags>, 0},
          {"mLength", &TypeOf<float>, 0},
          {"mNumResources", &TypeOf<int>, 0},
          {"mNumAgents", &TypeOf<int>, 0},
          {"mEditorProps", &TypeOf<PropertySet>, 0},
          {"mChoreSceneFile", &TypeOf<String>, 0},
          {"mRenderDelay", &TypeOf<int>, 0},
          {"mSynchronizedToLocalization", &TypeOf<Symbol>, 0},
          {"mDependencies", &TypeOf<DependencyLoader<1>>, 0}},
         {}},
        {&TypeOf<Handle<Chore>>, "Handle<Chore>", 0x20004, nullptr, sizeof(Handle<Chore>),
         {{"Baseclass_HandleBase", &TypeOf<HandleBase>, eMemberFlag_BaseClass}},
         {eMetaOpSerialize, eMetaOpObjectState, eMetaOpEquivalence, eMetaOpConvertFrom,
          eMetaOpLoadDependentResources, eMetaOpGetObjectName, eMetaOpCreateComputedValue, eMetaOpFromString}},
        {&TypeOf<DependencyLoader<1>>, "DependencyLoader<1>", 0x100000, nullptr, sizeof(DependencyLoader<1>), {},
         {eMetaOpSerialize, eMetaOpReserved17}},
        {&TypeOf<DCArray<AgentInfo>>, "DCArray<SaveGame::AgentInfo>", eMetaFlag_Container, nullptr,
         sizeof(DCArray<AgentInfo>), {kContainerBase, kSize, kCapacity}, kArrayOperations},
        {&TypeOf<DCArray<RawEvent>>, "DCArray<InputMapper::RawEvent>", eMetaFlag_Container, nullptr,
         sizeof(DCArray<RawEvent>), {kContainerBase, kSize, kCapacity}, kArrayOperations},
        {&TypeOf<Map<int, LanguageResourceProxy::ModRes>>, "Map<int,LanguageResourceProxy::ModRes,less<int>>",
         eMetaFlag_Container, nullptr, sizeof(Map<int, LanguageResourceProxy::ModRes>), {kContainerBase},
         {eMetaOpSerialize, eMetaOpObjectState, eMetaOpEquivalence}},
    };
    for (const Row& row : kRows)
        DescriptionTable::Check(row);
}

// Walks the texture's member list in step with a table, comparing name, type, flags and enum value
// names. Names are compared letter for letter, so their spelling in the table has to match the
// description exactly, unusual spellings included.
TEST_F(RecordDescriptionTest, TextureListsItsThirtyMembersInOrder)
{
    // One expected member. Unlike the Member entries used above, it also carries the value names
    // of an enum; the list stays empty for a member that has none.
    struct TextureMember {
        const char* mName;
        DescriptionTable::Getter mType;
        uint32_t mFlags;
        std::vector<std::pair<std::string, int32_t>> mValueNames;
    };
    // Shared by mAlphaMode and mExactAlphaMode. The order counts as well as the values, since the
    // names are gathered by following the chain and compared as a whole list.
    const std::vector<std::pair<std::string, int32_t>> kAlpha = {
        {"eTxAlphaUnkown", -1}, {"eTxNoAlpha", 0}, {"eTxAlphaTest", 1}, {"eTxAlphaBlend", 2}};
    const TextureMember kMembers[] = {
        {"mSamplerState", &TypeOf<Z4SamplerStateBlock>, 0, {}},
        {"mName", &TypeOf<String>, 0, {}},
        {"mImportName", &TypeOf<String>, 0, {}},
        {"mToolProps", &TypeOf<ToolProps>, kToolSide, {}},
        {"mbHasTextureData", &TypeOf<bool>, 0, {}},
        {"mbIsMipMapped", &TypeOf<bool>, 0, {}},
        {"mNumMipLevels", &TypeOf<unsigned int>, 0, {}},
        {"mD3DFormat", &TypeOf<int>, eMemberFlag_EnumValue, {}},
        {"mWidth", &TypeOf<unsigned int>, 0, {}},
        {"mHeight", &TypeOf<unsigned int>, 0, {}},
        {"mFlags", &TypeOf<Flags>, 0, {}},
        {"mWiiForceWidth", &TypeOf<unsigned int>, 0, {}},
        {"mWiiForceHeight", &TypeOf<unsigned int>, 0, {}},
        {"mbWiiForceUncompressed", &TypeOf<bool>, 0, {}},
        {"mType", &TypeOf<int>, 0, {}},
        {"mTextureDataFormats", &TypeOf<Flags>, 0, {}},
        {"mTplTexutreDataSize", &TypeOf<int>, 0, {}},
        {"mTplAlphaDataSize", &TypeOf<int>, 0, {}},
        {"mJPEGTextureDataSize", &TypeOf<int>, 0, {}},
        {"mAlphaMode", &TypeOf<int>, eMemberFlag_EnumValue, kAlpha},
        {"mExactAlphaMode", &TypeOf<int>, eMemberFlag_EnumValue, kAlpha},
        {"mColorMode", &TypeOf<int>, eMemberFlag_EnumValue,
         {{"eTxColorUnknown", -1}, {"eTxColorFull", 0}, {"eTxColorGrayscale", 2}, {"eTxColorGrayscaleAlpha", 3}}},
        {"mWiiTextureFormat", &TypeOf<int>, eMemberFlag_EnumValue,
         {{"eTxWiiFormatDefault", 0}, {"eTxWiiFormatAlphaOnly", 1}, {"eTxWiiFormatRGBA24", 2}}},
        {"mbAlphaHDR", &TypeOf<bool>, 0, {}},
        {"mbEncrypted", &TypeOf<bool>, 0, {}},
        {"mDetailMapBrightness", &TypeOf<float>, 0, {}},
        {"mNormalMapFmt", &TypeOf<ULong32>, 0, {}},
        {"mUVOffset", &TypeOf<Vector2>, 0, {}},
        {"mUVScale", &TypeOf<Vector2>, 0, {}},
        {"mbForcePreviewRebuild", &TypeOf<bool>, eMemberFlag_NotSerialized, {}},
    };
    // Built twice: a shutdown zeroes the value-name records, the next build fills them again.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        // The second pass starts from a shut-down type system, so the intrinsic types are
        // registered again before the texture's description is asked for.
        if (pass == 1) {
            Meta::Shutdown();
            MetaTest::RegisterIntrinsics();
        }
        // Fetched inside the loop, so that a pointer from the first pass is not carried across the
        // shutdown.
        MetaClassDescription* type = TypeOf<Z4Texture>();
        EXPECT_EQ(std::string(type->GetCleanTypeName().c_str()), "Z4Texture");
        // The initialized bit records the state of the description and not a property of the type,
        // so it is masked out before the comparison.
        EXPECT_EQ(type->mFlags & ~uint32_t(eMetaFlag_Initialized), 0x200000u);
        EXPECT_STREQ(type->mpExt, "d3dtx");
        EXPECT_TRUE(DescriptionTable::InstalledIds(type).empty());
        MetaMemberDescription* member = type->mpFirstMember;
        int count = 0;
        for (const TextureMember& e : kMembers) {
            // Stops the test when the description has fewer members than the table, because the
            // lines below dereference the member.
            ASSERT_NE(member, nullptr) << e.mName;
            EXPECT_STREQ(member->mpName, e.mName);
            EXPECT_EQ(member->GetMemberTypeDescription(), e.mType()) << e.mName;
            // The resolved bit is bookkeeping in the same word as the declared flags. Masking it
            // out leaves just the flags the table states.
            EXPECT_EQ(member->mFlags & ~uint32_t(eMemberFlag_TypeResolved), e.mFlags) << e.mName;
            std::vector<std::pair<std::string, int32_t>> names;
            // The value names form a linked list. A null head gives an empty vector, which is what
            // the table holds for members without names, so unexpected names on a plain member
            // fail too.
            for (auto* r = static_cast<MetaEnumDescription*>(member->mpValueNames); r != nullptr; r = r->mpNext)
                names.emplace_back(r->mpEnumName, r->mEnumIntValue);
            EXPECT_EQ(names, e.mValueNames) << e.mName;
            member = member->mpNextMember;
            ++count;
        }
        // Catches the opposite case to the assert in the loop: a description with more members
        // than the table.
        EXPECT_EQ(member, nullptr);
        // Pins the length of the table itself, so removing a member from both the description and
        // the table still fails.
        EXPECT_EQ(count, 30);
    }
}

// One agent entry by hand: blocked texts, raw vector and rotation, the bool
// as one character, the Symbol as its hash and an empty debug text.
TEST_F(RecordDescriptionTest, AgentInfoStreamForm)
{
    // Fields get values that differ from their defaults, so one that is skipped on reading shows
    // up. mExtra is not in the member table: its 9 must not appear in the bytes.
    SaveGame::AgentInfo info;
    info.mAgentName = "Bob";
    info.mPosition = Vector3(1.0f, 2.0f, -1.0f);
    info.mQuaternion = Quaternion(0.0f, 1.0f, 0.0f, 0.0f);
    info.mbAttached = true;
    info.mAttachedToAgent = "Cart";
    info.mAttachedToNode = Symbol("seat");
    info.mExtra = 9;

    Bytes expected;
    // A block's size counts its own four bytes, then the text's four-byte length, then the
    // characters: 4 + 4 + 3 = 11 for "Bob".
    MetaTest::PutU32(expected, 4 + 4 + 3); // block of mAgentName
    MetaTest::PutText(expected, "Bob");
    // The IEEE 754 single-precision patterns of 1, 2 and -1. There is no block size in front of
    // the vector, nor in front of the rotation after it.
    for (uint32_t bits : {0x3F800000u, 0x40000000u, 0xBF800000u}) // mPosition
        MetaTest::PutU32(expected, bits);
    // The components follow in the order x, y, z, w, so the 1.0 given as y is the second word.
    for (uint32_t bits : {0u, 0x3F800000u, 0u, 0u}) // mQuaternion
        MetaTest::PutU32(expected, bits);
    // The character '1', byte 0x31, and not a byte of value 1.
    expected.push_back('1'); // mbAttached
    MetaTest::PutU32(expected, 4 + 4 + 4); // block of mAttachedToAgent
    MetaTest::PutText(expected, "Cart");
    MetaTest::PutU64(expected, Symbol("seat").mCrc64); // mAttachedToNode
    // The zero length of the Symbol's debug text, which brings the whole entry to 11 + 12 + 16 + 1
    // + 12 + 8 + 4 = 64 bytes.
    MetaTest::PutU32(expected, 0);

    MetaStream out;
    EXPECT_EQ(Written(info, out), expected);

    SaveGame::AgentInfo back;
    MetaStream in;
    MetaTest::OpenReadBack(in, out);
    EXPECT_EQ(Serialize(back, in), eMetaOpSuccess);
    EXPECT_FALSE(in.IsFailed());
    EXPECT_EQ(back.mAgentName, info.mAgentName);
    EXPECT_EQ(back.mPosition, info.mPosition);
    EXPECT_EQ(back.mQuaternion, info.mQuaternion);
    EXPECT_TRUE(back.mbAttached);
    EXPECT_EQ(back.mAttachedToAgent, info.mAttachedToAgent);
    EXPECT_EQ(back.mAttachedToNode, info.mAttachedToNode);
    EXPECT_EQ(back.mExtra, 0); // not stored
}

// Goes through the function table of the description instead of calling the constructors directly.
// An object from New is given back with Delete, while one built in the caller's storage is ended
// with Destroy, which must not free that storage.
TEST_F(RecordDescriptionTest, AgentInfoDefaultsAndCopies)
{
    MetaClassDescription* type = TypeOf<SaveGame::AgentInfo>();
    auto* made = static_cast<SaveGame::AgentInfo*>(type->New());
    ASSERT_NE(made, nullptr);
    // The identity rotation, with w last. A zeroed record would have 0 there, so this shows that
    // the record's own constructor ran.
    EXPECT_EQ(made->mQuaternion, Quaternion(0, 0, 0, 1));
    EXPECT_EQ(made->mPosition, Vector3(0, 0, 0));
    EXPECT_FALSE(made->mbAttached);
    EXPECT_EQ(made->mAttachedToNode, Symbol::EmptySymbol);
    EXPECT_EQ(made->mExtra, 0);
    made->mAgentName = "A";
    // Not a described member, yet expected in the copy: copying covers the whole C++ object, while
    // the stream holds the described members alone.
    made->mExtra = 3;
    // Raw bytes with the record's alignment, because CopyConstruct builds the object in place. No
    // object exists here before that call, and the storage itself must not be deleted.
    alignas(SaveGame::AgentInfo) unsigned char storage[sizeof(SaveGame::AgentInfo)];
    type->CopyConstruct(storage, made);
    auto* copy = reinterpret_cast<SaveGame::AgentInfo*>(storage);
    EXPECT_EQ(copy->mAgentName, String("A"));
    EXPECT_EQ(copy->mExtra, 3);
    type->Destroy(copy);
    type->Delete(made);

    // The array's default element is the same record.
    DCArray<SaveGame::AgentInfo> agents;
    MetaStream outArray;
    SaveGame::AgentInfo one;
    DCArray<SaveGame::AgentInfo> source;
    // A single default record, so the rotation read back has to be the identity again.
    source.Add(one);
    Written(source, outArray);
    MetaStream inArray;
    MetaTest::OpenReadBack(inArray, outArray);
    EXPECT_EQ(Serialize(agents, inArray), eMetaOpSuccess);
    ASSERT_EQ(agents.GetSize(), 1);
    EXPECT_EQ(agents[0].mQuaternion, Quaternion(0, 0, 0, 1));
}

// The event's filter stores only its count: mapper pointers mean nothing in
// a file, and read back as null.
TEST_F(RecordDescriptionTest, RawEventStreamForm)
{
    InputMapper::RawEvent event;
    event.mKey = 768;
    event.mType = 1;
    event.mX = 0.5f;
    event.mY = 0.25f;
    event.mController = -1;
    // A made-up address that serves as a recognisable value. It must not be dereferenced; storing,
    // copying and comparing it is all that happens here.
    InputMapper* mapper = reinterpret_cast<InputMapper*>(uintptr_t(0x1000));
    event.mIMAPFilter.Add(mapper);
    event.mIMAPFilter.Add(mapper);

    // Five plain words and one block make 5 * 4 + 8 = 28 bytes. The event's mpAgent is not in the
    // member table, so it adds nothing.
    Bytes expected;
    MetaTest::PutU32(expected, 768);        // mKey
    MetaTest::PutU32(expected, 1);          // mType
    // 0x3F000000 is the single-precision pattern of 0.5 and 0x3E800000 that of 0.25; the
    // controller's -1 is stored in two's complement as 0xFFFFFFFF.
    MetaTest::PutU32(expected, 0x3F000000); // mX
    MetaTest::PutU32(expected, 0x3E800000); // mY
    MetaTest::PutU32(expected, 0xFFFFFFFF); // mController
    // The block size covers its own four bytes and the count, 4 + 4 = 8. The two pointers in the
    // filter add no bytes of their own.
    MetaTest::PutU32(expected, 8);          // block of mIMAPFilter
    MetaTest::PutU32(expected, 2);          //   its count
    MetaStream out;
    EXPECT_EQ(Written(event, out), expected);

    // Read into an event whose filter holds one mapper already: appended.
    InputMapper::RawEvent back;
    back.mIMAPFilter.Add(mapper);
    MetaStream in;
    MetaTest::OpenReadBack(in, out);
    EXPECT_EQ(Serialize(back, in), eMetaOpSuccess);
    EXPECT_EQ(back.mKey, 768);
    EXPECT_EQ(back.mType, 1);
    EXPECT_EQ(back.mX, 0.5f);
    EXPECT_EQ(back.mY, 0.25f);
    EXPECT_EQ(back.mController, -1);
    // One mapper held before the read plus two counted in the stream. The held one keeps its place
    // at index 0, and the two new entries are null.
    ASSERT_EQ(back.mIMAPFilter.GetSize(), 3);
    EXPECT_EQ(back.mIMAPFilter[0], mapper);
    EXPECT_EQ(back.mIMAPFilter[1], nullptr);
    EXPECT_EQ(back.mIMAPFilter[2], nullptr);
}

// Written on its own, the array has no block size in front; in the event above it has one because
// it is a member there.
TEST_F(RecordDescriptionTest, EmptyDArrayWritesOnlyItsCount)
{
    DArray<InputMapper*> empty;
    MetaStream out;
    const Bytes expected = {0, 0, 0, 0};
    EXPECT_EQ(Written(empty, out), expected);

    // A corrupt count larger than the data fails the stream instead of
    // appending for ever.
    MetaTest::ConsoleCapture console;
    Bytes corrupt;
    // The count is the whole content of the stream, so not even one int can be read after it. The
    // failure must leave the array empty and the stream marked as failed.
    MetaTest::PutU32(corrupt, 0xFFFFFFFF);
    DArray<int> numbers;
    MetaStream bad;
    MetaTest::OpenRead(bad, corrupt);
    EXPECT_EQ(Serialize(numbers, bad), eMetaOpFail);
    EXPECT_TRUE(bad.IsFailed());
    EXPECT_EQ(numbers.GetSize(), 0);
}

// The mappers are shared between copies, but the array holding the pointers is not: each event
// frees its own, so two events with the same array would free it twice.
TEST_F(RecordDescriptionTest, RawEventCopiesOwnTheirFilter)
{
    MetaClassDescription* type = TypeOf<InputMapper::RawEvent>();
    InputMapper* mapper = reinterpret_cast<InputMapper*>(uintptr_t(0x2000));
    InputMapper::RawEvent source;
    source.mKey = 5;
    source.mIMAPFilter.Add(mapper);
    source.mIMAPFilter.Add(mapper);
    // Two adds to an empty filter leave room for eight. The checks on the copy and on the
    // assignment below depend on this number, hence the assert.
    ASSERT_EQ(source.mIMAPFilter.GetCapacity(), 8);

    alignas(InputMapper::RawEvent) unsigned char storage[sizeof(InputMapper::RawEvent)];
    type->CopyConstruct(storage, &source);
    auto* copy = reinterpret_cast<InputMapper::RawEvent*>(storage);
    EXPECT_EQ(copy->mKey, 5);
    EXPECT_EQ(copy->mIMAPFilter.GetSize(), 2);
    EXPECT_EQ(copy->mIMAPFilter.GetCapacity(), 8);
    EXPECT_NE(copy->mIMAPFilter.GetData(), source.mIMAPFilter.GetData());
    EXPECT_EQ(copy->mIMAPFilter[1], mapper);
    type->Destroy(copy);

    // Assigning a smaller filter keeps the target's storage.
    InputMapper::RawEvent small;
    // Room for four with one entry used, smaller than the target's eight in both size and
    // capacity.
    ASSERT_TRUE(small.mIMAPFilter.Reserve(4));
    small.mIMAPFilter.Add(nullptr);
    InputMapper::RawEvent target = source;
    // Remembered before the assignment, to show that one entry fits into the existing eight
    // places: the data pointer and capacity stay, and the size drops from 2 to 1.
    InputMapper** kept = target.mIMAPFilter.GetData();
    target = small;
    EXPECT_EQ(target.mIMAPFilter.GetData(), kept);
    EXPECT_EQ(target.mIMAPFilter.GetCapacity(), 8);
    EXPECT_EQ(target.mIMAPFilter.GetSize(), 1);

    auto* made = static_cast<InputMapper::RawEvent*>(type->New());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->mIMAPFilter.GetSize(), 0);
    // An empty filter holds no storage until something is added or reserved.
    EXPECT_EQ(made->mIMAPFilter.GetData(), nullptr);
    EXPECT_EQ(made->mpAgent.GetSlot(), nullptr);
    type->Delete(made);
}

// The array is its count followed by the elements back to back, each as two ints with no block
// size: 4 + 2 * 8 = 20 bytes.
TEST_F(RecordDescriptionTest, EventMappingsRoundTripInTheirArray)
{
    DCArray<PlatformInputMapper::EventMapping> mappings;
    mappings.Add({4352, 512});
    mappings.Add({4353, 513});
    Bytes expected;
    MetaTest::PutU32(expected, 2);
    for (uint32_t v : {4352u, 512u, 4353u, 513u})
        MetaTest::PutU32(expected, v);
    MetaStream out;
    EXPECT_EQ(Written(mappings, out), expected);

    DCArray<PlatformInputMapper::EventMapping> back;
    MetaStream in;
    MetaTest::OpenReadBack(in, out);
    EXPECT_EQ(Serialize(back, in), eMetaOpSuccess);
    ASSERT_EQ(back.GetSize(), 2);
    EXPECT_EQ(back[1].mPlatformInputCode, 4353);
    EXPECT_EQ(back[1].mInputCode, 513);
}

TEST_F(RecordDescriptionTest, PlatformInputMapperGoesWithItsLastPointer)
{
    auto* mapper = new PlatformInputMapper();
    mapper->mName = "pad";
    mapper->mEventMappings.Add({1, 2});
    // From here the Ptr owns the mapper, so the test must not delete it by hand. The raw pointer
    // stays usable for reading the count as long as one Ptr holds the object.
    Ptr<PlatformInputMapper> first(mapper);
    {
        Ptr<PlatformInputMapper> second(first);
        // Copying a Ptr adds a reference to the same object; leaving the inner scope takes it away
        // again, so the count goes 1, 2, 1.
        EXPECT_EQ(mapper->GetRefCount(), 2);
    }
    EXPECT_EQ(mapper->GetRefCount(), 1);
    first = nullptr; // deletes it: the sanitizer build would report a leak otherwise
    EXPECT_EQ(first.Get(), nullptr);
}

// These records have empty member lists, so their texts can't be copied from the description. The
// copies show that the function table uses the C++ copy constructor.
TEST_F(RecordDescriptionTest, TextRecordsCopyBothTexts)
{
    MetaClassDescription* sceneType = TypeOf<Scene::AddSceneInfo>();
    Scene::AddSceneInfo info{String("Office"), String("Enter()")};
    alignas(Scene::AddSceneInfo) unsigned char storage[sizeof(Scene::AddSceneInfo)];
    sceneType->CopyConstruct(storage, &info);
    auto* copy = reinterpret_cast<Scene::AddSceneInfo*>(storage);
    EXPECT_EQ(copy->mSceneName, String("Office"));
    EXPECT_EQ(copy->mEntryCommand, String("Enter()"));
    sceneType->Destroy(copy);

    MetaClassDescription* stateType = TypeOf<DFA<String>::State<String>>();
    auto* state = static_cast<DFA<String>::State<String>*>(stateType->New());
    ASSERT_NE(state, nullptr);
    EXPECT_TRUE(state->mName.empty());
    EXPECT_EQ(state->mFlag, 0);
    // One transition, so that the copied state has something in its map to count.
    state->mTransitions[String("a")] = String("b");
    state->mName = "start";
    alignas(DFA<String>::State<String>) unsigned char stateStorage[sizeof(DFA<String>::State<String>)];
    stateType->CopyConstruct(stateStorage, state);
    auto* stateCopy = reinterpret_cast<DFA<String>::State<String>*>(stateStorage);
    EXPECT_EQ(stateCopy->mName, String("start"));
    EXPECT_EQ(stateCopy->mTransitions.size(), 1u);
    stateType->Destroy(stateCopy);
    stateType->Delete(state);

    // Nothing described: the records store nothing of their own.
    LanguageResourceProxy::ModRes res{String("p"), String("t")};
    MetaStream out;
    // With no described members the write still succeeds and yields no bytes, although both texts
    // are set.
    EXPECT_TRUE(Written(res, out).empty());
}

// The two bases come first in the member table and so in the stream, each in a block of its own.
// With the name the note takes 8 + 8 + 12 = 28 bytes.
TEST_F(RecordDescriptionTest, NoteStoresItsIdsAndNameNotItsEntries)
{
    MetaClassDescription* type = TypeOf<Note>();
    auto* note = static_cast<Note*>(type->New());
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->miNextUniqueID, 1);
    EXPECT_EQ(note->miUniqueID, -1);
    EXPECT_EQ(note->mEntries.GetSize(), 0);
    note->miNextUniqueID = 4;
    note->miUniqueID = 2;
    note->mName = "Clue";
    // A null entry is enough to make the list non-empty. Since mEntries is flagged as not
    // serialized, neither a count nor an entry may show up in the bytes.
    note->mEntries.Add(Ptr<Note::Entry>());

    Bytes expected;
    // Four bytes for the block size itself and four for the one int inside. The 4 written next is
    // the value of miNextUniqueID, not another size.
    MetaTest::PutU32(expected, 4 + 4); // block of the generator base
    MetaTest::PutU32(expected, 4);
    MetaTest::PutU32(expected, 4 + 4); // block of the owner base
    MetaTest::PutU32(expected, 2);
    MetaTest::PutU32(expected, 4 + 4 + 4); // block of mName
    MetaTest::PutText(expected, "Clue");
    MetaStream out;
    EXPECT_EQ(Written(*note, out), expected);

    Note back;
    MetaStream in;
    MetaTest::OpenReadBack(in, out);
    EXPECT_EQ(Serialize(back, in), eMetaOpSuccess);
    EXPECT_EQ(back.miNextUniqueID, 4);
    EXPECT_EQ(back.miUniqueID, 2);
    EXPECT_EQ(back.mName, String("Clue"));
    // The note had one entry when it was written, so an empty list here confirms that the read
    // brought none in.
    EXPECT_EQ(back.mEntries.GetSize(), 0);
    type->Delete(note);
}

TEST_F(RecordDescriptionTest, TextureRecordsStartAsTheRendererSays)
{
    // The default is a static shared by the whole program. It is saved here and put back below so
    // that later tests see the earlier value.
    const ULong32 previous = Z4SamplerStateBlock::sDefaultData;
    Z4SamplerStateBlock::sDefaultData = 0xABCD;
    MetaClassDescription* samplerType = TypeOf<Z4SamplerStateBlock>();
    // Has to run while the changed default is in place, because New takes the value from the
    // static at that moment.
    auto* sampler = static_cast<Z4SamplerStateBlock*>(samplerType->New());
    ASSERT_NE(sampler, nullptr);
    EXPECT_EQ(uint32_t(sampler->mData), 0xABCDu);
    samplerType->Delete(sampler);
    Z4SamplerStateBlock::sDefaultData = previous;

    auto* props = static_cast<ToolProps*>(TypeOf<ToolProps>()->New());
    ASSERT_NE(props, nullptr);
    EXPECT_FALSE(props->mbHasProps);
    TypeOf<ToolProps>()->Delete(props);

    MetaClassDescription* textureType = TypeOf<Z4Texture>();
    auto* texture = static_cast<Z4Texture*>(textureType->New());
    ASSERT_NE(texture, nullptr);
    texture->mName = "wall.d3dtx";
    texture->mUVScale = Vector2(2.0f, 3.0f);
    // Flagged as not serialized in the member table, but still part of the object, so the copy
    // must carry it.
    texture->mbForcePreviewRebuild = true;
    alignas(Z4Texture) unsigned char storage[sizeof(Z4Texture)];
    textureType->CopyConstruct(storage, texture);
    auto* copy = reinterpret_cast<Z4Texture*>(storage);
    EXPECT_EQ(copy->mName, String("wall.d3dtx"));
    EXPECT_EQ(copy->mUVScale, Vector2(2.0f, 3.0f));
    EXPECT_TRUE(copy->mbForcePreviewRebuild);
    textureType->Destroy(copy);
    textureType->Delete(texture);
}

// ---- The dependency loader -------------------------------------------------

class DependencyLoaderTest : public MetaTest::Fixture {
protected:
    void SetUp() override
    {
        MetaTest::Fixture::SetUp();
        // The list is static and outlives each test, so names left by an earlier one have to go
        // before the hook is installed.
        sRegistered.clear();
        DependencyLoader<1>::SetRegistration(&Register);
    }
    // The hook is a static setting of the loader. It is taken out again so that loaders read in
    // other tests do not call into this fixture.
    void TearDown() override { DependencyLoader<1>::SetRegistration(nullptr); }

    // Dereferences the container without a check, so the loader may call it only while it holds
    // one. The names are copied as strings and stay valid after the loader is gone.
    static void Register(DependencyLoader<1>& loader)
    {
        for (int i = 0; i < loader.mpResourceNames->GetSize(); ++i)
            sRegistered.push_back((*loader.mpResourceNames)[i].c_str());
    }

    // Static because the hook is a plain function that receives the loader and has no test object
    // to store into.
    static inline std::vector<std::string> sRegistered;
};

TEST_F(DependencyLoaderTest, NoContainerIsTheSingleByteZero)
{
    DependencyLoader<1> loader;
    MetaStream out;
    // The character '0', byte 0x30. No type name or count follows it.
    const Bytes expected = {'0'};
    EXPECT_EQ(Written(loader, out), expected);

    // Reading '0' drops a held container.
    DependencyLoader<1> holding;
    // The loader owns the container it is given: reading '0' must release it, and the test does
    // not delete it.
    holding.mpResourceNames = new DCArray<String>();
    holding.mpResourceNames->Add(String("a.anm"));
    MetaStream in;
    MetaTest::OpenRead(in, expected);
    EXPECT_EQ(Serialize(holding, in), eMetaOpSuccess);
    EXPECT_EQ(holding.mpResourceNames, nullptr);
    // With no container there are no names to register, and the hook could not read through the
    // null pointer.
    EXPECT_TRUE(sRegistered.empty());
}

TEST_F(DependencyLoaderTest, NamesAreStoredAfterTheirTypeAndRegisteredOnRead)
{
    DependencyLoader<1> loader;
    loader.mpResourceNames = new DCArray<String>();
    loader.mpResourceNames->Add(String("walk.anm"));
    loader.mpResourceNames->Add(String("step.wav"));

    // The flag, the hash of the container's type name, its empty debug text, the count and the
    // names: 1 + 8 + 4 + 4 + 12 + 12 = 41 bytes. The names inside the array have a length but no
    // block size.
    Bytes expected = {'1'};
    // The reader finds the container's type through this hash, so the name has to be spelled
    // exactly as the type is registered.
    MetaTest::PutU64(expected, MetaTest::ReferenceNameCrc("DCArray<String>"));
    MetaTest::PutU32(expected, 0); // the Symbol's empty debug text
    MetaTest::PutU32(expected, 2);
    MetaTest::PutText(expected, "walk.anm");
    MetaTest::PutText(expected, "step.wav");
    MetaStream out;
    EXPECT_EQ(Written(loader, out), expected);

    DependencyLoader<1> back;
    MetaStream in;
    MetaTest::OpenRead(in, expected);
    EXPECT_EQ(Serialize(back, in), eMetaOpSuccess);
    ASSERT_NE(back.mpResourceNames, nullptr);
    ASSERT_EQ(back.mpResourceNames->GetSize(), 2);
    EXPECT_EQ((*back.mpResourceNames)[1], String("step.wav"));
    // The hook ran after the names were read, and it saw them in stored order.
    EXPECT_EQ(sRegistered, (std::vector<std::string>{"walk.anm", "step.wav"}));

    // Copying makes a second container with the same names. Each loader releases its own, so a
    // shared pointer would be freed twice.
    DependencyLoader<1> copy(back);
    ASSERT_NE(copy.mpResourceNames, nullptr);
    EXPECT_NE(copy.mpResourceNames, back.mpResourceNames);
    EXPECT_EQ(copy.mpResourceNames->GetSize(), 2);

    // This operation drops the container and needs no stream, hence the null argument.
    EXPECT_EQ(Meta::PerformOperation(&copy, TypeOf<DependencyLoader<1>>(), nullptr, eMetaOpReserved17, nullptr),
              eMetaOpSuccess);
    EXPECT_EQ(copy.mpResourceNames, nullptr);
}

// A type that can't be used costs the loader its container, but the operation still reports
// success, so one bad dependency list need not stop the object around it from loading.
TEST_F(DependencyLoaderTest, AnUnknownOrWrongTypeLeavesNoContainer)
{
    MetaTest::ConsoleCapture console;
    struct Case {
        const char* mTypeName;
        Bytes mBody;
    };
    // The bytes of one int, so the second case has a complete value behind its type name and is
    // turned down for its type, not for missing data.
    Bytes intBody;
    MetaTest::PutU32(intBody, 7);
    const Case kCases[] = {
        {"NoSuchType", {}},
        {"int", intBody}, // a registered type that holds no names
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.mTypeName);
        Bytes bytes = {'1'};
        MetaTest::PutU64(bytes, MetaTest::ReferenceNameCrc(c.mTypeName));
        MetaTest::PutU32(bytes, 0);
        bytes.insert(bytes.end(), c.mBody.begin(), c.mBody.end());
        DependencyLoader<1> loader;
        // Starts with a container so that the null check below proves it was dropped, not merely
        // that none was made.
        loader.mpResourceNames = new DCArray<String>();
        MetaStream in;
        MetaTest::OpenRead(in, bytes);
        EXPECT_EQ(Serialize(loader, in), eMetaOpSuccess);
        EXPECT_EQ(loader.mpResourceNames, nullptr);
    }
    // One message from each of the two cases, so neither type is passed over in silence.
    EXPECT_EQ(console.Count("DependencyLoader::MetaOperation_Serialize: "), 2);
    EXPECT_TRUE(sRegistered.empty());
}

} // namespace
