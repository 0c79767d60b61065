// Rule sets written by hand from the stored layout. Members of class type
// sit in a size block (a u32 that counts itself), container elements do not;
// ints and Flags are 4 bare bytes; a Symbol is its 8 bytes and an empty debug
// text; a bool is the character '0' or '1'.
#pragma once

#include "core/Symbol.h"
#include "meta/MetaDescribe.h"
#include "meta/MetaTestSupport.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace RuleBytes {

using MetaTest::Bytes;
using MetaTest::PutU32;
using MetaTest::PutU64;

inline void Block(Bytes& out, const std::function<void(Bytes&)>& fill)
{
    const size_t at = out.size();
    PutU32(out, 0);
    fill(out);
    const uint32_t size = static_cast<uint32_t>(out.size() - at);
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<uint8_t>(size >> (8 * i));
}

inline void Text(Bytes& out, const std::string& text)
{
    MetaTest::PutText(out, text);
}

inline void Sym(Bytes& out, uint64_t crc)
{
    PutU64(out, crc);
    PutU32(out, 0); // debug text: empty
}

// One key of an item: its name, int value and lists.
struct Key {
    std::string mName;
    int32_t mValue;
    int32_t mComparison = -1; // -1: not listed
    int32_t mAction = -1;
    int mNegate = -1; // -1: not listed, else 0 or 1
};

struct Item {
    std::string mMapName; // the key of the group's item map
    std::string mTarget;  // "Game Logic" or an agent's name
    std::vector<Key> mKeys; // one value type (int), in Symbol order
};

struct Group {
    int32_t mOperator = 1;
    std::vector<Item> mItems; // in name order
    std::vector<Group> mGroups;
    int32_t mGroupOperator = 1;
    int32_t mType = 1;
    std::string mName = "0";
};

struct RuleData {
    std::string mName;
    uint32_t mFlags = 3;
    Group mConditions;
    Group mActions{1, {}, {}, 1, 2, "0"};
    Group mElse{1, {}, {}, 1, 2, "0"};
    std::string mAgentCategory;
};

inline uint64_t IntTypeCrc()
{
    return MetaClassDescriptionStore<int>::Get()->GetDescriptionSymbol().mCrc64;
}

inline uint64_t SymbolCrc(const std::string& text)
{
    return Symbol(text.c_str()).mCrc64;
}

inline void PutItem(Bytes& out, const Item& item)
{
    // Baseclass_PropertySet: the set's own layout.
    Block(out, [&](Bytes& set) {
        PutU32(set, 1);    // set version
        PutU32(set, 0x20); // set flags: a logic item's
        Block(set, [&](Bytes& parents) { PutU32(parents, 0); }); // no parents
        Block(set, [&](Bytes& groups) {
            PutU32(groups, item.mKeys.empty() ? 0 : 1); // one group: int
            if (item.mKeys.empty())
                return;
            Sym(groups, IntTypeCrc());
            PutU32(groups, static_cast<uint32_t>(item.mKeys.size()));
            for (const Key& key : item.mKeys) {
                Sym(groups, SymbolCrc(key.mName));
                PutU32(groups, static_cast<uint32_t>(key.mValue));
            }
        });
    });
    Block(out, [&](Bytes& b) { Text(b, item.mTarget); }); // mName
    auto list = [&](auto pick, bool isBool) {
        Block(out, [&](Bytes& b) {
            std::vector<const Key*> listed;
            for (const Key& key : item.mKeys)
                if (pick(key) >= 0)
                    listed.push_back(&key);
            PutU32(b, static_cast<uint32_t>(listed.size()));
            for (const Key* key : listed) {
                Sym(b, SymbolCrc(key->mName));
                if (isBool)
                    b.push_back(pick(*key) ? '1' : '0');
                else
                    PutU32(b, static_cast<uint32_t>(pick(*key)));
            }
        });
    };
    list([](const Key& k) { return k.mNegate; }, true);      // mKeyNegateList
    list([](const Key& k) { return k.mComparison; }, false); // mKeyComparisonList
    list([](const Key& k) { return k.mAction; }, false);     // mKeyActionList
}

inline void PutGroup(Bytes& out, const Group& group)
{
    PutU32(out, static_cast<uint32_t>(group.mOperator)); // mOperator
    Block(out, [&](Bytes& b) {                           // mItems
        PutU32(b, static_cast<uint32_t>(group.mItems.size()));
        for (const Item& item : group.mItems) {
            Text(b, item.mMapName); // key
            PutItem(b, item);       // value
        }
    });
    Block(out, [&](Bytes& b) { // mLogicGroups
        PutU32(b, static_cast<uint32_t>(group.mGroups.size()));
        for (const Group& sub : group.mGroups)
            PutGroup(b, sub);
    });
    PutU32(out, static_cast<uint32_t>(group.mGroupOperator)); // mGroupOperator
    PutU32(out, static_cast<uint32_t>(group.mType));          // mType
    Block(out, [&](Bytes& b) { Text(b, group.mName); });      // mName
}

inline void PutRule(Bytes& out, const RuleData& rule)
{
    Block(out, [&](Bytes& b) { Text(b, rule.mName); }); // mName
    PutU32(out, rule.mFlags);                             // mFlags
    Block(out, [&](Bytes& b) { PutGroup(b, rule.mConditions); });
    Block(out, [&](Bytes& b) { PutGroup(b, rule.mActions); });
    Block(out, [&](Bytes& b) { PutGroup(b, rule.mElse); });
    Block(out, [&](Bytes& b) { Text(b, rule.mAgentCategory); }); // mAgentCategory
}

// A rule set: flags, logic-set name, then a block of the names (ascending)
// and the rules in that order.
inline Bytes RulesBody(uint32_t flags, const std::string& logicProps, const std::vector<RuleData>& rules)
{
    Bytes out;
    PutU32(out, flags);                                       // mFlags
    Block(out, [&](Bytes& b) { Text(b, logicProps); });       // mhLogicProps
    Block(out, [&](Bytes& b) {
        PutU32(b, static_cast<uint32_t>(rules.size()));       // the name set
        for (const RuleData& rule : rules)
            Text(b, rule.mName);
        for (const RuleData& rule : rules)
            PutRule(b, rule);
    });
    return out;
}

} // namespace RuleBytes
