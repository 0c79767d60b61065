// FootSteps: the agent module that plays footstep sounds. It watches chosen
// foot nodes of its agent (skeleton bones or child nodes); each time a foot
// comes down, measured as its height above the agent's origin in the
// agent's frame, the next of its sounds plays on the agent's scene. While
// the agent has a walk animator, steps count only while the walk animation
// is almost fully in, so idle shuffling is silent. Object data of the
// agent's node under the empty name; updated once per frame as a Periodic
// object. Main thread only.
#pragma once

#include "core/DCArray.h"
#include "core/Periodic.h"
#include "core/Ptr.h"
#include "core/String.h"
#include "core/Vector.h"
#include "meta/Handle.h"
#include "meta/MetaDescribe.h"

#include <cstdint>
#include <vector>

class Agent;
class Node;
class PropertySet;
class SoundData;

class FootSteps : public Periodic {
public:
    struct FootStepMonitor {
        Ptr<Node> mpNode;
        Ptr<Agent> mpAgent;
        float mMinHeight = 0.05f;
        float mMaxHeight = 0.075f;
        bool mbDown = false;
        Vector3 mLocalPos;

        // Whether the foot came down in this frame.
        bool Update();
        Vector3 GetLocalPos() const;
    };

    FootSteps() = default;
    FootSteps(const FootSteps&) = delete;
    FootSteps& operator=(const FootSteps&) = delete;
    ~FootSteps() override;

    static void AttachToAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps);
    // The keys of "module_footsteps.prop" with their defaults, in file order.
    static void CreateModuleProps(PropertySet& props);
    static FootSteps* Find(Agent* agent);

    void SetAgent(Ptr<Agent> agent);
    Ptr<Agent> GetAgent() const { return mpAgent; }
    void Update() override;

    void SetSoundFiles(const DCArray<Handle<SoundData>>& sounds);
    void SetMinHeight(float height);
    void SetMaxHeight(float height);
    void SetPreload(bool on);
    void SetFootNodes(const DCArray<String>& names);
    void PlayStep();

    Ptr<Agent> mpAgent;
    bool mbPreload = false;
    int32_t mNextSound = 0;
    float mVolumeAdjust = 0.5f;
    float mMinHeight = 0.05f;
    float mMaxHeight = 0.075f;
    std::vector<int32_t> mSoundOrder;
    DCArray<String> mFootNodeNames;
    DCArray<Handle<SoundData>> mSounds;
    std::vector<FootStepMonitor> mMonitors;

private:
    void RebuildSoundOrder();
};

META_CLASS_NAME(FootSteps);
