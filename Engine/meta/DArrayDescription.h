// The description of DArray<T>: its two counts as members, and a serializer
// that stores the count and then each element.
#pragma once

#include "core/DArray.h"
#include "meta/ContainerDescriptions.h"
#include "meta/MetaDescribe.h"
#include "meta/MetaStream.h"

#include <cstring>

// The name is put together at compile time from the element's own name, so MetaTypeName<T> must
// exist for T. Nested arrays work by recursion.
template <class T>
struct MetaTypeName<DArray<T>> {
    static constexpr auto kName = kMetaTemplateName<"class DArray", MetaTypeName<T>::kName>;
};

namespace MetaDArrayDetail {

// A 4-byte count, then the elements. Reading appends: what the array held
// stays in front. Appended slots start zeroed, so that elements whose type
// stores nothing (pointers) read back as null rather than as stale bytes.
template <class T>
MetaOpResult Serialize(void* object, MetaClassDescription* arrayType, MetaMemberDescription*, void* userData)
{
    using namespace MetaContainerDetail;
    MetaStream* stream = static_cast<MetaStream*>(userData);
    if (object == nullptr || stream == nullptr)
        return eMetaOpFail;
    DArray<T>& array = *static_cast<DArray<T>*>(object);
    MetaClassDescription* type = MetaClassDescriptionStore<T>::Get();
    // The element operation is looked up once and reused for the whole array.
    MetaOperation op = OperationOf(type, eMetaOpSerialize);
    bool ok = true;
    if (stream->GetMode() == eMetaStream_Write) {
        // A failing element doesn't stop the loop, so the number of elements attempted still
        // matches the count already written.
        WriteCount(*stream, array.GetSize());
        for (int i = 0; i < array.GetSize(); ++i)
            ok &= Run(op, &array[i], type, stream);
        return ok ? eMetaOpSuccess : eMetaOpFail;
    }
    StreamCount count(*stream, arrayType);
    // Reserves on top of the capacity, not the size: capacity 8 and a reservation of 5 ask for 13,
    // even if some of the 8 slots are free.
    if (count.GetReservation() > 0)
        array.Reserve(array.GetCapacity() + count.GetReservation());
    while (count.Next()) {
        T* slot = array.AddUninitialized();
        // With no slot to read into, the remaining elements can't be consumed, so the stream is
        // marked failed and reading ends.
        if (slot == nullptr) {
            stream->SetFailed();
            break;
        }
        // No constructor runs on the slot, so T has to be usable when it starts as all zero bytes.
        std::memset(static_cast<void*>(slot), 0, sizeof(T));
        ok &= Run(op, slot, type, stream);
        if (stream->IsFailed()) {
            // Takes back the half-read element without running its destructor; complete ones stay.
            // An array of 2 whose third new element fails grows to 5 and ends at 4. An element
            // that fails while the stream is still good is kept, and reading goes on.
            --array.mSize;
            break;
        }
    }
    return ok && !stream->IsFailed() ? eMetaOpSuccess : eMetaOpFail;
}

// Passes the same userData to every element in turn. One failure makes the result a failure but
// later elements are still visited; an empty array succeeds.
template <class T>
MetaOpResult ObjectState(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    using namespace MetaContainerDetail;
    if (object == nullptr || userData == nullptr)
        return eMetaOpFail;
    DArray<T>& array = *static_cast<DArray<T>*>(object);
    MetaClassDescription* type = MetaClassDescriptionStore<T>::Get();
    MetaOperation op = OperationOf(type, eMetaOpObjectState);
    bool ok = true;
    for (int i = 0; i < array.GetSize(); ++i)
        ok &= Run(op, &array[i], type, userData);
    return ok ? eMetaOpSuccess : eMetaOpFail;
}

} // namespace MetaDArrayDetail

template <class T>
struct MetaClassDescriptionBuilder<DArray<T>> {
    static void Build(MetaClassDescription& description)
    {
        using Array = DArray<T>;
        description.mpVTable = MetaObjectFunctions<Array>::Table();
        MetaMemberList members(description);
        META_MEMBER(members, Array, mSize, 0);
        META_MEMBER(members, Array, mCapacity, 0);
        // Being statics inside a template, these records exist once per T, each pointing at the
        // handlers for that element type. The installed serializer writes its own count, so
        // mCapacity never reaches the stream.
        static MetaOperationRecord sSerialize = {eMetaOpSerialize, &MetaDArrayDetail::Serialize<T>, nullptr};
        static MetaOperationRecord sObjectState = {eMetaOpObjectState, &MetaDArrayDetail::ObjectState<T>, nullptr};
        description.InstallOperation(&sSerialize);
        description.InstallOperation(&sObjectState);
    }
};
