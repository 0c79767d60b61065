// The navigation camera's mode, registered as "NavCam::EnumMode": how the
// camera places itself each frame. It stands on its own so that property
// sets and scripts can hold a mode before any camera exists; the camera class
// takes it in as its EnumMode (using EnumMode = NavCamEnumMode).
#pragma once

#include "meta/EnumBase.h"
#include "meta/MetaDescribe.h"

#include <cstdint>

struct NavCamEnumMode : EnumBase {
    enum : int32_t {
        eNone = 1,
        eLookAt = 2,
        eOrbit = 3,
        eAnimation_Track = 4,
        eAnimation_Time = 5,
        eAnimation_Pos_ProceduralLookAt = 6,
        eScenePosition = 7,
        eDynamicConversationCamera = 8,
    };

    int32_t mVal = 0;
};

META_TYPE_NAME(NavCamEnumMode, "struct NavCam::EnumMode");
META_DECLARE_BUILDER(NavCamEnumMode);
