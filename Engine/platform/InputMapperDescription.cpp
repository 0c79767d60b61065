/*
 * Describes the input mapper and its mappings to the meta system, which creates, copies, destroys
 * and serializes them through what is set up here. The mapper's description carries a table of
 * lifetime functions, its serialized members, and two operations that tie an object to its cache
 * record and its name. The startup steps at the end register the mapper as a resource type,
 * together with its handle type.
 */
#include "platform/InputMapperDescription.h"

#include "meta/Handle.h"
#include "meta/HandleObjectInfo.h"
#include "meta/MetaTypeRegistry.h"

#include <new>

namespace {

void* MapperNew()
{
    // Gives null when memory runs out instead of throwing, so a caller has to check the result.
    return new (std::nothrow) InputMapper();
}
void MapperDelete(void* object)
{
    delete static_cast<InputMapper*>(object);
}
void MapperConstruct(void* storage)
{
    ::new (storage) InputMapper();
}
// A copy is another, inactive mapper with the same name and mappings; the
// resolved functions stay with the original.
void MapperCopyConstruct(void* storage, const void* source)
{
    // InputMapper deletes its copy constructor, so the copy starts as a default mapper, in no list
    // and without handlers or a cache record.
    auto* copy = ::new (storage) InputMapper();
    const auto& original = *static_cast<const InputMapper*>(source);
    copy->mName = original.mName;
    copy->mMappedEvents = original.mMappedEvents;
    // The array copy brings the script references along; left in place, the copy would release
    // references that the original still owns. Zero marks them unresolved.
    for (InputMapper::EventMapping& mapping : copy->mMappedEvents)
        mapping.mScriptRef = 0;
}
void MapperDestroy(void* object)
{
    static_cast<InputMapper*>(object)->~InputMapper();
}

// The mapper learns its record, through which activation locks it, and the
// name it was loaded under.
MetaOpResult SetHandleObjectInfo(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    auto* mapper = static_cast<InputMapper*>(object);
    auto* record = static_cast<HandleObjectInfo*>(userData);
    mapper->SetHandleObjectInfo(record);
    // A null record clears the mapper's record but leaves its name as it was.
    if (record != nullptr)
        mapper->mName = record->GetObjectName();
    return eMetaOpSuccess;
}

MetaOpResult SetObjectName(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    if (userData != nullptr)
        static_cast<InputMapper*>(object)->mName = *static_cast<const String*>(userData);
    return eMetaOpSuccess;
}

} // namespace

META_DEFINE_BUILDER(InputMapper)
{
    description.mpExt = "imap";
    static MetaClassDescription::FunctionTable sTable = {&MapperNew,           &MapperDelete,  &MapperConstruct,
                                                         &MapperCopyConstruct, &MapperDestroy, nullptr};
    description.mpVTable = &sTable;
    MetaMemberList members(description);
    META_MEMBER(members, InputMapper, mName, 0);
    META_MEMBER(members, InputMapper, mMappedEvents, 0);
    static MetaOperationRecord sSetHandleObjectInfo = {eMetaOpSetHandleObjectInfo, &SetHandleObjectInfo, nullptr};
    static MetaOperationRecord sSetObjectName = {eMetaOpSetObjectName, &SetObjectName, nullptr};
    description.InstallOperation(&sSetHandleObjectInfo);
    description.InstallOperation(&sSetObjectName);
}

META_DEFINE_BUILDER(InputMapper::EventMapping)
{
    using EventMapping = InputMapper::EventMapping;
    description.mpVTable = MetaObjectFunctions<EventMapping>::Table();
    // The script reference and the callbacks are not listed, so they are not serialized.
    MetaMemberList members(description);
    META_MEMBER(members, EventMapping, mInputCode, eMemberFlag_EnumValue);
    META_MEMBER(members, EventMapping, mEvent, eMemberFlag_EnumValue);
    META_MEMBER(members, EventMapping, mScriptFunction, 0);
    META_MEMBER(members, EventMapping, mControllerIndexOverride, 0);
}

META_DEFINE_CONTAINER(DCArray<InputMapper::EventMapping>);
template struct MetaClassDescriptionStore<Handle<InputMapper>>;

META_REGISTER_AT_STARTUP(MetaResourceTypeStep(eMetaResource_InputMapper), InputMapper);
META_REGISTER_AT_STARTUP(MetaResourceHandleStep(eMetaResource_InputMapper), Handle<InputMapper>);
