/*
 * Appends to a chore a track that plays one resource in a single time block, with keyed control
 * values that switch it on at the block's start and off at its end.
 */
#include "anim/ChoreLineTrack.h"

#include "anim/KeyframedCurve.h"

#include <initializer_list>
#include <utility>

namespace {

// Control values of a chore track.
constexpr uint32_t kControlValueKind = 7u << 24;

void AddControlCurve(ChoreResource& track, const char* name, int32_t mode,
                     std::initializer_list<std::pair<float, float>> keys)
{
    track.mControlAnimation.mValues.Add(
        Ptr<AnimationValueInterfaceBase>(MakeKeyframedCurve<float>(name, kControlValueKind, mode, keys)));
}

} // namespace

// The chore owns the returned track.
ChoreResource* AddTurnTrack(Chore& chore, const String& resName, float start, float length)
{
    const float end = start + length;
    ChoreResource* track = chore.AddResource();
    track->mResName = resName;
    track->mResLength = length;
    track->mhObject.SetObjectByName(track->mResName, ChoreResource::ResourceTypeOf(track->mResName));
    track->mControlAnimation.mName = Symbol(track->mResName);
    track->mControlAnimation.mLength = length;
    track->mBlocks.Add(ChoreResource::Block{start, end});
    if (start > 0.0f) {
        // With start 2 and length 0.5, contribution steps from 0 to 1 at 2 and back to 0 at 2.5,
        // while time is keyed 0 at 0 and 2, then 1 at 2.5.
        AddControlCurve(*track, "contribution", eTangentStepped, {{0.0f, 0.0f}, {start, 1.0f}, {end, 0.0f}});
        AddControlCurve(*track, "time", eTangentKnot, {{0.0f, 0.0f}, {start, 0.0f}, {end, 1.0f}});
    } else {
        AddControlCurve(*track, "contribution", eTangentStepped, {{0.0f, 1.0f}, {end, 0.0f}});
    }
    return track;
}
