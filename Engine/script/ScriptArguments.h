// ScriptArguments: the argument side of the calling convention every script
// function follows. Arguments are read by position; a wrong or missing value
// converts to its kind's empty value after a report on "ScriptError" that
// starts with the calling script's position. Nothing here raises a Lua error,
// so a script function built on these returns normally whatever it is given.
#pragma once

#include "core/Ptr.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "meta/Handle.h"

#include <cstdint>

struct lua_State;
struct Color;
struct Quaternion;
struct Vector2;
struct Vector3;
class HandleObjectInfo;
class MetaClassDescription;
class PropertySet;
class ScriptObject;
class ScriptThread;

class ScriptArguments {
public:
    // Entry of a script function: the argument count, with room asked for two
    // more stack slots.
    static int Begin(lua_State* L);

    // True for strings and numbers.
    static bool IsString(lua_State* L, int index);
    // The text of a string or number, whole (a NUL in it stays); empty for
    // other values.
    static String GetString(lua_State* L, int index);
    // The number converted toward zero; 0 for non-numbers.
    static int32_t GetIntTruncated(lua_State* L, int index);
    // An index: the number converted toward zero; a number that no int
    // holds (or NaN) gives INT32_MIN, which names no element.
    static int32_t GetIndex(lua_State* L, int index);
    // The number rounded to the nearest integer, ties to even, as the script
    // engine's own integer conversion; clamped to the int range (NaN gives
    // the lowest), 0 for non-numbers.
    static int32_t GetIntNearest(lua_State* L, int index);

    // The proxy of a script object argument. An explicit nil gives null
    // silently; anything else that is not a proxy's table is reported
    // (quiet only silences a table without the proxy key).
    static Ptr<ScriptObject> GetParamScriptObject(lua_State* L, int index, bool quiet = false);

    // location of the running script thread + ": ScriptObject is not of
    // requested type.\n"; nothing while no script thread runs.
    static void ReportScriptObjectTypeError();

    // A typed engine-object argument: the proxy's object when it is of type,
    // or the object of a resource handle of type (loaded on demand). A handle
    // of another type is reported; another kind of object gives null quietly.
    static void* GetParamObject(lua_State* L, int index, MetaClassDescription* type);

    // A resource argument: a name (its extension replaced by the type's) or
    // the proxy of a resource handle of that type. A proxy of anything else
    // is refused with the type error report, never read as a cache record.
    static Ptr<HandleObjectInfo> GetParamHandleRecord(lua_State* L, int index, MetaClassDescription* type);
    static Handle<PropertySet> GetParamPropertySetHandle(lua_State* L, int index);
    // A resource of any type: a name, whose type follows from its extension,
    // or the proxy of any resource handle. Other proxies are refused.
    static Ptr<HandleObjectInfo> GetParamHandle(lua_State* L, int index);

    // A name (string or number) hashed to a Symbol, or a Symbol proxy's
    // value; anything else reports ":Invalid Symbol" and gives the empty one.
    static Symbol GetParamSymbol(lua_State* L, int index);

    // Vectors: a table of the named fields (a missing field reads 0) or, for
    // Vector3 and Quaternion, their text form. Anything else is reported and
    // leaves out unchanged.
    static void GetParamVector3(lua_State* L, int index, Vector3& out);
    static void GetParamQuaternion(lua_State* L, int index, Quaternion& out);
    static void GetParamVector2(lua_State* L, int index, Vector2& out);
    static void GetParamColor(lua_State* L, int index, Color& out);
    // A colour stored as a value (a property key, a container element): a
    // table without an alpha field is opaque, not invisible.
    static void GetParamStoredColor(lua_State* L, int index, Color& out);

    // A script thread argument. nil gives null silently; a value that is no
    // script object is reported as GetParamScriptObject does; the proxy of an
    // engine object gives null, and isProxy tells the caller so.
    static ScriptThread* GetParamThread(lua_State* L, int index, bool* isProxy = nullptr);
};
