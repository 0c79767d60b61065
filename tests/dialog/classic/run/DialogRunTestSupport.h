// Shared by the classic dialog run-time tests: the dialog manager and user
// interface are global, so each test leaves them as a fresh engine has them.
#pragma once

#include "dialog/classic/run/DialogManager.h"
#include "dialog/classic/run/DialogUI.h"

namespace DialogRunTestSupport {

inline void ResetClassicDialogs()
{
    DialogUI::Get().Reset();
    DialogUI::Get().ClearCallbacks();
    DialogManager::Get().Reset();
    DialogManager::Get().ClearRuntimeState();
    DialogManager::Get().mBehaviorFlags = 0;
    DialogManager::Get().SetExchangeRepeatedCallback(String());
    DialogManager::Get().ResetInstanceIDsForTests();
}

} // namespace DialogRunTestSupport
