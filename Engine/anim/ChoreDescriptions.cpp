#include "anim/ChoreDescriptions.h"

#include "core/Console.h"
#include "meta/MetaDefaults.h"
#include "meta/MetaStream.h"
#include "meta/MetaTypeRegistry.h"

namespace {

using Loader = DependencyLoader<1>;

// The container named by the stream, read; null (and nothing kept) when the
// name is of no registered type that derives from DCArray<String>.
DCArray<String>* ReadContainer(MetaStream& stream)
{
    MetaClassDescription* symbolType = MetaClassDescriptionStore<Symbol>::Get();
    Symbol typeSymbol;
    Meta::SerializeObject(&typeSymbol, symbolType, stream);
    if (stream.IsFailed())
        return nullptr;
    MetaClassDescription* type = MetaClassDescription::FindBySymbol(typeSymbol);
    void* object = type != nullptr ? type->New() : nullptr;
    if (object == nullptr) {
        ConsoleLog(1) << "DependencyLoader::MetaOperation_Serialize: no type to read the dependencies of \""
                      << stream.GetFullName() << "\" into\n";
        return nullptr;
    }
    Meta::SerializeObject(object, type, stream);
    MetaClassDescription* arrayType = MetaClassDescriptionStore<DCArray<String>>::Get();
    void* names = type->CastToBase(object, arrayType);
    if (names == nullptr) {
        ConsoleLog(1) << "DependencyLoader::MetaOperation_Serialize: \"" << type->GetCleanTypeName()
                      << "\" in \"" << stream.GetFullName() << "\" is not an array of names\n";
        type->Delete(object);
        return nullptr;
    }
    return static_cast<DCArray<String>*>(names);
}

} // namespace

MetaOpResult Meta::MetaOperation_SerializeDependencyLoader(void* object, MetaClassDescription*,
                                                           MetaMemberDescription*, void* userData)
{
    MetaStream* stream = static_cast<MetaStream*>(userData);
    if (object == nullptr || stream == nullptr)
        return eMetaOpFail;
    Loader& loader = *static_cast<Loader*>(object);
    MetaClassDescription* arrayType = MetaClassDescriptionStore<DCArray<String>>::Get();
    if (stream->GetMode() == eMetaStream_Write) {
        char tag = loader.mpResourceNames != nullptr ? '1' : '0';
        stream->WriteBytes(&tag, 1);
        if (tag == '1') {
            Symbol typeSymbol = arrayType->GetDescriptionSymbol();
            Meta::SerializeObject(&typeSymbol, MetaClassDescriptionStore<Symbol>::Get(), *stream);
            Meta::SerializeObject(loader.mpResourceNames, arrayType, *stream);
        }
        return eMetaOpSuccess;
    }
    char tag = '0';
    stream->ReadBytes(&tag, 1);
    if (tag != '1') {
        loader.Clear();
        return eMetaOpSuccess;
    }
    DCArray<String>* names = ReadContainer(*stream);
    loader.Clear();
    loader.mpResourceNames = names;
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

// Its operations 11, 3, 13, 22, 15, 20, 0 and 28 belong to the chore code.
META_DEFINE_BUILDER(Chore)
{
    description.mpExt = "chore";
    description.mpVTable = MetaObjectFunctions<Chore>::Table();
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
}

template struct MetaClassDescriptionStore<Handle<Chore>>;
META_DEFINE_CONTAINER(DCArray<Handle<Chore>>);

META_REGISTER_AT_STARTUP(MetaStartupStep(29), DCArray<Handle<Chore>>);
META_REGISTER_AT_STARTUP(MetaResourceTypeStep(eMetaResource_Chore), Chore);
META_REGISTER_AT_STARTUP(MetaResourceHandleStep(eMetaResource_Chore), Handle<Chore>);

META_DEFINE_BUILDER(DependencyLoader<1>)
{
    description.mFlags |= eMetaFlag_DependencyLoader;
    description.mpVTable = MetaObjectFunctions<Loader>::Table();
    static MetaOperationRecord sSerialize = {eMetaOpSerialize, &Meta::MetaOperation_SerializeDependencyLoader,
                                             nullptr};
    static MetaOperationRecord sRelease = {eMetaOpReserved17, &Meta::MetaOperation_ReleaseDependencyLoader, nullptr};
    description.InstallOperation(&sSerialize);
    description.InstallOperation(&sRelease);
}
