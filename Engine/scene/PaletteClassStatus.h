// The run time of moods: one status per mood started on an agent, kept in a
// stack per agent name (oldest first, the last one current). A new status
// fades its idle in over the transition time while the one it replaced keeps
// playing; once fully in, the old one fades out over 0.01 s and ends, and the
// new one drops back to the base priority.
#pragma once

#include "anim/ActingPalette.h"
#include "anim/PlaybackController.h"
#include "anim/StyleGuide.h"
#include "core/Callback.h"
#include "core/Map.h"

class ActingPaletteClass::PaletteClassStatus : public Periodic {
public:
    enum State : int32_t { eStarting = 1, eTransitioningIn = 2, eActive = 3, eTransitioningOut = 4, eFinished = 5 };
    enum Mode : int32_t { ePaletteClassMode = 1, eIdleMode = 2 };
    static constexpr int32_t kBasePriority = -600;
    static constexpr float kPreviousFadeOut = 0.01f;
    static constexpr float kMinTransition = 0.00001f;

    explicit PaletteClassStatus(bool reapply = false) : mbReapply(reapply) {}
    PaletteClassStatus(const PaletteClassStatus&) = delete;
    PaletteClassStatus& operator=(const PaletteClassStatus&) = delete;
    ~PaletteClassStatus() override;

    void Update() override;
    void TransitionIn();
    // -1: the computed time.
    void TransitionOut(float seconds);
    void Stop();
    void Finish();
    void OnPreviousEnded(PaletteClassStatus* ended);
    void CompleteTransitionIn();
    // The played group of the class; null in idle mode.
    ActingPaletteGroup* GetGroup() const;

    String mAgentName;
    ActingPaletteClass* mpPaletteClass = nullptr;
    int32_t mPaletteGroupID = -1;
    Ptr<PlaybackController> mpController;
    PaletteClassStatus* mpPrevious = nullptr;
    int32_t mOwnerKey = -1;
    int32_t mState = eStarting;
    int32_t mPriority = kBasePriority;
    Handle<StyleGuide> mhStyleGuide;
    AnimOrChore mIdle;
    int32_t mMode = ePaletteClassMode;
    bool mbReapply = false;
    LinkedList<FunctionBase, 0> mEndCallbacks;

private:
    void RunEndCallbacks();
    void RemoveOnPreviousEnded(PaletteClassStatus* previous);
};

// Deletes finished statuses once per frame.
class PaletteClassMonitor : public Periodic {
public:
    void Update() override { ActingPaletteClass::PurgeFinishedStatuses(); }
};

namespace PaletteClassRuntime {
// The agent's stack; null when it has none.
DCArray<Ptr<ActingPaletteClass::PaletteClassStatus>>* FindStack(const String& agentName);
// One line per status of the agent's stack, oldest first, for the console.
String DescribeStack(const String& agentName);
} // namespace PaletteClassRuntime
