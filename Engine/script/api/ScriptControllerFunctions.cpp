// The controller module: scripts find, start, pause, stop, kill, fade and
// wait for playback controllers, set their time, speed, weight and flags,
// and read their state. Each function is a thin wrapper over one operation
// or one flag of the controller; without a controller it does nothing.
#include "anim/PlaybackController.h"
#include "scene/ChoreInst.h"
#include "scene/Scene.h"
#include "script/ScriptArguments.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptHandles.h"
#include "script/ScriptManager.h"
#include "script/ScriptObject.h"
#include "script/ScriptThread.h"
#include "script/ScriptValues.h"
#include "script/SleepHandler.h"
#include "script/api/ScriptControllerSupport.h"
#include "script/api/ScriptSceneSupport.h"

#include <lua.hpp>

namespace {

// One description serves both directions: GetParamController passes it when reading argument 1 and
// PushPlaybackController when pushing, so what one pushes is of the type that the other asks for.
MetaClassDescription* ControllerDescription()
{
    return MetaClassDescriptionStore<PlaybackController>::Get();
}

// Argument 1: a controller proxy, or a handle of a controller resource.
PlaybackController* GetParamController(lua_State* L)
{
    // The cast is unchecked and relies on the description passed beside it. The two must name the
    // same type, so change them together.
    return static_cast<PlaybackController*>(ScriptArguments::GetParamObject(L, 1, ControllerDescription()));
}

// Either flag is enough: a controller with only ePlaybackSkipNextAdvance set counts as playing
// too. The pointer is dereferenced at once, so callers rule out null first.
bool IsPlaying(const PlaybackController* c)
{
    return (c->mFlags & (ePlaybackActive | ePlaybackSkipNextAdvance)) != 0;
}

// A function of the controller alone.
template <void (PlaybackController::*kAction)()>
int Act(lua_State* L)
{
    // The action is a template argument, not a parameter, so each instance is a plain Lua C
    // function whose address can be registered directly in the table below.
    ScriptArguments::Begin(L);
    PlaybackController* c = GetParamController(L);
    // Clearing the stack drops the arguments, so whatever is needed from them must already be in
    // locals. The other wrappers keep this order too.
    lua_settop(L, 0);
    if (c != nullptr)
        (c->*kAction)();
    return 0;
}

// A function that sets or clears one flag from its boolean argument.
template <uint32_t kFlag>
int SetFlag(lua_State* L)
{
    ScriptArguments::Begin(L);
    PlaybackController* c = GetParamController(L);
    // Lua truth applies: a missing argument, nil and false clear the flag, while the number 0 sets
    // it. ControllerSetLooping(c) with no second argument therefore turns looping off.
    const bool on = lua_toboolean(L, 2) != 0;
    lua_settop(L, 0);
    if (c != nullptr) {
        // Only the bits of kFlag change; the controller keeps its other flags in the same word,
        // including those that IsPlaying tests.
        if (on)
            c->mFlags |= kFlag;
        else
            c->mFlags &= ~kFlag;
    }
    return 0;
}

// A function that passes its number argument to a setter.
template <void (PlaybackController::*kSetter)(float)>
int SetNumber(lua_State* L)
{
    ScriptArguments::Begin(L);
    PlaybackController* c = GetParamController(L);
    // lua_tonumber gives 0 for a missing or non-numeric argument, so the setter is still called
    // then, with 0.
    const float value = static_cast<float>(lua_tonumber(L, 2));
    lua_settop(L, 0);
    if (c != nullptr)
        (c->*kSetter)(value);
    return 0;
}

// Wakes its thread once the controller it waits on completes or ends.
class ControllerWaitHandler : public ScriptSleepHandler {
public:
    explicit ControllerWaitHandler(PlaybackController* controller) : mpController(controller)
    {
        // Each list deletes the callbacks it holds, so the two lists need a signal each; a shared
        // one would be deleted twice. Both fields are set before either signal is registered
        // because Signal's destructor reads both.
        mpOnCompletion = new Signal(this);
        mpOnEnd = new Signal(this);
        controller->AddCompletionCallback(mpOnCompletion);
        controller->AddEndCallback(mpOnEnd);
    }

    // The done mark is inherited and starts the wake-up only here: a signal sets it, and the
    // thread stays asleep until this next answers true.
    bool Update() override { return mbDone; }

protected:
    // The controller is held, so a callback not yet deleted is still on its
    // list; the engine's shutdown may have emptied the lists first.
    ~ControllerWaitHandler() override
    {
        // The destructor's body runs before the members are destroyed, so mpController still holds
        // the controller, and with it the two lists, while the signals are taken off.
        Unhook(mpController->mCompletionCallbacks, mpOnCompletion);
        Unhook(mpController->mEndCallbacks, mpOnEnd);
    }

private:
    // The handler and its signals can go in either order. Whichever goes first clears the other's
    // pointer to it, so neither is left pointing at a deleted object.
    class Signal : public FunctionBase {
    public:
        explicit Signal(ControllerWaitHandler* handler) : mpHandler(handler) {}
        // Deleted by its list: the handler forgets it.
        ~Signal() override
        {
            // A null handler means that Unhook is doing the deleting and there is nothing left to
            // tell.
            if (mpHandler == nullptr)
                return;
            // Only the field that points to this signal is cleared. The other signal stays
            // registered and can still wake the thread.
            if (mpHandler->mpOnCompletion == this)
                mpHandler->mpOnCompletion = nullptr;
            if (mpHandler->mpOnEnd == this)
                mpHandler->mpOnEnd = nullptr;
        }
        // Equality is identity, so the signals of two threads waiting on one controller are never
        // taken for each other.
        bool IsEqual(const FunctionBase* other) const override { return other == this; }
        // This only leaves a mark and does not resume the thread from inside the controller's
        // callback. If both signals are called, the second just sets the mark again.
        void Call(void*, MetaClassDescription*) override { mpHandler->mbDone = true; }

        ControllerWaitHandler* mpHandler;
    };

    static void Unhook(PlaybackController::CallbackList& list, Signal* signal)
    {
        // Null means that the list has already deleted the signal, so touching it or the list
        // again would be wrong.
        if (signal == nullptr)
            return;
        // Cleared before the delete, so that the destructor leaves the handler's fields alone.
        // Remove has to unlink the signal without deleting it, as the delete follows here.
        signal->mpHandler = nullptr;
        list.Remove(signal);
        delete signal;
    }

    Ptr<PlaybackController> mpController;
    // Null once the completion list has deleted the signal; until then Unhook is the one to delete
    // it. The end signal below follows the same rule.
    Signal* mpOnCompletion;
    Signal* mpOnEnd;
};

// The walk does not stop at a match, so the last one in list order wins: with controllers named a,
// b, a it answers the third. No match gives nil.
int luaControllerFind(lua_State* L)
{
    ScriptArguments::Begin(L);
    const Symbol name = ScriptArguments::GetParamSymbol(L, 1);
    lua_settop(L, 0);
    PlaybackController* newest = nullptr;
    for (PlaybackController* c = PlaybackController::GetFirst(); c != nullptr; c = PlaybackController::GetNext(c))
        if (c->mName == name)
            newest = c;
    ScriptControllerSupport::PushPlaybackController(L, newest);
    return 1;
}

int luaControllerWait(lua_State* L)
{
    ScriptArguments::Begin(L);
    PlaybackController* c = GetParamController(L);
    lua_settop(L, 0);
    // The result must be returned as it is: when the thread yields, it is the yield's own value
    // that has to leave the C function.
    return ScriptControllerSupport::WaitForController(L, c);
}

// ControllerFadeIn and ControllerFadeOut: a linear fade over the seconds.
template <void (PlaybackController::*kFade)(float, int32_t)>
int FadeOver(lua_State* L)
{
    ScriptArguments::Begin(L);
    PlaybackController* c = GetParamController(L);
    // Missing seconds read as 0, and the fade is still asked for with that length.
    const float seconds = static_cast<float>(lua_tonumber(L, 2));
    lua_settop(L, 0);
    if (c != nullptr)
        (c->*kFade)(seconds, 0);
    return 0;
}

// The fade starts at the present effective contribution, so the weight does not jump. At 0.4, a
// call with 2 seconds and target 1 becomes Fade(2, 0.4, 1, false, 0).
int luaControllerFadeTo(lua_State* L)
{
    const int n = ScriptArguments::Begin(L);
    PlaybackController* c = GetParamController(L);
    const float seconds = static_cast<float>(lua_tonumber(L, 2));
    const float target = static_cast<float>(lua_tonumber(L, 3));
    // The fourth argument is optional and counts as false when it is not given.
    const bool pauseAtEnd = n >= 4 && lua_toboolean(L, 4) != 0;
    lua_settop(L, 0);
    if (c != nullptr)
        c->Fade(seconds, c->mEffectiveContribution, target, pauseAtEnd, 0);
    return 0;
}

int luaControllerSetTimeScale(lua_State* L)
{
    ScriptArguments::Begin(L);
    PlaybackController* c = GetParamController(L);
    const float factor = static_cast<float>(lua_tonumber(L, 2));
    lua_settop(L, 0);
    // The factor is stored in the field as given, with no clamping here; a missing argument stores
    // 0.
    if (c != nullptr)
        c->mTimeScale = factor;
    return 0;
}

int luaControllerKill(lua_State* L)
{
    ScriptArguments::Begin(L);
    // An explicit nil is accepted quietly: the call returns before GetParamController would try to
    // read it as a controller. A call with no argument at all goes on to Act.
    if (lua_gettop(L) >= 1 && lua_isnil(L, 1)) {
        lua_settop(L, 0);
        return 0;
    }
    // Act reads argument 1 again from the stack, so nothing may clear or change the stack before
    // this point.
    return Act<&PlaybackController::Kill>(L);
}

int luaControllerGetLength(lua_State* L)
{
    ScriptArguments::Begin(L);
    PlaybackController* c = GetParamController(L);
    lua_settop(L, 0);
    // No controller gives nil here, where ControllerGetTime and ControllerGetContribution give 0,
    // so a script can tell it from a length of 0.
    if (c != nullptr)
        lua_pushnumber(L, c->mLength);
    else
        lua_pushnil(L);
    return 1;
}

int luaControllerIsPlaying(lua_State* L)
{
    ScriptArguments::Begin(L);
    // As in ControllerKill, an explicit nil is not read as a controller; the answer is then false.
    PlaybackController* c = lua_gettop(L) >= 1 && lua_isnil(L, 1) ? nullptr : GetParamController(L);
    lua_settop(L, 0);
    // The null test has to come first, since IsPlaying dereferences its argument.
    lua_pushboolean(L, c != nullptr && IsPlaying(c));
    return 1;
}

int luaControllerIsPaused(lua_State* L)
{
    ScriptArguments::Begin(L);
    PlaybackController* c = GetParamController(L);
    lua_settop(L, 0);
    lua_pushboolean(L, c != nullptr && c->IsPaused());
    return 1;
}

int luaControllerGetContribution(lua_State* L)
{
    ScriptArguments::Begin(L);
    PlaybackController* c = GetParamController(L);
    lua_settop(L, 0);
    // This is the value from which ControllerFadeTo starts. The 0 for no controller looks the same
    // to a script as a controller of no weight.
    lua_pushnumber(L, c != nullptr ? c->mEffectiveContribution : 0.0f);
    return 1;
}

int luaControllerGetTime(lua_State* L)
{
    ScriptArguments::Begin(L);
    PlaybackController* c = GetParamController(L);
    lua_settop(L, 0);
    lua_pushnumber(L, c != nullptr ? c->mEffectiveTime : 0.0f);
    return 1;
}

int luaControllerSetTime(lua_State* L)
{
    ScriptArguments::Begin(L);
    PlaybackController* c = GetParamController(L);
    const float seconds = static_cast<float>(lua_tonumber(L, 2));
    lua_settop(L, 0);
    if (c != nullptr) {
        c->SetTime(seconds);
        // The jump is flagged as well as made, which is why this is not an instance of SetNumber:
        // that template calls its setter and does nothing more.
        c->mFlags |= ePlaybackTimeJumped;
    }
    return 0;
}

int luaControllerSetName(lua_State* L)
{
    ScriptArguments::Begin(L);
    PlaybackController* c = GetParamController(L);
    const Symbol name = ScriptArguments::GetParamSymbol(L, 2);
    lua_settop(L, 0);
    if (c != nullptr)
        c->SetName(name);
    return 0;
}

int luaControllerSetPriority(lua_State* L)
{
    ScriptArguments::Begin(L);
    PlaybackController* c = GetParamController(L);
    const int32_t priority = ScriptArguments::GetIntTruncated(L, 2);
    lua_settop(L, 0);
    if (c != nullptr)
        c->SetPriority(priority);
    return 0;
}

// The scene goes to the root of the controller's tree.
int luaControllerSetScene(lua_State* L)
{
    ScriptArguments::Begin(L);
    PlaybackController* c = GetParamController(L);
    Scene* scene = ScriptSceneSupport::GetParamScene(L, 2);
    lua_settop(L, 0);
    // Both are needed, so passing nil for the scene leaves the controller's present scene in place
    // and does not remove it.
    if (c != nullptr && scene != nullptr)
        c->SetScene(scene);
    return 0;
}

int luaControllerGetParent(lua_State* L)
{
    const int n = ScriptArguments::Begin(L);
    PlaybackController* c = GetParamController(L);
    // With one argument the answer is the root. For a chain A, B, C from the root down,
    // ControllerGetParent(C) gives A and ControllerGetParent(C, false) gives B; an explicit nil
    // counts as false.
    const bool root = n < 2 || lua_toboolean(L, 2) != 0;
    lua_settop(L, 0);
    // The pointers returned by GetRoot and GetParent are temporaries that last until the end of
    // the whole statement, so the controller stays held while it is being pushed.
    if (c == nullptr)
        lua_pushnil(L);
    else
        ScriptControllerSupport::PushPlaybackController(L, root ? c->GetRoot().Get() : c->GetParent().Get());
    return 1;
}

// The chore that the controller plays, as its handle's proxy.
int luaControllerGetChore(lua_State* L)
{
    ScriptArguments::Begin(L);
    PlaybackController* c = GetParamController(L);
    lua_settop(L, 0);
    // Each step passes null on to the next, so a missing controller, instance, chore or handle
    // record all end in the one nil below.
    ChoreInst* inst = ChoreInst::Of(c);
    Chore* chore = inst != nullptr ? inst->GetChore() : nullptr;
    HandleObjectInfo* record = chore != nullptr ? chore->GetHandleObjectInfo() : nullptr;
    // A result of 0 is taken to mean that nothing was pushed, and nil then fills the place, so the
    // function's one result is there on either path.
    if (record == nullptr || ScriptObject::PushHandleProxy(L, Handle<Chore>(record), ScriptObject::eStateChore) == 0)
        lua_pushnil(L);
    return 1;
}

// Called through the controller's hook with the object's address; an object that has no script
// proxy needs no work.
void DeleteControllerScriptObject(void* object)
{
    if (Ptr<ScriptObject> proxy = ScriptHandles::FindScriptObject(object)) {
        ScriptObject* doomed = proxy.Get();
        // The local reference is dropped before the deletion. Kept, it would be released at the
        // end of the block, on a proxy already deleted.
        proxy = nullptr;
        ScriptHandles::DeleteScriptObject(doomed);
    }
}

// The variable exists for its initializer, which runs during static initialization and installs
// the hook. The playback code can then reach the script side through a function pointer without
// calling it by name.
const bool sHookInstalled = [] {
    PlaybackController::spDeleteScriptObject = &DeleteControllerScriptObject;
    return true;
}();

// The script's name is written once and gives both the variable and the string: ControllerPlay
// becomes sControllerPlay and "ControllerPlay". The node's constructor is given the module's
// function list.
#define CONTROLLER_FUNCTION(name, function) \
    ScriptFunctionNode s##name(gControllerScriptFunctions, function, #name)

CONTROLLER_FUNCTION(ControllerPlay, &Act<&PlaybackController::Play>);
CONTROLLER_FUNCTION(ControllerPause, &Act<&PlaybackController::Pause>);
CONTROLLER_FUNCTION(ControllerStop, &Act<&PlaybackController::Stop>);
CONTROLLER_FUNCTION(ControllerWait, &luaControllerWait);
CONTROLLER_FUNCTION(ControllerFadeIn, &FadeOver<&PlaybackController::FadeIn>);
CONTROLLER_FUNCTION(ControllerFadeOut, &FadeOver<&PlaybackController::FadeOut>);
CONTROLLER_FUNCTION(ControllerFadeTo, &luaControllerFadeTo);
CONTROLLER_FUNCTION(ControllerSetTimeScale, &luaControllerSetTimeScale);
// Registered through its own function and not as a bare Act, so that nil is accepted.
CONTROLLER_FUNCTION(ControllerKill, &luaControllerKill);
CONTROLLER_FUNCTION(ControllerGetLength, &luaControllerGetLength);
CONTROLLER_FUNCTION(ControllerSetLength, &SetNumber<&PlaybackController::SetLength>);
CONTROLLER_FUNCTION(ControllerIsPlaying, &luaControllerIsPlaying);
CONTROLLER_FUNCTION(ControllerIsPaused, &luaControllerIsPaused);
// The same setter as ControllerSetContribution below: volume and contribution are one value, and
// the later call wins.
CONTROLLER_FUNCTION(ControllerSetVolume, &SetNumber<&PlaybackController::SetContribution>);
CONTROLLER_FUNCTION(ControllerSetLooping, &SetFlag<ePlaybackLooping>);
CONTROLLER_FUNCTION(ControllerSetEndPause, &SetFlag<ePlaybackEndPause>);
CONTROLLER_FUNCTION(ControllerGetTime, &luaControllerGetTime);
CONTROLLER_FUNCTION(ControllerSetTime, &luaControllerSetTime);
CONTROLLER_FUNCTION(ControllerSetTimePercent, &SetNumber<&PlaybackController::SetTimePercent>);
CONTROLLER_FUNCTION(ControllerGetContribution, &luaControllerGetContribution);
CONTROLLER_FUNCTION(ControllerSetContribution, &SetNumber<&PlaybackController::SetContribution>);
// Passing true sets the real-time flag, so true disables the sync and false restores it.
CONTROLLER_FUNCTION(ControllerDisableTimeSync, &SetFlag<ePlaybackRealTime>);
CONTROLLER_FUNCTION(ControllerSetVoice, &SetFlag<ePlaybackVoice>);
CONTROLLER_FUNCTION(ControllerSetMusic, &SetFlag<ePlaybackMusic>);
CONTROLLER_FUNCTION(ControllerSetAmbient, &SetFlag<ePlaybackAmbient>);
// Shares its flag with ControllerSetVoice, so ControllerSetLanguage(c, false) also undoes an
// earlier ControllerSetVoice(c, true).
CONTROLLER_FUNCTION(ControllerSetLanguage, &SetFlag<ePlaybackVoice>);
CONTROLLER_FUNCTION(ControllerSetName, &luaControllerSetName);
CONTROLLER_FUNCTION(ControllerFind, &luaControllerFind);
CONTROLLER_FUNCTION(ControllerDrift, &SetFlag<ePlaybackDrift>);
CONTROLLER_FUNCTION(ControllerSetPriority, &luaControllerSetPriority);
CONTROLLER_FUNCTION(ControllerSetScene, &luaControllerSetScene);
CONTROLLER_FUNCTION(ControllerGetChore, &luaControllerGetChore);
CONTROLLER_FUNCTION(ControllerGetParent, &luaControllerGetParent);

} // namespace

// ---- for the modules that make controllers ------------------------------------

namespace ScriptControllerSupport {

PlaybackController* GetParamController(lua_State* L)
{
    // The leading :: picks the function of the unnamed namespace above. Without it the name would
    // mean this function itself, and the call would recurse without end.
    return ::GetParamController(L);
}

void PushPlaybackController(lua_State* L, PlaybackController* controller)
{
    // Taking null here lets callers such as ControllerFind push the result of a search without
    // testing it.
    if (controller == nullptr)
        lua_pushnil(L);
    else
        ScriptValues::PushValue(L, controller, ControllerDescription());
}

int WaitForController(lua_State* L, PlaybackController* controller)
{
    // A controller that is not playing may have no callback still to come, so waiting on it could
    // leave the thread asleep. The tests come before the handler is made, so the early return
    // leaves nothing to undo.
    if (controller == nullptr || !IsPlaying(controller) || !ScriptManager::CanSuspend(L))
        return 0;
    // The handler must be in place before the yield, since this function does nothing more after
    // it. It is handed over here and not deleted by this code.
    ScriptManager::WaitForSleepHandler(ScriptManager::GetRunningThread(), new ControllerWaitHandler(controller));
    return ScriptManager::YieldCurrentThread(L);
}

} // namespace ScriptControllerSupport
