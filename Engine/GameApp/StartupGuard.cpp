/*
 * Keeps a "true"/"false" marker in the platform's global data that Begin and End write and
 * WasInterrupted reads back, so WasInterrupted has to be asked before Begin overwrites the
 * previous start's answer.
 */
#include "GameApp/StartupGuard.h"

#include "core/String.h"
#include "platform/Platform.h"

namespace {

const char* const kSection = "qlw";
const char* const kKey = "initializationInProgress";

// The start ended, but the store did not take it.
bool sbEndUnwritten = false;

bool Write(const char* value)
{
    Platform* platform = Platform::Get();
    return platform != nullptr && platform->SetGlobalDataString(String(kSection), String(kKey), String(value));
}

} // namespace

bool StartupGuard::WasInterrupted()
{
    Platform* platform = Platform::Get();
    String value;
    return platform != nullptr && platform->GetGlobalData(String(kSection), String(kKey), value) && value == "true";
}

void StartupGuard::Begin()
{
    sbEndUnwritten = false;
    Write("true");
}

void StartupGuard::End()
{
    // Write also returns false without a platform, so the flag is set then too.
    sbEndUnwritten = !Write("false");
}

void StartupGuard::EndAgainIfUnwritten()
{
    if (sbEndUnwritten)
        End();
}
