// ScriptValues: engine values to Lua values and back. Any reflected value is
// pushed by its description: numbers, booleans and texts as Lua values, the
// small math types as tables with named fields, Symbols, containers and other
// engine objects as proxies. The readers of Vector2/Vector3/Quaternion/Color,
// Symbol and proxy arguments are in ScriptArguments; the ones here complete
// the set. No function raises a Lua error: a bad argument is reported on
// "ScriptError" after the caller's script position and reads as a neutral
// value. Main thread only.
#pragma once

#include "core/String.h"
#include "core/Symbol.h"

#include <cstdint>

struct lua_State;
struct Color;
struct Polar;
struct Quaternion;
struct Vector2;
struct Vector3;
template <class T>
struct TRange;
class MetaClassDescription;
class PropertySet;
template <class T>
class Handle;

class ScriptValues {
public:
    // Pushes exactly one value (nil for a null value or type), except a
    // Vector2 or a TRange<float> while ScriptManager::sbValuesAsText is set,
    // which push nothing.
    static void PushValue(lua_State* L, const void* value, MetaClassDescription* type);
    // The set's script object; nil when the handle's set cannot be had.
    static void PushPropertySetHandle(lua_State* L, const Handle<PropertySet>& handle);

    // Tables with the named fields ("x","y"[,"z"[,"w"]], "r","g","b","a",
    // "r","yaw","pitch"); the stack index of the pushed value, 0 when nothing
    // was pushed.
    static int PushVector2(lua_State* L, const Vector2& value);
    static int PushVector3(lua_State* L, const Vector3& value);
    static int PushQuaternion(lua_State* L, const Quaternion& value);
    static int PushColor(lua_State* L, const Color& value);
    static int PushPolar(lua_State* L, const Polar& value);
    // "min", "max"; nothing in text value mode.
    static int PushRange(lua_State* L, const TRange<float>& value);

    // "dlg_id: " followed by the decimal id.
    static void PushDlgObjID(lua_State* L, uint64_t id);
    // A fresh Symbol proxy, left to the Lua collector.
    static void PushSymbol(lua_State* L, const Symbol& symbol);

    // Table form only; anything else is reported and leaves out unchanged.
    static void GetParamPolar(lua_State* L, int index, Polar& out);
    static void GetParamRange(lua_State* L, int index, TRange<float>& out);
    // A number whose integer part is 0..3 gives 1..4; anything else is
    // reported and gives 0.
    static int GetParamKeyMode(lua_State* L, int index);
    // Text beginning "dlg_id: " sets id from the decimal rest; any other text
    // sets name to its Symbol.
    static void GetParamDlgObjIDOrName(lua_State* L, int index, uint64_t& id, Symbol& name);

    // True for strings and numbers.
    static bool IsString(lua_State* L, int index);
    // The text of a string or number, else null.
    static const char* ToString(lua_State* L, int index);
    // True for nil and for an index past the last argument.
    static bool IsNil(lua_State* L, int index);
};
