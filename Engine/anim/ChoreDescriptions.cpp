/*
 * Describes the chore types to the meta system: which members each has, and which operations
 * replace the defaults. Operations are plain functions that get the object and a userData pointer
 * untyped; each casts userData to what its operation carries, such as a stream, a float or a name.
 * A chore's tracks and roles are not in its member list, so its stream form goes through
 * Chore::Serialize and two other operations visit the parts themselves. The dependency loader
 * lists no members at all, so its own operations do its reading, writing and clearing. The
 * registrations near the end run at start-up.
 */
#include "anim/ChoreDescriptions.h"

#include "core/Console.h"
#include "core/ShownPath.h"
#include "meta/HandleObjectInfo.h"
#include "meta/MetaDefaults.h"
#include "meta/MetaStream.h"
#include "meta/MetaTypeRegistry.h"
#include "meta/ValueTypeDescriptions.h"

namespace {

using Loader = DependencyLoader<1>;

// The container named by the stream, read; null (and nothing kept) when the
// name is of no registered type that derives from DCArray<String>.
DCArray<String>* ReadContainer(MetaStream& stream)
{
    // The stream names the container's type before its contents, so the type has to be looked up
    // and an object created before anything more can be read.
    MetaClassDescription* symbolType = MetaClassDescriptionStore<Symbol>::Get();
    Symbol typeSymbol;
    Meta::SerializeObject(&typeSymbol, symbolType, stream);
    // A symbol from a failed read means nothing, so it is not looked up and no console line blames
    // the type.
    if (stream.IsFailed())
        return nullptr;
    MetaClassDescription* type = MetaClassDescription::FindBySymbol(typeSymbol);
    void* object = type != nullptr ? type->New() : nullptr;
    // Covers both a symbol that matches no registered type and a type that could not create an
    // object.
    if (object == nullptr) {
        ConsoleLog(1) << "DependencyLoader::MetaOperation_Serialize: no type to read the dependencies of \""
                      << ShownPath(stream.GetFullName()) << "\" into\n";
        return nullptr;
    }
    Meta::SerializeObject(object, type, stream);
    MetaClassDescription* arrayType = MetaClassDescriptionStore<DCArray<String>>::Get();
    // The object was created as the named type, which may only derive from DCArray<String>. The
    // cast goes through the description because a plain static_cast from void* would not adjust
    // the address for a base that lies at an offset.
    void* names = type->CastToBase(object, arrayType);
    if (names == nullptr) {
        ConsoleLog(1) << "DependencyLoader::MetaOperation_Serialize: \"" << type->GetCleanTypeName()
                      << "\" in \"" << ShownPath(stream.GetFullName()) << "\" is not an array of names\n";
        // Deleted through the type that created it, since the object is not known to be an array
        // of names.
        type->Delete(object);
        return nullptr;
    }
    // From here the caller owns the container.
    return static_cast<DCArray<String>*>(names);
}

} // namespace

// One function serves both directions: write mode saves the container, and every other mode reads
// one and replaces what the loader held.
MetaOpResult Meta::MetaOperation_SerializeDependencyLoader(void* object, MetaClassDescription*,
                                                           MetaMemberDescription*, void* userData)
{
    MetaStream* stream = static_cast<MetaStream*>(userData);
    if (object == nullptr || stream == nullptr)
        return eMetaOpFail;
    Loader& loader = *static_cast<Loader*>(object);
    MetaClassDescription* arrayType = MetaClassDescriptionStore<DCArray<String>>::Get();
    if (stream->GetMode() == eMetaStream_Write) {
        // The tag is the character '0' or '1', not a number. A loader without a container takes
        // exactly one byte; a container that is present but empty still gets '1', so the two cases
        // stay distinct after reading.
        char tag = loader.mpResourceNames != nullptr ? '1' : '0';
        stream->WriteBytes(&tag, 1);
        if (tag == '1') {
            // The type written is DCArray<String> itself, whatever derived type the container was
            // read as, so the symbol agrees with the array description that writes the contents.
            Symbol typeSymbol = arrayType->GetDescriptionSymbol();
            Meta::SerializeObject(&typeSymbol, MetaClassDescriptionStore<Symbol>::Get(), *stream);
            Meta::SerializeObject(loader.mpResourceNames, arrayType, *stream);
        }
        return eMetaOpSuccess;
    }
    // Preset to '0', so a read that delivers no byte counts as no container.
    char tag = '0';
    stream->ReadBytes(&tag, 1);
    if (tag != '1') {
        loader.Clear();
        return eMetaOpSuccess;
    }
    DCArray<String>* names = ReadContainer(*stream);
    // The old container goes only after the new one has been read, and before the pointer is
    // overwritten, which would otherwise lose it. When ReadContainer returned null the loader ends
    // up empty.
    loader.Clear();
    loader.mpResourceNames = names;
    // The registered function is optional and is called only for a loader that now holds a
    // container, never for an emptied one.
    if (names != nullptr && Loader::GetRegistration() != nullptr)
        Loader::GetRegistration()(loader);
    return eMetaOpSuccess;
}

MetaOpResult Meta::MetaOperation_ReleaseDependencyLoader(void* object, MetaClassDescription*, MetaMemberDescription*,
                                                         void*)
{
    if (object != nullptr)
        static_cast<Loader*>(object)->Clear();
    return eMetaOpSuccess;
}

namespace {

// An unchecked cast. It holds because the functions using it are installed only in the description
// of Chore; they test for null themselves before using the result.
Chore* AsChore(void* object)
{
    return static_cast<Chore*>(object);
}

// A null userData is passed on as well, which clears the chore's link to its handle info.
MetaOpResult ChoreSetHandleObjectInfo(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    if (object != nullptr)
        AsChore(object)->SetHandleObjectInfo(static_cast<HandleObjectInfo*>(userData));
    return eMetaOpSuccess;
}

MetaOpResult ChoreAddToChoreInst(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    // The hook is filled in by the chore instance code. Until then the operation answers that it
    // does not apply, which a caller can tell apart from a chore that was refused.
    if (object == nullptr || Chore::spAddToChoreInst == nullptr)
        return eMetaOpNotApplicable;
    return Chore::spAddToChoreInst(*AsChore(object), userData) ? eMetaOpSuccess : eMetaOpFail;
}

// Copies out the stored length and computes nothing, so after tracks change the answer stays the
// same until SetLength runs.
MetaOpResult ChoreGetLength(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    if (object != nullptr && userData != nullptr)
        *static_cast<float*>(userData) = AsChore(object)->mLength;
    return eMetaOpSuccess;
}

MetaOpResult ChoreLoadDependentResources(void* object, MetaClassDescription*, MetaMemberDescription*, void*)
{
    if (object != nullptr)
        AsChore(object)->LoadDependentResources();
    return eMetaOpSuccess;
}

// The members, then every track and every role (what the default would do
// with arrays the description does not list).
template <MetaOpId kOp, MetaOpResult (*kDefault)(void*, MetaClassDescription*, MetaMemberDescription*, void*)>
MetaOpResult ChoreOverParts(void* object, MetaClassDescription* type, MetaMemberDescription* member, void* userData)
{
    if (object == nullptr)
        return eMetaOpFail;
    // The default handles the listed members first. Its result and those of the parts are not
    // passed on: the operation succeeds whenever there is a chore.
    kDefault(object, type, member, userData);
    Chore& chore = *AsChore(object);
    // Each part is handled under its own description with the same userData, so whatever the
    // operation gathers there covers the chore and its parts together. A chore with 3 tracks and 2
    // roles makes 5 calls after the default.
    for (int32_t i = 0; i < chore.GetNumResources(); ++i)
        Meta::PerformOperation(chore.GetResource(i), MetaClassDescriptionStore<ChoreResource>::Get(), nullptr, kOp,
                               userData);
    for (int32_t i = 0; i < chore.GetNumAgents(); ++i)
        Meta::PerformOperation(chore.GetAgent(i), MetaClassDescriptionStore<ChoreAgent>::Get(), nullptr, kOp,
                               userData);
    return eMetaOpSuccess;
}

// Chore::Serialize returns false for a file it refuses, and that becomes a failed operation here.
MetaOpResult ChoreSerialize(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    if (object == nullptr || userData == nullptr)
        return eMetaOpFail;
    return AsChore(object)->Serialize(*static_cast<MetaStream*>(userData)) ? eMetaOpSuccess : eMetaOpFail;
}

// The name is copied into the chore, so the caller's string need not outlive the call. A null name
// leaves the old one in place.
MetaOpResult ChoreSetObjectName(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    if (object != nullptr && userData != nullptr)
        AsChore(object)->mName = *static_cast<const String*>(userData);
    return eMetaOpSuccess;
}

// A track needs its own record reader and writer because an embedded object may follow the
// members, which a member list alone cannot express.
MetaOpResult TrackSerialize(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    if (object == nullptr || userData == nullptr)
        return eMetaOpFail;
    return static_cast<ChoreResource*>(object)->Serialize(*static_cast<MetaStream*>(userData)) ? eMetaOpSuccess
                                                                                              : eMetaOpFail;
}

} // namespace

META_DEFINE_BUILDER(Chore)
{
    description.mpExt = "chore";
    description.mpVTable = MetaObjectFunctions<Chore>::Table();
    // mResources and mAgents are left out on purpose: a new operation that must reach tracks or
    // roles has to visit them itself, as ChoreOverParts does. Only their counts are listed.
    MetaMemberList members(description);
    META_MEMBER(members, Chore, mName, 0);
    META_MEMBER(members, Chore, mFlags, 0);
    META_MEMBER(members, Chore, mLength, 0);
    META_MEMBER(members, Chore, mNumResources, 0);
    META_MEMBER(members, Chore, mNumAgents, 0);
    META_MEMBER(members, Chore, mEditorProps, 0);
    META_MEMBER(members, Chore, mChoreSceneFile, 0);
    META_MEMBER(members, Chore, mRenderDelay, 0);
    META_MEMBER(members, Chore, mSynchronizedToLocalization, 0);
    META_MEMBER(members, Chore, mDependencies, 0);
    // The records are static because the description is given their addresses, which must stay
    // valid after the builder returns.
    static MetaOperationRecord sHandleInfo = {eMetaOpSetHandleObjectInfo, &ChoreSetHandleObjectInfo, nullptr};
    static MetaOperationRecord sAddToChore = {eMetaOpAddToChoreInst, &ChoreAddToChoreInst, nullptr};
    static MetaOperationRecord sLength = {eMetaOpGetLength, &ChoreGetLength, nullptr};
    static MetaOperationRecord sDependents = {eMetaOpLoadDependentResources, &ChoreLoadDependentResources, nullptr};
    static MetaOperationRecord sState = {eMetaOpObjectState,
                                         &ChoreOverParts<eMetaOpObjectState, &Meta::MetaOperation_ObjectState>,
                                         nullptr};
    static MetaOperationRecord sSerialize = {eMetaOpSerialize, &ChoreSerialize, nullptr};
    static MetaOperationRecord sSetName = {eMetaOpSetObjectName, &ChoreSetObjectName, nullptr};
    static MetaOperationRecord sCollect = {eMetaOpCollectTyped,
                                           &ChoreOverParts<eMetaOpCollectTyped, &Meta::MetaOperation_CollectTyped>,
                                           nullptr};
    for (MetaOperationRecord* record :
         {&sHandleInfo, &sAddToChore, &sLength, &sDependents, &sState, &sSerialize, &sSetName, &sCollect})
        description.InstallOperation(record);
}

META_DEFINE_BUILDER(ChoreResource::Block)
{
    description.mpVTable = MetaObjectFunctions<ChoreResource::Block>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, ChoreResource::Block, mStartTime, 0);
    META_MEMBER(members, ChoreResource::Block, mEndTime, 0);
    META_MEMBER(members, ChoreResource::Block, mbLoopingBlock, 0);
    META_MEMBER(members, ChoreResource::Block, mScale, 0);
    // Selection belongs to the editor, so the member is described but kept out of the stream.
    META_MEMBER(members, ChoreResource::Block, mbSelected, eMemberFlag_NotSerialized);
}

META_DEFINE_CONTAINER(DCArray<ChoreResource::Block>);

META_DEFINE_BUILDER(ChoreResource)
{
    description.mpVTable = MetaObjectFunctions<ChoreResource>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, ChoreResource, mVersion, 0);
    META_MEMBER(members, ChoreResource, mResName, 0);
    META_MEMBER(members, ChoreResource, mResLength, 0);
    META_MEMBER(members, ChoreResource, mPriority, 0);
    META_MEMBER(members, ChoreResource, mFlags, 0);
    META_MEMBER(members, ChoreResource, mResourceGroup, 0);
    META_MEMBER(members, ChoreResource, mhObject, 0);
    META_MEMBER(members, ChoreResource, mControlAnimation, 0);
    META_MEMBER(members, ChoreResource, mBlocks, 0);
    META_MEMBER(members, ChoreResource, mbNoPose, 0);
    META_MEMBER(members, ChoreResource, mbEmbedded, 0);
    META_MEMBER(members, ChoreResource, mbEnabled, 0);
    META_MEMBER(members, ChoreResource, mbIsAgentResource, 0);
    META_MEMBER(members, ChoreResource, mbViewGraphs, 0);
    META_MEMBER(members, ChoreResource, mbViewEmptyGraphs, 0);
    META_MEMBER(members, ChoreResource, mbViewProperties, 0);
    META_MEMBER(members, ChoreResource, mbViewResourceGroups, 0);
    META_MEMBER(members, ChoreResource, mResourceProperties, 0);
    META_MEMBER(members, ChoreResource, mResourceGroupInclude, 0);
    META_MEMBER(members, ChoreResource, mAAStatus, 0x40);
    static MetaOperationRecord sSerialize = {eMetaOpSerialize, &TrackSerialize, nullptr};
    description.InstallOperation(&sSerialize);
}

META_DEFINE_BUILDER(ChoreAgent::Attachment)
{
    description.mpVTable = MetaObjectFunctions<ChoreAgent::Attachment>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, ChoreAgent::Attachment, mbDoAttach, 0);
    META_MEMBER(members, ChoreAgent::Attachment, mAttachTo, 0x1000);
    META_MEMBER(members, ChoreAgent::Attachment, mAttachToNode, 0);
    META_MEMBER(members, ChoreAgent::Attachment, mAttachPos, 0);
    META_MEMBER(members, ChoreAgent::Attachment, mAttachQuat, 0);
    META_MEMBER(members, ChoreAgent::Attachment, mbAttachPreserveWorldPos, 0);
    META_MEMBER(members, ChoreAgent::Attachment, mbLeaveAttachedWhenComplete, 0);
}

META_DEFINE_BUILDER(ActorAgentBinding)
{
    description.mpVTable = MetaObjectFunctions<ActorAgentBinding>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, ActorAgentBinding, mActorName, 0);
    META_MEMBER(members, ActorAgentBinding, mAgentName, 0);
}

META_DEFINE_BUILDER(ChoreAgent)
{
    description.mpVTable = MetaObjectFunctions<ChoreAgent>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, ChoreAgent, mAgentName, 0);
    META_MEMBER(members, ChoreAgent, mFlags, 0);
    META_MEMBER(members, ChoreAgent, mResources, 0);
    META_MEMBER(members, ChoreAgent, mAttachment, 0);
    META_MEMBER(members, ChoreAgent, mAABinding, 0);
    // A role holds track indices and names but no resource handle, so it has nothing to load; the
    // tracks load their own resources.
    static MetaOperationRecord sDependents = {eMetaOpLoadDependentResources, &Meta::MetaOperation_Succeed, nullptr};
    description.InstallOperation(&sDependents);
}

template struct MetaClassDescriptionStore<Handle<Chore>>;
META_DEFINE_CONTAINER(DCArray<Handle<Chore>>);

META_REGISTER_AT_STARTUP(MetaStartupStep(29), DCArray<Handle<Chore>>);
META_REGISTER_AT_STARTUP(MetaResourceTypeStep(eMetaResource_Chore), Chore);
META_REGISTER_AT_STARTUP(MetaResourceHandleStep(eMetaResource_Chore), Handle<Chore>);

META_DEFINE_BUILDER(DependencyLoader<1>)
{
    // The flag marks the type as a dependency loader, so code holding only a description can
    // recognise it.
    description.mFlags |= eMetaFlag_DependencyLoader;
    description.mpVTable = MetaObjectFunctions<Loader>::Table();
    static MetaOperationRecord sSerialize = {eMetaOpSerialize, &Meta::MetaOperation_SerializeDependencyLoader,
                                             nullptr};
    static MetaOperationRecord sRelease = {eMetaOpReserved17, &Meta::MetaOperation_ReleaseDependencyLoader, nullptr};
    description.InstallOperation(&sSerialize);
    description.InstallOperation(&sRelease);
}
