// Rules at run time: every comparison kind with and without negation over
// the key types, missing keys and values of another type, items and groups
// combined with "all" and "any", actions that set, add and subtract exactly
// the keys they name, and rules that turn inactive after running once.
#include "RuleTestSupport.h"

#include "core/Console.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using RuleEvaluationTest = RuleTest::Fixture;

// What a comparison kind answers for target against reference.
template <class T>
bool Expected(int comparison, bool negate, const T& target, const T& reference)
{
    // This is the model the rules are checked against. Negating an ordering gives its complement,
    // so equal values change sides: 5 against 5 is false for kind 1 (less) and true when negated
    // (greater or equal). For equality, "!= negate" flips the answer: 5 against 5 negated is true
    // != true, which is false.
    switch (comparison) {
    case 0: return (target == reference) != negate;
    case 1: return negate ? target >= reference : target < reference;
    case 2: return negate ? target <= reference : target > reference;
    case 3: return negate ? target > reference : target <= reference;
    case 4: return negate ? target < reference : target >= reference;
    default: return false;
    }
}

// Stores the target under "Key" in the logic set and tests it with a rule of one item that holds
// the reference. The rule is new on each call, so no condition is left over from the call before,
// while "Key" is overwritten, also with a value of another type.
template <class T>
bool RunCondition(int comparison, bool negate, const T& target, const T& reference)
{
    RuleTest::Fixture::Put(RuleTest::Fixture::Logic(), "Key", target);
    Rule rule;
    RuleTest::Fixture::Item(rule.mConditions, "a", "Game Logic", "Key", reference, comparison, negate);
    return rule.TestConditions();
}

TEST_F(RuleEvaluationTest, EveryComparisonOverNumbersAsComputed)
{
    // Neighbouring values and a negative one give pairs below, at and above each other. The loops
    // pair each value with itself too, which is where "less" and "less or equal" differ.
    const int ints[] = {-3, 4, 5, 6};
    // These fractions are exact in binary, so the equality cases do not depend on rounding.
    const float floats[] = {-0.5f, 1.25f, 1.5f};
    for (int comparison = 0; comparison <= 4; ++comparison) {
        for (bool negate : {false, true}) {
            for (int target : ints)
                for (int reference : ints)
                    EXPECT_EQ(RunCondition(comparison, negate, target, reference),
                              Expected(comparison, negate, target, reference))
                        << "int " << target << " kind " << comparison << " negate " << negate << " ref "
                        << reference;
            for (float target : floats)
                for (float reference : floats)
                    EXPECT_EQ(RunCondition(comparison, negate, target, reference),
                              Expected(comparison, negate, target, reference))
                        << "float " << target << " kind " << comparison << " negate " << negate << " ref "
                        << reference;
        }
    }
}

TEST_F(RuleEvaluationTest, TextsAndTruthValuesCompareOnlyForEquality)
{
    MetaTest::ConsoleCapture console;
    // mText and mTruth are the answers for equal values. The last row is the telling one: a
    // negated ordering on a text is still false, so an ordering that cannot be computed is a
    // failure and is not turned into true by the negation.
    const struct {
        int mComparison;
        bool mNegate;
        bool mText;  // "door" against "door" and "gate"
        bool mTruth; // true against true and false
    } cases[] = {
        {0, false, true, true}, {0, true, false, false}, {1, false, false, false},
        {2, false, false, false}, {3, false, false, false}, {4, true, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RunCondition(c.mComparison, c.mNegate, String("door"), String("door")), c.mText) << c.mComparison;
        EXPECT_EQ(RunCondition(c.mComparison, c.mNegate, true, true), c.mTruth) << c.mComparison;
        // Unequal values: equality answers false, negated true; orderings fail.
        EXPECT_EQ(RunCondition(c.mComparison, c.mNegate, String("door"), String("gate")),
                  c.mComparison == 0 && c.mNegate)
            << c.mComparison;
        EXPECT_EQ(RunCondition(c.mComparison, c.mNegate, true, false), c.mComparison == 0 && c.mNegate)
            << c.mComparison;
    }
}

TEST_F(RuleEvaluationTest, MissingKeysAndValuesOfAnotherTypeFail)
{
    Rule missing;
    Item(missing.mConditions, "a", "Game Logic", "Absent", 1);
    EXPECT_FALSE(missing.TestConditions());
    Item(missing.mConditions, "a", "Game Logic", "Absent", 1, 0, true);
    EXPECT_FALSE(missing.TestConditions()) << "a missing key fails even negated";

    // The target holds an int, the reference is a text or a float.
    Put(Logic(), "Count", 5);
    // Values of different types count as unequal and are not converted, so the int 5 matches
    // neither "5" nor 5.0f. Negated equality is therefore true here, unlike for a missing key, and
    // the orderings fail with or without negation.
    for (int comparison = 0; comparison <= 4; ++comparison) {
        for (bool negate : {false, true}) {
            Rule text;
            Item(text.mConditions, "a", "Game Logic", "Count", String("5"), comparison, negate);
            EXPECT_EQ(text.TestConditions(), comparison == 0 && negate) << comparison << negate;
            Rule real;
            Item(real.mConditions, "a", "Game Logic", "Count", 5.0f, comparison, negate);
            EXPECT_EQ(real.TestConditions(), comparison == 0 && negate) << comparison << negate;
        }
    }
}

TEST_F(RuleEvaluationTest, AgentItemsTestTheAgentsSet)
{
    // The item's target name selects the property set that is read: "Hero" leads to the agent's
    // own set, where 7 >= 5 holds, and not to the logic set.
    Put(Agent("Hero"), "Coins", 7);
    Rule rule;
    Item(rule.mConditions, "a", "Hero", "Coins", 5, LogicGroup::eGreaterOrEqual);
    EXPECT_TRUE(rule.TestConditions());
    Rule nobody;
    Item(nobody.mConditions, "a", "Nobody", "Coins", 5, LogicGroup::eGreaterOrEqual);
    EXPECT_FALSE(nobody.TestConditions()) << "no key evaluated leaves the result false";
}

TEST_F(RuleEvaluationTest, ItemsAndGroupsCombineByAllAndAny)
{
    Put(Logic(), "A", 1);
    Put(Logic(), "B", 2);
    // Each leaf: (key, reference) that holds or not.
    struct Leaf {
        const char* mKey;
        int mValue;
        // Reads the set directly, so the expected result does not come from the rule code under
        // test.
        bool Holds() const { return Get<int>(Logic(), mKey) == mValue; }
    };
    const Leaf yes{"A", 1}, no{"B", 3};
    // Mixed pairs appear in both orders, so a walk that kept only its first or its last answer
    // would be caught.
    const std::vector<std::vector<Leaf>> shapes = {{yes}, {no}, {yes, no}, {no, yes}, {yes, yes}, {no, no}};
    for (int op : {LogicGroup::eAll, LogicGroup::eAny}) {
        for (const auto& leaves : shapes) {
            // The fold starts from the neutral value, true for "all" and false for "any". For
            // {yes, no}, "all" goes true, true, false and "any" goes false, true, true.
            bool expected = op == LogicGroup::eAll;
            for (const Leaf& leaf : leaves)
                expected = op == LogicGroup::eAll ? expected && leaf.Holds() : expected || leaf.Holds();

            // As items of one group (item names order the walk).
            Rule items;
            items.mConditions.mOperator = op;
            // The index serves as the item name, which keeps the leaves apart in the item map even
            // when two of them test the same key.
            for (size_t i = 0; i < leaves.size(); ++i)
                Item(items.mConditions, std::to_string(i).c_str(), "Game Logic", leaves[i].mKey, leaves[i].mValue);
            EXPECT_EQ(items.TestConditions(), expected) << "items, operator " << op << ", " << leaves.size();

            // As keys of one item, under the group's operator.
            if (std::string(leaves[0].mKey) != (leaves.size() > 1 ? leaves[1].mKey : "")) {
                // An item holds one value per key name, so {yes, yes} and {no, no}, whose leaves
                // share a key, cannot be expressed this way and are left out. A single leaf is
                // compared with "" and so does run.
                Rule keys;
                keys.mConditions.mOperator = op;
                for (const Leaf& leaf : leaves)
                    Item(keys.mConditions, "one", "Game Logic", leaf.mKey, leaf.mValue);
                EXPECT_EQ(keys.TestConditions(), expected) << "keys, operator " << op;
            }

            // As sub-groups under the group operator.
            Rule groups;
            // Sub-groups are joined by mGroupOperator. mOperator, which joins items and keys,
            // keeps its default here, and each sub-group has a single item, so only the group
            // operator can decide the result.
            groups.mConditions.mGroupOperator = op;
            for (const Leaf& leaf : leaves) {
                LogicGroup sub;
                Item(sub, "x", "Game Logic", leaf.mKey, leaf.mValue);
                groups.mConditions.Groups().Add(sub);
            }
            EXPECT_EQ(groups.TestConditions(), expected) << "groups, operator " << op;
        }
    }
}

TEST_F(RuleEvaluationTest, AGroupWithItemsIgnoresItsSubGroupsAndEmptyGroupsHold)
{
    Put(Logic(), "A", 1);
    Rule rule;
    Item(rule.mConditions, "a", "Game Logic", "A", 1);
    LogicGroup failing;
    Item(failing, "x", "Game Logic", "A", 2);
    // The sub-group asks for A == 2 and would fail, since A is 1. The rule still holds because a
    // group that has items of its own does not look at its sub-groups.
    rule.mConditions.Groups().Add(failing);
    EXPECT_TRUE(rule.TestConditions());

    Rule empty;
    EXPECT_TRUE(empty.TestConditions());
    empty.mConditions.Groups().Add(LogicGroup());
    EXPECT_TRUE(empty.TestConditions()) << "a group of empty groups is empty";
    // The same conditions held a moment ago. The missing logic set alone makes the test fail, even
    // though an empty group reads no key.
    empty.SetLogicProps(Handle<PropertySet>());
    EXPECT_FALSE(empty.TestConditions()) << "without a logic set";
}

TEST_F(RuleEvaluationTest, ActionsChangeExactlyTheKeysTheyName)
{
    // The keys have to exist before the rule runs, because an action only changes a key that its
    // target set already has. "Missing" is left out on purpose.
    Put(Logic(), "Set", 1);
    Put(Logic(), "Add", 3);
    Put(Logic(), "Sub", 3.5f);
    Put(Logic(), "Word", String("old"));
    Put(Logic(), "Untouched", 9);
    Put(Agent("Hero"), "Coins", 2);
    Put(Agent("Hero"), "Other", 4);
    Rule rule;
    rule.mName = String("Payday");
    // Seven calls build three items: those named "a" collect keys of several types in one item.
    // Without an action argument the value is assigned, so Set goes from 1 to 7, while Add becomes
    // 3 + 2 = 5, Sub 3.5 - 1.25 = 2.25 and Coins 2 + 10 = 12.
    Item(rule.mActions, "a", "Game Logic", "Set", 7);
    Item(rule.mActions, "a", "Game Logic", "Add", 2, 0, false, LogicGroup::eAdd);
    Item(rule.mActions, "a", "Game Logic", "Sub", 1.25f, 0, false, LogicGroup::eSubtract);
    Item(rule.mActions, "a", "Game Logic", "Word", String("new"));
    Item(rule.mActions, "a", "Game Logic", "Missing", 1);
    Item(rule.mActions, "b", "Hero", "Coins", 10, 0, false, LogicGroup::eAdd);
    Item(rule.mActions, "c", "Nobody", "Coins", 10);

    // Comparing the number of keys before and after also catches a key added under some other name
    // than "Missing".
    Set<Symbol> before;
    Logic().GetKeys(before, false);
    MetaTest::ConsoleCapture console;
    rule.PerformActions();
    EXPECT_EQ(Get<int>(Logic(), "Set"), 7);
    EXPECT_EQ(Get<int>(Logic(), "Add"), 5);
    EXPECT_FLOAT_EQ(Get<float>(Logic(), "Sub"), 2.25f);
    EXPECT_EQ(std::string(Get<String>(Logic(), "Word").c_str()), "new");
    EXPECT_EQ(Get<int>(Logic(), "Untouched"), 9);
    EXPECT_FALSE(Logic().ExistKey(Symbol("Missing"), true)) << "actions never add keys";
    Set<Symbol> after;
    Logic().GetKeys(after, false);
    EXPECT_EQ(after.size(), before.size());
    EXPECT_EQ(Get<int>(Agent("Hero"), "Coins"), 12);
    EXPECT_EQ(Get<int>(Agent("Hero"), "Other"), 4);
    // One line is logged for the whole run, although it changed several keys in two sets.
    EXPECT_EQ(console.Count("Executed Rule: \"Payday\""), 1);

    // Setting what is there already changes nothing and logs nothing.
    Rule same;
    // Run-once takes effect only when a run changes something. Set is already 7, so the rule stays
    // active. The state set attached below matters for this check: without one the rule could not
    // turn inactive in any case.
    same.mFlags.Set(Rule::eRunOnce);
    Item(same.mActions, "a", "Game Logic", "Set", 7);
    same.AttachStateSet(String("same.rules"));
    same.PerformActions();
    EXPECT_EQ(console.Count("Executed Rule:"), 1);
    EXPECT_TRUE(same.IsActive());
}

TEST_F(RuleEvaluationTest, ArithmeticOnATypeWithoutItLeavesTheKeyAndSaysSoOnce)
{
    Put(Logic(), "Word", String("a"));
    Rule rule;
    Item(rule.mActions, "a", "Game Logic", "Word", String("b"), 0, false, LogicGroup::eAdd);
    MetaTest::ConsoleCapture console;
    rule.PerformActions();
    // The second run shows that the message is not repeated. The word stays "a": it is neither
    // joined with "b" nor replaced by it.
    rule.PerformActions();
    EXPECT_EQ(std::string(Get<String>(Logic(), "Word").c_str()), "a");
    EXPECT_EQ(console.Count("Need to implement MetaOperation_Arithmetic for \"String\""), 1);
}

TEST_F(RuleEvaluationTest, ExecuteRunsActionsOrElseAndARunOnceRuleGoesInactive)
{
    Put(Logic(), "Gate", 0);
    Put(Logic(), "Opened", 0);
    Put(Logic(), "Refused", 0);
    Rule rule;
    rule.mName = String("Open.Gate");
    rule.mFlags.Set(Rule::eRunOnce);
    // A rule needs a state set to remember that it has run. Its name is built from the file name
    // without folder and extension, a colon, two spaces and the rule name without its dot, which
    // gives "yard:  OpenGate".
    rule.AttachStateSet(String("Logic\\yard.rules"));
    Item(rule.mConditions, "a", "Game Logic", "Gate", 1);
    Item(rule.mActions, "a", "Game Logic", "Opened", 1, 0, false, LogicGroup::eAdd);
    Item(rule.mElse, "a", "Game Logic", "Refused", 1, 0, false, LogicGroup::eAdd);

    MetaTest::ConsoleCapture console;
    // Gate is 0, so the condition Gate == 1 fails and the else group raises Refused from 0 to 1.
    // That change uses up the run-once rule just as the main actions would.
    rule.Execute();
    EXPECT_EQ(Get<int>(Logic(), "Refused"), 1);
    EXPECT_FALSE(rule.IsActive()) << "the else group changed something";
    EXPECT_EQ(console.Count("Setting Rule to Inactive: \"Open.Gate\""), 1);
    Put(Logic(), "Gate", 1);
    // Gate is now 1 and the condition itself would hold, but an inactive rule answers false.
    // Execute() and PerformActions() do nothing either: the else group does not run again, and
    // Refused stays 1.
    EXPECT_FALSE(rule.TestConditions());
    rule.Execute();
    rule.PerformActions();
    EXPECT_EQ(Get<int>(Logic(), "Opened"), 0);
    EXPECT_EQ(Get<int>(Logic(), "Refused"), 1);

    // The state lives in a set named after the file and the rule.
    Handle<PropertySet> state = PropertySet::GetOrCreateHandle(String("yard:  OpenGate"));
    EXPECT_TRUE(Get<bool>(*state.Get(), "Inactive"));

    // Without a state set a rule never turns inactive.
    Rule memory;
    memory.mFlags.Set(Rule::eRunOnce);
    Item(memory.mActions, "a", "Game Logic", "Opened", 1, 0, false, LogicGroup::eAdd);
    // The rule has no conditions, so its actions run on both calls, and Opened goes from 0 to 2 in
    // spite of the run-once flag.
    memory.Execute();
    memory.Execute();
    EXPECT_EQ(Get<int>(Logic(), "Opened"), 2);
}

TEST_F(RuleEvaluationTest, RulesRunInNameOrderAndManageTheirMap)
{
    Put(Logic(), "Step", 0);
    Rules rules;
    EXPECT_TRUE(rules.mFlags.Has(Rules::kInactive));
    // "b" sets 2 when Step is 1, "a" sets 1 when Step is 0: name order runs both.
    Rule* b = rules.AddRule(String("b"));
    Item(b->mConditions, "x", "Game Logic", "Step", 1);
    Item(b->mActions, "x", "Game Logic", "Step", 2);
    Rule* a = rules.AddRule(String("a"));
    Item(a->mConditions, "x", "Game Logic", "Step", 0);
    Item(a->mActions, "x", "Game Logic", "Step", 1);
    // "b" was added first, so running in order of insertion would test it while Step is still 0,
    // skip it and end at 1. In name order "a" makes Step 1 and "b" then makes it 2.
    rules.Execute();
    EXPECT_EQ(Get<int>(Logic(), "Step"), 2);

    MetaTest::ConsoleCapture console;
    // A name that is taken gives back the existing rule along with the message, so the caller gets
    // a usable pointer and the rule in the map is not replaced.
    EXPECT_EQ(rules.AddRule(String("a")), a);
    EXPECT_EQ(console.Count("Rules::AddRule: A rule name \"a\" already exists."), 1);
    rules.RemoveRule(String("zz"));
    EXPECT_EQ(console.Count("Rules::RemoveRule: Rule named \"zz\" does not exist."), 1);
    // Renaming moves the same Rule object to the new key and updates its mName, so pointers held
    // by callers stay valid and the map key and the rule's own name agree.
    rules.RenameRule(String("a"), String("c"));
    EXPECT_EQ(rules.FindRule(String("a")), nullptr);
    EXPECT_EQ(rules.FindRule(String("c")), a);
    EXPECT_EQ(std::string(a->mName.c_str()), "c");

    // A copy owns rules of its own.
    {
        // The copy is destroyed at the end of this block, before "b" is looked up again in the
        // original, which must still hold its own rule.
        Rules copy(rules);
        EXPECT_NE(copy.FindRule(String("b")), b);
    }
    EXPECT_EQ(rules.FindRule(String("b")), b);
    rules.SetActive(true);
    EXPECT_FALSE(rules.mFlags.Has(Rules::kInactive));
    rules.SetActive(false);
    EXPECT_TRUE(rules.mFlags.Has(Rules::kInactive));
}

TEST_F(RuleEvaluationTest, ACopiedRuleTestsTheSameSetWithItsOwnItems)
{
    Put(Logic(), "A", 1);
    Rule rule;
    rule.mName = String("r");
    Item(rule.mConditions, "a", "Game Logic", "A", 1);
    Item(rule.mElse, "a", "Game Logic", "A", 5);
    // Code that copies a rule has to fill the else group itself: here the source has one item in
    // mElse and the copy has none.
    Rule copy(rule);
    EXPECT_TRUE(copy.TestConditions());
    EXPECT_TRUE(copy.mElse.IsEmpty()) << "the else group is not copied";
    // The copy's items are its own.
    Item(rule.mConditions, "a", "Game Logic", "A", 2);
    // The item "a" in the source now asks for A == 2, which fails as A is 1. The copy keeps the
    // reference 1 and still holds.
    EXPECT_TRUE(copy.TestConditions());
    EXPECT_FALSE(rule.TestConditions());
}

TEST_F(RuleEvaluationTest, StartUpBindsTheRuntimeSetToThePreferencesDefault)
{
    PropertySet preferences;
    Put(Logic(), "Stale", 1);
    // The preferences do not name a default set yet. The call adds the key with an empty text and
    // still clears the runtime set, so values from an earlier start do not survive.
    GameLogic::InitRuntimeGameLogicProps(&preferences);
    EXPECT_TRUE(preferences.ExistKey(Symbol(GameLogic::kDefaultSetKey), false)) << "added, empty";
    EXPECT_TRUE(Get<String>(preferences, GameLogic::kDefaultSetKey).empty());
    EXPECT_FALSE(Logic().ExistKey(Symbol("Stale"), true)) << "cleared";

    Handle<PropertySet> defaults = PropertySet::GetOrCreateHandle(String("defaults.prop"));
    Put(*defaults.Get(), "Lamp", 2);
    Put(preferences, GameLogic::kDefaultSetKey, String("defaults.prop"));
    // With a name in the preferences, the set of that name becomes a parent of the runtime set.
    // Lamp is stored only in the defaults, yet it can be read as 2 through the runtime set.
    GameLogic::InitRuntimeGameLogicProps(&preferences);
    EXPECT_TRUE(Logic().IsMyParent(defaults, false));
    // Put in after the start-up call, which would have cleared it. It shows whether the next call
    // clears the set again.
    Put(Logic(), "Own", 1);
    GameLogic::SetGameLogicProps(defaults);
    EXPECT_TRUE(Logic().ExistKey(Symbol("Own"), false)) << "already the parent: nothing changes";
    EXPECT_EQ(Get<int>(Logic(), "Lamp"), 2);
}

} // namespace
