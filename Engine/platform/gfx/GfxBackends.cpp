/*
 * Turns a back end's name into a driver through one table, whose entries pair the name with a
 * factory and a flag for GL windows. ReadBackendSettings takes the name and two file paths from
 * the environment, and CreateDriver and DrawsIntoGLWindow look that name up in the same table. A
 * driver maker held in one static goes before the table in CreateDriver.
 */
#include "platform/gfx/GfxBackends.h"

#include "platform/gfx/gl/GlDevice.h"
#include "platform/gfx/recording/RecordingDriver.h"

#include <cstdlib>
#include <cstring>

namespace Gfx {
namespace {

using BackendFactory = std::unique_ptr<Driver> (*)(const BackendSettings&);

struct BackendEntry {
    const char* mpName;
    BackendFactory mpCreate;
    bool mbGLWindow;
};

std::unique_ptr<Driver> CreateRecording(const BackendSettings& settings)
{
    return RecordingDriver::Create(settings.mProfilePath, settings.mTracePath);
}

std::unique_ptr<Driver> CreateOpenGL(const BackendSettings&)
{
    return GL::CreateDriver();
}

const BackendEntry kBackends[] = {
    {"opengl", &CreateOpenGL, true},
    {"recording", &CreateRecording, false},
};

DriverMaker& Override()
{
    static DriverMaker sMaker;
    return sMaker;
}

// Matches the exact spelling, case included. "none" has no entry, so it ends in null like an
// unknown name.
const BackendEntry* FindBackend(const std::string& name)
{
    for (const BackendEntry& entry : kBackends) {
        if (name == entry.mpName)
            return &entry;
    }
    return nullptr;
}

std::string Variable(const char* name, const char* fallback)
{
    // A variable set to an empty string counts as unset, so an empty ENGINE_GFX still gives
    // "opengl".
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
    // Checked before the lookup, so with an override set even an unknown name yields a driver.
    if (Override())
        return Override()();
    const BackendEntry* backend = FindBackend(settings.mName);
    return backend != nullptr ? backend->mpCreate(settings) : nullptr;
}

bool IsRenderingAvailable()
{
    return std::size(kBackends) > 0;
}

bool DrawsIntoGLWindow(const BackendSettings& settings)
{
    const BackendEntry* backend = FindBackend(settings.mName);
    return backend != nullptr && backend->mbGLWindow;
}

void SetDriverOverride(DriverMaker maker)
{
    Override() = std::move(maker);
}

} // namespace Gfx
