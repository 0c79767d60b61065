// Dialog graphs as scripts look into them without running them: a node's
// text and speakers, the node after a node, the folders' chain heads, a
// node's user properties, whether an object is visible now, and where an
// evaluation walk leads; and the authoring names, which read their
// arguments and answer their failure value (graphs are not edited here).
//
// A graph argument is a name (its extension becomes "dlog") or the graph's
// resource object; an object reference is a node or child name, or
// "dlg_id: " and the decimal id. Nothing raises a script error.
#include "dialog/DlgObjectProps.h"
#include "dialog/DlgSystem.h"
#include "dialog/graph/DlgExecutor.h"
#include "dialog/graph/DlgInstance.h"
#include "dialog/graph/DlgManager.h"
#include "dialog/graph/DlgNodeInstanceKinds.h"
#include "core/Console.h"
#include "dialog/graph/DlgNodeInstance.h"
#include "dialog/graph/DlgGraphDescriptions.h"
#include "meta/HandleObjectInfo.h"
#include "script/ScriptArguments.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptObject.h"
#include "script/ScriptValues.h"
#include "script/api/ScriptDlgSupport.h"

#include <lua.hpp>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using ScriptDlgSupport::DlgObject;
using ScriptDlgSupport::GetParamDlgHandle;
using ScriptDlgSupport::ResolveDlgObject;
using ScriptDlgSupport::FindOfferedChoice;

// Answers script questions about dialog graphs and keeps the authoring names callable. Most
// functions read a graph handle first and then resolve a node or child within that graph, so the
// two steps cannot be swapped; they then empty the Lua stack and push their answer. Plain lookups
// read the graph's own objects. Evaluation queries turn the object into a node id and a child id
// and hand these, with a new context, to a local executor or a temporary node instance. The
// authoring names share one reader. The list at the end registers the module, mixing functions
// defined here with imported ones.
void PushIDText(lua_State* L, const DlgObjID& id)
{
    const String text = id.ToText();
    lua_pushlstring(L, text.c_str(), text.size());
}

// {"Node ID" = id text, "Dlog" = the graph's resource object}.
void PushDlgNodeRef(lua_State* L, const DlgNode* node, const Handle<Dlg>& handle)
{
    lua_newtable(L);
    lua_pushstring(L, "Node ID");
    PushIDText(L, node->mDlgObjID);
    // At this point the table lies under the key and the value, hence -3. The call pops both and
    // leaves the table on top, ready for the next pair or for the caller.
    lua_settable(L, -3);
    lua_pushstring(L, "Dlog");
    // The graph travels with the id because a walk can end in another graph than the one the
    // script passed in. The id alone would not say where to look.
    ScriptObject::PushHandleProxy(L, handle, ScriptObject::eStateDlg);
    lua_settable(L, -3);
}

// Leaves one table on top, empty for no texts. Lengths are passed along, so a text is not cut at a
// zero byte.
void PushStrings(lua_State* L, const std::vector<String>& texts)
{
    lua_newtable(L);
    for (size_t i = 0; i < texts.size(); ++i) {
        lua_pushlstring(L, texts[i].c_str(), texts[i].size());
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
}

// The prefixes of an exchange's line entries, in entry order; with
// voicedOnly only lines flagged voiced and not silent.
std::vector<String> ExchangeSpeakers(DlgNode* node, bool voicedOnly)
{
    std::vector<String> speakers;
    // The type id guards the static_cast below, which checks nothing at run time. Null and other
    // kinds of node end here with an empty list, so callers may pass an object's node untested.
    if (node == nullptr || node->GetTypeID() != 4)
        return speakers;
    auto* exchange = static_cast<DlgNodeExchange*>(node);
    DCArray<int> ids;
    exchange->GetEntryIDsOfType(DlgNodeExchange::Entry::eLine, ids);
    // An exchange can have line entries and no line set; it then has no speakers.
    if (exchange->mpLines == nullptr)
        return speakers;
    for (int id : ids) {
        DlgLine* line = exchange->mpLines->GetLine(id);
        // An entry may name a line that is gone or has no language resource. Such entries are
        // passed over, so the result can be shorter than the list of ids.
        if (line == nullptr || !line->mLangResProxy.HasLanguageRes(true))
            continue;
        const uint32_t flags = line->mLangResProxy.GetFlags(true);
        // With voicedOnly, a line that is voiced and not silent stays; one flagged both voiced and
        // silent goes, as does one with neither flag.
        if (voicedOnly && ((flags & LanguageRes::eIsVoiced) == 0 || (flags & LanguageRes::eIsSilent) != 0))
            continue;
        // Repeats are kept: a speaker with three lines appears three times, in line order.
        speakers.push_back(line->mLangResProxy.GetPrefix(true));
    }
    return speakers;
}

int luaDlgGetTextNodeText(lua_State* L)
{
    ScriptArguments::Begin(L);
    Handle<Dlg> handle = GetParamDlgHandle(L, 1);
    DlgObject object = ResolveDlgObject(L, 2, handle);
    lua_settop(L, 0);
    String text;
    // Type 12 has to be checked before the cast to a text node. Any other object, or none, leaves
    // the text empty and the script still gets a string.
    if (object.mpNode != nullptr && object.mpNode->GetTypeID() == 12)
        text = static_cast<DlgNodeText*>(object.mpNode)->mLangResProxy.GetText(true);
    lua_pushlstring(L, text.c_str(), text.size());
    return 1;
}

// Has three outcomes: no value when the object is not an exchange, nil when the exchange has no
// voiced lines, and otherwise a list in line order with repeats.
int luaDlgGetExchangeNodeSpeakers(lua_State* L)
{
    ScriptArguments::Begin(L);
    Handle<Dlg> handle = GetParamDlgHandle(L, 1);
    DlgObject object = ResolveDlgObject(L, 2, handle);
    lua_settop(L, 0);
    if (object.mpNode == nullptr || object.mpNode->GetTypeID() != 4)
        return 0;
    const std::vector<String> speakers = ExchangeSpeakers(object.mpNode, true);
    if (speakers.empty())
        lua_pushnil(L);
    else
        PushStrings(L, speakers);
    return 1;
}

// Unlike the speakers list, this takes unvoiced and silent lines too, gives each name once, and
// answers an empty table when the object is no exchange.
int luaDlgGetExchangeNodeSpeakerNames(lua_State* L)
{
    ScriptArguments::Begin(L);
    Handle<Dlg> handle = GetParamDlgHandle(L, 1);
    DlgObject object = ResolveDlgObject(L, 2, handle);
    lua_settop(L, 0);
    // The set both drops repeats and sorts by byte value, so capitals come before small letters:
    // speakers "b", "C", "b" give "C", "b".
    std::set<std::string> names;
    for (const String& speaker : ExchangeSpeakers(object.mpNode, false))
        names.insert(std::string(speaker.c_str(), speaker.size()));
    std::vector<String> sorted;
    for (const std::string& name : names)
        sorted.push_back(String(name.c_str()));
    PushStrings(L, sorted);
    return 1;
}

int luaDlgNodeGetNextNode(lua_State* L)
{
    ScriptArguments::Begin(L);
    Handle<Dlg> handle = GetParamDlgHandle(L, 1);
    DlgObject object = ResolveDlgObject(L, 2, handle);
    lua_settop(L, 0);
    DlgNode* next = nullptr;
    // A node leads on through its next link, a child through the link it holds. Both ids are
    // looked up in the graph the object was found in.
    if (object.mpNode != nullptr)
        next = object.mpDlg->FindNode(object.mpNode->mNext.mDlgObjID);
    else if (object.mpChild != nullptr)
        next = object.mpDlg->FindNode(object.mpChild->mLink.mDlgObjID);
    // Nil stands for an unresolved object, for the end of a chain and for a link whose node is not
    // in this graph.
    if (next == nullptr)
        lua_pushnil(L);
    else
        PushDlgNodeRef(L, next, handle);
    return 1;
}

// Lists the nodes that folder children link to, as id texts and not as the id and graph tables
// other functions return.
int luaDlgGetChainHeadNodes(lua_State* L)
{
    ScriptArguments::Begin(L);
    Handle<Dlg> handle = GetParamDlgHandle(L, 1);
    Symbol folderName;
    bool filter = false;
    if (lua_gettop(L) > 1) {
        const String text = ScriptArguments::GetString(L, 2);
        // An empty folder name counts as no filter, the same as leaving the argument out.
        filter = !text.empty();
        if (filter)
            folderName = Symbol(text);
    }
    lua_settop(L, 0);
    // The handle is asked for its graph only when it carries a name.
    Dlg* dlg = handle.GetObjectName().empty() ? nullptr : handle.Get();
    // No value means no graph; an empty table means the graph has no matching heads.
    if (dlg == nullptr)
        return 0;
    std::vector<String> heads;
    for (int i = 0; i < dlg->GetNumFolders(); ++i) {
        DlgFolder* folder = dlg->GetFolder(i);
        // The loop goes on after a match, so several folders of the same name would all add their
        // heads.
        if (filter && !(folder->mName == folderName))
            continue;
        for (const Ptr<DlgChild>& child : folder->mChildren)
            if (!child->mLink.mDlgObjID.IsNull())
                heads.push_back(child->mLink.mDlgObjID.ToText());
    }
    PushStrings(L, heads);
    return 1;
}

// The key's value in the user property set (its parents searched); nil
// without the set or the key.
void PushObjectUserProp(lua_State* L, PropertySet* props, const Symbol& key)
{
    PropertyKeyInfo* info = props != nullptr ? props->GetKeyInfo(key, false, true) : nullptr;
    // A key can be present with a value that has no type. There is nothing to push for it, so it
    // gives nil like a missing key.
    if (info != nullptr && info->mValue.GetType() != nullptr)
        ScriptValues::PushValue(L, info->mValue.GetValueAddress(), info->mValue.GetType());
    else
        lua_pushnil(L);
}

int luaDlgGetObjUserPropsValue(lua_State* L)
{
    ScriptArguments::Begin(L);
    Handle<Dlg> handle = GetParamDlgHandle(L, 1);
    DlgObject object = ResolveDlgObject(L, 2, handle);
    const Symbol key = ScriptArguments::GetParamSymbol(L, 3);
    lua_settop(L, 0);
    // Nodes and children are different types, so each side is cast to the base they share. With
    // neither resolved, the null child pointer gives a null owner.
    DlgObjectPropsOwner* owner = object.mpNode != nullptr ? static_cast<DlgObjectPropsOwner*>(object.mpNode)
                                                          : static_cast<DlgObjectPropsOwner*>(object.mpChild);
    // The set is fetched only after the object says it has one; otherwise the null goes on and
    // becomes nil for the script.
    PropertySet* props = owner != nullptr && owner->mDlgObjectProps.HasProps(DlgObjectProps::eUserProps)
                             ? owner->mDlgObjectProps.GetProps(DlgObjectProps::eUserProps)
                             : nullptr;
    PushObjectUserProp(L, props, key);
    return 1;
}

int luaDlgGetNodeName(lua_State* L)
{
    ScriptArguments::Begin(L);
    Handle<Dlg> handle = GetParamDlgHandle(L, 1);
    ResolveDlgObject(L, 2, handle);
    lua_settop(L, 0);
    return 0;
}

// ---- Evaluation queries ------------------------------------------------------------

// A fresh context for a query in the run-time state set; the walks run in
// an executor of their own, so no instance joins the dialog manager.
Ptr<DlgContext> QueryContext(const Handle<Dlg>& handle, int32_t kind)
{
    return Ptr<DlgContext>(new DlgContext(handle, kind, nullptr, Handle<PropertySet>()));
}

// Builds criteria holding this one class id, which is how a type name from a script reaches the
// executor.
DlgNodeCriteria CriteriaForType(int32_t typeID)
{
    DlgNodeCriteria criteria;
    criteria.AddClassID(typeID);
    return criteria;
}

// A node gives its id and the null id; a child its holding node's id and its
// own.
void StartPair(const DlgObject& object, DlgObjID& node, DlgObjID& child)
{
    // When neither pointer is set both ids stay as the caller made them. Callers pass fresh ids
    // and rely on a null node id to mean that nothing was resolved.
    if (object.mpNode != nullptr) {
        node = object.mpNode->mDlgObjID;
    } else if (object.mpChild != nullptr) {
        // A walk needs a node to start from, so the child's holder is looked up in the graph and
        // the child id then says where within it to begin.
        node = object.mpDlg->GetOwnerNodeID(object.mpChild->mDlgObjID);
        child = object.mpChild->mDlgObjID;
    }
}

// Tests visibility on an instance made for this call alone. Anything that cannot be resolved
// answers false.
int luaDlgIsObjVisible(lua_State* L)
{
    ScriptArguments::Begin(L);
    Handle<Dlg> handle = GetParamDlgHandle(L, 1);
    const DlgObject object = ResolveDlgObject(L, 2, handle);
    lua_settop(L, 0);
    bool visible = false;
    DlgObjID nodeID;
    DlgObjID childID;
    StartPair(object, nodeID, childID);
    // For a child this finds the holding node, since the pair's first id is the holder's.
    DlgNode* node = object.mpDlg != nullptr ? object.mpDlg->FindNode(nodeID) : nullptr;
    if (node != nullptr) {
        // Uses the live run kind, while the walks below use the evaluating kinds.
        Ptr<DlgContext> context = QueryContext(handle, DlgContext::eLiveRun);
        Ptr<DlgNodeInstance> instance = node->CreateInstance(context, handle);
        if (instance && object.mpChild == nullptr) {
            visible = instance->TestVisibility();
        } else if (instance) {
            // A child can only be tested through an instance of its holder. The holder's own
            // visibility is not asked for here, and a child instance that cannot be made counts as
            // not visible.
            Ptr<DlgChildInstance> child = instance->CreateChildInstance(childID);
            visible = child && child->TestVisibility();
        }
    }
    lua_pushboolean(L, visible ? 1 : 0);
    return 1;
}

// The nodes of the type a walk from the object reaches: the first only, or
// every one.
int FindNodesOfType(lua_State* L, bool all)
{
    ScriptArguments::Begin(L);
    Handle<Dlg> handle = GetParamDlgHandle(L, 1);
    const DlgObject object = ResolveDlgObject(L, 2, handle);
    const int32_t typeID = DlgSystem::DlgNodeTypeFromName(ScriptArguments::GetString(L, 3));
    // Lua reads an absent argument as false, so counting has to be asked for.
    const bool count = lua_toboolean(L, 4) != 0;
    lua_settop(L, 0);
    DlgObjID nodeID;
    DlgObjID childID;
    StartPair(object, nodeID, childID);
    // Without a start node there is nothing to walk. The check on the type applies only when all
    // nodes are collected; the search for the first one goes ahead with whatever type it was
    // given.
    if (nodeID.IsNull() || (all && typeID == DlgSystem::kNoNodeType)) {
        lua_pushnil(L);
        return 1;
    }
    // The flag chooses the kind of context for both walks. The search for one node also takes it
    // as an argument; the collecting walk learns of it only through the context.
    Ptr<DlgContext> context =
        QueryContext(handle, count ? DlgContext::eEvaluateAndCount : DlgContext::eEvaluate);
    DlgExecutor executor;
    DCArray<DlgObjIDAndDlg> found;
    if (all) {
        executor.CollectNodesOfType(context, handle, nodeID, childID, CriteriaForType(typeID), found);
    } else {
        // The single result joins the same array the collecting walk fills, so the steps below
        // serve both cases.
        DlgObjIDAndDlg first;
        if (executor.EvaluateToNode(context, handle, nodeID, childID, CriteriaForType(typeID), count, first))
            found.Add(first);
    }
    // Each node is stored with the handle of its own graph, because the results may come from
    // several graphs.
    std::vector<std::pair<DlgNode*, Handle<Dlg>>> nodes;
    for (const DlgObjIDAndDlg& entry : found) {
        // An entry without a graph belongs to the graph the walk started in. One that names a
        // graph must be looked up there, as its id need not exist in the first.
        const Handle<Dlg> holder = entry.mDlg.IsEmpty() ? handle : entry.mDlg;
        // Entries whose graph or node cannot be found are dropped. If that happens to all of them,
        // the script gets nil and not an empty table.
        if (DlgNode* node = holder.Get() != nullptr ? holder->FindNode(entry.mID) : nullptr)
            nodes.emplace_back(node, holder);
    }
    if (nodes.empty()) {
        lua_pushnil(L);
    } else if (!all) {
        PushDlgNodeRef(L, nodes[0].first, nodes[0].second);
    } else {
        lua_newtable(L);
        for (size_t i = 0; i < nodes.size(); ++i) {
            // Each reference table is built on top of the list and popped when it is stored, so
            // the stack does not grow with the number of results.
            PushDlgNodeRef(L, nodes[i].first, nodes[i].second);
            lua_rawseti(L, -2, static_cast<int>(i + 1));
        }
    }
    return 1;
}

// Answers a single reference table, or nil.
int luaDlgEvaluateToNode(lua_State* L)
{
    return FindNodesOfType(L, false);
}

// Answers a list of reference tables even for one hit, so scripts must index it, unlike the single
// search.
int luaDlgCollectNodesOfType(lua_State* L)
{
    return FindNodesOfType(L, true);
}

// The type name comes first here, then the graph, the object and an optional depth. Failures
// answer false, not nil.
int luaDlgObjectLeadsToUnplayedNode(lua_State* L)
{
    const int count = ScriptArguments::Begin(L);
    const int32_t typeID = DlgSystem::DlgNodeTypeFromName(ScriptArguments::GetString(L, 1));
    Handle<Dlg> handle = GetParamDlgHandle(L, 2);
    const DlgObject object = ResolveDlgObject(L, 3, handle);
    // A missing depth counts as 0. Fractions are cut toward zero, so 2.9 gives 2.
    const int32_t depth = count >= 4 ? ScriptArguments::GetIntTruncated(L, 4) : 0;
    lua_settop(L, 0);
    DlgObjID nodeID;
    DlgObjID childID;
    StartPair(object, nodeID, childID);
    bool leads = false;
    // Each condition is needed before a walk can start. A depth of -1 answers false at once, while
    // -0.5 has already become 0 and passes.
    if (typeID != DlgSystem::kNoNodeType && object.mpDlg != nullptr && !nodeID.IsNull() && depth >= 0) {
        DlgExecutor executor;
        leads = executor.LeadsToUnplayedNode(QueryContext(handle, DlgContext::eEvaluate), handle, nodeID, childID,
                                             CriteriaForType(typeID), depth);
    }
    lua_pushboolean(L, leads ? 1 : 0);
    return 1;
}

// The offered choice of a running dialog, found by its input id as
// DlgSelectChoice finds it, asked from its own node and choice.
int luaDlgChoiceLeadsToUnplayedNode(lua_State* L)
{
    // No graph argument is taken: the graph and the starting point both come from the offered
    // choice, so the script passes only the running instance and the choice's input id.
    const int count = ScriptArguments::Begin(L);
    const int32_t typeID = DlgSystem::DlgNodeTypeFromName(ScriptArguments::GetString(L, 1));
    const int32_t instanceID = ScriptArguments::GetIntTruncated(L, 2);
    const int32_t choiceID = ScriptArguments::GetIntTruncated(L, 3);
    const int32_t depth = count >= 4 ? ScriptArguments::GetIntTruncated(L, 4) : 0;
    lua_settop(L, 0);
    Ptr<DlgChoiceInstance> offered = FindOfferedChoice(instanceID, choiceID);
    // Ids that match no offered choice are logged and answer false; the other queries stay silent
    // when an object is not found.
    if (!offered) {
        ConsoleLog(0) << "Warning, DlgChoiceLeadsToNewNode called, and instance and/or choice not found\n";
        lua_pushboolean(L, 0);
        return 1;
    }
    const Handle<Dlg> handle = offered->GetDlg();
    bool leads = false;
    // Checked before the context is built, so a choice without a usable graph or with a null id
    // starts no walk.
    if (typeID != DlgSystem::kNoNodeType && !handle.IsEmpty() && handle.Get() != nullptr &&
        !offered->mNodeID.IsNull() && !offered->mChoiceID.IsNull() && depth >= 0) {
        // In the choice's run, so its execution counts are the ones read.
        Ptr<DlgContext> context(new DlgContext(Ptr<DlgContext>(offered.Get()), Handle<Dlg>()));
        // The mode is set on the new context and not on the offered choice, which is still part of
        // a running dialog.
        context->SetRunMode(DlgContext::eEvaluate);
        DlgExecutor executor;
        // Node id and choice id form the same kind of pair that a child object gives in the other
        // queries.
        leads = executor.LeadsToUnplayedNode(context, handle, offered->mNodeID, offered->mChoiceID,
                                             CriteriaForType(typeID), depth);
    }
    lua_pushboolean(L, leads ? 1 : 0);
    return 1;
}


// ---- Authoring names ---------------------------------------------------------------

enum ArgKind { eText, eNumber, eBool, eKey };

// Reads the graph, the reference (unless told not to) and the listed
// arguments from position 3 on, then answers false or nil.
int Authoring(lua_State* L, bool resolve, std::initializer_list<ArgKind> rest, bool answersFalse)
{
    ScriptArguments::Begin(L);
    Handle<Dlg> handle = GetParamDlgHandle(L, 1);
    int position = 2;
    // With a reference, the listed arguments begin at position 3. Without one they begin at 2,
    // because the position moves on only when the reference is read.
    if (resolve)
        ResolveDlgObject(L, position++, handle);
    // The list sets both the order and the positions: text, text, number after a reference reads 3
    // and 4 as text and 5 as a number. The values read are not kept.
    for (ArgKind kind : rest) {
        switch (kind) {
        case eText:
            ScriptArguments::GetString(L, position);
            break;
        case eNumber:
            // Lua's own conversion gives 0 for a value that is no number and raises no error, so
            // wrong arguments do not stop a script.
            lua_tonumber(L, position);
            break;
        case eBool:
            lua_toboolean(L, position);
            break;
        case eKey:
            ScriptArguments::GetParamSymbol(L, position);
            break;
        }
        ++position;
    }
    lua_settop(L, 0);
    // Which failure value is used depends on the name, so a script that tests for nil or for false
    // sees the one belonging to that function.
    if (answersFalse)
        lua_pushboolean(L, 0);
    else
        lua_pushnil(L);
    return 1;
}

// Makes a whole function from one line: DlgSetChore becomes luaDlgSetChore. The argument kinds
// come last in the macro, since only the end of its parameter list can vary in length, though the
// reader takes them third.
#define DLG_AUTHORING(Name, resolve, answersFalse, ...)                          \
    int lua##Name(lua_State* L) { return Authoring(L, resolve, {__VA_ARGS__}, answersFalse); }

// The one name here that resolves no reference, so its three texts are read from positions 2, 3
// and 4.
DLG_AUTHORING(DlgAddNode, false, false, eText, eText, eText);
// Resolves the reference at 2, reads one text at 3 and answers nil.
DLG_AUTHORING(DlgInsertNode, true, false, eText);
DLG_AUTHORING(DlgSetNodeName, true, true, eText);
// Answers nil, where most of the setters around it answer false.
DLG_AUTHORING(DlgTextNodeSetText, true, false, eText);
DLG_AUTHORING(DlgSetScriptText, true, true, eText);
DLG_AUTHORING(DlgSetChore, true, true, eText);
DLG_AUTHORING(DlgAddExchangeText, true, true, eText, eText);
DLG_AUTHORING(DlgSetJumpData, true, true, eText, eText);
DLG_AUTHORING(DlgSetSequenceNodeData, true, true, eText, eText);
DLG_AUTHORING(DlgSetTimeCondition, true, true, eNumber);
// The three visibility names read two texts at 3 and 4 and differ only at 5, which is a boolean
// here and a number in the next two.
DLG_AUTHORING(DlgNodeSetBoolRuleVisibility, true, true, eText, eText, eBool);
DLG_AUTHORING(DlgNodeSetIntRuleVisibility, true, true, eText, eText, eNumber);
DLG_AUTHORING(DlgNodeSetFloatRuleVisibility, true, true, eText, eText, eNumber);
// Reads the key at position 3 and nothing after it; a further argument simply goes when the stack
// is emptied.
DLG_AUTHORING(DlgSetObjUserPropsValue, true, true, eKey);


} // namespace

// The whole module in registration order; the functions of its other files
// are exported from them.
SCRIPT_FUNCTION_IMPORTED_NODE(gDlgScriptFunctions, DlgAddCallbackChoicesAvailable);
// An imported node gives only a name. The function is defined and exported in another source file,
// so that name has to match its export.
SCRIPT_FUNCTION_IMPORTED_NODE(gDlgScriptFunctions, DlgClearRuntimeState);
SCRIPT_FUNCTION_IMPORTED_NODE(gDlgScriptFunctions, DlgAddCallbackChoicesChanged);
SCRIPT_FUNCTION_IMPORTED_NODE(gDlgScriptFunctions, DlgSetTrace);
SCRIPT_FUNCTION_IMPORTED_NODE(gDlgScriptFunctions, DlgAddCallbackDialogBegin);
SCRIPT_FUNCTION_IMPORTED_NODE(gDlgScriptFunctions, DlgAddCallbackDialogEnd);
SCRIPT_FUNCTION_IMPORTED_NODE(gDlgScriptFunctions, DlgSetCallbackNodeBegin);
SCRIPT_FUNCTION_IMPORTED_NODE(gDlgScriptFunctions, DlgSetCallbackNodeEnd);
SCRIPT_FUNCTION_IMPORTED_NODE(gDlgScriptFunctions, DlgEnable20System);
SCRIPT_FUNCTION_IMPORTED_NODE(gDlgScriptFunctions, DlgIs20SystemEnabled);
SCRIPT_FUNCTION_IMPORTED_NODE(gDlgScriptFunctions, DlgSetScriptNodeBlockingDefault);
SCRIPT_FUNCTION_IMPORTED_NODE(gDlgScriptFunctions, DlgGetChoices);
SCRIPT_FUNCTION_IMPORTED_NODE(gDlgScriptFunctions, DlgSelectChoice);
// Nodes for functions defined here also carry the pointer. A new query needs both its function
// above and a line in this list, or scripts will not find it.
SCRIPT_FUNCTION_NODE(gDlgScriptFunctions, DlgGetNodeName, &luaDlgGetNodeName);
SCRIPT_FUNCTION_NODE(gDlgScriptFunctions, DlgIsObjVisible, &luaDlgIsObjVisible);
SCRIPT_FUNCTION_IMPORTED_NODE(gDlgScriptFunctions, DlgRun);
SCRIPT_FUNCTION_IMPORTED_NODE(gDlgScriptFunctions, DlgGetCurPlaybackController);
SCRIPT_FUNCTION_IMPORTED_NODE(gDlgScriptFunctions, DlgRunAndWait);
SCRIPT_FUNCTION_IMPORTED_NODE(gDlgScriptFunctions, DlgWait);
SCRIPT_FUNCTION_IMPORTED_NODE(gDlgScriptFunctions, DlgIsRunning);
SCRIPT_FUNCTION_IMPORTED_NODE(gDlgScriptFunctions, DlgStop);
SCRIPT_FUNCTION_IMPORTED_NODE(gDlgScriptFunctions, DlgPause);
SCRIPT_FUNCTION_IMPORTED_NODE(gDlgScriptFunctions, DlgResume);
SCRIPT_FUNCTION_IMPORTED_NODE(gDlgScriptFunctions, DlgStopAfterNodeCompletes);
SCRIPT_FUNCTION_NODE(gDlgScriptFunctions, DlgGetObjUserPropsValue, &luaDlgGetObjUserPropsValue);
SCRIPT_FUNCTION_NODE(gDlgScriptFunctions, DlgChoiceLeadsToUnplayedNode, &luaDlgChoiceLeadsToUnplayedNode);
SCRIPT_FUNCTION_NODE(gDlgScriptFunctions, DlgObjectLeadsToUnplayedNode, &luaDlgObjectLeadsToUnplayedNode);
SCRIPT_FUNCTION_NODE(gDlgScriptFunctions, DlgEvaluateToNode, &luaDlgEvaluateToNode);
SCRIPT_FUNCTION_NODE(gDlgScriptFunctions, DlgGetTextNodeText, &luaDlgGetTextNodeText);
SCRIPT_FUNCTION_NODE(gDlgScriptFunctions, DlgGetExchangeNodeSpeakers, &luaDlgGetExchangeNodeSpeakers);
SCRIPT_FUNCTION_NODE(gDlgScriptFunctions, DlgCollectNodesOfType, &luaDlgCollectNodesOfType);
SCRIPT_FUNCTION_NODE(gDlgScriptFunctions, DlgGetExchangeNodeSpeakerNames, &luaDlgGetExchangeNodeSpeakerNames);
SCRIPT_FUNCTION_NODE(gDlgScriptFunctions, DlgNodeGetNextNode, &luaDlgNodeGetNextNode);
SCRIPT_FUNCTION_NODE(gDlgScriptFunctions, DlgGetChainHeadNodes, &luaDlgGetChainHeadNodes);
SCRIPT_FUNCTION_IMPORTED_NODE(gDlgScriptFunctions, DlgSetExchangeChoreAgentRemap);
SCRIPT_FUNCTION_IMPORTED_NODE(gDlgScriptFunctions, DlgClearExchangeChoreAgentRemap);
SCRIPT_FUNCTION_IMPORTED_NODE(gDlgScriptFunctions, DlgSetBehaviorAllowEndlessLangAliasChain);
// The names from here on get their functions from the DLG_AUTHORING lines above. Searching for
// luaDlgAddNode as a definition finds nothing, because the macro puts the name together.
SCRIPT_FUNCTION_NODE(gDlgScriptFunctions, DlgAddNode, &luaDlgAddNode);
SCRIPT_FUNCTION_NODE(gDlgScriptFunctions, DlgSetJumpData, &luaDlgSetJumpData);
SCRIPT_FUNCTION_NODE(gDlgScriptFunctions, DlgSetChore, &luaDlgSetChore);
SCRIPT_FUNCTION_NODE(gDlgScriptFunctions, DlgNodeSetBoolRuleVisibility, &luaDlgNodeSetBoolRuleVisibility);
SCRIPT_FUNCTION_NODE(gDlgScriptFunctions, DlgNodeSetIntRuleVisibility, &luaDlgNodeSetIntRuleVisibility);
SCRIPT_FUNCTION_NODE(gDlgScriptFunctions, DlgNodeSetFloatRuleVisibility, &luaDlgNodeSetFloatRuleVisibility);
SCRIPT_FUNCTION_NODE(gDlgScriptFunctions, DlgSetNodeName, &luaDlgSetNodeName);
SCRIPT_FUNCTION_NODE(gDlgScriptFunctions, DlgSetScriptText, &luaDlgSetScriptText);
SCRIPT_FUNCTION_NODE(gDlgScriptFunctions, DlgAddExchangeText, &luaDlgAddExchangeText);
SCRIPT_FUNCTION_NODE(gDlgScriptFunctions, DlgSetTimeCondition, &luaDlgSetTimeCondition);
SCRIPT_FUNCTION_NODE(gDlgScriptFunctions, DlgSetSequenceNodeData, &luaDlgSetSequenceNodeData);
SCRIPT_FUNCTION_NODE(gDlgScriptFunctions, DlgInsertNode, &luaDlgInsertNode);
SCRIPT_FUNCTION_NODE(gDlgScriptFunctions, DlgTextNodeSetText, &luaDlgTextNodeSetText);
SCRIPT_FUNCTION_NODE(gDlgScriptFunctions, DlgSetObjUserPropsValue, &luaDlgSetObjUserPropsValue);
