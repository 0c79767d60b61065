// The rule objects of the chain-context types: which node kinds fit a chain
// that is unspecified (1), acts (2) or carries data (3). One static object
// per type, found through a registry the dialog system fills at start.
//
// Main thread only.
#pragma once

#include "core/Map.h"
#include "dialog/graph/DlgGraph.h"

class DlgNodeChainContext {
public:
    virtual ~DlgNodeChainContext() = default;
    virtual int32_t GetContextTypeID() const = 0;
    virtual bool IsChainValid(Handle<Dlg> dlg, DlgObjID node) const = 0;
    virtual void GetNodeCriteria(DlgNodeCriteria& out, Handle<Dlg> dlg, DlgObjID node) const = 0;
    virtual void GetNodeCriteriaAt(Handle<Dlg> dlg, DlgObjID node, DlgNodeCriteria& out) const = 0;
    virtual void GetNodeCriteriaAtAlt(Handle<Dlg> dlg, DlgObjID node, DlgNodeCriteria& out) const
    {
        GetNodeCriteriaAt(dlg, node, out);
    }
    virtual bool IsNodeAllowed(Handle<Dlg> dlg, DlgObjID node) const = 0;
    virtual bool IsPairAllowed(Handle<Dlg> dlg, DlgObjID node, DlgObjID other) const = 0;
    virtual bool IsPairAllowedAlt(Handle<Dlg> dlg, DlgObjID node, DlgObjID other) const
    {
        return IsPairAllowed(dlg, node, other);
    }

    // Fills the registry: 1 unspecified, 2 action, 3 data.
    static void InitRegistry();
    static const DlgNodeChainContext* Find(int32_t type);
    // The first node of the chain that holds the node; false (with an error
    // line for a broken chain) when there is none.
    static bool GetFirstInChain(Handle<Dlg> dlg, DlgObjID node, DlgNode*& first);
};

class DlgNodeChainContextUnspecified : public DlgNodeChainContext {
public:
    int32_t GetContextTypeID() const override { return eDlgChainUnspecified; }
    bool IsChainValid(Handle<Dlg> dlg, DlgObjID node) const override;
    void GetNodeCriteria(DlgNodeCriteria& out, Handle<Dlg> dlg, DlgObjID node) const override;
    void GetNodeCriteriaAt(Handle<Dlg> dlg, DlgObjID node, DlgNodeCriteria& out) const override;
    bool IsNodeAllowed(Handle<Dlg> dlg, DlgObjID node) const override;
    bool IsPairAllowed(Handle<Dlg> dlg, DlgObjID node, DlgObjID other) const override;

private:
    // The registry's object for the chain's resolved type, when that is
    // another type than this one's.
    const DlgNodeChainContext* Delegate(Handle<Dlg>& dlg, const DlgObjID& node) const;
};

// Action (own bit 0x01) and data (0x04) contexts.
template <uint32_t OwnBit>
class DlgNodeChainContextCatTyped : public DlgNodeChainContext {
public:
    bool IsChainValid(Handle<Dlg> dlg, DlgObjID node) const override;
    void GetNodeCriteria(DlgNodeCriteria& out, Handle<Dlg> dlg, DlgObjID node) const override;
    void GetNodeCriteriaAt(Handle<Dlg> dlg, DlgObjID node, DlgNodeCriteria& out) const override;
    bool IsNodeAllowed(Handle<Dlg> dlg, DlgObjID node) const override;
    bool IsPairAllowed(Handle<Dlg> dlg, DlgObjID node, DlgObjID other) const override
    {
        return IsNodeAllowed(dlg, node);
    }

private:
    bool Passes(const DlgNode* node, bool unspecifiedPasses) const;
};

class DlgNodeChainContextAction : public DlgNodeChainContextCatTyped<eDlgClassActs> {
public:
    int32_t GetContextTypeID() const override { return eDlgChainAction; }
};

class DlgNodeChainContextData : public DlgNodeChainContextCatTyped<eDlgClassData> {
public:
    int32_t GetContextTypeID() const override { return eDlgChainData; }
};
