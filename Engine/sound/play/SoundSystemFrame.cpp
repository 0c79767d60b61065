// The sound system's frame step and the pausing of every sound: the parts of
// the sound system that walk the playing sounds.
#include "sound/play/SoundSystemFrame.h"

#include "platform/sound/SoundDevice.h"
#include "sound/SoundData.h"
#include "sound/SoundSystem.h"
#include "sound/play/Sound.h"

namespace SoundSystem {

void Update()
{
    ApplyMix();
    if (SoundDevice* device = GetDevice())
        device->Update();
    UpdateAllSounds();
    SoundData::ReleaseIdleBackEnds(TakeOutOfMemory());
}

void UpdateAllSounds()
{
    for (Sound *sound = Sound::GetAll().GetHead(), *next; sound != nullptr; sound = next) {
        next = LinkedList<Sound, 0>::GetNext(sound);
        if (sound->mbEmulated)
            sound->Stop();
        else
            sound->Update();
    }
}

void PauseAllChannels(bool paused)
{
    for (Sound* sound = Sound::GetAll().GetHead(); sound != nullptr; sound = LinkedList<Sound, 0>::GetNext(sound))
        sound->SetChannelPaused(paused);
}

void StopAllSounds()
{
    for (Sound* sound = Sound::GetAll().GetHead(); sound != nullptr; sound = LinkedList<Sound, 0>::GetNext(sound))
        sound->Stop();
}

} // namespace SoundSystem
