// ScriptPropertySet: reading and writing PropertySet keys from scripts, both
// for the property script functions and for the "__index"/"__newindex" of
// "PropertySetMetaTable" (a property-set proxy's table: every field read or
// assignment goes to the set, never to the table). A script cannot create
// keys this way. Writes only flag keys and queue the set; key callbacks run
// in the update pass. Nothing raises a Lua error. Main thread only.
#pragma once

#include "core/Ptr.h"
#include "core/Symbol.h"
#include "meta/Handle.h"

struct lua_State;
class PropertySet;

class ScriptPropertySet {
public:
    // Pushes the key's value (searching parents), else nil; a missing key is
    // logged on "ScriptOutput" when report is set. Always pushes one value
    // (none for a Vector2 in text value mode).
    static void PushPropertyValue(lua_State* L, const Ptr<PropertySet>& set, const Symbol& key, bool report);
    // Loads the set on demand first; an empty or unloadable handle pushes nil.
    static void PushPropertyValueFromHandle(lua_State* L, const Handle<PropertySet>& handle, const Symbol& key,
                                            bool report);

    // Writes the Lua value at index into an existing key of the set or its
    // parents, converted to the key's type.
    static void SetPropertyValueFromStack(lua_State* L, const Ptr<PropertySet>& set, const Symbol& key, int index);
    static void SetPropertyValue(lua_State* L, const Handle<PropertySet>& handle, const Symbol& key, int index);

    // Metamethods of "PropertySetMetaTable": (table, key) -> value or nothing;
    // (table, key, value) -> nothing.
    static int PropertySetIndex(lua_State* L);
    static int PropertySetNewIndex(lua_State* L);
};
