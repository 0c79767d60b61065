// An exchange's generated chore: which agents speak which lines, when each
// line's track starts (pause commands before and after lines, the random
// pause otherwise), the tracks' keys, the chore's length, the agents' actor
// bindings and the messages of actors without an agent or a style guide.
#include "anim/ActingOverridablePropOwner.h"
#include "anim/ActorAgentMapper.h"
#include "anim/Chore.h"
#include "anim/KeyframedValue.h"
#include "anim/StyleGuide.h"
#include "core/CRandom.h"
#include "dialog/RuleTestSupport.h"
#include "dialog/classic/DialogResource.h"
#include "lang/LanguageDatabase.h"
#include "lang/LanguageDescriptions.h"
#include "lang/LanguageResource.h"
#include "meta/ObjCacheMgr.h"
#include "meta/PropertySet.h"
#include "support/ConsoleCapture.h"
#include "support/GamePrefs.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {


// One line to be spoken. The text may carry inline commands such as {pause 0.5}, and both pointers
// are expected to refer to string literals, since nothing here copies or frees them.
struct LineSpec {
    const char* mpPrefix;
    const char* mpText;
};

// One expected track: its line's place in the case's lines and where it
// starts, given as the seconds before it beyond the previous line's end.
struct TrackSpec {
    int mLine;
    const char* mpAgent;
    // Zero is a real value meaning no gap, so only a negative number can ask for the random one.
    float mGapBefore; // negative: the random pause
};

// Collects (time, value) pairs from the track's float curves of the given name, in stored order.
// Values of other types fail the cast and are skipped. An empty result means either no such curve
// or a curve without samples.
std::vector<std::pair<float, float>> Keys(const ChoreResource& track, const char* name)
{
    std::vector<std::pair<float, float>> keys;
    for (int i = 0; i < track.mControlAnimation.mValues.GetSize(); ++i) {
        auto* curve = dynamic_cast<KeyframedValue<float>*>(track.mControlAnimation.mValues[i].Get());
        if (curve == nullptr || curve->mName != Symbol(name))
            continue;
        for (int k = 0; k < curve->mSamples.GetSize(); ++k)
            keys.emplace_back(curve->mSamples[k].mTime, curve->mSamples[k].mValue);
    }
    return keys;
}

// Sets up global state (preferences, object cache, random seed, language database) around one
// cached chore that the tests' exchanges share. A test calls MakeExchange, generates, then
// inspects mpChore directly.
class ExchangeChoreTest : public RuleTest::Fixture {
protected:
    void SetUp() override
    {
        RuleTest::Fixture::SetUp();
        mpPrefs = GamePrefs::Install(*ObjCacheMgr::Get());
        // Bob and Rob share the agent Bobby on purpose, which provokes the second-actor warning.
        // ZED is left out of the map so that the fallback to the actor's own name can be tested.
        ActorAgentMapper* mapper =
            GamePrefs::AddActorMap(*ObjCacheMgr::Get(), *mpPrefs, {{"ada", "Ada"}, {"bob", "Bobby"}, {"rob", "Bobby"}});
        mapper->mActionActors.insert(String("SFX"));
        // Only Ada has a style guide.
        ObjCacheMgr::Get()->AddCachedObject<StyleGuide>("ada.style", new StyleGuide());
        mpChore = new Chore();
        mpChore->mName = "talk.chore";
        // The cache name must match the one MakeExchange puts in the exchange's handle, because
        // generation reaches the chore only through that handle.
        ObjCacheMgr::Get()->AddCachedObject<Chore>("talk.chore", mpChore);
        CRandom::Srand(11);
    }
    void TearDown() override
    {
        LanguageDatabase::ReleaseGameLangDB();
        // The hooks outlive a single test, so this one is set back to null before the base fixture
        // tears down.
        ObjCacheMgr::GetHooks().mpGetPreferencesRecord = nullptr;
        RuleTest::Fixture::TearDown();
    }

    // The lines in a game database of their own and one exchange of them.
    DialogExchange* MakeExchange(const std::vector<LineSpec>& lines)
    {
        auto* db = new LanguageDatabase();
        for (size_t i = 0; i < lines.size(); ++i) {
            // IDs are the index plus one, so the first line is record 1. LineLength and the
            // expected resource names rely on the same offset.
            LanguageResource& record = db->mLanguageResources[int(i) + 1];
            record.SetID(int(i) + 1);
            record.SetPrefix(String(lines[i].mpPrefix));
            record.SetText(String(lines[i].mpText));
        }
        // The counter gives every call a fresh cache name: the seven rows of the first test use
        // db1.langdb to db7.langdb, so no row can pick up an earlier row's text.
        const String dbName = String("db") + String(int(++mDatabases)) + ".langdb";
        ObjCacheMgr::Get()->AddCachedObject(dbName, db);
        // The database has to be current before the proxies below refresh, since they look their
        // records up by ID in it.
        LanguageDatabase::SetGameLangDB(dbName);
        // This destroys the resource of the previous call, so treat an exchange returned earlier
        // as dead once MakeExchange runs again.
        mResource = std::make_unique<DialogResource>();
        DialogExchange* exchange = mResource->NewSoloItem()->AddExchange();
        for (size_t i = 0; i < lines.size(); ++i) {
            // The line keeps its record's prefix, as a stored line does.
            LanguageResourceProxy& proxy = exchange->AddLine()->mLangResProxy;
            proxy.mLangID = int(i) + 1;
            proxy.RefreshFromDB();
        }
        // Successive exchanges write to the same chore, so generation must clear the earlier
        // tracks; otherwise the track counts would grow from row to row.
        exchange->mhChore = Handle<Chore>(String("talk.chore"));
        return exchange;
    }

    // Takes a zero-based line index and reads the current game database, so the answer holds only
    // for the lines of the latest MakeExchange call.
    float LineLength(int line) const
    {
        LanguageDatabase* db = LanguageDatabase::GetGameLangDB().Get();
        return db->mLanguageResources[line + 1].GetLength();
    }

    PropertySet* mpPrefs = nullptr;
    Chore* mpChore = nullptr;
    std::unique_ptr<DialogResource> mResource;
    int mDatabases = 0;
};

TEST_F(ExchangeChoreTest, LinesFollowEachOtherWithTheirPauses)
{
    const struct {
        const char* mpWhat;
        std::vector<LineSpec> mLines;
        std::vector<TrackSpec> mTracks;
    } kCases[] = {
        {"no pause commands: a random pause before every line but the first",
         {{"ADA", "Good morning."}, {"BOB", "Morning."}, {"ADA", "Nice day."}},
         {{0, "Ada", 0.0f}, {1, "Bobby", -1.0f}, {2, "Ada", -1.0f}}},
        {"a pause at the start of a line waits before it",
         {{"ADA", "Good morning."}, {"BOB", "{pause 0.5} Morning."}},
         {{0, "Ada", 0.0f}, {1, "Bobby", 0.5f}}},
        {"a pause elsewhere waits after its line",
         {{"ADA", "Good morning. {pause 0.4}"}, {"BOB", "Morning."}},
         {{0, "Ada", 0.0f}, {1, "Bobby", 0.4f}}},
        {"a pause without its time waits the default length, the first line too",
         {{"ADA", "{pause} Good morning."}, {"BOB", "Morning."}},
         {{0, "Ada", 1.0f}, {1, "Bobby", -1.0f}}},
        {"a zero pause still keeps the random pause away, 0.011 s apart at least",
         {{"ADA", "Good morning. {pause 0}"}, {"BOB", "Morning."}},
         {{0, "Ada", 0.0f}, {1, "Bobby", 0.0f}}},
        {"pauses before and after add up; one after the last line does nothing",
         {{"ADA", "Hi. {pause 0.3}"}, {"BOB", "{pause 0.2} Hello. {pause 2}"}},
         {{0, "Ada", 0.0f}, {1, "Bobby", 0.5f}}},
        {"action actors are left out (the next line counts as the first); an unknown actor speaks through its own name",
         {{"SFX", "Thunder."}, {"ZED", "Who's there?"}, {"ada", "Only me."}},
         {{1, "zed", 0.0f}, {2, "Ada", -1.0f}}},
    };
    for (const auto& row : kCases) {
        SCOPED_TRACE(row.mpWhat);
        // The same seed is set again after generation so that the test can replay the draws. This
        // works only while generation takes one draw per random pause, in track order, and
        // building the exchange takes none.
        CRandom::Srand(5);
        DialogExchange* exchange = MakeExchange(row.mLines);
        ConsoleCaptureBase console;
        exchange->GenerateChoreContents(Ptr<PropertySet>(), nullptr);

        CRandom::Srand(5);
        // Fatal on a mismatch, because the loop below indexes the chore's resources by track
        // number.
        ASSERT_EQ(mpChore->GetNumResources(), int(row.mTracks.size()));
        float end = 0.0f;
        for (size_t t = 0; t < row.mTracks.size(); ++t) {
            const TrackSpec& spec = row.mTracks[t];
            SCOPED_TRACE("track " + std::to_string(t));
            // A draw of 0 gives 0.25 s and a draw of 32767 gives 0.35 s. The generator is called
            // only for a negative gap, which keeps the replayed sequence aligned with the
            // generated one.
            const float gap = spec.mGapBefore >= 0.0f ? spec.mGapBefore
                                                      : 0.25f + 0.1f * float(CRandom::Rand()) / 32767.0f;
            const float start = end + gap;
            const float length = LineLength(spec.mLine);
            end = start + length;
            const ChoreResource& track = *mpChore->GetResource(int(t));
            EXPECT_EQ(track.mResName, String(int(spec.mLine) + 1) + ".langres");
            EXPECT_FLOAT_EQ(track.mResLength, length);
            ASSERT_EQ(track.mBlocks.GetSize(), 1);
            EXPECT_NEAR(track.mBlocks[0].mStartTime, start, 1e-5);
            EXPECT_NEAR(track.mBlocks[0].mEndTime, end, 1e-5);
            // Heard only in its turn, its clock at 0 until then.
            const auto contribution = Keys(track, "contribution");
            const auto time = Keys(track, "time");
            // The start time decides, not the track number: a first line opening with {pause}
            // starts at 1.0 and needs the extra leading key too. Of that key only its presence is
            // checked.
            if (start > 0.0f) {
                ASSERT_EQ(contribution.size(), 3u);
                EXPECT_NEAR(contribution[1].first, start, 1e-5);
                EXPECT_EQ(contribution[1].second, 1.0f);
                EXPECT_NEAR(contribution[2].first, end, 1e-5);
                EXPECT_EQ(contribution[2].second, 0.0f);
                ASSERT_EQ(time.size(), 3u);
                EXPECT_NEAR(time[1].first, start, 1e-5);
                EXPECT_EQ(time[1].second, 0.0f);
                EXPECT_NEAR(time[2].first, end, 1e-5);
                EXPECT_EQ(time[2].second, 1.0f);
            } else {
                // A line starting at 0 has nothing to hold back, so its contribution begins at 1
                // and no time keys are needed.
                ASSERT_EQ(contribution.size(), 2u);
                EXPECT_EQ(contribution[0].second, 1.0f);
                EXPECT_NEAR(contribution[1].first, end, 1e-5);
                EXPECT_TRUE(time.empty());
            }
            ChoreAgent* agent = mpChore->GetAgent(mpChore->FindAgent(String(spec.mpAgent)));
            ASSERT_NE(agent, nullptr);
            bool plays = false;
            // An agent lists the indices of the tracks it plays and may have several, as Ada does
            // with tracks 0 and 2 in the first row, so the whole list is searched.
            for (int r = 0; r < agent->GetNumResources(); ++r)
                plays = plays || agent->GetResourceIndex(r) == int(t);
            EXPECT_TRUE(plays) << spec.mpAgent << " plays the line";
            EXPECT_EQ(agent->mAABinding.mActorName, Symbol(String(row.mLines[size_t(spec.mLine)].mpPrefix)));
            // The binding's agent name is expected to be the chore's name, not the name of the
            // agent that holds it.
            EXPECT_EQ(agent->mAABinding.mAgentName, Symbol(String("talk.chore")));
        }
        // The length ends with the last track, so the closing {pause 2} adds nothing, while a
        // pause before the first line does count.
        EXPECT_NEAR(mpChore->mLength, end, 1e-5);
        // No such file exists on disk, so this message is the trace that a save was attempted.
        EXPECT_TRUE(console.Has("No file named \"talk.chore\"")) << "the chore is saved";
    }
}

TEST_F(ExchangeChoreTest, MessagesForMissingAgentsGuidesAndSecondActors)
{
    // Bob speaks twice with Rob in between, so one run shows a repeated lookup, a shared agent and
    // a return to the first actor.
    DialogExchange* exchange =
        MakeExchange({{"BOB", "One."}, {"ROB", "Two."}, {"BOB", "Three."}, {"ZED", "Four."}, {"ADA", "Five."}});
    ConsoleCaptureBase console;
    exchange->GenerateChoreContents(Ptr<PropertySet>(), nullptr);

    // A failed style-guide lookup is tried again for every line.
    EXPECT_EQ(console.Count("DialogExchange::GenerateChoreContents: Error, Unable to locate style guide for actor "
                            "bob."),
              2);
    EXPECT_EQ(console.Count("Unable to locate style guide for actor ada."), 0);
    EXPECT_EQ(console.Count("Warning: no actor to agent map set up for agent \"zed\""), 1);
    // Bob and Rob both speak through Bobby, who stays Bob's.
    const CapturedLine* twice = console.Find("is associated with more than one actor");
    ASSERT_NE(twice, nullptr);
    EXPECT_EQ(twice->mText, "Warning - In Chore \"talk.chore\", Chore agent \"Bobby\" is associated with more than "
                            "one actor: \"\" and \"ROB\".  Chore will use \"\".");
    EXPECT_EQ(twice->mChannel, "");
    EXPECT_EQ(console.Find("Unable to locate style guide for actor bob")->mChannel, "Dialog System");
    ChoreAgent* bobby = mpChore->GetAgent(mpChore->FindAgent(String("Bobby")));
    ASSERT_NE(bobby, nullptr);
    EXPECT_EQ(bobby->mAABinding.mActorName, Symbol(String("BOB")));
    // Lines one, two and three all land on Bobby, Rob's included: the warning does not drop the
    // second actor's line.
    EXPECT_EQ(bobby->GetNumResources(), 3);
}

TEST_F(ExchangeChoreTest, NothingToSpeakLeavesTheChoreEmptyAndUnsaved)
{
    // What an earlier generation left goes first.
    mpChore->AddAgent()->mAgentName = "Old";
    mpChore->AddResource()->mResName = "9.langres";
    // The empty list meets the leftovers added above, and the second list then checks that both
    // spellings of the action actor are skipped.
    for (const std::vector<LineSpec>& lines : {std::vector<LineSpec>{}, {{"SFX", "Crash."}, {"sfx", "Bang."}}}) {
        DialogExchange* exchange = MakeExchange(lines);
        ConsoleCaptureBase console;
        exchange->GenerateChoreContents(Ptr<PropertySet>(), nullptr);
        EXPECT_EQ(mpChore->GetNumResources(), 0);
        EXPECT_EQ(mpChore->GetNumAgents(), 0);
        // A save attempt would name the chore on the console, as the first test shows, so the
        // missing name proves that none was made.
        EXPECT_FALSE(console.Has("talk.chore")) << "not saved";
    }
}

TEST_F(ExchangeChoreTest, WithoutAChoreNothingIsGenerated)
{
    DialogExchange* exchange = MakeExchange({{"ADA", "Hello."}});
    // Replaces the valid handle from MakeExchange with a name that was never cached, so the handle
    // has no chore behind it.
    exchange->mhChore = Handle<Chore>(String("missing.chore"));
    ConsoleCaptureBase console;
    exchange->GenerateChoreContents(Ptr<PropertySet>(), nullptr);
    const CapturedLine* error = console.Find("GenerateChore called");
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->mText,
              "DialogExchange::GenerateChoreContentsError, GenerateChore called with invalid chore handle");
    EXPECT_EQ(error->mChannel, "Dialog System");
}

} // namespace
