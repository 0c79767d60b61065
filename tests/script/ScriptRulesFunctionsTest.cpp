// The rules and game-logic modules: switching and running a rule set by
// name, running, testing and performing single rules through their script
// objects, and the runtime game-logic set's clear, default, fetch and agent
// binding.
#include "ScriptTestSupport.h"

#include "dialog/GameLogic.h"
#include "dialog/RuleDescriptions.h"
#include "script/ScriptValues.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>

namespace {

using ScriptTest::AddKey;

// Drives the rule and game-logic script functions against one rule set cached as "logic.rules".
// The rules built here test and write two integers, Step and Else, in the runtime game-logic set,
// so a test runs a script line and then reads that set to see which group of a rule ran. SetUp has
// to choose the runtime set before it adds keys, since Logic() dereferences the handle unchecked.
class ScriptRulesFunctions : public ScriptTest::ScriptStateFixture {
protected:
    void SetUp() override
    {
        ScriptStateFixture::SetUp();
        GameLogic::SetGameLogicSet(PropertySet::GetOrCreateHandle(String(GameLogic::kRuntimeSetName)));
        AddKey(Logic(), "Step", 0);
        AddKey(Logic(), "Else", 0);
        mpRules = new Rules();
        mCache->AddCachedObject<Rules>(String("logic.rules"), mpRules);
    }
    void ReleaseHandles() override { GameLogic::ReleaseRuntimeGameLogicProps(); }

    static PropertySet& Logic() { return *GameLogic::GetRuntimeGameLogicProps().Get(); }
    static int Step()
    {
        // No test stores -1, so a read that leaves value untouched cannot pass for a real Step.
        int value = -1;
        Logic().GetKeyValue<int>(Symbol("Step"), &value, true);
        return value;
    }

    // A rule: when Step is `when`, Step becomes `to`; else Else goes up by 1.
    Rule* AddRule(const char* name, int when, int to)
    {
        Rule* rule = mpRules->AddRule(String(name));
        // One item per group. Action 0 is left unrecorded below; only the else item records one,
        // 1, which makes its value an amount to add instead of a value to store.
        for (auto [group, key, value, action] : {std::tuple{&rule->mConditions, "Step", when, 0},
                                                 std::tuple{&rule->mActions, "Step", to, 0},
                                                 std::tuple{&rule->mElse, "Else", 1, 1}}) {
            LogicGroup::LogicItem& item = group->mItems[String("x")];
            item.mName = String("Game Logic");
            item.SetKeyValue<int>(Symbol(key), &value, true);
            if (action != 0)
                item.mKeyActionList[Symbol(key)] = action;
        }
        rule->SetLogicProps(GameLogic::GetRuntimeGameLogicProps());
        return rule;
    }

    void SetGlobalRule(const char* global, Rule* rule)
    {
        // Pushed with its class description so that the script functions can recognise a Rule;
        // lua_setglobal pops the value again and leaves the stack balanced.
        ScriptValues::PushValue(L, rule, MetaClassDescriptionStore<Rule>::Get());
        lua_setglobal(L, global);
    }

    Rules* mpRules = nullptr;
};

TEST_F(ScriptRulesFunctions, RuleSetsAreSwitchedAndRunInNameOrder)
{
    Run("RulesSetActive('logic', true)");
    EXPECT_FALSE(mpRules->mFlags.Has(Rules::kInactive));
    Run("RulesSetActive('logic.rules', false)");
    EXPECT_TRUE(mpRules->mFlags.Has(Rules::kInactive));

    // Added in reverse on purpose. By name, "a" takes Step from 0 to 1 and "b" from 1 to 2; in
    // order of adding, "b" would fail at 0 and Step would end at 1.
    AddRule("b", 1, 2);
    AddRule("a", 0, 1);
    // Inactive as it is, the set runs: "a" then "b".
    Run("RulesExecute('logic.rules')");
    EXPECT_EQ(Step(), 2);
    Run("RulesExecute('missing.rules')");
    Run("RulesEdit('logic.rules') RulesAddAgentSelectionFilter('a', 'b')");
}

TEST_F(ScriptRulesFunctions, SingleRulesAreTestedAndRun)
{
    Rule* rule = AddRule("once", 5, 6);
    rule->mFlags.Set(Rule::eRunOnce);
    rule->AttachStateSet(String("logic.rules"));
    SetGlobalRule("rule", rule);

    EXPECT_EQ(Value("RuleTestCondition(rule)"), "false");
    EXPECT_EQ(Value("RuleTestCondition(5)"), "true") << "no rule";
    EXPECT_EQ(Value("RuleTestCondition()"), "true");
    // Step is 0 and the rule wants 5, so Else goes from 0 to 1. Running the else group already
    // uses up a run-once rule.
    Run("RuleExecute(rule)");
    int elseCount = 0;
    Logic().GetKeyValue<int>(Symbol("Else"), &elseCount, true);
    EXPECT_EQ(elseCount, 1) << "the else group ran, and the rule went inactive";
    EXPECT_FALSE(rule->IsActive());
    // With Step at 5 the conditions would now hold and the actions would store 6, so an unchanged
    // 5 shows that the rule did not act.
    const int five = 5;
    Logic().SetKeyValue<int>(Symbol("Step"), &five, true);
    Run("RulePerformActions(rule)");
    EXPECT_EQ(Step(), 5) << "inactive rules do nothing";

    Rule* fresh = AddRule("fresh", 5, 7);
    SetGlobalRule("fresh", fresh);
    const int zero = 0;
    Logic().SetKeyValue<int>(Symbol("Step"), &zero, true);
    Run("RulePerformActions(fresh)");
    EXPECT_EQ(Step(), 7) << "actions without testing the conditions";
    Run("RuleExecute(nil) RulePerformActions('logic.rules')");
}

TEST_F(ScriptRulesFunctions, TheGameLogicSetTakesItsDefaultsAndCanBeCleared)
{
    PropertySet* defaults = new PropertySet();
    AddKey(*defaults, "Lamp", 3);
    mCache->AddCachedObject<PropertySet>(String("defaults.prop"), defaults);

    Run("GameLogicSet('defaults')");
    EXPECT_FALSE(Logic().ExistKey(Symbol("Step"), false)) << "a new default clears the set";
    EXPECT_EQ(Value("PropertyGet(GameLogicGet(), 'Lamp')"), "3");
    Run("PropertySet(GameLogicGet(), 'Lamp', 4)");
    // Names the same set as 'defaults' did, only with its extension. Had the set been cleared
    // again, Lamp would read 3 and not the 4 just written.
    Run("GameLogicSet('defaults.prop')");
    EXPECT_EQ(Value("PropertyGet(GameLogicGet(), 'Lamp')"), "4") << "the same default keeps the keys";

    // A default that cannot be found still replaces the old one: the set ends up with neither keys
    // nor parents.
    Run("GameLogicSet('missing.prop')");
    Set<Handle<PropertySet>> parents;
    Logic().GetParents(parents, false);
    EXPECT_TRUE(parents.empty());
    EXPECT_FALSE(Logic().ExistKey(Symbol("Lamp"), true));

    Run("GameLogicSet('defaults') GameLogicClear()");
    EXPECT_FALSE(Logic().ExistKey(Symbol("Lamp"), true));
    Run("GameLogicSetChangedCallback('Changed') GameLogicSetAgent('Nobody')");
    EXPECT_EQ(GameLogic::GetRuntimeGameLogicProps().Get(), &Logic());

    // Must stay last, as Logic() may not be used once the runtime set is released.
    GameLogic::ReleaseRuntimeGameLogicProps();
    EXPECT_EQ(Value("GameLogicGet()"), "nil");
}

} // namespace
