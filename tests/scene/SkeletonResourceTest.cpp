// The skeleton resource and the skeleton instance: stored forms made by hand
// from the byte layout, what reading leaves out, the locked skeleton handle,
// and what a copied instance holds.
#include "support/ConsoleCapture.h"
#include "support/ResourceBytes.h"
#include "support/SeedFile.h"

#include "meta/HandleObjectInfo.h"
#include "meta/MetaIntrinsics.h"
#include "meta/MetaTypeRegistry.h"
#include "meta/ObjCacheMgr.h"
#include "scene/Node.h"
#include "scene/SkeletonDescriptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using ResourceBytes::Bytes;
using ResourceBytes::Writer;

namespace {

// Every type whose default serializer checks its version in a skeleton body.
std::vector<MetaStream::ClassEntry> SkeletonEntries()
{
    // Shared by the skeleton reads below. A type added to the stored body with a version check of
    // its own belongs here too.
    return ResourceBytes::Entries(
        {MetaClassDescriptionStore<Skeleton>::Get(), MetaClassDescriptionStore<Skeleton::Entry>::Get(),
         MetaClassDescriptionStore<Transform>::Get(), MetaClassDescriptionStore<BoneContraints>::Get(),
         MetaClassDescriptionStore<TRange<float>>::Get(), MetaClassDescriptionStore<Flags>::Get(),
         MetaClassDescriptionStore<Symbol>::Get()});
}

// One joint entry in its stored form: the bone length is not stored.
void PutEntry(Writer& w, const char* joint, const char* parent, int32_t parentIndex, float x, bool hinge,
              std::vector<std::pair<std::string, float>> membership)
{
    // The calls follow the stored order of the members, so moving one shifts everything after it.
    // Parents are stored both by name and by index.
    w.Sym(joint).Sym(parent).I32(parentIndex);
    w.Floats({x, 0.0f, 0.0f});                   // mLocalPos
    w.Floats({0.0f, 0.0f, 0.0f, 1.0f});          // mLocalQuat
    w.Block([&](Writer& b) {                     // mRestXform
        b.Floats({0.0f, 0.0f, 0.0f, 1.0f});      // mRot
        b.Floats({x, 0.0f, 0.0f});               // mTrans
    });
    w.Floats({1.0f, 1.0f, 1.0f});                // mGlobalTranslationScale
    w.Floats({1.0f, 2.0f, 1.0f});                // mLocalTranslationScale
    w.Floats({0.5f, 0.5f, 0.5f});                // mAnimTranslationScale
    // The count comes first, then the pairs in the order the caller gave them. Nothing is sorted
    // here, which matters when the bytes are compared with written output.
    w.Block([&](Writer& b) {                     // mResourceGroupMembership
        b.U32(static_cast<uint32_t>(membership.size()));
        for (auto& [key, value] : membership)
            b.Text(key).F32(value);
    });
    w.Block([&](Writer& b) {                     // mConstraints
        // Hinge is 0 and ball is 1, so the flag is turned round.
        b.I32(hinge ? 0 : 1);                    // mBoneType
        b.Floats({0.0f, 0.0f, 1.0f});            // mHingeAxis
        // A block inside the constraints block; the three ranges have no count before them, since
        // their number is fixed.
        b.Block([&](Writer& r) {                 // mAxisRange: three ranges, min then max
            r.Floats({-1.0f, 1.0f, -2.0f, 2.0f, -0.5f, 0.25f});
        });
    });
    // Set for hinged joints only, so the two entries of a body also differ in their flags.
    w.U32(hinge ? 1u : 0u);                      // mFlags
}

// The count is written as given, but exactly two entries follow whatever it says. With 2 the body
// is well formed; a larger number claims entries that the data does not hold.
Bytes SkeletonBody(uint32_t count)
{
    Writer w;
    w.Block([&](Writer& entries) {
        entries.U32(count);
        PutEntry(entries, "root", "", -1, 0.0f, false, {});
        // Head is the entry the checks look at: parent index 0 points at root, x is 2, it is
        // hinged, and it has two memberships. Root has no parent, shown by an empty name and -1.
        PutEntry(entries, "head", "root", 0, 2.0f, true, {{"face", 0.5f}, {"body", 1.0f}});
    });
    return w.Get();
}

using SkeletonResourceTest = ResourceBytes::Fixture;

TEST_F(SkeletonResourceTest, AHandMadeSkeletonLoadsAndWritesBackByteForByte)
{
    const Bytes body = SkeletonBody(2);
    Skeleton skeleton;
    ASSERT_TRUE(ResourceBytes::Read(skeleton, body, SkeletonEntries()));
    ASSERT_EQ(skeleton.mEntries.GetSize(), 2);
    const Skeleton::Entry& head = skeleton.mEntries[1];
    EXPECT_EQ(head.mJointName, Symbol("head"));
    EXPECT_EQ(head.mParentName, Symbol("root"));
    EXPECT_EQ(head.mParentIndex, 0);
    EXPECT_EQ(head.mLocalPos, Vector3(2.0f, 0.0f, 0.0f));
    EXPECT_EQ(head.mRestXform.mTrans, Vector3(2.0f, 0.0f, 0.0f));
    EXPECT_EQ(head.mLocalTranslationScale, Vector3(1.0f, 2.0f, 1.0f));
    EXPECT_EQ(head.mAnimTranslationScale, Vector3(0.5f, 0.5f, 0.5f));
    // Stops the test on a wrong size, before the lookup by key below, which throws when the key is
    // absent.
    ASSERT_EQ(head.mResourceGroupMembership.size(), 2u);
    EXPECT_EQ(head.mResourceGroupMembership.at(String("face")), 0.5f);
    EXPECT_EQ(head.mConstraints.mBoneType, BoneContraints::eBoneType_Hinge);
    EXPECT_EQ(head.mConstraints.mHingeAxis, Vector3(0.0f, 0.0f, 1.0f));
    // Ranges were stored as min and max pairs: index 1 is the second pair (-2, 2) and index 2 the
    // third (-0.5, 0.25).
    EXPECT_EQ(head.mConstraints.mAxisRange[1].min, -2.0f);
    EXPECT_EQ(head.mConstraints.mAxisRange[2].max, 0.25f);
    EXPECT_EQ(head.mFlags.Get(), 1u);
    EXPECT_EQ(skeleton.mEntries[0].mConstraints.mBoneType, BoneContraints::eBoneType_Ball);

    // Written back: the same body (the membership map is written in key
    // order, which the fixture already has).
    Writer sorted;
    sorted.Block([&](Writer& entries) {
        entries.U32(2);
        PutEntry(entries, "root", "", -1, 0.0f, false, {});
        // The loaded body has face before body, while the expected output has body first. That is
        // why the bytes are built again here and not compared with the input.
        PutEntry(entries, "head", "root", 0, 2.0f, true, {{"body", 1.0f}, {"face", 0.5f}});
    });
    EXPECT_EQ(ResourceBytes::Write(skeleton), sorted.Get());
}

TEST_F(SkeletonResourceTest, TheBoneLengthIsNeverStored)
{
    Skeleton skeleton;
    skeleton.mEntries.Add(Skeleton::Entry());
    // Differs from the constructor's 1.0, so a length that did get stored would show up after
    // reading.
    skeleton.mEntries[0].mBoneLength = 7.5f;
    const Bytes written = ResourceBytes::Write(skeleton);
    ASSERT_FALSE(written.empty());
    Skeleton back;
    ASSERT_TRUE(ResourceBytes::Read(back, written, SkeletonEntries()));
    ASSERT_EQ(back.mEntries.GetSize(), 1);
    EXPECT_EQ(back.mEntries[0].mBoneLength, 1.0f) << "the constructor's value";
}

TEST_F(SkeletonResourceTest, ACountLargerThanTheDataFailsWithAMessage)
{
    // Made before the read, so that the message is captured when it is printed.
    ConsoleCaptureBase console;
    Skeleton skeleton;
    // The count is the largest positive int32, far beyond the two entries present. The name passed
    // last is what the message must contain.
    EXPECT_FALSE(ResourceBytes::Read(skeleton, SkeletonBody(0x7FFFFFFF), SkeletonEntries(), "big.skl"));
    // A failed read may leave the entries it had already got, so callers must go by the result and
    // not expect an empty skeleton.
    EXPECT_LE(skeleton.mEntries.GetSize(), 2);
    EXPECT_TRUE(console.Has("big.skl"));
}

TEST_F(SkeletonResourceTest, ConstraintDefaultsAndValueNames)
{
    const BoneContraints made;
    EXPECT_EQ(made.mBoneType, BoneContraints::eBoneType_Ball);
    EXPECT_EQ(made.mHingeAxis, Vector3(0.0f, 1.0f, 0.0f));
    for (const TRange<float>& range : made.mAxisRange) {
        EXPECT_EQ(range.min, -3.1415927f);
        EXPECT_EQ(range.max, 3.1415927f);
    }

    MetaClassDescription* type = MetaClassDescriptionStore<BoneContraints>::Get();
    // Being the first member, the bone type is also the first value in the stored form checked at
    // the end.
    MetaMemberDescription* boneType = type->mpFirstMember;
    ASSERT_NE(boneType, nullptr);
    EXPECT_STREQ(boneType->mpName, "mBoneType");
    EXPECT_EQ(boneType->mFlags & eMemberFlag_EnumValue, uint32_t(eMemberFlag_EnumValue));
    std::vector<std::pair<std::string, int32_t>> names;
    // Walks the linked value names in list order. Ball (1) comes before hinge (0), so the list is
    // not ordered by value.
    for (auto* e = static_cast<MetaEnumDescription*>(boneType->mpValueNames); e != nullptr; e = e->mpNext)
        names.emplace_back(e->mpEnumName, e->mEnumIntValue);
    EXPECT_EQ(names, (std::vector<std::pair<std::string, int32_t>>{{"eBoneType_Ball", 1}, {"eBoneType_Hinge", 0}}));

    // A constraint is written as its type, the axis, then a block of the
    // three ranges.
    Writer expected;
    // The leading 1 is the ball type, followed by the default y axis.
    expected.I32(1).Floats({0.0f, 1.0f, 0.0f}).Block([](Writer& r) {
        for (int i = 0; i < 3; ++i)
            r.Floats({-3.1415927f, 3.1415927f});
    });
    BoneContraints copy = made;
    EXPECT_EQ(ResourceBytes::Write(copy), expected.Get());
}

TEST_F(SkeletonResourceTest, TheLockedSkeletonHandleMovesItsLock)
{
    MetaClassDescription* type = MetaClassDescriptionStore<HandleLock<Skeleton>>::Get();
    // The initialized flag is masked out, so the comparison covers only the remaining flags, of
    // which the value type flag must be the sole one.
    EXPECT_EQ(type->mFlags & ~uint32_t(eMetaFlag_Initialized), uint32_t(eMetaFlag_ValueType));
    EXPECT_EQ(type->mpFirstMember, nullptr);

    HandleLock<Skeleton> lock;
    String first("first.skl");
    ASSERT_EQ(Meta::PerformOperation(&lock, type, nullptr, eMetaOpFromString, &first), eMetaOpSuccess);
    HandleObjectInfo* firstRecord = lock.GetHandleObjectInfo();
    ASSERT_NE(firstRecord, nullptr);
    // Naming a skeleton through the handle takes one lock on its record. The record pointer is
    // kept to watch the count after the handle moves on.
    EXPECT_EQ(firstRecord->GetLockCount(), 1);

    String second("second.skl");
    // One lock moves with the handle: the first record drops from 1 to 0 and the second rises to
    // 1. A lock left behind would show as 1 on the first.
    Meta::PerformOperation(&lock, type, nullptr, eMetaOpFromString, &second);
    EXPECT_EQ(firstRecord->GetLockCount(), 0) << "the first lets go";
    ASSERT_NE(lock.GetHandleObjectInfo(), nullptr);
    EXPECT_EQ(lock.GetHandleObjectInfo()->GetLockCount(), 1);

    // Converting from a handle or from a name; anything else is not taken.
    Handle<Skeleton> plain{String("first.skl")};
    MetaConvertFromInfo fromHandle{&plain, MetaClassDescriptionStore<Handle<Skeleton>>::Get()};
    Meta::PerformOperation(&lock, type, nullptr, eMetaOpConvertFrom, &fromHandle);
    // The same name leads back to the same record, so pointers can be compared.
    EXPECT_EQ(lock.GetHandleObjectInfo(), firstRecord);
    // One and not two: the plain handle still refers to this record but holds no lock on it.
    EXPECT_EQ(firstRecord->GetLockCount(), 1);
    String name("second.skl");
    MetaConvertFromInfo fromText{&name, MetaClassDescriptionStore<String>::Get()};
    Meta::PerformOperation(&lock, type, nullptr, eMetaOpConvertFrom, &fromText);
    // Converting from text must release the old lock just as converting from a handle does.
    EXPECT_EQ(firstRecord->GetLockCount(), 0);
    String text;
    Meta::PerformOperation(&lock, type, nullptr, eMetaOpToString, &text);
    EXPECT_STREQ(text.c_str(), "second.skl");
}

TEST_F(SkeletonResourceTest, AnInstanceWrittenAndReadBackHasNoAgentAndALockedSkeleton)
{
    SkeletonInstance instance;
    instance.mhSkeleton = Handle<Skeleton>(String("hero.skl"));
    // Kept so that the instance read back can be shown to share this very record, found again by
    // name.
    HandleObjectInfo* record = instance.mhSkeleton.GetHandleObjectInfo();
    ASSERT_NE(record, nullptr);
    instance.mNodes.Add(SklNodeData());
    instance.mNodes.Add(SklNodeData());

    // The agent is a pointer and stores nothing; the handle is its name; the
    // node data store only their count.
    Writer expected;
    expected.Block([](Writer& b) { b.Text("hero.skl"); });
    // Two default nodes were added, and the block holds the number 2 and nothing of the nodes
    // themselves.
    expected.Block([](Writer& b) { b.U32(2); });
    const Bytes written = ResourceBytes::Write(instance);
    EXPECT_EQ(written, expected.Get());

    SkeletonInstance back;
    ASSERT_TRUE(ResourceBytes::Read(back, written,
                                    ResourceBytes::Entries({MetaClassDescriptionStore<SkeletonInstance>::Get()})));
    EXPECT_FALSE(back.mpAgent);
    EXPECT_EQ(back.mhSkeleton.GetHandleObjectInfo(), record);
    // One lock for each of the two living instances.
    EXPECT_EQ(record->GetLockCount(), 2);
    // Reading makes as many nodes as the stored count says; their contents are not restored from
    // the stream.
    EXPECT_EQ(back.mNodes.GetSize(), 2);
}

TEST_F(SkeletonResourceTest, ACopiedInstanceSharesTheNodeAndLockButNoMixers)
{
    SkeletonInstance source;
    source.mhSkeleton = Handle<Skeleton>(String("hero.skl"));
    HandleObjectInfo* record = source.mhSkeleton.GetHandleObjectInfo();
    Ptr<Node> joint = Node::Create();
    joint->mName = Symbol("head");
    SklNodeData data;
    data.mNode = joint;
    data.mFlags = 0x2;
    data.mBoneLength = 3.0f;
    data.mMixedPos = Vector3(1.0f, 1.0f, 1.0f);
    source.mNodes.Add(data);
    // Capacity 8 with a single node keeps the two numbers apart, so the copy can be shown to take
    // over both.
    ASSERT_TRUE(source.mNodes.Reallocate(8));
    // Adding zero returns the count without changing it. It already includes the references held
    // by joint, data and the source's array, so later checks are relative to it.
    const int32_t references = joint->ModifyRefCount(0);

    MetaClassDescription* type = MetaClassDescriptionStore<SkeletonInstance>::Get();
    void* copy = type->New();
    // New hands back a constructed object. Destroying it first leaves bare memory for the copy
    // constructor, which would otherwise build over a live instance and lose whatever that one
    // held.
    type->Destroy(copy);
    type->CopyConstruct(copy, &source);
    SkeletonInstance& made = *static_cast<SkeletonInstance*>(copy);
    EXPECT_EQ(record->GetLockCount(), 2);
    // The copy points at the same node and adds one reference; a cloned node would leave this
    // count unchanged.
    EXPECT_EQ(joint->ModifyRefCount(0), references + 1);
    EXPECT_EQ(made.mNodes.GetCapacity(), 8);
    ASSERT_EQ(made.mNodes.GetSize(), 1);
    EXPECT_EQ(made.mNodes[0].mpMixer, nullptr);
    // The source's mixed position was (1, 1, 1), yet the copy starts from zero, while bone length
    // and flags below are carried over.
    EXPECT_EQ(made.mNodes[0].mMixedPos, Vector3()) << "the pose starts anew";
    EXPECT_EQ(made.mNodes[0].mBoneLength, 3.0f);
    EXPECT_EQ(made.mNodes[0].mFlags, 0x2);
    // The result points into the copy's own array, not the source's. An unknown name gives null,
    // so callers must check.
    EXPECT_EQ(made.FindNodeData(Symbol("head")), &made.mNodes[0]);
    EXPECT_EQ(made.FindNodeData(Symbol("tail")), nullptr);
    // Destroys the copy and frees its memory; the lock and node reference it took must both be
    // given back.
    type->Delete(copy);
    EXPECT_EQ(record->GetLockCount(), 1);
    EXPECT_EQ(joint->ModifyRefCount(0), references);
}

// Writes the skeleton (kind 1) and skeleton-instance (kind 3) seeds of
// fuzz_resource_read into the folder RESOURCE_SEED_FOLDER names.
TEST_F(SkeletonResourceTest, DISABLED_WriteSeeds)
{
    // The DISABLED_ prefix makes gtest skip this test unless disabled tests are asked for, so
    // ordinary runs write no files.
    ASSERT_TRUE(WriteResourceSeed("skeleton.body", 1, SkeletonBody(2)));
    Writer instance;
    // The same form as the instance test expects: a block with the skeleton's name, then a block
    // with the node count.
    instance.Block([](Writer& b) { b.Text("hero.skl"); });
    instance.Block([](Writer& b) { b.U32(2); });
    ASSERT_TRUE(WriteResourceSeed("instance.body", 3, instance.Get()));
}

} // namespace
