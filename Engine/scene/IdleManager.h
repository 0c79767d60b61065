// Idles on idle slots: the background slot and idle slots 1 to 10. Each slot
// has defaults in the engine preferences (how an idle fades in, cross-fades
// to the next and fades out, and its base priority). An idle instance plays
// one slot's looping idle chore and keeps every controller still fading in
// or out until its fade has finished; an idle group maps slots to instances;
// the idle manager keeps the named groups and deletes a group once nothing
// of it plays or fades.
#pragma once

#include "anim/ChoreDescriptions.h"
#include "anim/PlaybackController.h"
#include "core/DCArray.h"
#include "core/Map.h"
#include "core/Periodic.h"
#include "core/Ptr.h"
#include "core/Symbol.h"
#include "meta/Handle.h"

class PropertySet;

enum IdleTransitionStyle : int32_t {
    eIdleTransitionDefault = 1,
    eIdleTransitionImmediate = 2,
    eIdleTransitionLinear = 3,
    eIdleTransitionEase = 4,
};

class IdleTransitionSettings {
public:
    static MetaOpResult MetaOperation_Serialize(void* object, MetaClassDescription* type,
                                                MetaMemberDescription* member, void* userData);
    static MetaOpResult MetaOperation_ObjectState(void* object, MetaClassDescription* type,
                                                  MetaMemberDescription* member, void* userData);

    float mTransitionTime = 0.25f;
    int32_t mTransitionStyle = eIdleTransitionEase;
    // Carries the style in stored data.
    int32_t mTransitionStyleDummy = 0;
};

class IdleSlotDefaults {
public:
    enum : int32_t { eBackgroundSlot = 1, eLastSlot = 11 };

    // The stored defaults of the slot in the engine preferences (parents
    // searched); null outside slots 1 to 11 or without them.
    static IdleSlotDefaults* Find(int32_t slot);
    // The preference key of the slot, empty outside 1 to 11.
    static const char* GetKeyName(int32_t slot);

    IdleTransitionSettings mTransitionInDefault;
    IdleTransitionSettings mTransitionDefault;
    IdleTransitionSettings mTransitionOutDefault;
    int32_t mBasePriority = 100;
    Symbol mSlotFriendlyName;
};

// The IdleSlotDefaults stored under the key: the set's own key first (a key
// of another type gives null), then, searching parents, the parents in order.
IdleSlotDefaults* FindIdleSlotDefaults(PropertySet* set, const Symbol& key, bool searchParents);

class IdleInstance {
public:
    explicit IdleInstance(int32_t slot);
    IdleInstance(const IdleInstance&) = delete;
    IdleInstance& operator=(const IdleInstance&) = delete;
    ~IdleInstance();

    bool IsActive() const;
    IdleSlotDefaults* GetSlotDefaults() const;
    float GetTransitionInTime() const;
    float GetTransitionTime() const;
    float GetTransitionOutTime() const;
    int32_t GetTransitionInStyle() const;
    int32_t GetTransitionStyle() const;
    int32_t GetTransitionOutStyle() const;
    int32_t GetBasePriority() const;

    // Style 1 and time -1: the slot's defaults; a time about 0: immediate.
    void Start(const Handle<Chore>& idle, int32_t style, float time);
    void Stop(int32_t style, float time);
    void KillAll();
    void OnFadeInComplete(PlaybackController* controller);
    void OnFadeOutComplete(PlaybackController* controller);
    void RemoveControllerCallbacks();

    IdleSlotDefaults mOverrides;
    Ptr<PlaybackController> mpCurrentController;
    DCArray<Ptr<PlaybackController>> mFadingInControllers;
    DCArray<Ptr<PlaybackController>> mFadingOutControllers;
    int32_t mNextPriority = 100;
    int32_t mIdleSlot = 0;

private:
    Ptr<PlaybackController> MakeController(Chore* chore);
    template <class T>
    T Resolve(IdleTransitionSettings IdleSlotDefaults::*which, T IdleTransitionSettings::*field, T unset,
              T builtIn) const;
};

class IdleGroup {
public:
    IdleGroup() = default;
    IdleGroup(const IdleGroup&) = delete;
    IdleGroup& operator=(const IdleGroup&) = delete;
    ~IdleGroup();

    int GetActiveInstanceCount() const;
    void StopAll(int32_t style, float time);
    Ptr<IdleInstance> FindInstance(int32_t slot) const;
    // Null when the slot has one already.
    Ptr<IdleInstance> CreateInstance(int32_t slot);
    Ptr<IdleInstance> GetInstance(int32_t slot);
    // Kills the slot's controllers at once.
    bool RemoveInstance(int32_t slot);
    void RemoveAllInstances();

    Map<int32_t, Ptr<IdleInstance>> mIdleInstances;
};

class IdleManager : public Periodic {
public:
    IdleManager() = default;
    IdleManager(const IdleManager&) = delete;
    IdleManager& operator=(const IdleManager&) = delete;
    ~IdleManager() override;

    static IdleManager& Get();

    Ptr<IdleGroup> FindIdleGroup(const Symbol& name) const;
    Ptr<IdleGroup> GetIdleGroup(const Symbol& name, bool create);
    // Deletes the groups in which nothing plays or fades any more.
    void Update() override;

    Map<Symbol, Ptr<IdleGroup>> mIdleGroups;

private:
    void DeleteGroups(bool inactiveOnly);
};

META_CLASS_NAME(IdleTransitionSettings);
META_CLASS_NAME(IdleSlotDefaults);
META_DECLARE_BUILDER(IdleTransitionSettings);
META_DECLARE_BUILDER(IdleSlotDefaults);
