#include "platform/gfx/GfxBackends.h"

#include "platform/gfx/recording/RecordingDriver.h"

#include <cstdlib>
#include <cstring>

namespace Gfx {
namespace {

using BackendFactory = std::unique_ptr<Driver> (*)(const BackendSettings&);

struct BackendEntry {
    const char* mpName;
    BackendFactory mpCreate;
};

std::unique_ptr<Driver> CreateRecording(const BackendSettings& settings)
{
    return RecordingDriver::Create(settings.mProfilePath, settings.mTracePath);
}

const BackendEntry kBackends[] = {
    {"recording", &CreateRecording},
};

DriverMaker& Override()
{
    static DriverMaker sMaker;
    return sMaker;
}

std::string Variable(const char* name, const char* fallback)
{
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0' ? value : fallback;
}

} // namespace

BackendSettings ReadBackendSettings()
{
    BackendSettings settings;
    settings.mName = Variable("ENGINE_GFX", "opengl");
    settings.mProfilePath = Variable("ENGINE_GFX_PROFILE", "");
    settings.mTracePath = Variable("ENGINE_GFX_TRACE", "");
    return settings;
}

std::unique_ptr<Driver> CreateDriver(const BackendSettings& settings)
{
    if (Override())
        return Override()();
    for (const BackendEntry& entry : kBackends) {
        if (settings.mName == entry.mpName)
            return entry.mpCreate(settings);
    }
    return nullptr;
}

bool IsRenderingAvailable()
{
    return std::size(kBackends) > 0;
}

void SetDriverOverride(DriverMaker maker)
{
    Override() = std::move(maker);
}

} // namespace Gfx
