// The system, render, engine, install, online, platform and resource modules: every
// name their documents list is a C function of that module in a fresh state.
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptManager.h"
#include "support/ConsoleCapture.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct Module {
    const char* mpName;
    const ScriptFunctionGroup* mpGroup;
    std::vector<const char*> mNames;
};

const std::vector<Module>& Modules()
{
    static const std::vector<Module> modules = {
        {"SystemScriptFunctions",
         &gSystemScriptFunctions,
         {"RegistryGetValue", "RegistrySetValue", "GetInstallPath", "Execute", "VTRSendTracking", "Print",
          "LoadScript", "DoString", "ScriptManagerGetCurrentScriptName", "ScriptManagerSetCurrentScriptName",
          "ScriptEnumSetValues", "TypeName", "IsScriptObject", "ValidateZ4Object", "RegisterShutdownCallback",
          "GetTextFileContents", "GetPreferences", "UpdateUsagePrefs", "NoteAddCategory", "SetSubProject",
          "GetExecutable", "ProjectSetID", "RegionGetGeo", "RegionGetLocale", "DeviceToViewport",
          "ViewportToDevice", "GetViewportDimensions", "GetDeviceDimensions", "SystemHUDSetBGTexture", "ToolModeSet",
          "ToolModeGet"}},
        {"RenderScriptFunctions",
         &gRenderScriptFunctions,
         {"Render", "RenderReset", "RenderSetRebootTexture", "RenderFullscreenTexture", "RenderEnable", "RenderDelay",
          "RenderIsRendering", "RenderLightmaps", "RenderGetQualityLevel", "RenderSetQualityLevel", "ScreenShot",
          "RenderSetScreenSize", "TestResolution", "RenderGetDisplayResolutions", "RenderGetQualityLevels",
          "RenderGetCurQualityLevel", "RenderUseLightsRadiusForDistances", "RenderSetCurQualityLevel",
          "RenderSetIphoneEmulation", "ResetShaderEmulation", "RenderSetAgentSelectableAE",
          "RenderSetSelectDimAmountAE", "RenderForce_16_by_9_AspectRatio", "RenderGetScreenResolution",
          "RenderGetAspectRatio", "RenderSetAspectRatio", "RenderSetFXToonRenderingQuality",
          "RenderSetFXShadowsRenderingQuality", "RenderAfterEffectsOnOff"}},
        {"EngineScriptFunctions",
         &gEngineScriptFunctions,
         {"EngineGetFrameNumber", "EngineFlushCache", "EngineAddOnAgentSetupCallback"}},
        {"InstallScriptFunctions",
         &gInstallScriptFunctions,
         {"InstallGetPath", "InstallGetLanguage", "InstallGetManual", "InstallGetReadme", "InstallGetRegistration",
          "InstallGetUninstaller"}},
        {"OnlineScriptFunctions",
         &gOnlineScriptFunctions,
         {"SetMessagesWhileLoading", "SetContentName", "SetContentSize", "StorageDeviceErrorOnRemoval",
          "ShowStorageDeviceSelectionUI", "ShowGamerCardUI", "ShowSignInUI", "SetNotifyPositionUI",
          "WriteGamerPicture", "InputSetJoystickDeadzone", "UpdateStatsAndWait", "UpdateAchievementsAndWait",
          "UpdateProfileAndWait", "UpdateFriendsAndWait", "IsStorageSelected", "IsUserSignedIn", "GetPrefsLoaded",
          "IsUserOnline", "IsSaveGameCorrupt", "IsSystemUIShowing", "GameRelaunched", "ShowSystemMessageUI",
          "GetConnectionStatus", "GetCurrentUserXUID", "GetStats", "GetStatsMeta", "GetProfile", "GetFriends",
          "ShowAchievementsUI", "StartPlayingGame", "StopPlayingGame", "GetAchievements", "ShowMarketplaceUI",
          "SetRichPresenceGameState", "WriteAchievement", "UpdateStatInt64", "InputEnableJoystick",
          "InputIsJoystickEnabled", "InputSetCursorLimits"}},
        {"PlatformScriptFunctions",
         &gPlatformScriptFunctions,
         {"StartExternalPlatforms", "PlatformResetStatsAndAchievements", "IsRunningFromPack",
          "PlatformIsUserSpaceAvailable", "PlatformCanOpenURL", "PlatformGetLaunchURL", "PlatformRatingSetStrings",
          "PlatformRatingSetParameters", "PlatformRatingEventNotify", "PlatformUpdateNotification",
          "PlatformOpenAchievementUI", "PlatformOpenAchivementUI", "PlatformGetAchievements",
          "PlatformRequestSignIn", "PlatformGlobalData_Set", "PlatformGlobalData_Get", "PlatformSetUserContext",
          "PlatformUnlockAchievement", "PlatformSetStat", "PlatformOpenStore", "PlatformOpenURL"}},
        {"ResourceScriptFunctions",
         &gResourceScriptFunctions,
         {"Load", "PreLoad", "Unload", "UnloadAll", "Save", "SavePrefs", "Revert", "Create", "ResourceExists",
          "ResourceDelete", "ResourcePurge", "ResourcePurgeToCeiling", "ResourcePurgeUnreferencedObjects",
          "ResourceSetNonPurgable", "ResourceGetName", "ResourceSaveManifest", "ResourceLoadManifest",
          "ResourceSetLoadingCall", "ResourceGetLoadingCall"}},
    };
    return modules;
}

lua_CFunction FindInGroup(const ScriptFunctionGroup& group, const char* name)
{
    for (const ScriptFunctionNode* node = group.mpHead; node != nullptr; node = node->mpNext)
        if (std::strcmp(node->mpName, name) == 0)
            return node->mpFunction;
    return nullptr;
}

TEST(ScriptEngineModules, EveryListedNameIsACFunctionOfItsModule)
{
    ConsoleCaptureBase capture;
    ScriptManager::Initialize();
    lua_State* L = ScriptManager::GetState();
    ASSERT_NE(L, nullptr);
    for (const Module& module : Modules()) {
        for (const char* name : module.mNames) {
            const lua_CFunction function = FindInGroup(*module.mpGroup, name);
            EXPECT_NE(function, nullptr) << name << " is not in " << module.mpName;
            lua_getglobal(L, name);
            EXPECT_TRUE(lua_iscfunction(L, -1)) << name;
            EXPECT_EQ(lua_tocfunction(L, -1), function) << name;
            lua_pop(L, 1);
        }
    }
    ScriptManager::Shutdown();
}

// Print and Load are the engine's, beside the standard print and load.
TEST(ScriptEngineModules, StandardGlobalsStayDistinct)
{
    ConsoleCaptureBase capture;
    ScriptManager::Initialize();
    lua_State* L = ScriptManager::GetState();
    ASSERT_NE(L, nullptr);
    for (const auto& [engine, standard] : {std::pair{"Print", "print"}, std::pair{"Load", "load"}}) {
        lua_getglobal(L, engine);
        lua_getglobal(L, standard);
        EXPECT_FALSE(lua_rawequal(L, -1, -2)) << engine;
        EXPECT_TRUE(lua_isfunction(L, -1)) << standard;
        lua_pop(L, 2);
    }
    ScriptManager::Shutdown();
}

} // namespace
