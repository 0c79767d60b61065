// The animation layer's view of the engine: the frame's pass over the
// agents' animation managers, and the frame number skeletons pose by.
#include "GameApp/EngineHooks.h"
#include "GameApp/FrameTimer.h"
#include "GameApp/GameEngine.h"
#include "scene/AnimationManager.h"
#include "scene/Skeleton.h"

void GameEngine::ConnectAnimation()
{
    EngineHooks& hooks = EngineHooks::Get();
    // A hook set already (a test's) stays.
    if (hooks.mpUpdateAllAnimations == nullptr)
        hooks.mpUpdateAllAnimations = &AnimationManager::UpdateAll;
    if (SkeletonInstance::spGetFrameNumber == nullptr)
        SkeletonInstance::spGetFrameNumber = [] { return FrameTimer::Get().GetFrameNumber(); };
}
