// The cursors' and the selectables' view of the engine: the game window's
// cursor devices and conversions, picking behind the window's agent queries,
// the cursor overlay drawn by the render device, and the frame and shutdown
// calls of cursors and triggers.
#include "GameApp/GameEngine.h"

#include "platform/GameWindow.h"
#include "platform/InputMapper.h"
#include "render/RenderDevice.h"
#include "render/RenderEngine.h"
#include "render/RenderFullScreen.h"
#include "scene/Agent.h"
#include "scene/Cursor.h"
#include "scene/Selectable.h"
#include "scene/Trigger.h"

namespace {

Agent* FindAgentAtScreenPos(int32_t x, int32_t y, int32_t flag)
{
    Selectable* found = nullptr;
    Selectable::FindAtScreenPos(found, x, y, flag != 0);
    return found != nullptr ? found->GetAgent() : nullptr;
}

Cursor::Point DevicePos(int32_t device)
{
    Cursor::Point point;
    if (GameWindow* window = GameWindow::GetCurrent()) {
        const GameWindow::Point position = window->GetCursorPos(device);
        point = Cursor::Point{position.mX, position.mY};
    }
    return point;
}

// Through the "Text" effect; a game without one gets the device's own
// overlay quad, so that its cursors still show.
void DrawQuad(Z4Texture* texture, float screenW, float screenH, float x, float y, float size, const Color& color)
{
    if (!DrawTexturedQuad(texture, Vector2(screenW, screenH), Vector3(x, y, 0.0f), Vector3(size, size, 1.0f), color,
                          RenderDevice::kBlendAlpha))
        RenderDevice::DrawTexturedQuad(texture, screenW, screenH, x, y, size, size, color);
}

} // namespace

void GameEngine::ConnectCursors()
{
    Cursor::Window& window = Cursor::GetWindow();
    window.mpExists = [] { return GameWindow::GetCurrent() != nullptr; };
    window.mpGetDeviceCount = [] {
        GameWindow* current = GameWindow::GetCurrent();
        return current != nullptr ? current->GetCursorDeviceCount() : 0;
    };
    window.mpGetDeviceId = [](int32_t device) {
        GameWindow* current = GameWindow::GetCurrent();
        return current != nullptr ? current->GetCursorDeviceId(device) : 0;
    };
    window.mpGetDevicePos = &DevicePos;
    window.mpSetCursorPosition = [](int32_t index, int32_t x, int32_t y) {
        if (GameWindow* current = GameWindow::GetCurrent())
            current->SetCursorPosition(index, x, y);
    };
    window.mpScreenToNormalized = [](int32_t x, int32_t y, float& outX, float& outY) {
        GameWindow::ScreenToNormalized(x, y, outX, outY);
    };
    window.mpGetAgentAtScreenPos = [](int32_t x, int32_t y, bool gameOnly) {
        return GameWindow::GetAgentAtScreenPos(x, y, gameOnly ? 1 : 0);
    };
    window.mpDrawQuad = &DrawQuad;
    RenderEngine::Get().mpReleaseCursorHandles = &Cursor::ReleaseAllHandles;

    GameWindow::Hooks& windowHooks = GameWindow::GetHooks();
    windowHooks.mpFindAgentAtScreenPos = &FindAgentAtScreenPos;
    windowHooks.mpDrawCursors = &Cursor::DrawCursors;
    InputMapper::SetCursorUpdate(&Cursor::UpdateFromDevices);
}
