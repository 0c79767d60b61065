// Chore: a resource of per-agent tracks of resources (animations, sounds,
// blocks, attachments) played together. Here so far: the stored fields.
#pragma once

#include "anim/DependencyLoader.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "meta/Flags.h"
#include "meta/PropertySet.h"

#include <cstdint>

class Chore {
public:
    Chore() = default;
    Chore(const Chore&) = default;
    Chore& operator=(const Chore&) = delete;
    virtual ~Chore() = default;

    String mName;
    Flags mFlags;
    float mLength = 0.0f;
    int32_t mNumResources = 0;
    int32_t mNumAgents = 0;
    PropertySet mEditorProps;
    String mChoreSceneFile;
    int32_t mRenderDelay = 0;
    Symbol mSynchronizedToLocalization;
    DependencyLoader<1> mDependencies;
};
