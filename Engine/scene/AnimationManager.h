// AnimationManager: the per-agent way in for animations. Attached to the
// agent's node under the empty name, it hands each value of an animation
// played under a controller to what the value aims at (a joint of the
// agent's skeleton, or a key of the agent's property set), keeps the
// controllers that play through it, and takes their values back when they
// end. Once per frame all managers pose their skeletons and write the
// blended animated properties. Main thread only.
#pragma once

#include "core/LinkedList.h"
#include "core/Ptr.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "meta/MetaDescribe.h"

#include <cstdint>
#include <map>
#include <set>
#include <vector>

class Agent;
class Animation;
class AnimationMixerBase;
class PlaybackController;

class AnimationManager : public ListNode<AnimationManager, 0> {
public:
    // Target bits of AddAnimation.
    enum : int32_t {
        eTargetSkeleton = 0x2,
        eTargetMover = 0x4,
        eTargetMesh = 0x10,
        eTargetProperties = 0x100,
        eTargetAll = -1,
    };
    // Pass bits of UpdateAll; the frame passes eUpdateFrame.
    enum : int32_t {
        eUpdateSkeletons = 0x1,
        eUpdateMeshes = 0x4,
        eUpdateProperties = 0x8,
        eUpdateFrame = -2,
    };

    AnimationManager();
    AnimationManager(const AnimationManager&) = delete;
    AnimationManager& operator=(const AnimationManager&) = delete;
    ~AnimationManager();

    // The agent's manager, made when absent; it knows the agent afterwards.
    static AnimationManager* Get(Agent& agent);

    void AddAnimation(PlaybackController* controller, Animation* animation, int32_t targets = eTargetAll);
    // The animation, and with name prefixes the companions sharing its name
    // from its first "_" on that exist as resources (locked in controller).
    void CollectAnimations(PlaybackController* controller, Animation* animation, std::vector<Animation*>& out);
    void OnControllerEnd(PlaybackController* controller);
    void RemoveAll();
    PlaybackController* FindController(const Symbol& name) const;
    bool IsPlaying(const PlaybackController* controller) const;

    static void UpdateAll(int32_t flags);

    Ptr<Agent> mpAgent;
    std::set<String> mAnimationPrefixes;
    int32_t mNumAnimations = 0;
    std::vector<Ptr<PlaybackController>> mpControllers;

private:
    struct PropertyValue {
        AnimationMixerBase* mpMixer = nullptr;
        // Set when a value is added: the next update writes the key even if
        // its value did not change.
        bool mbForceWrite = false;
        // Writes the blended value into the key; false when the type is not
        // written (the value was skipped when added).
        bool (*mpWrite)(AnimationMixerBase& mixer, Agent& agent, const Symbol& key, bool force) = nullptr;
    };

    void AddPropertyValue(PlaybackController* controller, class AnimationValueInterfaceBase* value);
    void UpdateProperties();

    std::map<Symbol, PropertyValue> mPropertyValues;
};

META_CLASS_NAME(AnimationManager);
META_DECLARE_BUILDER(AnimationManager);
