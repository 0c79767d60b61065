/*
 * Builds the meta descriptions of the two input records, giving each its function table and its
 * members, and instantiates the description stores and containers around them.
 */
#include "platform/InputDescriptions.h"

META_DEFINE_BUILDER(InputMapper::RawEvent)
{
    using RawEvent = InputMapper::RawEvent;
    description.mpVTable = MetaObjectFunctions<RawEvent>::Table();
    MetaMemberList members(description);
    // Enumerations whose value names are not listed.
    META_MEMBER(members, RawEvent, mKey, eMemberFlag_EnumValue);
    META_MEMBER(members, RawEvent, mType, eMemberFlag_EnumValue);
    META_MEMBER(members, RawEvent, mX, 0);
    META_MEMBER(members, RawEvent, mY, 0);
    META_MEMBER(members, RawEvent, mController, 0);
    // Of the fields that QueueEvent fills in, mpAgent alone has no entry, so code that walks this
    // member list does not see the agent.
    META_MEMBER(members, RawEvent, mIMAPFilter, 0);
}

META_DEFINE_BUILDER(PlatformInputMapper::EventMapping)
{
    using EventMapping = PlatformInputMapper::EventMapping;
    description.mpVTable = MetaPlainValueFunctions<EventMapping>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, EventMapping, mPlatformInputCode, 0);
    META_MEMBER(members, EventMapping, mInputCode, 0);
}

// Explicit instantiation emits the members of these stores here.
template struct MetaClassDescriptionStore<InputMapper*>;
template struct MetaClassDescriptionStore<DArray<InputMapper*>>;

META_DEFINE_CONTAINER(DCArray<InputMapper::RawEvent>);
META_DEFINE_CONTAINER(DCArray<PlatformInputMapper::EventMapping>);
