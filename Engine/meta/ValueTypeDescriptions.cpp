/*
 * Builds the reflected descriptions of the math value types. Each builder sets a function table
 * and lists the members; where a type has operations of its own, it installs records for them as
 * well. Quaternion, Polar and Transform get tables from ValueTable with their own creation
 * functions, the others the plain-value table. Flags are set either in a builder or at the
 * declaration in the header, so both places must be read. Members and blocking are part of the
 * layout behind the version CRC, so changing them affects how stored streams are matched.
 */
#include "meta/ValueTypeDescriptions.h"

#include "meta/MathOperations.h"

#include <initializer_list>
#include <new>

namespace {

// Records are handed over by pointer, so callers keep them in static storage; the list itself
// lasts only for the call.
void Install(MetaClassDescription& description, std::initializer_list<MetaOperationRecord*> records)
{
    for (MetaOperationRecord* record : records)
        description.InstallOperation(record);
}

// Function tables whose new objects are not all zero.

void* QuaternionNew()
{
    // A failed allocation gives null instead of an exception.
    return new (std::nothrow) Quaternion();
}

void QuaternionConstruct(void* storage)
{
    ::new (storage) Quaternion();
}

// PolarNew and PolarConstruct pass the same 1, 0, 0, so a heap object and one built in place start
// out equal. Change both together.
void* PolarNew()
{
    return new (std::nothrow) Polar(1.0f, 0.0f, 0.0f);
}

void PolarConstruct(void* storage)
{
    ::new (storage) Polar(1.0f, 0.0f, 0.0f);
}

void* TransformNew()
{
    return new (std::nothrow) Transform();
}

void TransformConstruct(void* storage)
{
    ::new (storage) Transform();
}

// One table exists per T. The static is initialised on the first call only, so later calls for the
// same T get that table whatever functions they pass.
template <class T>
MetaClassDescription::FunctionTable* ValueTable(void* (*newFn)(), void (*constructFn)(void*))
{
    // The last slot is the cast to a concrete object; it stays null because these value types are
    // not polymorphic.
    static MetaClassDescription::FunctionTable sTable = {
        newFn, &MetaPlainValueFunctions<T>::Delete, constructFn, &MetaPlainValueFunctions<T>::CopyConstruct,
        &MetaPlainValueFunctions<T>::Destroy, nullptr};
    return &sTable;
}

} // namespace

// The not-blocked and value-type flags come from the declaration in the header, so this builder
// sets none; Vector3 sets the same two itself.
META_DEFINE_BUILDER(Vector2)
{
    description.mpVTable = MetaPlainValueFunctions<Vector2>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, Vector2, x, 0);
    META_MEMBER(members, Vector2, y, 0);
    static MetaOperationRecord sEquivalence = {eMetaOpEquivalence, &Meta::MetaOperation_EquivalenceVector2, nullptr};
    Install(description, {&sEquivalence});
}

META_DEFINE_BUILDER(Vector3)
{
    description.mFlags |= eMetaFlag_NotBlocked | eMetaFlag_ValueType;
    description.mpVTable = MetaPlainValueFunctions<Vector3>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, Vector3, x, 0);
    META_MEMBER(members, Vector3, y, 0);
    META_MEMBER(members, Vector3, z, 0);
    static MetaOperationRecord sSerialize = {eMetaOpSerialize, &Meta::MetaOperation_SerializeVector3, nullptr};
    static MetaOperationRecord sToString = {eMetaOpToString, &Meta::MetaOperation_ToStringVector3, nullptr};
    static MetaOperationRecord sFromString = {eMetaOpFromString, &Meta::MetaOperation_FromStringVector3, nullptr};
    static MetaOperationRecord sEquivalence = {eMetaOpEquivalence, &Meta::MetaOperation_EquivalenceVector3, nullptr};
    Install(description, {&sSerialize, &sToString, &sFromString, &sEquivalence});
}

META_DEFINE_BUILDER(Quaternion)
{
    description.mFlags |= eMetaFlag_NotBlocked | eMetaFlag_ValueType;
    description.mpVTable = ValueTable<Quaternion>(&QuaternionNew, &QuaternionConstruct);
    MetaMemberList members(description);
    META_MEMBER(members, Quaternion, x, 0);
    META_MEMBER(members, Quaternion, y, 0);
    META_MEMBER(members, Quaternion, z, 0);
    META_MEMBER(members, Quaternion, w, 0);
    static MetaOperationRecord sSerialize = {eMetaOpSerialize, &Meta::MetaOperation_SerializeQuaternion, nullptr};
    static MetaOperationRecord sToString = {eMetaOpToString, &Meta::MetaOperation_ToStringQuaternion, nullptr};
    static MetaOperationRecord sFromString = {eMetaOpFromString, &Meta::MetaOperation_FromStringQuaternion, nullptr};
    static MetaOperationRecord sEquivalence = {eMetaOpEquivalence, &Meta::MetaOperation_EquivalenceQuaternion,
                                               nullptr};
    Install(description, {&sSerialize, &sToString, &sFromString, &sEquivalence});
}

// Serialised member by member.
META_DEFINE_BUILDER(Polar)
{
    // No serialise record is installed here, unlike for Vector3 and Quaternion.
    description.mpVTable = ValueTable<Polar>(&PolarNew, &PolarConstruct);
    MetaMemberList members(description);
    META_MEMBER(members, Polar, mR, 0);
    META_MEMBER(members, Polar, mTheta, 0);
    META_MEMBER(members, Polar, mPhi, 0);
    static MetaOperationRecord sToString = {eMetaOpToString, &Meta::MetaOperation_ToStringPolar, nullptr};
    static MetaOperationRecord sFromString = {eMetaOpFromString, &Meta::MetaOperation_FromStringPolar, nullptr};
    static MetaOperationRecord sEquivalence = {eMetaOpEquivalence, &Meta::MetaOperation_EquivalencePolar, nullptr};
    Install(description, {&sToString, &sFromString, &sEquivalence});
}

namespace {

// Placements have no text form: both directions succeed and do nothing.
MetaOpResult TransformTextForm(void*, MetaClassDescription*, MetaMemberDescription*, void*)
{
    // Because this reports success, a caller cannot tell from the result that no text was written
    // or parsed.
    return eMetaOpSuccess;
}

} // namespace

META_DEFINE_BUILDER(Transform)
{
    description.mpVTable = ValueTable<Transform>(&TransformNew, &TransformConstruct);
    MetaMemberList members(description);
    META_MEMBER(members, Transform, mRot, 0);
    META_MEMBER(members, Transform, mTrans, 0);
    static MetaOperationRecord sToString = {eMetaOpToString, &TransformTextForm, nullptr};
    static MetaOperationRecord sFromString = {eMetaOpFromString, &TransformTextForm, nullptr};
    Install(description, {&sToString, &sFromString});
}

// Fixed-size like the vectors: a Color member is its four raw floats.
META_DEFINE_BUILDER(Color)
{
    // Color has the same flags as Vector3 but installs no serialise operation of its own.
    description.mFlags |= eMetaFlag_NotBlocked | eMetaFlag_ValueType;
    description.mpVTable = MetaPlainValueFunctions<Color>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, Color, r, 0);
    META_MEMBER(members, Color, g, 0);
    META_MEMBER(members, Color, b, 0);
    META_MEMBER(members, Color, a, 0);
    static MetaOperationRecord sToString = {eMetaOpToString, &Meta::MetaOperation_ToStringColor, nullptr};
    static MetaOperationRecord sFromString = {eMetaOpFromString, &Meta::MetaOperation_FromStringColor, nullptr};
    static MetaOperationRecord sEquivalence = {eMetaOpEquivalence, &Meta::MetaOperation_EquivalenceColor, nullptr};
    Install(description, {&sToString, &sFromString, &sEquivalence});
}

// The header's declaration supplies the not-blocked flag, without the value-type flag that Vector2
// gets there.
META_DEFINE_BUILDER(BoundingBox)
{
    description.mpVTable = MetaPlainValueFunctions<BoundingBox>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, BoundingBox, mMin, 0);
    META_MEMBER(members, BoundingBox, mMax, 0);
}

// No flag is set here or at the declaration, which is why a Sphere member is written in a block
// while a BoundingBox member is not.
META_DEFINE_BUILDER(Sphere)
{
    description.mpVTable = MetaPlainValueFunctions<Sphere>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, Sphere, mCenter, 0);
    META_MEMBER(members, Sphere, mRadius, 0);
}
