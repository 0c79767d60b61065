/*
 * Holds a dialog graph's nodes and folders and answers questions about them: lookups by id and
 * name, walks along chains and child links, collections of ids, nodes and language lines, and the
 * choice of language database. AddNode fills the node maps, while lookups of children go through
 * an owner index that RebuildChildOwnerIndex must refresh after children change. Inside a chain
 * mPrev and mNext name nodes, but a first node's mPrev names the child that heads the chain. Links
 * may loop or name nothing, so the walks bound themselves. Each graph is on one shared list from
 * construction to destruction, and the language code searches that list.
 */
#include "dialog/graph/DlgGraph.h"

#include "core/Console.h"
#include "filesys/FileSysBase.h"
#include "lang/LangEngine.h"
#include "lang/LocalizeInfo.h"
#include "lang/PropertyFileWriter.h"
#include "meta/ValueTypeDescriptions.h"

#include <algorithm>
#include <vector>

namespace {

LinkedList<Dlg, 0>& GraphList()
{
    // A function-local static is built on first use, so a graph constructed during static
    // initialization still finds the list ready.
    static LinkedList<Dlg, 0> sList;
    return sList;
}

const char* const kBrokenChain =
    "Error, node chain ended abruptly when traversing backwards in Dlg::FindChainFirstNode\n";

// The language code reaches graphs through these.
LanguageDB* GraphLangDB(Dlg& dlg)
{
    return dlg.GetLangDB();
}

Handle<Dlg> GraphUsingLanguageDB(LanguageDB* database)
{
    // The handle is made from the graph's name, so a graph without a name answers an empty handle
    // even when its database matches.
    Dlg* dlg = Dlg::FindDlgUsingLanguageDB(database);
    return dlg != nullptr && !dlg->mName.empty() ? Handle<Dlg>(dlg->mName) : Handle<Dlg>();
}

// The comma expression sets both hooks during static initialization; the bool exists only to give
// the assignments an initializer to run in.
const bool sLangHooks = (LangEngine::Get().mpGetDlgLangDB = &GraphLangDB,
                         LangEngine::Get().mpFindDlgUsingLanguageDB = &GraphUsingLanguageDB, true);

} // namespace

LinkedList<Dlg, 0>& Dlg::List()
{
    return GraphList();
}

Dlg::Dlg() : mProjectID(LanguageDB::sCurrentProjectID)
{
    GraphList().Insert(nullptr, this);
}

// The ListNode base is default-constructed, not copied, so that the copy does not take over the
// other graph's list links. Folders are copied and nodes cloned, so the two graphs share neither.
// The child index comes last because it is built from the folders and nodes just added.
Dlg::Dlg(const Dlg& other)
    : DlgObjIDOwner(other), ListNode<Dlg, 0>(), TaskOwner(other), mName(other.mName), mVersion(other.mVersion),
      mDefFolderID(other.mDefFolderID), mLangDB(other.mLangDB), mProjectID(other.mProjectID),
      mResourcePath(other.mResourcePath), mChronology(other.mChronology), mFlags(other.mFlags),
      mDependencies(other.mDependencies)
{
    GraphList().Insert(nullptr, this);
    for (const Ptr<DlgFolder>& folder : other.mFolders)
        AddFolder(new DlgFolder(*folder));
    for (const Ptr<DlgNode>& node : other.mNodes)
        AddNode(node->Clone());
    RebuildChildOwnerIndex();
}

Dlg::~Dlg()
{
    // Passing false matters: GetLangDB may answer the external database, and true would empty that
    // one along with the graph.
    Clear(false);
    GraphList().Remove(this);
}

void Dlg::Clear(bool clearLangDB)
{
    // The maps refer to the nodes, so they are emptied before the nodes are deleted. The graph
    // owns its nodes and folders; a pointer obtained from a lookup dangles after this.
    mChildOwner.clear();
    mNodesByName.clear();
    mNodeByID.clear();
    for (Ptr<DlgNode>& node : mNodes)
        delete node.Get();
    mNodes.ClearElements();
    for (Ptr<DlgFolder>& folder : mFolders)
        delete folder.Get();
    mFolders.ClearElements();
    if (clearLangDB)
        if (LanguageDB* database = GetLangDB())
            database->Clear();
}

// Takes ownership: Clear deletes the node later. Null is ignored. The node's children are not
// indexed here, so RebuildChildOwnerIndex has to follow before FindChild can see them.
void Dlg::AddNode(DlgNode* node)
{
    if (node == nullptr)
        return;
    mNodes.Add(Ptr<DlgNode>(node));
    IndexNode(node);
}

// The keys are read at this moment. A second node with the same id replaces the first in the id
// map, while nodes with the same name queue up behind each other in the name map.
void Dlg::IndexNode(DlgNode* node)
{
    mNodeByID[node->mDlgObjID.GetValue()] = node;
    mNodesByName[node->mName.mCrc64].Add(node);
}

// Maps each child id to the id of its owner, which may be a folder or a node. Nodes are entered
// after folders, so if both hold the same child id the node wins.
void Dlg::RebuildChildOwnerIndex()
{
    mChildOwner.clear();
    for (const Ptr<DlgFolder>& folder : mFolders)
        for (const Ptr<DlgChild>& child : folder->mChildren)
            mChildOwner[child->mDlgObjID.GetValue()] = folder->mDlgObjID;
    for (const Ptr<DlgNode>& node : mNodes) {
        if ((node->ClassFlags() & eDlgClassChildSets) == 0)
            continue;
        for (const auto& entry : node->mChildSets)
            for (const Ptr<DlgChild>& child : entry.second->mChildren)
                mChildOwner[child->mDlgObjID.GetValue()] = node->mDlgObjID;
    }
}

void Dlg::FinishLoad()
{
    RebuildChildOwnerIndex();
    // With the external database in use, the embedded one leaves the list of databases, where its
    // lines could otherwise still be found by id.
    if (mFlags.Has(kExternalLangDB))
        mLangDB.RemoveFromList();
    UpdateLocalizedLanguageDB(GetGameLanguage());
    // Links that name nothing are kept (walks stop at them); say so once each.
    auto check = [&](const DlgObjID& from, const DlgObjID& to) {
        if (!to.IsNull() && FindNode(to) == nullptr)
            ConsoleLog(0) << "Warning, Dlg \"" << mName << "\": " << from.ToText() << " links to the missing node "
                          << to.ToText() << "\n";
    };
    for (const Ptr<DlgNode>& node : mNodes) {
        // A first node's mPrev is a child's id, which FindNode cannot find; checking it would
        // report a sound link as missing.
        if (!node->IsFirstInChain())
            check(node->mDlgObjID, node->mPrev.mDlgObjID);
        check(node->mDlgObjID, node->mNext.mDlgObjID);
        for (const auto& entry : node->mChildSets)
            for (const Ptr<DlgChild>& child : entry.second->mChildren)
                check(child->mDlgObjID, child->mLink.mDlgObjID);
    }
    for (const Ptr<DlgFolder>& folder : mFolders)
        for (const Ptr<DlgChild>& child : folder->mChildren)
            check(child->mDlgObjID, child->mLink.mDlgObjID);
}

// ---- Language database -------------------------------------------------------------

LanguageDB* Dlg::GetLangDB()
{
    // The embedded database is the fallback when the graph has no external one, when no name has
    // been set on the handle yet, or when the handle yields nothing. The answer is therefore never
    // null.
    if (mFlags.Has(kExternalLangDB) && !mhExternalLangDB.GetObjectName().empty())
        if (LanguageDB* external = mhExternalLangDB.Get())
            return external;
    return &mLangDB;
}

bool Dlg::IsLanguageDBActive()
{
    LanguageDB* database = GetLangDB();
    return database != nullptr && !database->IsDisabled();
}

// Points a graph with an external database at the file for the given language. Repeating the call
// with the same language does nothing once that file is loaded, and tries again if it is not.
void Dlg::UpdateLocalizedLanguageDB(const String& language)
{
    if (!mFlags.Has(kExternalLangDB))
        return;
    const String wanted = LanguageDB::MakeFileName(mName, language);
    // Three cases: a different name replaces the handle, the same name already loaded returns
    // without reordering the databases, and the same name not loaded falls through to another
    // attempt.
    if (mhExternalLangDB.GetObjectName() != wanted)
        mhExternalLangDB = Handle<LanguageDB>(wanted);
    else if (mhExternalLangDB.IsLoaded())
        return;
    if (LanguageDB* database = mhExternalLangDB.Get()) {
        // Lines are looked up by id in every loaded database, the other
        // languages' included: the graph's own comes first.
        database->MoveToFront();
    } else if (HandleObjectInfo* record = mhExternalLangDB.GetHandleObjectInfo()) {
        // A language's folder opens at a property update after the switch:
        // asked again then, the database is tried again.
        record->ResetLoadState();
    }
}

// ---- Lookups -----------------------------------------------------------------------

DlgNode* Dlg::FindNode(const DlgObjID& id) const
{
    auto found = mNodeByID.find(id.GetValue());
    return found != mNodeByID.end() ? found->second : nullptr;
}

DlgNode* Dlg::FindNodeByName(Symbol name) const
{
    auto found = mNodesByName.find(name.mCrc64);
    if (found == mNodesByName.end() || found->second.GetSize() == 0)
        return nullptr;
    // Duplicates are legal but ambiguous: the node indexed first is answered, and the warning is
    // repeated at each lookup.
    if (found->second.GetSize() > 1)
        ConsoleLog(0) << "Warning, found > 1 dialog node with name \"" << name.AsString() << "\"\n";
    return found->second[0];
}

// Finds the owner through the index, then searches only that owner's children. A child added since
// the last RebuildChildOwnerIndex is not found, and one its owner no longer holds answers null.
DlgChild* Dlg::FindChild(const DlgObjID& id) const
{
    DlgNode* node = nullptr;
    DlgFolder* folder = nullptr;
    if (!GetChildOwner(id, node, folder))
        return nullptr;
    if (node != nullptr) {
        for (const auto& entry : node->mChildSets)
            if (Ptr<DlgChild> child = entry.second->FindChild(id))
                return child.Get();
        return nullptr;
    }
    return folder != nullptr ? folder->FindChild(id).Get() : nullptr;
}

// Searches the child sets of nodes only; children held by folders are not considered. With
// duplicate names the first in node order is answered.
DlgChild* Dlg::FindChildByName(Symbol name) const
{
    for (const Ptr<DlgNode>& node : mNodes)
        if (node->ClassFlags() & eDlgClassChildSets)
            if (Ptr<DlgChild> child = node->FindChildByName(name))
                return child.Get();
    return nullptr;
}

// The index is written only when the folder is found; on a null answer the caller's value is
// unchanged.
DlgFolder* Dlg::FindFolder(const DlgObjID& id, int* index) const
{
    for (int i = 0; i < mFolders.GetSize(); ++i)
        if (mFolders[i]->mDlgObjID == id) {
            if (index != nullptr)
                *index = i;
            return mFolders[i].Get();
        }
    return nullptr;
}

DlgFolder* Dlg::FindFolderByName(Symbol name) const
{
    for (const Ptr<DlgFolder>& folder : mFolders)
        if (folder->mName == name)
            return folder.Get();
    return nullptr;
}

DlgFolder* Dlg::FindFolderOfChild(const DlgObjID& child) const
{
    // Scans the folders themselves instead of the owner index, so the answer does not depend on
    // the index being current.
    for (const Ptr<DlgFolder>& folder : mFolders)
        if (folder->FindChild(child))
            return folder.Get();
    return nullptr;
}

// On true exactly one of node and folder is set; on false both are null. The index stores just an
// id, so it is tried as a node first and as a folder second.
bool Dlg::GetChildOwner(const DlgObjID& child, DlgNode*& node, DlgFolder*& folder) const
{
    node = nullptr;
    folder = nullptr;
    auto found = mChildOwner.find(child.GetValue());
    if (found == mChildOwner.end())
        return false;
    node = FindNode(found->second);
    if (node == nullptr)
        folder = FindFolder(found->second);
    return node != nullptr || folder != nullptr;
}

// A child held by a folder has no owner node and answers the null id, the same as an unknown
// child.
DlgObjID Dlg::GetOwnerNodeID(const DlgObjID& child) const
{
    DlgNode* node = nullptr;
    DlgFolder* folder = nullptr;
    GetChildOwner(child, node, folder);
    return node != nullptr ? node->mDlgObjID : DlgObjID();
}

// For the first node of a chain the answer is the id of the child heading it, not of a node, so
// callers must be ready for either kind.
DlgObjID Dlg::GetPrevNodeID(const DlgObjID& id) const
{
    DlgNode* node = FindNode(id);
    return node != nullptr ? node->mPrev.mDlgObjID : DlgObjID();
}

// For a node this is the next in its chain, for a child the node it links to; a folder or an
// unknown id answers the null id.
DlgObjID Dlg::GetNextID(const DlgObjID& id) const
{
    if (DlgNode* node = FindNode(id))
        return node->mNext.mDlgObjID;
    if (DlgChild* child = FindChild(id))
        return child->mLink.mDlgObjID;
    return DlgObjID();
}

bool Dlg::HasObject(const DlgObjID& id) const
{
    return id == mDlgObjID || FindNode(id) != nullptr || FindFolder(id) != nullptr || FindChild(id) != nullptr;
}

MetaClassDescription* Dlg::GetObjMetaClassDescription(const DlgObjID& id) const
{
    if (id == mDlgObjID)
        return GetMetaClassDescription();
    if (DlgNode* node = FindNode(id))
        return node->GetMetaClassDescription();
    if (DlgFolder* folder = FindFolder(id))
        return folder->GetMetaClassDescription();
    if (DlgChild* child = FindChild(id))
        return child->GetMetaClassDescription();
    return nullptr;
}

void Dlg::CollectNodeIDsOfType(Set<DlgObjID, DlgObjIDLess>& ids, int32_t typeID) const
{
    // Goes over every node the graph holds, including those no folder leads to. Type 19 accepts
    // all of them; other values must match exactly.
    for (const Ptr<DlgNode>& node : mNodes)
        if (typeID == 19 || node->GetTypeID() == typeID)
            ids.insert(node->mDlgObjID);
}

// ---- Chains and walks --------------------------------------------------------------

DlgNode* Dlg::FindChainFirstNode(const DlgObjID& id) const
{
    DlgNode* node = FindNode(id);
    if (node == nullptr) {
        // An id that is not a node is taken as a child, and the climb starts at the node owning
        // it.
        DlgFolder* folder = nullptr;
        GetChildOwner(id, node, folder);
    }
    // Every step moves to another node; more steps than nodes is a loop.
    for (int steps = 0; node != nullptr; ++steps) {
        // Leaving with node still set is what makes the error below print, so a loop is reported
        // like a broken link.
        if (steps > mNodes.GetSize())
            break;
        if (node->IsFirstInChain()) {
            DlgNode* owner = nullptr;
            DlgFolder* folder = nullptr;
            if (!GetChildOwner(node->mPrev.mDlgObjID, owner, folder))
                break;
            if (folder != nullptr)
                return node;
            node = owner;
        } else {
            DlgNode* previous = FindNode(node->mPrev.mDlgObjID);
            if (previous == nullptr)
                break;
            node = previous;
        }
    }
    // A child held by a folder, or an id of nothing, answers null quietly.
    if (node != nullptr)
        ConsoleLog(0) << kBrokenChain;
    return nullptr;
}

DlgChild* Dlg::GetChainHead(const DlgObjID& id) const
{
    // Unlike FindChainFirstNode this stays within the node's own chain and answers the child at
    // its head, whoever owns that child. A child's id answers the child itself.
    DlgNode* node = FindNode(id);
    if (node == nullptr)
        return FindChild(id);
    for (int steps = 0; !node->IsFirstInChain(); ++steps) {
        node = FindNode(node->mPrev.mDlgObjID);
        if (node == nullptr || steps > mNodes.GetSize())
            return nullptr;
    }
    return FindChild(node->mPrev.mDlgObjID);
}

// A first node knows its head directly. Any other id, such as a node in mid-chain that a child
// links into, needs a search of all children, folders before nodes; the first match is answered.
DlgChild* Dlg::FindChainHeadLinkingTo(const DlgObjID& id) const
{
    DlgNode* node = FindNode(id);
    if (node != nullptr && node->IsFirstInChain())
        return FindChild(node->mPrev.mDlgObjID);
    for (const Ptr<DlgFolder>& folder : mFolders)
        if (Ptr<DlgChild> child = folder->FindChildLinkingTo(id))
            return child.Get();
    for (const Ptr<DlgNode>& owner : mNodes)
        if (owner->ClassFlags() & eDlgClassChildSets)
            for (const auto& entry : owner->mChildSets)
                if (Ptr<DlgChild> child = entry.second->FindChildLinkingTo(id))
                    return child.Get();
    return nullptr;
}

DlgNode* Dlg::FindNodeInChain(const DlgObjID& start, const DlgObjID& target, const DlgObjID& stop) const
{
    DlgObjID at = start;
    // A child as the start is replaced by the node it links to, so the search can begin from
    // either kind of id.
    if (FindNode(at) == nullptr)
        if (DlgChild* child = FindChild(at))
            at = child->mLink.mDlgObjID;
    for (int steps = 0; steps <= mNodes.GetSize(); ++steps) {
        DlgNode* node = FindNode(at);
        // The stop is tested before the target, so a stop equal to the target answers null: the
        // stop node itself is outside the searched range.
        if (node == nullptr || node->mDlgObjID == stop)
            return nullptr;
        if (node->mDlgObjID == target)
            return node;
        at = node->mNext.mDlgObjID;
    }
    return nullptr;
}

// Depth-first, each node before what it links to. Only a node already on the current path counts
// as a loop, so a node reached by two separate paths is visited twice: if A links to B and C and
// both lead to D, the order is A, B, D, C, D. Callers that collect nodes therefore get repeats.
void Dlg::Traverse(const DlgObjID& start, const std::function<void(DlgNode*)>& visit) const
{
    // Each entry remembers how deep its path is; the path holds the nodes
    // above the entry being visited.
    struct Entry {
        DlgNode* mpNode;
        int mDepth;
    };
    // Bounds a walk over a graph whose paths multiply.
    constexpr int kMaxVisits = 100000;
    std::vector<Entry> stack;
    std::vector<DlgNode*> path;
    if (DlgNode* first = FindNode(start))
        stack.push_back({first, 0});
    bool reported = false;
    int visits = 0;
    while (!stack.empty()) {
        const Entry entry = stack.back();
        stack.pop_back();
        // Cuts the path back to the ancestors of this entry. After A, B, D at depths 0, 1, 2, the
        // entry C at depth 1 leaves only A.
        path.resize(static_cast<size_t>(entry.mDepth));
        // A looping entry is skipped and the rest of the stack goes on, without counting as a
        // visit because the first test short-circuits. Passing the visit limit ends the whole
        // walk. Either way the error prints once per walk.
        if (std::find(path.begin(), path.end(), entry.mpNode) != path.end() || ++visits > kMaxVisits) {
            if (!reported)
                ConsoleLog(0) << "Error, Dlg \"" << mName << "\": the links from " << start.ToText()
                              << " loop or branch without end; the walk stops there\n";
            reported = true;
            if (visits > kMaxVisits)
                return;
            continue;
        }
        visit(entry.mpNode);
        path.push_back(entry.mpNode);
        // The links are read after the visit, so changes the visitor makes to them are followed.
        // The visitor must not delete the node, which is still used here.
        DCArray<DlgObjID> targets;
        entry.mpNode->CollectLinkTargets(targets);
        // Pushed in reverse so that the first target is popped first. Links to missing nodes are
        // dropped here.
        for (int i = targets.GetSize() - 1; i >= 0; --i)
            if (DlgNode* next = FindNode(targets[i]))
                stack.push_back({next, entry.mDepth + 1});
    }
}

// Collects only what the folders' children lead to, unlike CollectNodeIDsOfType. A type outside 1
// to 17 accepts every node, and nodes reached by several paths appear several times.
void Dlg::CollectNodesOfType(DCArray<DlgNode*>& nodes, int32_t typeID) const
{
    nodes.ClearElements();
    const bool all = typeID < 1 || typeID > 17;
    for (const Ptr<DlgFolder>& folder : mFolders)
        for (const Ptr<DlgChild>& child : folder->mChildren)
            Traverse(child->mLink.mDlgObjID, [&](DlgNode* node) {
                if (all || node->GetTypeID() == typeID)
                    nodes.Add(node);
            });
}

void Dlg::CollectNodesMatching(DCArray<DlgNode*>& nodes, const DlgNodeCriteria& criteria) const
{
    // Earlier contents are discarded. The walk starts once per folder child, so two children
    // linking to the same node add its matches twice.
    nodes.ClearElements();
    for (const Ptr<DlgFolder>& folder : mFolders)
        for (const Ptr<DlgChild>& child : folder->mChildren)
            Traverse(child->mLink.mDlgObjID, [&](DlgNode* node) {
                if (criteria.Test(node))
                    nodes.Add(node);
            });
}

int32_t Dlg::GetChainContextType(const DlgObjID& start) const
{
    // Each flagged node overwrites the type, so the last one visited decides: an action node
    // followed by a data node gives the data type. On a single node with both flags, acting wins.
    int32_t type = eDlgChainUnspecified;
    Traverse(start, [&](DlgNode* node) {
        const uint32_t flags = node->ClassFlags();
        if (flags & eDlgClassActs)
            type = eDlgChainAction;
        else if (flags & eDlgClassData)
            type = eDlgChainData;
    });
    return type;
}

int32_t Dlg::GetChainContextTypeOf(const DlgObjID& id) const
{
    DlgObjID start;
    if (FindNode(id) != nullptr) {
        start = id;
    } else {
        DlgNode* node = nullptr;
        DlgFolder* folder = nullptr;
        // A child in a node's set is judged from its owning node, one in a folder from the node it
        // links to. Folders and unknown ids leave start null and so give the unspecified type.
        if (GetChildOwner(id, node, folder))
            start = node != nullptr ? node->mDlgObjID : GetNextID(id);
    }
    return start.IsNull() ? eDlgChainUnspecified : GetChainContextType(start);
}

// Appends to ids, and may repeat an id. Take node A with next node N and a child C linking to B:
// modes 0 and 1 add A, N; mode 2 adds A, C, B, N; mode 3 adds A, C. From a child, modes 1 and 2
// follow its link, while the others add just the child.
void Dlg::CollectIDs(const DlgObjID& id, DCArray<DlgObjID>& ids, int mode) const
{
    // Bounded like the other walks: a graph holds fewer objects than this
    // many ids per object.
    if (ids.GetSize() > 64 * (mNodes.GetSize() + mFolders.GetSize() + 16))
        return;
    auto chain = [&](DlgNode* node) {
        for (int steps = 0; node != nullptr && steps <= mNodes.GetSize(); ++steps) {
            ids.Add(node->mDlgObjID);
            if (mode == 2 || mode == 3) {
                DCArray<DlgObjID> children;
                node->CollectChildIDs(children, false);
                for (const DlgObjID& child : children)
                    CollectIDs(child, ids, mode);
            }
            // Mode 3 covers one node and its children, so the chain is not followed.
            if (mode == 3)
                return;
            node = FindNode(node->mNext.mDlgObjID);
        }
    };
    if (DlgNode* node = FindNode(id)) {
        chain(node);
    } else if (DlgChild* child = FindChild(id)) {
        ids.Add(id);
        if (mode == 1 || mode == 2)
            chain(FindNode(child->mLink.mDlgObjID));
    } else if (DlgFolder* folder = FindFolder(id)) {
        ids.Add(id);
        if (mode == 2 || mode == 3)
            for (const Ptr<DlgChild>& folderChild : folder->mChildren)
                CollectIDs(folderChild->mDlgObjID, ids, mode);
    } else if (id == mDlgObjID) {
        ids.Add(id);
        // The folders are collected in mode 2 even when mode 3 was asked for, so both modes take
        // in the chains below them.
        if (mode == 2 || mode == 3)
            for (const Ptr<DlgFolder>& each : mFolders)
                CollectIDs(each->mDlgObjID, ids, 2);
    }
}

void Dlg::CollectChildIDSet(const DlgObjID& id, Set<DlgObjID, DlgObjIDLess>& ids) const
{
    // Cleared before the lookup, so an id that is not a node leaves an empty set and not the
    // previous contents.
    ids.clear();
    DlgNode* node = FindNode(id);
    if (node == nullptr)
        return;
    DCArray<DlgObjID> children;
    node->CollectChildIDs(children, false);
    for (const DlgObjID& child : children)
        ids.insert(child);
}

// The array is both the result and the state of the search. An empty one starts at the graph's own
// id; otherwise the search goes on from the last id. On true it holds the steps from the graph to
// the target; on false it is as the caller passed it.
bool Dlg::FindPath(DCArray<DlgObjID>& path, const DlgObjID& target) const
{
    // An id already on the path is not tried again: links that loop end
    // the search there.
    auto onPath = [&](const DlgObjID& id) {
        for (const DlgObjID& each : path)
            if (each == id)
                return true;
        return false;
    };
    auto tryStep = [&](const DlgObjID& id) {
        if (id.IsNull() || onPath(id))
            return false;
        path.Add(id);
        if (FindPath(path, target))
            return true;
        // Undoes the failed step, so the next candidate starts from the same path.
        path.RemoveElement(path.GetSize() - 1);
        return false;
    };
    if (path.GetSize() == 0) {
        path.Add(mDlgObjID);
        if (mDlgObjID == target)
            return true;
        for (const Ptr<DlgFolder>& folder : mFolders)
            if (tryStep(folder->mDlgObjID))
                return true;
        path.RemoveElement(0);
        return false;
    }
    // Copied, not referenced: tryStep adds to the path, and a growing array may move its elements.
    const DlgObjID last = path[path.GetSize() - 1];
    if (last == target)
        return true;
    if (DlgFolder* folder = FindFolder(last)) {
        // From a folder the path goes straight to the node each child links to; the child's own id
        // is not added. Below a node, the child ids are steps of their own.
        for (const Ptr<DlgChild>& child : folder->mChildren)
            if (tryStep(child->mLink.mDlgObjID))
                return true;
        return false;
    }
    if (DlgNode* node = FindNode(last)) {
        DCArray<DlgObjID> children;
        node->CollectChildIDs(children, false);
        for (const DlgObjID& child : children)
            if (tryStep(child))
                return true;
        return tryStep(node->mNext.mDlgObjID);
    }
    if (DlgChild* child = FindChild(last))
        return tryStep(child->mLink.mDlgObjID);
    return false;
}

// Visits each id at most once, parents before children. While visit runs, mVisitDepth tells how
// deep the object is nested, which PrintObject turns into tabs. For node A at depth 0 with child C
// linking to B, both C and B are at depth 1, and A's next node is at 0 again.
void Dlg::VisitTree(const DlgObjID& id, const std::function<void(const DlgObjID&)>& visit)
{
    Set<DlgObjID, DlgObjIDLess> visited;
    const int depth = mVisitDepth;
    std::function<void(DlgObjID)> walk = [&](DlgObjID at) {
        // A chain is followed in a loop, so that only the depth of child
        // sets nests calls.
        while (!at.IsNull() && visited.insert(at).second) {
            // Called before the id is looked up, so a link to a missing node is visited once as
            // well; the visitor has to cope with an id that names nothing.
            visit(at);
            if (DlgNode* node = FindNode(at)) {
                ++mVisitDepth;
                for (const auto& entry : node->mChildSets)
                    for (const Ptr<DlgChild>& child : entry.second->mChildren)
                        walk(child->mDlgObjID);
                --mVisitDepth;
                at = node->mNext.mDlgObjID;
            } else if (DlgFolder* folder = FindFolder(at)) {
                ++mVisitDepth;
                for (const Ptr<DlgChild>& child : folder->mChildren)
                    walk(child->mDlgObjID);
                --mVisitDepth;
                return;
            } else if (DlgChild* child = FindChild(at)) {
                at = child->mLink.mDlgObjID;
            } else {
                return;
            }
        }
    };
    walk(id);
    // Puts the depth back to its value on entry, so a walk started from inside another visitor
    // does not disturb the outer one's indentation.
    mVisitDepth = depth;
}

void Dlg::PrintObject(const DlgObjID& id) const
{
    // One tab per level of the walk in progress, and none outside a walk; the max keeps a negative
    // depth from becoming a huge size.
    String line(static_cast<size_t>(std::max(mVisitDepth, 0)), '\t');
    auto quoted = [](const Symbol& name) { return String("\"") + name.AsString().c_str() + "\""; };
    if (DlgNode* node = FindNode(id)) {
        DlgNodeClassInfo* info = node->GetClassInfo();
        line += String(info != nullptr ? info->mClassName.AsString().c_str() : "") + " " + quoted(node->mName);
    } else if (DlgFolder* folder = FindFolder(id)) {
        line += String("Folder: ") + quoted(folder->mName);
    } else if (DlgChild* child = FindChild(id)) {
        line += child->GetMetaClassDescription()->GetCleanTypeName() + " " + quoted(child->mName);
    } else {
        return;
    }
    ConsoleLog(0) << line << ", ID: " << id.ToText() << "\n";
}

void Dlg::RefreshObjectProps()
{
    for (const Ptr<DlgNode>& node : mNodes) {
        node->RefreshAllParents();
        for (const auto& entry : node->mChildSets)
            for (const Ptr<DlgChild>& child : entry.second->mChildren)
                child->RefreshAllParents();
    }
}

void Dlg::RefreshAllObjectProps()
{
    FileSysBase* fileSys = FileSysBase::Get();
    if (fileSys == nullptr)
        return;
    Set<String> names;
    // Covers every graph file the file system knows, not just the graphs on the list; names whose
    // handle yields no graph are skipped.
    fileSys->GetFileNames(&names, String("*.dlog"));
    for (const String& name : names) {
        Handle<Dlg> handle(name.FileName());
        if (Dlg* dlg = handle.Get())
            dlg->RefreshObjectProps();
    }
}

namespace {

// The groups that group 0 stands for in the two functions below.
constexpr int32_t kPropGroups[] = {DlgObjectProps::eUserProps, DlgObjectProps::eProductionProps,
                                   DlgObjectProps::eAuxProps};

bool IsProxyType(MetaClassDescription* type)
{
    // Compares description pointers, so only values of exactly this type match.
    return type == MetaClassDescriptionStore<LanguageResProxy>::Get();
}

} // namespace

// Returns how many keys were removed. For group 0 it calls itself for each group and adds up the
// counts, so the callbacks run separately for each group that lost a key.
int RemoveLangResProxyKeys(DlgObjectProps& props, int32_t group, bool runCallbacks)
{
    if (group == 0) {
        int removed = 0;
        for (int32_t each : kPropGroups)
            removed += RemoveLangResProxyKeys(props, each, runCallbacks);
        return removed;
    }
    if (!props.HasProps(group))
        return 0;
    PropertySet* set = props.GetProps(group);
    // The keys are gathered first because RemoveKey changes the property set, which must not
    // happen while it is being walked.
    Set<Symbol> keys;
    set->GetKeys(keys, false);
    int removed = 0;
    for (const Symbol& key : keys) {
        PropertyKeyInfo* info = set->GetKeyInfo(key, false, false);
        if (info != nullptr && IsProxyType(info->mValue.GetType()) && set->RemoveKey(key))
            ++removed;
    }
    if (removed > 0 && runCallbacks)
        set->CallPendingCallbacks(false);
    return removed;
}

// Adds copies of the lines to proxies without clearing it, so results from several objects can
// build up; lines that compare equal are kept once.
void CollectLangResProxies(DlgObjectProps& props, int32_t group, Set<LanguageResProxy, LanguageResProxyLess>& proxies)
{
    if (group == 0) {
        for (int32_t each : kPropGroups)
            CollectLangResProxies(props, each, proxies);
        return;
    }
    if (!props.HasProps(group))
        return;
    PropertySet* set = props.GetProps(group);
    Set<Symbol> keys;
    set->GetKeys(keys, true);
    for (const Symbol& key : keys) {
        PropertyKeyInfo* info = set->GetKeyInfo(key, false, true);
        if (info != nullptr && IsProxyType(info->mValue.GetType()))
            proxies.insert(*static_cast<const LanguageResProxy*>(info->mValue.GetValueAddress()));
    }
}

// The lines the nodes hold, then those of every object's property sets.
void Dlg::CollectLangResProxies(Set<LanguageResProxy, LanguageResProxyLess>& proxies)
{
    for (const Ptr<DlgNode>& node : mNodes) {
        Set<LanguageResProxy*> held;
        node->CollectLangResIDs(held);
        for (LanguageResProxy* proxy : held)
            proxies.insert(*proxy);
    }
    // The leading :: is needed: inside this method the member's name hides the free function that
    // reads property sets.
    for (const Ptr<DlgNode>& node : mNodes) {
        ::CollectLangResProxies(node->mDlgObjectProps, 0, proxies);
        for (const auto& entry : node->mChildSets)
            for (const Ptr<DlgChild>& child : entry.second->mChildren)
                ::CollectLangResProxies(child->mDlgObjectProps, 0, proxies);
    }
    for (const Ptr<DlgFolder>& folder : mFolders)
        for (const Ptr<DlgChild>& child : folder->mChildren)
            ::CollectLangResProxies(child->mDlgObjectProps, 0, proxies);
}

// ---- The list of graphs ------------------------------------------------------------

bool WriteDefaultDlgPrefs()
{
    // Without a file system there is no directory to write to, and the answer is false; otherwise
    // it is the result of writing the file.
    FileSysBase* fileSys = FileSysBase::Get();
    if (fileSys == nullptr)
        return false;
    const String name("prefs_dlg.prop");
    PropertySet prefs;
    const bool off = false;
    const Handle<PropertySet> none;
    prefs.SetKeyValue<bool>(Symbol("Dialog Debugging Mode"), &off, true);
    prefs.SetKeyValue<Handle<PropertySet>>(Symbol("Choice Presentation Properties"), &none, true);
    prefs.SetKeyValue<bool>(Symbol("Enable Dialog System 2.0"), &off, true);
    return WritePropertySetFile(
        name, fileSys->GetNamedDirectoryPath(FileSysBase::eGameDataDirectory) + "Properties\\Preferences\\" + name,
        prefs);
}

void Dlg::OnGameLanguageChanged(const String& language)
{
    // Graphs that use their embedded database are passed over inside the call, so the language
    // switch affects only those with an external one.
    for (Dlg* dlg = GraphList().GetHead(); dlg != nullptr; dlg = LinkedList<Dlg, 0>::GetNext(dlg))
        dlg->UpdateLocalizedLanguageDB(language);
}

// Compares with the database each graph uses at present: a graph whose external database is loaded
// is not found by its embedded one. Null matches nothing, as GetLangDB never answers null.
Dlg* Dlg::FindDlgUsingLanguageDB(const LanguageDB* database)
{
    for (Dlg* dlg = GraphList().GetHead(); dlg != nullptr; dlg = LinkedList<Dlg, 0>::GetNext(dlg))
        if (dlg->GetLangDB() == database)
            return dlg;
    return nullptr;
}

Handle<Dlg> Dlg::FindLoadedDlg(const DlgObjID& id)
{
    for (Dlg* dlg = GraphList().GetHead(); dlg != nullptr; dlg = LinkedList<Dlg, 0>::GetNext(dlg))
        if (dlg->mDlgObjID == id && dlg->IsLanguageDBActive())
            return Handle<Dlg>(dlg->mName);
    return Handle<Dlg>();
}
