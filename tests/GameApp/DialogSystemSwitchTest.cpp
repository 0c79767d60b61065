// Which dialog system a started engine runs when the project script switches
// the graph dialog system on: start-up asks the switch again after the
// project script, so the graph dialog manager exists and the classic one
// stays idle.
#include "EngineDataTree.h"

#include "GameApp/EngineHooks.h"
#include "GameApp/GameEngine.h"
#include "dialog/DlgSystem.h"
#include "dialog/graph/DlgManager.h"

#include <gtest/gtest.h>

using namespace GameAppTest;

namespace {

// What the script function DlgEnable20System does.
void ProjectScriptEnablingGraphDialogs()
{
    DlgSystem::EnableDlg20System(true);
}

void ProjectScriptLeavingTheSwitch() {}

class DialogSystemSwitchTest : public testing::Test {
protected:
    void SetUp() override
    {
        EngineHooks::Get() = EngineHooks();
        PreferenceSettings::Get() = PreferenceSettings();
    }
    void TearDown() override
    {
        EndEngineRuns();
        DlgSystem::ResetVersion();
    }

    EngineDataTree mTree;
};

TEST_F(DialogSystemSwitchTest, TheProjectScriptChoosesTheDialogSystemOfTheRun)
{
    const struct {
        const char* mpWhat;
        void (*mpProjectScript)();
        bool mbGraphDialogs;
    } kCases[] = {
        {"the project script enables graph dialogs", &ProjectScriptEnablingGraphDialogs, true},
        {"the project script leaves the switch", &ProjectScriptLeavingTheSwitch, false},
    };
    for (const auto& row : kCases) {
        SCOPED_TRACE(row.mpWhat);
        EngineHooks::Get().mpRunProjectScript = row.mpProjectScript;
        ASSERT_TRUE(mTree.Start());
        EXPECT_EQ(DlgSystem::IsDlg20SystemEnabled(), row.mbGraphDialogs);
        EXPECT_EQ(DlgManager::Get() != nullptr, row.mbGraphDialogs) << "the graph dialog manager runs the dialogs";
        EndEngineRuns();
        EXPECT_EQ(DlgManager::Get(), nullptr) << "shutdown ends the graph dialog manager";
    }
}

} // namespace
