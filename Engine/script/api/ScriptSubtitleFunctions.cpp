// The subtitle module: a playing line's text, speaker and timing by subtitle
// id, its dialog instance, cutting it short, the agent whose text object
// follows it, and the four callbacks that run as lines show and go. An id
// that names no subtitle gives the empty result.
#include "anim/ActorAgentMapper.h"
#include "anim/PlaybackController.h"
#include "lang/DlgLineText.h"
#include "lang/LangEngine.h"
#include "lang/LanguageDatabase.h"
#include "lang/LanguageDescriptions.h"
#include "lang/Subtitle.h"
#include "meta/PropertySet.h"
#include "scene/Agent.h"
#include "scene/Node.h"
#include "scene/RenderObject_Text.h"
#include "script/LUAFunction.h"
#include "script/ScriptArguments.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/api/ScriptDlgSupport.h"
#include "script/api/ScriptControllerSupport.h"
#include "script/api/ScriptSceneSupport.h"

#include <lua.hpp>

namespace {

// Compares the stack height first, so a missing argument gives null without an id lookup. Callers
// must run this before they clear the stack.
Subtitle* GetParamSubtitle(lua_State* L, int index)
{
    return lua_gettop(L) >= index ? Subtitle::FindByID(ScriptArguments::GetIntTruncated(L, index)) : nullptr;
}

// Lets null through, so a getter can chain it onto GetParamSubtitle and test the controller alone:
// no subtitle and no controller look the same.
PlaybackController* ControllerOf(const Subtitle* subtitle)
{
    return subtitle != nullptr ? subtitle->GetController().Get() : nullptr;
}

// Empties the stack before pushing, so the text is the single result. The text goes over as a C
// string and therefore ends at its first zero byte.
int PushString(lua_State* L, const String& text)
{
    lua_settop(L, 0);
    lua_pushstring(L, text.c_str());
    return 1;
}

// Same contract as PushString: whatever was on the stack is dropped and one number is returned.
int PushNumber(lua_State* L, float value)
{
    lua_settop(L, 0);
    lua_pushnumber(L, value);
    return 1;
}

// GetLine has two outputs, the prefix and the text; null marks the one not wanted. With no
// subtitle the text stays empty. Reads argument 1, so the stack must still hold it.
String LineText(lua_State* L)
{
    String text;
    if (const Subtitle* subtitle = GetParamSubtitle(L, 1))
        subtitle->GetLine(nullptr, &text);
    return text;
}

// The counterpart of LineText: asks GetLine for the first output and passes null for the second.
String LinePrefix(lua_State* L)
{
    String prefix;
    if (const Subtitle* subtitle = GetParamSubtitle(L, 1))
        subtitle->GetLine(&prefix, nullptr);
    return prefix;
}

int luaAdvanceActiveSubtitles(lua_State* L)
{
    ScriptArguments::Begin(L);
    lua_settop(L, 0);
    Subtitle::AdvanceCurrent();
    return 0;
}

int luaSubtitleAdvanceToEnd(lua_State* L)
{
    ScriptArguments::Begin(L);
    // Looked up before the stack is cleared, because the id is read from it.
    Subtitle* subtitle = GetParamSubtitle(L, 1);
    lua_settop(L, 0);
    if (subtitle != nullptr)
        subtitle->AdvanceToEnd();
    return 0;
}

int luaSubtitleGetDlgInstanceID(lua_State* L)
{
    ScriptArguments::Begin(L);
    const Subtitle* subtitle = GetParamSubtitle(L, 1);
    lua_settop(L, 0);
    // An instance id of -1 stands for none. Nil covers that and the unknown subtitle, so a script
    // can test the result directly; a number, even 0, would count as true in Lua.
    if (subtitle == nullptr || subtitle->GetDlgInstanceID() == -1)
        lua_pushnil(L);
    else
        lua_pushnumber(L, subtitle->GetDlgInstanceID());
    return 1;
}

int luaSubtitleGetContribution(lua_State* L)
{
    ScriptArguments::Begin(L);
    // Gives the controller's effective contribution, or 0 when the subtitle or its controller is
    // missing.
    const PlaybackController* controller = ControllerOf(GetParamSubtitle(L, 1));
    return PushNumber(L, controller != nullptr ? controller->mEffectiveContribution : 0.0f);
}

int luaSubtitleGetLength(lua_State* L)
{
    ScriptArguments::Begin(L);
    // A length of 0 can therefore also mean that there is no such line or no controller.
    const PlaybackController* controller = ControllerOf(GetParamSubtitle(L, 1));
    return PushNumber(L, controller != nullptr ? controller->mLength : 0.0f);
}

int luaSubtitleGetController(lua_State* L)
{
    ScriptArguments::Begin(L);
    PlaybackController* controller = ControllerOf(GetParamSubtitle(L, 1));
    lua_settop(L, 0);
    ScriptControllerSupport::PushPlaybackController(L, controller);
    return 1;
}

// Markup goes unless the preference "Strip director's comments" is false;
// the text is read first.
int luaSubtitleGetText(lua_State* L)
{
    ScriptArguments::Begin(L);
    String text = LineText(L);
    ScriptDlgSupport::StripAnnotationsUnlessKept(text);
    return PushString(L, text);
}

int luaSubtitleGetPrefix(lua_State* L)
{
    ScriptArguments::Begin(L);
    // LinePrefix is evaluated before PushString runs, so the id is read before the stack is
    // emptied.
    return PushString(L, LinePrefix(L));
}

// The prefix names the actor; the game's actor map names its agent.
int luaSubtitleGetAgentName(lua_State* L)
{
    ScriptArguments::Begin(L);
    return PushString(L, ActorAgentMapper::ActorToAgent(LinePrefix(L)));
}

// Works on the line's text as LineText gives it, without the stripping step of SubtitleGetText,
// because the bracketed parts are what it collects.
int luaSubtitleGetTextComments(lua_State* L)
{
    ScriptArguments::Begin(L);
    DCArray<String> comments;
    DlgExtractDelimitedText(LineText(L), comments, String("["), String("]"));
    String joined;
    for (int32_t i = 0; i < comments.GetSize(); ++i) {
        // The separator goes before each piece but the first: "sad" and "low" give "sad, low", a
        // single piece has no comma, and no pieces give empty text.
        if (i > 0)
            joined += ", ";
        joined += comments[i];
    }
    return PushString(L, joined);
}

// Replaces the whole list with one new LUAFunction, so setting a callback twice does not run both.
int SetCallback(lua_State* L, Subtitle::CallbackList& list)
{
    ScriptArguments::Begin(L);
    // lua_type is tested rather than lua_isstring, which would accept numbers too. Anything but a
    // string leaves the name empty, and a LUAFunction is still inserted with it.
    const String name = lua_gettop(L) >= 1 && lua_type(L, 1) == LUA_TSTRING ? ScriptArguments::GetString(L, 1) : String();
    lua_settop(L, 0);
    // Each function is unlinked before it is deleted, so the list never holds a dangling pointer.
    // The delete means that entries in these lists must come from new.
    while (FunctionBase* f = list.GetHead()) {
        list.Remove(f);
        delete f;
    }
    list.Insert(nullptr, new LUAFunction(name));
    return 0;
}

int luaSubtitleSetCreateCallback(lua_State* L)
{
    return SetCallback(L, Subtitle::GetCreateCallbacks());
}
int luaSubtitleSetDestroyCallback(lua_State* L)
{
    return SetCallback(L, Subtitle::GetDestroyCallbacks());
}
int luaSubtitleSetBeginSequenceCallback(lua_State* L)
{
    return SetCallback(L, Subtitle::GetBeginSequenceCallbacks());
}
int luaSubtitleSetEndSequenceCallback(lua_State* L)
{
    return SetCallback(L, Subtitle::GetEndSequenceCallbacks());
}

int luaSubtitleBindDisplayAgent(lua_State* L)
{
    ScriptArguments::Begin(L);
    Subtitle* subtitle = GetParamSubtitle(L, 1);
    Agent* agent = ScriptSceneSupport::GetParamAgent(L, 2);
    lua_settop(L, 0);
    // The display agent is bound by its name rather than by pointer; if either argument does not
    // resolve, nothing happens.
    if (subtitle != nullptr && agent != nullptr)
        subtitle->BindDisplayAgent(agent->mName);
    return 0;
}

// Whichever subtitle the agent's text object followed, it follows none.
int luaSubtitleUnbindDisplayAgent(lua_State* L)
{
    ScriptArguments::Begin(L);
    const Subtitle* subtitle = GetParamSubtitle(L, 1);
    Agent* agent = ScriptSceneSupport::GetParamAgent(L, 2);
    lua_settop(L, 0);
    // The subtitle serves only as a gate here: an id that no longer resolves returns early and
    // leaves the text object's controller as it was.
    if (subtitle == nullptr || agent == nullptr || agent->mpNode == nullptr)
        return 0;
    if (auto* text = agent->mpNode->GetObjData<RenderObject_Text>(Symbol()))
        text->SetPlaybackController(nullptr);
    return 0;
}

// Derives three things from one name: SubtitleGetText makes the node sSubtitleGetText, the handler
// luaSubtitleGetText and the script name "SubtitleGetText". A handler must therefore be called lua
// plus its script name.
#define SUBTITLE_FUNCTION(name) ScriptFunctionNode s##name(gSubtitleScriptFunctions, &lua##name, #name)
SUBTITLE_FUNCTION(SubtitleSetBeginSequenceCallback);
SUBTITLE_FUNCTION(SubtitleSetEndSequenceCallback);
SUBTITLE_FUNCTION(SubtitleSetCreateCallback);
SUBTITLE_FUNCTION(SubtitleSetDestroyCallback);
SUBTITLE_FUNCTION(SubtitleGetPrefix);
SUBTITLE_FUNCTION(SubtitleGetTextComments);
SUBTITLE_FUNCTION(SubtitleGetText);
SUBTITLE_FUNCTION(SubtitleBindDisplayAgent);
SUBTITLE_FUNCTION(SubtitleUnbindDisplayAgent);
SUBTITLE_FUNCTION(SubtitleGetDlgInstanceID);
SUBTITLE_FUNCTION(SubtitleAdvanceToEnd);
SUBTITLE_FUNCTION(AdvanceActiveSubtitles);
SUBTITLE_FUNCTION(SubtitleGetContribution);
SUBTITLE_FUNCTION(SubtitleGetController);
SUBTITLE_FUNCTION(SubtitleGetLength);
SUBTITLE_FUNCTION(SubtitleGetAgentName);
#undef SUBTITLE_FUNCTION

} // namespace
