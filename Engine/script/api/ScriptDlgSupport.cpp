// The graph argument and the node or child reference of the dialog-graph
// script modules.
#include "script/api/ScriptDlgSupport.h"

#include "dialog/graph/DlgGraphDescriptions.h"
#include "dialog/graph/DlgInstance.h"
#include "dialog/graph/DlgManager.h"
#include "dialog/graph/DlgNodeInstanceKinds.h"
#include "lang/LangEngine.h"
#include "lang/LanguageDatabase.h"
#include "meta/HandleObjectInfo.h"
#include "meta/PropertySet.h"
#include "script/ScriptArguments.h"

#include <lua.hpp>

namespace ScriptDlgSupport {

Handle<Dlg> GetParamDlgHandle(lua_State* L, int index)
{
    // Strings, numbers, userdata and tables go on to the handle lookup; other types, including a
    // missing argument, stop here with an empty handle.
    if (lua_type(L, index) != LUA_TSTRING && lua_type(L, index) != LUA_TNUMBER && lua_type(L, index) != LUA_TUSERDATA &&
        lua_type(L, index) != LUA_TTABLE)
        return Handle<Dlg>();
    Ptr<HandleObjectInfo> record = ScriptArguments::GetParamHandleRecord(L, index, MetaClassDescriptionStore<Dlg>::Get());
    return record ? Handle<Dlg>(record.Get()) : Handle<Dlg>();
}

void GetParamDlgObjID(lua_State* L, int index, DlgObjID& id, Symbol& name)
{
    if (lua_type(L, index) == LUA_TSTRING)
        DlgObjID::FromText(ScriptArguments::GetString(L, index), id, name);
}

DlgObject ResolveDlgObject(lua_State* L, int index, Handle<Dlg>& handle)
{
    DlgObject resolved;
    DlgObjID id;
    Symbol name;
    GetParamDlgObjID(L, index, id, name);
    if (handle.GetObjectName().empty())
        return resolved;
    // mpDlg is filled in before the lookup, so it can be set while both other pointers are null; a
    // caller such as StartRun tells a miss by testing mpNode and mpChild.
    resolved.mpDlg = handle.Get();
    if (resolved.mpDlg == nullptr)
        return resolved;
    // A name settles the matter: if neither a node nor a child has it, the result goes back
    // without trying the id.
    if (name.mCrc64 != 0) {
        resolved.mpNode = resolved.mpDlg->FindNodeByName(name);
        if (resolved.mpNode == nullptr)
            resolved.mpChild = resolved.mpDlg->FindChildByName(name);
        return resolved;
    }
    if (id.IsNull())
        return resolved;
    resolved.mpNode = resolved.mpDlg->FindNode(id);
    if (resolved.mpNode == nullptr)
        resolved.mpChild = resolved.mpDlg->FindChild(id);
    return resolved;
}

void StripAnnotationsUnlessKept(String& text)
{
    // Stays true when there is no preferences callback or it returns null, so annotations are then
    // removed.
    bool strip = true;
    if (LangEngine::Get().mpGetPreferences != nullptr)
        if (PropertySet* prefs = LangEngine::Get().mpGetPreferences())
            prefs->GetKeyValue<bool>(Symbol("Strip director's comments"), &strip, true);
    if (strip)
        StripTextMarkup(text);
}

Ptr<DlgChoiceInstance> FindOfferedChoice(int32_t instanceID, int32_t choiceID)
{
    DlgManager* manager = DlgManager::Get();
    // A missing manager and an unknown instance id both end as an empty pointer, so one test
    // covers them.
    Ptr<DlgInstance> instance = manager != nullptr ? manager->FindInstance(instanceID) : Ptr<DlgInstance>();
    if (!instance)
        return Ptr<DlgChoiceInstance>();
    DCArray<Ptr<DlgChoiceInstance>> choices;
    DlgNodeInstanceChoices::GetActiveChoices(Ptr<DlgContext>(instance.Get()), choices);
    for (const Ptr<DlgChoiceInstance>& choice : choices) {
        int32_t input = 0;
        // The result of GetInputID must be tested first: a choice without an input id could leave
        // input at 0 and would then match a choiceID of 0.
        if (choice->GetInputID(input) && input == choiceID)
            return choice;
    }
    return Ptr<DlgChoiceInstance>();
}

} // namespace ScriptDlgSupport
