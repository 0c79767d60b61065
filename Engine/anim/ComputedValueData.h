// The result record that animated values and mixers fill when computed.
// Whoever asks for a computation constructs it first: the replacing value
// zeroed (or default-constructed), the additive part neutral, no
// contribution, additive parts of lower layers let through fully.
#pragma once

#include "anim/AnimatedValueTypes.h"
#include "core/Transform.h"

template <class T>
struct ComputedValueData {
    T mValue = AnimatedValueType<T>::Empty();
    T mAdditiveValue = AnimatedValueType<T>::Default();
    // Weight of mValue in [0, 1]; 0: no replacing value.
    float mContribution = 0.0f;
    // How much of the additive parts of lower priority still passes.
    float mAdditiveMix = 1.0f;

    void SetContribution(float contribution) { mContribution = contribution; }
};

// Translation and rotation carry their own weights.
template <>
struct ComputedValueData<Transform> {
    Transform mValue = AnimatedValueType<Transform>::Empty();
    Transform mAdditiveValue;
    float mTransContribution = 0.0f;
    float mRotContribution = 0.0f;
    float mAdditiveMix = 1.0f;

    void SetContribution(float contribution)
    {
        mTransContribution = contribution;
        mRotContribution = contribution;
    }
};
