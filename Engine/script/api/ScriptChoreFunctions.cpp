// The chore module: plays a chore on the agents of the world (optionally
// waiting for it), remaps its roles, reads and changes its roles, length and
// attachments, removes a control value of a track, picks one random voice
// track per role and forces a look-at constraint of a playing chore.
#include "anim/AnimationMixer.h"
#include "anim/ChoreDescriptions.h"
#include "anim/PlaybackController.h"
#include "core/Console.h"
#include "meta/ValueTypeDescriptions.h"
#include "scene/Agent.h"
#include "scene/AnimationManager.h"
#include "scene/ChoreInst.h"
#include "scene/ProceduralLookAt.h"
#include "script/ScriptArguments.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptHandles.h"
#include "script/api/ScriptControllerSupport.h"
#include "script/api/ScriptSceneSupport.h"

#include <lua.hpp>

#include <algorithm>
#include <cstdlib>

namespace {

using ScriptSceneSupport::GetParamAgent;

// Used when a script gives no priority. The animation module's play functions start from 0
// instead.
constexpr int32_t kDefaultPriority = 100;
// Pi divided by 180: 90 degrees become about 1.5708 radians.
constexpr float kDegreesToRadians = 0.017453292f;

// Argument 1 as a chore, loaded on demand; null when it does not resolve.
Chore* GetParamChore(lua_State* L)
{
    return ScriptHandles::GetParamChoreHandle(L, 1).Get();
}

// Pairs (role, world agent) from position first on; a last name without a
// partner is left out.
Map<String, String> ReadPairs(lua_State* L, int first, int count)
{
    // Here count is the index of the last argument, not a number of pairs. With first = 3 and
    // count = 6 the pairs are (3, 4) and (5, 6); with count = 5 only (3, 4) is read, since 6 lies
    // past the end. A role given twice keeps its last partner.
    Map<String, String> table;
    for (int i = first; i + 1 <= count; i += 2)
        table[ScriptArguments::GetString(L, i)] = ScriptArguments::GetString(L, i + 1);
    return table;
}

// Steps 1 to 7 of playing: null when the chore does not resolve.
Ptr<PlaybackController> PlayChore(lua_State* L, bool alwaysTable)
{
    // Everything needed from the stack is read before it is cleared, because the callers push
    // their own results onto the empty stack.
    const int n = ScriptArguments::Begin(L);
    Chore* chore = GetParamChore(L);
    if (chore == nullptr) {
        lua_settop(L, 0);
        return Ptr<PlaybackController>();
    }
    // Argument 2 is the priority, so role pairs can only start at argument 3.
    const int32_t priority = n > 1 ? ScriptArguments::GetIntTruncated(L, 2) : kDefaultPriority;
    // One whole pair needs four arguments. With three, the lone role name is ignored and the call
    // counts as one without a table.
    const Map<String, String> table = n > 3 ? ReadPairs(L, 3, n) : Map<String, String>();
    lua_settop(L, 0);
    // The reference is held here and handed to the caller, which needs the controller after this
    // method has returned.
    Ptr<PlaybackController> controller(new PlaybackController());
    // Without pairs, ChorePlay passes null while ChorePlayAndWait passes an empty table; keep the
    // two apart when changing this, as the callers ask for them on purpose through alwaysTable.
    chore->CreateInstance(priority, n > 3 || alwaysTable ? &table : nullptr, controller.Get());
    controller->Play();
    // Cleared after the instance is created and started, so that a looping bit set by either step
    // does not remain.
    controller->mFlags &= ~uint32_t(ePlaybackLooping);
    return controller;
}

// A chore that does not resolve gives nil here, while ChorePlayAndWait returns no value at all.
int luaChorePlay(lua_State* L)
{
    Ptr<PlaybackController> controller = PlayChore(L, false);
    if (controller == nullptr)
        lua_pushnil(L);
    else
        ScriptControllerSupport::PushPlaybackController(L, controller.Get());
    return 1;
}

int luaChorePlayAndWait(lua_State* L)
{
    // The local reference keeps the controller until the wait has been set up.
    Ptr<PlaybackController> controller = PlayChore(L, true);
    if (controller == nullptr)
        return 0;
    return ScriptControllerSupport::WaitForController(L, controller.Get());
}

int luaChoreSetAgentRemap(lua_State* L)
{
    const int n = ScriptArguments::Begin(L);
    // Pairs start at argument 1 here, so four arguments give (1, 2) and (3, 4). An odd count
    // discards all names, and both that and a call without arguments hand over an empty table.
    const Map<String, String> table = n % 2 == 0 ? ReadPairs(L, 1, n) : Map<String, String>();
    lua_settop(L, 0);
    Chore::SetAgentRemap(&table);
    return 0;
}

int luaChoreGetAgents(lua_State* L)
{
    ScriptArguments::Begin(L);
    Chore* chore = GetParamChore(L);
    lua_settop(L, 0);
    if (chore == nullptr) {
        lua_pushnil(L);
        return 1;
    }
    DCArray<String> names;
    chore->GetAgentNames(&names);
    lua_newtable(L);
    for (int32_t i = 0; i < names.GetSize(); ++i) {
        // Keys start at 0 and not at Lua's usual 1: three names are found at 0, 1 and 2. Scripts
        // have to count from 0, as ipairs would begin at the second name.
        lua_pushnumber(L, lua_Number(i));
        lua_pushstring(L, names[i].c_str());
        lua_settable(L, -3);
    }
    return 1;
}

// A chore that does not resolve gives 0, so the result is a number in both cases.
int luaChoreGetLength(lua_State* L)
{
    ScriptArguments::Begin(L);
    Chore* chore = GetParamChore(L);
    lua_settop(L, 0);
    lua_pushnumber(L, chore != nullptr ? chore->mLength : 0.0f);
    return 1;
}

// Changes the chore resource and not one playing instance of it. The result tells whether the
// chore resolved.
int luaChoreSetLength(lua_State* L)
{
    ScriptArguments::Begin(L);
    Chore* chore = GetParamChore(L);
    const float seconds = static_cast<float>(lua_tonumber(L, 2));
    lua_settop(L, 0);
    if (chore != nullptr)
        chore->SetLength(seconds);
    lua_pushboolean(L, chore != nullptr);
    return 1;
}

int luaChoreRemoveAgent(lua_State* L)
{
    ScriptArguments::Begin(L);
    Chore* chore = GetParamChore(L);
    const String name = ScriptArguments::GetString(L, 2);
    lua_settop(L, 0);
    // A missing chore and an unknown role both end as -1, so the one value decides the removal and
    // the result.
    const int32_t index = chore != nullptr ? chore->FindAgent(name) : -1;
    if (index != -1)
        chore->RemoveAgent(index);
    lua_pushboolean(L, index != -1);
    return 1;
}

// The attachment of the role named by argument 2, else null.
ChoreAgent::Attachment* GetParamAttachment(lua_State* L)
{
    // Reads arguments 1 and 2, so callers must use it before they clear the stack. The pointer
    // leads into the chore's own role; callers write through it at once and do not keep it.
    Chore* chore = GetParamChore(L);
    if (chore == nullptr)
        return nullptr;
    ChoreAgent* role = chore->GetAgent(chore->FindAgent(ScriptArguments::GetString(L, 2)));
    return role != nullptr ? &role->mAttachment : nullptr;
}

int luaChoreSetAttachmentAgent(lua_State* L)
{
    ScriptArguments::Begin(L);
    ChoreAgent::Attachment* attachment = GetParamAttachment(L);
    const String parent = ScriptArguments::GetString(L, 3);
    const String node = ScriptArguments::GetString(L, 4);
    lua_settop(L, 0);
    if (attachment != nullptr) {
        // An empty parent name switches the attachment off. Both names are overwritten in either
        // case, so no part of an earlier attachment lingers.
        attachment->mbDoAttach = !parent.empty();
        attachment->mAttachTo = parent;
        attachment->mAttachToNode = node;
    }
    return 0;
}

// Takes three arguments in a row beginning at first; one that is missing or no number reads as 0.
Vector3 GetParamXYZ(lua_State* L, int first)
{
    return Vector3(static_cast<float>(lua_tonumber(L, first)), static_cast<float>(lua_tonumber(L, first + 1)),
                   static_cast<float>(lua_tonumber(L, first + 2)));
}

int luaChoreSetAttachmentPosition(lua_State* L)
{
    ScriptArguments::Begin(L);
    ChoreAgent::Attachment* attachment = GetParamAttachment(L);
    const Vector3 position = GetParamXYZ(L, 3);
    lua_settop(L, 0);
    if (attachment != nullptr)
        attachment->mAttachPos = position;
    return 0;
}

int luaChoreSetAttachmentRotation(lua_State* L)
{
    ScriptArguments::Begin(L);
    ChoreAgent::Attachment* attachment = GetParamAttachment(L);
    const Vector3 degrees = GetParamXYZ(L, 3);
    lua_settop(L, 0);
    // Scripts give the angles in degrees, while SetEuler is fed radians, so each one is scaled
    // first.
    if (attachment != nullptr) {
        Quaternion rotation;
        rotation.SetEuler(degrees.x * kDegreesToRadians, degrees.y * kDegreesToRadians,
                          degrees.z * kDegreesToRadians);
        attachment->mAttachQuat = rotation;
    }
    return 0;
}

int luaChoreSetAttachmentQuaternion(lua_State* L)
{
    ScriptArguments::Begin(L);
    ChoreAgent::Attachment* attachment = GetParamAttachment(L);
    const Vector3 xyz = GetParamXYZ(L, 3);
    // Argument 6 follows x, y and z, which take arguments 3 to 5.
    const float w = static_cast<float>(lua_tonumber(L, 6));
    lua_settop(L, 0);
    if (attachment != nullptr) {
        attachment->mAttachQuat = Quaternion(xyz.x, xyz.y, xyz.z, w);
        // Scripts may give any scale: (0, 0, 2, 2) has length 2.828 and becomes about (0, 0,
        // 0.707, 0.707).
        attachment->mAttachQuat.Normalize();
    }
    return 0;
}

int luaChoreSetAttachmentPreserveWorldPos(lua_State* L)
{
    ScriptArguments::Begin(L);
    ChoreAgent::Attachment* attachment = GetParamAttachment(L);
    // A missing argument reads as false and so turns the option off.
    const bool preserve = lua_toboolean(L, 3) != 0;
    lua_settop(L, 0);
    if (attachment != nullptr)
        attachment->mbAttachPreserveWorldPos = preserve;
    return 0;
}

int luaChoreSetAttachmentLeaveAttached(lua_State* L)
{
    ScriptArguments::Begin(L);
    ChoreAgent::Attachment* attachment = GetParamAttachment(L);
    const bool leave = lua_toboolean(L, 3) != 0;
    lua_settop(L, 0);
    if (attachment != nullptr)
        attachment->mbLeaveAttachedWhenComplete = leave;
    return 0;
}

int luaChoreResourceRemoveAnimatedValue(lua_State* L)
{
    ScriptArguments::Begin(L);
    Chore* chore = GetParamChore(L);
    const int32_t index = ScriptArguments::GetIndex(L, 2);
    const String name = ScriptArguments::GetString(L, 3);
    lua_settop(L, 0);
    // The index comes straight from the script, so it is checked before GetResource uses it below.
    if (chore == nullptr || !chore->IsValidResourceIndex(index))
        return 0;
    // The mixers of a playing chore point at its tracks' values.
    for (ChoreInst* inst = ChoreInst::GetAll().GetHead(); inst != nullptr;
         inst = LinkedList<ChoreInst, 0>::GetNext(inst)) {
        // One instance of this chore is enough to refuse, whichever agents it plays on, since the
        // tracks belong to the chore and are shared by its instances.
        if (inst->GetChore() == chore) {
            ConsoleLog(0) << "ChoreResourceRemoveAnimatedValue: \"" << chore->mName
                          << "\" is playing; the value is not removed\n";
            return 0;
        }
    }
    Animation* control = chore->GetResource(index)->GetAnimatedValues();
    for (int32_t i = 0; i < control->mValues.GetSize(); ++i) {
        // Empty slots are passed over, and names are compared as Symbols.
        if (control->mValues[i] != nullptr && control->mValues[i]->mName == Symbol(name)) {
            control->RemoveValue(control->mValues[i]);
            // Removal changes the array being walked, so the loop ends at once; a second value of
            // the same name would stay.
            break;
        }
    }
    return 0;
}

int luaChoreAgentEnableRandomSFX(lua_State* L)
{
    ScriptArguments::Begin(L);
    Chore* chore = GetParamChore(L);
    Agent* agent = GetParamAgent(L, 2);
    lua_settop(L, 0);
    if (chore == nullptr || agent == nullptr)
        return 0;
    // The role is looked up by the world agent's own name, so an agent that plays a role of
    // another name is not found.
    ChoreAgent* role = chore->GetAgent(chore->FindAgent(agent->mName));
    if (role == nullptr)
        return 0;
    std::vector<ChoreResource*> voices;
    for (int32_t k = 0; k < role->GetNumResources(); ++k) {
        const int32_t index = role->GetResourceIndex(k);
        // The role lists its tracks by index into the chore; an entry that is out of range is
        // skipped.
        if (!chore->IsValidResourceIndex(index))
            continue;
        ChoreResource* track = chore->GetResource(index);
        const String& name = track->mResName;
        // Only the text after the last dot counts as the extension, so "a.b.vox" is a voice track
        // and a name without a dot is not.
        const size_t dot = name.rfind('.');
        if (dot != String::npos && name.substr(dot + 1) == "vox")
            voices.push_back(track);
    }
    // Brings the number into 0 to 32767 on platforms whose rand goes higher, to suit the division
    // below.
    const int r = std::rand() % 32768;
    const int n = int(voices.size());
    // With three voices, r = 16384 gives 1.5 and so track 1, while r = 32767 gives exactly 3,
    // which the minimum brings back to 2. Without voices the result is -1 and the loop below does
    // not run.
    const int chosen = std::min(n - 1, int(float(r) / 32767.0f * float(n)));
    // Each voice track is set either on or off, so one switched off by an earlier call can be
    // chosen again. The choice is stored in the chore's tracks and holds until it is changed.
    for (int i = 0; i < n; ++i)
        voices[size_t(i)]->SetEnabled(i == chosen);
    return 0;
}

// The look-at values of a chore role's rotation mixer solve within the one
// constraint forced here; -1 lets them choose among all of them again.
int luaChoreForceLookAtConstraint(lua_State* L)
{
    ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    const String controllerName = ScriptArguments::GetString(L, 2);
    const String valueName = ScriptArguments::GetString(L, 3);
    const int32_t constraint = ScriptArguments::GetIntTruncated(L, 4);
    lua_settop(L, 0);
    if (agent == nullptr)
        return 0;
    AnimationManager* manager = AnimationManager::Get(*agent);
    // The lookup goes from agent to manager, controller, chore instance and the agent's part in
    // it. A miss at any step is carried on as null and caught by the single test on agentInst.
    PlaybackController* controller = manager != nullptr ? manager->FindController(Symbol(controllerName)) : nullptr;
    ChoreInst* inst = ChoreInst::Of(controller);
    ChoreAgentInst* agentInst = inst != nullptr ? inst->FindAgentInst(agent) : nullptr;
    if (agentInst == nullptr)
        return 0;
    // The look-at value is a transform (rotation only), so its role mixes it
    // in a transform mixer; a quaternion mixer is taken as well.
    AnimationValueInterfaceBase* value = agentInst->FindAnimatedValue(Symbol(valueName));
    AnimationMixerBase* mixer = dynamic_cast<AnimationMixer<Transform>*>(value);
    if (mixer == nullptr)
        mixer = dynamic_cast<AnimationMixer<Quaternion>*>(value);
    // A name that is unknown, or that belongs to a value of another kind, ends here without a
    // change.
    if (mixer == nullptr)
        return 0;
    // Both lists are walked so that values still pending take the constraint as well as the active
    // ones. It is stored on the look-at's owner, so other values of the same owner share it.
    for (const AnimationMixerBase::EntryList* list : {&mixer->mActiveValues, &mixer->mPendingValues})
        for (AnimationMixerValueInfo* entry = list->GetHead(); entry != nullptr;
             entry = AnimationMixerBase::EntryList::GetNext(entry))
            if (auto* look = dynamic_cast<Procedural_LookAt_Value*>(entry->mpValue.Get());
                look != nullptr && look->mpOwner != nullptr)
                look->mpOwner->mForcedConstraint = constraint;
    return 0;
}

// One name yields three things: CHORE_FUNCTION(ChorePlay) defines sChorePlay, points it at
// luaChorePlay and registers the text "ChorePlay". A new function must therefore be called lua
// followed by its script name.
#define CHORE_FUNCTION(name) ScriptFunctionNode s##name(gChoreScriptFunctions, &lua##name, #name)

CHORE_FUNCTION(ChorePlay);
CHORE_FUNCTION(ChoreSetAgentRemap);
CHORE_FUNCTION(ChorePlayAndWait);
CHORE_FUNCTION(ChoreGetAgents);
CHORE_FUNCTION(ChoreGetLength);
CHORE_FUNCTION(ChoreSetLength);
CHORE_FUNCTION(ChoreRemoveAgent);
CHORE_FUNCTION(ChoreSetAttachmentAgent);
CHORE_FUNCTION(ChoreSetAttachmentPosition);
CHORE_FUNCTION(ChoreSetAttachmentRotation);
CHORE_FUNCTION(ChoreSetAttachmentQuaternion);
CHORE_FUNCTION(ChoreSetAttachmentPreserveWorldPos);
CHORE_FUNCTION(ChoreSetAttachmentLeaveAttached);
CHORE_FUNCTION(ChoreResourceRemoveAnimatedValue);
CHORE_FUNCTION(ChoreAgentEnableRandomSFX);
CHORE_FUNCTION(ChoreForceLookAtConstraint);

} // namespace
