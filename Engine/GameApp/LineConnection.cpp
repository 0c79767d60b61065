// Lines played in chores: a line of either language system, added to the
// chore-agent instance being built, gives its controller the voice priority
// and flag, makes its subtitle, and adds its lip-sync animation (or the
// speaker's phoneme base animation) and its voice. The lines live below the
// scene and sound layers, so the shell connects them; it also lets a
// subtitle's display agent follow the line.
#include "GameApp/GameEngine.h"

#include "anim/ActorAgentMapper.h"
#include "anim/AnimOrChore.h"
#include "anim/Animation.h"
#include "anim/Chore.h"
#include "anim/KeyframedValue.h"
#include "anim/StyleGuide.h"
#include "anim/ActingPalette.h"
#include "anim/PlaybackController.h"
#include "dialog/classic/run/DialogManager.h"
#include "dialog/classic/run/DialogUI.h"
#include "dialog/graph/DlgManager.h"
#include "filesys/FileSysBase.h"
#include "lang/LanguageDB.h"
#include "lang/LanguageDatabase.h"
#include "lang/LanguageDescriptions.h"
#include "lang/LanguageRes.h"
#include "lang/Subtitle.h"
#include "meta/MetaOperation.h"
#include "scene/Agent.h"
#include "scene/ChoreInst.h"
#include "scene/Node.h"
#include "scene/RenderObject_Text.h"
#include "scene/Scene.h"
#include "scene/SceneScriptHooks.h"
#include "sound/SoundData.h"
#include "sound/play/Sound.h"

#include <cstdio>

namespace {

constexpr int32_t kLinePriority = 10000;
// Chore resource flags: the line begins or ends a subtitle sequence; either
// of the last two keeps the mouth still.
constexpr uint32_t kBeginsSequence = 0x100;
constexpr uint32_t kEndsSequence = 0x200;
constexpr uint32_t kNoMouth = 0x2 | 0x400;

String AnonName(const void* object)
{
    char name[32];
    std::snprintf(name, sizeof(name), "anon%08X", static_cast<unsigned>(reinterpret_cast<uintptr_t>(object)));
    return String(name);
}

// The subtitle shared by both line kinds, tied to the controller by
// bindLine; null when there is nothing to play on.
template <class Bind>
Subtitle* MakeSubtitle(ChoreAgentInst& inst, PlaybackController& controller, int32_t dlgInstanceID, Bind bindLine)
{
    controller.SetPriority(kLinePriority);
    controller.mFlags |= ePlaybackVoice;
    if (dlgInstanceID != -1) {
        auto* owner = new DialogInstance::InstanceID();
        owner->mID = dlgInstanceID;
        controller.AddObjData(owner, Symbol("dialog_instance"));
    }
    auto* subtitle = new Subtitle();
    const ChoreResource* track = inst.mpCurrentResource;
    const uint32_t flags = track != nullptr ? track->mFlags.Get() : 0;
    if ((flags & kBeginsSequence) != 0)
        subtitle->mFlags |= Subtitle::eBeginsSequence;
    if ((flags & kEndsSequence) != 0)
        subtitle->mFlags |= Subtitle::eEndsSequence;
    if (ChoreAgent* role = inst.GetChoreAgent(); role != nullptr && role->GetChore() != nullptr)
        subtitle->mChoreName = role->GetChore()->mName;
    bindLine(*subtitle);
    controller.AddObjData(subtitle, Symbol(AnonName(subtitle)));
    return subtitle;
}

bool MouthAllowed(const ChoreAgentInst& inst)
{
    return inst.mpCurrentResource == nullptr || (inst.mpCurrentResource->mFlags.Get() & kNoMouth) == 0;
}

// A line without a lip-sync animation of its own names the default one all
// the same: what is not there is skipped without a load (and its message).
void AddAnimation(ChoreAgentInst& inst, PlaybackController& controller, const Handle<Animation>& animation)
{
    FileSysBase* fileSys = FileSysBase::Get();
    if (animation.IsEmpty() ||
        (!animation.IsLoaded() && (fileSys == nullptr || !fileSys->FileExists(animation.GetObjectName()))))
        return;
    // The part locks it in its controller (a voice's twice).
    if (Animation* loaded = animation.Get())
        inst.AddAnimation(*loaded);
}

void AddVoice(PlaybackController& controller, const Handle<SoundData>& voice)
{
    if (voice.Get() != nullptr && ChoreAgentInst::spAddSound != nullptr)
        ChoreAgentInst::spAddSound(voice, &controller, nullptr, nullptr);
}

// An AnimOrChore played on the agent: its animation when it loads, else its
// chore through the chore's own add operation.
void AddAnimOrChore(ChoreAgentInst& inst, PlaybackController& controller, const AnimOrChore& value)
{
    if (value.mhAnim.Get() != nullptr) {
        AddAnimation(inst, controller, value.mhAnim);
    } else if (Chore* chore = value.mhChore.Get()) {
        Meta::PerformOperation(chore, MetaClassDescriptionStore<Chore>::Get(), nullptr, eMetaOpAddToChoreInst, &inst);
    }
}

// The value in force at t of a keyframed value of the line's own track:
// the last key not later than t, else the first; null without keys.
template <class T>
const T* KeyAt(KeyframedValue<T>& value, float t)
{
    const int count = value.GetNumKeys();
    if (count == 0)
        return nullptr;
    int found = 0;
    for (int i = 0; i < count; ++i) {
        if (value.mSamples[i].mTime <= t)
            found = i;
    }
    return &value.mSamples[found].mValue;
}

template <class T>
KeyframedValue<T>* OwnTrackValue(ChoreResource* own, const char* name)
{
    return own != nullptr ? own->FindKeyframedValue<T>(Symbol(name)) : nullptr;
}

// The mouth of a line without a lip-sync animation: keyed on the agent's own
// track of the chore at the line's start, else the agent's property, which
// the mood keyed on that track ("Style Idle") overrides with its default
// palette group's mouth. False when the line's timing or the style guide
// leaves no mouth to choose: then the line plays its subtitle alone.
bool FindMumbleMouth(const ChoreAgentInst& inst, Agent& agent, AnimOrChore& mouth)
{
    mouth = AnimOrChore();
    ChoreAgent* role = inst.GetChoreAgent();
    Chore* chore = role != nullptr ? role->GetChore() : nullptr;
    ChoreResource* own = nullptr;
    for (int32_t i = 0; chore != nullptr && own == nullptr && i < chore->GetNumResources(); ++i) {
        ChoreResource* resource = chore->GetResource(i);
        if (resource != nullptr && resource->mResName.EqualsNoCase(role->GetAgentName()))
            own = resource;
    }
    const ChoreResource* line = inst.mpCurrentResource;
    const bool oneBlock = line != nullptr && line->mBlocks.GetSize() == 1;
    const float start = oneBlock ? line->mBlocks[0].mStartTime : 0.0f;

    if (auto* keyed = OwnTrackValue<AnimOrChore>(own, "Mumble Mouth Animation")) {
        const AnimOrChore* value = oneBlock ? KeyAt(*keyed, start) : nullptr;
        if (value == nullptr)
            return false;
        mouth = *value;
        return true;
    }
    if (PropertySet* props = agent.GetProps())
        props->GetKeyValue<AnimOrChore>(Symbol("Mumble Mouth Animation"), &mouth, true);
    auto* moods = OwnTrackValue<String>(own, "Style Idle");
    if (moods == nullptr)
        return true;
    if (!oneBlock)
        return false;
    const String* mood = KeyAt(*moods, start);
    StyleGuide* guide = ActorAgentMapper::GetActorStyleGuide(role->mAABinding.mActorName).Get();
    if (guide == nullptr)
        return false;
    ActingPaletteClass* moodClass = mood != nullptr ? guide->FindPaletteClass(*mood) : nullptr;
    ActingPaletteGroup* group = moodClass != nullptr ? moodClass->GetDefaultPaletteGroup() : nullptr;
    if (group != nullptr && group->mMumbleMouth.IsValid())
        mouth = group->mMumbleMouth;
    return true;
}

int AddGameRecord(LanguageResource& record, void* userData)
{
    auto* inst = static_cast<ChoreAgentInst*>(userData);
    PlaybackController* controller = inst != nullptr ? inst->mpCurrentResourceController.Get() : nullptr;
    if (controller == nullptr)
        return eMetaOpNotApplicable;
    MakeSubtitle(*inst, *controller, DialogManager::Get().mCreatingForInstanceID, [&](Subtitle& subtitle) {
        subtitle.SetLanguageResource(controller, Handle<LanguageResource>(record.GetResourceName()));
    });
    const bool silent = record.mFlags.Has(LanguageRes::eIsSilent);
    if (MouthAllowed(*inst) && !silent)
        AddAnimation(*inst, *controller, record.GetAnimation());
    if (!silent)
        AddVoice(*controller, record.GetVoiceData());
    return eMetaOpSuccess;
}

int AddProjectLine(LanguageRes& line, void* userData)
{
    auto* inst = static_cast<ChoreAgentInst*>(userData);
    PlaybackController* controller = inst != nullptr ? inst->mpCurrentResourceController.Get() : nullptr;
    if (controller == nullptr)
        return eMetaOpNotApplicable;
    DlgManager* manager = DlgManager::Get();
    MakeSubtitle(*inst, *controller, manager != nullptr ? manager->mChoreOwnerId : -1, [&](Subtitle& subtitle) {
        subtitle.SetLanguageRes(controller, Handle<LanguageRes>(line.GetResourceName()));
    });
    LanguageRes* speaking = line.mIDAlias != 0 ? LanguageDB::FindLanguageRes(line.mIDAlias, nullptr, true) : &line;
    // A speaker who is not in the scene only shows the subtitle: the voice
    // belongs to an agent.
    Agent* agent = inst->GetAgent();
    if (speaking == nullptr || agent == nullptr)
        return eMetaOpSuccess;
    if (MouthAllowed(*inst)) {
        const Handle<Animation> lipSync = speaking->GetAnimation();
        if (lipSync.Get() != nullptr) {
            AddAnimation(*inst, *controller, lipSync);
        } else {
            AnimOrChore mumble;
            if (!FindMumbleMouth(*inst, *agent, mumble))
                return eMetaOpSuccess;
            AddAnimOrChore(*inst, *controller, mumble);
        }
        AnimOrChore base;
        if (PropertySet* props = agent->GetProps();
            props != nullptr && props->GetKeyValue<AnimOrChore>(Symbol("Phoneme Base Animation"), &base, true))
            AddAnimOrChore(*inst, *controller, base);
    }
    if (!speaking->mFlags.Has(LanguageRes::eIsSilent))
        AddVoice(*controller, speaking->GetVoiceData(true));
    return eMetaOpSuccess;
}

// A record's voice played on its own controller, which owns the sound.
void AttachVoice(const Handle<SoundData>& voice, PlaybackController& controller)
{
    auto* sound = new Sound();
    sound->SetSoundData(voice);
    sound->SetPlaybackController(Ptr<PlaybackController>(&controller));
    controller.AddSound(sound);
}

RenderObject_Text* AgentText(const String& name)
{
    Agent* agent = Agent::FindAgent(Symbol(name));
    return agent != nullptr && agent->mpNode != nullptr ? agent->mpNode->GetObjData<RenderObject_Text>(Symbol())
                                                        : nullptr;
}

void BindAgentText(const String& name, PlaybackController* controller, bool bindScene)
{
    Agent* agent = Agent::FindAgent(Symbol(name));
    if (agent == nullptr)
        return;
    if (bindScene && controller != nullptr && controller->GetScene() == nullptr && agent->mpScene != nullptr)
        controller->SetScene(agent->mpScene);
    if (RenderObject_Text* text = AgentText(name))
        text->SetPlaybackController(controller);
}

} // namespace

void GameEngine::ConnectLines()
{
    LanguageResource::spAddToChoreInst = &AddGameRecord;
    LanguageRes::spAddToChoreInst = &AddProjectLine;
    LanguageResource::spAttachVoice = &AttachVoice;
    LanguageResource::spPlayLipSyncOnSpeaker = [](LanguageResource& record, PlaybackController& controller) {
        return PlayLanguageResourceAnimation(&record, &controller);
    };
    Subtitle::spBindAgentText = &BindAgentText;
    SceneScriptHooks& scenes = SceneScriptHooks::Get();
    if (scenes.mpResetSubtitleSequence == nullptr)
        scenes.mpResetSubtitleSequence = &Subtitle::ResetSequence;
}
