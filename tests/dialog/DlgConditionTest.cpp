// Dialog conditions: rule, time and input conditions in condition sets, the
// stored form of a set, and the visibility test of an owner (rule, dying
// off, script expression) with the stored form of visibility conditions.
#include "RuleBytes.h"
#include "RuleTestSupport.h"

#include "dialog/DlgConditionDescriptions.h"
#include "dialog/DlgConditionInstance.h"
#include "meta/DescriptionTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace RuleBytes;

// What the installed services work on: the time scale they report, the script commands they were
// asked to run, and the results those commands give back.
float gTimeScale = 1.0f;
std::vector<std::string> gCommands;
DCArray<String> gResults;

class DlgConditionTest : public RuleTest::Fixture {
protected:
    void SetUp() override
    {
        RuleTest::Fixture::SetUp();
        gTimeScale = 1.0f;
        gCommands.clear();
        gResults.ClearElements();
        DlgConditionServices& services = DlgConditionServices::Get();
        // The lambdas capture nothing and read the globals when called, so a test can change the
        // scale or the results at any moment without installing the services again.
        services.mpGetTimeScale = [] { return gTimeScale; };
        services.mpExecuteCommand = [](const String& text) {
            gCommands.push_back(text.c_str());
            return gResults;
        };
    }
    void TearDown() override
    {
        // Default services replace the lambdas before the base fixture is torn down, so later
        // tests do not record into these globals.
        DlgConditionServices::Get() = DlgConditionServices();
        RuleTest::Fixture::TearDown();
    }
};

TEST_F(DlgConditionTest, ASetHoldsWhenAllItsConditionsHold)
{
    Put(Logic(), "Door", 1);
    DlgConditionSet set;
    auto* rule = new DlgConditionRule();
    Item(rule->mRule.mConditions, "a", "Game Logic", "Door", 1);
    auto* input = new DlgConditionInput();
    set.mConditions.Add(Ptr<DlgCondition>(rule));
    set.mConditions.Add(Ptr<DlgCondition>(input));

    // The instance is the running side of the set. The input condition in it is reached from
    // outside through its unique id, which FindInputConditionUID writes to its argument.
    DlgConditionSetInstance instance(&set);
    int32_t id = 0;
    ASSERT_TRUE(instance.FindInputConditionUID(id));
    // Door is already 1, so the rule holds and the missing input alone makes the set false.
    EXPECT_FALSE(instance.Evaluate()) << "no input yet";
    DlgConditionInstanceInput::SetValue(id, true);
    EXPECT_TRUE(instance.Evaluate());
    Put(Logic(), "Door", 0);
    EXPECT_FALSE(instance.Evaluate()) << "the rule fails";

    // An instance made from no set has no condition that could fail, so it holds. The failed
    // lookup overwrites the id found above with -1.
    DlgConditionSetInstance empty(nullptr);
    EXPECT_TRUE(empty.Evaluate());
    EXPECT_FALSE(empty.FindInputConditionUID(id));
    EXPECT_EQ(id, -1);
}

TEST_F(DlgConditionTest, InputValuesLiveAsLongAsTheirInstances)
{
    DlgConditionInput condition;
    int32_t id = 0;
    {
        // The input's value is kept in a static map under the instance's id, and the end of this
        // scope destroys the instance and with it the entry.
        DlgConditionInstanceInput input(&condition);
        id = input.miUniqueID;
        EXPECT_FALSE(input.Evaluate());
        DlgConditionInstanceInput::SetValue(id, true);
        EXPECT_TRUE(input.Evaluate());
        // The stored value is still true here; being inactive overrides it.
        input.SetActive(false);
        EXPECT_FALSE(input.Evaluate()) << "inactive";
    }
    EXPECT_EQ(DlgConditionInstanceInput::GetValues().count(id), 0u);
    // SetValue changes entries that exist and does not create one. Otherwise a late input for a
    // destroyed instance would leave an entry behind that no instance removes.
    DlgConditionInstanceInput::SetValue(id, true);
    EXPECT_EQ(DlgConditionInstanceInput::GetValues().count(id), 0u) << "a gone id is not set";
}

TEST_F(DlgConditionTest, TwoInputsInOneSetWarnAndTheLastCounts)
{
    DlgConditionSet set;
    set.mConditions.Add(Ptr<DlgCondition>(new DlgConditionInput()));
    set.mConditions.Add(Ptr<DlgCondition>(new DlgConditionInput()));
    DlgConditionSetInstance instance(&set);
    // The capture begins after the instance is built, so the warning counted below comes from the
    // lookup itself.
    MetaTest::ConsoleCapture console;
    int32_t id = 0;
    ASSERT_TRUE(instance.FindInputConditionUID(id));
    // Both inputs match, and the one at index 1 overwrites the id of the one at index 0.
    EXPECT_EQ(id, static_cast<DlgConditionInstanceInput*>(instance.mInstances[1])->miUniqueID);
    EXPECT_EQ(console.Count("Warning, DlgConditionSetInstance has > 1 input instances..."), 1);
}

TEST_F(DlgConditionTest, TimeConditionsCountScaledTimeWhileRunning)
{
    DlgConditionTime timed;
    timed.mSeconds = 2.0f;
    DlgConditionInstanceTime instance(&timed);
    EXPECT_FALSE(instance.Evaluate()) << "constructed inactive";
    instance.SetActive(true);

    // At scale 0 the counted time stays 0, so the 2 seconds are not reached however long the test
    // takes.
    gTimeScale = 0.0f;
    EXPECT_FALSE(instance.Evaluate()) << "time stands still";
    // Any tick at all is two seconds at this scale.
    gTimeScale = 1e12f;
    instance.Pause();
    EXPECT_FALSE(instance.Evaluate()) << "paused";
    const float counted = instance.mElapsedSeconds;
    // Resume has to start counting from the present moment. If it charged the paused stretch, even
    // a microsecond of it would add a million seconds at this scale.
    instance.Resume();
    EXPECT_EQ(instance.mElapsedSeconds, counted) << "time spent paused is not counted";
    // The loop waits for the clock to move, since two calls can fall on the same tick. One
    // nanosecond times 1e12 counts as 1000 seconds, well past the 2 needed.
    while (!instance.Evaluate()) {
    }
    instance.SetActive(true);
    EXPECT_EQ(instance.mElapsedSeconds, 0.0f) << "activation restarts the clock";

    DlgConditionTime forever;
    forever.mDurationClass = DlgConditionTime::eIndefinitely;
    DlgConditionInstanceTime never(&forever);
    never.SetActive(true);
    // The scale is still 1e12, so a condition with a time limit would run out during these calls;
    // eIndefinitely ignores the elapsed time.
    for (int i = 0; i < 100; ++i)
        EXPECT_FALSE(never.Evaluate());
}

TEST_F(DlgConditionTest, AConditionWhoseDataIsGoneFails)
{
    auto* condition = new DlgConditionRule();
    DlgConditionInstanceRule instance(condition);
    EXPECT_TRUE(instance.Evaluate()) << "an empty rule holds";
    // The instance does not own its condition. It has to notice the deletion and answer false, not
    // read the freed object.
    delete condition;
    EXPECT_FALSE(instance.Evaluate());
}

// A condition set as stored: a count, then each condition's type Symbol and
// its body (the id owner's block first).
Bytes ConditionSetBytes()
{
    Bytes out;
    PutU32(out, 2); // count
    PutU64(out, MetaClassDescriptionStore<DlgConditionTime>::Get()->GetDescriptionSymbol().mCrc64);
    Block(out, [](Bytes& b) { Block(b, [](Bytes& id) { Sym(id, 77); }); }); // Baseclass_DlgObjIDOwner
    PutU32(out, 2);                                                         // mDurationClass: indefinitely
    PutU32(out, 0x40400000);                                                // mSeconds: 3.0
    // The type Symbol tells the reader which class to create, so conditions of different kinds can
    // follow one another. An input condition stores nothing after its id block.
    PutU64(out, MetaClassDescriptionStore<DlgConditionInput>::Get()->GetDescriptionSymbol().mCrc64);
    Block(out, [](Bytes& b) { Block(b, [](Bytes& id) { Sym(id, 78); }); });
    return out;
}

TEST_F(DlgConditionTest, AConditionSetIsReadAndWrittenBackByteForByte)
{
    const Bytes bytes = ConditionSetBytes();
    DlgConditionSet set;
    // This rule condition is there to be thrown away: a read that appended would give 3
    // conditions, not 2.
    set.mConditions.Add(Ptr<DlgCondition>(new DlgConditionRule()));
    MetaStream in;
    MetaTest::OpenRead(in, bytes);
    ASSERT_EQ(DescriptionTable::Serialize(set, in), eMetaOpSuccess);
    ASSERT_EQ(set.mConditions.GetSize(), 2) << "only the conditions read";
    EXPECT_EQ(set.mConditions[0]->GetMetaClassDescription(), MetaClassDescriptionStore<DlgConditionTime>::Get());
    EXPECT_EQ(set.mConditions[0]->GetID().GetValue(), 77u);
    // The cast is valid because the stored type Symbol made this element a DlgConditionTime, as
    // the description compared above confirms.
    auto* time = static_cast<DlgConditionTime*>(set.mConditions[0].Get());
    EXPECT_EQ(time->mDurationClass, DlgConditionTime::eIndefinitely);
    EXPECT_EQ(time->mSeconds, 3.0f);
    MetaStream out;
    EXPECT_EQ(DescriptionTable::Written(set, out), bytes);

    // A copy owns copies.
    DlgConditionSet copy(set);
    // The copy clones the conditions themselves, with their ids, so the two sets do not share
    // objects.
    EXPECT_NE(copy.mConditions[0].Get(), set.mConditions[0].Get());
    EXPECT_EQ(copy.mConditions[1]->GetID().GetValue(), 78u);

    DlgConditionSet empty;
    MetaStream none;
    // An empty set is just its 32-bit count of 0.
    EXPECT_EQ(DescriptionTable::Written(empty, none), Bytes({0, 0, 0, 0}));

    // An unknown kind stops the read.
    Bytes unknown = bytes;
    // Bytes 0 to 3 are the count, so byte 4 is the first byte of the first type Symbol. Flipping
    // its bits gives a Symbol that names no condition type, and the read has to fail because the
    // length of an unknown body cannot be known.
    unknown[4] ^= 0xFF;
    DlgConditionSet refused;
    MetaStream bad;
    MetaTest::OpenRead(bad, unknown);
    EXPECT_EQ(DescriptionTable::Serialize(refused, bad), eMetaOpFail);
}

TEST_F(DlgConditionTest, VisibilityFollowsRuleDyingOffAndScript)
{
    const Symbol owner("node 1");
    PropertySet state;
    DlgVisibilityConditions conditions;
    DlgVisibilityConditionsOwnerInstance instance(&conditions);
    // Conditions with no rule, no dying off and no script leave the owner visible.
    EXPECT_TRUE(instance.EvaluateVisibility(owner, &state));
    EXPECT_TRUE(gCommands.empty()) << "no script, no command";

    Put(Logic(), "Lit", 1);
    // GetOrCreateRule makes the rule on first use and marks it as a visibility rule, without the
    // eDefault2 flag.
    Item(conditions.GetOrCreateRule().mConditions, "a", "Game Logic", "Lit", 1);
    EXPECT_TRUE(conditions.mpRule->mFlags.Has(Rule::eVisibilityRule));
    EXPECT_FALSE(conditions.mpRule->mFlags.Has(Rule::eDefault2));
    EXPECT_TRUE(instance.EvaluateVisibility(owner, &state));
    Put(Logic(), "Lit", 0);
    EXPECT_FALSE(instance.EvaluateVisibility(owner, &state));
    Put(Logic(), "Lit", 1);

    conditions.mbDiesOff = true;
    // Dying off is recorded twice: in the instance and, under the owner, in the state. That is why
    // a later instance given the same state is hidden too.
    instance.SetDiedOff(owner, &state);
    EXPECT_FALSE(instance.EvaluateVisibility(owner, &state));
    // A new instance under the same state has died off too.
    DlgVisibilityConditionsOwnerInstance later(&conditions);
    EXPECT_FALSE(later.EvaluateVisibility(owner, &state));
    // The evaluation above made this instance take the record over from state, so it stays hidden
    // even with a set that holds none.
    PropertySet fresh;
    EXPECT_TRUE(later.EvaluateVisibility(owner, &fresh) == false) << "the instance remembers";
    // Evaluating with fresh did not write the record into it, so an instance that has seen no
    // death finds the owner visible.
    DlgVisibilityConditionsOwnerInstance other(&conditions);
    EXPECT_TRUE(other.EvaluateVisibility(owner, &fresh));
    // The first instance has died off for good; without this reset it would be hidden in the cases
    // below whatever the script returned.
    conditions.mbDiesOff = false;

    // A script that does not begin with return is trimmed and wrapped: "  x > 3 \n" runs as
    // "return x > 3\n", while "return x" runs unchanged. A NIL or False among the results hides
    // the owner, even behind a true one as in {"1", "False"}. No results, or FAILED, leave it
    // visible.
    const struct {
        const char* mScript;
        std::vector<const char*> mResults;
        const char* mRun;
        bool mVisible;
    } cases[] = {
        {"  x > 3 \n", {"true"}, "return x > 3\n", true},
        {"return x", {"NIL"}, "return x", false},
        {"return a, b", {"1", "False"}, "return a, b", false},
        {"y", {}, "return y\n", true},
        {"y(", {"FAILED"}, "return y(\n", true},
    };
    for (const auto& c : cases) {
        conditions.mScriptVisCond = String(c.mScript);
        gResults.ClearElements();
        for (const char* result : c.mResults)
            gResults.Add(String(result));
        // Cleared for each case, so a size of 1 shows that one evaluation runs the script once.
        gCommands.clear();
        EXPECT_EQ(instance.EvaluateVisibility(owner, &fresh), c.mVisible) << c.mScript;
        ASSERT_EQ(gCommands.size(), 1u);
        EXPECT_EQ(gCommands[0], c.mRun);
    }
    // The script runs even when the rule already hid the object.
    Put(Logic(), "Lit", 0);
    // The last case left FAILED as the result, which does not hide, so the false below comes from
    // the rule.
    gCommands.clear();
    EXPECT_FALSE(instance.EvaluateVisibility(owner, &fresh));
    EXPECT_EQ(gCommands.size(), 1u);

    // Conditions that are gone leave the owner visible.
    auto* gone = new DlgVisibilityConditions();
    DlgVisibilityConditionsOwnerInstance orphan(gone);
    delete gone;
    EXPECT_TRUE(orphan.EvaluateVisibility(owner, &fresh));
}

// Visibility conditions as stored: dies-off flag, flags, downstream block,
// script text; a rule follows when flag bit 0 is set.
Bytes VisibilityBytes(uint32_t flags, const std::string& script, const Bytes& rule)
{
    Bytes out;
    // The flag is stored as the character '1', not as a byte of value 1.
    out.push_back('1');                    // mbDiesOff
    PutU32(out, flags);                    // mFlags
    // The tests leave mDownstreamVisCond alone, so 0 and -999 are the values a new object holds.
    Block(out, [](Bytes& b) {              // mDownstreamVisCond
        PutU32(b, 0);                      //   mNodeTypeFlags
        PutU32(b, static_cast<uint32_t>(-999)); // mMaxNumNodeEvals
    });
    Block(out, [&](Bytes& b) { Text(b, script); }); // mScriptVisCond
    // The rule's bytes follow directly, with no block around them; an empty rule argument adds
    // nothing.
    out.insert(out.end(), rule.begin(), rule.end());
    return out;
}

TEST_F(DlgConditionTest, VisibilityConditionsStoreTheirRuleOnlyWhenItHasContent)
{
    DlgVisibilityConditions conditions;
    conditions.mbDiesOff = true;
    conditions.mScriptVisCond = String("x");
    // This creates a rule without a name or conditions. Writing drops it and stores flag bit 0 as
    // clear, but must not delete it from the live object.
    conditions.GetOrCreateRule();
    MetaStream out;
    const Bytes written = DescriptionTable::Written(conditions, out);
    EXPECT_EQ(written, VisibilityBytes(0, "x", {})) << "an empty rule is left out";
    EXPECT_TRUE(conditions.HasRule()) << "the object keeps it";

    RuleData rule;
    rule.mName = "Lit";
    rule.mFlags = 5;
    rule.mConditions.mItems = {{"a", "Game Logic", {{"Lit", 1}}}};
    Bytes ruleBytes;
    PutRule(ruleBytes, rule);
    // Flags of 1 set bit 0, which tells the reader that a rule follows the script text.
    const Bytes withRule = VisibilityBytes(1, "x", ruleBytes);
    DlgVisibilityConditions read;
    MetaStream in;
    MetaTest::OpenRead(in, withRule);
    ASSERT_EQ(DescriptionTable::Serialize(read, in), eMetaOpSuccess);
    ASSERT_TRUE(read.HasRule());
    EXPECT_EQ(std::string(read.mpRule->mName.c_str()), "Lit");
    EXPECT_TRUE(read.mbDiesOff);
    MetaStream again;
    // Writing back has to set bit 0 again from the rule's content for the bytes to match.
    EXPECT_EQ(DescriptionTable::Written(read, again), withRule);

    // A copy has a rule of its own.
    DlgVisibilityConditions copy(read);
    ASSERT_TRUE(copy.HasRule());
    EXPECT_NE(copy.mpRule.get(), read.mpRule.get());
    // Deleting the copy's rule must leave the source's in place, which a shared pointer to one
    // rule would not.
    copy.DeleteRule();
    EXPECT_FALSE(copy.HasRule());
    EXPECT_TRUE(read.HasRule());
}

} // namespace
