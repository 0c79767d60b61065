// Cursors: the table, positions with and without a forced aspect ratio's
// viewport corner, the look from property sets, rolling on and off rollover
// agents (script functions or "Rollover Cursor Props"), deleted agents, and
// the overlay that rolls and draws every shown cursor.
#include "SelectableTestSupport.h"
#include "render/Z4TextureDescriptions.h"
#include "scene/Cursor.h"

namespace {

using SelectableTest::sDefined;

// Stands in for the window, the pointing device and the drawing layer, so the cursor code can run
// without a screen. The fixture's hooks read mbExists, mDevice and mpUnder, and append to mMoves
// and mDraws; a test steers the cursors through the first three and checks them through the last
// two. Rollover calls are checked apart from this, through the text that Calls() returns.
struct FakeWindow {
    bool mbExists = true;
    Cursor::Point mDevice{0, 0};
    std::vector<std::string> mMoves;
    Agent* mpUnder = nullptr;
    std::vector<std::string> mDraws;
};
// At file scope because the hooks are lambdas without captures and can only reach static state.
// SetUp replaces it with a fresh one, so no test sees another's moves or draws.
FakeWindow sWindow;

class CursorTest : public SelectableTest::Fixture {
protected:
    void AddModuleSets() override
    {
        Fixture::AddModuleSets();
        mCursorModule = CacheProps("module_cursor.prop");
        // Fills the set that looks fall back on when it is their parent; it must exist before a
        // test adds it as a parent or writes keys to it.
        Cursor::CreateModuleProps(*mCursorModule.Get());
    }
    void SetUp() override
    {
        Fixture::SetUp();
        sWindow = FakeWindow();
        Cursor::Window& window = Cursor::GetWindow();
        window.mpExists = [] { return sWindow.mbExists; };
        window.mpGetDeviceCount = [] { return 1; };
        window.mpGetDeviceId = [](int32_t) { return 0; };
        window.mpGetDevicePos = [](int32_t) { return sWindow.mDevice; };
        // A move is recorded as "index:x,y", so cursor 0 sent to (40, 30) leaves "0:40,30".
        window.mpSetCursorPosition = [](int32_t index, int32_t x, int32_t y) {
            sWindow.mMoves.push_back(std::to_string(index) + ":" + std::to_string(x) + "," + std::to_string(y));
        };
        // A fixed 800 by 600 screen: (40, 30) becomes (40 / 800, 30 / 600) = (0.05, 0.05).
        window.mpScreenToNormalized = [](int32_t x, int32_t y, float& outX, float& outY) {
            outX = float(x) / 800.0f;
            outY = float(y) / 600.0f;
        };
        window.mpGetAgentAtScreenPos = [](int32_t, int32_t, bool) { return sWindow.mpUnder; };
        // The numbers are cut to whole ones to keep the expected text short; texture and colour
        // are dropped, so no test here can check them through mDraws.
        window.mpDrawQuad = [](Z4Texture*, float w, float h, float x, float y, float size, const Color&) {
            sWindow.mDraws.push_back(std::to_string(int(w)) + "x" + std::to_string(int(h)) + " at " +
                                     std::to_string(int(x)) + "," + std::to_string(int(y)) + " size " +
                                     std::to_string(int(size)));
        };
        // Comes after the hooks are set, so the first cursor already meets the fake window.
        Cursor::EnsureDefaultCursor();
        mCursor = Cursor::GetDefaultCursor();
        sDefined = {"On", "Off"};
    }
    void TearDown() override
    {
        Cursor::DeleteAll();
        // The hooks live in static state and would otherwise stay in place for later tests of the
        // same program.
        Cursor::GetWindow() = Cursor::Window();
        mCursorModule.Clear();
        Fixture::TearDown();
    }

    Cursor* mCursor = nullptr;
    Handle<PropertySet> mCursorModule;
};

TEST_F(CursorTest, TheTableStartsWithOneHiddenCursor)
{
    // SetUp has made the cursor already; the count of 1 shows that a second call adds nothing.
    Cursor::EnsureDefaultCursor();
    EXPECT_EQ(Cursor::GetCursorCount(), 1);
    EXPECT_TRUE(mCursor->IsHidden());
    EXPECT_TRUE(mCursor->IsEnabled());
    EXPECT_FLOAT_EQ(mCursor->GetSize(), 24.0f);
    EXPECT_EQ(mCursor->GetOffset(), Vector2(1.0f, 1.0f));
    Cursor* second = Cursor::AddCursor();
    EXPECT_EQ(second->GetIndex(), 1u);
    EXPECT_EQ(Cursor::GetCursor(1), second);
    // Indexes run from 0 to count - 1. With two cursors both -1 and 2 give null, and asking for
    // the position of a device that is not there gives a default point.
    EXPECT_EQ(Cursor::GetCursor(-1), nullptr);
    EXPECT_EQ(Cursor::GetCursor(2), nullptr);
    EXPECT_EQ(Cursor::GetCursorDevicePos(5), Cursor::Point());
}

TEST_F(CursorTest, PositionsCarryTheViewportCornerWhileTheAspectIsForced)
{
    mCursor->SetDevicePos(40, 30);
    EXPECT_EQ(sWindow.mMoves, (std::vector<std::string>{"0:40,30"}));
    mCursor->SetDevicePos(40, 30);
    EXPECT_EQ(sWindow.mMoves.size(), 1u) << "unchanged: nothing to do";
    EXPECT_EQ(mCursor->GetPos(), Vector2(0.05f, 0.05f));

    CameraTest::sDisplay.mbForced = true;
    CameraTest::sDisplay.mViewport = Rect(0, 76, 800, 525);
    // The stored position has the corner added, here 60 + 76 = 136 for y, while the comparison
    // uses the bare value asked for. The same call therefore never looks unchanged, and two calls
    // bring the moves from 1 to 3. GetDevicePos takes the corner off again and returns (50, 60).
    mCursor->SetDevicePos(50, 60);
    mCursor->SetDevicePos(50, 60);
    EXPECT_EQ(sWindow.mMoves.size(), 3u) << "the stored value includes the corner, so it moves again";
    EXPECT_EQ(mCursor->GetDevicePos(), (Cursor::Point{50, 60}));

    // The devices' positions reach enabled cursors only.
    sWindow.mDevice = Cursor::Point{100, 200};
    Cursor::UpdateFromDevices();
    EXPECT_EQ(mCursor->GetDevicePos(), (Cursor::Point{100, 200}));
    mCursor->SetEnabled(false);
    sWindow.mDevice = Cursor::Point{1, 2};
    Cursor::UpdateFromDevices();
    EXPECT_EQ(mCursor->GetDevicePos(), (Cursor::Point{100, 200}));
    // Without a window positions are stored, nothing else.
    sWindow.mbExists = false;
    // The normalized position is zero without a window, not 7 / 800. The count of moves is still
    // 3, which also shows that UpdateFromDevices never pushed a position back to the device.
    mCursor->SetDevicePos(7, 8);
    EXPECT_EQ(mCursor->GetDevicePos(), (Cursor::Point{7, 8}));
    EXPECT_EQ(mCursor->GetPos(), Vector2(0.0f, 0.0f));
    EXPECT_EQ(sWindow.mMoves.size(), 3u);
}

TEST_F(CursorTest, TheLookComesFromTheSetAndItsParents)
{
    Handle<PropertySet> look = CacheProps("look.prop");
    // The look sets only size, y offset and texture, so the other keys come from the parent. The x
    // offset proves it: a new cursor has 1, and the module set brings it to 0.
    look->AddParent(mCursorModule, false);
    SetSetKey(look, "Cursor Size", 48.0f);
    SetSetKey(look, "Cursor Offset Y", 3.0f);
    SetSetKey(look, "Cursor Texture", Handle<Z4Texture>(String("hand.d3dtx")));
    mCursor->SetFromProps(look);
    EXPECT_FLOAT_EQ(mCursor->GetSize(), 48.0f);
    EXPECT_EQ(mCursor->GetOffset(), Vector2(0.0f, 3.0f)) << "x from the module set";
    EXPECT_EQ(mCursor->GetColor(), Color(1.0f, 1.0f, 1.0f, 1.0f));
    EXPECT_EQ(mCursor->GetTexture().GetObjectName(), String("hand.d3dtx"));
    // A key of another type leaves the value; a missing texture clears it.
    look->ClearParents();
    look->RemoveKey(Symbol("Cursor Texture"));
    look->RemoveKey(Symbol("Cursor Size"));
    PropertySet::UpdateAll();
    // The key exists again but holds a string, so reading it as a float fails and the 48 from
    // before stays.
    SetSetKey(look, "Cursor Size", String("big"));
    // Reads the set last given to SetFromProps once more, here the changed look set.
    mCursor->ResetToModuleProps();
    EXPECT_FLOAT_EQ(mCursor->GetSize(), 48.0f);
    EXPECT_TRUE(mCursor->GetTexture().IsEmpty());
    look.Clear();
}

TEST_F(CursorTest, RollingOnAndOffCallsTheFunctionsWithTheAgent)
{
    Agent* sign = MakeAgent("Sign", mSign, Vector3());
    Agent* post = MakeAgent("Post", mSign, Vector3());
    Agent* rock = MakeAgent("Rock", mSelectableModule, Vector3());
    mCursor->SetRolledOnCallback("On");
    mCursor->SetRolledOffCallback("Off");
    // This agent's set does not derive from the rollover module, so the cursor neither remembers
    // it nor calls a function.
    mCursor->RollOn(rock);
    EXPECT_EQ(mCursor->GetRolledOverAgent(), nullptr) << "no rollover module";
    mCursor->RollOn(sign);
    EXPECT_EQ(Calls(), "On(Sign)");
    mCursor->RollOff();
    // The second call finds no agent rolled on and does nothing, so just one "Off" is logged.
    mCursor->RollOff();
    // Calls() hands out what was logged since it was last asked: the earlier "On(Sign)" is gone.
    EXPECT_EQ(Calls(), "Off(Sign)");

    // The overlay: roll off the first, then on the second; nothing again
    // while the agent stays.
    mCursor->SetHidden(false);
    sWindow.mpUnder = sign;
    Cursor::DrawCursors();
    Cursor::DrawCursors();
    sWindow.mpUnder = post;
    Cursor::DrawCursors();
    // With nothing under the cursor the next draw only rolls off, which gives the final
    // "Off(Post)".
    sWindow.mpUnder = nullptr;
    Cursor::DrawCursors();
    EXPECT_EQ(Calls(), "On(Sign) Off(Sign) On(Post) Off(Post)");
    // Forgotten without a call: the same agent rolls on again.
    sWindow.mpUnder = sign;
    Cursor::DrawCursors();
    Cursor::ResetRolloverStatus();
    Cursor::DrawCursors();
    EXPECT_EQ(Calls(), "On(Sign) On(Sign)");
    // A hidden cursor neither rolls nor draws.
    mCursor->SetHidden(true);
    // Sign is still rolled on, so a shown cursor would log "Off(Sign)" here; the empty log shows
    // that the hidden one was passed over.
    sWindow.mpUnder = nullptr;
    Cursor::DrawCursors();
    EXPECT_EQ(Calls(), "");
}

TEST_F(CursorTest, ADeletedAgentNeverReachesACallback)
{
    Agent* sign = MakeAgent("Sign", mSign, Vector3());
    mCursor->SetRolledOnCallback("On");
    mCursor->SetRolledOffCallback("Off");
    mCursor->SetHidden(false);
    sWindow.mpUnder = sign;
    Cursor::DrawCursors();
    EXPECT_EQ(Calls(), "On(Sign)");
    // The fake must stop returning the agent before it is deleted, or the next draw would get a
    // dangling pointer.
    sWindow.mpUnder = nullptr;
    mScene->DeleteAgent(sign);
    // Carries out the pending deletion, so the agent is really gone before the cursor is asked
    // about it.
    mScene->ProcessPendingDeletes();
    EXPECT_EQ(mCursor->GetRolledOverAgent(), nullptr);
    Cursor::DrawCursors();
    EXPECT_EQ(Calls(), "") << "the cursor is over nothing";
}

TEST_F(CursorTest, WithoutFunctionsTheRolloverSetsTheLook)
{
    Handle<PropertySet> hand = CacheProps("hand.prop");
    SetSetKey(hand, "Cursor Size", 64.0f);
    SetSetKey(mCursorModule, "Cursor Size", 32.0f);
    Agent* sign = MakeAgent("Sign", mSign, Vector3());
    Agent* bare = MakeAgent("Bare", mSign, Vector3());
    SetKey(sign, "Rollover Cursor Props", Handle<PropertySet>(hand));
    // Makes the module set the look that rolling off goes back to, with size 32.
    mCursor->SetFromProps(mCursorModule);
    mCursor->RollOn(bare);
    EXPECT_FLOAT_EQ(mCursor->GetSize(), 32.0f) << "an empty set leaves the look";
    mCursor->RollOff();
    mCursor->RollOn(sign);
    EXPECT_FLOAT_EQ(mCursor->GetSize(), 64.0f);
    mCursor->RollOff();
    EXPECT_FLOAT_EQ(mCursor->GetSize(), 32.0f);
    // A roll-on function keeps the look as it is.
    mCursor->SetRolledOnCallback("On");
    // The agent still names the hand set with size 64, but a roll-on function takes its place, so
    // the size stays 32.
    mCursor->RollOn(sign);
    EXPECT_FLOAT_EQ(mCursor->GetSize(), 32.0f);
    EXPECT_EQ(Calls(), "On(Sign)");
    hand.Clear();
}

TEST_F(CursorTest, TheOverlayDrawsFromTheBottomLeftWithCursorZerosPicture)
{
    mCursor->SetHidden(false);
    mCursor->SetSize(20.0f);
    mCursor->SetOffset(0.0f, 0.0f);
    mCursor->SetDevicePos(100, 50);
    Cursor::DrawCursors();
    EXPECT_TRUE(sWindow.mDraws.empty()) << "no picture: nothing drawn";
    // A loaded picture of cursor 0 serves a cursor without one.
    mCache->AddCachedObject<Z4Texture>("arrow.d3dtx", new Z4Texture());
    mCursor->SetTexture(Handle<Z4Texture>(String("arrow.d3dtx")));
    // Gets no texture of its own, so its draw depends on cursor 0's being loaded.
    Cursor* second = Cursor::AddCursor();
    second->SetHidden(false);
    second->SetSize(10.0f);
    second->SetOffset(2.0f, 3.0f);
    // Outside the screen on both axes. After clamping to (800, 0) the offset is added: x = 800 + 2
    // = 802 and y = 600 - 0 - 10 + 3 = 593. The offset comes after the clamp, so a quad can start
    // past the edge.
    second->SetDevicePos(900, -5);
    Cursor::DrawCursors();
    // 800 × 600: y = 600 − 50 − 20; the second clamped to (800, 0).
    EXPECT_EQ(sWindow.mDraws, (std::vector<std::string>{"800x600 at 100,530 size 20", "800x600 at 802,593 size 10"}));
}

} // namespace
