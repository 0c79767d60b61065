// The text module: scripts set and read the text keys of an agent, page
// through a text, drive its reveal with a playback controller and measure
// text with an agent's settings. Setters write the key on any agent; the
// page and measuring functions need the agent's text object.
#include "anim/PlaybackController.h"
#include "core/Color.h"
#include "meta/PropertySet.h"
#include "meta/ValueTypeDescriptions.h"
#include "render/Font.h"
#include "render/RenderEngine.h"
#include "scene/Agent.h"
#include "scene/Node.h"
#include "scene/RenderObject_Text.h"
#include "script/ScriptArguments.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptHandles.h"
#include "script/ScriptValues.h"
#include "script/api/ScriptControllerSupport.h"
#include "script/api/ScriptSceneSupport.h"

#include <lua.hpp>

#include <cmath>

namespace {

using ScriptSceneSupport::GetParamAgent;

// Binds text operations to Lua along two paths. Setters and some getters go through the agent's
// property set under the keys below, while paging, measuring and playback go straight to the
// RenderObject_Text on the agent's node. Either way a function copies its arguments into locals,
// clears the Lua stack, does the work and pushes its result, so the returned count matches what is
// on the stack. A missing agent or text object raises no error here: setters do nothing and
// getters answer nil, zero, false or no value. Two functions take no agent and change static
// members of RenderObject_Text instead.
const Symbol kTextString("Text String");
const Symbol kTextBackground("Text Background");
const Symbol kTextBackgroundColor("Text Background Color");
const Symbol kTextColor("Text Color");
const Symbol kTextFont("Text Font");
const Symbol kTextKerning("Text Kerning");
const Symbol kTextMinWidth("Text Min Width");
const Symbol kTextScale("Text Scale");
const Symbol kTextWidth("Text Width");

// Looks the text object up on the agent's node with an empty Symbol, so no object name is asked
// for. The result can be null, also for a null agent or an agent without a node, and every caller
// tests it before use.
RenderObject_Text* TextOf(Agent* agent)
{
    return agent != nullptr && agent->mpNode != nullptr ? agent->mpNode->GetObjData<RenderObject_Text>(Symbol())
                                                        : nullptr;
}

// Stores value under key in the agent's own set, the key made when missing.
template <class T>
void SetKey(Agent* agent, const Symbol& key, const T& value)
{
    // A null agent or a missing property set ends here silently, which is why the setters can pass
    // on the result of GetParamAgent untested.
    if (PropertySet* props = agent != nullptr ? agent->GetProps() : nullptr)
        props->SetKeyValue<T>(key, &value, true);
}

// Answers false when there is no agent, no property set or no such key. Reads may be served by a
// parent set, whereas SetKey writes to the agent's own.
template <class T>
bool GetKey(Agent* agent, const Symbol& key, T& value)
{
    PropertySet* props = agent != nullptr ? agent->GetProps() : nullptr;
    return props != nullptr && props->GetKeyValue<T>(key, &value, true);
}

// (agent, number) into a float key.
int SetFloat(lua_State* L, const Symbol& key)
{
    ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    // lua_tonumber yields 0 for anything that is not a number or a numeric string, so a call
    // without the second argument stores 0, and "1.5" stores 1.5.
    const float value = float(lua_tonumber(L, 2));
    lua_settop(L, 0);
    SetKey(agent, key, value);
    return 0;
}

// (agent, colour) into a colour key; a colour that is no table is reported
// and stores opaque black.
int SetColor(lua_State* L, const Symbol& key)
{
    ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    // Starts as opaque black, which is what gets stored if GetParamColor leaves it alone.
    Color colour(0.0f, 0.0f, 0.0f, 1.0f);
    ScriptArguments::GetParamColor(L, 2, colour);
    lua_settop(L, 0);
    SetKey(agent, key, colour);
    return 0;
}

// The agent and its text object; the optional string to measure in place of
// its own text (a non-string reads as empty).
struct Measure {
    RenderObject_Text* mpText = nullptr;
    String mText;
};

// Shared front end of the measuring and line functions. It leaves the stack empty, so the caller
// can push its result at once, and mpText may be null in what it returns.
Measure ReadMeasure(lua_State* L)
{
    const int n = ScriptArguments::Begin(L);
    Measure m;
    m.mpText = TextOf(GetParamAgent(L, 1));
    // The strict type test keeps Lua from converting numbers: 42 as second argument leaves mText
    // empty rather than "42". The copy has to come before lua_settop, since Lua guarantees the
    // character pointer only while the string is on the stack.
    if (n > 1 && lua_type(L, 2) == LUA_TSTRING)
        m.mText = lua_tostring(L, 2);
    lua_settop(L, 0);
    return m;
}

// (agent): the key's value found through the parents, or nil.
template <class T>
int PushKey(lua_State* L, const Symbol& key, int (*push)(lua_State*, const T&))
{
    ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    lua_settop(L, 0);
    T value{};
    if (!GetKey(agent, key, value)) {
        lua_pushnil(L);
        return 1;
    }
    return push(L, value);
}

// (agent): what push answers of the agent's text object, or nil.
int PushOfText(lua_State* L, int (*push)(lua_State*, RenderObject_Text&))
{
    ScriptArguments::Begin(L);
    RenderObject_Text* text = TextOf(GetParamAgent(L, 1));
    lua_settop(L, 0);
    if (text == nullptr) {
        lua_pushnil(L);
        return 1;
    }
    return push(L, *text);
}

// (agent [, text]): the size of the object's own text or of the text
// given, without a sign; 0 without a text object.
int PushMeasure(lua_State* L, float (RenderObject_Text::*own)(), float (RenderObject_Text::*of)(const String&))
{
    const Measure m = ReadMeasure(L);
    float size = 0.0f;
    if (m.mpText != nullptr)
        size = m.mText.empty() ? (m.mpText->*own)() : (m.mpText->*of)(m.mText);
    lua_pushnumber(L, std::fabs(size));
    return 1;
}

// Sets a static flag of RenderObject_Text, so it concerns text objects in general and takes no
// agent. A missing argument or nil reads as false.
int luaTextRenderEmptyChars(lua_State* L)
{
    ScriptArguments::Begin(L);
    RenderObject_Text::sbRenderEmptyChars = lua_toboolean(L, 1) != 0;
    lua_settop(L, 0);
    return 0;
}

int luaTextGet(lua_State* L)
{
    // Pushed with an explicit length, so zero bytes inside the text reach the script, matching the
    // way luaTextSet stores them.
    return PushKey<String>(L, kTextString, [](lua_State* L, const String& value) {
        lua_pushlstring(L, value.c_str(), value.size());
        return 1;
    });
}

// A second argument that is not a string, a number included, stores an empty text and so clears
// the key instead of leaving it as it was.
int luaTextSet(lua_State* L)
{
    ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    String text;
    if (lua_type(L, 2) == LUA_TSTRING) {
        size_t length = 0;
        const char* bytes = lua_tolstring(L, 2, &length);
        // Copies by length, which keeps embedded zero bytes, and does so before the stack is
        // cleared, while the pointer from lua_tolstring is still valid.
        text.assign(bytes, length);
    }
    lua_settop(L, 0);
    SetKey(agent, kTextString, text);
    return 0;
}

int luaTextEnableBackground(lua_State* L)
{
    ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    const bool on = lua_toboolean(L, 2) != 0;
    lua_settop(L, 0);
    SetKey(agent, kTextBackground, on);
    return 0;
}

int luaTextGetBackgroundColor(lua_State* L)
{
    return PushKey<Color>(L, kTextBackgroundColor, [](lua_State* L, const Color& value) {
        return ScriptValues::PushColor(L, value);
    });
}

int luaTextSetBackgroundColor(lua_State* L)
{
    return SetColor(L, kTextBackgroundColor);
}

int luaTextSetColor(lua_State* L)
{
    return SetColor(L, kTextColor);
}

// Unlike the other setters, this one stores nothing unless the handle yields a font, so a bad font
// argument leaves the previous key in place.
int luaTextSetFont(lua_State* L)
{
    ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    Handle<Font> font = ScriptHandles::GetParamFontHandle(L, 2);
    lua_settop(L, 0);
    if (agent != nullptr && font.Get() != nullptr)
        SetKey(agent, kTextFont, font);
    return 0;
}

int luaTextSetKerning(lua_State* L)
{
    return SetFloat(L, kTextKerning);
}

int luaTextGetMinWidth(lua_State* L)
{
    return PushKey<float>(L, kTextMinWidth, [](lua_State* L, const float& value) {
        lua_pushnumber(L, value);
        return 1;
    });
}

int luaTextSetMinWidth(lua_State* L)
{
    return SetFloat(L, kTextMinWidth);
}

int luaTextSetScale(lua_State* L)
{
    return SetFloat(L, kTextScale);
}

int luaTextSetWidth(lua_State* L)
{
    return SetFloat(L, kTextWidth);
}

int luaTextGetNumPages(lua_State* L)
{
    return PushOfText(L, [](lua_State* L, RenderObject_Text& text) {
        lua_pushnumber(L, text.GetNumPages());
        return 1;
    });
}

int luaTextGetCurPage(lua_State* L)
{
    return PushOfText(L, [](lua_State* L, RenderObject_Text& text) {
        lua_pushnumber(L, text.mCurrentPage);
        return 1;
    });
}

// Lua numbers are doubles, and converting one outside the int32_t range is undefined in C++. NaN,
// infinities and magnitudes from 2147483647 up are therefore ignored. The fraction is cut off, so
// 2.9 selects page 2, and negative values are passed on to SetCurrentPage.
int luaTextSetCurPage(lua_State* L)
{
    ScriptArguments::Begin(L);
    RenderObject_Text* text = TextOf(GetParamAgent(L, 1));
    const double page = lua_tonumber(L, 2);
    lua_settop(L, 0);
    if (text != nullptr && std::isfinite(page) && std::fabs(page) < 2147483647.0)
        text->SetCurrentPage(int32_t(page));
    return 0;
}

int luaTextAdvancePage(lua_State* L)
{
    ScriptArguments::Begin(L);
    RenderObject_Text* text = TextOf(GetParamAgent(L, 1));
    lua_settop(L, 0);
    bool advanced = false;
    if (text != nullptr) {
        // The current page is first moved to the one GetPageForReveal gives, so that AdvancePage
        // steps on from there and not from a page set earlier. Swapping the two calls would
        // overwrite the step just made.
        text->SetCurrentPage(text->GetPageForReveal());
        advanced = text->AdvancePage();
    }
    lua_pushboolean(L, advanced ? 1 : 0);
    return 1;
}

int luaTextGetHeight(lua_State* L)
{
    return PushMeasure(L, &RenderObject_Text::GetTextHeight, &RenderObject_Text::GetHeightOf);
}

int luaTextGetWidth(lua_State* L)
{
    return PushMeasure(L, &RenderObject_Text::GetWidth, &RenderObject_Text::GetWidthOf);
}

// Nothing changes unless both the text object and the controller are found, so passing nil does
// not detach the controller already set.
int luaTextSetPlaybackController(lua_State* L)
{
    ScriptArguments::Begin(L);
    RenderObject_Text* text = TextOf(GetParamAgent(L, 1));
    // GetParamObject is asked for the PlaybackController description, and the cast relies on that;
    // the class in the description and in the cast must be changed together.
    auto* controller = static_cast<PlaybackController*>(
        ScriptArguments::GetParamObject(L, 2, MetaClassDescriptionStore<PlaybackController>::Get()));
    lua_settop(L, 0);
    if (text != nullptr && controller != nullptr)
        text->SetPlaybackController(controller);
    return 0;
}

// Makes a controller of length 0, attaches it to the text and returns it to the script. A second
// call makes another controller with the same name and sets it in place of the first.
int luaTextCreatePlaybackController(lua_State* L)
{
    ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    RenderObject_Text* text = TextOf(agent);
    lua_settop(L, 0);
    if (text == nullptr) {
        lua_pushnil(L);
        return 1;
    }
    auto* controller = new PlaybackController();
    // Holds a reference until the function returns, so the controller does not depend on the text
    // object or the script value alone while it is being set up.
    Ptr<PlaybackController> hold(controller);
    controller->SetLength(0.0f);
    // The agent needs no test of its own here, since TextOf gives null for a null agent. An agent
    // named Sign gets ScriptTextPBC_Sign.
    controller->SetName(Symbol(String("ScriptTextPBC_") + agent->GetName()));
    text->SetPlaybackController(controller);
    ScriptControllerSupport::PushPlaybackController(L, controller);
    return 1;
}

// Returns a table of lines, or no value at all without a text object. The given string goes to
// GetLines even when empty, so the choice between it and the object's own text is not made here as
// it is in PushMeasure.
int luaTextGetLines(lua_State* L)
{
    const Measure m = ReadMeasure(L);
    if (m.mpText == nullptr)
        return 0;
    DCArray<String> lines;
    const int32_t count = m.mpText->GetLines(&lines, m.mText);
    lua_newtable(L);
    // Bounded by both the reported count and the array size, so a count larger than the array
    // cannot index past its end.
    for (int32_t i = 0; i < count && i < lines.GetSize(); ++i) {
        lua_pushlstring(L, lines[i].c_str(), lines[i].size());
        // Lua sequences start at 1, so lines[0] goes to key 1. The table sits at -2 beneath the
        // string, and lua_rawseti pops the string, leaving the table on top for the next round and
        // for the return.
        lua_rawseti(L, -2, i + 1);
    }
    return 1;
}

int luaTextGetNumLines(lua_State* L)
{
    const Measure m = ReadMeasure(L);
    lua_pushnumber(L, m.mpText != nullptr ? m.mpText->GetNumLines(m.mText) : 0);
    return 1;
}

int luaTextGetLineHeight(lua_State* L)
{
    ScriptArguments::Begin(L);
    RenderObject_Text* text = TextOf(GetParamAgent(L, 1));
    lua_settop(L, 0);
    lua_pushnumber(L, text != nullptr ? text->GetLineHeight() : 0.0f);
    return 1;
}

// Stamps the current frame number into a static member, so the request is not tied to one agent,
// and any arguments are dropped.
int luaTextRefreshRenderedText(lua_State* L)
{
    ScriptArguments::Begin(L);
    lua_settop(L, 0);
    RenderObject_Text::sRefreshFrame = RenderEngine::GetFrameNumber();
    return 0;
}

} // namespace

// Constructing these nodes during static initialisation ties each function to its name in
// gTextScriptFunctions. The string is the name given to the registry, so changing it affects
// scripts, while the variable name does not.
ScriptFunctionNode sTextRenderEmptyChars(gTextScriptFunctions, &luaTextRenderEmptyChars, "TextRenderEmptyChars");
ScriptFunctionNode sTextGet(gTextScriptFunctions, &luaTextGet, "TextGet");
ScriptFunctionNode sTextSet(gTextScriptFunctions, &luaTextSet, "TextSet");
ScriptFunctionNode sTextEnableBackground(gTextScriptFunctions, &luaTextEnableBackground, "TextEnableBackground");
ScriptFunctionNode sTextGetBackgroundColor(gTextScriptFunctions, &luaTextGetBackgroundColor,
                                           "TextGetBackgroundColor");
ScriptFunctionNode sTextSetBackgroundColor(gTextScriptFunctions, &luaTextSetBackgroundColor,
                                           "TextSetBackgroundColor");
ScriptFunctionNode sTextSetColor(gTextScriptFunctions, &luaTextSetColor, "TextSetColor");
ScriptFunctionNode sTextSetFont(gTextScriptFunctions, &luaTextSetFont, "TextSetFont");
ScriptFunctionNode sTextSetKerning(gTextScriptFunctions, &luaTextSetKerning, "TextSetKerning");
ScriptFunctionNode sTextGetMinWidth(gTextScriptFunctions, &luaTextGetMinWidth, "TextGetMinWidth");
ScriptFunctionNode sTextSetMinWidth(gTextScriptFunctions, &luaTextSetMinWidth, "TextSetMinWidth");
ScriptFunctionNode sTextSetScale(gTextScriptFunctions, &luaTextSetScale, "TextSetScale");
ScriptFunctionNode sTextSetWidth(gTextScriptFunctions, &luaTextSetWidth, "TextSetWidth");
ScriptFunctionNode sTextGetNumPages(gTextScriptFunctions, &luaTextGetNumPages, "TextGetNumPages");
ScriptFunctionNode sTextGetCurPage(gTextScriptFunctions, &luaTextGetCurPage, "TextGetCurPage");
ScriptFunctionNode sTextSetCurPage(gTextScriptFunctions, &luaTextSetCurPage, "TextSetCurPage");
ScriptFunctionNode sTextAdvancePage(gTextScriptFunctions, &luaTextAdvancePage, "TextAdvancePage");
ScriptFunctionNode sTextGetHeight(gTextScriptFunctions, &luaTextGetHeight, "TextGetHeight");
ScriptFunctionNode sTextGetWidth(gTextScriptFunctions, &luaTextGetWidth, "TextGetWidth");
ScriptFunctionNode sTextSetPlaybackController(gTextScriptFunctions, &luaTextSetPlaybackController,
                                              "TextSetPlaybackController");
ScriptFunctionNode sTextCreatePlaybackController(gTextScriptFunctions, &luaTextCreatePlaybackController,
                                                 "TextCreatePlaybackController");
ScriptFunctionNode sTextGetLines(gTextScriptFunctions, &luaTextGetLines, "TextGetLines");
ScriptFunctionNode sTextGetNumLines(gTextScriptFunctions, &luaTextGetNumLines, "TextGetNumLines");
ScriptFunctionNode sTextGetLineHeight(gTextScriptFunctions, &luaTextGetLineHeight, "TextGetLineHeight");
ScriptFunctionNode sTextRefreshRenderedText(gTextScriptFunctions, &luaTextRefreshRenderedText,
                                            "TextRefreshRenderedText");
