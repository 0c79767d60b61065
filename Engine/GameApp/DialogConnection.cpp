// The rules' and dialog graphs' view of the engine: the runtime game-logic
// set bound at start-up from the engine preferences and released at
// shutdown, agents' property sets found by name, and the dialog-system
// version read afresh at every start.
#include "GameApp/DialogConnection.h"

#include "GameApp/EngineHooks.h"
#include "GameApp/GameEngine.h"
#include "GameApp/PreferenceSettings.h"
#include "GameApp/FrameTimer.h"
#include "dialog/DlgConditionInstance.h"
#include "dialog/DlgSystem.h"
#include "dialog/GameLogic.h"
#include "dialog/Rule.h"
#include "dialog/classic/DialogResource.h"
#include "dialog/classic/DialogSettings.h"
#include "dialog/graph/DlgGraph.h"
#include "dialog/graph/DlgNode.h"
#include "dialog/classic/run/DialogManager.h"
#include "dialog/graph/DlgNodeInstanceKinds.h"
#include "scene/ChoreInst.h"
#include "scene/IdleManager.h"
#include "scene/Agent.h"
#include "scene/AgentModuleRegistry.h"
#include "scene/Scene.h"
#include "scene/Style.h"

namespace {

void LoadRuntimeGameLogic()
{
    GameEngine* engine = GameEngine::Get();
    GameLogic::InitRuntimeGameLogicProps(engine != nullptr ? engine->mPreferences.Get() : nullptr);
    // The classic dialog system's start-up: its elements' default sets.
    DialogResource::CreateDefaultProps();
}

PropertySet* FindAgentProps(const Symbol& name)
{
    Agent* agent = Agent::FindAgent(name);
    return agent != nullptr ? agent->GetProps() : nullptr;
}

// The global game time scale, then the bottom scene's.
float ConditionTimeScale()
{
    float scale = FrameTimer::Get().GetTimeScale();
    if (Scene* bottom = Scene::GetBottomScene())
        scale *= bottom->mTimeScale;
    return scale;
}

bool CreateDialogChoreInstance(Chore* chore, int32_t priority, const Map<String, String>* remap,
                               PlaybackController* controller, bool keepUnbound)
{
    return chore->CreateInstance(priority, remap, controller, 0, keepUnbound) != nullptr;
}

// The idles of a dialog run: one idle group per run, made on demand.
bool StartDialogIdle(const String& group, int32_t slot, const Handle<Chore>& idle, int32_t transitionStyle,
                     float transitionTime)
{
    Ptr<IdleGroup> idles = IdleManager::Get().GetIdleGroup(Symbol(group), true);
    if (!idles)
        return false;
    idles->GetInstance(slot)->Start(idle, transitionStyle, transitionTime);
    return true;
}

// Each slot's default out-transition; the manager drops the group once
// the fades are done.
void EndDialogIdleGroup(const String& group)
{
    if (Ptr<IdleGroup> idles = IdleManager::Get().FindIdleGroup(Symbol(group)))
        idles->StopAll(eIdleTransitionDefault, -1.0f);
}

} // namespace

void InstallDialogHooks()
{
    EngineHooks& hooks = EngineHooks::Get();
    // Hooks set already (a test's) stay.
    if (hooks.mpLoadRuntimeGameLogic == nullptr)
        hooks.mpLoadRuntimeGameLogic = &LoadRuntimeGameLogic;
    if (hooks.mpReleaseRuntimeGameLogic == nullptr)
        hooks.mpReleaseRuntimeGameLogic = &GameLogic::ReleaseRuntimeGameLogicProps;
    if (hooks.mpResetDialogSystemVersionCache == nullptr)
        hooks.mpResetDialogSystemVersionCache = &DlgSystem::ResetVersion;
    if (hooks.mpIsDlg20SystemEnabled == nullptr)
        hooks.mpIsDlg20SystemEnabled = &DlgSystem::IsDlg20SystemEnabled;
    DlgSystem::Services& system = DlgSystem::Services::Get();
    if (system.mpApplySystemLanguage == nullptr)
        system.mpApplySystemLanguage = [] { GameEngine::ApplySystemLanguage(false); };
    DlgConditionServices& conditions = DlgConditionServices::Get();
    if (conditions.mpGetTimeScale == nullptr)
        conditions.mpGetTimeScale = &ConditionTimeScale;
    DlgNodeServices& nodes = DlgNodeServices::Get();
    if (nodes.mpCreateChoreInstance == nullptr)
        nodes.mpCreateChoreInstance = &CreateDialogChoreInstance;
    PreferenceSettings& preferences = PreferenceSettings::Get();
    if (preferences.mpSetChoicePresentationProperties == nullptr)
        preferences.mpSetChoicePresentationProperties = &UpdateChoicePresentationProps;
    if (preferences.mpSetDialogGraphLanguage == nullptr)
        preferences.mpSetDialogGraphLanguage = &Dlg::OnGameLanguageChanged;
    if (preferences.mpSetDialogDebuggingMode == nullptr)
        preferences.mpSetDialogDebuggingMode = &DlgSystem::SetDebuggingMode;
    if (preferences.mpSetDialogSystem2Enabled == nullptr)
        preferences.mpSetDialogSystem2Enabled = &DlgSystem::EnableDlg20System;
    if (nodes.mpStartIdle == nullptr)
        nodes.mpStartIdle = &StartDialogIdle;
    if (nodes.mpEndIdleGroup == nullptr)
        nodes.mpEndIdleGroup = &EndDialogIdleGroup;
    // Moods a classic dialog starts end with it.
    if (Style::spGetCurrentDialogID == nullptr)
        Style::spGetCurrentDialogID = [] { return int32_t(DialogManager::Get().GetCurrentOrSoloItemID()); };
    RuleServices& rules = RuleServices::Get();
    if (rules.mpFindAgentProps == nullptr)
        rules.mpFindAgentProps = &FindAgentProps;
}

int32_t CreateAllModuleProperties()
{
    AgentModuleRegistry::OuterModuleWriters dialogs;
    dialogs.mpDialogChoice = &CreateDialogChoiceModuleProps;
    dialogs.mpDialogChoicePresentation = &CreateDlgChoicePresentationModuleProps;
    return AgentModuleRegistry::CreateModuleProperties(dialogs);
}
