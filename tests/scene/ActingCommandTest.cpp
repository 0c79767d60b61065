// Stage directions of dialog lines: command texts parsed into contexts
// (actor, look or act, kind, named parameters), stops given their targets
// from the commands before them, and a line's commands kept in order.
#include "SceneTestSupport.h"
#include "support/GamePrefs.h"

#include "anim/ActorAgentMapper.h"
#include "anim/StyleGuide.h"
#include "anim/ActingCommandSequence.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <string>

namespace {

using Context = ActingCommandSequence::Context;
using Params = std::map<std::string, std::string>;


// Select takes its filters by pointer, so the expected values are kept as int32_t constants with
// an address to pass, as in &kLook and &kPlain. The order test also depends on their numbers: it
// spells act, look and none as 0, 1 and 3.
constexpr int32_t kNone = ActingCommandSequence::eTargetNone;
constexpr int32_t kLook = ActingCommandSequence::eTargetLook;
constexpr int32_t kAct = ActingCommandSequence::eTargetAct;
constexpr int32_t kPlain = ActingCommandSequence::eCommandPlain;
constexpr int32_t kStop = ActingCommandSequence::eCommandStop;
constexpr int32_t kPause = ActingCommandSequence::eCommandPause;
constexpr int32_t kSilent = ActingCommandSequence::eCommandSilent;
constexpr int32_t kAlias = ActingCommandSequence::eCommandAlias;

// Copies the parameters into a std::map of plain strings, so a whole set compares with one
// EXPECT_EQ, whatever order the context stores it in. The comparison is exact: an extra parameter
// fails a case just as a missing one does.
Params ParamsOf(const Context& context)
{
    Params out;
    for (const auto& [key, value] : context.mParameters)
        out[key.c_str()] = value.c_str();
    return out;
}

// Gives each test one mapped actor with a style guide (BOB), a Narrator that has a guide but no
// actor mapping, and a scene whose agents can be looked at.
class ActingCommandTest : public SceneTest::Fixture {
protected:
    void SetUp() override
    {
        // The base set-up has to run first, since everything below works on mCache.
        SceneTest::Fixture::SetUp();
        mpPrefs = GamePrefs::Install(*mCache);
        // Twin is both an actor and an agent: the actor wins.
        GamePrefs::AddActorMap(*mCache, *mpPrefs, {{"BOB", "Bobby"}, {"Twin", "Twin"}});

        // The guide's file name ties it to an actor: "angry" and "glad" resolve for Narrator,
        // while "grumpy" sits in BOB's guide alone. That is why "bob grumpy" parses and "grumpy"
        // spoken by Narrator does not.
        auto* guide = new StyleGuide();
        guide->AddPaletteClass(true)->mName = "Angry";
        ActingPaletteClass* happy = guide->AddPaletteClass(true);
        happy->mName = "Happy";
        // The alternate name only serves for matching; "act slightly glad" yields the class name
        // "Happy".
        happy->mAlternateNames.Add(String("glad"));
        mCache->AddCachedObject<StyleGuide>("Narrator.style", guide);
        auto* bobGuide = new StyleGuide();
        bobGuide->AddPaletteClass(true)->mName = "Grumpy";
        mCache->AddCachedObject<StyleGuide>("BOB.style", bobGuide);

        mpScene = MakeScene("yard.scene");
        // One name with a blank, one shared with an actor and one that is only a digit, so target
        // lookup is tried on each awkward form.
        for (const char* name : {"Guard Captain", "Twin", "7"})
            mAgents.push_back(Agent::Create(name, mpScene));
    }
    void TearDown() override
    {
        // Agents are deleted while their scene and the cache are still there, so this has to stay
        // ahead of the base tear-down.
        for (Ptr<Agent>& agent : mAgents)
            Agent::Delete(agent);
        mAgents.clear();
        // The hook is reached through a static accessor and would outlast this fixture, so it is
        // cleared before the next test can call through it.
        ObjCacheMgr::GetHooks().mpGetPreferencesRecord = nullptr;
        SceneTest::Fixture::TearDown();
    }

    PropertySet* mpPrefs = nullptr;
    Scene* mpScene = nullptr;
    std::vector<Ptr<Agent>> mAgents;
};

TEST_F(ActingCommandTest, CommandTextsParseIntoTheirContexts)
{
    // Each row holds the full state expected after parsing, also for texts that fail. A failed
    // parse keeps what it recognised so far: "look" returns false with the target already set to
    // look, and "very" returns false with natlangmod stored.
    const struct {
        const char* mText;
        bool mbParsed;
        int32_t mTarget;
        int32_t mCommand;
        Params mParams;
        // The actor expected in the context. It stays the "Narrator" passed to Parse unless the
        // text opens with another actor's name, which then appears in upper case: "bob grumpy"
        // gives "BOB".
        const char* mActor;
    } kCases[] = {
        // Looking: prepositions optional, "cam" only as written.
        {"look at cam", true, kLook, kPlain, {{"looktarget", "cam"}}, "Narrator"},
        {"look cam", true, kLook, kPlain, {{"looktarget", "cam"}}, "Narrator"},
        {"LOOK At cam", true, kLook, kPlain, {{"looktarget", "cam"}}, "Narrator"},
        {"looking towards cam", true, kLook, kPlain, {{"looktarget", "cam"}}, "Narrator"},
        {"look at CAM", false, kLook, kPlain, {}, "Narrator"},
        {"look", false, kLook, kPlain, {}, "Narrator"},
        {"look at", false, kLook, kPlain, {}, "Narrator"},
        {"look quickly at cam", true, kLook, kPlain, {{"looktarget", "cam"}}, "Narrator"},
        {"look at cam now", true, kLook, kPlain, {{"looktarget", "cam"}}, "Narrator"},
        // Names with blanks, whatever the separators.
        {"look at Guard Captain", true, kLook, kPlain, {{"looktarget", "Guard Captain"}}, "Narrator"},
        {"look, at,Guard,,Captain", true, kLook, kPlain, {{"looktarget", "Guard Captain"}}, "Narrator"},
        // Actors: named first they take the command; as targets upper-cased.
        {"bob look at cam", true, kLook, kPlain, {{"looktarget", "cam"}}, "BOB"},
        {"look at bob", true, kLook, kPlain, {{"looktarget", "BOB"}}, "Narrator"},
        {"look at Twin", true, kLook, kPlain, {{"looktarget", "TWIN"}}, "Narrator"},
        {"look at 7", true, kLook, kPlain, {{"looktarget", "7"}}, "Narrator"},
        // Acting: classes of the actor's guide, by name or alternate name.
        {"very angry", true, kAct, kPlain, {{"natlangmod", "very"}, {"palclass", "Angry"}}, "Narrator"},
        {"VERY angry", true, kAct, kPlain, {{"natlangmod", "very"}, {"palclass", "Angry"}}, "Narrator"},
        {"angry", true, kAct, kPlain, {{"palclass", "Angry"}}, "Narrator"},
        {"act slightly glad", true, kAct, kPlain, {{"natlangmod", "slightly"}, {"palclass", "Happy"}}, "Narrator"},
        {"bob grumpy", true, kAct, kPlain, {{"palclass", "Grumpy"}}, "BOB"},
        {"grumpy", false, kNone, kPlain, {}, "Narrator"},
        {"act", false, kAct, kPlain, {}, "Narrator"},
        {"very", false, kNone, kPlain, {{"natlangmod", "very"}}, "Narrator"},
        // Stops.
        {"stop", true, kNone, kStop, {}, "Narrator"},
        {"stop look", true, kLook, kStop, {}, "Narrator"},
        {"stop act", true, kAct, kStop, {}, "Narrator"},
        {"stop look at cam", true, kLook, kStop, {{"looktarget", "cam"}}, "Narrator"},
        {"stop angry", true, kAct, kStop, {{"palclass", "Angry"}}, "Narrator"},
        // Pauses, silences, aliases; numbers in the "C" form.
        {"pause", true, kNone, kPause, {}, "Narrator"},
        {"pause 2", true, kNone, kPause, {{"pausetime", "2"}}, "Narrator"},
        {"pause 1.5", true, kNone, kPause, {{"pausetime", "1.5"}}, "Narrator"},
        {"pause 0.00", true, kNone, kPause, {}, "Narrator"},
        {"pause 0", true, kNone, kPause, {{"pausetime", "0"}}, "Narrator"},
        {"pause 1e-7", true, kNone, kPause, {}, "Narrator"},
        {"pause 1,5", true, kNone, kPause, {{"pausetime", "1"}}, "Narrator"},
        {"pause 3x", true, kNone, kPause, {{"pausetime", "3x"}}, "Narrator"},
        {"pause 1e300", true, kNone, kPause, {{"pausetime", "1e300"}}, "Narrator"},
        {"pause nan", true, kNone, kPause, {}, "Narrator"},
        {"Pause 2", false, kNone, kPlain, {}, "Narrator"},
        {"immediately", true, kNone, kPause, {{"pausetime", "0"}}, "Narrator"},
        {"s 3.5", true, kNone, kSilent, {{"linelength", "3.5"}}, "Narrator"},
        {"silent 3.5", true, kNone, kSilent, {{"linelength", "3.5"}}, "Narrator"},
        {"alias 12", true, kNone, kAlias, {{"aliasid", "12"}}, "Narrator"},
        {"alias", false, kNone, kAlias, {}, "Narrator"},
        // Malformed or unknown.
        {"", false, kNone, kPlain, {}, "Narrator"},
        {"   ,, ", false, kNone, kPlain, {}, "Narrator"},
        {"dance wildly", false, kNone, kPlain, {}, "Narrator"},
        {"{look at cam}", false, kNone, kPlain, {}, "Narrator"},
        {"look\tat cam", false, kNone, kPlain, {}, "Narrator"},
    };
    for (const auto& c : kCases) {
        // Adds the command text to any failure message, since all rows share the same check lines.
        SCOPED_TRACE(c.mText);
        // A new context for each row, so parameters left by one text cannot satisfy the next.
        Context context;
        EXPECT_EQ(context.Parse(String(c.mText), String("Narrator")), c.mbParsed);
        // The stored flag has to agree with the return value, because code that parses through the
        // constructor has only the flag to look at.
        EXPECT_EQ(context.mbParsed, c.mbParsed);
        EXPECT_EQ(context.mTarget, c.mTarget);
        EXPECT_EQ(context.mCommand, c.mCommand);
        EXPECT_EQ(ParamsOf(context), c.mParams);
        EXPECT_EQ(std::string(context.mActorName.c_str()), c.mActor);
    }
}

TEST_F(ActingCommandTest, ParametersReadAsNumbersInTheCForm)
{
    Context pause(String("pause 1.25"), String("Narrator"));
    float seconds = -1.0f;
    EXPECT_TRUE(pause.FindFloat("pausetime", &seconds));
    EXPECT_FLOAT_EQ(seconds, 1.25f);
    int32_t whole = -1;
    EXPECT_TRUE(pause.FindInt("pausetime", &whole));
    // Reading "1.25" as an integer succeeds and drops the fraction, giving 1.
    EXPECT_EQ(whole, 1);
    float untouched = 9.0f;
    // A missing parameter returns false and leaves the output alone, so a caller can load a
    // default beforehand; here 9 survives.
    EXPECT_FALSE(pause.FindFloat("linelength", &untouched));
    EXPECT_EQ(untouched, 9.0f);

    Context huge(String("pause -1e300"), String("Narrator"));
    EXPECT_TRUE(huge.FindFloat("pausetime", &seconds));
    // -1e300 lies far outside the range of float, about 3.4e38 either way. The read still counts
    // as found and gives negative infinity.
    EXPECT_EQ(seconds, -std::numeric_limits<float>::infinity());

    Context alias(String("alias 12"), String("Narrator"));
    uint32_t id = 0;
    EXPECT_TRUE(alias.FindUnsigned("aliasid", &id));
    EXPECT_EQ(id, 12u);
    String text;
    EXPECT_TRUE(alias.FindString("aliasid", &text));
    EXPECT_EQ(text, "12");
}

TEST_F(ActingCommandTest, TextsTooLongOrOddNeverOverrun)
{
    // Past 511 characters the text is cut: the target word is lost.
    std::string longText = "look at " + std::string(600, ' ') + "cam";
    // "cam" begins at offset 608, after 8 characters of "look at " and 600 blanks, so the cut
    // leaves a look without a target, which fails to parse.
    Context cut(String(longText.c_str()), String("Narrator"));
    EXPECT_FALSE(cut.mbParsed);
    std::string words;
    for (int i = 0; i < 200; ++i)
        words += "quickly ";
    // About 1600 characters holding 200 filler words. A single "quickly" is skipped in the parsing
    // table, but here the cut falls among the fillers and "cam" is never reached.
    words = "look at " + words + "cam";
    Context many(String(words.c_str()), String("Narrator"));
    EXPECT_FALSE(many.mbParsed);
    // Bytes above 0x7f are negative where char is signed. They have to pass as unknown words,
    // before and inside the command, without hiding the look.
    Context bytes(String("\xff\xfe look \x80 at cam"), String("Narrator"));
    EXPECT_TRUE(bytes.mbParsed);
}

TEST_F(ActingCommandTest, StopsTakeTheTargetOfTheCommandTheyEnd)
{
    // Builds a sequence from actor and text pairs, placing each command 0.1 after the one before
    // so that sorting keeps the listed order.
    auto sequence = [](std::initializer_list<std::pair<const char*, const char*>> commands) {
        ActingCommandSequence out;
        float position = 0.0f;
        for (const auto& [actor, text] : commands) {
            // Braces are needed here: with parentheses, String(text) and String(actor) would read
            // as parameter declarations and the line would declare a function.
            Context context{String(text), String(actor)};
            context.mLinePosition = position;
            position += 0.1f;
            out.InsertSorted(context);
        }
        // Runs once all commands are in, since a stop takes its target from the commands ahead of
        // it.
        out.ResolveStopTargets();
        return out;
    };
    // A bare stop takes the target of the nearest earlier plain command of the same actor,
    // compared without case. Other stops are passed over: after "look at cam" and "stop look" it
    // still finds the look, while "stop look" alone leaves it at none.
    const struct {
        ActingCommandSequence mSequence;
        int32_t mStopTarget;
    } kCases[] = {
        {sequence({{"Narrator", "look at cam"}, {"Narrator", "stop"}}), kLook},
        {sequence({{"Narrator", "angry"}, {"narrator", "stop"}}), kAct},
        {sequence({{"Other", "look at cam"}, {"Narrator", "stop"}}), kNone},
        {sequence({{"Narrator", "angry"}, {"Narrator", "look at cam"}, {"Narrator", "stop"}}), kLook},
        {sequence({{"Narrator", "look at cam"}, {"Narrator", "stop look"}, {"Narrator", "stop"}}), kLook},
        {sequence({{"Narrator", "stop look"}, {"Narrator", "stop"}}), kNone},
        {sequence({{"Narrator", "stop"}}), kNone},
    };
    for (const auto& c : kCases) {
        const ActingCommandSequence& s = c.mSequence;
        // The stop is the last command in every row, hence the last index; an empty row would
        // index -1.
        EXPECT_EQ(s.mContexts[s.mContexts.GetSize() - 1].mTarget, c.mStopTarget);
    }

    Context stopAngry(String("stop angry"), String("Narrator"));
    Context veryAngry(String("very angry"), String("Narrator"));
    Context calm(String("happy"), String("Narrator"));
    // The match works from either side and needs one stop and one plain command. The stop's
    // parameters, palclass Angry, are all found in "very angry"; the extra natlangmod does not
    // matter.
    EXPECT_TRUE(stopAngry.MatchesStop(veryAngry));
    EXPECT_TRUE(veryAngry.MatchesStop(stopAngry));
    EXPECT_FALSE(stopAngry.MatchesStop(calm));
    EXPECT_FALSE(veryAngry.MatchesStop(calm)) << "two plain commands";
    // An empty parameter set is contained in any other.
    EXPECT_TRUE(Context().ParametersContainedIn(calm));
}

TEST_F(ActingCommandTest, ALineKeepsItsCommandsInOrderAndSelectsThem)
{
    ActingCommandSequence line;
    const struct {
        const char* mText;
        const char* mActor;
        float mPosition;
    } kCommands[] = {
        {"look at cam", "Narrator", 0.5f}, {"angry", "Narrator", 0.1f}, {"pause 1", "Narrator", 0.5f},
        {"bob look at cam", "Narrator", 0.9f}, {"stop", "Narrator", 0.0f},
    };
    for (const auto& c : kCommands) {
        Context context(String(c.mText), String(c.mActor));
        // The position is set before inserting, because InsertSorted places the command by it.
        context.mLinePosition = c.mPosition;
        Context* stored = line.InsertSorted(context);
        // An ASSERT, since the next line reads through the pointer.
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(stored->mLinePosition, c.mPosition);
    }
    std::vector<std::string> order;
    for (const Context& context : line.mContexts)
        order.push_back(std::to_string(context.mTarget) + "/" + std::to_string(context.mCommand));
    // Entries are target/command, from position 0.0 to 0.9. The look and the pause share 0.5 and
    // keep the order they were inserted in, so "1/0" comes before "3/2".
    EXPECT_EQ(order, (std::vector<std::string>{"3/1", "0/0", "1/0", "3/2", "1/0"}));

    ActingCommandSequence looks;
    // A null filter accepts everything, so this finds the looks of both Narrator and BOB.
    line.Select(looks, &kLook, nullptr, nullptr);
    EXPECT_EQ(looks.mContexts.GetSize(), 2);
    const String narrator("NARRATOR");
    // Select replaces the earlier contents of its output: one entry remains, not three. The actor
    // name matches without regard to case.
    line.Select(looks, &kLook, &kPlain, &narrator);
    ASSERT_EQ(looks.mContexts.GetSize(), 1);
    EXPECT_EQ(looks.mContexts[0].mLinePosition, 0.5f);
    line.Select(looks, nullptr, nullptr, nullptr);
    EXPECT_EQ(looks.mContexts.GetSize(), 5);
}

} // namespace
