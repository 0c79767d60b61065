// SaveGame: the record a save file holds: the script to run on restore, every
// agent's placement, and the names of the property sets saved with it.
#pragma once

#include "core/DCArray.h"
#include "core/Quaternion.h"
#include "core/Set.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "core/Vector.h"

#include <cstdint>

class SaveGame {
public:
    // One agent's placement.
    struct AgentInfo {
        String mAgentName;
        Vector3 mPosition;
        Quaternion mQuaternion;
        bool mbAttached = false;
        String mAttachedToAgent;
        Symbol mAttachedToNode;
        // Not reflected; kept with copies.
        uint8_t mExtra = 0;
    };

    String mLuaDoFile;
    DCArray<AgentInfo> mAgentInfo;
    Set<String> mRuntimePropNames;
    Set<String> mAdditionalPropNames;
};
