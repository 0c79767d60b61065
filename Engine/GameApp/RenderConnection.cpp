// The render device's view of the engine: its preferences, the game window
// it draws into, the data folder, and the platform's error box; and the
// cameras' view of the display: the window, the device's viewport and forced
// aspect ratio, and the frame counter.
#include "GameApp/FrameTimer.h"
#include "GameApp/GameEngine.h"

#include "filesys/FileSysBase.h"
#include "platform/GameWindow.h"
#include "platform/Platform.h"
#include "render/RenderDevice.h"
#include "render/RenderEngine.h"
#include "scene/Camera.h"
#include "scene/CameraDisplay.h"
#include "scene/SceneRendering.h"

namespace {

// Asks the engine on each call, so the renderer gets null while no engine exists and never keeps a
// set of its own.
PropertySet* EnginePreferences()
{
    GameEngine* engine = GameEngine::Get();
    return engine != nullptr ? engine->mPreferences.Get() : nullptr;
}

// The cast is unchecked, so the current window has to be a GameWindow_PC; a null window passes
// through and each caller tests for it.
GameWindow_PC* Window()
{
    return static_cast<GameWindow_PC*>(GameWindow::GetCurrent());
}

// Without a window rect stays as it was and the result is false, so a caller must test the result
// before it uses the rectangle.
bool ClientRectOf(Rect& rect)
{
    GameWindow_PC* window = Window();
    if (window == nullptr)
        return false;
    rect = window->GetClientRect();
    return true;
}

// Goes through ClientRectOf because the render engine's receiver takes four integers where the
// camera display's takes a Rect; the four are written only on success.
bool ClientRect(int32_t& left, int32_t& top, int32_t& right, int32_t& bottom)
{
    Rect rect;
    if (!ClientRectOf(rect))
        return false;
    left = rect.mLeft;
    top = rect.mTop;
    right = rect.mRight;
    bottom = rect.mBottom;
    return true;
}

void RestorePosition()
{
    if (GameWindow_PC* window = Window())
        window->RestorePosition();
}

void SetClientSize(int32_t width, int32_t height)
{
    if (GameWindow_PC* window = Window())
        window->SetClientSize(width, height);
}

void SetDataDirectoryCurrent()
{
    if (FileSysBase* fileSys = FileSysBase::Get())
        fileSys->SetCurrentDirectory(FileSysBase::eGameDataDirectory);
}

void ShowGraphicsErrorBox()
{
    if (Platform* platform = Platform::Get())
        platform->ShowErrorBox(Platform::eErrorGraphics);
}

} // namespace

// The receivers filled here are plain functions or lambdas without captures. They hold no window
// or engine pointer: each looks up the current one when called, so a window replaced later needs
// no new connection.
void GameEngine::ConnectRenderDevice()
{
    RenderEngine& render = RenderEngine::Get();
    render.mpGetPreferences = &EnginePreferences;
    render.mpGetGameWindowClientRect = &ClientRect;
    render.mpRestoreWindowPosition = &RestorePosition;
    render.mpSetWindowClientSize = &SetClientSize;
    render.mpApplyWindowed = &GameWindow_PC::SetWindowed;
    render.mpSetWindowStyles = [](bool windowed) {
        if (GameWindow_PC* window = Window())
            window->SetWindowStyles(windowed);
    };
    render.mpSetGameDataDirectoryCurrent = &SetDataDirectoryCurrent;
    render.mpShowGraphicsErrorBox = &ShowGraphicsErrorBox;
    render.mpDeviceReady = &Camera::UpdateAllProjections;
    render.mpGetFrameNumber = [] { return FrameTimer::Get().GetFrameNumber(); };
    render.mpGetFrameTime = [] { return FrameTimer::Get().GetFrameTime(); };
    Platform::spDescribeGPU = [] { return String(RenderDevice::GetAdapterDescription().c_str()); };

    // Works on the base GameWindow, so it needs no cast to the PC window.
    SceneRenderingHooks::Get().mpBeginSceneRendering = [] {
        if (GameWindow* window = GameWindow::GetCurrent())
            window->OnBeginSceneRendering();
    };

    CameraDisplay& display = CameraDisplay::Get();
    display.mpGetWindowClientRect = &ClientRectOf;
    display.mpGetViewportRect = [](Rect& rect) {
        RenderDevice::GetViewportRect(rect.mLeft, rect.mTop, rect.mRight, rect.mBottom);
    };
    display.mpIsAspectRatioForced = [] { return RenderDevice::mbForceAspectRatio; };
    display.mpGetAspectRatio = &RenderDevice::GetAspectRatio;
    // The cast makes the lambda return uint32_t whatever type the frame timer counts in.
    display.mpGetFrameNumber = [] { return uint32_t(FrameTimer::Get().GetFrameNumber()); };
}
