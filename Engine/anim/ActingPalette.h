// Acting palettes: a palette class (one manner of acting of a style guide)
// holds palette groups (the idle an agent plays while the group is active,
// with its talking idle, mumble mouth and transitions) and palettes (lists
// of gestures with timing settings, each in one group). The class hands out
// the ids of its groups and palettes; the style guide hands out the class's.
#pragma once

#include "anim/ActingOverridablePropOwner.h"
#include "anim/AnimOrChore.h"
#include "core/DCArray.h"
#include "core/Periodic.h"
#include "core/Ptr.h"
#include "core/UID.h"

class ActingResource : public ActingOverridablePropOwner {
public:
    ActingResource() = default;
    explicit ActingResource(const Handle<PropertySet>& parent) : ActingOverridablePropOwner(parent) {}
    ActingResource(const ActingResource&) = default;
    ~ActingResource() override = default;

    MetaClassDescription* GetMetaClassDescription() const override;
    void* GetThisPointer() override { return this; }

    void CopyInto(ActingResource& destination, const Handle<PropertySet>& parent);

    AnimOrChore mResource;
};

class ActingPaletteGroup : public UID::Owner {
public:
    ActingPaletteGroup() = default;
    ActingPaletteGroup(const ActingPaletteGroup& other) : UID::Owner() { CopyFrom(other); }
    ActingPaletteGroup& operator=(const ActingPaletteGroup& other)
    {
        CopyFrom(other);
        return *this;
    }
    ~ActingPaletteGroup() override = default;

    MetaClassDescription* GetMetaClassDescription() const override;
    void* GetThisPointer() override { return this; }

    void CopyFrom(const ActingPaletteGroup& other);
    // The override when it is 0 or more (usedPreference false), else the
    // "Style Idle Transition Time" preference (0.5 without one).
    float GetIdleTransitionTime(bool& usedPreference) const;

    String mName = "New Palette Group";
    AnimOrChore mIdle;
    AnimOrChore mTalkingIdle;
    AnimOrChore mMumbleMouth;
    float mWeight = 1.0f;
    float mIdleTransitionTimeOverride = -1.0f;
    AnimOrChore mTransitionIn;
    AnimOrChore mTransitionOut;
};

class ActingPalette : public ActingOverridablePropOwner, public UID::Owner {
public:
    struct EnumActiveDuring : EnumBase {
        enum : int32_t { always = 1, talking = 2, listening = 3 };
        int32_t mVal = talking;
    };
    struct EnumEndRelativeTo : EnumBase {
        enum : int32_t { beginning = 1, end = 2, transition = 3 };
        int32_t mVal = beginning;
    };

    ActingPalette();
    explicit ActingPalette(int32_t groupID);
    // Shares nothing: the resources are copied.
    ActingPalette(const ActingPalette& other);
    ActingPalette& operator=(const ActingPalette&) = delete;
    ~ActingPalette() override;

    MetaClassDescription* GetMetaClassDescription() const override;
    void* GetThisPointer() override { return this; }

    void InitDefaults();
    ActingResource* AddResource(const String& name);
    void RemoveResource(const String& name);
    ActingResource* FindResource(const String& name) const;
    bool HasValidResource() const;
    void CopyInto(ActingPalette& destination, UID::Generator& generator, const Handle<PropertySet>& parent);

    static MetaOpResult MetaOperation_Serialize(void* object, MetaClassDescription* type,
                                                MetaMemberDescription* member, void* userData);
    static MetaOpResult MetaOperation_LoadDependentResources(void* object, MetaClassDescription* type,
                                                             MetaMemberDescription* member, void* userData);

    TRange<float> mTimeBetweenActions;
    String mName;
    TRange<float> mFirstActionDelayRange;
    TRange<float> mSpilloutBufPreRange;
    TRange<float> mSpilloutBufPostRange;
    EnumEndRelativeTo mFirstActionEndRel;
    EnumActiveDuring mActiveDuring;
    DCArray<Ptr<ActingResource>> mResourcePtrs;
    int32_t mGroupMembershipUID = -1;
    Flags mFlags;
    int32_t mOverrunAllowed = 1;
};

class StyleGuide;

class ActingPaletteClass : public UID::Generator, public UID::Owner, public ActingOverridablePropOwner {
public:
    class PaletteClassStatus;

    ActingPaletteClass();
    // Value copies are deep and keep every id (the style guide's older
    // layout holds classes by value, and its array relocates them).
    ActingPaletteClass(const ActingPaletteClass& other);
    ActingPaletteClass& operator=(const ActingPaletteClass& other);
    ~ActingPaletteClass() override;

    MetaClassDescription* GetMetaClassDescription() const override;
    void* GetThisPointer() override { return this; }

    DCArray<Ptr<ActingPalette>>& GetPalettes() { return mPalettePtrs; }
    DCArray<String>& GetAlternateNames() { return mAlternateNames; }
    ActingPalette* FindPalette(int32_t id) const;
    ActingPaletteGroup* FindPaletteGroup(int32_t id) const;
    ActingPaletteGroup* FindPaletteGroupByName(const String& name) const;
    ActingPaletteGroup* GetDefaultPaletteGroup() const;
    ActingPalette* AddPalette();
    void RemovePalette(int32_t id);
    void RemoveAllPalettes();
    ActingPaletteGroup* CreatePaletteGroup(const String& name);
    ActingPaletteGroup* AddPaletteGroup(const String& name);
    ActingPaletteGroup* AddDefaultPaletteGroup();
    void CopyInto(ActingPaletteClass& destination, UID::Generator& generator, const Handle<PropertySet>& parent);

    static MetaOpResult MetaOperation_Serialize(void* object, MetaClassDescription* type,
                                                MetaMemberDescription* member, void* userData);
    static MetaOpResult MetaOperation_LoadDependentResources(void* object, MetaClassDescription* type,
                                                             MetaMemberDescription* member, void* userData);

    // Set by the run time of moods: drops every status that plays the class.
    static void (*spDropStatuses)(ActingPaletteClass* paletteClass);

    // The run time of moods (scene layer): per agent a stack of statuses,
    // the last one current. Group id -1: the class's default group; owner
    // key -1: none. A null class ends the agent's acting.
    static bool PlayPaletteClass(const String& agentName, const Handle<StyleGuide>& guide,
                                 ActingPaletteClass* paletteClass, bool reapply, int32_t groupID, int32_t ownerKey);
    static bool PlayIdle(const String& agentName, AnimOrChore idle, bool reapply, int32_t ownerKey);
    static bool GetCurrentStatus(const String& agentName, PaletteClassStatus*& status);
    static void StopStatusesWithKey(int32_t ownerKey);
    static void ClearAllStatuses();
    static void PurgeFinishedStatuses();
    // Seconds of the cross-fade from one group to another (either may be null).
    static float GetTransitionTime(const ActingPaletteGroup* from, const ActingPaletteGroup* to);

    String mName = "please enter class name";
    DCArray<Ptr<ActingPalette>> mPalettePtrs;
    DCArray<Ptr<ActingPaletteGroup>> mPaletteGroupPtrs;
    DCArray<String> mAlternateNames;
    int32_t mDefaultPaletteGroupID = -1;
    Flags mFlags;
    bool mInstantChange = false;

private:
    void DeleteGroups();
    void CopyValueFrom(const ActingPaletteClass& other);
};

META_CLASS_NAME(ActingResource);
META_CLASS_NAME(ActingPaletteGroup);
META_CLASS_NAME(ActingPalette);
META_CLASS_NAME(ActingPaletteClass);
META_TYPE_NAME(ActingPalette::EnumActiveDuring, "struct ActingPalette::EnumActiveDuring");
META_TYPE_NAME(ActingPalette::EnumEndRelativeTo, "struct ActingPalette::EnumEndRelativeTo");
META_DECLARE_BUILDER(ActingResource);
META_DECLARE_BUILDER(ActingPaletteGroup);
META_DECLARE_BUILDER(ActingPalette);
META_DECLARE_BUILDER(ActingPaletteClass);
META_DECLARE_BUILDER(ActingPalette::EnumActiveDuring);
META_DECLARE_BUILDER(ActingPalette::EnumEndRelativeTo);
