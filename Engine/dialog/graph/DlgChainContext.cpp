/*
 * Answers whether a node, a pair or a whole chain fits a chain's context type. The action and data
 * rules share one template, whose Passes weighs a node's class flags and its own context type. The
 * unspecified rule resolves the chain's type on each call and hands the question to that type's
 * object, except in IsNodeAllowed, which asks just that the node exists. The objects are found
 * through one registry, which InitRegistry must fill before Find can return one; they hold no
 * state, so a single object serves every chain of its type.
 */
#include "dialog/graph/DlgChainContext.h"

#include "core/Console.h"

namespace {

const DlgNodeChainContextUnspecified sUnspecified;
const DlgNodeChainContextAction sAction;
const DlgNodeChainContextData sData;

Map<int, const DlgNodeChainContext*>& Registry()
{
    // Built on first use, so it does not depend on the order in which static objects are set up.
    static Map<int, const DlgNodeChainContext*> sRegistry;
    return sRegistry;
}

// The graph the handle names, loaded when it can be.
Dlg* Load(Handle<Dlg>& dlg)
{
    return dlg.GetObjectName().empty() ? nullptr : dlg.Get();
}

} // namespace

void DlgNodeChainContext::InitRegistry()
{
    // Clearing first makes a second call harmless: the same three entries are put back.
    Registry().clear();
    Registry()[eDlgChainUnspecified] = &sUnspecified;
    Registry()[eDlgChainAction] = &sAction;
    Registry()[eDlgChainData] = &sData;
}

const DlgNodeChainContext* DlgNodeChainContext::Find(int32_t type)
{
    auto found = Registry().find(type);
    // Null for an unknown type or before the registry is filled; the unspecified rule then applies
    // its own answers.
    return found != Registry().end() ? found->second : nullptr;
}

bool DlgNodeChainContext::GetFirstInChain(Handle<Dlg> dlg, DlgObjID node, DlgNode*& first)
{
    first = nullptr;
    Dlg* graph = Load(dlg);
    DlgNode* at = graph != nullptr ? graph->FindNode(node) : nullptr;
    if (at == nullptr)
        return false;
    // More steps than nodes: the backward links loop.
    for (int steps = 0; !at->IsFirstInChain(); ++steps) {
        // With three nodes, at most three links are followed; a fourth step, or a link to no node,
        // ends in the error below.
        at = steps < graph->GetNumNodes() ? graph->FindNode(at->mPrev.mDlgObjID) : nullptr;
        if (at == nullptr) {
            ConsoleLog(0) << "Error in DlgNodeChainContext::GetFirstInChain - bad chain\n";
            return false;
        }
    }
    first = at;
    return true;
}

// ---- Action and data -----------------------------------------------------------

template <uint32_t OwnBit>
bool DlgNodeChainContextCatTyped<OwnBit>::Passes(const DlgNode* node, bool unspecifiedPasses) const
{
    const uint32_t flags = node->ClassFlags();
    // Flow and notes nodes carry no class of their own context, so they fit only when marked with
    // this type.
    if ((flags & (eDlgClassFlow | eDlgClassNotes)) != 0 && node->mChainContextTypeID == GetContextTypeID())
        return true;
    if (unspecifiedPasses && node->mChainContextTypeID == eDlgChainUnspecified)
        return true;
    // A node of the own class fits whatever context type it is marked with.
    return (flags & OwnBit) != 0;
}

template <uint32_t OwnBit>
bool DlgNodeChainContextCatTyped<OwnBit>::IsChainValid(Handle<Dlg> dlg, DlgObjID node) const
{
    DlgNode* at = nullptr;
    if (!GetFirstInChain(dlg, node, at))
        return false;
    Dlg* graph = Load(dlg);
    // The bound ends the walk when the forward links loop; such a chain is valid if each node
    // visited passed.
    for (int steps = 0; at != nullptr && steps <= graph->GetNumNodes(); ++steps) {
        if (!Passes(at, false))
            return false;
        at = graph->FindNode(at->mNext.mDlgObjID);
    }
    return true;
}

template <uint32_t OwnBit>
void DlgNodeChainContextCatTyped<OwnBit>::GetNodeCriteria(DlgNodeCriteria& out, Handle<Dlg>, DlgObjID) const
{
    out.Clear();
    // Criteria see classes only: a flow node marked with another context type matches here, yet
    // IsNodeAllowed refuses it.
    out.mClassFlags = Flags{static_cast<int>(eDlgClassFlow | eDlgClassNotes | OwnBit)};
    out.mTestType.mVal = DlgCriteriaEnumTestT::eRequired;
    out.mFlagsThreshold.mVal = DlgCriteriaEnumThresholdT::eAny;
    out.mCriteriaThreshold.mVal = DlgCriteriaEnumThresholdT::eAny;
    out.mDefaultResult.mVal = DlgCriteriaEnumDefaultResultT::eDefaultToNotPass;
}

template <uint32_t OwnBit>
void DlgNodeChainContextCatTyped<OwnBit>::GetNodeCriteriaAt(Handle<Dlg>, DlgObjID, DlgNodeCriteria& out) const
{
    GetNodeCriteria(out, Handle<Dlg>(), DlgObjID());
}

template <uint32_t OwnBit>
bool DlgNodeChainContextCatTyped<OwnBit>::IsNodeAllowed(Handle<Dlg> dlg, DlgObjID node) const
{
    Dlg* graph = Load(dlg);
    DlgNode* at = graph != nullptr ? graph->FindNode(node) : nullptr;
    // A single node may still be unspecified, which IsChainValid does not accept.
    return at != nullptr && Passes(at, true);
}

// The template's bodies are in this source file, so each bit a derived class uses needs its
// instantiation here to link.
template class DlgNodeChainContextCatTyped<eDlgClassActs>;
template class DlgNodeChainContextCatTyped<eDlgClassData>;

// ---- Unspecified ---------------------------------------------------------------

const DlgNodeChainContext* DlgNodeChainContextUnspecified::Delegate(Handle<Dlg>& dlg, const DlgObjID& node) const
{
    Dlg* graph = Load(dlg);
    if (graph == nullptr)
        return nullptr;
    DlgNode* first = graph->FindChainFirstNode(node);
    if (first == nullptr)
        return nullptr;
    const int32_t type = graph->GetChainContextType(first->mDlgObjID);
    // Null for its own type, or the unspecified rule would call itself without end.
    return type == GetContextTypeID() ? nullptr : Find(type);
}

bool DlgNodeChainContextUnspecified::IsChainValid(Handle<Dlg> dlg, DlgObjID node) const
{
    const DlgNodeChainContext* other = Delegate(dlg, node);
    return other != nullptr ? other->IsChainValid(dlg, node) : true;
}

void DlgNodeChainContextUnspecified::GetNodeCriteria(DlgNodeCriteria& out, Handle<Dlg> dlg, DlgObjID node) const
{
    if (Load(dlg) != nullptr && !node.IsNull())
        if (const DlgNodeChainContext* other = Delegate(dlg, node)) {
            // The typed rules ignore handle and node, so empty ones will do.
            other->GetNodeCriteria(out, Handle<Dlg>(), DlgObjID());
            return;
        }
    out.Clear();
    out.mClassFlags = Flags{static_cast<int>(eDlgClassActs | eDlgClassFlow | eDlgClassData | eDlgClassNotes)};
    out.mTestType.mVal = DlgCriteriaEnumTestT::eRequired;
    out.mFlagsThreshold.mVal = DlgCriteriaEnumThresholdT::eAny;
    out.mCriteriaThreshold.mVal = DlgCriteriaEnumThresholdT::eAny;
    out.mDefaultResult.mVal = DlgCriteriaEnumDefaultResultT::eDefaultToNotPass;
}

void DlgNodeChainContextUnspecified::GetNodeCriteriaAt(Handle<Dlg> dlg, DlgObjID node, DlgNodeCriteria& out) const
{
    if (const DlgNodeChainContext* other = Delegate(dlg, node)) {
        other->GetNodeCriteriaAt(dlg, node, out);
        return;
    }
    // The null node skips the delegate test and leads straight to the broad set of four classes.
    GetNodeCriteria(out, Handle<Dlg>(), DlgObjID());
}

bool DlgNodeChainContextUnspecified::IsNodeAllowed(Handle<Dlg> dlg, DlgObjID node) const
{
    Dlg* graph = Load(dlg);
    return graph != nullptr && graph->FindNode(node) != nullptr;
}

bool DlgNodeChainContextUnspecified::IsPairAllowed(Handle<Dlg> dlg, DlgObjID node, DlgObjID other) const
{
    const DlgNodeChainContext* delegate = Delegate(dlg, node);
    return delegate != nullptr ? delegate->IsPairAllowed(dlg, node, other) : true;
}
