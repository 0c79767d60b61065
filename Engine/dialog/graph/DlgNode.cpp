/*
 * Implements the nodes and children of a dialog graph: how child sets are owned, copied and
 * searched, what the node kinds keep, the criteria that select kinds, and the tables kinds are
 * registered in. Each kind with children registers its set members by name in mChildSets, which
 * the base lookups walk, while CollectChildSets lists the sets in the kind's own order.
 * RefreshAfterLoad settles a node's chain type and refreshes its property parents, and
 * ApplyObjectPropsGroup takes parents from the dialog settings. Execution counts and state keys
 * live in a property set handed to ClearRunState.
 */
#include "dialog/graph/DlgNode.h"

#include "dialog/DlgObjectProps.h"
#include "dialog/DlgSystem.h"
#include "meta/MetaFileSystem.h"
#include "meta/ObjCacheMgr.h"
#include "filesys/FileSysBase.h"
#include "lang/PropertyFileWriter.h"
#include "meta/PropertySet.h"
#include "lang/LanguageDescriptions.h"
#include "render/Z4TextureDescriptions.h"
#include "platform/os/OsWarnings.h"

namespace {

// The group definitions of the dialog settings; a game without a settings
// resource has none, and it is not looked for again and again: a missing
// resource is asked for once a frame (a graph's load asks for every node)
// and again when another file system is registered.
DlgObjectPropsMap* SettingsMap(int32_t group)
{
    // The pair remembers the last failed lookup. If the file was missing at frame 120, more calls
    // in frame 120 on the same file system return null without touching the disk; frame 121 or
    // another file system asks again.
    static MetaFileSystem* sMissingIn = nullptr;
    static int32_t sMissingFrame = 0;
    Handle<DlgSystemSettings> settings = DlgSystemSettings::GetDlgSystemSettings();
    if (!settings.IsLoaded()) {
        MetaFileSystem* fileSystem = MetaFileSystem::Get();
        if (fileSystem == nullptr)
            return nullptr;
        const int32_t frame = ObjCacheMgr::GetUpdateFrame();
        if (sMissingIn == fileSystem && sMissingFrame == frame)
            return nullptr;
        if (!fileSystem->FileExists(String(DlgSystemSettings::kResourceName))) {
            sMissingIn = fileSystem;
            sMissingFrame = frame;
            return nullptr;
        }
        // The resource exists after all, so the remembered miss is dropped before the handle loads
        // it.
        sMissingIn = nullptr;
    }
    DlgSystemSettings* loaded = settings.Get();
    return loaded != nullptr ? loaded->GetPropsMap(group) : nullptr;
}

} // namespace

// ---- Children and child sets -----------------------------------------------------

void DlgChild::RefreshAfterLoad(bool resetID)
{
    if (resetID)
        mDlgObjID.Reset();
    RefreshAllParents();
}

// Adds to parents the groups the settings define for this child's type. Without settings nothing
// is added, which is not an error.
void DlgChild::ApplyObjectPropsGroup(int32_t group, Set<Handle<PropertySet>>& parents)
{
    if (DlgObjectPropsMap* map = SettingsMap(group))
        map->CollectChildGroups(GetTypeID(), parents);
}

// Const, because the state being cleared sits in the given set and not in the child. The execution
// count is found by the child's id, so the id must still be the one the run used.
void DlgChild::ClearRunState(PropertySet& set) const
{
    RemoveStateKeys(set);
    DlgContext::ResetExecutionCount(set, mDlgObjID);
}

DlgChildSet::DlgChildSet(const DlgChildSet& other)
{
    *this = other;
}

// A deep copy: the old children are deleted and each child of the other set is cloned. The
// self-assignment test is essential, since DeleteChildren would otherwise destroy the very
// children about to be cloned. Null entries are left out, so positions can differ from the source.
DlgChildSet& DlgChildSet::operator=(const DlgChildSet& other)
{
    if (this == &other)
        return *this;
    DeleteChildren();
    for (const Ptr<DlgChild>& child : other.mChildren)
        if (child)
            AddChild(child->Clone());
    return *this;
}

DlgChildSet::~DlgChildSet()
{
    DeleteChildren();
}

// Returns the first child with this id and its position. A miss gives a null Ptr and sets the
// index to -1, so the caller never reads a stale position. Entries are dereferenced unchecked, so
// the set must hold no null child.
Ptr<DlgChild> DlgChildSet::FindChild(const DlgObjID& id, int* index) const
{
    for (int i = 0; i < mChildren.GetSize(); ++i)
        if (mChildren[i]->mDlgObjID == id) {
            if (index != nullptr)
                *index = i;
            return mChildren[i];
        }
    if (index != nullptr)
        *index = -1;
    return Ptr<DlgChild>();
}

Ptr<DlgChild> DlgChildSet::FindChildLinkingTo(const DlgObjID& node) const
{
    for (const Ptr<DlgChild>& child : mChildren)
        if (child->mLink.mDlgObjID == node)
            return child;
    return Ptr<DlgChild>();
}

int DlgChildSet::CollectChildIDs(DCArray<DlgObjID>& ids) const
{
    for (const Ptr<DlgChild>& child : mChildren)
        ids.Add(child->mDlgObjID);
    return mChildren.GetSize();
}

// The result is the number of children in this set, not the number newly inserted: an id already
// in ids is counted too.
int DlgChildSet::InsertChildIDs(Set<DlgObjID, DlgObjIDLess>& ids) const
{
    for (const Ptr<DlgChild>& child : mChildren)
        ids.insert(child->mDlgObjID);
    return mChildren.GetSize();
}

// The set owns its children and deletes them whoever else still refers to them. A child obtained
// from a lookup must not be used after its set is assigned to or destroyed.
void DlgChildSet::DeleteChildren()
{
    for (Ptr<DlgChild>& child : mChildren)
        delete child.Get();
    mChildren.ClearElements();
}

// ---- Nodes -----------------------------------------------------------------------

DlgNode::DlgNode(int32_t chainContextType)
    : mPrev(DlgObjID(), chainContextType), mNext(DlgObjID(), chainContextType),
      mChainContextTypeID(chainContextType)
{
}

// The copy keeps the id, links, flags and chain type, but starts with a fresh weak-pointer
// identity and a fresh state-key owner. mChildSets is deliberately not copied: it points at
// members of the other node, so each derived copy constructor must register its own sets again.
DlgNode::DlgNode(const DlgNode& other)
    : WeakPointerID(), DlgObjIDOwner(other), DlgObjectPropsOwner(other), DlgVisibilityConditionsOwner(other),
      DlgStatePropKeyOwner(), TaskOwner(other), mPrev(other.mPrev), mNext(other.mNext), mName(other.mName), mFlags(other.mFlags),
      mChainContextTypeID(other.mChainContextTypeID)
{
}

void DlgNode::RefreshAfterLoad()
{
    // Only an undecided node gets its chain type from its class flags. The acting flag is tested
    // first, so a kind with both flags becomes an action node; a kind with neither stays
    // unspecified.
    if (mChainContextTypeID == eDlgChainUnspecified) {
        const uint32_t flags = ClassFlags();
        if (flags & eDlgClassActs)
            SetChainContextTypeID(eDlgChainAction);
        else if (flags & eDlgClassData)
            SetChainContextTypeID(eDlgChainData);
    }
    RefreshAllParents();
}

void DlgNode::ApplyObjectPropsGroup(int32_t group, Set<Handle<PropertySet>>& parents)
{
    if (DlgObjectPropsMap* map = SettingsMap(group))
        map->CollectNodeGroups(GetTypeID(), parents);
}

void DlgNode::ClearRunState(PropertySet& set) const
{
    RemoveStateKeys(set);
    DlgContext::ResetExecutionCount(set, mDlgObjID);
}

// The node and both its links must agree on the chain type, so all three are changed together.
// Setting mChainContextTypeID alone would leave the links asking for the old type.
void DlgNode::SetChainContextTypeID(int32_t type)
{
    mChainContextTypeID = type;
    mPrev.mRequiredCCType = type;
    mNext.mRequiredCCType = type;
}

// Claims a type for an undecided node and otherwise only compares. An unspecified node asked for
// action becomes action and returns true; asked for data afterwards, it returns false and stays
// action.
bool DlgNode::TrySetChainContextTypeID(int32_t type)
{
    if (mChainContextTypeID != eDlgChainUnspecified)
        return mChainContextTypeID == type;
    SetChainContextTypeID(type);
    return true;
}

const DlgObjID& DlgNode::GetChainHeadID() const
{
    // The result is a reference, so a node that is not first in its chain needs a lasting id to
    // refer to; this static supplies it.
    static const DlgObjID sNull;
    return IsFirstInChain() ? mPrev.mDlgObjID : sNull;
}

DlgChildSet* DlgNode::FindChildSetFor(const MetaClassDescription* childClass) const
{
    for (const auto& [name, set] : mChildSets)
        if (set->GetChildMetaClassDescription() == childClass)
            return set;
    return nullptr;
}

// The outputs are reset before the search, so a miss leaves no values from an earlier call. Either
// pointer may be null when the caller does not need it.
DlgChildSet* DlgNode::FindChildSetContaining(const DlgObjID& child, Symbol* name, int* index) const
{
    if (name != nullptr)
        *name = Symbol("");
    if (index != nullptr)
        *index = -1;
    for (const auto& [setName, set] : mChildSets) {
        int at = -1;
        if (set->FindChild(child, &at)) {
            if (name != nullptr)
                *name = setName;
            if (index != nullptr)
                *index = at;
            return set;
        }
    }
    return nullptr;
}

// Names need not be unique: the first match wins, going by the order of mChildSets and then by
// position within the set.
Ptr<DlgChild> DlgNode::FindChildByName(Symbol name) const
{
    for (const auto& entry : mChildSets)
        for (const Ptr<DlgChild>& child : entry.second->mChildren)
            if (child->mName == name)
                return child;
    return Ptr<DlgChild>();
}

// Uses the registered map, so it works for each kind without an override, but in the map's order.
// The result counts this node's sets, even those already in the output.
int DlgNode::CollectRegisteredChildSets(Set<DlgChildSet*>& sets) const
{
    for (const auto& entry : mChildSets)
        sets.insert(entry.second);
    return static_cast<int>(mChildSets.size());
}

bool DlgNode::CollectChildren(Set<DlgChild*>& children) const
{
    bool any = false;
    for (const auto& entry : mChildSets)
        for (const Ptr<DlgChild>& child : entry.second->mChildren) {
            children.insert(child.Get());
            any = true;
        }
    return any;
}

// Appends to ids and returns only how many were added. With 4 ids already there, includeSelf set
// and 3 children, the array grows to 8 and the result is 4.
int DlgNode::CollectChildIDs(DCArray<DlgObjID>& ids, bool includeSelf) const
{
    const int before = ids.GetSize();
    if (includeSelf)
        ids.Add(mDlgObjID);
    for (const auto& entry : mChildSets)
        entry.second->CollectChildIDs(ids);
    return ids.GetSize() - before;
}

// Child links come first, in the order CollectChildSets gives, and the node's own next link comes
// last. Null links are skipped and repeated targets are kept: with children linking to A, nothing
// and A, and next B, it adds A, A, B and returns 3.
int DlgNode::CollectLinkTargets(DCArray<DlgObjID>& targets)
{
    const int before = targets.GetSize();
    DCArray<DlgChildSet*> sets;
    CollectChildSets(sets);
    for (DlgChildSet* set : sets)
        for (const Ptr<DlgChild>& child : set->mChildren)
            if (!child->mLink.mDlgObjID.IsNull())
                targets.Add(child->mLink.mDlgObjID);
    if (!mNext.mDlgObjID.IsNull())
        targets.Add(mNext.mDlgObjID);
    return targets.GetSize() - before;
}

// ---- Kinds with child sets ---------------------------------------------------------

namespace {

// The name is a function-local static, built on first use, so a node constructed during static
// initialization still gets a valid symbol. Both constructors below use it and so register under
// the same name.
const Symbol& ChoicesName()
{
    static const Symbol sName("choices");
    return sName;
}
const Symbol& PreChoicesName()
{
    static const Symbol sName("pre-choices");
    return sName;
}
const Symbol& PostChoicesName()
{
    static const Symbol sName("post-choices");
    return sName;
}

} // namespace

// The base class gets the addresses of this object's own members, which stay valid for as long as
// the node does.
DlgNodeChoices::DlgNodeChoices()
{
    AddChildSet(ChoicesName(), &mChoices);
    AddChildSet(PreChoicesName(), &mPreChoice);
    AddChildSet(PostChoicesName(), &mPostChoice);
}

// The child sets are cloned by their own copy constructors, then registered afresh, because the
// DlgNode copy leaves the map empty. Without these calls the base lookups would find no children
// in a copied node.
DlgNodeChoices::DlgNodeChoices(const DlgNodeChoices& other)
    : DlgNode(other), mChoices(other.mChoices), mPreChoice(other.mPreChoice), mPostChoice(other.mPostChoice)
{
    AddChildSet(ChoicesName(), &mChoices);
    AddChildSet(PreChoicesName(), &mPreChoice);
    AddChildSet(PostChoicesName(), &mPostChoice);
}

// Gives the sets as pre-choice, choices, post-choice, which also fixes the order of
// CollectLinkTargets. The result is the array's whole size, so it equals the number of sets added
// only when the array came in empty.
int DlgNodeChoices::CollectChildSets(DCArray<DlgChildSet*>& sets)
{
    sets.Add(&mPreChoice);
    sets.Add(&mChoices);
    sets.Add(&mPostChoice);
    return sets.GetSize();
}

// ---- Choice presentation ------------------------------------------------------------

const String kChoiceDisplayTextKey("Choice Display Text");
const String kChoiceIconKey("Choice Icon");

Handle<PropertySet> GetChoicePresentationProps()
{
    return Handle<PropertySet>(String(DlgSystemSettings::kChoicePresentationName));
}

// Writes a property set file holding a default text and an empty texture handle under the two
// choice keys. Returns false without a file system, otherwise the result of the write.
bool CreateDlgChoicePresentationModuleProps()
{
    FileSysBase* fileSys = FileSysBase::Get();
    if (fileSys == nullptr)
        return false;
    const String name(DlgSystemSettings::kChoicePresentationName);
    PropertySet set;
    const LanguageResProxy text;
    const Handle<Z4Texture> icon;
    set.SetKeyValue<LanguageResProxy>(Symbol(kChoiceDisplayTextKey.c_str()), &text, true);
    set.SetKeyValue<Handle<Z4Texture>>(Symbol(kChoiceIconKey.c_str()), &icon, true);
    // No separator is added after the directory, so the path returned for the game data directory
    // must already end in one.
    return WritePropertySetFile(name,
                                fileSys->GetNamedDirectoryPath(FileSysBase::eGameDataDirectory) +
                                    "Properties\\Modules\\" + name,
                                set);
}

// Makes the preference the only parent of the presentation set: old parents are cleared first, so
// repeated calls replace the choice and do not stack. Nothing changes when either set cannot be
// had, or when both are the same set, which would become its own parent.
void UpdateChoicePresentationProps(const Handle<PropertySet>& preference)
{
    if (preference.IsEmpty() || preference.Get() == nullptr)
        return;
    PropertySet* presentation = GetChoicePresentationProps().Get();
    if (presentation == nullptr || presentation == preference.Get())
        return;
    presentation->ClearParents();
    presentation->AddParent(preference, false);
}

// Only the first child counts. Its type id is checked before the static_cast, which does no check
// of its own; an empty set or another type gives null.
DlgChoicesChildPre* DlgNodeChoices::GetPreChoice() const
{
    if (mPreChoice.GetNumChildren() == 0 || mPreChoice.mChildren[0]->GetTypeID() != 101)
        return nullptr;
    return static_cast<DlgChoicesChildPre*>(mPreChoice.mChildren[0].Get());
}

DlgChoicesChildPost* DlgNodeChoices::GetPostChoice() const
{
    if (mPostChoice.GetNumChildren() == 0 || mPostChoice.mChildren[0]->GetTypeID() != 102)
        return nullptr;
    return static_cast<DlgChoicesChildPost*>(mPostChoice.mChildren[0].Get());
}

DlgNodeConditional::DlgNodeConditional()
{
    AddChildSet(Symbol("cases"), &mCases);
}

// As in the other kinds with children, the copied set must be registered again here, since the
// base copy does not carry it over.
DlgNodeConditional::DlgNodeConditional(const DlgNodeConditional& other) : DlgNode(other), mCases(other.mCases)
{
    AddChildSet(Symbol("cases"), &mCases);
}

int DlgNodeConditional::CollectChildSets(DCArray<DlgChildSet*>& sets)
{
    sets.Add(&mCases);
    return sets.GetSize();
}

DlgNodeSequence::DlgNodeSequence()
{
    AddChildSet(Symbol("elements"), &mElements);
}

// The modes and criteria are plain members and must be listed here by hand; a new member left out
// would silently take its default in each copied node.
DlgNodeSequence::DlgNodeSequence(const DlgNodeSequence& other)
    : DlgNode(other), mElements(other.mElements), mPlaybackMode(other.mPlaybackMode),
      mLifetimeMode(other.mLifetimeMode), mElemUseCriteria(other.mElemUseCriteria)
{
    AddChildSet(Symbol("elements"), &mElements);
}

int DlgNodeSequence::CollectChildSets(DCArray<DlgChildSet*>& sets)
{
    sets.Add(&mElements);
    return sets.GetSize();
}

DlgNodeParallel::DlgNodeParallel()
{
    AddChildSet(Symbol("pelements"), &mPElements);
}

DlgNodeParallel::DlgNodeParallel(const DlgNodeParallel& other)
    : DlgNode(other), mPElements(other.mPElements), mElemUseCriteria(other.mElemUseCriteria)
{
    AddChildSet(Symbol("pelements"), &mPElements);
}

int DlgNodeParallel::CollectChildSets(DCArray<DlgChildSet*>& sets)
{
    sets.Add(&mPElements);
    return sets.GetSize();
}

// ---- Other kinds -------------------------------------------------------------------

DlgNodeScript::DlgNodeScript() : mbBlocking(DlgSystem::GetScriptNodeBlockingDefault()) {}

// Hands out the address of the node's own proxy, so the pointer is good only while the node lives.
// The result is 1 even when the proxy was already in the set.
int DlgNodeText::CollectLangResIDs(Set<LanguageResProxy*>& proxies)
{
    proxies.insert(&mLangResProxy);
    return 1;
}

// ---- Exchange ----------------------------------------------------------------------

DlgLine* DlgLineCollection::GetLine(int32_t id)
{
    auto found = mLines.find(id);
    return found != mLines.end() ? &found->second : nullptr;
}

// Notes and lines are copied into new collections, as the destructor deletes them and two nodes
// must not share one. The flags copied by the base stay true, because a collection exists in the
// copy exactly when it exists in the source.
DlgNodeExchange::DlgNodeExchange(const DlgNodeExchange& other)
    : DlgNode(other), mPriority(other.mPriority), mhChore(other.mhChore), mEntries(other.mEntries),
      mpNotes(other.mpNotes != nullptr ? new NoteCollection(*other.mpNotes) : nullptr),
      mpLines(other.mpLines != nullptr ? new DlgLineCollection(*other.mpLines) : nullptr)
{
}

DlgNodeExchange::~DlgNodeExchange()
{
    delete mpNotes;
    mpNotes = nullptr;
    delete mpLines;
    mpLines = nullptr;
}

// Creates the collection on first request and sets the matching flag, so even a call meant only to
// read changes the node. DropEmptyCollections undoes this if nothing was added.
NoteCollection* DlgNodeExchange::GetNoteCollection()
{
    if (mpNotes == nullptr) {
        mpNotes = new NoteCollection();
        mFlags.Set(kHasNotes);
    }
    return mpNotes;
}

DlgLineCollection* DlgNodeExchange::GetLineCollection()
{
    if (mpLines == nullptr) {
        mpLines = new DlgLineCollection();
        mFlags.Set(kHasLines);
    }
    return mpLines;
}

int DlgNodeExchange::GetEntryIDsOfType(int32_t type, DCArray<int>& ids) const
{
    int added = 0;
    for (const Entry& entry : mEntries)
        if (entry.mType == type) {
            ids.Add(entry.mID);
            ++added;
        }
    return added;
}

void DlgNodeExchange::PruneEntries()
{
    for (int i = 0; i < mEntries.GetSize();) {
        const Entry& entry = mEntries[i];
        bool gone = false;
        if (entry.mType == Entry::eNote)
            gone = mpNotes == nullptr || mpNotes->GetNote(entry.mID) == nullptr;
        else if (entry.mType == Entry::eLine)
            gone = mpLines == nullptr || mpLines->GetLine(entry.mID) == nullptr;
        if (gone)
            mEntries.RemoveElement(i);
        else
            ++i;
    }
}

// Removes collections that exist but hold nothing, so that pointer, flag and entries agree again.
void DlgNodeExchange::DropEmptyCollections()
{
    if (mpNotes != nullptr && mpNotes->mNotes.empty()) {
        delete mpNotes;
        // Must be null before PruneEntries runs, since that call tests the pointer and would
        // otherwise look up notes in a deleted collection.
        mpNotes = nullptr;
        PruneEntries();
        mFlags.Clear(kHasNotes);
    }
    if (mpLines != nullptr && mpLines->mLines.empty()) {
        delete mpLines;
        mpLines = nullptr;
        PruneEntries();
        mFlags.Clear(kHasLines);
    }
}

// The pointers lead into the stored lines and must not be used once those lines are gone. Reads
// mpLines directly, because GetLineCollection would create a collection just to count nothing.
int DlgNodeExchange::CollectLangResIDs(Set<LanguageResProxy*>& proxies)
{
    if (mpLines == nullptr)
        return 0;
    for (auto& [id, line] : mpLines->mLines)
        proxies.insert(&line.mLangResProxy);
    return static_cast<int>(mpLines->mLines.size());
}

// A single table for all exchanges, returned by reference so that callers can change it.
// DlgManager::StopAllDialogs empties it.
Map<String, String>& GetExchangeChoreAgentRemap()
{
    static Map<String, String> sRemap;
    return sRemap;
}

// ---- Criteria ----------------------------------------------------------------------

DlgNodeCriteria::DlgNodeCriteria()
{
    mTestType.mVal = DlgCriteriaEnumTestT::eRequired;
    mFlagsThreshold.mVal = DlgCriteriaEnumThresholdT::eAny;
    mCriteriaThreshold.mVal = DlgCriteriaEnumThresholdT::eAny;
    mDefaultResult.mVal = DlgCriteriaEnumDefaultResultT::eDefaultToNotPass;
}

// Drops the flags and ids but keeps the test type, thresholds and default result. A cleared object
// has no criterion left, so Test answers with the default result.
void DlgNodeCriteria::Clear()
{
    mClassFlags = Flags();
    mClassIDs.clear();
}

// Up to two criteria count: the id list and the class flags. Say ids {5} and flags 6 are wanted,
// and the node has type 5 and flags 2. With the flags threshold at any both are met, 2 of 2; at
// all only the id is, 1 of 2. A required test then passes 1 of 2 under the any threshold and fails
// it under all. A null node never passes.
bool DlgNodeCriteria::Test(const DlgNode* node) const
{
    if (node == nullptr)
        return false;
    const int32_t test = mTestType.mVal;
    const int32_t byDefault = mDefaultResult.mVal;
    // Values outside 1 and 2 reject every node, even one the default result would let through.
    if ((test != 1 && test != 2) || (byDefault != 1 && byDefault != 2))
        return false;
    const bool pass = byDefault == DlgCriteriaEnumDefaultResultT::eDefaultToPass;
    int present = 0;
    int met = 0;
    if (!mClassIDs.empty()) {
        ++present;
        if (mClassIDs.count(node->GetTypeID()) != 0)
            ++met;
    }
    // Zero means no flag criterion, so it is not counted as present. A wanted mask with an unknown
    // flags threshold does count as present but can never be met.
    const uint32_t wanted = mClassFlags.Get();
    if (wanted != 0) {
        ++present;
        const uint32_t flags = node->ClassFlags();
        if (mFlagsThreshold.mVal == DlgCriteriaEnumThresholdT::eAny ? (flags & wanted) != 0
            : mFlagsThreshold.mVal == DlgCriteriaEnumThresholdT::eAll ? (flags & wanted) == wanted
                                                                      : false)
            ++met;
    }
    if (present == 0)
        return pass;
    const int32_t threshold = mCriteriaThreshold.mVal;
    if (threshold != 1 && threshold != 2)
        return pass;
    const bool any = threshold == DlgCriteriaEnumThresholdT::eAny;
    if (test == DlgCriteriaEnumTestT::eRequired)
        return any ? met >= 1 : met == present;
    // The exact opposite of the required test under the same threshold: any met criterion fails
    // the node under any, and only meeting all of them fails it under all.
    return any ? met == 0 : met < present;
}

// Tests each registered kind through its prototype node, so no graph is needed. A kind without a
// prototype never matches, and ids already in the set stay.
void DlgNodeCriteria::CollectMatchingClassIDs(Set<int>& ids) const
{
    for (DlgNodeClassInfo* info : DlgNodeClassInfo::Table())
        if (info != nullptr && Test(info->mpPrototype))
            ids.insert(info->mTypeID);
}

// ---- Registry ----------------------------------------------------------------------

DlgNode* DlgNodeFactory::CreateNode() const
{
    // A new node goes through the same refresh as a loaded one, so its chain type and property
    // parents are settled before the caller sees it. The result is null when there is no create
    // function or it yields nothing.
    DlgNode* node = mpCreate != nullptr ? mpCreate() : nullptr;
    if (node != nullptr)
        node->RefreshAfterLoad();
    return node;
}

// The table is a function-local static, so it exists by the time the first kind registers, even
// during static initialization.
DCArray<DlgNodeClassInfo*>& DlgNodeClassInfo::Table()
{
    static DCArray<DlgNodeClassInfo*> sTable;
    return sTable;
}

DCArray<DlgChildClassInfo*>& DlgChildClassInfo::Table()
{
    static DCArray<DlgChildClassInfo*> sTable;
    return sTable;
}

DlgNodeClassInfo* DlgNodeClassInfo::FindByName(Symbol name)
{
    for (DlgNodeClassInfo* info : Table())
        if (info->mClassName == name)
            return info;
    return nullptr;
}

DlgNodeClassInfo* DlgNodeClassInfo::FindByTypeID(int32_t id)
{
    static Map<int, DlgNodeClassInfo*> sCache;
    auto cached = sCache.find(id);
    if (cached != sCache.end())
        return cached->second;
    for (DlgNodeClassInfo* info : Table())
        if (info->mTypeID == id) {
            sCache[id] = info;
            return info;
        }
    return nullptr;
}

void DlgNodeClassInfo::ClearAll()
{
    Table().ClearElements();
}

// A linear search in table order; an unregistered id gives null, which callers must check.
DlgChildClassInfo* DlgChildClassInfo::FindByTypeID(int32_t id)
{
    for (DlgChildClassInfo* info : Table())
        if (info->mTypeID == id)
            return info;
    return nullptr;
}

// Empties only the table of pointers; the class infos it pointed to are not deleted here.
void DlgChildClassInfo::ClearAll()
{
    Table().ClearElements();
}
