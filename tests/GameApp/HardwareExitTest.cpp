/*
 * Drives hardware exits through request, permission, preparation and execution, and checks which
 * of these steps a call to Process or PollHardwareExits gets through. The rules for a single exit
 * are tried on a local counting exit, whose state dies with the test. The reset and power exits
 * are shared by the whole process, as is the reset flag, so the tests that poll them hold a guard
 * that puts that state back to idle before and after.
 */
#include "GameApp/GameEngine.h"

#include <gtest/gtest.h>

namespace {

// A kind whose Execute is observable and whose Prepare can refuse.
class CountingExit : public GameEngine::HardwareExit {
public:
    void Execute() override { ++mExecuted; }
    // While mbPrepareAnswer is false the && stops early and the base Prepare does not run, so a
    // refusal leaves the base class's preparation undone.
    bool Prepare() override { return mbPrepareAnswer && HardwareExit::Prepare(); }

    int mExecuted = 0;
    bool mbPrepareAnswer = true;
};

// Declare it first in a test that uses the shared exits: the constructor drops what earlier tests
// left, and the destructor cleans up even when an ASSERT returns early.
struct ResetState {
    ResetState() { Clear(); }
    ~ResetState() { Clear(); }
    static void Clear()
    {
        GameEngine::sbResetRequested = false;
        for (GameEngine::HardwareExit* exit : {static_cast<GameEngine::HardwareExit*>(&GameEngine::GetHardwareExitReset()),
                                               static_cast<GameEngine::HardwareExit*>(&GameEngine::GetHardwareExitPower())}) {
            // At 1 an exit is allowed; a single SetExitAllowed(false) from here already blocks an
            // unforced Process.
            exit->mAllowCount = 1;
            exit->mbPrepared = false;
            exit->mbRequested = false;
            exit->mbBusy = false;
        }
    }
};

TEST(HardwareExitTest, ProcessRunsOnlyRequestedAllowedExits)
{
    CountingExit exit;
    EXPECT_FALSE(exit.Process(false)) << "not requested";
    exit.RequestExit();
    exit.SetExitAllowed(false);
    EXPECT_FALSE(exit.Process(false)) << "allow count 0";
    EXPECT_EQ(exit.mExecuted, 0);
    EXPECT_TRUE(exit.Process(true)) << "force ignores the allow count";
    EXPECT_EQ(exit.mExecuted, 1);
}

TEST(HardwareExitTest, AllowCountNests)
{
    CountingExit exit;
    exit.RequestExit();
    exit.SetExitAllowed(false);
    exit.SetExitAllowed(false);
    // Two suspensions need two releases: after this first one the exit is still blocked.
    exit.SetExitAllowed(true);
    EXPECT_FALSE(exit.IsExitAllowed());
    EXPECT_FALSE(exit.Process(false));
    exit.SetExitAllowed(true);
    EXPECT_TRUE(exit.IsExitPending());
    EXPECT_TRUE(exit.Process(false));
    EXPECT_EQ(exit.mExecuted, 1);
}

TEST(HardwareExitTest, PlainKindsStayRequestedAfterProcessing)
{
    CountingExit exit;
    exit.RequestExit();
    EXPECT_TRUE(exit.Process(false));
    // The request survives the first run, so a second Process executes again without a new
    // RequestExit.
    EXPECT_TRUE(exit.Process(false));
    EXPECT_EQ(exit.mExecuted, 2);
    EXPECT_TRUE(exit.IsExitRequested());
}

TEST(HardwareExitTest, RefusedPrepareLeavesTheExitBusyForGood)
{
    CountingExit exit;
    exit.mbPrepareAnswer = false;
    exit.RequestExit();
    // True here does not mean that Execute ran: Process took the exit up, and Prepare then
    // refused.
    EXPECT_TRUE(exit.Process(false));
    EXPECT_EQ(exit.mExecuted, 0);
    exit.mbPrepareAnswer = true;
    // Neither a Prepare that would now agree nor force gets past the busy state left by the
    // refusal.
    EXPECT_FALSE(exit.Process(true));
    EXPECT_EQ(exit.mExecuted, 0);
}

TEST(HardwareExitTest, ResetExitRequestsAnEngineResetOnce)
{
    ResetState state;
    GameEngine::GetHardwareExitReset().RequestExit();
    GameEngine::PollHardwareExits(false);
    EXPECT_TRUE(GameEngine::IsResetRequested());
    EXPECT_FALSE(GameEngine::GetHardwareExitReset().IsExitRequested()) << "the reset exit returns to idle";
}

TEST(HardwareExitTest, PollTakesTheResetExitBeforeThePowerExit)
{
    ResetState state;
    GameEngine::GetHardwareExitReset().RequestExit();
    GameEngine::GetHardwareExitPower().RequestExit();
    GameEngine::PollHardwareExits(false);
    EXPECT_TRUE(GameEngine::IsResetRequested());
    EXPECT_FALSE(GameEngine::GetHardwareExitPower().IsPrepared()) << "the power exit waits for the next pass";
    // One poll served the reset exit alone, so the power request needs this second call.
    GameEngine::PollHardwareExits(false);
    EXPECT_TRUE(GameEngine::GetHardwareExitPower().IsPrepared());
}

TEST(HardwareExitTest, ResetWaitsWhileExitsAreSuspended)
{
    ResetState state;
    GameEngine::HardwareExitReset& reset = GameEngine::GetHardwareExitReset();
    reset.SetExitAllowed(false);
    reset.RequestExit();
    GameEngine::PollHardwareExits(false);
    EXPECT_FALSE(GameEngine::IsResetRequested());
    reset.SetExitAllowed(true);
    // The request made during the suspension is still pending; no second RequestExit is needed.
    GameEngine::PollHardwareExits(false);
    EXPECT_TRUE(GameEngine::IsResetRequested());
}

} // namespace
