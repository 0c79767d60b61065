// Subtitles: the callbacks a line's controller drives as it starts and stops
// showing, sequences over the lines of one chore, hidden and text-less lines,
// cutting a line short, and the id lookups.
#include "LanguageTestSupport.h"

#include "anim/PlaybackController.h"
#include "lang/LanguageDatabase.h"
#include "lang/LanguageDescriptions.h"
#include "lang/Subtitle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One list for the whole test program, built on first use. It outlives each fixture, so SetUp has
// to empty it, or a test would compare against calls left by an earlier one.
std::vector<std::string>& Calls()
{
    static std::vector<std::string> sCalls;
    return sCalls;
}

// Notes "<kind> <id>" for each call.
class Recorder : public FunctionBase {
public:
    explicit Recorder(const char* kind) : mKind(kind) {}
    // Equality is identity, so two recorders of the same kind still count as different callbacks.
    bool IsEqual(const FunctionBase* other) const override { return other == this; }
    void Call(void* argument, MetaClassDescription*) override
    {
        std::string call = mKind;
        // The argument is read as a pointer to the subtitle's int32_t id, so a callback list that
        // passes anything else can't take a Recorder. For kind "create" and id 7 the entry is
        // "create 7", the form Id() builds for the comparison.
        Calls().push_back(call.append(" ").append(std::to_string(*static_cast<int32_t*>(argument))));
    }

private:
    std::string mKind;
};

// Gives each test a database of five records and a recorder on each of the four callback lists. A
// test makes lines with Line(), drives their controllers, lets Frame() run the periodic updates
// and then compares Calls() or the subtitle's state.
class SubtitleTest : public LangTest::Fixture {
protected:
    void SetUp() override
    {
        LangTest::Fixture::SetUp();
        Calls().clear();
        Subtitle::GetCreateCallbacks().Insert(nullptr, new Recorder("create"));
        Subtitle::GetDestroyCallbacks().Insert(nullptr, new Recorder("destroy"));
        Subtitle::GetBeginSequenceCallbacks().Insert(nullptr, new Recorder("begin"));
        Subtitle::GetEndSequenceCallbacks().Insert(nullptr, new Recorder("end"));
        auto* db = new LanguageDatabase();
        const struct {
            int32_t mID;
            const char* mText;
            uint32_t mFlags;
        } kRecords[] = {{1, "Hello.", 0}, {2, "Bye.", 0}, {3, "Psst.", LanguageRes::eHideSubtitles},
                        {4, "{wave}", 0}, {5, "Hm.", LanguageRes::eIsSilent}};
        // The record's key and its own id are the same number, and Line() names the record by it:
        // id 3 becomes "3.langres".
        for (const auto& r : kRecords) {
            LanguageResource& record = db->mLanguageResources[r.mID];
            record.SetID(r.mID);
            record.SetText(String(r.mText));
            record.SetFlags(r.mFlags);
        }
        // The database is cached under its name first, since the next call is given only that
        // name.
        mCache->AddCachedObject(String("english.langdb"), db);
        LanguageDatabase::SetGameLangDB(String("english.langdb"));
    }
    void TearDown() override
    {
        // Lines still playing (and their subtitles) would show in the next test.
        Subtitle::ClearCallbacks();
        // The callbacks are gone by now, so ending the lines below reaches no recorder. The
        // fixture's references have to go before DeleteUnreferenced runs, or its controllers would
        // still count as referenced.
        mOwners.clear();
        PlaybackController::KillAll();
        PlaybackController::DeleteUnreferenced();
        Subtitle::ResetSequence();
        LanguageDatabase::ReleaseGameLangDB();
        LangTest::Fixture::TearDown();
    }

    // A line's controller, holding its subtitle as a played line's does.
    Subtitle* Line(int32_t id, uint32_t flags = 0, const char* chore = "talk.chore")
    {
        Ptr<PlaybackController> controller(new PlaybackController());
        controller->SetLength(5.0f);
        auto* subtitle = new Subtitle();
        subtitle->mFlags = flags;
        subtitle->mChoreName = String(chore);
        subtitle->SetLanguageResource(controller.Get(), Handle<LanguageResource>(String(id) + ".langres"));
        controller->AddObjData(subtitle, Symbol("anon"));
        // The local Ptr ends with this function. This copy keeps the controller referenced, and
        // with it the subtitle whose raw pointer is returned, until TearDown.
        mOwners.push_back(controller);
        return subtitle;
    }

    static void Frame() { Periodic::UpdateAll(); }
    static std::string Id(const char* kind, const Subtitle* s)
    {
        std::string id = kind;
        return id.append(" ").append(std::to_string(s->GetID()));
    }

    std::vector<Ptr<PlaybackController>> mOwners;
};

TEST_F(SubtitleTest, TwoLinesOfAChoreShowInTurnAsOneSequence)
{
    Subtitle* first = Line(1, Subtitle::eBeginsSequence);
    Subtitle* second = Line(2, Subtitle::eEndsSequence);
    EXPECT_NE(first->GetID(), second->GetID());
    Frame();
    EXPECT_TRUE(Calls().empty()) << "nothing shows before it plays";

    first->GetController()->Play();
    Frame();
    // A second frame with the line still playing: the expected list has a single "create" for it,
    // so showing on must not call again.
    Frame();
    // A killed line's subtitle loses its controller, as the last check shows, so the controller is
    // held here rather than asked for again.
    Ptr<PlaybackController> secondController = second->GetController();
    first->GetController()->Kill();
    // No frame runs between the kill and this start, yet the first line's "destroy" must still
    // come before the second one's "create".
    secondController->Play();
    Frame();
    secondController->Kill();
    Frame();
    // "begin" comes once, ahead of the first "create", and "end" once, after the last "destroy".
    // The first line's end closes nothing, because only the second carries eEndsSequence.
    EXPECT_EQ(Calls(), std::vector<std::string>({Id("begin", first), Id("create", first), Id("destroy", first),
                                                 Id("create", second), Id("destroy", second), Id("end", second)}));
    // Detached, still findable by id until its controller goes.
    EXPECT_EQ(Subtitle::FindByID(first->GetID()), first);
    EXPECT_FALSE(first->GetController());
}

TEST_F(SubtitleTest, HiddenAndTextlessLinesRunNoCallbacks)
{
    // Both sequence flags are set so that a hidden line is shown to hold back "begin" and "end"
    // too, not just "create" and "destroy".
    Subtitle* hidden = Line(3, Subtitle::eBeginsSequence | Subtitle::eEndsSequence);
    Subtitle* braced = Line(4);
    Subtitle* silent = Line(5);
    for (Subtitle* s : {hidden, braced, silent})
        s->GetController()->Play();
    Frame();
    for (Subtitle* s : {hidden, braced, silent})
        s->GetController()->Stop();
    Frame();
    EXPECT_TRUE(Calls().empty());
    EXPECT_TRUE(hidden->IsHidden());
    // The text "{wave}" is nothing but a braced part, which doesn't count as text to show.
    EXPECT_FALSE(braced->HasText());
    EXPECT_TRUE(silent->IsHidden());

    // A silent line shows under a timed-text root.
    silent->GetController()->mFlags |= ePlaybackTimedText;
    // This controller has no parent, so the flag set on it is the root's. The answer changes at
    // once, without playing the line again.
    EXPECT_FALSE(silent->IsHidden());
}

TEST_F(SubtitleTest, AdvancingMovesTheRootPastTheLinesEnd)
{
    Ptr<PlaybackController> root(new PlaybackController());
    root->SetLength(20.0f);
    Subtitle* line = Line(1);
    Subtitle* later = Line(2);
    PlaybackController* controller = line->GetController().Get();
    controller->SetParent(root);
    controller->Play();
    root->Play();
    root->SetTime(10.0f);
    // With a length of 5, this line has 3 left, while the later one, put at 1 below, has 4 left.
    controller->mTime = 2.0f;
    later->GetController()->Play();
    later->GetController()->mTime = 1.0f;
    Frame();

    // The line with the least time left is the one asked.
    Subtitle::AdvanceCurrent();
    Frame();
    // The root stood at 10 and moves on by the 3 the line had left (5 - 2), which gives 13.
    EXPECT_FLOAT_EQ(root->mTime, 13.0f);
    EXPECT_NE(root->mFlags & ePlaybackTimeJumped, 0u);
    EXPECT_NE(controller->mFlags & ePlaybackAdvancedByText, 0u);
    EXPECT_EQ(later->GetController()->mFlags & ePlaybackAdvancedByText, 0u);

    // Both show until the root stops, the first made found first; then only
    // the later one does.
    EXPECT_EQ(Subtitle::FindActive(-1), line);
    // The first line's own controller is not stopped, but stopping its root is enough to end its
    // showing. The later line has no parent and goes on.
    root->Stop();
    EXPECT_EQ(Subtitle::FindActive(-1), later);
}

TEST_F(SubtitleTest, TheListKeepsTheOrderOfMakingForLookupsAndTies)
{
    Subtitle* first = Line(1);
    Subtitle* second = Line(2);
    // Record 5 is silent, so the list is shown to hold a hidden line as well, in its turn.
    Subtitle* third = Line(5);
    for (Subtitle* s : {first, second, third}) {
        s->GetController()->Play();
        // Each line now has 4 of its 5 left, so only the list order can decide between them.
        s->GetController()->mTime = 1.0f;
    }
    Frame();
    std::vector<const Subtitle*> order;
    for (const Subtitle* s = Subtitle::GetList().GetHead(); s != nullptr; s = Subtitle::GetList().GetNext(s))
        order.push_back(s);
    // An exact match also needs the list to be free of other tests' subtitles, which is why
    // TearDown deletes the controllers.
    EXPECT_EQ(order, (std::vector<const Subtitle*>{first, second, third}));
    EXPECT_EQ(Subtitle::FindActive(-1), first);

    // Equal time left: the earliest in the list is cut short.
    Subtitle::AdvanceCurrent();
    Frame();
    EXPECT_NE(first->GetController()->mFlags & ePlaybackAdvancedByText, 0u);
    EXPECT_EQ(second->GetController()->mFlags & ePlaybackAdvancedByText, 0u);
    EXPECT_EQ(third->GetController()->mFlags & ePlaybackAdvancedByText, 0u);
}

TEST_F(SubtitleTest, ADialogInstanceOnTheControllerTagsTheSubtitle)
{
    Ptr<PlaybackController> controller(new PlaybackController());
    auto* owner = new DialogInstanceID();
    owner->mID = 42;
    // Line() would make a controller without this data, so the steps are written out here, with
    // the instance attached before the subtitle is given the controller.
    controller->AddObjData(owner, Symbol("dialog_instance"));
    auto* subtitle = new Subtitle();
    subtitle->SetLanguageResource(controller.Get(), Handle<LanguageResource>(String("1.langres")));
    controller->AddObjData(subtitle, Symbol("anon"));
    mOwners.push_back(controller);
    EXPECT_EQ(subtitle->GetDlgInstanceID(), 42);
    // Without a dialog instance on its controller, a subtitle reports -1.
    EXPECT_EQ(Line(2)->GetDlgInstanceID(), -1);
}

} // namespace
