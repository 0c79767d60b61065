// AnimOrChore: a value that names either an animation or a chore.
#pragma once

#include "anim/Animation.h"
#include "anim/ChoreDescriptions.h"
#include "meta/Handle.h"

class AnimOrChore {
public:
    AnimOrChore() = default;
    // A copy names the same resources but holds no locks of its own.
    AnimOrChore(const AnimOrChore& other);
    AnimOrChore& operator=(const AnimOrChore& other);
    ~AnimOrChore();

    // The animation's resource name, else the chore's, else empty.
    const String& GetName() const;
    // Both handles emptied; then a name with the extension "chore" names the
    // chore and one with "anm" the animation (exact letters). Nothing loads.
    void SetFromString(const String& name);
    // Each drops the locks and empties both handles, then takes its handle.
    void SetAnimation(const Handle<Animation>& animation);
    void SetChore(const Handle<Chore>& chore);
    // Drops the locks (when held) and empties both handles.
    void Clear();
    // One lock on each non-empty handle, once: a locked value is left alone.
    void Lock();
    bool IsLocked() const { return mbLocked; }

    // The animation when it resolves, else the chore when it resolves
    // (loading on demand).
    bool IsValid() const;
    bool IsNull() const { return !IsValid(); }
    void* GetObject() const;
    // Animation's description when the animation resolves, else Chore's
    // (also for a null value).
    MetaClassDescription* GetObjectDescription() const;
    // Seconds: the animation's length, else the chore's, else 0.
    float GetLength() const;
    // Equal names (exact text), locks aside.
    bool operator==(const AnimOrChore& other) const { return GetName() == other.GetName(); }

    // Initialises the description when needed and installs its mixer
    // creator; run by the animation-mixer registration group.
    static void RegisterCreateAnimMixer();

    Handle<Animation> mhAnim;
    Handle<Chore> mhChore;

private:
    void ModifyLocks(int32_t delta);

    bool mbLocked = false;
};

META_CLASS_NAME(AnimOrChore);
META_DECLARE_BUILDER(AnimOrChore);

namespace Meta {

// From an animation handle or a chore handle: both handles cleared, then the
// matching one takes the source; anything else the default conversion.
MetaOpResult MetaOperation_ConvertFromAnimOrChore(void* object, MetaClassDescription* type,
                                                  MetaMemberDescription* member, void* userData);
// Equal when both name the same resource (exact text).
MetaOpResult MetaOperation_EquivalenceAnimOrChore(void* object, MetaClassDescription* type,
                                                  MetaMemberDescription* member, void* userData);
MetaOpResult MetaOperation_FromStringAnimOrChore(void* object, MetaClassDescription* type,
                                                 MetaMemberDescription* member, void* userData);
MetaOpResult MetaOperation_ToStringAnimOrChore(void* object, MetaClassDescription* type,
                                               MetaMemberDescription* member, void* userData);
// The dependent resources of whichever handle has a name; a failure is
// logged with that name.
MetaOpResult MetaOperation_LoadDependentResourcesAnimOrChore(void* object, MetaClassDescription* type,
                                                             MetaMemberDescription* member, void* userData);

} // namespace Meta
