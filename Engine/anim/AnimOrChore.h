// AnimOrChore: a value that names either an animation or a chore.
#pragma once

#include "anim/Animation.h"
#include "anim/ChoreDescriptions.h"
#include "meta/Handle.h"

class AnimOrChore {
public:
    // The animation's resource name, else the chore's, else empty.
    const String& GetName() const;
    // Both handles emptied; then a name with the extension "chore" names the
    // chore and one with "anm" the animation (exact letters). Nothing loads.
    void SetFromString(const String& name);
    // Both handles emptied, then the one of the argument's kind takes it.
    void SetAnimation(const Handle<Animation>& animation);
    void SetChore(const Handle<Chore>& chore);

    Handle<Animation> mhAnim;
    Handle<Chore> mhChore;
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
