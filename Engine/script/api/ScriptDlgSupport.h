// What the dialog script modules share: reading a graph argument, resolving
// a node or child reference in it, finding an offered choice, and the
// annotations of displayed texts.
#pragma once

#include "core/String.h"

#include "dialog/graph/DlgGraph.h"

struct lua_State;

namespace ScriptDlgSupport {

// A name (its extension becomes "dlog") or the graph's resource object;
// anything else, nil included, gives an empty handle.
Handle<Dlg> GetParamDlgHandle(lua_State* L, int index);

// The dialog-graph functions' reference reader: a string beginning
// "dlg_id: " gives the id (every "dlg_id: " removed, the rest read as a
// decimal number), any other string its name; a non-string (a number too)
// leaves both as they were.
void GetParamDlgObjID(lua_State* L, int index, DlgObjID& id, Symbol& name);

struct DlgObject {
    Dlg* mpDlg = nullptr;
    DlgNode* mpNode = nullptr;
    DlgChild* mpChild = nullptr;
};

// A node or child name, or "dlg_id: " and the decimal id. Nodes before
// children; a name shared by several nodes gives the first.
DlgObject ResolveDlgObject(lua_State* L, int index, Handle<Dlg>& handle);

// Removes the annotations of a displayed line or choice text ("[...]" and
// "{...}") unless the preference "Strip director's comments" is false.
void StripAnnotationsUnlessKept(String& text);

// The choice a running dialog offers under that input id; null when the
// dialog or the choice is missing.
Ptr<DlgChoiceInstance> FindOfferedChoice(int32_t instanceID, int32_t choiceID);

} // namespace ScriptDlgSupport
