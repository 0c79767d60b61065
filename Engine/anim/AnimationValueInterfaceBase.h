// Base of every animated value (keyframed, compressed, constant, procedural,
// mixers): a name, a flag word and the virtual operations through which an
// owner asks for the value's time range, loads it and computes its result at
// a time into a typed ComputedValueData<T> record.
#pragma once

#include "anim/AnimationValueLoadContext.h"
#include "core/Symbol.h"
#include "meta/MetaClassDescription.h"
#include "meta/MetaDefaults.h"
#include "meta/MetaDescribe.h"
#include "meta/MetaOperation.h"

#include <cstdint>

class AnimationMixerBase;
class PlaybackController;

// Bits of AnimationValueInterfaceBase::mFlags; bits 24 to 31 are the value's
// kind.
enum AnimValueFlags : uint32_t {
    eAnimValueDisabled = 0x1,
    eAnimValueMixerOwned = 0x4000,
    eAnimValueMixerDirty = 0x8000,
    eAnimValueAdditive = 0x10000,
    eAnimValueMixerIgnorePaused = 0x40000,
};

class AnimationValueInterfaceBase {
public:
    AnimationValueInterfaceBase() = default;
    AnimationValueInterfaceBase(const AnimationValueInterfaceBase&) = default;
    AnimationValueInterfaceBase& operator=(const AnimationValueInterfaceBase&) = default;
    virtual ~AnimationValueInterfaceBase() = default;

    // An empty range: the minimum lies above the maximum.
    virtual float GetMinTime() { return 10000.0f; }
    virtual float GetMaxTime() { return 0.0f; }
    virtual AnimationMixerBase* GetMixer() { return nullptr; }
    // The type the value produces.
    virtual MetaClassDescription* GetValueMetaClassDescription() = 0;

    // The load: the value's own serialize operation, else the default
    // serializer, on the object as its own description describes it, with
    // the context's stream. The operation record moves to the front of the
    // type's list, so the next value of the type finds it first. Compressed
    // values read their keys themselves and take their room from the
    // context's key block. The format word of the value's group is not used
    // here.
    virtual MetaOpResult Serialize(AnimationValueLoadContext& context, uint16_t format = 0);

    // record points at a constructed ComputedValueData<T> of the value's type.
    virtual void ComputeValue(void* record, float time, float contribution) = 0;
    virtual void AddValue(PlaybackController* /*controller*/, AnimationValueInterfaceBase* /*value*/,
                          float /*weight*/)
    {
    }
    virtual void RemovePlaybackController(PlaybackController* /*controller*/) {}
    virtual bool IsConstant() { return false; }
    virtual bool IsEmpty() { return false; }
    virtual MetaClassDescription* GetMetaClassDescription();
    // The object's address as its own description describes it.
    virtual void* GetThisPointer() { return this; }

    Symbol mName;
    uint32_t mFlags = 0;
};

META_CLASS_NAME(AnimationValueInterfaceBase);
META_DECLARE_BUILDER(AnimationValueInterfaceBase);
