#include "GameApp/SaveGameDescriptions.h"

// Read and written by the default serializer in member order; the byte after
// mAttachedToNode is not described.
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
