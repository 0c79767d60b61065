/*
 * Maps phonemes to an animation or a chore and turns a phoneme into something a playback
 * controller can play. The setters create missing entries, while the getters look up without
 * adding any and answer with a neutral value when the phoneme is absent. CreateAnimation prefers
 * the entry's animation and falls back to its chore through spCreateChoreAnimation. The rest
 * describes the table and its entries to the meta system and registers the resource type and its
 * handle at startup.
 */
#include "anim/PhonemeTable.h"

#include "anim/CompressedKeyStreams.h"
#include "anim/PlaybackController.h"
#include "meta/ContainerDescriptions.h"
#include "meta/Handle.h"
#include "meta/HandleObjectInfo.h"
#include "meta/MetaTypeRegistry.h"

#include <algorithm>

namespace {

// The table's place in the list of resource types.
constexpr int32_t kPhonemeTableResourceIndex = 14;

// "AA" to "Default": every phoneme of the index table but "Neutral".
constexpr uint32_t kDefaultPhonemeCount = 12;

MetaOpResult SetNameFromResource(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    if (object == nullptr || userData == nullptr)
        return eMetaOpFail;
    // userData must point to a String; its text is copied into the table.
    static_cast<PhonemeTable*>(object)->mName = *static_cast<const String*>(userData);
    return eMetaOpSuccess;
}

} // namespace

PhonemeTable::PhonemeTable()
{
    // The names come from PhonemeNameOfIndex for 0 to 11, so that table's order decides which
    // phonemes a new table holds.
    for (uint32_t i = 0; i < kDefaultPhonemeCount; ++i)
        mAnimations[PhonemeNameOfIndex(i)] = PhonemeEntry();
}

void PhonemeTable::SetAnimation(const Symbol& phoneme, const Handle<Animation>& animation)
{
    mAnimations[phoneme].mAnimation.SetAnimation(animation);
}

void PhonemeTable::SetChore(const Symbol& phoneme, const Handle<Chore>& chore)
{
    mAnimations[phoneme].mAnimation.SetChore(chore);
}

String PhonemeTable::GetAnimationName(const Symbol& phoneme) const
{
    auto found = mAnimations.find(phoneme);
    return found != mAnimations.end() ? found->second.mAnimation.GetName() : String();
}

float PhonemeTable::GetAnimationLength(const Symbol& phoneme) const
{
    auto found = mAnimations.find(phoneme);
    if (found == mAnimations.end())
        return 0.0f;
    return found->second.mAnimation.GetLength();
}

int32_t PhonemeTable::GetRelativePriority(const Symbol& phoneme) const
{
    auto found = mAnimations.find(phoneme);
    if (found == mAnimations.end())
        return 0;
    // Clamped on reading only; the stored number is kept. A stored 25 reads as 10 and -40 as -10.
    return std::clamp(found->second.mRelativePriority, -kMaxRelativePriority, kMaxRelativePriority);
}

void PhonemeTable::CollectValidPhonemes(Set<Symbol>& out) const
{
    // Adds to out without clearing it, so several tables can be collected into one set.
    for (const auto& [phoneme, entry] : mAnimations) {
        if (entry.mAnimation.IsValid())
            out.insert(phoneme);
    }
}

Animation* PhonemeTable::CreateAnimation(const Symbol& phoneme, Agent* agent, PlaybackController* controller) const
{
    auto found = mAnimations.find(phoneme);
    if (found == mAnimations.end())
        return nullptr;
    const AnimOrChore& entry = found->second.mAnimation;
    if (Animation* animation = entry.mhAnim.Get()) {
        // The controller takes a lock on the resource, released when the controller drops its
        // resources. Without a controller the animation is returned unlocked.
        if (controller != nullptr && entry.mhAnim.GetHandleObjectInfo() != nullptr)
            controller->AddResource(entry.mhAnim.GetHandleObjectInfo());
        return animation;
    }
    // A chore needs a controller to attach its instance to, and the hook to be set; otherwise the
    // phoneme has nothing to play and the result is null.
    if (entry.mhChore.Get() != nullptr && controller != nullptr && spCreateChoreAnimation != nullptr)
        return spCreateChoreAnimation(entry.mhChore, agent, controller);
    return nullptr;
}

META_DEFINE_BUILDER(PhonemeTable::PhonemeEntry)
{
    using Entry = PhonemeTable::PhonemeEntry;
    description.mpVTable = MetaObjectFunctions<Entry>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, Entry, mAnimation, 0);
    META_MEMBER(members, Entry, mRelativePriority, 0);
}

namespace {

// The default serializer, any answer but success reported as failure.
MetaOpResult PhonemeTableSerialize(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                   void* userData)
{
    return Meta::MetaOperation_Serialize(object, type, member, userData) == eMetaOpSuccess ? eMetaOpSuccess
                                                                                             : eMetaOpFail;
}

} // namespace

META_DEFINE_BUILDER(PhonemeTable)
{
    description.mpExt = "ptable";
    description.mpVTable = MetaObjectFunctions<PhonemeTable>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, PhonemeTable, mName, eMemberFlag_ToolSide);
    META_MEMBER(members, PhonemeTable, mAnimations, 0);
    static MetaOperationRecord sSetName = {eMetaOpSetObjectName, &SetNameFromResource, nullptr};
    static MetaOperationRecord sSerialize = {eMetaOpSerialize, &PhonemeTableSerialize, nullptr};
    description.InstallOperation(&sSetName);
    description.InstallOperation(&sSerialize);
}

META_DEFINE_CONTAINER(Map<Symbol, PhonemeTable::PhonemeEntry>);
// The explicit instantiation emits the handle's description store in this translation unit.
template struct MetaClassDescriptionStore<Handle<PhonemeTable>>;

META_REGISTER_AT_STARTUP(MetaResourceTypeStep(kPhonemeTableResourceIndex), PhonemeTable);
META_REGISTER_AT_STARTUP(MetaResourceHandleStep(kPhonemeTableResourceIndex), Handle<PhonemeTable>);
