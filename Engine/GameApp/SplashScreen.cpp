#include "GameApp/GameEngine.h"

#include "core/Color.h"
#include "core/Set.h"
#include "filesys/FileSysBase.h"
#include "meta/Handle.h"
#include "platform/GameWindow.h"
#include "platform/os/OsThread.h"
#include "platform/os/OsTime.h"
#include "render/RenderDevice.h"
#include "render/RenderFullScreen.h"
#include "render/Z4Texture.h"
#include "render/Z4TextureDescriptions.h"

#include <algorithm>
#include <cmath>

void (*GameEngine::spSplashSleep)(uint32_t milliseconds) = &OS::SleepMs;

void GameEngine::ShowSplashScreen()
{
    FileSysBase* fileSys = FileSysBase::Get();
    if (fileSys == nullptr)
        return;
    Set<String> names;
    fileSys->GetFileNames(&names, String("qlw_splash*.*"));
    for (const String& name : names) {
        Handle<Z4Texture> handle(name);
        Z4Texture* picture = handle.Get();
        if (picture == nullptr)
            continue;
        // Drawn and presented when the picture changes, when the device is
        // back and when the window system says the window lost some of it
        // (a window lay over it), then kept on screen while the wait sleeps
        // at the display's rate (polling the hardware exits): a still
        // picture drawn at every refresh would keep a core busy for nothing.
        const uint64_t start = OS::GetTicks();
        bool drawn = false;
        for (;;) {
            // The clock's own rate, not the cycle timer's calibrated factor:
            // its rounding leaves a remainder of a fraction of a millisecond,
            // which would be slept as 0 ms again and again.
            const double shownFor = double(OS::GetTicks() - start) / double(OS::GetTickFrequency());
            if (shownFor >= kSplashSeconds)
                break;
            // Damage from before a draw is mended by it.
            GameWindow* window = GameWindow::GetCurrent();
            if (window != nullptr && window->TakePictureDamage())
                drawn = false;
            // A lost device is only presented, which tests whether it is back.
            if (!drawn || RenderDevice::IsDeviceLost()) {
                drawn = !RenderDevice::IsDeviceLost();
                if (drawn) {
                    // Drawn as a frame is: a device draws only inside a
                    // scene, and the bars beside a 16:9 picture on a wider
                    // screen are cleared.
                    RenderDevice::ClearBackBuffer();
                    RenderDevice::BeginScene();
                    RenderDevice::SetFrameViewport();
                    DrawFullScreenTexture(picture, Color(1.0f, 1.0f, 1.0f, 1.0f), true, false);
                    RenderDevice::ResetFrameViewport();
                    RenderDevice::EndScene();
                }
                RenderDevice::Present();
                // Lost in this present: drawn again once it is back.
                drawn = drawn && !RenderDevice::IsDeviceLost();
            }
            PollHardwareExits(false);
            const double left = kSplashSeconds - shownFor;
            spSplashSleep(std::max(1u, uint32_t(std::ceil(std::min(kSplashPollSeconds, left) * 1000.0))));
        }
    }
}
