#include "GameApp/StartupGuard.h"

#include "core/String.h"
#include "platform/Platform.h"

namespace {

const char* const kSection = "qlw";
const char* const kKey = "initializationInProgress";

void Write(const char* value)
{
    if (Platform* platform = Platform::Get())
        platform->SetGlobalDataString(String(kSection), String(kKey), String(value));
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
    Write("true");
}

void StartupGuard::End()
{
    Write("false");
}
