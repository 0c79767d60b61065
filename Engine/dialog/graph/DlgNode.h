// The data of a dialog graph: links between nodes, chain heads and the
// children that carry them, child sets, folders, the abstract node with its
// 17 kinds, the child kinds, node criteria and the kind registry.
//
// A graph owns its folders and nodes, a child set its children; the Ptr
// references between graph objects count nothing, so a pointer handed out by
// a lookup must not outlive the graph. Main thread only.
#pragma once

#include "anim/Chore.h"
#include "core/DCArray.h"
#include "core/Map.h"
#include "core/Ptr.h"
#include "core/Set.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "core/UID.h"
#include "dialog/DlgCondition.h"
#include "dialog/DlgCriteriaEnums.h"
#include "dialog/DlgObjID.h"
#include "dialog/DlgObjectProps.h"
#include "dialog/DlgStatePropKeyOwner.h"
#include "dialog/Rule.h"
#include "dialog/graph/DlgContext.h"
#include "lang/LanguageRes.h"
#include "lang/Note.h"
#include "meta/Flags.h"
#include "meta/Handle.h"

#include <cstdint>

class Dlg;
class DlgChild;
class DlgNode;
class MetaClassDescription;
struct DlgNodeClassInfo;
struct DlgChildClassInfo;

// Chain-context types of nodes and links.
enum : int32_t { eDlgChainUnspecified = 1, eDlgChainAction = 2, eDlgChainData = 3 };

// Class-flag bits of the node kinds.
enum : uint32_t {
    eDlgClassActs = 0x01,
    eDlgClassFlow = 0x02,
    eDlgClassData = 0x04,
    eDlgClassNotes = 0x08,
    eDlgClassLines = 0x10,
    eDlgClassChildSets = 0x20,
    eDlgClassMarked = 0x40,
};

class DlgNodeLink : public DlgObjIDOwner {
public:
    DlgNodeLink() = default;
    DlgNodeLink(const DlgObjID& id, int32_t requiredType) : mRequiredCCType(requiredType) { mDlgObjID = id; }
    MetaClassDescription* GetMetaClassDescription() const override;
    void SetID(const DlgObjID& id) { mDlgObjID = id; }

    int32_t mRequiredCCType = eDlgChainUnspecified;
};

class DlgChainHead : public DlgObjIDOwner {
public:
    MetaClassDescription* GetMetaClassDescription() const override;
    void ClearLink() { mLink.mDlgObjID = DlgObjID(); }
    void SetLink(const DlgObjID& id) { mLink.mDlgObjID = id; }

    DlgNodeLink mLink;
};

class DlgChild : public DlgChainHead,
                 public DlgObjectPropsOwner,
                 public DlgVisibilityConditionsOwner,
                 public DlgStatePropKeyOwner {
public:
    DlgChild() = default;
    DlgChild(const DlgChild&) = default;
    ~DlgChild() override = default;

    virtual void RefreshAfterLoad(bool resetID);
    virtual int32_t GetTypeID() const = 0;
    virtual DlgChildClassInfo* GetClassInfo() const = 0;
    virtual const String& GetNamePrefix() const = 0;
    // A copy of the same kind, owned by the caller (child sets copy their
    // children through it).
    virtual DlgChild* Clone() const = 0;
    void ApplyObjectPropsGroup(int32_t group, Set<Handle<PropertySet>>& parents) override;
    // Drops the child's state keys and execution count from a run's set.
    void ClearRunState(PropertySet& set) const;

    Symbol mName;
};

// The children of one set, owned by it.
class DlgChildSet {
public:
    DlgChildSet() = default;
    // The copy holds copies of the children.
    DlgChildSet(const DlgChildSet& other);
    DlgChildSet& operator=(const DlgChildSet& other);
    virtual ~DlgChildSet();
    virtual MetaClassDescription* GetChildMetaClassDescription() const = 0;
    virtual MetaClassDescription* GetMetaClassDescription() const = 0;
    virtual void* GetThisPointer() { return this; }

    int GetNumChildren() const { return mChildren.GetSize(); }
    Ptr<DlgChild> GetChild(int index) const { return mChildren[index]; }
    Ptr<DlgChild> FindChild(const DlgObjID& id, int* index = nullptr) const;
    Ptr<DlgChild> FindChildLinkingTo(const DlgObjID& node) const;
    int CollectChildIDs(DCArray<DlgObjID>& ids) const;
    int InsertChildIDs(Set<DlgObjID, DlgObjIDLess>& ids) const;
    void DeleteChildren();
    // Takes ownership.
    void AddChild(DlgChild* child) { mChildren.Add(Ptr<DlgChild>(child)); }

    DCArray<Ptr<DlgChild>> mChildren;
};

// Declares the identity operations of a child kind.
#define DLG_CHILD_KIND(Kind)                                            \
    int32_t GetTypeID() const override;                                 \
    DlgChildClassInfo* GetClassInfo() const override;                   \
    const String& GetNamePrefix() const override;                       \
    DlgChild* Clone() const override { return new Kind(*this); }        \
    void* GetThisPointer() override { return this; }                    \
    MetaClassDescription* GetMetaClassDescription() const override

class DlgFolderChild : public DlgChild {
public:
    DLG_CHILD_KIND(DlgFolderChild);
};

class DlgFolder : public DlgObjIDOwner, public DlgChildSet, public TaskOwner {
public:
    MetaClassDescription* GetChildMetaClassDescription() const override;
    MetaClassDescription* GetMetaClassDescription() const override;
    void* GetThisPointer() override { return this; }

    Symbol mName;
};

// Which node kinds a caller wants.
struct DlgNodeCriteria {
    DlgNodeCriteria();

    bool Test(const DlgNode* node) const;
    void AddClassID(int32_t typeID) { mClassIDs.insert(typeID); }
    void Clear();
    void CollectMatchingClassIDs(Set<int>& ids) const;

    DlgCriteriaEnumTestT mTestType;
    DlgCriteriaEnumThresholdT mFlagsThreshold;
    DlgCriteriaEnumThresholdT mCriteriaThreshold;
    DlgCriteriaEnumDefaultResultT mDefaultResult;
    Flags mClassFlags;
    Set<int> mClassIDs;
};

class DlgNode : public WeakPointerID,
                public DlgObjIDOwner,
                public DlgObjectPropsOwner,
                public DlgVisibilityConditionsOwner,
                public DlgStatePropKeyOwner,
                public TaskOwner {
public:
    // mFlags bit 2: first of its chain, mPrev names the chain head.
    static constexpr uint32_t kFirstInChain = 0x4;

    explicit DlgNode(int32_t chainContextType = eDlgChainUnspecified);
    // The child-set map is not copied: each kind registers its own sets.
    DlgNode(const DlgNode& other);
    DlgNode& operator=(const DlgNode&) = delete;
    ~DlgNode() override = default;

    virtual void RefreshAfterLoad();
    // Adds pointers to the language lines the node holds.
    virtual int CollectLangResIDs(Set<LanguageResProxy*>& proxies) { return 0; }
    virtual const uint32_t* GetClassFlags() const = 0;
    virtual int32_t GetTypeID() const = 0;
    virtual DlgNodeClassInfo* GetClassInfo() const = 0;
    virtual int CollectChildSets(DCArray<DlgChildSet*>& sets) { return 0; }
    virtual DlgChildSet* GetChildSet() { return nullptr; }
    // A copy of the same kind, owned by the caller.
    virtual DlgNode* Clone() const = 0;
    // A fresh run-time object for this node in the context's run, its
    // visibility state initialised; null for a kind that cannot run.
    virtual Ptr<DlgNodeInstance> CreateInstance(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg);
    void* GetThisPointer() override { return this; }
    void ApplyObjectPropsGroup(int32_t group, Set<Handle<PropertySet>>& parents) override;
    // Drops the node's state keys and execution count from a run's set.
    void ClearRunState(PropertySet& set) const;

    MetaClassDescription* GetMetaClassDescription() const override = 0;
    uint32_t ClassFlags() const { return *GetClassFlags(); }
    void SetChainContextTypeID(int32_t type);
    bool TrySetChainContextTypeID(int32_t type);
    const DlgObjID& GetChainHeadID() const;
    bool IsFirstInChain() const { return mFlags.Has(kFirstInChain); }
    void SetName(Symbol name) { mName = name; }

    void AddChildSet(Symbol name, DlgChildSet* set) { mChildSets[name] = set; }
    void RemoveChildSet(Symbol name) { mChildSets.erase(name); }
    DlgChildSet* FindChildSetFor(const MetaClassDescription* childClass) const;
    DlgChildSet* FindChildSetContaining(const DlgObjID& child, Symbol* name, int* index) const;
    Ptr<DlgChild> FindChildByName(Symbol name) const;
    int CollectRegisteredChildSets(Set<DlgChildSet*>& sets) const;
    bool CollectChildren(Set<DlgChild*>& children) const;
    int CollectChildIDs(DCArray<DlgObjID>& ids, bool includeSelf) const;
    int CollectLinkTargets(DCArray<DlgObjID>& targets);

    DlgNodeLink mPrev;
    DlgNodeLink mNext;
    Symbol mName;
    Flags mFlags;
    int32_t mChainContextTypeID;

    // Name -> one of the node's own child-set members, in Symbol order.
    Map<Symbol, DlgChildSet*> mChildSets;
};

// Declares the identity operations of a node kind.
#define DLG_NODE_KIND()                                                 \
    const uint32_t* GetClassFlags() const override;                     \
    int32_t GetTypeID() const override;                                 \
    DlgNodeClassInfo* GetClassInfo() const override;                    \
    DlgNode* Clone() const override;                                    \
    Ptr<DlgNodeInstance> CreateInstance(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg) override; \
    void* GetThisPointer() override { return this; }                    \
    MetaClassDescription* GetMetaClassDescription() const override

// ---- Choices -----------------------------------------------------------------

class DlgChoice : public DlgConditionSet, public DlgChild {
public:
    DLG_CHILD_KIND(DlgChoice);
};

class DlgChoicesChildPre : public DlgChild {
public:
    DLG_CHILD_KIND(DlgChoicesChildPre);
};

class DlgChoicesChildPost : public DlgChild {
public:
    DLG_CHILD_KIND(DlgChoicesChildPost);
};

// A child set whose class names one child kind.
template <class Child>
class DlgChildSetOf : public DlgChildSet {
public:
    MetaClassDescription* GetChildMetaClassDescription() const override;
    MetaClassDescription* GetMetaClassDescription() const override;
};

using DlgChildSetChoice = DlgChildSetOf<DlgChoice>;
using DlgChildSetChoicesChildPre = DlgChildSetOf<DlgChoicesChildPre>;
using DlgChildSetChoicesChildPost = DlgChildSetOf<DlgChoicesChildPost>;

class DlgNodeChoices : public DlgNode {
public:
    DlgNodeChoices();
    DlgNodeChoices(const DlgNodeChoices& other);
    ~DlgNodeChoices() override { mChildSets.clear(); }
    DLG_NODE_KIND();
    int CollectChildSets(DCArray<DlgChildSet*>& sets) override;
    DlgChildSet* GetChildSet() override { return &mChoices; }
    DlgChoicesChildPre* GetPreChoice() const;
    DlgChoicesChildPost* GetPostChoice() const;

    DlgChildSetChoice mChoices;
    DlgChildSetChoicesChildPre mPreChoice;
    DlgChildSetChoicesChildPost mPostChoice;
};

// How a choice is shown: the presentation set "module_dlg_choice_presentation.prop"
// names the keys that choices gather from the user properties along their
// chain.
extern const String kChoiceDisplayTextKey;
extern const String kChoiceIconKey;
Handle<PropertySet> GetChoicePresentationProps();
// Writes the presentation set with its defaults to the game data's module
// folder; false when it could not be written whole.
bool CreateDlgChoicePresentationModuleProps();
// The preference "Choice Presentation Properties" changed: a set it names
// that loads becomes the presentation set's only parent; otherwise nothing
// changes.
void UpdateChoicePresentationProps(const Handle<PropertySet>& preference);

// ---- Kinds with child sets -----------------------------------------------------

class DlgConditionalCase : public DlgChild {
public:
    DLG_CHILD_KIND(DlgConditionalCase);
};
using DlgChildSetConditionalCase = DlgChildSetOf<DlgConditionalCase>;

class DlgNodeConditional : public DlgNode {
public:
    DlgNodeConditional();
    DlgNodeConditional(const DlgNodeConditional& other);
    ~DlgNodeConditional() override { mChildSets.clear(); }
    DLG_NODE_KIND();
    int CollectChildSets(DCArray<DlgChildSet*>& sets) override;
    DlgChildSet* GetChildSet() override { return &mCases; }

    DlgChildSetConditionalCase mCases;
};

class DlgNodeSequence : public DlgNode {
public:
    enum PlaybackMode : int32_t { eSequential = 1, eShuffle = 2 };
    enum LifetimeMode : int32_t { eLooping = 1, eSingleSequence = 2, eSingleSequenceRepeatFinal = 3 };

    class Element : public DlgChild {
    public:
        enum Repeat : int32_t {
            eIndefinitely = 1, eOne = 2, eTwo = 3, eThree = 4, eFour = 5, eFive = 6, eSix = 7, eMaxPlusOne = 8
        };
        enum PlayPosition : int32_t { eUnspecified = 1, eFirst = 2, eLast = 3 };
        DLG_CHILD_KIND(Element);

        int32_t mRepeat = eOne;
        int32_t mPlayPosition = eUnspecified;
    };
    using DlgChildSetElement = DlgChildSetOf<Element>;

    DlgNodeSequence();
    DlgNodeSequence(const DlgNodeSequence& other);
    ~DlgNodeSequence() override { mChildSets.clear(); }
    DLG_NODE_KIND();
    int CollectChildSets(DCArray<DlgChildSet*>& sets) override;
    DlgChildSet* GetChildSet() override { return &mElements; }

    DlgChildSetElement mElements;
    int32_t mPlaybackMode = eSequential;
    int32_t mLifetimeMode = eSingleSequenceRepeatFinal;
    DlgNodeCriteria mElemUseCriteria;
};

class DlgNodeParallel : public DlgNode {
public:
    class PElement : public DlgChild {
    public:
        DLG_CHILD_KIND(PElement);
    };
    using DlgChildSetElement = DlgChildSetOf<PElement>;

    DlgNodeParallel();
    DlgNodeParallel(const DlgNodeParallel& other);
    ~DlgNodeParallel() override { mChildSets.clear(); }
    DLG_NODE_KIND();
    int CollectChildSets(DCArray<DlgChildSet*>& sets) override;
    DlgChildSet* GetChildSet() override { return &mPElements; }

    DlgChildSetElement mPElements;
    DlgNodeCriteria mElemUseCriteria;
};

// ---- Kinds without child sets ----------------------------------------------------

class DlgNodeCancelChoices : public DlgNode {
public:
    DLG_NODE_KIND();
    int32_t mCancelGroup = 1;
};

class DlgNodeChore : public DlgNode {
public:
    DLG_NODE_KIND();
    Handle<Chore> mChore;
    int32_t mPriority = 100;
    bool mLooping = false;
};

class DlgNodeExit : public DlgNode {
public:
    DLG_NODE_KIND();
};

class DlgNodeIdle : public DlgNode {
public:
    enum Override : int32_t { eUseDefaults = 1, eOverride = 2 };
    DLG_NODE_KIND();
    Handle<Chore> mhIdle;
    int32_t mOverrideOptionTime = eUseDefaults;
    int32_t mOverrideOptionStyle = eUseDefaults;
    float mTransitionTimeOverride = 0.25f;
    int32_t mTransitionStyleOverride = 4;
    int32_t mIdleSlot = 1;
};

class DlgNodeJump : public DlgNode {
public:
    enum TargetClass : int32_t { eToName = 1, eToParent = 2 };
    enum Behavior : int32_t { eJumpAndExecute = 1, eJumpExecuteAndReturn = 2, eReturn = 3 };
    DLG_NODE_KIND();
    DlgNodeLink mJumpToLink;
    Symbol mJumpToName;
    int32_t mJumpTargetClass = eToName;
    int32_t mJumpBehavior = eJumpAndExecute;
    Handle<Dlg> mhJumpToDlg;
};

class DlgNodeLogic : public DlgNode {
public:
    DLG_NODE_KIND();
    Rule mRule;
};

class DlgNodeNotes : public DlgNode {
public:
    DLG_NODE_KIND();
    String mNoteText;
};

class DlgNodeMarker : public DlgNode {
public:
    DLG_NODE_KIND();
};

class DlgNodeScript : public DlgNode {
public:
    DlgNodeScript();
    DLG_NODE_KIND();
    String mScriptText;
    bool mbBlocking;
    bool mbExecuteOnInstanceRetire = false;
};

class DlgNodeStart : public DlgNode {
public:
    DLG_NODE_KIND();
};

class DlgNodeText : public DlgNode {
public:
    DLG_NODE_KIND();
    int CollectLangResIDs(Set<LanguageResProxy*>& proxies) override;
    LanguageResProxy mLangResProxy;
};

class DlgNodeWait : public DlgNode, public DlgConditionSet {
public:
    DLG_NODE_KIND();
};

// ---- Exchange ------------------------------------------------------------------

class DlgLine : public UID::Owner {
public:
    LanguageResProxy mLangResProxy;
};

class DlgLineCollection : public UID::Generator {
public:
    DlgLine* GetLine(int32_t id);
    void Clear() { mLines.clear(); }
    Map<int, DlgLine> mLines;
};

class DlgNodeExchange : public DlgNode {
public:
    static constexpr uint32_t kHasNotes = 0x1;
    static constexpr uint32_t kHasLines = 0x2;

    struct Entry {
        enum Type : int32_t { eLine = 1, eNote = 2 };
        int32_t mID = 0;
        int32_t mType = eLine;
    };

    DlgNodeExchange() = default;
    // The copy holds copies of the collections.
    DlgNodeExchange(const DlgNodeExchange& other);
    ~DlgNodeExchange() override;
    DLG_NODE_KIND();
    int CollectLangResIDs(Set<LanguageResProxy*>& proxies) override;

    NoteCollection* GetNoteCollection();
    DlgLineCollection* GetLineCollection();
    DlgLine* GetLine(int32_t id) { return GetLineCollection()->GetLine(id); }
    Note* GetNote(int32_t id) { return GetNoteCollection()->GetNote(id); }
    int GetEntryIDsOfType(int32_t type, DCArray<int>& ids) const;
    void PruneEntries();
    // Empty collections are dropped (and their entries pruned).
    void DropEmptyCollections();

    float mPriority = 9900.0f;
    Handle<Chore> mhChore;
    DCArray<Entry> mEntries;

    NoteCollection* mpNotes = nullptr;
    DlgLineCollection* mpLines = nullptr;
};

Map<String, String>& GetExchangeChoreAgentRemap();

// ---- Registry ------------------------------------------------------------------

struct DlgNodeFactory {
    DlgNode* (*mpCreate)() = nullptr;
    // A new node of the kind, its chain-context type set; owned by the caller.
    DlgNode* CreateNode() const;
};

struct DlgNodeClassInfo {
    Symbol mClassName;
    int32_t mTypeID = 0;
    uint32_t mClassFlags = 0;
    const DlgNodeFactory* mpFactory = nullptr;
    const DlgNode* mpPrototype = nullptr;

    static DlgNodeClassInfo* FindByName(Symbol name);
    static DlgNodeClassInfo* FindByTypeID(int32_t id);
    static void ClearAll();
    static DCArray<DlgNodeClassInfo*>& Table();
};

struct DlgChildClassInfo {
    const DlgChild* mpPrototype = nullptr;
    Symbol mClassName;
    int32_t mTypeID = 0;
    uint32_t mClassFlags = 0;

    static DlgChildClassInfo* FindByTypeID(int32_t id);
    static void ClearAll();
    static DCArray<DlgChildClassInfo*>& Table();
};

// Fills both tables (17 node kinds, 6 child kinds); runs once per dialog
// system start.
void DlgClassRegistration();

// The kind a stored record names by its type Symbol; null when none.
DlgNode* NewDlgNodeOfType(uint64_t typeSymbol);
DlgChild* NewDlgChildOfType(uint64_t typeSymbol);
