/*
 * Plays idle chores in numbered slots, grouped by name, and fades from one to the next. A caller
 * gets a group from the manager and an instance from the group, then calls Start or Stop on it. An
 * instance has one current controller and two lists, fading in and fading out, which fade-complete
 * callbacks keep up to date. A style or time left open comes from the instance's overrides, then
 * the slot's defaults in the preferences, then a built-in value. The callbacks hold bare pointers,
 * so an instance removes them before it goes. Update deletes groups in which nothing plays.
 */
#include "scene/IdleManager.h"

#include "anim/ActingOverridablePropOwner.h"
#include "anim/Chore.h"
#include "meta/MetaDefaults.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/MetaTypeRegistry.h"
#include "meta/PropertySet.h"

#include <vector>

namespace {

// These three values mean not set and pass the choice to the next level, so none of them can serve
// as a real setting.
constexpr float kUnsetTime = -1.0f;
constexpr int32_t kUnsetStyle = eIdleTransitionDefault;
constexpr int32_t kUnsetPriority = -99999;
// The zero test is a single-precision bound, the -1 test double.
constexpr float kZeroBound = 0.000001f;

bool IsDefaultTime(float time)
{
    const double t = time;
    return t >= -1.000001 && t <= -0.999999;
}

bool IsZeroTime(float time)
{
    const double t = time;
    return t >= -static_cast<double>(kZeroBound) && t <= static_cast<double>(kZeroBound);
}

// A fade-complete callback calling a member of the bound instance with the
// controller whose fade completed.
class IdleFadeCallback : public FunctionBase {
public:
    using Member = void (IdleInstance::*)(PlaybackController*);

    IdleFadeCallback(IdleInstance* instance, Member member) : FunctionBase(6), mpInstance(instance), mMember(member) {}
    void* GetObject() const override { return mpInstance; }
    // Both the instance and the member must match, so the fade-in and fade-out callbacks of one
    // instance remain distinct.
    bool IsEqual(const FunctionBase* other) const override
    {
        auto* same = dynamic_cast<const IdleFadeCallback*>(other);
        return same != nullptr && same->mpInstance == mpInstance && same->mMember == mMember;
    }
    // The argument has to be the controller. The member called removes this instance's callbacks
    // from it, which can delete this very object, so nothing here may touch it after the call.
    void Call(void* argument, MetaClassDescription*) override
    {
        (mpInstance->*mMember)(static_cast<PlaybackController*>(argument));
    }
    IdleInstance* Bound() const { return mpInstance; }

private:
    IdleInstance* mpInstance;
    Member mMember;
};

// Removes and deletes every callback of the list bound to the instance.
void RemoveCallbacksOf(PlaybackController::CallbackList& list, IdleInstance* instance)
{
    // The successor is read before the entry is deleted. Callbacks of other kinds or other
    // instances stay in the list.
    for (FunctionBase *f = list.GetHead(), *next; f != nullptr; f = next) {
        next = PlaybackController::CallbackList::GetNext(f);
        auto* callback = dynamic_cast<IdleFadeCallback*>(f);
        if (callback != nullptr && callback->Bound() == instance) {
            list.Remove(f);
            delete f;
        }
    }
}

void StopAndKill(PlaybackController* controller)
{
    if (controller == nullptr)
        return;
    controller->Stop();
    controller->Kill();
}

// Arrays of controllers grow by the larger of their capacity and 10.
void Append(DCArray<Ptr<PlaybackController>>& array, const Ptr<PlaybackController>& controller)
{
    // From empty, the capacity runs 0, 10, 20, 40.
    if (array.GetSize() == array.GetCapacity())
        array.Reallocate(array.GetCapacity() + std::max(array.GetCapacity(), 10));
    array.Add(controller);
}

// Indexed by slot number less one, so the order has to follow the slot numbers.
const char* const kSlotKeys[] = {
    "Idle Defaults: Background Slot", "Idle Defaults: Idle Slot 1", "Idle Defaults: Idle Slot 2",
    "Idle Defaults: Idle Slot 3",     "Idle Defaults: Idle Slot 4", "Idle Defaults: Idle Slot 5",
    "Idle Defaults: Idle Slot 6",     "Idle Defaults: Idle Slot 7", "Idle Defaults: Idle Slot 8",
    "Idle Defaults: Idle Slot 9",     "Idle Defaults: Idle Slot 10",
};

} // namespace

// ---- transition settings and slot defaults ------------------------------------------

MetaOpResult IdleTransitionSettings::MetaOperation_Serialize(void* object, MetaClassDescription* type,
                                                            MetaMemberDescription* member, void* userData)
{
    auto* settings = static_cast<IdleTransitionSettings*>(object);
    if (settings == nullptr)
        return eMetaOpFail;
    // The reflected member is mTransitionStyleDummy, so the style is copied there before the
    // operation, for writing, and back after it, for reading. When writing, the second copy just
    // puts back the same value.
    settings->mTransitionStyleDummy = settings->mTransitionStyle;
    const MetaOpResult result = Meta::MetaOperation_Serialize(object, type, member, userData);
    settings->mTransitionStyle = settings->mTransitionStyleDummy;
    return result;
}

MetaOpResult IdleTransitionSettings::MetaOperation_ObjectState(void* object, MetaClassDescription*,
                                                              MetaMemberDescription*, void* userData)
{
    auto* settings = static_cast<IdleTransitionSettings*>(object);
    if (settings == nullptr || userData == nullptr)
        return eMetaOpFail;
    // Works on the real style, because the dummy is brought up to date only by a serialization.
    // Both results are taken before they are combined, so a failure of the first does not keep the
    // second from running.
    const bool style = Meta::PerformOperation(&settings->mTransitionStyle, GetMetaClassDescription<int32_t>(), nullptr,
                                              eMetaOpObjectState, userData) != eMetaOpFail;
    const bool time = Meta::PerformOperation(&settings->mTransitionTime, GetMetaClassDescription<float>(), nullptr,
                                             eMetaOpObjectState, userData) != eMetaOpFail;
    return style && time ? eMetaOpSuccess : eMetaOpFail;
}

const char* IdleSlotDefaults::GetKeyName(int32_t slot)
{
    return slot >= eBackgroundSlot && slot <= eLastSlot ? kSlotKeys[slot - 1] : "";
}

IdleSlotDefaults* IdleSlotDefaults::Find(int32_t slot)
{
    if (slot < eBackgroundSlot || slot > eLastSlot)
        return nullptr;
    PropertySet* prefs = ActingKeys::Preferences();
    return prefs != nullptr ? FindIdleSlotDefaults(prefs, Symbol(GetKeyName(slot)), true) : nullptr;
}

IdleSlotDefaults* FindIdleSlotDefaults(PropertySet* set, const Symbol& key, bool searchParents)
{
    if (set == nullptr)
        return nullptr;
    if (PropertySet::KeyInfo* info = set->GetKeyInfo(key, false, false)) {
        // A key of another type ends the search of this set with null; its parents are not asked,
        // since the nearer key hides theirs.
        if (info->mValue.GetType() != GetMetaClassDescription<IdleSlotDefaults>())
            return nullptr;
        // Points into the property set's own value, so it is good only as long as that entry is.
        return static_cast<IdleSlotDefaults*>(info->mValue.GetValueAddress());
    }
    if (!searchParents)
        return nullptr;
    // Depth first in list order: the first parent whose branch yields a value wins over later
    // ones.
    for (const Handle<PropertySet>& parent : set->mParentList) {
        if (IdleSlotDefaults* found = FindIdleSlotDefaults(parent.Get(), key, true))
            return found;
    }
    return nullptr;
}

// ---- idle instances ----------------------------------------------------------------

IdleInstance::IdleInstance(int32_t slot) : mIdleSlot(slot)
{
    for (IdleTransitionSettings* settings :
         {&mOverrides.mTransitionInDefault, &mOverrides.mTransitionDefault, &mOverrides.mTransitionOutDefault}) {
        settings->mTransitionTime = kUnsetTime;
        settings->mTransitionStyle = kUnsetStyle;
    }
    mOverrides.mBasePriority = kUnsetPriority;
    // Comes after the overrides are marked unset, because GetBasePriority reads mBasePriority
    // first.
    mNextPriority = GetBasePriority();
}

IdleInstance::~IdleInstance()
{
    KillAll();
}

// Controllers fading out count too. So a group outlives its last fade-out, and a Start during one
// is treated as a change between idles, not as a first start.
bool IdleInstance::IsActive() const
{
    return mpCurrentController || mFadingInControllers.GetSize() > 0 || mFadingOutControllers.GetSize() > 0;
}

IdleSlotDefaults* IdleInstance::GetSlotDefaults() const
{
    return IdleSlotDefaults::Find(mIdleSlot);
}

// The instance's value when set, else the slot's, else the built-in one.
template <class T>
T IdleInstance::Resolve(IdleTransitionSettings IdleSlotDefaults::*which, T IdleTransitionSettings::*field, T unset,
                        T builtIn) const
{
    // For a time, an override of -1 with a slot value of 0.5 gives 0.5; with -1 in both, the
    // built-in 0.25. The comparison is exact, which suits the overrides because the constructor
    // stores the very same constant.
    if ((mOverrides.*which).*field != unset)
        return (mOverrides.*which).*field;
    const IdleSlotDefaults* slot = GetSlotDefaults();
    if (slot != nullptr && (slot->*which).*field != unset)
        return (slot->*which).*field;
    return builtIn;
}

float IdleInstance::GetTransitionInTime() const
{
    return Resolve(&IdleSlotDefaults::mTransitionInDefault, &IdleTransitionSettings::mTransitionTime, kUnsetTime, 0.25f);
}

float IdleInstance::GetTransitionTime() const
{
    return Resolve(&IdleSlotDefaults::mTransitionDefault, &IdleTransitionSettings::mTransitionTime, kUnsetTime, 0.25f);
}

float IdleInstance::GetTransitionOutTime() const
{
    return Resolve(&IdleSlotDefaults::mTransitionOutDefault, &IdleTransitionSettings::mTransitionTime, kUnsetTime,
                   0.25f);
}

int32_t IdleInstance::GetTransitionInStyle() const
{
    return Resolve(&IdleSlotDefaults::mTransitionInDefault, &IdleTransitionSettings::mTransitionStyle, kUnsetStyle,
                   int32_t(eIdleTransitionEase));
}

int32_t IdleInstance::GetTransitionStyle() const
{
    return Resolve(&IdleSlotDefaults::mTransitionDefault, &IdleTransitionSettings::mTransitionStyle, kUnsetStyle,
                   int32_t(eIdleTransitionEase));
}

int32_t IdleInstance::GetTransitionOutStyle() const
{
    return Resolve(&IdleSlotDefaults::mTransitionOutDefault, &IdleTransitionSettings::mTransitionStyle, kUnsetStyle,
                   int32_t(eIdleTransitionEase));
}

// The same three levels as Resolve, written out because the priority is not part of a transition's
// settings.
int32_t IdleInstance::GetBasePriority() const
{
    if (mOverrides.mBasePriority != kUnsetPriority)
        return mOverrides.mBasePriority;
    const IdleSlotDefaults* slot = GetSlotDefaults();
    if (slot != nullptr && slot->mBasePriority != kUnsetPriority)
        return slot->mBasePriority;
    return 100;
}

// A controller made later gets a higher priority than those before it. With a base of 100, a first
// idle starts at 100 and one started during its fade at 101; OnFadeInComplete then sets the
// survivor to 100 and the next number to 101, so the numbers do not climb for good.
Ptr<PlaybackController> IdleInstance::MakeController(Chore* chore)
{
    Ptr<PlaybackController> controller(new PlaybackController());
    chore->CreateInstance(mNextPriority, nullptr, controller.Get(), 0, false);
    ++mNextPriority;
    return controller;
}

void IdleInstance::Start(const Handle<Chore>& idle, int32_t style, float time)
{
    Chore* chore = idle.IsEmpty() ? nullptr : idle.Get();
    // No chore to play means stopping. The caller's style and time go on unresolved, so that the
    // fade-out settings apply to them.
    if (chore == nullptr) {
        Stop(style, time);
        return;
    }
    // Taken before anything changes, since it selects between the settings for a first start and
    // those for a change.
    const bool playing = IsActive();
    if (style == eIdleTransitionDefault)
        style = playing ? GetTransitionStyle() : GetTransitionInStyle();
    // A zero passed by the caller overrides even an explicit style.
    if (IsZeroTime(time))
        style = eIdleTransitionImmediate;
    if (IsDefaultTime(time))
        time = playing ? GetTransitionTime() : GetTransitionInTime();
    // Controllers still fading in go on playing but may no longer report. If an older one finished
    // after the new one began, OnFadeInComplete would make it current and kill the newer.
    RemoveControllerCallbacks();
    if (style == eIdleTransitionImmediate) {
        Ptr<PlaybackController> controller = MakeController(chore);
        controller->Play();
        controller->mFlags |= ePlaybackLooping;
        // No fade will report here, so the takeover is called directly; it ends the former idle
        // and anything still fading in.
        OnFadeInComplete(controller.Get());
    } else if (style == eIdleTransitionLinear || style == eIdleTransitionEase) {
        Ptr<PlaybackController> controller = MakeController(chore);
        // The former idle keeps playing alongside this one until the fade completes and
        // OnFadeInComplete ends it.
        Append(mFadingInControllers, controller);
        controller->AddFadeCallback(new IdleFadeCallback(this, &IdleInstance::OnFadeInComplete));
        controller->FadeIn(time, style == eIdleTransitionLinear ? 0 : 1);
        controller->mFlags |= ePlaybackLooping;
    }
}

void IdleInstance::Stop(int32_t style, float time)
{
    if (style == eIdleTransitionDefault)
        style = GetTransitionOutStyle();
    if (style == eIdleTransitionImmediate)
        time = 0.0f;
    else if (IsDefaultTime(time))
        time = GetTransitionOutTime();
    // An idle that was still fading in must not become current through its callback after the
    // stop.
    RemoveControllerCallbacks();
    // Negative times other than -1 end up here as well, as does a resolved time of zero.
    // Controllers already fading out are left to finish.
    if (time <= kZeroBound) {
        StopAndKill(mpCurrentController.Get());
        mpCurrentController = nullptr;
        for (Ptr<PlaybackController>& controller : mFadingInControllers)
            StopAndKill(controller.Get());
        mFadingInControllers.ClearElements();
        return;
    }
    int32_t shape = 0;
    if (style == eIdleTransitionLinear)
        shape = 0;
    else if (style == eIdleTransitionEase)
        shape = 1;
    else
        return;
    // The current idle joins the fading-in list so that the one loop below covers everything not
    // yet fading out.
    if (mpCurrentController) {
        Append(mFadingInControllers, mpCurrentController);
        mpCurrentController = nullptr;
    }
    for (Ptr<PlaybackController>& controller : mFadingInControllers) {
        controller->FadeOut(time, shape);
        controller->AddFadeCallback(new IdleFadeCallback(this, &IdleInstance::OnFadeOutComplete));
        // This list holds the controller until OnFadeOutComplete, so the other one can be cleared
        // after the loop.
        Append(mFadingOutControllers, controller);
    }
    mFadingInControllers.ClearElements();
}

void IdleInstance::KillAll()
{
    // Callbacks go before the controllers are stopped, so that no completion can change the lists
    // while they are walked. This call covers only the fading-in list; the loop below does the
    // same for those fading out.
    RemoveControllerCallbacks();
    StopAndKill(mpCurrentController.Get());
    mpCurrentController = nullptr;
    for (Ptr<PlaybackController>& controller : mFadingOutControllers) {
        RemoveCallbacksOf(controller->mFadeCallbacks, this);
        StopAndKill(controller.Get());
    }
    mFadingOutControllers.ClearElements();
    for (Ptr<PlaybackController>& controller : mFadingInControllers)
        StopAndKill(controller.Get());
    mFadingInControllers.ClearElements();
}

void IdleInstance::OnFadeInComplete(PlaybackController* controller)
{
    // The fading-in list may hold the last reference, and it is cleared below before the
    // controller becomes current.
    Ptr<PlaybackController> kept(controller);
    RemoveCallbacksOf(controller->mFadeCallbacks, this);
    if (mpCurrentController && mpCurrentController.Get() != controller)
        StopAndKill(mpCurrentController.Get());
    for (Ptr<PlaybackController>& fading : mFadingInControllers) {
        if (fading.Get() != controller)
            StopAndKill(fading.Get());
    }
    mFadingInControllers.ClearElements();
    mpCurrentController = kept;
    const int32_t base = GetBasePriority();
    controller->SetPriority(base);
    mNextPriority = base + 1;
}

void IdleInstance::OnFadeOutComplete(PlaybackController* controller)
{
    // Done while the list still holds the controller, since removing the element may drop its last
    // reference.
    RemoveCallbacksOf(controller->mFadeCallbacks, this);
    for (int i = 0; i < mFadingOutControllers.GetSize(); ++i) {
        if (mFadingOutControllers[i].Get() == controller) {
            mFadingOutControllers.RemoveElement(i);
            break;
        }
    }
}

// Fading-out controllers keep their callbacks, which are needed to take them off their list.
void IdleInstance::RemoveControllerCallbacks()
{
    for (Ptr<PlaybackController>& controller : mFadingInControllers)
        RemoveCallbacksOf(controller->mFadeCallbacks, this);
}

// ---- idle groups -------------------------------------------------------------------

IdleGroup::~IdleGroup()
{
    RemoveAllInstances();
}

int IdleGroup::GetActiveInstanceCount() const
{
    int count = 0;
    for (const auto& [slot, instance] : mIdleInstances)
        count += instance->IsActive() ? 1 : 0;
    return count;
}

void IdleGroup::StopAll(int32_t style, float time)
{
    // The arguments go on unresolved, so with default values each slot fades by its own settings.
    for (auto& [slot, instance] : mIdleInstances)
        instance->Stop(style, time);
}

Ptr<IdleInstance> IdleGroup::FindInstance(int32_t slot) const
{
    auto it = mIdleInstances.find(slot);
    return it != mIdleInstances.end() ? it->second : Ptr<IdleInstance>();
}

Ptr<IdleInstance> IdleGroup::CreateInstance(int32_t slot)
{
    // An occupied slot gives null, not the existing instance; GetInstance is the call that returns
    // either.
    if (mIdleInstances.count(slot) != 0)
        return Ptr<IdleInstance>();
    Ptr<IdleInstance> instance(new IdleInstance(slot));
    mIdleInstances[slot] = instance;
    return instance;
}

Ptr<IdleInstance> IdleGroup::GetInstance(int32_t slot)
{
    Ptr<IdleInstance> found = FindInstance(slot);
    return found ? found : CreateInstance(slot);
}

bool IdleGroup::RemoveInstance(int32_t slot)
{
    auto it = mIdleInstances.find(slot);
    if (it == mIdleInstances.end())
        return false;
    // The pointer is taken before the erase invalidates the iterator. The delete is explicit, so a
    // Ptr held elsewhere does not keep the instance alive, and its idles end at once without a
    // fade.
    IdleInstance* instance = it->second.Get();
    mIdleInstances.erase(it);
    delete instance;
    return true;
}

void IdleGroup::RemoveAllInstances()
{
    // Slots are copied first because RemoveInstance erases from the map being walked.
    std::vector<int32_t> slots;
    for (const auto& [slot, instance] : mIdleInstances)
        slots.push_back(slot);
    for (int32_t slot : slots)
        RemoveInstance(slot);
}

// ---- idle manager ------------------------------------------------------------------

IdleManager& IdleManager::Get()
{
    // Made before the entry point and kept until exit.
    static IdleManager sManager;
    return sManager;
}

namespace {
const bool sManagerMade = (IdleManager::Get(), true);
} // namespace

IdleManager::~IdleManager()
{
    DeleteGroups(false);
}

// With inactiveOnly, a group goes when none of its instances plays or fades, whatever overrides
// they hold; without it, playing groups go too and are cut off.
void IdleManager::DeleteGroups(bool inactiveOnly)
{
    // Collected first: no group is erased during the walk.
    std::vector<Symbol> keys;
    for (const auto& [name, group] : mIdleGroups) {
        if (!inactiveOnly || group->GetActiveInstanceCount() == 0)
            keys.push_back(name);
    }
    for (const Symbol& key : keys) {
        auto it = mIdleGroups.find(key);
        if (it == mIdleGroups.end())
            continue;
        IdleGroup* group = it->second.Get();
        mIdleGroups.erase(it);
        delete group;
    }
}

Ptr<IdleGroup> IdleManager::FindIdleGroup(const Symbol& name) const
{
    auto it = mIdleGroups.find(name);
    return it != mIdleGroups.end() ? it->second : Ptr<IdleGroup>();
}

// A group made here is deleted by the next Update unless something in it is active by then, so a
// returned Ptr should not be kept across updates of an idle-free group.
Ptr<IdleGroup> IdleManager::GetIdleGroup(const Symbol& name, bool create)
{
    Ptr<IdleGroup> found = FindIdleGroup(name);
    if (found || !create)
        return found;
    Ptr<IdleGroup> group(new IdleGroup());
    mIdleGroups[name] = group;
    return group;
}

void IdleManager::Update()
{
    DeleteGroups(true);
}

// ---- reflection --------------------------------------------------------------------

META_DEFINE_BUILDER(IdleTransitionSettings)
{
    description.mpVTable = MetaObjectFunctions<IdleTransitionSettings>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, IdleTransitionSettings, mTransitionTime, 0);
    // The dummy stands in for the style, which is not listed itself; MetaOperation_Serialize
    // copies between the two.
    META_MEMBER(members, IdleTransitionSettings, mTransitionStyleDummy, 0);
    // These records are static because the description is given their addresses and outlives this
    // call.
    static MetaOperationRecord sSerialize = {eMetaOpSerialize, &IdleTransitionSettings::MetaOperation_Serialize,
                                             nullptr};
    static MetaOperationRecord sState = {eMetaOpObjectState, &IdleTransitionSettings::MetaOperation_ObjectState,
                                         nullptr};
    static MetaOperationRecord sOp4 = {eMetaOpReserved4, &Meta::MetaOperation_Succeed, nullptr};
    static MetaOperationRecord sOp34 = {eMetaOpReserved34, &Meta::MetaOperation_Succeed, nullptr};
    static MetaOperationRecord sOp46 = {eMetaOpReserved46, &Meta::MetaOperation_Succeed, nullptr};
    description.InstallOperation(&sSerialize);
    description.InstallOperation(&sState);
    description.InstallOperation(&sOp4);
    description.InstallOperation(&sOp34);
    description.InstallOperation(&sOp46);
}

META_DEFINE_BUILDER(IdleSlotDefaults)
{
    description.mpVTable = MetaObjectFunctions<IdleSlotDefaults>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, IdleSlotDefaults, mTransitionInDefault, 0);
    META_MEMBER(members, IdleSlotDefaults, mTransitionDefault, 0);
    META_MEMBER(members, IdleSlotDefaults, mTransitionOutDefault, 0);
    META_MEMBER(members, IdleSlotDefaults, mBasePriority, 0);
    META_MEMBER(members, IdleSlotDefaults, mSlotFriendlyName, 0);
    // Script locking and unlocking do no work for this type; both just report success.
    static MetaOperationRecord sLock = {eMetaOpScriptLock, &Meta::MetaOperation_Succeed, nullptr};
    static MetaOperationRecord sUnlock = {eMetaOpScriptUnlock, &Meta::MetaOperation_Succeed, nullptr};
    description.InstallOperation(&sLock);
    description.InstallOperation(&sUnlock);
}

META_REGISTER_AT_STARTUP(MetaStartupStep(78), IdleSlotDefaults);
