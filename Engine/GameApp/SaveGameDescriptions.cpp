#include "GameApp/SaveGameDescriptions.h"

#include "meta/MetaOperation.h"
#include "meta/MetaTypeRegistry.h"

namespace {

// The default member pass; a save is read as far as it goes, and the caller
// judges the stream's state.
MetaOpResult SerializeSaveGame(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                               void* userData)
{
    MetaOperation serialize = Meta::GetDefaultOperation(eMetaOpSerialize);
    if (serialize != nullptr)
        serialize(object, type, member, userData);
    return eMetaOpSuccess;
}

} // namespace

// Read and written by the default serializer in member order; the applied
// flag after mAttachedToNode is not described.
META_DEFINE_BUILDER(SaveGame::AgentInfo)
{
    using AgentInfo = SaveGame::AgentInfo;
    description.mpVTable = MetaObjectFunctions<AgentInfo>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, AgentInfo, mAgentName, 0);
    META_MEMBER(members, AgentInfo, mPosition, 0);
    META_MEMBER(members, AgentInfo, mQuaternion, 0);
    META_MEMBER(members, AgentInfo, mbAttached, 0);
    META_MEMBER(members, AgentInfo, mAttachedToAgent, 0);
    META_MEMBER(members, AgentInfo, mAttachedToNode, 0);
}

META_DEFINE_CONTAINER(DCArray<SaveGame::AgentInfo>);

META_DEFINE_BUILDER(SaveGame)
{
    description.mpExt = "save";
    description.mpVTable = MetaObjectFunctions<SaveGame>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, SaveGame, mLuaDoFile, 0);
    META_MEMBER(members, SaveGame, mAgentInfo, 0);
    META_MEMBER(members, SaveGame, mRuntimePropNames, 0);
    META_MEMBER(members, SaveGame, mAdditionalPropNames, 0);
    static MetaOperationRecord sSerialize = {eMetaOpSerialize, &SerializeSaveGame, nullptr};
    description.InstallOperation(&sSerialize);
}

META_REGISTER_AT_STARTUP(MetaResourceTypeStep(eMetaResource_SaveGame), SaveGame);
META_REGISTER_AT_STARTUP(MetaResourceHandleStep(eMetaResource_SaveGame), Handle<SaveGame>);
