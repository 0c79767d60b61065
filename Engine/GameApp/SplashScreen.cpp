#include "GameApp/GameEngine.h"

#include "core/Color.h"
#include "core/CycleTimer.h"
#include "core/Set.h"
#include "filesys/FileSysBase.h"
#include "meta/Handle.h"
#include "platform/os/OsTime.h"
#include "render/RenderDevice.h"
#include "render/RenderFullScreen.h"
#include "render/Z4Texture.h"
#include "render/Z4TextureDescriptions.h"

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
        const uint64_t start = OS::GetTicks();
        while (double(OS::GetTicks() - start) * CycleTimer::GetSecondsPerCycle() < kSplashSeconds) {
            // Drawn as a frame is: a device draws only inside a scene, the
            // bars beside a 16:9 picture on a wider screen are cleared, and a
            // lost device is only presented, which tests whether it is back.
            if (!RenderDevice::IsDeviceLost()) {
                RenderDevice::ClearBackBuffer();
                RenderDevice::BeginScene();
                RenderDevice::SetFrameViewport();
                DrawFullScreenTexture(picture, Color(1.0f, 1.0f, 1.0f, 1.0f), true, false);
                RenderDevice::ResetFrameViewport();
                RenderDevice::EndScene();
            }
            RenderDevice::Present();
            PollHardwareExits(false);
        }
    }
}
