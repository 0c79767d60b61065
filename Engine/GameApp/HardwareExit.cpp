// The hardware exits: requests to leave or reset the engine, carried out by
// the main loop at a moment it chooses. Scripts that must not be interrupted
// (saving) lower the allow count; a forced Process ignores it.
#include "GameApp/GameEngine.h"
#include "platform/Platform.h"

namespace {

GameEngine::HardwareExitReset sExitReset;
GameEngine::HardwareExitPower sExitPower;
GameEngine::HardwareExitChannel sExitChannel;
GameEngine::HardwareExitDataScreen sExitDataScreen;
GameEngine::HardwareExitManual sExitManual;

} // namespace

void GameEngine::HardwareExit::RequestExit()
{
    mbRequested = true;
}

bool GameEngine::HardwareExit::IsExitRequested()
{
    return mbRequested;
}

void GameEngine::HardwareExit::Execute() {}

bool GameEngine::HardwareExit::IsPrepared()
{
    return mbPrepared;
}

bool GameEngine::HardwareExit::Prepare()
{
    mbPrepared = true;
    return true;
}

bool GameEngine::HardwareExit::CanExit()
{
    return IsExitAllowed();
}

void GameEngine::HardwareExit::SetExitAllowed(bool allowed)
{
    mAllowCount += allowed ? 1 : -1;
}

bool GameEngine::HardwareExit::IsExitAllowed()
{
    return mAllowCount > 0;
}

bool GameEngine::HardwareExit::Process(bool force)
{
    if (mbBusy || !IsExitRequested() || (!force && !CanExit()))
        return false;
    mbBusy = true;
    if (IsPrepared() || Prepare()) {
        mbBusy = false;
        Execute();
    }
    return true;
}

bool GameEngine::HardwareExit::IsExitPending()
{
    return IsExitRequested() && CanExit();
}

void GameEngine::HardwareExitReset::RequestExit()
{
    mbRequested = true;
}

void GameEngine::HardwareExitReset::Execute()
{
    mbRequested = false;
    if (Platform* platform = Platform::Get())
        platform->RequestReset();
    else
        GameEngine::RequestReset();
}

bool GameEngine::HardwareExitChannel::IsExitPending()
{
    // No caller asks; a pending reset counts as well.
    return HardwareExit::IsExitPending() || sExitReset.IsExitRequested();
}

GameEngine::HardwareExitReset& GameEngine::GetHardwareExitReset()
{
    return sExitReset;
}

GameEngine::HardwareExitPower& GameEngine::GetHardwareExitPower()
{
    return sExitPower;
}

GameEngine::HardwareExitChannel& GameEngine::GetHardwareExitChannel()
{
    return sExitChannel;
}

GameEngine::HardwareExitDataScreen& GameEngine::GetHardwareExitDataScreen()
{
    return sExitDataScreen;
}

GameEngine::HardwareExitManual& GameEngine::GetHardwareExitManual()
{
    return sExitManual;
}

void GameEngine::PollHardwareExits(bool force)
{
    if (!sExitReset.Process(force))
        sExitPower.Process(force);
}
