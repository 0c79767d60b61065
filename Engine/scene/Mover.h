// The agent mover: the one writer of an agent node's local transform from
// animation. It mixes the "absoluteNode" values (the placement outright) and
// the "relativeNode" values (a velocity in the agent's own frame) of every
// animation playing on the agent, and places the node once per frame. Each
// agent has at most one, object data of its node under the empty name; all
// movers are in one global list in creation order. Main thread only.
#pragma once

#include "core/LinkedList.h"
#include "core/Ptr.h"
#include "meta/MetaDescribe.h"

#include <cstdint>
#include <set>

class Agent;
class AnimationMixerBase;
class AnimationValueInterfaceBase;
class PlaybackController;

class Mover : public ListNode<Mover, 0> {
public:
    enum : uint32_t {
        eCameraAgent = 0x1,
        eWalkingAgent = 0x2,
        eDisabled = 0x4,
    };

    Mover();
    Mover(const Mover&) = delete;
    Mover& operator=(const Mover&) = delete;
    ~Mover();

    // The agent's mover, made when missing and bound to the agent.
    static Mover* Of(Agent& agent);

    void SetAgent(Agent* agent);
    // Registers a controller whose animation is being added (once).
    void AddController(PlaybackController* controller);
    // Takes a Transform "absoluteNode" or "relativeNode" value; other values
    // are accepted and ignored.
    void AddValue(PlaybackController* controller, AnimationValueInterfaceBase* value);
    void OnControllerEnd(PlaybackController* controller);
    void RemoveAllControllers();
    void SetEnabled(bool enabled);
    bool IsEnabled() const { return (mFlags & eDisabled) == 0; }

    // Places the agent for this frame, by the game clock's frame time.
    void Update();
    // The same by a given time step (0: the absolute placement alone).
    void Update(float frameTime);
    static void UpdateAll();

    uint32_t mFlags = 0;
    Ptr<Agent> mpAgent;
    AnimationMixerBase* mpAbsoluteMixer = nullptr;
    AnimationMixerBase* mpRelativeMixer = nullptr;
    std::set<Ptr<PlaybackController>> mControllers;
};

META_CLASS_NAME(Mover);
