// The animation resource ("anm"): a named, timed list of animated values,
// each aimed by its name and the kind in the top byte of its flags at a
// skeleton joint, the mover, the mesh, the style or an agent property. A
// file of the current version keeps all its values in one block and all
// their key data in another; the animation owns both and every value it
// holds (a value flagged eAnimValueNotOwned excepted).
#pragma once

#include "anim/AnimationValueInterfaceBase.h"
#include "core/DCArray.h"
#include "core/Ptr.h"
#include "core/Symbol.h"
#include "meta/Flags.h"
#include "meta/MetaDescribe.h"

#include <cstdint>

class HandleObjectInfo;
class MetaStream;
class SymbolCodeTable;

// More bits of AnimationValueInterfaceBase::mFlags, as far as this layer
// dispatches on them.
enum AnimValueTargetFlags : uint32_t {
    eAnimValueAgentProperty = 0x20,
    eAnimValueHomogenized = 0x200,
    eAnimValueStyle = 0x1000,
    eAnimValueNotOwned = 0x20000,
};

// The kinds in bits 24 to 31.
enum AnimValueKind : int32_t {
    eAnimKindSkeletonJoint = 3,
    eAnimKindMover = 4,
    eAnimKindMeshTextureFirst = 16,
    eAnimKindMeshTextureLast = 31,
    eAnimKindMeshVertexFirst = 64,
    eAnimKindMeshVertexLast = 96,
};

inline int32_t AnimValueKindOf(const AnimationValueInterfaceBase& value)
{
    return int32_t(value.mFlags >> 24);
}

class Animation {
public:
    // The version whose values live in one block.
    static constexpr int32_t kCurrentVersion = 4;

    Animation() = default;
    // Takes the source's values and blocks (the copy-construct function of
    // the description moves, it never duplicates values).
    Animation(const Animation& source);
    Animation& operator=(const Animation&) = delete;
    virtual ~Animation();

    void TakeOver(Animation& source);
    // Destroys the owned values, frees both blocks; the name stays.
    void Clear();
    void RemoveValue(Ptr<AnimationValueInterfaceBase>& value);
    // The first value of that name, and of that value type and kind when
    // given (null, 0: any).
    AnimationValueInterfaceBase* FindAnimatedValue(const Symbol& name, MetaClassDescription* valueType = nullptr,
                                                   int32_t kind = 0);
    HandleObjectInfo* GetCacheInfo() const { return mpCacheInfo; }

    // The stored form; written values are grouped by type, without key
    // data. Reading refuses (console line, stream failed) a file
    // whose counts do not fit its bytes, a type that names no animated value
    // class, a value that fails to load, or coded names without a table.
    bool Serialize(MetaStream& stream);

    // Where coded value names find their code table; unset, the table of the
    // archive the stream's file comes from (none for other files).
    static inline const SymbolCodeTable* (*spFindNameTable)(MetaStream& stream) = nullptr;
    static const SymbolCodeTable* FindArchiveNameTable(MetaStream& stream);

    Flags mFlags;
    int32_t mVersion = 0;
    Symbol mName;
    float mLength = 0.0f;
    // Stored and loaded only (a 32-bit field described as a float).
    float mAdditiveMask = 0.0f;
    DCArray<Ptr<AnimationValueInterfaceBase>> mValues;
    uint8_t* mpValueStorage = nullptr;
    int32_t mValueStorageSize = 0;
    uint8_t* mpKeyStorage = nullptr;
    HandleObjectInfo* mpCacheInfo = nullptr;

private:
    void DestroyValue(AnimationValueInterfaceBase* value);
    bool WriteGroupedValues(MetaStream& stream);
    bool ReadValues(MetaStream& stream, uint32_t count);
    bool ReadGroupedValues(MetaStream& stream, uint32_t count);
    bool ReadHeapValues(MetaStream& stream, uint32_t count);
    bool ReadNames(MetaStream& stream, uint32_t count);
};

META_CLASS_NAME(Animation);
META_DECLARE_BUILDER(Animation);
