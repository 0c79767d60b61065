// The dialog-graph resource ("dlog"): its folders of chain heads, its nodes,
// its own language database, and the indices built at load (node by id,
// nodes by name, owner of each child). Every graph in memory is in one
// process-wide list, through which the language code finds the graph that
// owns a language database.
//
// Main thread only.
#pragma once

#include "anim/DependencyLoader.h"
#include "core/LinkedList.h"
#include "dialog/Dlg.h"
#include "dialog/graph/DlgNode.h"
#include "lang/LanguageDB.h"
#include "lang/LanguageDescriptions.h"

#include <functional>
#include <unordered_map>

struct LanguageResProxyLess {
    bool operator()(const LanguageResProxy& a, const LanguageResProxy& b) const { return a.mID < b.mID; }
};

// The language-line keys of an object's property sets (groups 1, 2, 4; 0 for
// all three): removed from the group's own keys (the set's pending key
// callbacks then run when asked and something was removed), or collected
// with the inherited ones.
int RemoveLangResProxyKeys(DlgObjectProps& props, int32_t group, bool runCallbacks);
void CollectLangResProxies(DlgObjectProps& props, int32_t group, Set<LanguageResProxy, LanguageResProxyLess>& proxies);

// The dialog system's preferences, "prefs_dlg.prop" under
// "Properties\Preferences\" in the game data, with their defaults; false when
// the file could not be written whole.
bool WriteDefaultDlgPrefs();

class Dlg : public DlgObjIDOwner, public ListNode<Dlg, 0>, public TaskOwner {
public:
    // mFlags bit 2: the lines are in an external database chosen by language.
    static constexpr uint32_t kExternalLangDB = 0x4;

    Dlg();
    // A copy holds copies of the folders and nodes.
    Dlg(const Dlg& other);
    Dlg& operator=(const Dlg&) = delete;
    ~Dlg() override;
    MetaClassDescription* GetMetaClassDescription() const override;
    void* GetThisPointer() override { return this; }

    // Deletes nodes and folders and empties the indices; with true also the
    // effective language database.
    void Clear(bool clearLangDB);
    // Takes ownership; enters the node into the indices.
    void AddNode(DlgNode* node);
    void AddFolder(DlgFolder* folder) { mFolders.Add(Ptr<DlgFolder>(folder)); }
    void IndexNode(DlgNode* node);
    void RebuildChildOwnerIndex();
    // After a load: the indices, the language database, and a warning for
    // each link that names no object of the graph.
    void FinishLoad();

    LanguageDB* GetLangDB();
    bool IsLanguageDBActive();
    // Takes the external database of the language (again, when it could not
    // be loaded before) and puts it first among the loaded databases.
    void UpdateLocalizedLanguageDB(const String& language);

    int GetNumNodes() const { return mNodes.GetSize(); }
    int GetNumFolders() const { return mFolders.GetSize(); }
    DlgNode* GetNode(int index) const { return mNodes[index].Get(); }
    DlgFolder* GetFolder(int index) const { return mFolders[index].Get(); }

    DlgNode* FindNode(const DlgObjID& id) const;
    DlgNode* FindNodeByName(Symbol name) const;
    DlgChild* FindChild(const DlgObjID& id) const;
    DlgChild* FindChildByName(Symbol name) const;
    DlgFolder* FindFolder(const DlgObjID& id, int* index = nullptr) const;
    DlgFolder* FindFolderByName(Symbol name) const;
    DlgFolder* FindFolderOfChild(const DlgObjID& child) const;
    bool GetChildOwner(const DlgObjID& child, DlgNode*& node, DlgFolder*& folder) const;
    DlgObjID GetOwnerNodeID(const DlgObjID& child) const;
    DlgObjID GetPrevNodeID(const DlgObjID& node) const;
    DlgObjID GetNextID(const DlgObjID& id) const;
    bool HasObject(const DlgObjID& id) const;
    MetaClassDescription* GetObjMetaClassDescription(const DlgObjID& id) const;
    void CollectNodeIDsOfType(Set<DlgObjID, DlgObjIDLess>& ids, int32_t typeID) const;
    // The graph's own id set, filled only here.
    void AddToIDSet(const DlgObjID& id) { mIDSet.insert(id); }
    const Set<DlgObjID, DlgObjIDLess>& GetIDSet() const { return mIDSet; }

    DlgNode* FindChainFirstNode(const DlgObjID& id) const;
    DlgChild* GetChainHead(const DlgObjID& id) const;
    DlgChild* FindChainHeadLinkingTo(const DlgObjID& node) const;
    DlgNode* FindNodeInChain(const DlgObjID& start, const DlgObjID& target, const DlgObjID& stop) const;
    // Depth first from the start node along children's links, then mNext;
    // once per path. A path that comes back to a node on it stops there
    // (with an error line, once per walk).
    void Traverse(const DlgObjID& start, const std::function<void(DlgNode*)>& visit) const;
    void CollectNodesOfType(DCArray<DlgNode*>& nodes, int32_t typeID) const;
    // Nodes reached from every folder chain that the criteria accept, once
    // per path.
    void CollectNodesMatching(DCArray<DlgNode*>& nodes, const DlgNodeCriteria& criteria) const;
    int32_t GetChainContextType(const DlgObjID& start) const;
    int32_t GetChainContextTypeOf(const DlgObjID& id) const;
    void CollectIDs(const DlgObjID& id, DCArray<DlgObjID>& ids, int mode) const;
    // The ids of the node's children (not the node's own); empty for an id
    // that is no node.
    void CollectChildIDSet(const DlgObjID& node, Set<DlgObjID, DlgObjIDLess>& ids) const;
    // Extends path (started at the graph's own id when empty) down folders,
    // children's links and mNext until it ends at target; on false path is
    // as it was.
    bool FindPath(DCArray<DlgObjID>& path, const DlgObjID& target) const;
    // The id, then for a node its children (one level deeper) and its mNext,
    // for a folder its children (deeper), for a child its link target. Each
    // object is visited once per walk. GetVisitDepth tells the depth of the
    // id being visited.
    void VisitTree(const DlgObjID& id, const std::function<void(const DlgObjID&)>& visit);
    int GetVisitDepth() const { return mVisitDepth; }
    // One console line for the object, indented by the visit depth.
    void PrintObject(const DlgObjID& id) const;
    // The parents of every node's and child's object properties afresh.
    void RefreshObjectProps();
    // Every "dlog" resource of the game, loaded and refreshed.
    static void RefreshAllObjectProps();
    void CollectLangResProxies(Set<LanguageResProxy, LanguageResProxyLess>& proxies);

    static Dlg* FindDlgUsingLanguageDB(const LanguageDB* database);
    static Handle<Dlg> FindLoadedDlg(const DlgObjID& id);
    static LinkedList<Dlg, 0>& List();
    // The game language changed: each graph in memory takes its external
    // language database for it.
    static void OnGameLanguageChanged(const String& language);

    String mName;
    int32_t mVersion = 1;
    DlgObjID mDefFolderID;
    LanguageDB mLangDB;
    uint32_t mProjectID;
    String mResourcePath;
    int32_t mChronology = 0;
    Flags mFlags;
    DependencyLoader<1> mDependencies;

    DCArray<Ptr<DlgNode>> mNodes;
    DCArray<Ptr<DlgFolder>> mFolders;
    Handle<LanguageDB> mhExternalLangDB;

private:
    struct IDHash {
        size_t operator()(uint64_t id) const { return static_cast<uint32_t>(id); }
    };
    std::unordered_map<uint64_t, DlgNode*, IDHash> mNodeByID;
    std::unordered_map<uint64_t, DCArray<DlgNode*>, IDHash> mNodesByName;
    std::unordered_map<uint64_t, DlgObjID, IDHash> mChildOwner;
    Set<DlgObjID, DlgObjIDLess> mIDSet;
    int mVisitDepth = 0;
};
