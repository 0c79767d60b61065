// The stored form of rule sets against bodies made by hand: a set of two
// rules read and written back byte for byte, an empty set, groups repaired on
// load, the state set each loaded rule gets, and damaged bodies.
#include "RuleBytes.h"
#include "RuleTestSupport.h"

#include "dialog/RuleDescriptions.h"
#include "meta/DescriptionTable.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

using namespace RuleBytes;
using RuleSerializeTest = RuleTest::Fixture;

MetaOpResult ReadRules(Rules& rules, const Bytes& body, const char* name = "yard.rules")
{
    MetaStream in;
    MetaTest::OpenRead(in, body, {}, name);
    return DescriptionTable::Serialize(rules, in);
}

// "Close" has no items; "Open Gate" runs once: when Gate >= 1 and not
// Locked == 1, it adds 1 to Opened, else it sets the agent Hero's Tries to 3.
std::vector<RuleData> TwoRules()
{
    RuleData close;
    close.mName = "Close";
    RuleData open;
    open.mName = "Open Gate";
    open.mFlags = 0x23;
    std::vector<Key> tested = {{"Gate", 1, 4, -1, -1}, {"Locked", 1, -1, -1, 1}};
    // Keys of an item are stored in Symbol order.
    if (SymbolCrc("Locked") < SymbolCrc("Gate"))
        std::swap(tested[0], tested[1]);
    open.mConditions.mItems = {{"cond", "Game Logic", tested}};
    open.mActions.mItems = {{"act", "Game Logic", {{"Opened", 1, -1, 1, -1}}}};
    open.mElse.mItems = {{"else", "Hero", {{"Tries", 3, -1, -1, -1}}}};
    open.mAgentCategory = "people";
    return {close, open};
}

TEST_F(RuleSerializeTest, ARuleSetIsReadAndWrittenBackByteForByte)
{
    const Bytes body = RulesBody(1, "yard_logic.prop", TwoRules());
    Rules rules;
    ASSERT_EQ(ReadRules(rules, body), eMetaOpSuccess);
    ASSERT_EQ(rules.mRuleMap.size(), 2u);
    EXPECT_EQ(std::string(rules.mhLogicProps.GetObjectName().c_str()), "yard_logic.prop");
    Rule* open = rules.FindRule(String("Open Gate"));
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->mFlags.Get(), 0x23u);
    EXPECT_EQ(std::string(open->mAgentCategory.c_str()), "people");
    LogicGroup::LogicItem* cond = open->mConditions.FindItem(String("cond"));
    ASSERT_NE(cond, nullptr);
    EXPECT_EQ(cond->mKeyComparisonList[Symbol("Gate")], 4);
    EXPECT_TRUE(cond->mKeyNegateList[Symbol("Locked")]);
    EXPECT_EQ(open->mActions.FindItem(String("act"))->mKeyActionList[Symbol("Opened")], 1);

    // It runs: Gate 2, not locked: Opened goes up by one.
    Put(Logic(), "Gate", 2);
    Put(Logic(), "Locked", 0);
    Put(Logic(), "Opened", 0);
    open->Execute();
    EXPECT_EQ(Get<int>(Logic(), "Opened"), 1);
    EXPECT_FALSE(open->IsActive());

    MetaStream out;
    EXPECT_EQ(DescriptionTable::Written(rules, out), body);
}

TEST_F(RuleSerializeTest, AnEmptyRuleSetLoadsInactive)
{
    const Bytes body = RulesBody(0, "", {});
    Rules rules;
    rules.SetActive(true);
    ASSERT_EQ(ReadRules(rules, body), eMetaOpSuccess);
    EXPECT_TRUE(rules.mRuleMap.empty());
    EXPECT_TRUE(rules.mFlags.Has(Rules::kInactive));
    // The empty name leaves the logic set as it was.
    EXPECT_EQ(rules.mhLogicProps, GameLogic::GetRuntimeGameLogicProps());
}

TEST_F(RuleSerializeTest, AGroupWithItemsAndSubGroupsLosesTheSubGroupsOnLoad)
{
    RuleData rule;
    rule.mName = "Mixed";
    Group sub;
    sub.mItems = {{"inner", "Game Logic", {{"B", 2}}}};
    rule.mConditions.mItems = {{"outer", "Game Logic", {{"A", 1}}}};
    rule.mConditions.mGroups = {sub};
    rule.mActions.mGroups = {sub};
    Rules rules;
    MetaTest::ConsoleCapture console;
    ASSERT_EQ(ReadRules(rules, RulesBody(1, "", {rule})), eMetaOpSuccess);
    EXPECT_EQ(console.Count("Fixing conditions for rule named Mixed"), 1);
    EXPECT_EQ(console.Count("Fixing actions for rule named"), 0) << "a group of groups only is kept";
    Rule* read = rules.FindRule(String("Mixed"));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->mConditions.Groups().GetSize(), 0);
    EXPECT_EQ(read->mActions.Groups().GetSize(), 1);

    RuleData repaired = rule;
    repaired.mConditions.mGroups.clear();
    // The empty logic-set name left the runtime set in place.
    MetaStream out;
    EXPECT_EQ(DescriptionTable::Written(rules, out), RulesBody(1, GameLogic::kRuntimeSetName, {repaired}));
}

TEST_F(RuleSerializeTest, EachLoadedRuleGetsAStateSetNamedAfterFileAndRule)
{
    RuleData rule;
    rule.mName = "a.b/c\\d";
    Rules rules;
    ASSERT_EQ(ReadRules(rules, RulesBody(1, "", {rule}), "Logic\\yard.rules"), eMetaOpSuccess);
    Rule* read = rules.FindRule(String("a.b/c\\d"));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->mhStateProps, PropertySet::GetOrCreateHandle(String("yard:  abcd")));
    EXPECT_TRUE(read->mhStateProps.Get()->ExistKey(Symbol("Inactive"), false));
    EXPECT_TRUE(read->IsActive());
}

TEST_F(RuleSerializeTest, EveryCutOfABodyFailsWithoutHarm)
{
    const Bytes body = RulesBody(1, "yard_logic.prop", TwoRules());
    MetaTest::ConsoleCapture console;
    for (size_t size = 0; size < body.size(); size += 3) {
        Rules rules;
        ReadRules(rules, Bytes(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(size)));
        EXPECT_LE(rules.mRuleMap.size(), 2u);
    }
}

// The fuzz target's seeds: the two rules, and the empty rule set, as whole
// stream files; and a rule whose condition and action groups hold groups, as
// stored before the load mends them.
TEST_F(RuleSerializeTest, DISABLED_WriteSeeds)
{
    const char* folder = std::getenv("RESOURCE_SEED_FOLDER");
    ASSERT_NE(folder, nullptr);
    const auto write = [&](const std::string& name, const Bytes& file) {
        std::ofstream(std::string(folder) + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    };
    for (const auto& [name, body] : {std::pair{"two.rules", RulesBody(1, "yard_logic.prop", TwoRules())},
                                     std::pair{"empty.rules", RulesBody(0, "", {})}}) {
        Rules rules;
        ASSERT_EQ(ReadRules(rules, body), eMetaOpSuccess);
        MetaStream out;
        DescriptionTable::Written(rules, out);
        write(name, MetaTest::WholeStreamFile(out));
    }
    RuleData rule;
    rule.mName = "Mixed";
    Group sub;
    sub.mItems = {{"inner", "Game Logic", {{"B", 2}}}};
    rule.mConditions.mItems = {{"outer", "Game Logic", {{"A", 1}}}};
    rule.mConditions.mGroups = {sub};
    rule.mActions.mGroups = {sub};
    const Bytes stored = RulesBody(1, "", {rule});
    Rules rules;
    ASSERT_EQ(ReadRules(rules, stored), eMetaOpSuccess);
    MetaStream out;
    const Bytes mended = DescriptionTable::Written(rules, out);
    // The class table of what the load wrote, then the body as stored.
    Bytes file = MetaTest::WholeStreamFile(out);
    file.resize(file.size() - mended.size());
    file.insert(file.end(), stored.begin(), stored.end());
    write("groups.rules", file);
}

} // namespace
