// The script module registry as a whole: the 47 modules in the order they
// are registered, each with its functions in registration order. A module's
// list runs from its last registered function, and the host installs the
// modules in the reverse of registration order, so the whole installation
// runs in exactly the reverse of registration order.
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptManager.h"
#include "support/ConsoleCapture.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <set>
#include <string>
#include <vector>

namespace ScriptModuleRegistryTest {

struct RegisteredModule {
    const char* mpName;
    const ScriptFunctionGroup* mpGroup;
    std::vector<const char*> mFunctions;
};

// Registration order, modules and functions alike.
const std::vector<RegisteredModule>& RegisteredModules()
{
    static const std::vector<RegisteredModule> sModules = {
        {"OnlineScriptFunctions",
         &gOnlineScriptFunctions,
         {"StartPlayingGame", "StopPlayingGame", "SetMessagesWhileLoading", "IsStorageSelected", "IsUserSignedIn",
          "IsUserOnline", "GetConnectionStatus", "SetContentName", "SetContentSize", "GetCurrentUserXUID",
          "StorageDeviceErrorOnRemoval", "IsSaveGameCorrupt", "IsSystemUIShowing", "GetPrefsLoaded",
          "ShowStorageDeviceSelectionUI", "ShowAchievementsUI", "ShowMarketplaceUI", "ShowGamerCardUI",
          "ShowSignInUI", "GameRelaunched", "SetRichPresenceGameState", "SetNotifyPositionUI", "WriteAchievement",
          "WriteGamerPicture", "InputEnableJoystick", "InputIsJoystickEnabled", "InputSetJoystickDeadzone",
          "InputSetCursorLimits", "UpdateStatsAndWait", "GetStats", "GetStatsMeta", "UpdateStatInt64",
          "UpdateAchievementsAndWait", "GetAchievements", "UpdateProfileAndWait", "GetProfile",
          "UpdateFriendsAndWait", "GetFriends", "ShowSystemMessageUI"}},
        {"HttpScriptFunctions",
         &gHttpScriptFunctions,
         {"HttpGetAndWait", "HttpParseJson"}},
        {"SyncFsScriptFunctions",
         &gSyncFsScriptFunctions,
         {"SyncFsRefresh", "SyncFsErase"}},
        {"StringScriptFunctions",
         &gStringScriptFunctions,
         {"StringPath", "StringFilename", "SymbolStringCompare", "SymbolCompare"}},
        {"IdleScriptFunctions",
         &gIdleScriptFunctions,
         {"IdleGetSlotDefaults", "IdleSetSlotDefaultsBasePriority", "IdleSetSlotDefaultsFriendlyName",
          "IdleSetSlotDefaultsTransitionStyle", "IdleSetSlotDefaultsTransitionTime"}},
        {"DlgScriptFunctions",
         &gDlgScriptFunctions,
         {"DlgAddCallbackChoicesAvailable", "DlgClearRuntimeState", "DlgAddCallbackChoicesChanged", "DlgSetTrace",
          "DlgAddCallbackDialogBegin", "DlgAddCallbackDialogEnd", "DlgSetCallbackNodeBegin", "DlgSetCallbackNodeEnd",
          "DlgEnable20System", "DlgIs20SystemEnabled", "DlgSetScriptNodeBlockingDefault", "DlgGetChoices",
          "DlgSelectChoice", "DlgGetNodeName", "DlgIsObjVisible", "DlgRun", "DlgGetCurPlaybackController",
          "DlgRunAndWait", "DlgWait", "DlgIsRunning", "DlgStop", "DlgPause", "DlgResume", "DlgStopAfterNodeCompletes",
          "DlgGetObjUserPropsValue", "DlgChoiceLeadsToUnplayedNode", "DlgObjectLeadsToUnplayedNode",
          "DlgEvaluateToNode", "DlgGetTextNodeText", "DlgGetExchangeNodeSpeakers", "DlgCollectNodesOfType",
          "DlgGetExchangeNodeSpeakerNames", "DlgNodeGetNextNode", "DlgGetChainHeadNodes",
          "DlgSetExchangeChoreAgentRemap", "DlgClearExchangeChoreAgentRemap",
          "DlgSetBehaviorAllowEndlessLangAliasChain", "DlgAddNode", "DlgSetJumpData", "DlgSetChore",
          "DlgNodeSetBoolRuleVisibility", "DlgNodeSetIntRuleVisibility", "DlgNodeSetFloatRuleVisibility",
          "DlgSetNodeName", "DlgSetScriptText", "DlgAddExchangeText", "DlgSetTimeCondition", "DlgSetSequenceNodeData",
          "DlgInsertNode", "DlgTextNodeSetText", "DlgSetObjUserPropsValue"}},
        {"SaveLoadScriptFunctions",
         &gSaveLoadScriptFunctions,
         {"SaveLoadPreSave", "SaveLoadPostSave", "SaveLoadRemoveUserFiles", "SaveLoadHasAvailableSpace",
          "SaveLoadCreateBanner", "SaveGame", "SaveGameIncremental", "LoadGame", "NewGame", "CacheSaveGameImage",
          "GetSaveGameImage", "SaveLoadClearRuntimeProperties", "SaveLoadGetRuntimeProperties",
          "SaveLoadSetSaveDisplayName", "SaveLoadGetSystemWriteOpUnderwayMessage"}},
        {"LocalizationScriptFunctions",
         &gLocalizationScriptFunctions,
         {"LocalizationGetAll", "LocalizationGetEnabled", "LocalizationSetEnabled", "LocalizationClearAll"}},
        {"PlatformScriptFunctions",
         &gPlatformScriptFunctions,
         {"PlatformGlobalData_Set", "StartExternalPlatforms", "PlatformResetStatsAndAchievements",
          "PlatformGlobalData_Get", "PlatformSetUserContext", "PlatformUnlockAchievement", "PlatformSetStat",
          "PlatformGetAchievements", "PlatformOpenAchievementUI", "PlatformOpenAchivementUI", "PlatformOpenStore",
          "IsRunningFromPack", "PlatformRequestSignIn", "PlatformIsUserSpaceAvailable", "PlatformOpenURL",
          "PlatformCanOpenURL", "PlatformGetLaunchURL", "PlatformRatingSetStrings", "PlatformRatingSetParameters",
          "PlatformRatingEventNotify", "PlatformUpdateNotification"}},
        {"PhysicsScriptFunctions",
         &gPhysicsScriptFunctions,
         {"PhysicsSetDoneMovingCallback", "PhysicsMoveAgentToByTime", "PhysicsMoveAgentToBySpeed",
          "PhysicsMoveAgentThroughByTime", "PhysicsMoveAgentThroughBySpeed", "PhysicsMoveAgent",
          "PhysicsStopMovingAgent", "PhysicsStopAllMovingAgents", "PhysicsGetMovingAgentPos"}},
        {"EngineScriptFunctions",
         &gEngineScriptFunctions,
         {"EngineAddOnAgentSetupCallback", "EngineGetFrameNumber", "EngineFlushCache"}},
        {"InstallScriptFunctions",
         &gInstallScriptFunctions,
         {"InstallGetPath", "InstallGetLanguage", "InstallGetManual", "InstallGetReadme", "InstallGetRegistration",
          "InstallGetUninstaller"}},
        {"MathScriptFunctions",
         &gMathScriptFunctions,
         {"MathRayAgentIntersect", "MathPointLineDistance", "MathRayPlaneIntersect", "MathDoRayAndPlaneIntersect",
          "MathRotateAroundAxis", "MathGetEulars", "Quaternion", "QuaternionGetEuler", "QuaternionGetForward",
          "QuaternionSlerp", "QuaternionComposite", "Vector", "VectorSet", "VectorIsFinite", "VectorGetPitchDelta",
          "VectorGetYawDelta", "VectorGetRollDelta", "VectorCompare", "VectorProject", "VectorSubtract",
          "VectorSubtractInPlace", "VectorCross", "VectorCrossInPlace", "VectorDot", "VectorDistance",
          "VectorDistanceSq", "VectorLength", "VectorLengthSq", "VectorAdd", "VectorAddInPlace", "VectorClamp",
          "VectorClampInPlace", "VectorScale", "VectorScaleInPlace", "VectorNegate", "VectorNegateInPlace",
          "VectorNormalize", "VectorNormalizeInPlace", "VectorSetLength", "VectorSetLengthInPlace"}},
        {"SqlScriptFunctions",
         &gSqlScriptFunctions,
         {"SQLConnect", "SQLDisconnect", "SQLSetProjectName", "SQLSetLanguage"}},
        {"DebugScriptFunctions",
         &gDebugScriptFunctions,
         {"Trace", "BreakIntoDebugger", "ValidateMemory", "TrackZ4Object", "DisableStats"}},
        {"DictionaryScriptFunctions",
         &gDictionaryScriptFunctions,
         {"DictionaryLoad", "DictionaryMatch", "DictionaryMatchSubString"}},
        {"PhotoScriptFunctions",
         &gPhotoScriptFunctions,
         {"Photo_IsSlotUsed", "Photo_CapturePhoto", "Photo_IsPhotoReady", "Photo_SavePhotos", "Photo_LoadPhotos",
          "Photo_GetPhotoTexture", "TextureGetMipMapping", "TextureSetMipMapping", "TextureSetFiltering",
          "TextureGetPixel", "TextureTestCollision", "TextureTestCollision2"}},
        {"PathScriptFunctions",
         &gPathScriptFunctions,
         {"PathAgentTo", "PathAgentToAndWait", "PathAgentWait", "PathAgentFacePos", "PathAgentFaceAgent",
          "PathAgentMatchAgent", "PathAgentFaceCamera", "PathAgentIsPathing", "PathAgentStop",
          "PathAgentGetSpeedScale", "PathAgentSetSpeedScale", "PathAgentGetUsePosition", "PathAgentSetMaxPathLength",
          "PathAgentGetWalkBoxes", "PathAgentDoesPathReachDestination", "PathAgentIsBlocked",
          "PathAgentGetPathDistanceRemaining"}},
        {"RulesScriptFunctions",
         &gRulesScriptFunctions,
         {"RulesSetActive", "RulesExecute", "RuleExecute", "RuleTestCondition", "RulePerformActions", "RulesEdit",
          "RulesAddAgentSelectionFilter"}},
        {"GameLogicScriptFunctions",
         &gGameLogicScriptFunctions,
         {"GameLogicSet", "GameLogicSetAgent", "GameLogicGet", "GameLogicClear", "GameLogicSetChangedCallback"}},
        {"MeshScriptFunctions",
         &gMeshScriptFunctions,
         {"MeshGetVertCount", "MeshGetAlphaMode", "MeshSetAlphaMode", "MeshSetDiffuseTexture", "MeshGetDiffuseTexture"}},
        {"ContainerScriptFunctions",
         &gContainerScriptFunctions,
         {"ContainerGetNumElements", "ContainerGetElement", "ContainerGetElementName", "ContainerClear",
          "ContainerInsertElement", "ContainerRemoveElement", "ContainerSetElement"}},
        {"SubtitleScriptFunctions",
         &gSubtitleScriptFunctions,
         {"SubtitleSetBeginSequenceCallback", "SubtitleSetEndSequenceCallback", "SubtitleSetCreateCallback",
          "SubtitleSetDestroyCallback", "SubtitleGetPrefix", "SubtitleGetTextComments", "SubtitleGetText",
          "SubtitleBindDisplayAgent", "SubtitleUnbindDisplayAgent", "SubtitleGetDlgInstanceID",
          "SubtitleAdvanceToEnd", "AdvanceActiveSubtitles", "SubtitleGetContribution", "SubtitleGetController",
          "SubtitleGetLength", "SubtitleGetAgentName"}},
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
        {"WalkBoxesScriptFunctions",
         &gWalkBoxesScriptFunctions,
         {"WalkBoxesGetClickPos", "WalkBoxesPosOnWalkBoxes", "WalkBoxesEnableAll", "WalkBoxesDisableTri",
          "WalkBoxesDisableAreaAroundAgent", "WalkBoxesEnableAreaAroundAgent", "WalkBoxesValidatePosition",
          "WalkBoxesSetVertexPos"}},
        {"ThreadScriptFunctions",
         &gThreadScriptFunctions,
         {"ThreadStart", "GetNumExecutingThreads", "GetCurrentThread", "Yield", "Sleep", "ThreadSleep", "ThreadWake",
          "ThreadSleepAll", "ThreadWakeAll", "ThreadKill", "ThreadIsRunning", "ThreadIsSleeping", "ThreadAllowSleep"}},
        {"TextScriptFunctions",
         &gTextScriptFunctions,
         {"TextRenderEmptyChars", "TextGet", "TextSet", "TextEnableBackground", "TextGetBackgroundColor",
          "TextSetBackgroundColor", "TextSetColor", "TextSetFont", "TextSetKerning", "TextGetMinWidth",
          "TextSetMinWidth", "TextSetScale", "TextSetWidth", "TextGetNumPages", "TextGetCurPage", "TextSetCurPage",
          "TextAdvancePage", "TextGetHeight", "TextGetWidth", "TextSetPlaybackController",
          "TextCreatePlaybackController", "TextGetLines", "TextGetNumLines", "TextGetLineHeight",
          "TextRefreshRenderedText"}},
        {"LanguageScriptFunctions",
         &gLanguageScriptFunctions,
         {"PhonemeTableAddAnimation", "LanguageSetDatabase", "LanguageGetDatabase", "LanguageGetCurLanguage",
          "LanguageCreateDatabase", "LanguageDatabaseAdd", "LanguageGetResource",
          "LanguageGetRecordLipSyncIgnoreText", "LanguageGetTextFromID", "LanguageGetTextFromFile",
          "LanguageGetPrefixFromFile", "LanguageGetIDFromFile", "LanguageSetAnimationFile", "LangAdvanceCurrentLine",
          "LangGetCurLanguage", "LangSetCurLanguage"}},
        {"ShaderScriptFunctions",
         &gShaderScriptFunctions,
         {"LightAddGroup", "LightRemoveGroup", "ShaderSetLightGroup", "ShaderSetMoveU", "ShaderSetMoveV",
          "ShaderSetScaleU", "ShaderSetScaleV", "ShaderSetRotate", "ShaderHideTexture", "ShaderSwapTexture",
          "ShaderOverrideTexture", "ShaderOverrideLightMapTextures", "ShaderOverrideLightMapTexturesInScene",
          "ShaderOverrideLightMapTexture", "ShaderSetAlphaBuffer", "ShaderGetAverageAlphaBuffer",
          "ShaderAdjustAlphaBuffer", "ShaderSetRenderScale", "ShaderSetToonOutlineColor",
          "ShaderOverrideAllToonOutlineColors", "ShaderRestoreAllToonOutlineColorsFromTable",
          "ShaderOverrideAllTextures", "ShaderRestoreAllTexturesFromTable"}},
        {"SceneScriptFunctions",
         &gSceneScriptFunctions,
         {"SceneCreate", "SceneOpen", "SceneAdd", "SceneRemove", "SceneRemoveAll", "ScenePrepareToRender",
          "SceneCaptureAgentInfo", "SceneAddReference", "SceneAddAgent", "SceneSetAgentStartPosition",
          "SceneSetAgentStartQuaternion", "SceneSetWalkBoxes", "SceneHide", "SceneIsHidden", "SceneGetCamera",
          "SceneGetReferencedScene", "SceneGetSceneAgent", "SceneFind", "SceneIsActive", "SceneGetAgentSceneProps",
          "SceneGetAgentScenePropNames", "SceneGetBottomScene", "SceneGetActiveSceneNames", "SceneSetRenderPriority",
          "SceneRestoreAllAgents", "SceneGetAgentNames", "SceneGetAgents", "SceneGetSelectableAgents",
          "SceneGetSelectableAgentsInCamera", "SceneAddOnCameraChangeCallback"}},
        {"RolloverScriptFunctions",
         &gRolloverScriptFunctions,
         {"RolloverResetStatus", "RolloverSetRolledOnCallback", "RolloverSetRolledOffCallback", "RolloverGetText",
          "RolloverEnableTextColor", "RolloverEnableTextBackgroundColor", "RolloverEnableRolloverMesh"}},
        {"ResourceScriptFunctions",
         &gResourceScriptFunctions,
         {"Create", "ResourceExists", "Load", "PreLoad", "UnloadAll", "Unload", "ResourceSetNonPurgable", "Revert",
          "Save", "SavePrefs", "ResourceSetLoadingCall", "ResourceGetLoadingCall", "ResourceDelete",
          "ResourceGetName", "ResourceSaveManifest", "ResourceLoadManifest", "ResourcePurge",
          "ResourcePurgeUnreferencedObjects", "ResourcePurgeToCeiling"}},
        {"PropertyScriptFunctions",
         &gPropertyScriptFunctions,
         {"PropertyGetKeys", "PropertyDontSaveInSaveGames", "PropertyCreate", "PropertyClearKeys",
          "PropertyClearGlobals", "PropertyRemove", "PropertyExists", "PropertyGet", "PropertyGetKeyType",
          "PropertyGetKeyPropertySet", "PropertyGetValuePropertySet", "PropertySet", "PropertyNumKeys",
          "PropertyKeys", "PropertyAddGlobal", "PropertyHasGlobal", "PropertyGetGlobals", "PropertyRemoveGlobal",
          "PropertyIsLocal", "PropertyMakeLocal", "PropertyImportKeyValues", "PropertyImportLocalKeyValues",
          "PropertyAddKeyCallback", "PropertyHasKeyCallback", "PropertyRemoveKeyCallback",
          "PropertyClearKeyCallbacks", "PropertyAddMultiKeyCallback", "PropertyRemoveMultiKeyCallback",
          "PropertySetModified"}},
        {"ControllerScriptFunctions",
         &gControllerScriptFunctions,
         {"ControllerPlay", "ControllerPause", "ControllerStop", "ControllerWait", "ControllerFadeIn",
          "ControllerFadeOut", "ControllerFadeTo", "ControllerSetTimeScale", "ControllerKill", "ControllerGetLength",
          "ControllerSetLength", "ControllerIsPlaying", "ControllerIsPaused", "ControllerSetVolume",
          "ControllerSetLooping", "ControllerSetEndPause", "ControllerGetTime", "ControllerSetTime",
          "ControllerSetTimePercent", "ControllerGetContribution", "ControllerSetContribution",
          "ControllerDisableTimeSync", "ControllerSetVoice", "ControllerSetMusic", "ControllerSetAmbient",
          "ControllerSetLanguage", "ControllerSetName", "ControllerFind", "ControllerDrift", "ControllerSetPriority",
          "ControllerSetScene", "ControllerGetChore", "ControllerGetParent"}},
        {"SystemScriptFunctions",
         &gSystemScriptFunctions,
         {"VTRSendTracking", "LuaSetTrace", "LuaNotTrace", "GetProjectName", "GetPreferences", "ToolModeSet",
          "GetHeapSizeMB", "ToolModeGet", "IsToolBuild", "IsRunningFromCommandLine", "IsEnginePC", "IsEngineWii",
          "IsEngineXbox360", "IsEnginePS3", "IsEngineMac", "IsEngineIPhone", "IsEngineAndroid", "IsRunningFromMaya",
          "ResetSourceSafe", "SetSourceSafeNoToAll", "SetTimeScale", "GarbageCollect", "ConsoleSetVerbosity",
          "RandomSeed", "RandomInt", "RandomFloat", "DeveloperKeyPressed", "ValidateZ4Object",
          "WalkAnimatorUseCurrentPriorities", "WalkAnimatorUsePrioritiesVer2", "GetInstallPath", "RegistryKeyExists",
          "RegistryGetValue", "RegistrySetValue", "NoteAddCategory", "GameGetName", "GameSetName",
          "GameGetFriendlyName", "GameSetFriendlyName", "GameSetSaveDataGameName", "GameSetSaveDataComment",
          "GameSetPermitsManualSaves", "GetTextFileContents", "ScriptManagerGetCurrentScriptName",
          "ScriptManagerSetCurrentScriptName", "GetFrameNumber", "GetFrameTime", "GetAverageFrameTime",
          "GetTotalTime", "LoadScript", "Print", "GameMode", "EditorMode", "FullScreen", "IsFullScreen", "EngineQuit",
          "Execute", "DoString", "ScriptEnumSetValues", "PerfReset", "PerfElapsed", "PerfElapsedAndReset",
          "GetUserSystemLanguage", "ActivateSystemHUD", "CanActivateSystemHUD", "SystemHUDSetBGTexture",
          "SuspendSystemExits", "ResetSystemHardware", "GetResetCode", "SetResetUserBit", "GetResetUserBit",
          "SetSubProject", "NetworkErrorOccurred", "NetworkGetLastErrorText", "NetworkResetErrorStatus",
          "ScreenBurnInProtectionEnable", "SystemInterruptionEnable", "SetSystemInterruptionDelayTime",
          "SetSystemInterruptionDelayTimeToDefault", "PointerEnable", "GetDateTimeWii", "SymbolToString",
          "OutlinerAddAgentScriptCommand", "OutlinerAddSceneScriptCommand", "SetDoPostUpdateScriptCall",
          "ProjectSetID", "MouseClick", "UpdateUsagePrefs", "AgentSetWalkAnimatorPrevPos",
          "AgentGetWalkAnimatorIdleController", "AgentGetWalkAnimatorForwardController", "IsEditorMode",
          "RegionGetGeo", "RegionGetLocale", "AgentGetForwardAnimVelocity", "TypeName", "SendQueuedTaskNotifications",
          "IsScriptObject", "AgentGetLookAtPosition", "DeviceToViewport", "ViewportToDevice", "GetViewportDimensions",
          "GetDeviceDimensions", "RegisterShutdownCallback", "GetExecutable"}},
        {"MailScriptFunctions",
         &gMailScriptFunctions,
         {"MailInit", "MailBeginSession", "MailEndSession", "MailGetAllContactIDs", "MailGetContactName",
          "MailGetContactProps", "MailGetContactAddressType", "MailCreateEmail", "MailSetEmailSubject",
          "MailSetEmailText", "MailAddEmailRecipient", "MailAddEmailFileAttachment", "MailCanBeSent",
          "MailSendAllEmails", "MailCheckMailboxEmail", "MailGetNumMailboxEmails", "MailGetMailboxEmailIDs",
          "MailGetMailboxEmailSubject", "MailGetMailboxEmailText", "MailGetMailboxEmailNumAttachments",
          "MailSaveMailboxEmailAttachmentAs", "MailDeleteMailboxEmail"}},
        {"InputScriptFunctions",
         &gInputScriptFunctions,
         {"InputGetInputCodeName", "IsJoystickXbox", "InputMapperIsActive", "InputMapperGetActiveMapperNames",
          "InputMapperActivate", "InputMapperDeactivate", "InputMapperDeactivateAll", "InputMapperAddHandler",
          "InputMapperRemoveHandler", "InputMapperClear", "InputMapperAddEvent", "InputMapperDeleteEvent",
          "InputMapperSetInput", "InputMapperSetEvent", "InputMapperSetCallback", "InputMapperSetControllerOverride",
          "InputMapperQueueEvent", "InputPCIsVKeyPressed", "InputPCMouseButtonsAreSwapped", "InputEnableNunchuk",
          "InputSetVibration"}},
        {"FileScriptFunctions",
         &gFileScriptFunctions,
         {"FileCompleteName", "FileFindFirst", "FileFindNext", "FileExists", "FileExistsGlobal", "FileDelete",
          "FileIsLastErrorCorruptSaveFile", "FileClearLastErrorCorruptSaveFile", "FileGetHomeDirectory",
          "FileGetProjectDirectory", "FileGetUserDirectory", "FileGetWorkingDirectory", "FileGetFileName",
          "FileSetExtention", "FileStripExtention", "FileCopy", "FileMakeWriteable", "FileMakeReadOnly", "FileSetCWD"}},
        {"DialogScriptFunctions",
         &gDialogScriptFunctions,
         {"DialogRun", "DialogRunAndWait", "DialogContinue", "DialogContinueAndWait", "DialogWait", "DialogStop",
          "DialogStopAll", "DialogExists", "DialogSetBranch", "DialogJumpToBranch", "DialogGetSoloItemNotes",
          "DialogUISetNewChoiceCallback", "DialogUISetDlgBeginCallback", "DialogUISetDlgEndCallback",
          "DialogUISetBranchBeginCallback", "DialogUISetBranchEndCallback", "DialogUISetItemBeginCallback",
          "DialogUISetItemEndCallback", "DialogUISetExchangeBeginCallback", "DialogUISetExchangeEndCallback",
          "DialogUISetDlgTestCallback", "DialogSelectChoice", "DialogGetNumChoices", "DialogGetChoiceDispText",
          "DialogGetChoiceFirstLine", "DialogGetChoiceName", "DialogGetChoiceUserdata", "DialogGetSoloItemUserdata",
          "DialogGetChoiceTexture", "DialogIsRunning", "DialogGetCurrentID", "DialogLineIsRunning",
          "TimedTextUseCreateChores", "DialogGetCurPlaybackController", "DialogGetPlaybackController",
          "DialogGetInstanceActiveDlgName", "DialogIsSoloItemRunning", "DialogIsSoloItemCutscene",
          "DialogGetSoloItemChore", "DialogGetText", "DialogClearRuntimeState", "DialogAdvanceCurrentLine",
          "DialogSanityCheck", "DialogSetChoreAgentRemap", "DialogSetBCItemExecuteBehavior",
          "DialogSetBCEnterItemBehavior", "DialogSetBGChoreBehaviorVersion2",
          "DialogSetAllowDispTextForEmptyExchangesBehavior", "DialogSetExchangeRepeatedCallback",
          "DialogGetSoloItemNumExchanges", "DialogGetAllNames", "DialogExchangeGetNumLines", "DialogExchangeGetChore",
          "DialogGetMissingChores", "DialogSetBranchBackgroundChore", "DialogSetDialogBackgroundChore",
          "DialogItemExitsDialog", "DialogExchangeExitsDialog"}},
        {"CursorScriptFunctions",
         &gCursorScriptFunctions,
         {"CursorEnableMultiple", "CursorSet", "CursorReset", "CursorConfine", "CursorGetPos", "CursorGetDevicePos",
          "CursorSetAtScreenCenter", "CursorSetPos", "CursorHide", "CursorHidden", "CursorEnable", "CursorIsEnabled",
          "CursorSetTexture", "CursorSetOffset", "CursorGetTexture", "CursorSetSize", "CursorSetColor",
          "ScreenPosToWorldDir", "CursorGet3DOrigin", "CursorGet3DDirection", "CursorGetAgent",
          "CursorGetPointOnAgent"}},
        {"ChoreScriptFunctions",
         &gChoreScriptFunctions,
         {"ChorePlay", "ChoreSetAgentRemap", "ChorePlayAndWait", "ChoreGetAgents", "ChoreGetLength", "ChoreSetLength",
          "ChoreRemoveAgent", "ChoreSetAttachmentAgent", "ChoreSetAttachmentPosition", "ChoreSetAttachmentRotation",
          "ChoreSetAttachmentQuaternion", "ChoreSetAttachmentPreserveWorldPos", "ChoreSetAttachmentLeaveAttached",
          "ChoreResourceRemoveAnimatedValue", "ChoreAgentEnableRandomSFX", "ChoreForceLookAtConstraint"}},
        {"CameraScriptFunctions",
         &gCameraScriptFunctions,
         {"CameraActivate", "CameraGetScreenPosFromWorldPos", "CameraPush", "CameraPop", "CameraSettle",
          "CameraGetFOV", "CameraSetFOV", "CameraSetNavTarget", "CameraSetNavTargetOffset", "CameraSetNavHome",
          "CameraSetNavMode", "CameraSetNavResetOnActivate", "CameraSetNavChore", "CameraGetSettled"}},
        {"SoundScriptFunctions",
         &gSoundScriptFunctions,
         {"SoundPlay", "SoundPlayNoReturn", "SoundPlayAndWait", "SoundSetPitch"}},
        {"AudioScriptFunctions",
         &gAudioScriptFunctions,
         {"AudioPlay", "AudioPlayAndWait", "VoicePlay", "VoicePlayAndWait", "GetVoiceLength"}},
        {"AnimationScriptFunctions",
         &gAnimationScriptFunctions,
         {"AnimationCreate", "AnimationGetName", "AnimationGetLength", "AnimationClear", "PlayAnimationAndWait",
          "PlayAnimation", "PlayAnimationLooping"}},
        {"AgentScriptFunctions",
         &gAgentScriptFunctions,
         {"AgentCreate", "AgentDuplicate", "AgentDestroy", "AgentAtCursorPos", "AgentPreLoad", "AgentIsUnderCursor",
          "AgentAtScreenPos", "AgentAttach", "AgentAttachToNode", "AgentDetach", "AgentCollide", "AgentContaining",
          "AgentFind", "AgentExists", "AgentGetPos", "AgentSetPos", "AgentGetRot", "AgentGetQuat", "AgentSetRot",
          "AgentSetRotFromQuat", "AgentIncYRot", "AgentIncRot", "AgentGetForwardVec", "AgentGetRightVec",
          "AgentGetName", "AgentSetName", "AgentIsAncestor", "AgentGetParent", "AgentGetParentNode", "AgentHasChild",
          "AgentGetChild", "AgentGetAttachments", "AgentGetChildren", "AgentGetScreenPos",
          "AgentGetSelectionScreenPos", "AgentGetWorldRot", "AgentGetWorldRotQuat", "AgentSetWorldRot",
          "AgentSetWorldRotFromQuat", "AgentGetWorldPos", "AgentHasNode", "AgentSetWorldPos",
          "AgentSetWorldPosFromScreenPos", "AgentGetWorldPosFromScreenPos", "AgentSetWorldPosFromCursorPos",
          "AgentGetWorldPosFromCursorPos", "AgentHide", "AgentInsert", "AgentIsHidden", "AgentFacePos",
          "AgentGetProperties", "AgentGetSceneProperties", "AgentGetClassProperties", "AgentGetProperty",
          "AgentHasProperty", "AgentSetProperty", "AgentSetSceneProperty", "AgentRemovePropertyKeyValues",
          "AgentImportPropertyKeyValues", "AgentImportAgentPropertyKeyValues", "AgentIsParentProperty",
          "AgentRestore", "AgentSetSelectable", "AgentGetCamera", "AgentEnableMover", "AgentGetScene",
          "AgentGetPixelScale", "AgentDistanceToAgent", "AgentGetSelectionCenter", "AgentLocalToWorld",
          "AgentWorldToLocal", "AgentRotateToWorld", "AgentRotateToLocal", "AgentGetAnglesTo", "AgentIsOnScreen",
          "AgentIsReferenced", "AgentIsValid", "AgentTurnTowards", "AgentAddOnDestroyCallback", "AgentGetCorner",
          "AgentResetSkeletonHomogenousInfo", "AgentSetLightingForAllTextures", "AgentHasAlphaBlendedTexture"}},
        {"StyleScriptFunctions",
         &gStyleScriptFunctions,
         {"ActorToAgent", "AgentToActor", "StyleIdleUsePersistentBehavior", "StyleIdleSetManualControl",
          "StyleGuideSetMoodGroupIdle"}},
    };
    return sModules;
}

std::vector<std::string> ListOf(const ScriptFunctionGroup& group)
{
    std::vector<std::string> names;
    for (const ScriptFunctionNode* node = group.mpHead; node != nullptr; node = node->mpNext)
        names.emplace_back(node->mpName);
    return names;
}

bool IsEmptyGroup(const ScriptFunctionGroup* group)
{
    return group == &gEmptyScriptFunctionsA || group == &gEmptyScriptFunctionsB;
}

// Each list holds its module's functions from the last registered to the
// first.
TEST(ScriptModuleRegistry, EachModuleListsItsFunctionsInReverseRegistrationOrder)
{
    size_t total = 0;
    for (const RegisteredModule& module : RegisteredModules()) {
        const std::vector<std::string> expected(module.mFunctions.rbegin(), module.mFunctions.rend());
        EXPECT_EQ(ListOf(*module.mpGroup), expected) << module.mpName;
        total += module.mFunctions.size();
    }
    EXPECT_EQ(RegisteredModules().size(), 47u);
    EXPECT_EQ(total, 895u);
}

// The modules install in the reverse of their registration order; the two
// empty groups in between add nothing of the engine's.
TEST(ScriptModuleRegistry, ModulesInstallInTheReverseOfRegistrationOrder)
{
    std::vector<const ScriptFunctionGroup*> installed;
    for (ScriptFunctionGroup* const* group = GetScriptFunctionGroups(); *group != nullptr; ++group)
        if (!IsEmptyGroup(*group))
            installed.push_back(*group);
    std::vector<const ScriptFunctionGroup*> expected;
    for (auto module = RegisteredModules().rbegin(); module != RegisteredModules().rend(); ++module)
        expected.push_back(module->mpGroup);
    EXPECT_EQ(installed, expected);
}

// After each creation of the state every name is a global holding its own
// module's native function, and no name is used twice or shadows a standard
// global.
TEST(ScriptModuleRegistry, EveryNameIsAGlobalOfItsOwnFunctionInEachNewState)
{
    ConsoleCaptureBase capture;
    std::set<std::string> seen;
    for (int start = 0; start < 2; ++start) {
        ScriptManager::Initialize();
        lua_State* L = ScriptManager::GetState();
        ASSERT_NE(L, nullptr);
        for (const RegisteredModule& module : RegisteredModules()) {
            for (const ScriptFunctionNode* node = module.mpGroup->mpHead; node != nullptr; node = node->mpNext) {
                if (start == 0) {
                    EXPECT_TRUE(seen.insert(node->mpName).second) << node->mpName << " is registered twice";
                }
                lua_getglobal(L, node->mpName);
                EXPECT_TRUE(lua_iscfunction(L, -1)) << node->mpName;
                EXPECT_EQ(lua_tocfunction(L, -1), node->mpFunction) << node->mpName;
                lua_pop(L, 1);
            }
        }
        lua_getglobal(L, "_G");
        lua_getfield(L, -1, "print");
        EXPECT_EQ(lua_tocfunction(L, -1), &ScriptManager::LuaPrint);
        lua_pop(L, 2);
        // A script that overwrites a function loses it only until the next state.
        luaL_dostring(L, "AgentHide = nil");
        lua_getglobal(L, "AgentHide");
        EXPECT_TRUE(lua_isnil(L, -1));
        lua_pop(L, 1);
    }
    ScriptManager::Shutdown();
    for (const char* standard : {"print", "error", "load", "type", "pairs", "tostring", "require", "_ALERT",
                                 "coroutine", "string", "table", "math", "os", "io", "debug"})
        EXPECT_EQ(seen.count(standard), 0u) << standard;
}

} // namespace ScriptModuleRegistryTest
