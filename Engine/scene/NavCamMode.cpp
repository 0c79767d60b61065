/*
 * Describes NavCamEnumMode to the meta system by pairing a name with each mode value, and
 * registers that description in a fixed startup step.
 */
#include "scene/NavCamMode.h"

#include "meta/MetaEnumClass.h"
#include "meta/MetaTypeRegistry.h"

META_DEFINE_BUILDER(NavCamEnumMode)
{
    // No entry covers 0, which a default-constructed mode holds; the named values start at eNone,
    // 1.
    static const MetaEnumName kNames[] = {
        {"eNone", NavCamEnumMode::eNone},
        {"eLookAt", NavCamEnumMode::eLookAt},
        {"eOrbit", NavCamEnumMode::eOrbit},
        {"eAnimation_Track", NavCamEnumMode::eAnimation_Track},
        {"eAnimation_Time", NavCamEnumMode::eAnimation_Time},
        {"eAnimation_Pos_ProceduralLookAt", NavCamEnumMode::eAnimation_Pos_ProceduralLookAt},
        {"eScenePosition", NavCamEnumMode::eScenePosition},
        {"eDynamicConversationCamera", NavCamEnumMode::eDynamicConversationCamera},
    };
    MetaDescribeEnumClass<NavCamEnumMode>(description, kNames);
}

META_REGISTER_AT_STARTUP(MetaStartupStep(94), NavCamEnumMode);
