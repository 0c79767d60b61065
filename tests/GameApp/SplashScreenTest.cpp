// The splash sequence: the demo's pictures, found by name in the game folder
// and its sub-folders, shown in name order for 2.5 seconds each on a stand-in
// clock that moves 1/8 second with every present.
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
#include "platform/os/OsTime.h"
#include "render/RenderDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint64_t kTicksPerSecond = 1024;
constexpr uint64_t kTicksPerPresent = 128;
std::shared_ptr<Gfx::RecordingControl> spControl;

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
        mClock.ticks = [] { return 4096 + uint64_t(CountPresents()) * kTicksPerPresent; };
        mClock.tickFrequency = [] { return kTicksPerSecond; };
        spControl = std::make_shared<Gfx::RecordingControl>();
        OS::SetTimeSource(&mClock);
        RestartCycleTimer();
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
    // 2.5 s at 1/8 s per present: 20 presents each.
    EXPECT_EQ(PicturesAndPresents(), (Shown{{"192x108", 20}, {"128x72", 20}}));
    EXPECT_EQ(CountPresents(), 40);
}

TEST_F(SplashScreenTest, WithoutPicturesNothingIsShown)
{
    mScratch.Write("Data/splash0.d3dtx", "another name");
    GameEngine::ShowSplashScreen();
    EXPECT_EQ(CountPresents(), 0);
}

} // namespace
