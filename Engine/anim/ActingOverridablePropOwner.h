// Layered acting properties: a style guide, its palette classes, their
// palettes and the palettes' resources each own a set of the values they
// override, whose parent is the level above, so a lookup with parent search
// yields the nearest level's value.
#pragma once

#include "core/TRange.h"
#include "meta/EnumBase.h"
#include "meta/Flags.h"
#include "meta/Handle.h"
#include "meta/MetaDescribe.h"
#include "meta/PropertySet.h"

// Interpolation of acting blends.
struct EnumeTangentModes : EnumBase {
    enum : int32_t { eTangentUnknown = 0, eTangentStepped = 1, eTangentKnot = 2, eTangentSmooth = 3, eTangentFlat = 4 };
    int32_t mVal = eTangentUnknown;
};

// Group name to a weight.
struct ResourceGroups {
    Map<String, float> mGroups;
};

namespace ActingKeys {
extern const Symbol kPriority;           // int
extern const Symbol kFadeTime;           // float
extern const Symbol kPreDelay;           // float
extern const Symbol kPostDelay;          // float
extern const Symbol kScaleRange;         // TRange<float>
extern const Symbol kBlending;           // EnumeTangentModes
extern const Symbol kContributionRange;  // TRange<float>
extern const Symbol kResourceGroups;     // ResourceGroups

// The engine's preferences, loaded on demand; null when there are none.
PropertySet* Preferences();
// A float preference, searching parents; fallback when absent.
float PreferenceFloat(const char* key, float fallback);
// Operation 13 on the object; a failure is logged with the object's name
// when it has one.
MetaOpResult LoadDependents(void* object, MetaClassDescription* type);
} // namespace ActingKeys

class ActingOverridablePropOwner {
public:
    static constexpr uint32_t kSentinel = 0xBEEFF00D;
    enum : uint32_t { eNoOverridesStored = 0x1 };

    ActingOverridablePropOwner() = default;
    explicit ActingOverridablePropOwner(const Handle<PropertySet>& parent) : mhParent(parent) {}
    ActingOverridablePropOwner(const ActingOverridablePropOwner& other);
    ActingOverridablePropOwner& operator=(const ActingOverridablePropOwner& other);
    virtual ~ActingOverridablePropOwner() = 0;

    virtual MetaClassDescription* GetMetaClassDescription() const;
    virtual void* GetThisPointer() { return this; }

    void EnsureOverrides();
    void SetParent(const Handle<PropertySet>& parent);
    Handle<PropertySet> GetOverridesHandle();
    void CopyOverridesTo(ActingOverridablePropOwner& target, const Handle<PropertySet>& newParent);
    void AddStandardKeys();

    void SetPriority(int32_t value);
    void SetFadeTime(float value);
    void SetPreDelay(float value);
    void SetPostDelay(float value);
    void SetBlending(EnumeTangentModes value);
    // The nearest level's range (added here with its default when no level
    // has it); writing through it changes that level.
    TRange<float>* GetScaleRange();
    TRange<float>* GetContributionRange();

    PropertySet* GetOverrides() const { return mpOverrides; }
    const Handle<PropertySet>& GetParent() const { return mhParent; }

    static MetaOpResult MetaOperation_Serialize(void* object, MetaClassDescription* type,
                                                MetaMemberDescription* member, void* userData);

    Flags mSerializationFlags;

private:
    template <class T>
    void SetOwn(const Symbol& key, const T& value);
    TRange<float>* GetRange(const Symbol& key);
    void DeleteOverrides();

    PropertySet* mpOverrides = nullptr;
    Handle<PropertySet> mhParent;
};

META_STRUCT_NAME(EnumeTangentModes);
META_STRUCT_NAME(ResourceGroups);
META_CLASS_NAME(ActingOverridablePropOwner);
META_DECLARE_BUILDER(EnumeTangentModes);
META_DECLARE_BUILDER(ResourceGroups);
META_DECLARE_BUILDER(ActingOverridablePropOwner);
