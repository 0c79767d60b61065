// AnimOrChore: a value that names either an animation or a chore.
#pragma once

#include "anim/Animation.h"
#include "anim/ChoreDescriptions.h"
#include "meta/Handle.h"

class AnimOrChore {
public:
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

} // namespace Meta
