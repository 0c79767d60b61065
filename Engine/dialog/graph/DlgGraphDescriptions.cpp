/*
 * Gives the dialog graph's classes their type identity, describes their members to the meta
 * system, and loads, saves, collects from and checksums whole graphs. DlgClassRegistration fills
 * one static info per registered kind and enters it into the class tables, while stored records
 * find their class through NewOfType by type Symbol, without those tables. SerializeDlg drives a
 * load or save: it handles the graph's members, then each folder, then each node, and the bodies
 * reach child sets and exchanges through the operations their descriptions install. The builders
 * further down supply those descriptions.
 */
#include "dialog/graph/DlgGraphDescriptions.h"

#include "anim/ChoreDescriptions.h"
#include "core/Console.h"
#include "core/ShownPath.h"
#include "dialog/DlgConditionDescriptions.h"
#include "dialog/DlgEnumMembers.h"
#include "dialog/DlgObjIDDescriptions.h"
#include "dialog/DlgObjectPropsDescriptions.h"
#include "dialog/RuleDescriptions.h"
#include "lang/LanguageDescriptions.h"
#include "lang/NoteDescription.h"
#include "meta/ContainerDescriptions.h"
#include "meta/MetaAbstractFunctions.h"
#include "meta/MetaDefaults.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/UIDDescriptions.h"
#include "meta/ValueTypeDescriptions.h"

namespace {

// Passed for whole members and bases. kEnumBoundFlag has the same value but goes on a single value
// of an enumeration, so the two must not be exchanged or merged.
constexpr uint32_t kDlgMemberFlag = 0x20;
// On the value that bounds an enumeration's range.
constexpr uint32_t kEnumBoundFlag = 0x20;

// ---- Kinds -------------------------------------------------------------------

struct NodeKind {
    // Its address is entered into DlgNodeClassInfo::Table(), so it has to live as long as the
    // table is read; NodeKindOf keeps it in a static.
    DlgNodeClassInfo mInfo;
    // mInfo.mpFactory points at this neighbour once RegisterNodeClass has run, so a copied
    // NodeKind would still refer to the first one's factory.
    DlgNodeFactory mFactory;
};

// Child kinds carry no factory; when a child set is read, NewDlgChildOfType makes the objects.
struct ChildKind {
    DlgChildClassInfo mInfo;
};

// The function a node kind's factory holds. The caller receives a default-constructed node through
// the base pointer and owns it.
template <class Kind>
DlgNode* CreateNodeOf()
{
    return new Kind();
}

// One object per Kind, built on first use, so GetClassInfo does not depend on the order in which
// translation units are initialized. Only the factory is set at that point; the info is filled by
// RegisterNodeClass.
template <class Kind>
NodeKind& NodeKindOf()
{
    static NodeKind sKind{{}, {&CreateNodeOf<Kind>}};
    return sKind;
}

// One info per child class, also built on first use, so its address is valid before
// RegisterChildClass has filled it.
template <class Kind>
ChildKind& ChildKindOf()
{
    static ChildKind sKind;
    return sKind;
}

// A single default-constructed object per Kind, kept until exit. Registration reads the type id
// from it and publishes its address as mpPrototype, so everyone who reads the tables shares this
// object.
template <class Kind>
const Kind& PrototypeOf()
{
    static const Kind sPrototype{};
    return sPrototype;
}

} // namespace

// GetClassFlags returns an address, so the value sits in a function-local static that outlives the
// call. Clone uses the copy constructor of the concrete class, which therefore decides what a copy
// duplicates; the caller owns the result.
#define DLG_DEFINE_NODE_KIND(Kind, typeID, flags)                                          \
    const uint32_t* Kind::GetClassFlags() const                                            \
    {                                                                                      \
        static const uint32_t sFlags = (flags);                                            \
        return &sFlags;                                                                    \
    }                                                                                      \
    int32_t Kind::GetTypeID() const { return (typeID); }                                   \
    DlgNodeClassInfo* Kind::GetClassInfo() const { return &NodeKindOf<Kind>().mInfo; }     \
    DlgNode* Kind::Clone() const { return new Kind(*this); }                               \
    MetaClassDescription* Kind::GetMetaClassDescription() const                            \
    {                                                                                      \
        return MetaClassDescriptionStore<Kind>::Get();                                     \
    }

// The ids 1 to 17 are each used once, though not in numeric order. A new kind needs an id of its
// own. Stored node records carry the type Symbol and not this number.
DLG_DEFINE_NODE_KIND(DlgNodeCancelChoices, 15, 0x01)
DLG_DEFINE_NODE_KIND(DlgNodeChoices, 1, 0x61)
DLG_DEFINE_NODE_KIND(DlgNodeConditional, 2, 0x62)
DLG_DEFINE_NODE_KIND(DlgNodeChore, 3, 0x01)
DLG_DEFINE_NODE_KIND(DlgNodeExchange, 4, 0x51)
DLG_DEFINE_NODE_KIND(DlgNodeExit, 5, 0x01)
DLG_DEFINE_NODE_KIND(DlgNodeIdle, 6, 0x01)
DLG_DEFINE_NODE_KIND(DlgNodeJump, 7, 0x02)
DLG_DEFINE_NODE_KIND(DlgNodeLogic, 8, 0x01)
DLG_DEFINE_NODE_KIND(DlgNodeNotes, 14, 0x48)
DLG_DEFINE_NODE_KIND(DlgNodeMarker, 17, 0x01)
DLG_DEFINE_NODE_KIND(DlgNodeScript, 9, 0x01)
DLG_DEFINE_NODE_KIND(DlgNodeSequence, 10, 0x62)
DLG_DEFINE_NODE_KIND(DlgNodeParallel, 16, 0x62)
DLG_DEFINE_NODE_KIND(DlgNodeStart, 11, 0x42)
DLG_DEFINE_NODE_KIND(DlgNodeText, 12, 0x54)
DLG_DEFINE_NODE_KIND(DlgNodeWait, 13, 0x01)

#define DLG_DEFINE_CHILD_KIND(Kind, typeID, prefix)                                        \
    int32_t Kind::GetTypeID() const { return (typeID); }                                   \
    DlgChildClassInfo* Kind::GetClassInfo() const { return &ChildKindOf<Kind>().mInfo; }   \
    const String& Kind::GetNamePrefix() const                                              \
    {                                                                                      \
        static const String sPrefix(prefix);                                               \
        return sPrefix;                                                                    \
    }                                                                                      \
    MetaClassDescription* Kind::GetMetaClassDescription() const                            \
    {                                                                                      \
        return MetaClassDescriptionStore<Kind>::Get();                                     \
    }

DLG_DEFINE_CHILD_KIND(DlgChoice, 100, "Choice:")
DLG_DEFINE_CHILD_KIND(DlgChoicesChildPre, 101, "Pre Choice:")
DLG_DEFINE_CHILD_KIND(DlgChoicesChildPost, 102, "Post Choice:")
DLG_DEFINE_CHILD_KIND(DlgConditionalCase, 104, "Case:")
DLG_DEFINE_CHILD_KIND(DlgNodeSequence::Element, 103, "Element:")
DLG_DEFINE_CHILD_KIND(DlgNodeParallel::PElement, 107, "Element:")
DLG_DEFINE_CHILD_KIND(DlgFolderChild, 105, "Chain:")

template <class Child>
MetaClassDescription* DlgChildSetOf<Child>::GetChildMetaClassDescription() const
{
    return MetaClassDescriptionStore<Child>::Get();
}

// The description of the set type itself; GetChildMetaClassDescription above gives that of its
// elements.
template <class Child>
MetaClassDescription* DlgChildSetOf<Child>::GetMetaClassDescription() const
{
    return MetaClassDescriptionStore<DlgChildSetOf<Child>>::Get();
}

// The member templates are defined in this source file, so the instantiations have to be made here
// for other translation units to link against them. A new child kind held in a DlgChildSetOf needs
// its own line.
template class DlgChildSetOf<DlgChoice>;
template class DlgChildSetOf<DlgChoicesChildPre>;
template class DlgChildSetOf<DlgChoicesChildPost>;
template class DlgChildSetOf<DlgConditionalCase>;
template class DlgChildSetOf<DlgNodeSequence::Element>;
template class DlgChildSetOf<DlgNodeParallel::PElement>;

MetaClassDescription* DlgNodeLink::GetMetaClassDescription() const
{
    return MetaClassDescriptionStore<DlgNodeLink>::Get();
}

MetaClassDescription* DlgChainHead::GetMetaClassDescription() const
{
    return MetaClassDescriptionStore<DlgChainHead>::Get();
}

// A folder is described as a plain DlgChildSet and not through one of the DlgChildSetOf instances
// above, so it names its child type itself.
MetaClassDescription* DlgFolder::GetChildMetaClassDescription() const
{
    return MetaClassDescriptionStore<DlgFolderChild>::Get();
}

MetaClassDescription* DlgFolder::GetMetaClassDescription() const
{
    return MetaClassDescriptionStore<DlgFolder>::Get();
}

MetaClassDescription* Dlg::GetMetaClassDescription() const
{
    return MetaClassDescriptionStore<Dlg>::Get();
}

namespace {

// Fills the info completely before its address goes into the table, so an entry found there has
// its name, id, flags, factory and prototype. The name is separate from the type Symbol in stored
// records, so changing it does not alter which class a record creates.
template <class Kind>
void RegisterNodeClass(const char* name)
{
    NodeKind& kind = NodeKindOf<Kind>();
    kind.mInfo.mClassName = Symbol(name);
    kind.mInfo.mTypeID = PrototypeOf<Kind>().GetTypeID();
    kind.mInfo.mpFactory = &kind.mFactory;
    kind.mInfo.mClassFlags = Kind().ClassFlags();
    kind.mInfo.mpPrototype = &PrototypeOf<Kind>();
    DlgNodeClassInfo::Table().Add(&kind.mInfo);
}

// As for nodes, but the flags come from the caller, since the child macro defines no class flags,
// and there is no factory to attach.
template <class Kind>
void RegisterChildClass(const char* name, uint32_t flags)
{
    ChildKind& kind = ChildKindOf<Kind>();
    kind.mInfo.mClassName = Symbol(name);
    kind.mInfo.mTypeID = PrototypeOf<Kind>().GetTypeID();
    kind.mInfo.mClassFlags = flags;
    kind.mInfo.mpPrototype = &PrototypeOf<Kind>();
    DlgChildClassInfo::Table().Add(&kind.mInfo);
}

// Stored records name their class by its type Symbol.
template <class Base, class... Kinds>
Base* NewOfType(uint64_t typeSymbol)
{
    // The fold compares the kinds from left to right and || stops at the first match, so at most
    // one object is made. For DlgNodeExit's Symbol the five node kinds listed before it only
    // compare, the sixth constructs, and the other eleven are not looked at. When nothing matches,
    // made stays null and the caller has to treat the record as unreadable.
    Base* made = nullptr;
    static_cast<void>(((MetaClassDescriptionStore<Kinds>::Get()->GetDescriptionSymbol().mCrc64 == typeSymbol
                            ? (made = new Kinds(), true)
                            : false) ||
                       ...));
    return made;
}

} // namespace

// Has to run before code looks a class up in the info tables; loading a graph's records does not
// need it for finding classes.
void DlgClassRegistration()
{
    RegisterNodeClass<DlgNodeCancelChoices>("Cancel Choices");
    RegisterNodeClass<DlgNodeChoices>("Choices");
    RegisterNodeClass<DlgNodeConditional>("Conditional");
    RegisterNodeClass<DlgNodeChore>("Chore");
    RegisterNodeClass<DlgNodeExchange>("Exchange");
    RegisterNodeClass<DlgNodeExit>("Exit");
    RegisterNodeClass<DlgNodeIdle>("Idle");
    RegisterNodeClass<DlgNodeJump>("Jump");
    RegisterNodeClass<DlgNodeLogic>("Logic");
    RegisterNodeClass<DlgNodeNotes>("Notes");
    RegisterNodeClass<DlgNodeMarker>("Marker");
    RegisterNodeClass<DlgNodeScript>("Script");
    RegisterNodeClass<DlgNodeSequence>("Sequence");
    RegisterNodeClass<DlgNodeParallel>("Parallel");
    RegisterNodeClass<DlgNodeStart>("Start");
    RegisterNodeClass<DlgNodeText>("Text");
    RegisterNodeClass<DlgNodeWait>("Wait");
    // The flags of the child classes equal the type ids of node kinds defined above: 1 is Choices,
    // 2 is Conditional, 10 is Sequence and 16 is Parallel. Should one of those ids change, the
    // number here has to follow for the match to hold.
    RegisterChildClass<DlgChoice>("Choice", 1);
    RegisterChildClass<DlgChoicesChildPre>("Pre-Choice", 1);
    RegisterChildClass<DlgChoicesChildPost>("Post-Choice", 1);
    RegisterChildClass<DlgConditionalCase>("Case", 2);
    RegisterChildClass<DlgNodeSequence::Element>("Element", 10);
    RegisterChildClass<DlgNodeParallel::PElement>("PElement", 16);
}

// Returns a new node that the caller owns, or null for an unknown Symbol. A new node kind has to
// be added in four places: its DLG_DEFINE_NODE_KIND line, DlgClassRegistration, this list and a
// description builder. If it is left out here it can still be written, but SerializeDlg refuses
// the graph when it is read back.
DlgNode* NewDlgNodeOfType(uint64_t typeSymbol)
{
    return NewOfType<DlgNode, DlgNodeCancelChoices, DlgNodeChoices, DlgNodeConditional, DlgNodeChore, DlgNodeExchange,
                     DlgNodeExit, DlgNodeIdle, DlgNodeJump, DlgNodeLogic, DlgNodeNotes, DlgNodeMarker, DlgNodeScript,
                     DlgNodeSequence, DlgNodeParallel, DlgNodeStart, DlgNodeText, DlgNodeWait>(typeSymbol);
}

// DlgFolderChild belongs in this list because a folder's chains are stored as child records like
// those of the nodes' sets. The result is owned by the caller, and null means an unknown Symbol.
DlgChild* NewDlgChildOfType(uint64_t typeSymbol)
{
    return NewOfType<DlgChild, DlgChoice, DlgChoicesChildPre, DlgChoicesChildPost, DlgConditionalCase,
                     DlgNodeSequence::Element, DlgNodeParallel::PElement, DlgFolderChild>(typeSymbol);
}

// ---- Serialization ---------------------------------------------------------------

namespace {

// Installed where an operation should do nothing to a type and yet not count as failed, in place
// of the operation's default.
MetaOpResult Succeed(void*, MetaClassDescription*, MetaMemberDescription*, void*)
{
    return eMetaOpSuccess;
}

// Checks the stream as well as the result, because an operation may report success on a stream
// that has failed underneath it.
bool SerializeBody(void* object, MetaClassDescription* kind, MetaStream& stream)
{
    return Meta::SerializeObject(object, kind, stream) == eMetaOpSuccess && !stream.IsFailed();
}

// A count, then each child as its type Symbol and its body.
MetaOpResult SerializeChildSet(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    MetaStream* stream = static_cast<MetaStream*>(userData);
    // The object arrives as a void pointer and is cast straight to DlgChildSet, so a type that
    // installs this operation must have its DlgChildSet part at the address it passes.
    if (object == nullptr || stream == nullptr)
        return eMetaOpFail;
    DlgChildSet& set = *static_cast<DlgChildSet*>(object);
    bool ok = true;
    if (stream->GetMode() == eMetaStream_Write) {
        // Held in an int32_t so that exactly four bytes are written, matching the four-byte read
        // below.
        const int32_t count = set.mChildren.GetSize();
        stream->WriteBytes(&count, 4);
        for (Ptr<DlgChild>& child : set.mChildren) {
            MetaClassDescription* kind = child->GetMetaClassDescription();
            const uint64_t symbol = kind->GetDescriptionSymbol().mCrc64;
            stream->WriteBytes(&symbol, 8);
            // GetThisPointer supplies the address that goes with the concrete class's description;
            // the DlgChild pointer may point at a base part inside the object. With &= a failed
            // child does not keep the later ones from being written.
            ok &= SerializeBody(child->GetThisPointer(), kind, *stream);
        }
        return ok ? eMetaOpSuccess : eMetaOpFail;
    }
    int32_t count = 0;
    // Zero is a valid count and leaves the set empty. A short read or a negative count marks the
    // whole stream failed, so callers further up stop as well.
    if (stream->ReadBytes(&count, 4) != 4 || count < 0) {
        stream->SetFailed();
        return eMetaOpFail;
    }
    // Reading replaces the contents. The old children are deleted only once a usable count is
    // there, so a failure before this point leaves the set as it was.
    set.DeleteChildren();
    for (int32_t i = 0; i < count; ++i) {
        uint64_t symbol = 0;
        // An excessive count ends here, because nothing is reserved in advance. If 3 children are
        // announced and the data ends after 2, the read fails at i = 2 and the message says 3
        // announced, 2 held.
        if (stream->ReadBytes(&symbol, 8) != 8) {
            ConsoleLog(0) << "Error, a child set announces " << count << " children but holds " << i << "\n";
            stream->SetFailed();
            return eMetaOpFail;
        }
        // The body cannot be skipped when the kind is unknown, since the record stores no length,
        // so the read has to end here.
        DlgChild* child = NewDlgChildOfType(symbol);
        if (child == nullptr) {
            ConsoleLog(0) << "Error, a child set holds a child of no known kind\n";
            stream->SetFailed();
            return eMetaOpFail;
        }
        // Added before its body is read, so on a failure the set already holds the child and
        // nothing has to be deleted here. The set may then contain a partly read child; the failed
        // stream tells the caller to discard it.
        set.AddChild(child);
        if (!SerializeBody(child->GetThisPointer(), child->GetMetaClassDescription(), *stream)) {
            stream->SetFailed();
            return eMetaOpFail;
        }
    }
    return eMetaOpSuccess;
}

// Each child through its own description (or the id's default).
bool EachChild(DlgChildSet& set, MetaOpId id, void* userData)
{
    bool ok = true;
    // Uses &= and not &&, so each child is visited even after one has failed, and the failure is
    // still reported. Results other than eMetaOpFail count as passed.
    for (Ptr<DlgChild>& child : set.mChildren)
        ok &= Meta::PerformOperation(child->GetThisPointer(), child->GetMetaClassDescription(), nullptr, id,
                                     userData) != eMetaOpFail;
    return ok;
}

MetaOpResult CollectTypedInChildSet(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                    void* userData)
{
    if (object == nullptr)
        return eMetaOpFail;
    // The default is called by name for the set's own part. Going through PerformOperation with
    // this type would find this handler again and recurse.
    bool ok = Meta::MetaOperation_CollectTyped(object, type, member, userData) != eMetaOpFail;
    ok &= EachChild(*static_cast<DlgChildSet*>(object), eMetaOpCollectTyped, userData);
    return ok ? eMetaOpSuccess : eMetaOpFail;
}

// The children's ids are reset; their links keep their targets.
MetaOpResult ClearChildSetIDs(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                              void* userData)
{
    if (object == nullptr)
        return eMetaOpFail;
    // The default handles the ids of the set's own members; the children are separate objects of
    // differing kinds and each needs its own call.
    bool ok = Meta::MetaOperation_ClearObjIDs(object, type, member, userData) != eMetaOpFail;
    ok &= EachChild(*static_cast<DlgChildSet*>(object), eMetaOpClearObjIDs, userData);
    return ok ? eMetaOpSuccess : eMetaOpFail;
}

// Only the children's states count; the set adds nothing of its own.
MetaOpResult ChildSetObjectState(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    if (object == nullptr)
        return eMetaOpFail;
    return EachChild(*static_cast<DlgChildSet*>(object), eMetaOpObjectState, userData) ? eMetaOpSuccess
                                                                                         : eMetaOpFail;
}

// Stores the members, then the note collection, then the line collection, each only when its flag
// is set. The same code serves reading and writing, so the order of the two blocks is part of the
// stored layout.
MetaOpResult SerializeExchange(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                               void* userData)
{
    MetaStream* stream = static_cast<MetaStream*>(userData);
    if (object == nullptr || stream == nullptr)
        return eMetaOpFail;
    DlgNodeExchange& node = *static_cast<DlgNodeExchange*>(object);
    // Has to come before the member walk, because mFlags is written there and announces which
    // collections follow. A change to the flags afterwards would no longer match what was stored.
    node.DropEmptyCollections();
    bool ok = Meta::MetaOperation_Serialize(object, type, member, userData) == eMetaOpSuccess;
    // On a load mFlags has just been read as part of the DlgNode base, so the test sees the stored
    // value. The stream is checked first, since after a failure the flags may be unread and more
    // reading would be pointless.
    if (node.mFlags.Has(DlgNodeExchange::kHasNotes) && !stream->IsFailed())
        ok &= SerializeBody(node.GetNoteCollection(), MetaClassDescriptionStore<NoteCollection>::Get(), *stream);
    if (node.mFlags.Has(DlgNodeExchange::kHasLines) && !stream->IsFailed())
        ok &= SerializeBody(node.GetLineCollection(), MetaClassDescriptionStore<DlgLineCollection>::Get(), *stream);
    return ok && !stream->IsFailed() ? eMetaOpSuccess : eMetaOpFail;
}

MetaOpResult SetDlgName(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    // The user data of this operation is a String and not a stream. A later load clears the graph
    // and reads its members, so the name set here does not have to survive it.
    if (object == nullptr || userData == nullptr)
        return eMetaOpFail;
    static_cast<Dlg*>(object)->mName = *static_cast<const String*>(userData);
    return eMetaOpSuccess;
}

// Members, folders, then nodes as polymorphic records.
MetaOpResult SerializeDlg(void* object, MetaClassDescription* type, MetaMemberDescription* member, void* userData)
{
    MetaStream* stream = static_cast<MetaStream*>(userData);
    if (object == nullptr || stream == nullptr)
        return eMetaOpFail;
    Dlg& dlg = *static_cast<Dlg*>(object);
    MetaClassDescription* folderType = MetaClassDescriptionStore<DlgFolder>::Get();
    if (stream->GetMode() == eMetaStream_Write) {
        // A graph with 2 folders and 3 nodes is stored as its members, the number 2, two folder
        // bodies, the number 3, then three times an eight-byte type Symbol and a node body.
        bool ok = Meta::MetaOperation_Serialize(object, type, member, userData) == eMetaOpSuccess;
        int32_t count = dlg.GetNumFolders();
        stream->WriteBytes(&count, 4);
        // Folders carry no type Symbol, because they are all of the one class DlgFolder, which the
        // reader constructs directly.
        for (int i = 0; i < count; ++i)
            ok &= SerializeBody(dlg.GetFolder(i), folderType, *stream);
        count = dlg.GetNumNodes();
        stream->WriteBytes(&count, 4);
        for (int i = 0; i < count; ++i) {
            DlgNode* node = dlg.GetNode(i);
            MetaClassDescription* kind = node->GetMetaClassDescription();
            const uint64_t symbol = kind->GetDescriptionSymbol().mCrc64;
            stream->WriteBytes(&symbol, 8);
            ok &= SerializeBody(node->GetThisPointer(), kind, *stream);
        }
        return ok ? eMetaOpSuccess : eMetaOpFail;
    }

    // Empties the graph first, with the language database, so that nothing from an earlier load
    // mixes with what is read now.
    dlg.Clear(true);
    // Every failure from here on leaves an empty graph and a failed stream, never a partly filled
    // one. Since Clear deletes what was already added, only an object not yet handed to the graph
    // has to be deleted by the caller of this lambda.
    auto refuse = [&](const char* what) {
        ConsoleLog(0) << "Error, Dlg \"" << ShownPath(stream->GetFileName()) << "\" refused: " << what << "\n";
        stream->SetFailed();
        dlg.Clear(true);
        return eMetaOpFail;
    };
    if (Meta::MetaOperation_Serialize(object, type, member, userData) != eMetaOpSuccess || stream->IsFailed())
        return refuse("its members are damaged");
    int32_t count = 0;
    if (stream->ReadBytes(&count, 4) != 4 || count < 0)
        return refuse("no folder count");
    // With a count of 0 the loop is skipped and the node count is expected next.
    for (int32_t i = 0; i < count; ++i) {
        DlgFolder* folder = new DlgFolder();
        // Safe ownership comes first: AddFolder only stores the pointer and does not look at the
        // folder's id or name, so it may run before the body is read, and refuse then deletes the
        // folder along with the rest.
        dlg.AddFolder(folder);
        if (!SerializeBody(folder, folderType, *stream))
            return refuse("a folder is damaged or missing");
    }
    if (stream->ReadBytes(&count, 4) != 4 || count < 0)
        return refuse("no node count");
    for (int32_t i = 0; i < count; ++i) {
        uint64_t symbol = 0;
        if (stream->ReadBytes(&symbol, 8) != 8)
            return refuse("fewer nodes than announced");
        DlgNode* node = NewDlgNodeOfType(symbol);
        if (node == nullptr)
            return refuse("a node of no known kind");
        if (!SerializeBody(node->GetThisPointer(), node->GetMetaClassDescription(), *stream)) {
            // The node is not in the graph yet, so the Clear in refuse would not reach it.
            delete node;
            return refuse("a node is damaged");
        }
        // Must follow the body: AddNode enters the node into the indices by id and by name, and
        // both are known only after reading.
        dlg.AddNode(node);
    }
    // A graph stored without a name takes that of its file. It comes after the member read, which
    // would otherwise overwrite it.
    if (dlg.mName.empty())
        dlg.mName = stream->GetFileName().FileName();
    // Runs last because it builds the indices and checks links, and a link may name a node that is
    // stored later than the object holding it.
    dlg.FinishLoad();
    return eMetaOpSuccess;
}

// The graph's own members, then each node through its own description,
// then each folder.
MetaOpResult CollectTypedInDlg(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                               void* userData)
{
    if (object == nullptr)
        return eMetaOpFail;
    Dlg& dlg = *static_cast<Dlg*>(object);
    // Calls the default directly, as in CollectTypedInChildSet. It covers only the described
    // members, and mNodes and mFolders are not among them, hence the two loops.
    bool ok = Meta::MetaOperation_CollectTyped(object, type, member, userData) != eMetaOpFail;
    for (int i = 0; i < dlg.GetNumNodes(); ++i) {
        DlgNode* node = dlg.GetNode(i);
        ok &= Meta::PerformOperation(node->GetThisPointer(), node->GetMetaClassDescription(), nullptr,
                                     eMetaOpCollectTyped, userData) != eMetaOpFail;
    }
    for (int i = 0; i < dlg.GetNumFolders(); ++i)
        ok &= Meta::PerformOperation(dlg.GetFolder(i), MetaClassDescriptionStore<DlgFolder>::Get(), nullptr,
                                     eMetaOpCollectTyped, userData) != eMetaOpFail;
    return ok ? eMetaOpSuccess : eMetaOpFail;
}

// One checksum over the graph's members, its folders (by their class's own
// operation) and its nodes (by the member walk of their class).
MetaOpResult DlgObjectState(void* object, MetaClassDescription* type, MetaMemberDescription* member, void* userData)
{
    if (object == nullptr)
        return eMetaOpFail;
    Dlg& dlg = *static_cast<Dlg*>(object);
    // Unlike the collecting operations, which reject only eMetaOpFail, each step here must return
    // eMetaOpSuccess. A failed step does not stop the walk, so userData may have been changed even
    // when the result is a failure.
    bool ok = Meta::MetaOperation_ObjectState(object, type, member, userData) == eMetaOpSuccess;
    for (int i = 0; i < dlg.GetNumFolders(); ++i)
        ok &= Meta::PerformOperation(dlg.GetFolder(i), MetaClassDescriptionStore<DlgFolder>::Get(), nullptr,
                                     eMetaOpObjectState, userData) == eMetaOpSuccess;
    for (int i = 0; i < dlg.GetNumNodes(); ++i) {
        DlgNode* node = dlg.GetNode(i);
        ok &= Meta::MetaOperation_ObjectState(node->GetThisPointer(), node->GetMetaClassDescription(), nullptr,
                                              userData) == eMetaOpSuccess;
    }
    return ok ? eMetaOpSuccess : eMetaOpFail;
}

// Common start of the node descriptions. The list is passed in so that the caller can go on adding
// members after the DlgNode base; a kind whose own members precede the base cannot use it.
template <class T>
void DescribeNodeKind(MetaClassDescription& description, MetaMemberList& members)
{
    description.mFlags |= 0x8;
    description.mpVTable = MetaObjectFunctions<T>::Table();
    META_BASE(members, T, DlgNode, 0);
}

// The child counterpart, with DlgChild as the first entry and further bases or members added by
// the caller.
template <class T>
void DescribeChildKind(MetaClassDescription& description, MetaMemberList& members)
{
    description.mFlags |= 0x8;
    description.mpVTable = MetaObjectFunctions<T>::Table();
    META_BASE(members, T, DlgChild, 0);
}

// Only the serializer is installed on the concrete set; collecting, clearing ids and the state
// operation are installed on the DlgChildSet base description.
template <class T>
void DescribeChildSet(MetaClassDescription& description)
{
    description.mpVTable = MetaObjectFunctions<T>::Table();
    MetaMemberList members(description);
    META_BASE(members, T, DlgChildSet, 0);
    static MetaOperationRecord sSerialize = {eMetaOpSerialize, &SerializeChildSet, nullptr};
    description.InstallOperation(&sSerialize);
}

// mNodes, mFolders and mhExternalLangDB are left out of the member list. SerializeDlg writes
// folders and nodes by hand, and the collecting and state operations have to walk them separately
// for the same reason. A new described member is covered by the default walk, while a new
// container of owned objects needs work in all three handlers.
void CompleteDlgDescription(MetaClassDescription& description)
{
    description.mClassSize = sizeof(Dlg);
    description.mFlags |= 0x8;
    description.mpVTable = MetaObjectFunctions<Dlg>::Table();
    MetaMemberList members(description);
    META_BASE(members, Dlg, DlgObjIDOwner, kDlgMemberFlag);
    META_BASE(members, Dlg, TaskOwner, 0);
    META_MEMBER(members, Dlg, mName, kDlgMemberFlag);
    META_MEMBER(members, Dlg, mVersion, kDlgMemberFlag);
    META_MEMBER(members, Dlg, mDefFolderID, kDlgMemberFlag);
    META_MEMBER(members, Dlg, mLangDB, kDlgMemberFlag);
    META_MEMBER(members, Dlg, mProjectID, kDlgMemberFlag);
    META_MEMBER(members, Dlg, mResourcePath, kDlgMemberFlag);
    META_MEMBER(members, Dlg, mChronology, 0);
    META_MEMBER(members, Dlg, mFlags, kDlgMemberFlag);
    META_MEMBER(members, Dlg, mDependencies, kDlgMemberFlag);
    // The records are static because the description receives their addresses, which must stay
    // valid after this function returns.
    static MetaOperationRecord sSerialize = {eMetaOpSerialize, &SerializeDlg, nullptr};
    static MetaOperationRecord sName = {eMetaOpSetObjectName, &SetDlgName, nullptr};
    static MetaOperationRecord sCollect = {eMetaOpCollectTyped, &CollectTypedInDlg, nullptr};
    static MetaOperationRecord sState = {eMetaOpObjectState, &DlgObjectState, nullptr};
    description.InstallOperation(&sSerialize);
    description.InstallOperation(&sName);
    description.InstallOperation(&sCollect);
    description.InstallOperation(&sState);
}

// The comma expression stores the function pointer as a side effect of initializing this constant,
// so the hook is set during static initialization. A Dlg description built before that would not
// find it.
const bool sDlgDescriptionHook = (DlgDescription::spComplete = &CompleteDlgDescription, true);

} // namespace

// ---- Descriptions ----------------------------------------------------------------

META_DEFINE_BUILDER(DlgNodeLink)
{
    description.mpVTable = MetaObjectFunctions<DlgNodeLink>::Table();
    MetaMemberList members(description);
    META_BASE(members, DlgNodeLink, DlgObjIDOwner, 0);
    META_MEMBER(members, DlgNodeLink, mRequiredCCType, 0);
    // A link's id names its target and not the link itself, so clearing object ids must leave it
    // alone. Without this the DlgObjIDOwner base would be treated like that of other objects and
    // copied links would lose their targets.
    static MetaOperationRecord sClear = {eMetaOpClearObjIDs, &Succeed, nullptr};
    description.InstallOperation(&sClear);
}

// Holds two ids with different meaning: the base carries the object's own id and mLink that of its
// target. When ids are cleared, the link's own operation keeps mLink.
META_DEFINE_BUILDER(DlgChainHead)
{
    description.mpVTable = MetaObjectFunctions<DlgChainHead>::Table();
    MetaMemberList members(description);
    META_BASE(members, DlgChainHead, DlgObjIDOwner, 0);
    META_MEMBER(members, DlgChainHead, mLink, 0);
}

namespace {

// Operation 36: the child's own id, copied into the id the caller passes.
MetaOpResult CopyChildID(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    // Both pointers are needed: object is the child that is read and userData the DlgObjID that is
    // overwritten.
    if (object == nullptr || userData == nullptr)
        return eMetaOpFail;
    *static_cast<DlgObjID*>(userData) = static_cast<DlgChild*>(object)->mDlgObjID;
    return eMetaOpSuccess;
}

} // namespace

META_DEFINE_BUILDER(DlgChild)
{
    description.mFlags |= 0x8;
    // DlgChild takes the abstract function table, while the concrete child kinds install a
    // MetaObjectFunctions table of their own.
    description.mpVTable = MetaAbstractFunctions<DlgChild>::Table();
    MetaMemberList members(description);
    META_BASE(members, DlgChild, DlgChainHead, kDlgMemberFlag);
    META_MEMBER(members, DlgChild, mName, 0);
    META_BASE(members, DlgChild, DlgVisibilityConditionsOwner, 0);
    META_BASE(members, DlgChild, DlgObjectPropsOwner, 0);
    static MetaOperationRecord sCopyID = {eMetaOpReserved36, &CopyChildID, nullptr};
    description.InstallOperation(&sCopyID);
}

// mChildren is described for the stored layout's version; the set's own
// serializer writes the children as polymorphic records.
META_DEFINE_BUILDER(DlgChildSet)
{
    description.mpVTable = MetaAbstractFunctions<DlgChildSet>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, DlgChildSet, mChildren, kDlgMemberFlag);
    // The children are separate objects behind pointers and of several classes, so each of these
    // four operations goes to a handler that asks every child for its own description.
    static MetaOperationRecord sSerialize = {eMetaOpSerialize, &SerializeChildSet, nullptr};
    static MetaOperationRecord sCollect = {eMetaOpCollectTyped, &CollectTypedInChildSet, nullptr};
    static MetaOperationRecord sClear = {eMetaOpClearObjIDs, &ClearChildSetIDs, nullptr};
    static MetaOperationRecord sState = {eMetaOpObjectState, &ChildSetObjectState, nullptr};
    description.InstallOperation(&sSerialize);
    description.InstallOperation(&sCollect);
    description.InstallOperation(&sClear);
    description.InstallOperation(&sState);
}

META_DEFINE_BUILDER(DlgFolderChild)
{
    MetaMemberList members(description);
    DescribeChildKind<DlgFolderChild>(description, members);
}

// Installs no operation itself. The chains are described through the DlgChildSet base, whose
// description carries the handlers for child records.
META_DEFINE_BUILDER(DlgFolder)
{
    description.mpVTable = MetaObjectFunctions<DlgFolder>::Table();
    MetaMemberList members(description);
    META_BASE(members, DlgFolder, DlgObjIDOwner, kDlgMemberFlag);
    META_BASE(members, DlgFolder, DlgChildSet, kDlgMemberFlag);
    META_BASE(members, DlgFolder, TaskOwner, 0);
    META_MEMBER(members, DlgFolder, mName, 0);
}

META_DEFINE_BUILDER(DlgNode)
{
    description.mFlags |= 0x8;
    description.mpVTable = MetaAbstractFunctions<DlgNode>::Table();
    MetaMemberList members(description);
    META_BASE(members, DlgNode, DlgObjIDOwner, kDlgMemberFlag);
    META_BASE(members, DlgNode, DlgVisibilityConditionsOwner, 0);
    META_BASE(members, DlgNode, DlgObjectPropsOwner, 0);
    META_BASE(members, DlgNode, TaskOwner, 0);
    META_MEMBER(members, DlgNode, mPrev, kDlgMemberFlag);
    META_MEMBER(members, DlgNode, mNext, kDlgMemberFlag);
    META_MEMBER(members, DlgNode, mName, kDlgMemberFlag);
    // Being part of the base description, the flags are already read when SerializeExchange tests
    // them after its member walk.
    META_MEMBER(members, DlgNode, mFlags, kDlgMemberFlag);
    META_MEMBER(members, DlgNode, mChainContextTypeID, kDlgMemberFlag);
}

META_DEFINE_BUILDER(DlgNodeCriteria)
{
    description.mpVTable = MetaObjectFunctions<DlgNodeCriteria>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, DlgNodeCriteria, mTestType, 0);
    META_MEMBER(members, DlgNodeCriteria, mFlagsThreshold, 0);
    META_MEMBER(members, DlgNodeCriteria, mCriteriaThreshold, 0);
    META_MEMBER(members, DlgNodeCriteria, mDefaultResult, 0);
    META_MEMBER(members, DlgNodeCriteria, mClassFlags, 0);
    META_MEMBER(members, DlgNodeCriteria, mClassIDs, 0);
}

// The condition set is a second base, listed after everything that comes from DlgChild.
META_DEFINE_BUILDER(DlgChoice)
{
    MetaMemberList members(description);
    DescribeChildKind<DlgChoice>(description, members);
    META_BASE(members, DlgChoice, DlgConditionSet, 0);
}

// For child kinds that add no described members to DlgChild. A kind that gains one needs a
// written-out builder instead.
#define DLG_DESCRIBE_PLAIN_CHILD(Kind)                     \
    META_DEFINE_BUILDER(Kind)                              \
    {                                                      \
        MetaMemberList members(description);               \
        DescribeChildKind<Kind>(description, members);     \
    }

DLG_DESCRIBE_PLAIN_CHILD(DlgChoicesChildPre)
DLG_DESCRIBE_PLAIN_CHILD(DlgChoicesChildPost)
DLG_DESCRIBE_PLAIN_CHILD(DlgConditionalCase)
DLG_DESCRIBE_PLAIN_CHILD(DlgNodeParallel::PElement)

META_DEFINE_BUILDER(DlgNodeSequence::Element)
{
    MetaMemberList members(description);
    DescribeChildKind<DlgNodeSequence::Element>(description, members);
    // The value is the count plus one, because 1 is taken by eIndefinitely: eOne is 2, eThree is 4
    // and eSix is 7. Using mRepeat directly as a count would give one too many.
    DLG_ENUM_MEMBER(members, DlgNodeSequence::Element, mRepeat, {"eOne", 2}, {"eTwo", 3}, {"eThree", 4},
                    {"eFour", 5}, {"eFive", 6}, {"eSix", 7}, {"eIndefinitely", 1},
                    {"eMaxPlusOne", 8, kEnumBoundFlag});
    DLG_ENUM_MEMBER(members, DlgNodeSequence::Element, mPlayPosition, {"eUnspecified", 1}, {"eFirst", 2},
                    {"eLast", 3});
}

// Each concrete set type needs a description of its own, since the sets' GetMetaClassDescription
// looks it up by exact type.
META_DEFINE_BUILDER(DlgChildSetChoice)
{
    DescribeChildSet<DlgChildSetChoice>(description);
}
META_DEFINE_BUILDER(DlgChildSetChoicesChildPre)
{
    DescribeChildSet<DlgChildSetChoicesChildPre>(description);
}
META_DEFINE_BUILDER(DlgChildSetChoicesChildPost)
{
    DescribeChildSet<DlgChildSetChoicesChildPost>(description);
}
META_DEFINE_BUILDER(DlgChildSetConditionalCase)
{
    DescribeChildSet<DlgChildSetConditionalCase>(description);
}
META_DEFINE_BUILDER(DlgNodeSequence::DlgChildSetElement)
{
    DescribeChildSet<DlgNodeSequence::DlgChildSetElement>(description);
}
// Shares its short name with the sequence's set, but it is a different type with a separate
// description and holds PElement children.
META_DEFINE_BUILDER(DlgNodeParallel::DlgChildSetElement)
{
    DescribeChildSet<DlgNodeParallel::DlgChildSetElement>(description);
}

// For node kinds without described members beyond those of DlgNode.
#define DLG_DESCRIBE_PLAIN_NODE(Kind)                      \
    META_DEFINE_BUILDER(Kind)                              \
    {                                                      \
        MetaMemberList members(description);               \
        DescribeNodeKind<Kind>(description, members);      \
    }

DLG_DESCRIBE_PLAIN_NODE(DlgNodeExit)
DLG_DESCRIBE_PLAIN_NODE(DlgNodeStart)

META_DEFINE_BUILDER(DlgNodeMarker)
{
    MetaMemberList members(description);
    DescribeNodeKind<DlgNodeMarker>(description, members);
    // Operation 4 is answered with plain success for markers, as it is for notes, instead of
    // running the default.
    static MetaOperationRecord sOp4 = {eMetaOpReserved4, &Succeed, nullptr};
    description.InstallOperation(&sOp4);
}

META_DEFINE_BUILDER(DlgNodeCancelChoices)
{
    MetaMemberList members(description);
    DescribeNodeKind<DlgNodeCancelChoices>(description, members);
    META_MEMBER(members, DlgNodeCancelChoices, mCancelGroup, kDlgMemberFlag);
}

META_DEFINE_BUILDER(DlgNodeChoices)
{
    MetaMemberList members(description);
    DescribeNodeKind<DlgNodeChoices>(description, members);
    // The three sets are separate members, so each is stored with its own count, in the order
    // choices, pre, post.
    META_MEMBER(members, DlgNodeChoices, mChoices, kDlgMemberFlag);
    META_MEMBER(members, DlgNodeChoices, mPreChoice, kDlgMemberFlag);
    META_MEMBER(members, DlgNodeChoices, mPostChoice, kDlgMemberFlag);
}

META_DEFINE_BUILDER(DlgNodeConditional)
{
    MetaMemberList members(description);
    DescribeNodeKind<DlgNodeConditional>(description, members);
    META_MEMBER(members, DlgNodeConditional, mCases, kDlgMemberFlag);
}

// The chore's own members come before the base.
META_DEFINE_BUILDER(DlgNodeChore)
{
    // DescribeNodeKind would list DlgNode first, so its steps are repeated here with the base at
    // the end.
    description.mFlags |= 0x8;
    description.mpVTable = MetaObjectFunctions<DlgNodeChore>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, DlgNodeChore, mChore, 0);
    META_MEMBER(members, DlgNodeChore, mPriority, 0);
    META_MEMBER(members, DlgNodeChore, mLooping, 0);
    META_BASE(members, DlgNodeChore, DlgNode, 0);
}

META_DEFINE_BUILDER(DlgNodeExchange::Entry)
{
    description.mpVTable = MetaObjectFunctions<DlgNodeExchange::Entry>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, DlgNodeExchange::Entry, mID, 0);
    // The enumerations described in this file start at 1, so a zeroed member matches none of the
    // named values.
    DLG_ENUM_MEMBER(members, DlgNodeExchange::Entry, mType, {"eLine", 1}, {"eNote", 2});
}

META_DEFINE_BUILDER(DlgNodeExchange)
{
    description.mFlags |= 0x8;
    description.mpVTable = MetaObjectFunctions<DlgNodeExchange>::Table();
    MetaMemberList members(description);
    // Two members precede the base and mEntries follows it, so DescribeNodeKind does not fit here
    // either. The note and line collections are not listed, because SerializeExchange stores them
    // after this walk when their flags are set.
    META_MEMBER(members, DlgNodeExchange, mPriority, 0);
    META_MEMBER(members, DlgNodeExchange, mhChore, 0);
    META_BASE(members, DlgNodeExchange, DlgNode, 0);
    META_MEMBER(members, DlgNodeExchange, mEntries, kDlgMemberFlag);
    static MetaOperationRecord sSerialize = {eMetaOpSerialize, &SerializeExchange, nullptr};
    description.InstallOperation(&sSerialize);
}

META_DEFINE_BUILDER(DlgNodeIdle)
{
    MetaMemberList members(description);
    DescribeNodeKind<DlgNodeIdle>(description, members);
    META_MEMBER(members, DlgNodeIdle, mhIdle, 0);
    DLG_ENUM_MEMBER(members, DlgNodeIdle, mOverrideOptionTime, {"eUseDefaults", 1}, {"eOverride", 2});
    DLG_ENUM_MEMBER(members, DlgNodeIdle, mOverrideOptionStyle, {"eUseDefaults", 1}, {"eOverride", 2});
    META_MEMBER(members, DlgNodeIdle, mTransitionTimeOverride, 0);
    META_MEMBER(members, DlgNodeIdle, mTransitionStyleOverride, kDlgMemberFlag);
    META_MEMBER(members, DlgNodeIdle, mIdleSlot, kDlgMemberFlag);
}

META_DEFINE_BUILDER(DlgNodeJump)
{
    MetaMemberList members(description);
    DescribeNodeKind<DlgNodeJump>(description, members);
    META_MEMBER(members, DlgNodeJump, mJumpToLink, kDlgMemberFlag);
    META_MEMBER(members, DlgNodeJump, mJumpToName, 0);
    DLG_ENUM_MEMBER(members, DlgNodeJump, mJumpTargetClass, {"eToName", 1}, {"eToParent", 2});
    DLG_ENUM_MEMBER(members, DlgNodeJump, mJumpBehavior, {"eJumpAndExecute", 1}, {"eJumpExecuteAndReturn", 2},
                    {"eReturn", 3});
    META_MEMBER(members, DlgNodeJump, mhJumpToDlg, 0);
}

META_DEFINE_BUILDER(DlgNodeLogic)
{
    MetaMemberList members(description);
    DescribeNodeKind<DlgNodeLogic>(description, members);
    META_MEMBER(members, DlgNodeLogic, mRule, 0);
}

META_DEFINE_BUILDER(DlgNodeNotes)
{
    MetaMemberList members(description);
    DescribeNodeKind<DlgNodeNotes>(description, members);
    META_MEMBER(members, DlgNodeNotes, mNoteText, kDlgMemberFlag);
    static MetaOperationRecord sOp4 = {eMetaOpReserved4, &Succeed, nullptr};
    description.InstallOperation(&sOp4);
}

META_DEFINE_BUILDER(DlgNodeScript)
{
    MetaMemberList members(description);
    DescribeNodeKind<DlgNodeScript>(description, members);
    META_MEMBER(members, DlgNodeScript, mScriptText, kDlgMemberFlag);
    META_MEMBER(members, DlgNodeScript, mbBlocking, 0);
    META_MEMBER(members, DlgNodeScript, mbExecuteOnInstanceRetire, 0);
}

META_DEFINE_BUILDER(DlgNodeSequence)
{
    MetaMemberList members(description);
    DescribeNodeKind<DlgNodeSequence>(description, members);
    // The elements are stored with this node through their set's serializer; the playback settings
    // below belong to the node, while repeat count and play position belong to each element.
    META_MEMBER(members, DlgNodeSequence, mElements, kDlgMemberFlag);
    DLG_ENUM_MEMBER(members, DlgNodeSequence, mPlaybackMode, {"eSequential", 1}, {"eShuffle", 2});
    DLG_ENUM_MEMBER(members, DlgNodeSequence, mLifetimeMode, {"eLooping", 1}, {"eSingleSequence", 2},
                    {"eSingleSequenceRepeatFinal", 3});
    META_MEMBER(members, DlgNodeSequence, mElemUseCriteria, kDlgMemberFlag);
}

META_DEFINE_BUILDER(DlgNodeParallel)
{
    MetaMemberList members(description);
    DescribeNodeKind<DlgNodeParallel>(description, members);
    META_MEMBER(members, DlgNodeParallel, mPElements, kDlgMemberFlag);
    META_MEMBER(members, DlgNodeParallel, mElemUseCriteria, kDlgMemberFlag);
}

META_DEFINE_BUILDER(DlgNodeText)
{
    MetaMemberList members(description);
    DescribeNodeKind<DlgNodeText>(description, members);
    META_MEMBER(members, DlgNodeText, mLangResProxy, kDlgMemberFlag);
}

META_DEFINE_BUILDER(DlgNodeWait)
{
    MetaMemberList members(description);
    DescribeNodeKind<DlgNodeWait>(description, members);
    // Like DlgChoice, a wait node has the condition set as an additional base after its main one.
    META_BASE(members, DlgNodeWait, DlgConditionSet, 0);
}

META_DEFINE_BUILDER(DlgLine)
{
    description.mpVTable = MetaObjectFunctions<DlgLine>::Table();
    MetaMemberList members(description);
    META_BASE(members, DlgLine, UID::Owner, 0);
    META_MEMBER(members, DlgLine, mLangResProxy, 0);
}

// Stored as part of an exchange, by SerializeExchange, when the node's kHasLines flag is set.
META_DEFINE_BUILDER(DlgLineCollection)
{
    description.mpVTable = MetaObjectFunctions<DlgLineCollection>::Table();
    MetaMemberList members(description);
    META_BASE(members, DlgLineCollection, UID::Generator, 0);
    META_MEMBER(members, DlgLineCollection, mLines, 0);
}

// Containers used as members need descriptions too, and those need their element types described;
// Entry has its builder above.
META_DEFINE_CONTAINER(DCArray<DlgNodeExchange::Entry>);
// The comma inside the template arguments splits them for the preprocessor, so the macro has to
// accept a variable number of arguments.
META_DEFINE_CONTAINER(Map<int, DlgLine>);
META_DEFINE_CONTAINER(Map<int, Note>);
