// Classic dialogs from scripts: running dialogs and solo items by name,
// continuing, waiting for and stopping runs, steering branches, the choices
// a run offers, what a run plays; the dialog user interface's callbacks and
// the behaviour switches. A run is named by its instance id; -1 means
// nothing started. Choices are counted from 1 here, from 0 in the engine.
//
// Nothing raises a script error; unknown ids answer false, nil, "" or -1.
#include "anim/ChoreDescriptions.h"
#include "anim/PlaybackController.h"
#include "core/Callback.h"
#include "dialog/classic/DialogDescriptions.h"
#include "dialog/classic/run/DialogInstances.h"
#include "dialog/classic/run/DialogManager.h"
#include "dialog/classic/run/DialogUI.h"
#include "lang/LangEngine.h"
#include "lang/LanguageDatabase.h"
#include "meta/PropertySet.h"
#include "render/Z4TextureDescriptions.h"
#include "script/LUAFunction.h"
#include "script/ScriptArguments.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptHandles.h"
#include "script/ScriptManager.h"
#include "script/ScriptThread.h"
#include "script/ScriptValues.h"
#include "script/api/ScriptControllerSupport.h"
#include "script/api/ScriptDlgSupport.h"

#include <lua.hpp>

#include <memory>

namespace {

DialogManager& Manager()
{
    return DialogManager::Get();
}

// Puts the calling thread to sleep on the run and yields it; returns at once
// when there is no such run or the caller cannot be suspended.
int WaitForDialog(lua_State* L, int32_t id)
{
    // The suspend test comes first so that no wait is registered for a thread that could not be
    // yielded afterwards. When either test fails the script simply runs on with no results.
    if (!ScriptManager::CanSuspend(L) || !ScriptManager::WaitForDialogInstance(ScriptManager::GetRunningThread(), id))
        return 0;
    return ScriptManager::YieldCurrentThread(L);
}

// Accepts the dialog either as a name or as a script-side handle. The name form builds the handle
// here, the other form leaves the decoding to ScriptHandles.
Handle<DialogResource> GetParamDialogResource(lua_State* L, int index)
{
    if (ScriptArguments::IsString(L, index)) {
        String name = ScriptArguments::GetString(L, index);
        // The extension is added only when the name has no dot at all: "intro" becomes
        // "intro.dlg", while "intro.dlg" and also "act.one" are used exactly as given.
        if (name.find('.') == String::npos)
            name += ".dlg";
        return Handle<DialogResource>(name);
    }
    return ScriptHandles::GetParamDialogResourceHandle(L, index);
}

// Shared by the plain and the waiting run functions. Script arguments are (dialog, name, optional
// branch). The Lua stack is empty on return, so whatever the caller pushes next is its only
// result.
int32_t StartRun(lua_State* L)
{
    const int count = lua_gettop(L);
    Handle<DialogResource> resource = GetParamDialogResource(L, 1);
    const String name = ScriptArguments::GetString(L, 2);
    // With two arguments the branch is an empty string, and the manager gets that instead of a
    // name read from an absent position.
    const String branch = count > 2 ? ScriptArguments::GetString(L, 3) : String();
    // Safe to clear only now: the resource, name and branch are already held in C++ objects and no
    // longer depend on values on the Lua stack.
    lua_settop(L, 0);
    return Manager().RunDialog(resource, name, branch);
}

int luaDialogRun(lua_State* L)
{
    ScriptArguments::Begin(L);
    // StartRun is evaluated before the push, so its clearing of the stack cannot remove the id
    // pushed here.
    lua_pushinteger(L, StartRun(L));
    return 1;
}

// Yields once the may-yield test passes, also after a failed run: the
// thread then simply goes on at the host's next update.
int luaDialogRunAndWait(lua_State* L)
{
    ScriptArguments::Begin(L);
    const int32_t id = StartRun(L);
    // The run has already been started at this point. A caller that cannot be suspended therefore
    // still gets its dialog, only without the wait, and in no case does the script receive the id.
    if (!ScriptManager::CanSuspend(L))
        return 0;
    // The result is deliberately not a condition for the yield, unlike in WaitForDialog: with an
    // id of -1 the function still goes on to the may-yield test below.
    ScriptManager::WaitForDialogInstance(ScriptManager::GetRunningThread(), id);
    return ScriptManager::MayYield() ? ScriptManager::YieldCurrentThread(L) : 0;
}

// Shared by both continue functions; script arguments are (id, name, optional branch). The id is
// handed back through the reference because the stack is cleared here and the waiting form needs
// it afterwards.
bool Continue(lua_State* L, int32_t& id)
{
    const int count = lua_gettop(L);
    // Written before the manager is asked, so the caller holds the requested id even when
    // continuing fails; the boolean result tells the two cases apart.
    id = ScriptArguments::GetIntTruncated(L, 1);
    const String name = ScriptArguments::GetString(L, 2);
    const String branch = count > 2 ? ScriptArguments::GetString(L, 3) : String();
    lua_settop(L, 0);
    return Manager().ContinueDialog(id, name, branch);
}

int luaDialogContinue(lua_State* L)
{
    ScriptArguments::Begin(L);
    int32_t id = -1;
    // As with the run functions, the call finishes and empties the stack before the boolean is
    // pushed, which leaves exactly one result.
    lua_pushboolean(L, Continue(L, id) ? 1 : 0);
    return 1;
}

int luaDialogContinueAndWait(lua_State* L)
{
    ScriptArguments::Begin(L);
    int32_t id = -1;
    // Waits only for a run that was really continued. On failure the script goes on at once and
    // gets no value, so a script that must know the outcome has to use the plain form.
    return Continue(L, id) ? WaitForDialog(L, id) : 0;
}

// Performs the Begin step as well as reading the first argument, so callers do not call Begin
// themselves. It leaves the stack as it is; each caller clears it before pushing results.
int32_t IdArgument(lua_State* L)
{
    ScriptArguments::Begin(L);
    const int32_t id = ScriptArguments::GetIntTruncated(L, 1);
    return id;
}

int luaDialogWait(lua_State* L)
{
    const int32_t id = IdArgument(L);
    lua_settop(L, 0);
    return WaitForDialog(L, id);
}

int luaDialogStop(lua_State* L)
{
    const int32_t id = IdArgument(L);
    lua_settop(L, 0);
    // The boolean is the manager's own answer for this id, which is how a script learns that there
    // was nothing to stop.
    lua_pushboolean(L, Manager().Stop(id) ? 1 : 0);
    return 1;
}

int luaDialogStopAll(lua_State* L)
{
    ScriptArguments::Begin(L);
    lua_settop(L, 0);
    Manager().StopAll();
    return 0;
}

// Leaves its arguments as results.
int luaDialogClearRuntimeState(lua_State* L)
{
    ScriptArguments::Begin(L);
    Manager().ClearRuntimeState();
    // The stack was never cleared, so the count covers the arguments: a call with two values gets
    // the same two back.
    return lua_gettop(L);
}

int luaDialogSanityCheck(lua_State* L)
{
    ScriptArguments::Begin(L);
    lua_settop(L, 0);
    return 0;
}

// Answers two different questions. Without arguments it asks whether anything is running; with an
// argument it asks only whether an instance with that id exists.
int luaDialogIsRunning(lua_State* L)
{
    ScriptArguments::Begin(L);
    // Decided by the argument count and not by the value, so an explicit nil or -1 still takes the
    // lookup by id.
    const bool any = lua_gettop(L) == 0;
    const int32_t id = any ? -1 : ScriptArguments::GetIntTruncated(L, 1);
    lua_settop(L, 0);
    lua_pushboolean(L, (any ? Manager().IsAnyRunning() : Manager().GetDialogInstance(id) != nullptr) ? 1 : 0);
    return 1;
}

int luaDialogGetCurrentID(lua_State* L)
{
    ScriptArguments::Begin(L);
    lua_settop(L, 0);
    // The engine's -1 for "no current run" is turned into nil here, so a script can test the
    // result directly; in Lua -1 would count as true.
    if (Manager().mCurrentID == -1)
        lua_pushnil(L);
    else
        lua_pushinteger(L, Manager().mCurrentID);
    return 1;
}

int luaDialogLineIsRunning(lua_State* L)
{
    ScriptArguments::Begin(L);
    lua_settop(L, 0);
    // This broad answer stands only when there is no current instance. Otherwise the test below
    // replaces it.
    bool running = Manager().IsAnyRunning();
    // With a current run the question narrows to whether it has a current item, or whether solo
    // items are counted anywhere in the manager. A current run with neither gives false even
    // though IsAnyRunning is true.
    if (DialogInstance* current = Manager().GetCurrentInstance())
        running = current->GetCurrentItemInstance() != nullptr || Manager().CountSoloItemInstances() > 0;
    lua_pushboolean(L, running ? 1 : 0);
    return 1;
}

int luaDialogIsSoloItemRunning(lua_State* L)
{
    const int32_t id = IdArgument(L);
    lua_settop(L, 0);
    DialogInstance* instance = Manager().GetDialogInstance(id);
    // A solo item that is still pending counts as running, so a script polling right after the
    // request does not see a false gap. The instance itself must exist in both cases.
    const bool solo =
        instance != nullptr && (instance->GetSoloItemInstance() != nullptr || Manager().IsSoloItemPending(id));
    lua_pushboolean(L, solo ? 1 : 0);
    return 1;
}

int luaDialogIsSoloItemCutscene(lua_State* L)
{
    const int32_t id = IdArgument(L);
    lua_settop(L, 0);
    bool cutscene = false;
    // The pending item is asked first and wins over one that is already playing. Only when nothing
    // is pending is the run's solo item instance consulted; with neither the answer stays false.
    if (DialogItem* pending = Manager().GetPendingSoloItem(id))
        cutscene = pending->mbCutscene;
    else if (DialogInstance* instance = Manager().GetDialogInstance(id))
        if (DialogItemInstance* solo = instance->GetSoloItemInstance())
            cutscene = solo->GetElement()->mbCutscene;
    lua_pushboolean(L, cutscene ? 1 : 0);
    return 1;
}

// Picks the item that the exit queries below talk about: the solo item when the run has one, else
// the current item. Null for an unknown id and also for a run that has neither, so callers test
// the result.
DialogItemInstance* ItemOf(int32_t id)
{
    DialogInstance* instance = Manager().GetDialogInstance(id);
    if (instance == nullptr)
        return nullptr;
    return instance->GetSoloItemInstance() != nullptr ? instance->GetSoloItemInstance()
                                                      : instance->GetCurrentItemInstance();
}

// Has three answers: nil when there is no item to ask, otherwise true or false from the exit
// trigger. Nil and false act alike in a Lua condition, so a script that needs the difference must
// compare with nil.
int luaDialogItemExitsDialog(lua_State* L)
{
    const int32_t id = IdArgument(L);
    lua_settop(L, 0);
    DialogItemInstance* item = ItemOf(id);
    if (item == nullptr || item->GetElement() == nullptr)
        lua_pushnil(L);
    else
        lua_pushboolean(L, item->GetElement()->mExitTrigger == 2 ? 1 : 0);
    return 1;
}

int luaDialogExchangeExitsDialog(lua_State* L)
{
    const int32_t id = IdArgument(L);
    lua_settop(L, 0);
    DialogItemInstance* item = ItemOf(id);
    // The extra condition compared with the item query: there must be a current exchange as well.
    // The exchange only decides between nil and a boolean; the boolean itself still comes from the
    // item's trigger.
    if (item == nullptr || item->GetElement() == nullptr || item->GetCurrentExchange() == nullptr)
        lua_pushnil(L);
    else
        lua_pushboolean(L, item->GetElement()->mExitTrigger == 2 ? 1 : 0);
    return 1;
}

int luaDialogGetInstanceActiveDlgName(lua_State* L)
{
    const int32_t id = IdArgument(L);
    lua_settop(L, 0);
    DialogInstance* instance = Manager().GetDialogInstance(id);
    // lua_pushstring copies the characters during the call, so the pointer from c_str needs to
    // stay valid only until the end of this statement.
    lua_pushstring(L, instance != nullptr ? instance->GetActiveDialogName().c_str() : "");
    return 1;
}

int luaDialogGetPlaybackController(lua_State* L)
{
    const int32_t id = IdArgument(L);
    lua_settop(L, 0);
    DialogInstance* instance = Manager().GetDialogInstance(id);
    // An id without an instance falls back to the current run here. DialogGetCurPlaybackController
    // does not do this: there an unknown id finds no controller.
    if (instance == nullptr)
        instance = Manager().GetCurrentInstance();
    // Only the current item is looked at, not the solo item. A run without one passes a null
    // controller on to the push.
    DialogItemInstance* item = instance != nullptr ? instance->GetCurrentItemInstance() : nullptr;
    ScriptControllerSupport::PushPlaybackController(L, item != nullptr ? item->GetExchangeController() : nullptr);
    return 1;
}

// Looks in two places for what a run plays: first the controller of the current item's exchange,
// then the timed text that the user interface holds for the same id.
int luaDialogGetCurPlaybackController(lua_State* L)
{
    ScriptArguments::Begin(L);
    // Only a call with exactly one argument names a run. With none, or with two or more, the id is
    // -1 and is replaced by the current run's id below, just as an explicit -1 is.
    int32_t id = lua_gettop(L) == 1 ? ScriptArguments::GetIntTruncated(L, 1) : -1;
    lua_settop(L, 0);
    if (id == -1)
        id = Manager().mCurrentID;
    DialogInstance* instance = Manager().GetDialogInstance(id);
    PlaybackController* controller = nullptr;
    if (instance != nullptr) {
        if (DialogItemInstance* item = instance->GetCurrentItemInstance())
            controller = item->GetExchangeController();
        // Reached both when there is no current item and when its exchange has no controller. For
        // the timed text, the chore's controller is preferred and the text's own controller is the
        // last resort.
        if (controller == nullptr)
            if (TimedText* text = DialogUI::Get().FindTimedText(id))
                controller = text->GetChoreController() != nullptr ? text->GetChoreController() : text->GetController();
    }
    ScriptControllerSupport::PushPlaybackController(L, controller);
    return 1;
}

// Follows run, solo item, current exchange and chore in turn. Each step tolerates a null from the
// one before, so a gap anywhere in the chain ends as nil.
int luaDialogGetSoloItemChore(lua_State* L)
{
    const int32_t id = IdArgument(L);
    lua_settop(L, 0);
    DialogInstance* instance = Manager().GetDialogInstance(id);
    DialogItemInstance* solo = instance != nullptr ? instance->GetSoloItemInstance() : nullptr;
    DialogExchange* exchange = solo != nullptr ? solo->GetCurrentExchange() : nullptr;
    // The handle is also resolved with Get, so a script receives it only when the chore behind it
    // is really available, not merely named.
    if (exchange == nullptr || exchange->mhChore.Get() == nullptr)
        lua_pushnil(L);
    else
        ScriptValues::PushValue(L, &exchange->mhChore, MetaClassDescriptionStore<Handle<Chore>>::Get());
    return 1;
}

int luaDialogAdvanceCurrentLine(lua_State* L)
{
    ScriptArguments::Begin(L);
    // A call without arguments is the same as passing -1: it advances the lines of all runs. Any
    // other id affects only that run.
    const int32_t id = lua_gettop(L) > 0 ? ScriptArguments::GetIntTruncated(L, 1) : -1;
    lua_settop(L, 0);
    if (id == -1)
        Manager().AdvanceAllLines();
    else
        Manager().AdvanceLine(id);
    return 0;
}

// A nil first argument names the current run.
DialogInstance* InstanceArgument(lua_State* L)
{
    // Only an explicit nil selects the current run. With no arguments at all this test fails and
    // the first argument is read as an id instead.
    if (lua_isnil(L, 1) && lua_gettop(L) >= 1)
        return Manager().GetCurrentInstance();
    return Manager().GetDialogInstance(ScriptArguments::GetIntTruncated(L, 1));
}

// Script arguments are (run or nil, dialog name, branch name). There is no result, so a run that
// was not found is passed over without the script being told.
int luaDialogSetBranch(lua_State* L)
{
    ScriptArguments::Begin(L);
    DialogInstance* instance = InstanceArgument(L);
    const String dialog = ScriptArguments::GetString(L, 2);
    const String branch = ScriptArguments::GetString(L, 3);
    lua_settop(L, 0);
    if (instance != nullptr)
        instance->SetActiveBranch(dialog, branch);
    return 0;
}

// Script arguments are (run or nil, branch name). Nothing jumps during this call: the name is
// stored on the current branch instance as a pending jump.
int luaDialogJumpToBranch(lua_State* L)
{
    ScriptArguments::Begin(L);
    DialogInstance* instance = InstanceArgument(L);
    const String branch = ScriptArguments::GetString(L, 2);
    lua_settop(L, 0);
    DialogDialogInstance* dialog = instance != nullptr ? instance->GetActiveDialogInstance() : nullptr;
    DialogBranchInstance* current = dialog != nullptr ? dialog->GetCurrentBranchInstance() : nullptr;
    // True therefore means that the request was recorded, which needs an active dialog, a current
    // branch and a non-empty name. Whether a branch of that name exists is not checked here.
    const bool taken = current != nullptr && !branch.empty();
    if (taken)
        current->SetPendingJump(branch);
    lua_pushboolean(L, taken ? 1 : 0);
    return 1;
}

// (id, index from 1): the instance and the engine's index, or null when the
// index is out of range.
DialogInstance* ChoiceArguments(lua_State* L, int& index)
{
    ScriptArguments::Begin(L);
    DialogInstance* instance = Manager().GetDialogInstance(ScriptArguments::GetIntTruncated(L, 1));
    // With three choices, script numbers 1 to 3 become 0 to 2 and pass the range test; 0 becomes
    // -1 and 4 becomes 3, and both are refused.
    index = ScriptArguments::GetIntTruncated(L, 2) - 1;
    lua_settop(L, 0);
    // The index has been written by now even when null is returned, so callers must test the
    // instance before using it.
    if (instance == nullptr || index < 0 || index >= instance->GetNumChoices())
        return nullptr;
    return instance;
}

int luaDialogGetNumChoices(lua_State* L)
{
    const int32_t id = IdArgument(L);
    lua_settop(L, 0);
    DialogInstance* instance = Manager().GetDialogInstance(id);
    // Keeps two cases apart: 0 is a run that offers no choices at the moment, -1 is an id without
    // a run.
    lua_pushinteger(L, instance != nullptr ? instance->GetNumChoices() : -1);
    return 1;
}

int luaDialogSelectChoice(lua_State* L)
{
    int index = 0;
    DialogInstance* instance = ChoiceArguments(L, index);
    if (instance != nullptr)
        instance->SelectChoice(index);
    // True says that the run exists and the number was in range when asked. SelectChoice itself
    // reports nothing back here.
    lua_pushboolean(L, instance != nullptr ? 1 : 0);
    return 1;
}

// Takes the text by value because the stripping works in place; the engine's own text is left
// unchanged. An invalid choice arrives as an empty text and is pushed as "".
void PushChoiceText(lua_State* L, String text)
{
    ScriptDlgSupport::StripAnnotationsUnlessKept(text);
    lua_pushstring(L, text.c_str());
}

int luaDialogGetChoiceDispText(lua_State* L)
{
    int index = 0;
    DialogInstance* instance = ChoiceArguments(L, index);
    PushChoiceText(L, instance != nullptr ? instance->GetChoiceDispText(index) : String());
    return 1;
}

int luaDialogGetChoiceFirstLine(lua_State* L)
{
    int index = 0;
    DialogInstance* instance = ChoiceArguments(L, index);
    PushChoiceText(L, instance != nullptr ? instance->GetChoiceFirstLine(index) : String());
    return 1;
}

int luaDialogGetChoiceName(lua_State* L)
{
    int index = 0;
    DialogInstance* instance = ChoiceArguments(L, index);
    // The name is pushed as it stands, without the annotation stripping that the two choice texts
    // go through.
    lua_pushstring(L, instance != nullptr ? instance->GetChoiceName(index).c_str() : "");
    return 1;
}

int luaDialogGetChoiceUserdata(lua_State* L)
{
    int index = 0;
    DialogInstance* instance = ChoiceArguments(L, index);
    Symbol value;
    // The value is used only when the engine reports that it filled it in. An invalid choice and a
    // choice without user data both give nil.
    if (instance != nullptr && instance->GetChoiceUserdata(index, value))
        ScriptValues::PushSymbol(L, value);
    else
        lua_pushnil(L);
    return 1;
}

int luaDialogGetChoiceTexture(lua_State* L)
{
    int index = 0;
    DialogInstance* instance = ChoiceArguments(L, index);
    Handle<Z4Texture> texture = instance != nullptr ? instance->GetChoiceTexture(index) : Handle<Z4Texture>();
    // Nil covers three cases: an invalid choice, a choice with no texture, and a handle whose
    // texture cannot be obtained.
    if (texture.IsEmpty() || texture.Get() == nullptr)
        lua_pushnil(L);
    else
        ScriptValues::PushValue(L, &texture, MetaClassDescriptionStore<Handle<Z4Texture>>::Get());
    return 1;
}

// ---- The dialog user interface and the switches -----------------------------------------------

template <void (DialogUI::*kSetter)(const String&)>
int luaSetCallback(lua_State* L)
{
    // The setter is a template argument, so each instantiation is a separate plain function that
    // Lua can register, with no need to carry the setter along at run time.
    ScriptArguments::Begin(L);
    // A call without arguments hands the setter an empty name.
    const String name = lua_gettop(L) > 0 ? ScriptArguments::GetString(L, 1) : String();
    lua_settop(L, 0);
    (DialogUI::Get().*kSetter)(name);
    return 0;
}

// Written out separately because this callback belongs to the manager, while the template above
// accepts only members of DialogUI.
int luaDialogSetExchangeRepeatedCallback(lua_State* L)
{
    ScriptArguments::Begin(L);
    const String name = lua_gettop(L) > 0 ? ScriptArguments::GetString(L, 1) : String();
    lua_settop(L, 0);
    Manager().SetExchangeRepeatedCallback(name);
    return 0;
}

// Reads its arguments as pairs of names: ("A", "B", "C", "D") maps A to B and C to D. When a first
// name is repeated, the later pair replaces the earlier one.
int luaDialogSetChoreAgentRemap(lua_State* L)
{
    ScriptArguments::Begin(L);
    const int count = lua_gettop(L);
    Map<String, String> remap;
    // An odd count reads no pairs at all, not even the complete ones. The empty map is still
    // handed to the manager, exactly as for a call without arguments.
    if (count % 2 == 0)
        for (int i = 1; i + 1 <= count; i += 2)
            remap[ScriptArguments::GetString(L, i)] = ScriptArguments::GetString(L, i + 1);
    lua_settop(L, 0);
    Manager().SetChoreAgentRemap(remap);
    return 0;
}

// The switches leave their arguments as results.
int luaTimedTextUseCreateChores(lua_State* L)
{
    ScriptArguments::Begin(L);
    // Sets the lowest bit and keeps the others. The arguments are not looked at, so passing false
    // turns the behaviour on as well.
    TimedText::GetUseCreateChoresFlag() |= 1;
    return lua_gettop(L);
}

template <int32_t kBit>
int luaSetBehavior(lua_State* L)
{
    ScriptArguments::Begin(L);
    // Each behaviour is one instantiation with its own bit. The call can only set the bit; the
    // script's arguments have no influence on it.
    Manager().SetBehavior(kBit);
    return lua_gettop(L);
}


} // namespace

// The whole module in registration order; the functions of its other files
// are exported from them.
SCRIPT_FUNCTION_NODE(gDialogScriptFunctions, DialogRun, &luaDialogRun);
SCRIPT_FUNCTION_NODE(gDialogScriptFunctions, DialogRunAndWait, &luaDialogRunAndWait);
SCRIPT_FUNCTION_NODE(gDialogScriptFunctions, DialogContinue, &luaDialogContinue);
SCRIPT_FUNCTION_NODE(gDialogScriptFunctions, DialogContinueAndWait, &luaDialogContinueAndWait);
SCRIPT_FUNCTION_NODE(gDialogScriptFunctions, DialogWait, &luaDialogWait);
SCRIPT_FUNCTION_NODE(gDialogScriptFunctions, DialogStop, &luaDialogStop);
SCRIPT_FUNCTION_NODE(gDialogScriptFunctions, DialogStopAll, &luaDialogStopAll);
// Imported nodes only take a place in this list; the function behind the name is defined in
// another file of the module.
SCRIPT_FUNCTION_IMPORTED_NODE(gDialogScriptFunctions, DialogExists);
SCRIPT_FUNCTION_NODE(gDialogScriptFunctions, DialogSetBranch, &luaDialogSetBranch);
SCRIPT_FUNCTION_NODE(gDialogScriptFunctions, DialogJumpToBranch, &luaDialogJumpToBranch);
SCRIPT_FUNCTION_IMPORTED_NODE(gDialogScriptFunctions, DialogGetSoloItemNotes);
SCRIPT_FUNCTION_NODE(gDialogScriptFunctions, DialogUISetNewChoiceCallback,
                     &luaSetCallback<&DialogUI::SetNewChoiceCallback>);
SCRIPT_FUNCTION_NODE(gDialogScriptFunctions, DialogUISetDlgBeginCallback,
                     &luaSetCallback<&DialogUI::SetDlgBeginCallback>);
SCRIPT_FUNCTION_NODE(gDialogScriptFunctions, DialogUISetDlgEndCallback, &luaSetCallback<&DialogUI::SetDlgEndCallback>);
// Although the script name says Set, this binds an Add method, and so do the item and exchange
// callbacks that follow. The new-choice, dialog begin, dialog end and dialog test names bind Set
// methods.
SCRIPT_FUNCTION_NODE(gDialogScriptFunctions, DialogUISetBranchBeginCallback,
                     &luaSetCallback<&DialogUI::AddBranchBeginCallback>);
SCRIPT_FUNCTION_NODE(gDialogScriptFunctions, DialogUISetBranchEndCallback,
                     &luaSetCallback<&DialogUI::AddBranchEndCallback>);
SCRIPT_FUNCTION_NODE(gDialogScriptFunctions, DialogUISetItemBeginCallback,
                     &luaSetCallback<&DialogUI::AddItemBeginCallback>);
SCRIPT_FUNCTION_NODE(gDialogScriptFunctions, DialogUISetItemEndCallback,
                     &luaSetCallback<&DialogUI::AddItemEndCallback>);
SCRIPT_FUNCTION_NODE(gDialogScriptFunctions, DialogUISetExchangeBeginCallback,
                     &luaSetCallback<&DialogUI::AddExchangeBeginCallback>);
SCRIPT_FUNCTION_NODE(gDialogScriptFunctions, DialogUISetExchangeEndCallback,
                     &luaSetCallback<&DialogUI::AddExchangeEndCallback>);
SCRIPT_FUNCTION_NODE(gDialogScriptFunctions, DialogUISetDlgTestCallback,
                     &luaSetCallback<&DialogUI::SetDlgTestCallback>);
SCRIPT_FUNCTION_NODE(gDialogScriptFunctions, DialogSelectChoice, &luaDialogSelectChoice);
SCRIPT_FUNCTION_NODE(gDialogScriptFunctions, DialogGetNumChoices, &luaDialogGetNumChoices);
SCRIPT_FUNCTION_NODE(gDialogScriptFunctions, DialogGetChoiceDispText, &luaDialogGetChoiceDispText);
SCRIPT_FUNCTION_NODE(gDialogScriptFunctions, DialogGetChoiceFirstLine, &luaDialogGetChoiceFirstLine);
SCRIPT_FUNCTION_NODE(gDialogScriptFunctions, DialogGetChoiceName, &luaDialogGetChoiceName);
SCRIPT_FUNCTION_NODE(gDialogScriptFunctions, DialogGetChoiceUserdata, &luaDialogGetChoiceUserdata);
SCRIPT_FUNCTION_IMPORTED_NODE(gDialogScriptFunctions, DialogGetSoloItemUserdata);
SCRIPT_FUNCTION_NODE(gDialogScriptFunctions, DialogGetChoiceTexture, &luaDialogGetChoiceTexture);
SCRIPT_FUNCTION_NODE(gDialogScriptFunctions, DialogIsRunning, &luaDialogIsRunning);
SCRIPT_FUNCTION_NODE(gDialogScriptFunctions, DialogGetCurrentID, &luaDialogGetCurrentID);
SCRIPT_FUNCTION_NODE(gDialogScriptFunctions, DialogLineIsRunning, &luaDialogLineIsRunning);
SCRIPT_FUNCTION_NODE(gDialogScriptFunctions, TimedTextUseCreateChores, &luaTimedTextUseCreateChores);
SCRIPT_FUNCTION_NODE(gDialogScriptFunctions, DialogGetCurPlaybackController, &luaDialogGetCurPlaybackController);
SCRIPT_FUNCTION_NODE(gDialogScriptFunctions, DialogGetPlaybackController, &luaDialogGetPlaybackController);
SCRIPT_FUNCTION_NODE(gDialogScriptFunctions, DialogGetInstanceActiveDlgName, &luaDialogGetInstanceActiveDlgName);
SCRIPT_FUNCTION_NODE(gDialogScriptFunctions, DialogIsSoloItemRunning, &luaDialogIsSoloItemRunning);
SCRIPT_FUNCTION_NODE(gDialogScriptFunctions, DialogIsSoloItemCutscene, &luaDialogIsSoloItemCutscene);
SCRIPT_FUNCTION_NODE(gDialogScriptFunctions, DialogGetSoloItemChore, &luaDialogGetSoloItemChore);
SCRIPT_FUNCTION_IMPORTED_NODE(gDialogScriptFunctions, DialogGetText);
SCRIPT_FUNCTION_NODE(gDialogScriptFunctions, DialogClearRuntimeState, &luaDialogClearRuntimeState);
SCRIPT_FUNCTION_NODE(gDialogScriptFunctions, DialogAdvanceCurrentLine, &luaDialogAdvanceCurrentLine);
SCRIPT_FUNCTION_NODE(gDialogScriptFunctions, DialogSanityCheck, &luaDialogSanityCheck);
SCRIPT_FUNCTION_NODE(gDialogScriptFunctions, DialogSetChoreAgentRemap, &luaDialogSetChoreAgentRemap);
// The four behaviour switches share one template and differ only in the manager's enumerator given
// here, so a further switch needs just a bit and a node.
SCRIPT_FUNCTION_NODE(gDialogScriptFunctions, DialogSetBCItemExecuteBehavior,
                     &luaSetBehavior<DialogManager::eBCItemExecuteBehavior>);
SCRIPT_FUNCTION_NODE(gDialogScriptFunctions, DialogSetBCEnterItemBehavior,
                     &luaSetBehavior<DialogManager::eBCEnterItemBehavior>);
SCRIPT_FUNCTION_NODE(gDialogScriptFunctions, DialogSetBGChoreBehaviorVersion2,
                     &luaSetBehavior<DialogManager::eBGChoreBehaviorVersion2>);
SCRIPT_FUNCTION_NODE(gDialogScriptFunctions, DialogSetAllowDispTextForEmptyExchangesBehavior,
                     &luaSetBehavior<DialogManager::eAllowDispTextForEmptyExchanges>);
SCRIPT_FUNCTION_NODE(gDialogScriptFunctions, DialogSetExchangeRepeatedCallback, &luaDialogSetExchangeRepeatedCallback);
SCRIPT_FUNCTION_IMPORTED_NODE(gDialogScriptFunctions, DialogGetSoloItemNumExchanges);
SCRIPT_FUNCTION_IMPORTED_NODE(gDialogScriptFunctions, DialogGetAllNames);
SCRIPT_FUNCTION_IMPORTED_NODE(gDialogScriptFunctions, DialogExchangeGetNumLines);
SCRIPT_FUNCTION_IMPORTED_NODE(gDialogScriptFunctions, DialogExchangeGetChore);
SCRIPT_FUNCTION_IMPORTED_NODE(gDialogScriptFunctions, DialogGetMissingChores);
SCRIPT_FUNCTION_IMPORTED_NODE(gDialogScriptFunctions, DialogSetBranchBackgroundChore);
SCRIPT_FUNCTION_IMPORTED_NODE(gDialogScriptFunctions, DialogSetDialogBackgroundChore);
SCRIPT_FUNCTION_NODE(gDialogScriptFunctions, DialogItemExitsDialog, &luaDialogItemExitsDialog);
SCRIPT_FUNCTION_NODE(gDialogScriptFunctions, DialogExchangeExitsDialog, &luaDialogExchangeExitsDialog);
