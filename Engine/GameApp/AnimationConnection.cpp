// The animation layer's view of the engine: the frame's pass over the
// agents' animation managers, the frame number skeletons pose by, and the
// sounds that chores play.
#include "GameApp/EngineHooks.h"
#include "GameApp/FrameTimer.h"
#include "GameApp/GameEngine.h"
#include "anim/PhonemeTable.h"
#include "anim/PlaybackController.h"
#include "scene/AnimationManager.h"
#include "scene/ChoreInst.h"
#include "scene/Skeleton.h"
#include "sound/SoundData.h"
#include "sound/play/Sound.h"

void GameEngine::ConnectAnimation()
{
    EngineHooks& hooks = EngineHooks::Get();
    // A hook set already (a test's) stays.
    if (hooks.mpUpdateAllAnimations == nullptr)
        hooks.mpUpdateAllAnimations = &AnimationManager::UpdateAll;
    if (SkeletonInstance::spGetFrameNumber == nullptr)
        SkeletonInstance::spGetFrameNumber = [] { return FrameTimer::Get().GetFrameNumber(); };
    // Lip sync plays a phoneme's chore through a chore instance.
    if (PhonemeTable::spCreateChoreAnimation == nullptr)
        PhonemeTable::spCreateChoreAnimation = &ChoreInst::CreatePhonemeAnimation;
    // A sound track plays under its track controller, which owns the sound.
    if (ChoreAgentInst::spAddSound == nullptr)
        ChoreAgentInst::spAddSound = [](const HandleBase& data, PlaybackController* controller,
                                        AnimationValueInterfaceBase* pan, AnimationValueInterfaceBase* pitch) {
            auto* sound = new Sound();
            sound->SetSoundData(Handle<SoundData>(data.GetHandleObjectInfo()));
            sound->SetAnimatedValues(pan, pitch);
            sound->SetPlaybackController(Ptr<PlaybackController>(controller));
            controller->AddSound(sound);
            return true;
        };
}
