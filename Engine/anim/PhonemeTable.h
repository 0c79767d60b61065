// The phoneme table resource ("ptable"): which animation or chore lip sync
// plays for each phoneme, with a relative priority. A new table holds the
// twelve default phonemes, each without an animation.
#pragma once

#include "anim/AnimOrChore.h"
#include "core/Map.h"
#include "core/Set.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "meta/MetaDescribe.h"

#include <cstdint>

class Agent;
class PlaybackController;

class PhonemeTable {
public:
    struct PhonemeEntry {
        AnimOrChore mAnimation;
        int32_t mRelativePriority = 0;
    };

    // A relative priority reads within these bounds.
    static constexpr int32_t kMaxRelativePriority = 10;

    PhonemeTable();

    // Each adds the phoneme's entry (priority 0) when absent; its priority
    // stays as it was.
    void SetAnimation(const Symbol& phoneme, const Handle<Animation>& animation);
    void SetChore(const Symbol& phoneme, const Handle<Chore>& chore);
    // Empty, 0 and 0 for a phoneme without an entry.
    String GetAnimationName(const Symbol& phoneme) const;
    float GetAnimationLength(const Symbol& phoneme) const;
    int32_t GetRelativePriority(const Symbol& phoneme) const;
    // The phonemes whose animation or chore resolves (loading on demand).
    void CollectValidPhonemes(Set<Symbol>& out) const;
    // What plays the phoneme on agent under controller: its animation
    // resource, locked in controller, else its chore's part for the agent
    // (a chore instance of controller's), else null.
    Animation* CreateAnimation(const Symbol& phoneme, Agent* agent, PlaybackController* controller) const;

    // Set by the scene layer, which plays chores: a chore instance attached
    // to controller, its role for agent (by the agent's name, else
    // "default") made; that role's animation, or null without such a role.
    static inline Animation* (*spCreateChoreAnimation)(const Handle<Chore>& chore, Agent* agent,
                                                       PlaybackController* controller) = nullptr;

    String mName;
    Map<Symbol, PhonemeEntry> mAnimations;
};

META_CLASS_NAME(PhonemeTable);
META_STRUCT_NAME(PhonemeTable::PhonemeEntry);
META_DECLARE_BUILDER(PhonemeTable);
META_DECLARE_BUILDER(PhonemeTable::PhonemeEntry);
