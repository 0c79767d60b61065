// A keyframed value made from (time, value) keys that share one tangent
// mode: how tools and generated chores write their control curves.
#pragma once

#include "anim/KeyframedValue.h"

#include <utility>

template <class T, class Keys>
KeyframedValue<T>* MakeKeyframedCurve(const char* name, uint32_t flags, int32_t mode, const Keys& keys)
{
    auto* value = new KeyframedValue<T>();
    value->mName = Symbol(name);
    value->mFlags = flags;
    for (const auto& [time, v] : keys) {
        KeyframedSample<T> sample;
        sample.mTime = time;
        sample.mTangentMode = mode;
        sample.mValue = v;
        value->mSamples.Add(sample);
    }
    value->mMinVal = value->mSamples[0].mValue;
    value->mMaxVal = value->mSamples[value->mSamples.GetSize() - 1].mValue;
    return value;
}
