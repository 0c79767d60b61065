// A small dialog graph written by hand from the stored layout: one folder
// whose child heads the chain Start -> Exchange -> Choices; the first choice
// leads to a Jump back to the start by name, the second (shown only while
// the script condition "gate_open" holds) to an Exit.
//
// Members of class type sit in a size block (a u32 that counts itself),
// ints, floats, Flags and bools ('0'/'1') are bare, a Symbol is its 8 bytes
// and an empty debug text; polymorphic records are the class's type Symbol
// (8 bytes) and its body.
#pragma once

#include "dialog/RuleBytes.h"
#include "dialog/graph/DlgGraphDescriptions.h"
#include "lang/LanguageDescriptions.h"
#include "meta/DescriptionTable.h"

#include <string>

namespace DlgGraphBytes {

using namespace RuleBytes;

// Ids of the fixture's objects.
enum : uint64_t {
    kDlgID = 1000,
    kFolderID = 2000,
    kFolderChildID = 2001,
    kStartID = 3001,
    kExchangeID = 3002,
    kChoicesID = 3003,
    kJumpID = 3004,
    kExitID = 3005,
    kChoiceAID = 4001,
    kChoiceBID = 4002,
};

inline uint64_t TypeCrc(MetaClassDescription* type)
{
    return type->GetDescriptionSymbol().mCrc64;
}

template <class T>
uint64_t TypeCrcOf()
{
    return TypeCrc(MetaClassDescriptionStore<T>::Get());
}

inline uint64_t NullID()
{
    return DlgObjID::NullID().mCrc64;
}

// Baseclass_DlgObjIDOwner: a block holding mDlgObjID's block with its Symbol.
inline void ObjIDOwner(Bytes& out, uint64_t id)
{
    Block(out, [&](Bytes& b) { Block(b, [&](Bytes& s) { Sym(s, id); }); });
}

inline void TaskOwner(Bytes& out)
{
    Block(out, [](Bytes& b) { PutU32(b, 0); }); // mTaskID
}

// Baseclass_DlgVisibilityConditionsOwner: mVisCond with no rule.
inline void Visibility(Bytes& out, const std::string& script)
{
    Block(out, [&](Bytes& owner) {
        Block(owner, [&](Bytes& b) {
            b.push_back('0');                              // mbDiesOff
            PutU32(b, 0);                                  // mFlags: no rule
            Block(b, [](Bytes& d) {                        // mDownstreamVisCond
                PutU32(d, 0);                              //   mNodeTypeFlags
                PutU32(d, static_cast<uint32_t>(-999));    //   mMaxNumNodeEvals
            });
            Block(b, [&](Bytes& t) { Text(t, script); }); // mScriptVisCond
        });
    });
}

// Baseclass_DlgObjectPropsOwner: no property sets.
inline void Props(Bytes& out)
{
    Block(out, [](Bytes& owner) { Block(owner, [](Bytes& b) { PutU32(b, 0); }); });
}

// A DlgNodeLink member.
inline void Link(Bytes& out, uint64_t id, int32_t requiredType)
{
    Block(out, [&](Bytes& b) {
        ObjIDOwner(b, id);
        PutU32(b, static_cast<uint32_t>(requiredType)); // mRequiredCCType
    });
}

struct NodeData {
    uint64_t mID;
    uint64_t mPrev;
    uint64_t mNext;
    std::string mName;
    uint32_t mFlags;
    int32_t mContext;
};

// Baseclass_DlgNode.
inline void NodeBase(Bytes& out, const NodeData& node)
{
    Block(out, [&](Bytes& b) {
        ObjIDOwner(b, node.mID);
        Visibility(b, "");
        Props(b);
        TaskOwner(b);
        Link(b, node.mPrev, node.mContext);  // mPrev
        Link(b, node.mNext, node.mContext);  // mNext
        Sym(b, SymbolCrc(node.mName));       // mName
        PutU32(b, node.mFlags);              // mFlags
        PutU32(b, static_cast<uint32_t>(node.mContext)); // mChainContextTypeID
    });
}

// Baseclass_DlgChild.
inline void ChildBase(Bytes& out, uint64_t id, uint64_t link, const std::string& name, const std::string& script)
{
    Block(out, [&](Bytes& b) {
        Block(b, [&](Bytes& head) { // Baseclass_DlgChainHead
            ObjIDOwner(head, id);
            Link(head, link, 1);    // mLink
        });
        Sym(b, SymbolCrc(name));    // mName
        Visibility(b, script);
        Props(b);
    });
}

inline Bytes EmptyLanguageDB()
{
    LanguageDB database;
    database.mProjectID = 7;
    MetaStream out;
    return DescriptionTable::Written(database, out);
}

// Damage for the tests: where the Choices and Exit nodes lead, and the count
// the choice set announces.
struct Damage {
    uint64_t mChoicesNext = 0; // 0: none
    uint64_t mExitNext = 0;
    uint32_t mChoiceCount = 2;
};

inline Bytes SmallGraph(const Damage& damage = {})
{
    Bytes out;
    ObjIDOwner(out, kDlgID);                                    // Baseclass_DlgObjIDOwner
    TaskOwner(out);                                             // Baseclass_TaskOwner
    Block(out, [](Bytes& b) { Text(b, "gate.dlog"); });         // mName
    PutU32(out, 3);                                             // mVersion
    Block(out, [](Bytes& b) { Sym(b, kFolderID); });            // mDefFolderID
    Block(out, [](Bytes& b) {                                   // mLangDB (its own layout)
        const Bytes database = EmptyLanguageDB();
        b.insert(b.end(), database.begin(), database.end());
    });
    PutU32(out, 7);                                             // mProjectID
    Block(out, [](Bytes& b) { Text(b, "Dialogs\\gate"); });     // mResourcePath
    PutU32(out, 12);                                            // mChronology
    PutU32(out, 0);                                             // mFlags
    Block(out, [](Bytes& b) { b.push_back('0'); });            // mDependencies: none

    PutU32(out, 1);                                             // one folder
    ObjIDOwner(out, kFolderID);                                 //   Baseclass_DlgObjIDOwner
    Block(out, [](Bytes& set) {                                 //   Baseclass_DlgChildSet
        PutU32(set, 1);
        PutU64(set, TypeCrcOf<DlgFolderChild>());
        ChildBase(set, kFolderChildID, kStartID, "Gate Chain", "");
    });
    TaskOwner(out);                                             //   Baseclass_TaskOwner
    Sym(out, SymbolCrc("Gate"));                                //   mName

    PutU32(out, 5);                                             // five nodes
    PutU64(out, TypeCrcOf<DlgNodeStart>());
    NodeBase(out, {kStartID, kFolderChildID, kExchangeID, "start", 4, 1});

    PutU64(out, TypeCrcOf<DlgNodeExchange>());
    PutU32(out, 0x461AB000);                                    // mPriority: 9900.0
    Block(out, [](Bytes& b) { Text(b, "gate_talk.chore"); });   // mhChore
    NodeBase(out, {kExchangeID, kStartID, kChoicesID, "greeting", 2, 2}); // lines follow
    Block(out, [](Bytes& b) {                                   // mEntries
        PutU32(b, 1);
        PutU32(b, 1);                                           //   mID: line 1
        PutU32(b, 1);                                           //   mType: eLine
    });
    Block(out, [](Bytes& b) { PutU32(b, 2); });                 // lines: Baseclass_UID::Generator
    Block(out, [](Bytes& b) {                                   // mLines
        PutU32(b, 1);
        PutU32(b, 1);                                           //   key
        Block(b, [](Bytes& id) { PutU32(id, 1); });             //   Baseclass_UID::Owner
        Block(b, [](Bytes& proxy) { PutU32(proxy, 0x00E01005); }); // mLangResProxy
    });

    PutU64(out, TypeCrcOf<DlgNodeChoices>());
    NodeBase(out, {kChoicesID, kExchangeID, damage.mChoicesNext ? damage.mChoicesNext : NullID(), "ask", 0, 2});
    Block(out, [&](Bytes& set) {                                // mChoices
        PutU32(set, damage.mChoiceCount);
        PutU64(set, TypeCrcOf<DlgChoice>());
        ChildBase(set, kChoiceAID, kJumpID, "again", "");
        Block(set, [](Bytes& conditions) { PutU32(conditions, 0); }); // Baseclass_DlgConditionSet
        PutU64(set, TypeCrcOf<DlgChoice>());
        ChildBase(set, kChoiceBID, kExitID, "leave", "gate_open");
        Block(set, [](Bytes& conditions) { PutU32(conditions, 0); });
    });
    Block(out, [](Bytes& set) { PutU32(set, 0); });              // mPreChoice
    Block(out, [](Bytes& set) { PutU32(set, 0); });              // mPostChoice

    PutU64(out, TypeCrcOf<DlgNodeJump>());
    NodeBase(out, {kJumpID, kChoiceAID, NullID(), "back", 4, 1});
    Link(out, NullID(), 1);                                     // mJumpToLink
    Sym(out, SymbolCrc("start"));                               // mJumpToName
    PutU32(out, 1);                                             // mJumpTargetClass: eToName
    PutU32(out, 1);                                             // mJumpBehavior: eJumpAndExecute
    Block(out, [](Bytes& b) { Text(b, ""); });                  // mhJumpToDlg

    PutU64(out, TypeCrcOf<DlgNodeExit>());
    NodeBase(out, {kExitID, kChoiceBID, damage.mExitNext ? damage.mExitNext : NullID(), "bye", 4, 2});
    return out;
}

} // namespace DlgGraphBytes
