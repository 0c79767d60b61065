// The splash sequence: the demo's pictures, found by name in the game folder
// and its sub-folders, shown in name order for 2.5 seconds each on a stand-in
// clock in milliseconds that moves with the splash's sleeps and 1 ms with
// every present (a splash that presents without sleeping still ends).
#include "FakeGameWindow.h"
#include "filesys/FileSysTestUtil.h"

#include "GameApp/GameEngine.h"
#include "core/CycleTimer.h"
#include "filesys/DirectoryWin32.h"
#include "filesys/FileSysBase.h"
#include "meta/MetaTypeRegistry.h"
#include "meta/ObjCacheMgr.h"
#include "platform/gfx/GfxBackends.h"
#include "platform/gfx/recording/RecordingDriver.h"
#include "platform/os/OsThread.h"
#include "platform/os/OsTime.h"
#include "render/RenderDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint64_t kTicksPerSecond = 1000;
constexpr uint64_t kStartTicks = 4096;
std::shared_ptr<Gfx::RecordingControl> spControl;
uint64_t sSleptMs = 0;
// The window's answers to the splash's damage questions so far.
int sDamageAsked = 0;

int CountPresents()
{
    const auto& lines = spControl->mTrace.Lines();
    return int(std::count(lines.begin(), lines.end(), std::string("Present -> Ok")));
}

class SplashScreenTest : public FileSysTest::GameDataFixture {
protected:
    void SetUp() override
    {
        FileSysTest::GameDataFixture::SetUp();
        Meta::RegisterMetaTypes();
        sSleptMs = 0;
        mClock.ticks = [] { return kStartTicks + sSleptMs + uint64_t(CountPresents()); };
        mClock.tickFrequency = [] { return kTicksPerSecond; };
        spControl = std::make_shared<Gfx::RecordingControl>();
        OS::SetTimeSource(&mClock);
        RestartCycleTimer();
        GameEngine::spSplashSleep = [](uint32_t milliseconds) { sSleptMs += milliseconds; };
        sDamageAsked = 0;
        GameAppTest::FakeGameWindow::spPictureDamage = nullptr;
        Gfx::SetDriverOverride([] { return std::unique_ptr<Gfx::Driver>(new Gfx::RecordingDriver(spControl)); });
        ASSERT_TRUE(RenderDevice::Initialize(nullptr));
        mTraceStart = spControl->mTrace.Lines().size();
    }
    void TearDown() override
    {
        RenderDevice::ResetForTests();
        Gfx::SetDriverOverride(nullptr);
        OS::SetTimeSource(nullptr);
        RestartCycleTimer();
        GameEngine::spSplashSleep = &OS::SleepMs;
        GameAppTest::FakeGameWindow::spPictureDamage = nullptr;
        spControl.reset();
    }

    // On the clock now in place: the frequency is asked again.
    static void RestartCycleTimer()
    {
        CycleTimer::sFrequency = 0;
        CycleTimer::Initialize();
    }

    void CopyDemoPicture(const std::string& name, const std::string& folder)
    {
        const std::filesystem::path target = mScratch.Root() / "Data" / folder;
        std::filesystem::create_directories(target);
        std::filesystem::copy_file(std::filesystem::path(ENGINE_DEMO_PACK) / "Textures" / name, target / name);
    }

    // The trace since the device was made, as (texture made, presents
    // after it) in order.
    std::vector<std::pair<std::string, int>> PicturesAndPresents() const
    {
        std::vector<std::pair<std::string, int>> shown;
        const auto& lines = spControl->mTrace.Lines();
        for (size_t i = mTraceStart; i < lines.size(); ++i) {
            if (lines[i].rfind("CreateTexture ", 0) == 0)
                shown.emplace_back(lines[i].substr(14, lines[i].find(' ', 14) - 14), 0);
            else if (lines[i] == "Present -> Ok" && !shown.empty())
                ++shown.back().second;
        }
        return shown;
    }

    // The presents and device tests since the device was made, each with
    // whether a scene was drawn before it ("Present -> Ok drawn"; the test
    // has no effects, so the scene holds no draw calls).
    std::vector<std::string> PresentsAndDraws() const
    {
        std::vector<std::string> seen;
        bool drawn = false;
        const auto& lines = spControl->mTrace.Lines();
        for (size_t i = mTraceStart; i < lines.size(); ++i) {
            if (lines[i] == "BeginScene -> Ok")
                drawn = true;
            else if (lines[i].rfind("Present ->", 0) == 0 || lines[i].rfind("TestCooperativeLevel ->", 0) == 0) {
                seen.push_back(lines[i] + (drawn ? " drawn" : ""));
                drawn = false;
            }
        }
        return seen;
    }

    static uint64_t ClockMs() { return OS::GetTicks() - kStartTicks; }

    GameAppTest::FakeGameWindow mWindow;
    OS::TimeSource mClock;
    size_t mTraceStart = 0;
};

TEST_F(SplashScreenTest, EachPictureShowsForItsTimeInNameOrder)
{
    // splash1 sits in a sub-folder; the name order, not the folder, decides.
    CopyDemoPicture("qlw_splash1.d3dtx", "");
    CopyDemoPicture("qlw_splash0.d3dtx", "Pictures");
    // Matches the pattern but is no texture: skipped.
    mScratch.Write("Data/qlw_splash2.d3dtx", "not a texture");
    Mount(mScratch.EngineFolder("Data")); // the sub-folder joins the tree
    GameEngine::ShowSplashScreen();
    using Shown = std::vector<std::pair<std::string, int>>;
    // Each picture drawn and presented once, then kept for its time.
    EXPECT_EQ(PicturesAndPresents(), (Shown{{"192x108", 1}, {"128x72", 1}}));
    EXPECT_EQ(CountPresents(), 2);
    EXPECT_EQ(ClockMs(), 5000u);
}

TEST_F(SplashScreenTest, SleepsInStepsOfARefresh)
{
    CopyDemoPicture("qlw_splash0.d3dtx", "");
    Mount(mScratch.EngineFolder("Data"));
    std::vector<uint32_t> sleeps;
    static std::vector<uint32_t>* spSleeps;
    spSleeps = &sleeps;
    GameEngine::spSplashSleep = [](uint32_t milliseconds) {
        spSleeps->push_back(milliseconds);
        sSleptMs += milliseconds;
    };
    GameEngine::ShowSplashScreen();
    // 2,499 ms after the present's 1 ms: 17 ms steps (a refresh, rounded
    // up), the last one the rest.
    ASSERT_EQ(sleeps.size(), 147u);
    EXPECT_TRUE(std::all_of(sleeps.begin(), sleeps.end(), [](uint32_t ms) { return ms == 17; }));
    EXPECT_EQ(ClockMs(), 2500u);
}

TEST_F(SplashScreenTest, ALostDeviceIsTestedUntilBackThenThePictureIsDrawnAgain)
{
    CopyDemoPicture("qlw_splash0.d3dtx", "");
    Mount(mScratch.EngineFolder("Data"));
    // The first present loses the device; two tests find it still lost.
    spControl->LoseDevice(2);
    GameEngine::ShowSplashScreen();
    EXPECT_EQ(PresentsAndDraws(), (std::vector<std::string>{
                                      "Present -> DeviceLost drawn",
                                      "TestCooperativeLevel -> DeviceLost",
                                      "TestCooperativeLevel -> DeviceLost",
                                      "TestCooperativeLevel -> DeviceNotReset",
                                      "TestCooperativeLevel -> DeviceNotReset",
                                      "Present -> Ok drawn",
                                  }));
    EXPECT_EQ(ClockMs(), 2500u);
}

// The window system's word that the window lost some of its picture: drawn
// again at the next poll, whole, and only then; damage before the first
// draw is mended by it.
TEST_F(SplashScreenTest, APictureTheWindowLostIsDrawnAgain)
{
    CopyDemoPicture("qlw_splash0.d3dtx", "");
    Mount(mScratch.EngineFolder("Data"));
    struct Case {
        std::vector<int> damagedAt; // the questions answered yes, from 1
        int presents;
    };
    static std::vector<int> sDamagedAt;
    for (const Case& c : {Case{{}, 1}, Case{{1}, 1}, Case{{40}, 2}, Case{{40, 41, 100}, 4}}) {
        sDamagedAt = c.damagedAt;
        sDamageAsked = 0;
        mTraceStart = spControl->mTrace.Lines().size();
        GameAppTest::FakeGameWindow::spPictureDamage = [] {
            ++sDamageAsked;
            return std::find(sDamagedAt.begin(), sDamagedAt.end(), sDamageAsked) != sDamagedAt.end();
        };
        SCOPED_TRACE("damaged at " + ::testing::PrintToString(c.damagedAt));
        const uint64_t before = OS::GetTicks();
        GameEngine::ShowSplashScreen();
        EXPECT_EQ(PresentsAndDraws(), std::vector<std::string>(size_t(c.presents), "Present -> Ok drawn"));
        // Its time, to within the present that the last sleep did not know of.
        const uint64_t shownMs = OS::GetTicks() - before;
        EXPECT_GE(shownMs, 2500u);
        EXPECT_LE(shownMs, 2500u + uint64_t(c.presents - 1));
    }
}

TEST_F(SplashScreenTest, WithoutPicturesNothingIsShown)
{
    mScratch.Write("Data/splash0.d3dtx", "another name");
    GameEngine::ShowSplashScreen();
    EXPECT_EQ(CountPresents(), 0);
}

} // namespace
