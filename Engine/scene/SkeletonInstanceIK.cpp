// The skeleton instance's extra nodes and its inverse-kinematics modules:
// the list they join, the kit skeleton they share, and their leaving when
// their controller ends.
#include "anim/PlaybackController.h"
#include "core/Callback.h"
#include "scene/IKSkeleton.h"
#include "scene/InverseKinematics.h"
#include "scene/Skeleton.h"

#include <typeinfo>

namespace {

// The end callback that takes a controller's chains off an instance.
class IKEndCallback : public FunctionBase {
public:
    // Keeps a plain pointer without owning the instance, so the callback must be off its
    // controller before the instance goes; the destructor sees to that.
    explicit IKEndCallback(SkeletonInstance* instance) : mpInstance(instance) {}

    void* GetObject() const override { return mpInstance; }
    // Equal means the same dynamic type and the same instance. That lets a temporary
    // IKEndCallback(this) stand for the stored callback when RemoveCallback is asked to take it
    // off.
    bool IsEqual(const FunctionBase* other) const override
    {
        return other != nullptr && typeid(*other) == typeid(*this) && other->GetObject() == mpInstance;
    }
    void Call(void* argument, MetaClassDescription*) override
    {
        // The argument is cast unchecked: whoever calls this must pass the controller that ended.
        mpInstance->OnInverseKinematicsEnd(static_cast<PlaybackController*>(argument));
    }

private:
    SkeletonInstance* mpInstance;
};

// Marks the joints a module animates, matched by value name. Null values and names without a joint
// are skipped. Bits are only added here; OnInverseKinematicsEnd clears them.
void FlagTargets(SkeletonInstance& instance, InverseKinematicsBase& ik)
{
    for (const Ptr<AnimationValueInterfaceBase>& value : ik.mAnimation.mValues)
        if (value != nullptr)
            if (SklNodeData* joint = instance.FindNodeData(value->mName))
                joint->mFlags |= eSklNodeIK;
}

} // namespace

SkeletonInstance::~SkeletonInstance()
{
    while (SklExtraNodeData* extra = mExtraNodes.GetHead()) {
        mExtraNodes.Remove(extra);
        delete extra;
    }
    // Modules are unlinked and detached, not deleted here. AddInverseKinematics adds one callback
    // per module, so a controller with two modules can hold two equal ones; the inner loop repeats
    // until none is found.
    while (InverseKinematicsBase* ik = mIKList.GetHead()) {
        mIKList.Remove(ik);
        // The controller outlives this instance: it must not call back here.
        if (ik->mpController != nullptr)
            while (PlaybackController::RemoveCallback(ik->mpController->mEndCallbacks, IKEndCallback(this))) {
            }
        ik->Detach();
    }
    delete mpIKSkeleton;
    mpIKSkeleton = nullptr;
}

// Returns the first extra node with this name. With create set, a missing one is made, given the
// instance's agent and listed; the instance deletes the entry in its destructor.
SklExtraNodeData* SkeletonInstance::GetExtraNode(const Symbol& name, bool create)
{
    for (SklExtraNodeData* extra = mExtraNodes.GetHead(); extra != nullptr;
         extra = LinkedList<SklExtraNodeData, 0>::GetNext(extra))
        if (extra->mNode != nullptr && extra->mNode->mName == name)
            return extra;
    if (!create)
        return nullptr;
    auto* extra = new SklExtraNodeData();
    extra->mNode = Node::Create();
    extra->mNode->mName = name;
    extra->mNode->SetAgent(mpAgent.Get());
    mExtraNodes.Insert(nullptr, extra);
    return extra;
}

// Puts ancestors ahead of their descendants. With A above B above C, the list C, B, A becomes B,
// C, A, then A, B, C, and a last pass finds nothing to move.
void SkeletonInstance::SortExtraNodes()
{
    // Each move puts a node ahead of one that follows it depth first (below
    // it or below a later sibling), so this ends.
    bool moved = true;
    while (moved) {
        moved = false;
        for (SklExtraNodeData* earlier = mExtraNodes.GetHead(); earlier != nullptr && !moved;
             earlier = LinkedList<SklExtraNodeData, 0>::GetNext(earlier)) {
            for (SklExtraNodeData* later = LinkedList<SklExtraNodeData, 0>::GetNext(earlier); later != nullptr;
                 later = LinkedList<SklExtraNodeData, 0>::GetNext(later)) {
                if (later->mNode != nullptr && earlier->mNode != nullptr && later->mNode != earlier->mNode &&
                    later->mNode->SubtreeContains(earlier->mNode.Get())) {
                    mExtraNodes.Remove(later);
                    mExtraNodes.Insert(mExtraNodes.GetHead(), later);
                    // The links have changed, so both loops end and the search starts again from
                    // the head.
                    moved = true;
                    break;
                }
            }
        }
    }
}

void SkeletonInstance::AddInverseKinematics(InverseKinematicsBase* ik)
{
    // A module the list refuses gets neither flags nor an end callback.
    if (ik == nullptr || !mIKList.Insert(nullptr, ik))
        return;
    FlagTargets(*this, *ik);
    if (ik->mpController != nullptr)
        ik->mpController->AddEndCallback(new IKEndCallback(this));
}

void SkeletonInstance::OnInverseKinematicsEnd(PlaybackController* controller)
{
    bool removed = false;
    for (InverseKinematicsBase* ik = mIKList.GetHead(); ik != nullptr;) {
        // Read before Remove unlinks the module. The walk goes on after a match because several
        // modules can share one controller.
        InverseKinematicsBase* next = LinkedList<InverseKinematicsBase, 0>::GetNext(ik);
        if (ik->mpController.Get() == controller) {
            PlaybackController::RemoveCallback(controller->mEndCallbacks, IKEndCallback(this));
            mIKList.Remove(ik);
            ik->Detach();
            removed = true;
        }
        ik = next;
    }
    // A further call for the same controller finds nothing left and leaves the flags alone.
    if (!removed)
        return;
    // Two modules may target the same joint, so flags can't be cleared per module: every joint is
    // cleared and the remaining modules set theirs again.
    for (SklNodeData& joint : mNodes)
        joint.mFlags &= ~eSklNodeIK;
    if (!mIKList.IsEmpty()) {
        for (InverseKinematicsBase* ik = mIKList.GetHead(); ik != nullptr;
             ik = LinkedList<InverseKinematicsBase, 0>::GetNext(ik))
            FlagTargets(*this, *ik);
    } else {
        // The shared skeleton goes with the last module; GetIKSkeleton builds a new one when
        // asked.
        delete mpIKSkeleton;
        mpIKSkeleton = nullptr;
    }
}

// Created on first use and owned by the instance. The pointer is good until the last module ends,
// so callers should ask again rather than keep it.
IKSkeleton* SkeletonInstance::GetIKSkeleton()
{
    if (mpIKSkeleton == nullptr) {
        mpIKSkeleton = IKSkeleton::Create();
        mpIKSkeleton->SetSkeletonInstance(this);
    }
    return mpIKSkeleton;
}
