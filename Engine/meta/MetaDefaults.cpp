/*
 * Supplies the fallback behaviour of the meta operations, used for a type that has not installed
 * its own. The walking operations visit an object's members through its description, add the
 * member offset to the object's address and run the member type's own operation or the same
 * default again, so a nested object is handled by recursion. Serialising first checks the stream's
 * version data and then follows a member list cached on the type, which lives in the reflection
 * arena. The userData argument carries a different structure for different operations, and caller
 * and operation must agree on it. The rest covers conversion, collection of typed sub-objects,
 * loading, and plain answers for unsupported operations.
 */
#include "meta/MetaDefaults.h"

#include "core/CRC32.h"
#include "core/Console.h"
#include "core/ShownPath.h"
#include "core/ContainerInterface.h"
#include "core/GlobalHeap.h"
#include "core/LinearHeap.h"
#include "core/Set.h"
#include "meta/EnumBase.h"
#include "meta/MetaClassDescription.h"
#include "meta/MetaDescribe.h"
#include "meta/MetaStream.h"
#include "meta/SerializedVersionInfo.h"

#include <cstring>

namespace {

// Null means there is nothing to call while objects are serialised.
constinit Meta::LoadingServiceFn spServiceWhileLoading = nullptr;

bool IsNotSerialized(const MetaClassDescription* type, const MetaMemberDescription* member)
{
    // Either flag is enough. The member is null for an object that is not part of another one.
    return (type->mFlags & eMetaFlag_NotSerialized) != 0 ||
           (member != nullptr && (member->mFlags & eMemberFlag_NotSerialized) != 0);
}

// The members the default serializer writes: neither the member nor its type
// is flagged as not serialised.
int CountSerializedMembers(MetaClassDescription* type)
{
    // This count sizes the array that GetSerializeList fills, so both loops must apply the same
    // test; a looser test there would write past the end.
    int count = 0;
    for (MetaMemberDescription* m = type->mpFirstMember; m != nullptr; m = m->mpNextMember) {
        MetaClassDescription* memberType = m->GetMemberTypeDescription();
        if (memberType != nullptr && !IsNotSerialized(memberType, m))
            ++count;
    }
    return count;
}

// Null for a type without serialised members, which keeps no list.
MetaSerializeEntry* GetSerializeList(MetaClassDescription* type)
{
    // Once built, the list is not refreshed: a member or serialize operation added to the type
    // afterwards goes unnoticed. A type with nothing to serialise is counted again on each call.
    if (type->mpSerializeAccel != nullptr)
        return type->mpSerializeAccel;
    int count = CountSerializedMembers(type);
    if (count == 0)
        return nullptr;
    // Three members take four entries. The last is the end mark, recognised by its null function;
    // nothing below writes it, so the walk relies on the arena handing out zeroed memory.
    MetaSerializeEntry* list = GetReflectionArena().AllocArray<MetaSerializeEntry>(size_t(count) + 1);
    if (list == nullptr)
        return nullptr;
    int at = 0;
    for (MetaMemberDescription* m = type->mpFirstMember; m != nullptr; m = m->mpNextMember) {
        MetaClassDescription* memberType = m->GetMemberTypeDescription();
        if (memberType == nullptr || IsNotSerialized(memberType, m))
            continue;
        MetaOperation serialize = memberType->GetOperation(eMetaOpSerialize);
        // The fallback is stored here so that a null function can only mean the end of the list.
        list[at].mpSerializeFn = serialize != nullptr ? serialize : &Meta::MetaOperation_Serialize;
        list[at].mpMember = m;
        ++at;
    }
    // Stored only after the entries are filled, so the cache does not hold a partial list.
    type->mpSerializeAccel = list;
    return list;
}

// Data of another layout is never converted: the stream fails.
bool CheckVersion(MetaClassDescription* type, MetaStream& stream)
{
    SerializedVersionInfo* info = type->GetSerializedVersionInfo();
    // Writing cannot mismatch: the type's version info is added to the stream, if it has any, for
    // a later reader to compare with.
    if (stream.GetMode() == eMetaStream_Write) {
        if (info != nullptr)
            stream.AddVersionInfo(*info);
        return true;
    }
    if (stream.IsVersionCurrent())
        return true;
    const MetaStream::ClassEntry* entry = stream.FindVersionEntry(*type);
    if (entry == nullptr) {
        stream.SetFailed();
        ConsoleLog(0) << "(\"" << ShownPath(stream.GetFileName()) << "\") " << "Version information \""
                      << type->GetCleanTypeName() << "\" not found.\n";
        return false;
    }
    // The layout is accepted only when the CRC stored in the stream equals that of the running
    // program's type. A type without version info has nothing to compare and fails as well.
    if (info == nullptr || entry->mVersionCrc != info->mVersionCrc) {
        ConsoleLog(0) << "Need to remap " << ShownPath(stream.GetFullName()) << "\n";
        stream.SetFailed();
        return false;
    }
    return true;
}

MetaOpResult RunOperation(MetaClassDescription* type, MetaOpId id, MetaOperation fallback, void* object,
                          MetaMemberDescription* member, void* userData)
{
    // A record installed with a null function counts as no operation, so the fallback runs for it
    // too. The type must not be null.
    MetaOperation op = type->GetOperation(id);
    if (op == nullptr)
        op = fallback;
    return op(object, type, member, userData);
}

bool IsNoObjectState(const MetaClassDescription* type, const MetaMemberDescription* member)
{
    // The same two-level test as IsNotSerialized, on the flags that leave data out of the object
    // state.
    return (type->mFlags & eMetaFlag_NoObjectState) != 0 ||
           (member != nullptr && (member->mFlags & eMemberFlag_NoObjectState) != 0);
}

// A value of the destination's key or element type made from one of the
// source's; null when that type cannot make objects.
void* ConvertedTemporary(MetaClassDescription* toType, const void* from, MetaClassDescription* fromType)
{
    // The caller owns the temporary and must give it back through the Delete of the same type.
    void* temporary = toType->New();
    if (temporary == nullptr)
        return nullptr;
    MetaConvertFromInfo info{from, fromType};
    RunOperation(toType, eMetaOpConvertFrom, &Meta::MetaOperation_ConvertFrom, temporary, nullptr, &info);
    return temporary;
}

bool ConvertContainer(ContainerInterface* to, ContainerInterface* from)
{
    // Adding to the container being read would make it grow for ever.
    if (to == from)
        return true;
    bool complete = true;
    // Equal types need no conversion and their keys or elements are passed on directly;
    // temporaries are made only where the two descriptions differ.
    MetaClassDescription* toKeyType = to->GetContainerKeyClassDescription();
    MetaClassDescription* fromKeyType = from->GetContainerKeyClassDescription();
    MetaClassDescription* toElementType = to->GetContainerDataClassDescription();
    MetaClassDescription* fromElementType = from->GetContainerDataClassDescription();
    for (int i = 0; i < from->GetSize(); ++i) {
        const void* key = from->GetKey(i);
        void* keyTemporary = nullptr;
        // An unkeyed destination takes no key, whatever the source's.
        if (toKeyType != nullptr && toKeyType != fromKeyType) {
            keyTemporary = ConvertedTemporary(toKeyType, key, fromKeyType);
            key = keyTemporary;
        }
        const void* element = from->GetElement(i);
        void* elementTemporary = nullptr;
        if (toElementType != nullptr && toElementType != fromElementType) {
            elementTemporary = ConvertedTemporary(toElementType, element, fromElementType);
            element = elementTemporary;
        }
        // A type that cannot make the temporary leaves its element out.
        bool missingKey = toKeyType != nullptr && toKeyType != fromKeyType && keyTemporary == nullptr;
        bool missingElement = toElementType != nullptr && toElementType != fromElementType && elementTemporary == nullptr;
        if (missingKey || missingElement)
            complete = false;
        else
            to->AddElement(i, key, element, toElementType);
        // The temporaries end with this pass of the loop, so AddElement must not hold on to the
        // key and element pointers it was given.
        if (elementTemporary != nullptr)
            toElementType->Delete(elementTemporary);
        if (keyTemporary != nullptr)
            toKeyType->Delete(keyTemporary);
    }
    // False does not mean that nothing was added: if one of five elements could not be converted,
    // the other four are in the destination.
    return complete;
}

Set<String>& ReportedMissingOperations()
{
    // Built on the first call, so it is ready even if an operation reports during static
    // initialisation.
    static Set<String> sReported;
    return sReported;
}

} // namespace

// ---- MetaCollectTypedInfo --------------------------------------------------

MetaCollectTypedInfo::MetaCollectTypedInfo(MetaClassDescription* wanted) : mpWanted(wanted), mFlags(0)
{
    // If this allocation fails, mpFound stays null and Append answers false from then on.
    mpFound = static_cast<FoundArray*>(GlobalHeap::Alloc(sizeof(FoundArray)));
    if (mpFound != nullptr)
        *mpFound = FoundArray{0, 0, nullptr};
}

MetaCollectTypedInfo::~MetaCollectTypedInfo()
{
    // Only the pointer array and its header are released; the collected objects belong to whoever
    // owns them.
    if (mpFound != nullptr)
        GlobalHeap::Free(mpFound->mpItems);
    GlobalHeap::Free(mpFound);
}

bool MetaCollectTypedInfo::Append(void* object)
{
    if (mpFound == nullptr)
        return false;
    FoundArray& found = *mpFound;
    if (found.mCount == found.mCapacity) {
        // Capacity goes 0, 8, 16, 32 and so on, so the ninth append allocates sixteen slots and
        // copies eight pointers.
        int32_t capacity = found.mCapacity == 0 ? 8 : found.mCapacity + found.mCapacity;
        if (capacity <= found.mCapacity)
            return false;
        void** items = static_cast<void**>(GlobalHeap::Alloc(size_t(capacity) * sizeof(void*)));
        if (items == nullptr)
            return false;
        if (found.mCount > 0)
            std::memcpy(items, found.mpItems, size_t(found.mCount) * sizeof(void*));
        // The old array is given up only after the copy, so a failed allocation leaves what was
        // collected so far intact.
        GlobalHeap::Free(found.mpItems);
        found.mpItems = items;
        found.mCapacity = capacity;
    }
    found.mpItems[found.mCount++] = object;
    return true;
}

// ---- Defaults --------------------------------------------------------------

void Meta::SetServiceWhileLoadingHook(LoadingServiceFn service)
{
    spServiceWhileLoading = service;
}

MetaOpResult Meta::SerializeObject(void* object, MetaClassDescription* type, MetaStream& stream)
{
    // Makes the same choice as GetSerializeList does for members, but passes no member, so only
    // the type's flags can exclude the object.
    MetaOperation op = type->GetOperation(eMetaOpSerialize);
    if (op == nullptr)
        op = &Meta::MetaOperation_Serialize;
    return op(object, type, nullptr, &stream);
}

MetaOpResult Meta::MetaOperation_Serialize(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                           void* userData)
{
    // Runs before the arguments are checked and again for nested objects that use this default, so
    // the hook is called often during a large load and should be cheap.
    if (spServiceWhileLoading != nullptr)
        spServiceWhileLoading();
    MetaStream* stream = static_cast<MetaStream*>(userData);
    if (type == nullptr || stream == nullptr)
        return eMetaOpFail;
    // Tested before the object pointer, so an excluded type gives "not applicable" even for a null
    // object.
    if (IsNotSerialized(type, member))
        return eMetaOpNotApplicable;
    if (object == nullptr)
        return eMetaOpFail;
    // Must come before the first member: data of another layout would otherwise be read into the
    // object at the wrong places.
    if (!CheckVersion(type, *stream))
        return eMetaOpFail;

    // Writing produces blocks, while reading expects them only if the stream has them; a mismatch
    // would shift the data that follows.
    bool blocks = stream->GetMode() == eMetaStream_Write || stream->ReadsMemberBlocks();
    MetaSerializeEntry* list = GetSerializeList(type);
    for (MetaSerializeEntry* entry = list; entry != nullptr && entry->mpSerializeFn != nullptr; ++entry) {
        MetaMemberDescription* m = entry->mpMember;
        MetaClassDescription* memberType = m->GetMemberTypeDescription();
        // Either the member or its type can opt out of the size block. The type is not null here,
        // since the list leaves out members without one.
        bool blocked =
            blocks && (memberType->mFlags & eMetaFlag_NotBlocked) == 0 && (m->mFlags & eMemberFlag_NotBlocked) == 0;
        if (blocked)
            stream->BeginBlock();
        // The member is passed along so that the nested operation can test its flags as well as
        // those of its type.
        entry->mpSerializeFn(static_cast<char*>(object) + m->mOffset, memberType, m, stream);
        if (blocked)
            stream->EndBlock();
    }
    return eMetaOpSuccess;
}

MetaOpResult Meta::MetaOperation_ObjectState(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                             void* userData)
{
    MetaObjectStateInfo* state = static_cast<MetaObjectStateInfo*>(userData);
    if (object == nullptr || type == nullptr || state == nullptr)
        return eMetaOpFail;
    // Being left out is a success; a failure here would be taken as one by the object that holds
    // this member.
    if (IsNoObjectState(type, member))
        return eMetaOpSuccess;
    if (state->mbLog)
        ConsoleLog(0) << "State\n";

    // A failing member is remembered but does not stop the walk, so the members after it still
    // contribute to the state.
    bool result = true;
    for (MetaMemberDescription* m = type->mpFirstMember; m != nullptr; m = m->mpNextMember) {
        MetaClassDescription* memberType = m->GetMemberTypeDescription();
        if (memberType == nullptr || IsNoObjectState(memberType, m))
            continue;
        if (RunOperation(memberType, eMetaOpObjectState, &MetaOperation_ObjectState,
                         static_cast<char*>(object) + m->mOffset, m, state) == eMetaOpFail)
            result = false;
    }

    // The checksum is only printed here. Changing it is up to the members' own operations, which
    // receive the same state structure.
    if (state->mbLog) {
        ConsoleBase& console = ConsoleLog(0);
        console << "State after - " << type->GetCleanTypeName();
        if (member != nullptr)
            console << ":" << member->mpName;
        console << " - ";
        if (console.mbEnabled)
            console << state->mChecksum;
        console << "\n";
    }
    return result ? eMetaOpSuccess : eMetaOpFail;
}

MetaOpResult Meta::MetaOperation_Equivalence(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                             void* userData)
{
    MetaEquivalenceInfo* info = static_cast<MetaEquivalenceInfo*>(userData);
    if (info == nullptr)
        return eMetaOpFail;
    // The answer goes to mbEqual; the return value only says that the question could be asked, so
    // a null object gives success and "not equal". The comparison is of raw bytes: padding or
    // pointers that differ make two objects unequal even if their values agree.
    info->mbEqual = type != nullptr && object != nullptr && info->mpOther != nullptr &&
                    std::memcmp(object, info->mpOther, type->mClassSize) == 0;
    return eMetaOpSuccess;
}

MetaOpResult Meta::MetaOperation_ConvertFrom(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                             void* userData)
{
    MetaConvertFromInfo* info = static_cast<MetaConvertFromInfo*>(userData);
    if (object == nullptr || type == nullptr || info == nullptr || info->mpFrom == nullptr ||
        info->mpFromObjDescription == nullptr)
        return eMetaOpFail;
    MetaClassDescription* fromType = info->mpFromObjDescription;

    MetaClassDescription* containerType = MetaClassDescriptionStore<ContainerInterface>::Get();
    // CastToBase returns the address of the ContainerInterface part, which need not be the start
    // of the object, so the casts from void* below are valid only on its result. The container
    // path is taken only when both sides have that part.
    void* from = fromType->CastToBase(info->mpFrom, containerType);
    void* to = type->CastToBase(object, containerType);
    if (from != nullptr && to != nullptr) {
        bool complete = ConvertContainer(static_cast<ContainerInterface*>(to), static_cast<ContainerInterface*>(from));
        return complete ? eMetaOpSuccess : eMetaOpFail;
    }

    MetaClassDescription* intType = MetaClassDescriptionStore<int>::Get();
    if (type == intType) {
        // A null result means that the source does not derive from EnumBase, and the remaining
        // pairs are tried. Otherwise the four bytes at the start of the EnumBase part become the
        // int.
        void* enumValue = fromType->CastToBase(info->mpFrom, MetaClassDescriptionStore<EnumBase>::Get());
        if (enumValue != nullptr) {
            std::memcpy(object, enumValue, 4);
            return eMetaOpSuccess;
        }
    }
    if (type == MetaClassDescriptionStore<short>::Get() && fromType == intType) {
        int32_t value;
        // Only the low 16 bits survive: 70000 becomes 4464.
        std::memcpy(&value, info->mpFrom, 4);
        *static_cast<int16_t*>(object) = static_cast<int16_t>(value);
        return eMetaOpSuccess;
    }
    if (type == MetaClassDescriptionStore<Long32>::Get() && fromType == intType) {
        std::memcpy(object, info->mpFrom, 4);
        return eMetaOpSuccess;
    }
    // Other pairs fail, even int from int. ConvertContainer does not depend on that case, because
    // it converts only between differing types.
    return eMetaOpFail;
}

MetaOpResult Meta::MetaOperation_CollectTyped(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                              void* userData)
{
    MetaCollectTypedInfo* info = static_cast<MetaCollectTypedInfo*>(userData);
    if (type == nullptr || info == nullptr)
        return eMetaOpFail;
    // A match ends the descent, so an object of the wanted type nested inside another one is not
    // collected separately.
    if (type == info->mpWanted)
        return info->Append(object) ? eMetaOpSuccess : eMetaOpFail;
    // Derived types count only with this flag, which the constructor leaves clear. The address of
    // the base part is stored, so the collected pointers can be used as the wanted type.
    if ((info->mFlags & MetaCollectTypedInfo::eCollectDerived) != 0 && type->IsDerivedFrom(info->mpWanted))
        return info->Append(type->CastToBase(object, info->mpWanted)) ? eMetaOpSuccess : eMetaOpFail;
    return PerformOperationOnMembers(object, type, member, eMetaOpCollectTyped, &MetaOperation_CollectTyped, userData)
               ? eMetaOpSuccess
               : eMetaOpFail;
}

MetaOpResult Meta::MetaOperation_ClearObjIDs(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                             void* userData)
{
    // Clears nothing by itself: it only passes the request down to the members, where a type that
    // holds such IDs has to do the work in its own operation.
    return PerformOperationOnMembers(object, type, member, eMetaOpClearObjIDs, &MetaOperation_ClearObjIDs, userData)
               ? eMetaOpSuccess
               : eMetaOpFail;
}

MetaOpResult Meta::MetaOperation_Load(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                      void* userData)
{
    MetaLoadInfo* info = static_cast<MetaLoadInfo*>(userData);
    if (type == nullptr || info == nullptr)
        return eMetaOpFail;
    // Reset before opening, so a failed open leaves no stale object or loaded mark from an earlier
    // use of the structure.
    info->mpObject = nullptr;
    info->mbLoaded = false;

    MetaStream stream;
    if (stream.Open(info->mName, eMetaStream_Read, 0)) {
        // Taken after Open, so mBytes counts only what serialising consumed: from position 40 to
        // 140 it is 100. The end position has to be read before Close.
        int start = stream.GetPosition();
        // The object passed to this operation is not used. The new one is handed over in mpObject,
        // and nothing here deletes it, even after a failed read.
        info->mpObject = type->New();
        if (info->mpObject != nullptr)
            RunOperation(type, eMetaOpSerialize, &MetaOperation_Serialize, info->mpObject, nullptr, &stream);
        info->mBytes = static_cast<uint32_t>(stream.GetPosition() - start);
        stream.Close();
        info->mbLoaded = true;
    }
    // Failure is read from the stream, where CheckVersion marks a missing or different version.
    return stream.IsFailed() ? eMetaOpFail : eMetaOpSuccess;
}

MetaOpResult Meta::MetaOperation_Comparison(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                            void* userData)
{
    // The type name is part of the text, and the text is the key of the report set, so the message
    // appears once for a type, not once for a comparison.
    String message = String("Need to implement MetaOperation_Comparison for \"") +
                     (type != nullptr ? type->GetCleanTypeName() : String()) + "\"";
    if (FirstReportOfMissingOperation(message))
        ConsoleLog(0) << message << "\n";
    return eMetaOpFail;
}

bool Meta::FirstReportOfMissingOperation(const String& message)
{
    // The second part of the insert result is true only if the text was not in the set yet.
    return ReportedMissingOperations().insert(message).second;
}

// After this, a message that was already shown is logged once more at its next occurrence.
void Meta::ForgetReportsOfMissingOperations() { ReportedMissingOperations().clear(); }

MetaOpResult Meta::MetaOperation_GetObjectName(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                               void* userData)
{
    // A general name is written although the result is a failure, so a caller that ignores the
    // result still has text to show.
    if (userData != nullptr)
        *static_cast<String*>(userData) = "Z4 Object";
    return eMetaOpFail;
}

// The arguments are not looked at, so null is acceptable for all four.
MetaOpResult Meta::MetaOperation_Succeed(void*, MetaClassDescription*, MetaMemberDescription*, void*)
{
    return eMetaOpSuccess;
}

MetaOpResult Meta::MetaOperation_ToStringUnsupported(void*, MetaClassDescription*, MetaMemberDescription*, void*)
{
    return eMetaOpFail;
}

MetaOpResult Meta::MetaOperation_FromStringUnsupported(void*, MetaClassDescription*, MetaMemberDescription*, void*)
{
    return eMetaOpFail;
}

MetaOpResult Meta::MetaOperation_AddToChoreInstUnsupported(void*, MetaClassDescription*, MetaMemberDescription*, void*)
{
    return eMetaOpFail;
}

MetaOpResult Meta::MetaOperation_CreateAnimMixerUnsupported(void*, MetaClassDescription*, MetaMemberDescription*,
                                                            void*)
{
    return eMetaOpFail;
}

MetaOpResult Meta::MetaOperation_LoadDependentResourcesNone(void*, MetaClassDescription*, MetaMemberDescription*,
                                                            void*)
{
    // Differs from both success and failure: the type simply has no dependent resources to load.
    return eMetaOpNotApplicable;
}
