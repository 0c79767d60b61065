// Choosing the graphics back end. The setting is the environment variable
// ENGINE_GFX: "opengl" (the default: a real device drawing into the game
// window), "recording" (an in-memory device that writes a trace; tests) or
// "none". The recording back end reads its hardware profile from the file
// named by ENGINE_GFX_PROFILE (else it poses as a plain shader-model-3
// card) and writes its trace to ENGINE_GFX_TRACE when that is set.
//
// Adding a back end: one entry in the table of GfxBackends.cpp.
#pragma once

#include "platform/gfx/GfxDevice.h"

#include <functional>
#include <memory>
#include <string>

namespace Gfx {

struct BackendSettings {
    std::string mName;
    std::string mProfilePath;
    std::string mTracePath;
};

// The settings as the environment gives them; the name defaults to "opengl".
BackendSettings ReadBackendSettings();

// The driver of the named back end; null when the name is unknown, is
// "none", or the back end cannot run here (no display, no library).
std::unique_ptr<Driver> CreateDriver(const BackendSettings& settings);

// Whether this build has a back end the engine can draw through.
bool IsRenderingAvailable();

// Whether the named back end draws into the game window through OpenGL. Only
// then is the window made for GL: making it so loads the system's GL driver.
bool DrawsIntoGLWindow(const BackendSettings& settings);

// Tests: every CreateDriver call makes its driver with this instead, until
// it is set back to null.
using DriverMaker = std::function<std::unique_ptr<Driver>()>;
void SetDriverOverride(DriverMaker maker);

} // namespace Gfx
