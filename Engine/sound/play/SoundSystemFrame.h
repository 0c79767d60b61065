// The sound system's steps that walk the playing sounds (sound/SoundSystem.h
// holds the rest).
#pragma once

namespace SoundSystem {

// Once per frame while the frame time is positive: the delayed unmute, the
// reverb preset and the group volumes, the device's update (channel
// callbacks), every sound's step, then the release of idle back ends (all of
// them after the sound memory ran out).
void Update();
// Each sound: stopped when its channel went unheard, else updated.
void UpdateAllSounds();
void PauseAllChannels(bool paused);
// Before the sound system shuts down: every sound lets its channel go.
void StopAllSounds();

} // namespace SoundSystem
