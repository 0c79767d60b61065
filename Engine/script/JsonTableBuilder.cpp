/*
 * Turns JSON text into Lua values while the yajl parser reads it: Parse feeds the text, and the
 * callbacks push keys, indexes and values onto the Lua stack. mStates mirrors what is open there.
 * A value needs a KeyPending entry above its container, pushed by a map key, by PushArrayIndex or,
 * for the root, by Parse; placing the value pops that entry and stores the value in the table
 * below. A callback that returns 0 stops the parse, with its reason in mErrorText.
 */
#include "script/JsonTableBuilder.h"

#include <lua.hpp>
#include <yajl/yajl_parse.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>

namespace {

JsonTableBuilder& Builder(void* context)
{
    return *static_cast<JsonTableBuilder*>(context);
}

const yajl_callbacks kCallbacks = {
    [](void* c) { return Builder(c).OnNull(); },
    [](void* c, int value) { return Builder(c).OnBoolean(value); },
    nullptr, // integers and doubles arrive as raw number text
    nullptr,
    [](void* c, const char* text, size_t length) { return Builder(c).OnNumber(text, length); },
    [](void* c, const unsigned char* text, size_t length) { return Builder(c).OnString(text, length); },
    [](void* c) { return Builder(c).OnStartMap(); },
    [](void* c, const unsigned char* text, size_t length) { return Builder(c).OnMapKey(text, length); },
    [](void* c) { return Builder(c).OnEndContainer(); },
    [](void* c) { return Builder(c).OnStartArray(); },
    [](void* c) { return Builder(c).OnEndContainer(); },
};

} // namespace

bool JsonTableBuilder::Parse(const char* text, size_t length)
{
    mErrorText.clear();
    mStates.clear();
    mStates.push_back(eJsonStateRoot);
    // The root value has no key, so its pending entry is put in by hand. Once that value is
    // placed, Root stands alone, which marks the text complete.
    mStates.push_back(eJsonStateKeyPending);
    mDepth = 0;
    mbComplete = false;

    yajl_handle parser = yajl_alloc(&kCallbacks, nullptr, this);
    if (parser == nullptr) {
        mErrorText = "JSON parser could not be created\n";
        return false;
    }
    yajl_config(parser, yajl_allow_comments, 1);
    // Text after the first complete value is ignored.
    yajl_config(parser, yajl_allow_trailing_garbage, 1);

    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    yajl_status status = yajl_parse(parser, bytes, length);
    bool ok = status == yajl_status_ok;
    if (ok && !mbComplete) {
        // The text ended before its value did. A lone number also ends up
        // here: it cannot be known to be complete, and counts as a failure.
        ok = false;
        status = yajl_complete_parse(parser);
        if (status == yajl_status_ok)
            mErrorText = "parse error: premature EOF\n";
    }
    // A callback that stopped the parse has set its own text, which says more than the parser's
    // report of a cancelled parse.
    if (!ok && mErrorText.empty()) {
        unsigned char* error = yajl_get_error(parser, 1, bytes, length);
        if (error != nullptr) {
            mErrorText = reinterpret_cast<const char*>(error);
            yajl_free_error(parser, error);
        }
    }
    yajl_free(parser);
    return ok;
}

bool JsonTableBuilder::EnsureRoom()
{
    if (lua_checkstack(mpState, 4))
        return true;
    mErrorText = "JSON text nested too deeply for the script stack\n";
    return false;
}

void JsonTableBuilder::PopState()
{
    if (!mStates.empty())
        mStates.pop_back();
}

void JsonTableBuilder::PushArrayIndex()
{
    if (TopState() != eJsonStateArray)
        return;
    // The index is the table's length plus one, so a null takes no place: [1,null,2] stores nil at
    // index 2, then 2 at index 2.
    lua_pushinteger(mpState, static_cast<lua_Integer>(lua_objlen(mpState, -1)) + 1);
    mStates.push_back(eJsonStateKeyPending);
}

void JsonTableBuilder::StoreIfInContainer()
{
    // In a container the stack ends with table, key, value; the store pops the last two and leaves
    // the table on top for the next entry. A repeated key overwrites the earlier value.
    const int32_t top = TopState();
    if (top == eJsonStateArray || top == eJsonStateObject)
        lua_settable(mpState, -3);
    else if (top == eJsonStateRoot && mStates.size() == 1)
        mbComplete = true;
}

void JsonTableBuilder::PlaceValue()
{
    PopState();
    StoreIfInContainer();
}

int JsonTableBuilder::OnNull()
{
    if (!EnsureRoom())
        return 0;
    PushArrayIndex();
    lua_pushnil(mpState);
    PlaceValue();
    return 1;
}

int JsonTableBuilder::OnBoolean(int value)
{
    if (!EnsureRoom())
        return 0;
    PushArrayIndex();
    lua_pushboolean(mpState, value);
    PlaceValue();
    return 1;
}

int JsonTableBuilder::OnNumber(const char* text, size_t length)
{
    if (!EnsureRoom())
        return 0;
    // The parser's text is not terminated.
    const std::string copy(text, length);
    const double value = std::strtod(copy.c_str(), nullptr);
    // Out of float range is infinity (the plain cast would be undefined).
    const float number = value > FLT_MAX ? HUGE_VALF : value < -FLT_MAX ? -HUGE_VALF : static_cast<float>(value);
    PushArrayIndex();
    // Large whole numbers lose precision as floats: 16777217 arrives as 16777216.
    lua_pushnumber(mpState, number);
    PlaceValue();
    return 1;
}

int JsonTableBuilder::OnString(const unsigned char* text, size_t length)
{
    if (!EnsureRoom())
        return 0;
    const std::string copy(reinterpret_cast<const char*>(text), length);
    PushArrayIndex();
    lua_pushstring(mpState, copy.c_str());
    PlaceValue();
    return 1;
}

int JsonTableBuilder::OnMapKey(const unsigned char* text, size_t length)
{
    if (!EnsureRoom())
        return 0;
    const std::string copy(reinterpret_cast<const char*>(text), length);
    lua_pushstring(mpState, copy.c_str());
    mStates.push_back(eJsonStateKeyPending);
    return 1;
}

int JsonTableBuilder::StartContainer(int32_t state)
{
    if (!EnsureRoom())
        return 0;
    // The 513th open level is refused before its table is created.
    if (++mDepth > kMaxDepth) {
        mErrorText = "JSON text nested deeper than " + std::to_string(kMaxDepth) + " levels\n";
        return 0;
    }
    PushArrayIndex();
    lua_createtable(mpState, 0, 0);
    mStates.push_back(state);
    return 1;
}

int JsonTableBuilder::OnStartMap()
{
    return StartContainer(eJsonStateObject);
}

int JsonTableBuilder::OnStartArray()
{
    return StartContainer(eJsonStateArray);
}

int JsonTableBuilder::OnEndContainer()
{
    --mDepth;
    // The first pop removes the container, the second the pending entry it was opened under. Only
    // then can the finished table be stored as a value in the container around it.
    PopState();
    PopState();
    StoreIfInContainer();
    return 1;
}
