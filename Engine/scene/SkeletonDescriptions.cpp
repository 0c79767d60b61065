/*
 * Builds the meta descriptions through which the skeleton resource, its entries and constraints,
 * and the posed instance are handled as data. Each builder sets its type's function table and then
 * adds the members by name and offset. Members left out are unknown to the meta system. The
 * skeleton and its handle type are also registered at start-up as a resource.
 */
#include "scene/SkeletonDescriptions.h"

#include "meta/MetaDefaults.h"
#include "meta/MetaTypeRegistry.h"
#include "meta/ObjCacheMgr.h"
#include "scene/Agent.h"
#include "scene/Node.h"

namespace {

const MetaEnumName kBoneTypes[] = {
    {"eBoneType_Hinge", BoneContraints::eBoneType_Hinge},
    {"eBoneType_Ball", BoneContraints::eBoneType_Ball},
};

} // namespace

META_DEFINE_BUILDER(BoneContraints)
{
    description.mpVTable = MetaObjectFunctions<BoneContraints>::Table();
    MetaMemberList members(description);
    static MetaMemberDescription sBoneType;
    members.Add<int32_t>(sBoneType, "mBoneType", MetaMemberOffset(&BoneContraints::mBoneType),
                         eMemberFlag_EnumValue);
    static MetaEnumDescription sBoneTypeNames[2];
    // The name array needs one slot for each entry of kBoneTypes, so a new bone type means growing
    // both.
    MetaSetValueNamesLastFirst(sBoneType, sBoneTypeNames, kBoneTypes);
    META_MEMBER(members, BoneContraints, mHingeAxis, 0);
    META_MEMBER(members, BoneContraints, mAxisRange, 0);
}

META_DEFINE_BUILDER(Skeleton::Entry)
{
    using Entry = Skeleton::Entry;
    description.mpVTable = MetaObjectFunctions<Entry>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, Entry, mJointName, 0);
    META_MEMBER(members, Entry, mParentName, 0);
    META_MEMBER(members, Entry, mParentIndex, 0);
    META_MEMBER(members, Entry, mBoneLength, eMemberFlag_NotSerialized);
    META_MEMBER(members, Entry, mLocalPos, 0);
    META_MEMBER(members, Entry, mLocalQuat, 0);
    // Stored, yet ComputeHomogeneousInfo replaces it with the joint's global transform in the rest
    // pose.
    META_MEMBER(members, Entry, mRestXform, 0);
    META_MEMBER(members, Entry, mGlobalTranslationScale, 0);
    META_MEMBER(members, Entry, mLocalTranslationScale, 0);
    META_MEMBER(members, Entry, mAnimTranslationScale, 0);
    META_MEMBER(members, Entry, mResourceGroupMembership, 0);
    META_MEMBER(members, Entry, mConstraints, 0);
    META_MEMBER(members, Entry, mFlags, 0);
}

META_DEFINE_BUILDER(Skeleton)
{
    description.mpExt = "skl";
    description.mpVTable = MetaObjectFunctions<Skeleton>::Table();
    MetaMemberList members(description);
    // mbHomogeneousInfoComputed is not described, so a newly loaded skeleton has it false and
    // works out its bone info on first use.
    META_MEMBER(members, Skeleton, mEntries, 0);
}

META_DEFINE_BUILDER(SklNodeData)
{
    description.mpVTable = MetaObjectFunctions<SklNodeData>::Table();
    MetaMemberList members(description);
    static MetaMemberDescription sNode;
    // Described through the common pointer base, which relies on Ptr<Node> and Ptr<PtrBase>
    // sharing one layout.
    members.Add<Ptr<PtrBase>>(sNode, "mNode", MetaMemberOffset(&SklNodeData::mNode), 0);
}

META_DEFINE_BUILDER(SkeletonInstance)
{
    description.mpVTable = MetaObjectFunctions<SkeletonInstance>::Table();
    MetaMemberList members(description);
    static MetaMemberDescription sAgent;
    members.Add<Ptr<PtrBase>>(sAgent, "mpAgent", MetaMemberOffset(&SkeletonInstance::mpAgent), 0);
    META_MEMBER(members, SkeletonInstance, mhSkeleton, 0);
    META_MEMBER(members, SkeletonInstance, mNodes, 0);
}

template struct MetaClassDescriptionStore<SArray<TRange<float>, 3>>;
META_DEFINE_CONTAINER(DCArray<Skeleton::Entry>);
META_DEFINE_CONTAINER(DCArray<SklNodeData>);

META_REGISTER_AT_STARTUP(MetaResourceTypeStep(eMetaResource_Skeleton), Skeleton);
META_REGISTER_AT_STARTUP(MetaResourceHandleStep(eMetaResource_Skeleton), Handle<Skeleton>);
