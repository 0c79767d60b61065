// The run-time instances of the node kinds: what each kind does when a
// dialog walk reaches it. Start, Text, Marker and Notes only mark the walk;
// Exit ends it; Script runs script text; Wait holds until its conditions
// hold; Logic runs its rule; Idle starts an idle for a character; Jump jumps
// (and may run the target as a sub-dialog and return); Conditional runs the
// first case whose conditions hold; Sequence plays one element per pass,
// keeping its place in the run's instance property set; Parallel runs all its
// elements at once; Choices offers its choices to scripts and Cancel Choices
// withdraws them; Chore and Exchange play chores and spoken lines.
//
// What lives above the graph library (script threads, chore instances of the
// scene, the line player, idles) is reached through DlgNodeServices, which
// the layers above fill at start-up. Main thread only.
#pragma once

#include "dialog/graph/DlgNode.h"
#include "dialog/graph/DlgNodeInstance.h"

#include <cstdint>

class PlaybackController;
class DlgConditionalCaseInstance;
class DlgSequenceElemInstance;

DLG_COUNTED_PTR(DlgConditionalCaseInstance);
DLG_COUNTED_PTR(DlgSequenceElemInstance);

// The services of the layers above; a null entry does nothing.
struct DlgNodeServices {
    // Compiles and starts text as a script thread that runs until its first
    // wait; an opaque held thread, null when none started.
    void* (*mpStartScriptThread)(const String& text) = nullptr;
    // Whether the held thread has ended.
    bool (*mpIsScriptThreadDone)(void* thread) = nullptr;
    void (*mpReleaseScriptThread)(void* thread) = nullptr;
    // A chore instance for the chore on the controller; remap: chore agent
    // name to the agent to use instead (null: none); keepUnbound: roles
    // whose agent is missing still play (an exchange's lines without a
    // speaker in the scene).
    bool (*mpCreateChoreInstance)(Chore* chore, int32_t priority, const Map<String, String>* remap,
                                  PlaybackController* controller, bool keepUnbound) = nullptr;
    // Starts the idle chore on a slot of the named idle group (made when
    // missing); false when there is no group.
    bool (*mpStartIdle)(const String& group, int32_t slot, const Handle<Chore>& idle, int32_t transitionStyle,
                        float transitionTime) = nullptr;
    // Ends every idle of the group with the slots' default transitions.
    void (*mpEndIdleGroup)(const String& group) = nullptr;

    static DlgNodeServices& Get();
};

// The base of the kinds: the visitor slot they hand themselves to.
template <void (DlgContextVisitor::*Visit)(const Ptr<DlgNodeInstance>&)>
class DlgNodeInstanceOf : public DlgNodeInstance {
public:
    using DlgNodeInstance::DlgNodeInstance;
    void Accept(const Ptr<DlgContextVisitor>& visitor) override
    {
        if (visitor)
            (visitor.Get()->*Visit)(Ptr<DlgNodeInstance>(this));
    }
};

// Start, Text, Marker and Notes: they mark the walk and complete.
template <void (DlgContextVisitor::*Visit)(const Ptr<DlgNodeInstance>&)>
class DlgNodeInstancePassThrough : public DlgNodeInstanceOf<Visit> {
public:
    using DlgNodeInstanceOf<Visit>::DlgNodeInstanceOf;
    int32_t Update() override;
};

using DlgNodeInstanceStart = DlgNodeInstancePassThrough<&DlgContextVisitor::VisitStart>;
using DlgNodeInstanceText = DlgNodeInstancePassThrough<&DlgContextVisitor::VisitText>;
using DlgNodeInstanceMarker = DlgNodeInstancePassThrough<&DlgContextVisitor::VisitMarker>;
using DlgNodeInstanceNotes = DlgNodeInstancePassThrough<&DlgContextVisitor::VisitNotes>;

class DlgNodeInstanceExit : public DlgNodeInstanceOf<&DlgContextVisitor::VisitExit> {
public:
    using DlgNodeInstanceOf::DlgNodeInstanceOf;
    int32_t Update() override;
};

class DlgNodeInstanceScript : public DlgNodeInstanceOf<&DlgContextVisitor::VisitScript> {
public:
    using DlgNodeInstanceOf::DlgNodeInstanceOf;
    ~DlgNodeInstanceScript() override { ReleaseThread(); }
    int32_t Update() override;

private:
    void ReleaseThread();
    void* mpThread = nullptr;
};

class DlgNodeInstanceWait : public DlgNodeInstanceOf<&DlgContextVisitor::VisitWait>, public DlgConditionSetInstance {
public:
    DlgNodeInstanceWait(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg, DlgNodeWait* node);
    int32_t Update() override;
    void Pause() override { DlgConditionSetInstance::Pause(); }
    void Resume() override { DlgConditionSetInstance::Resume(); }
};

class DlgNodeInstanceLogic : public DlgNodeInstanceOf<&DlgContextVisitor::VisitLogic> {
public:
    using DlgNodeInstanceOf::DlgNodeInstanceOf;
    int32_t Update() override;
};

class DlgNodeInstanceIdle : public DlgNodeInstanceOf<&DlgContextVisitor::VisitIdle> {
public:
    using DlgNodeInstanceOf::DlgNodeInstanceOf;
    int32_t Update() override;
};

class DlgNodeInstanceCancelChoices : public DlgNodeInstanceOf<&DlgContextVisitor::VisitCancelChoices> {
public:
    using DlgNodeInstanceOf::DlgNodeInstanceOf;
    int32_t Update() override;
};

class DlgNodeInstanceJump : public DlgNodeInstanceOf<&DlgContextVisitor::VisitJump>, public DlgNodeInstanceOrganizer {
public:
    DlgNodeInstanceJump(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg, DlgNode* node);
    int32_t Update() override;
    Ptr<DlgNodeInstance> GetCurrentInstance() override;
    Ptr<DlgInstance> GetSubInstance() override { return mExecutor.GetFirstInstance(); }
    void ChooseTarget(DlgObjID& target, int32_t runMode, DlgObjID& child, bool applyVisitors, bool consumeAndDieOff,
                      Handle<Dlg>& dlg) override;

    // The jump's graph when it loads, else the instance's own.
    Handle<Dlg> GetTargetDlg();
    // The node to jump to; null with a message when there is none.
    DlgObjID ResolveTarget();
};

class DlgConditionalCaseInstance : public DlgChildInstance {
public:
    using DlgChildInstance::DlgChildInstance;
};

// Conditional and Sequence: they run the chain of the child they choose as
// a sub-dialog, stop it with themselves and report its innermost node.
template <void (DlgContextVisitor::*Visit)(const Ptr<DlgNodeInstance>&)>
class DlgNodeInstanceChildChooser : public DlgNodeInstanceOf<Visit>, public DlgNodeInstanceOrganizer {
public:
    using DlgNodeInstanceOf<Visit>::DlgNodeInstanceOf;
    int32_t Update() override;
    Ptr<DlgNodeInstance> GetCurrentInstance() override;
    void Stop() override;
    Ptr<DlgInstance> GetSubInstance() override { return mExecutor.GetFirstInstance(); }
    // The child an evaluation would choose now, consuming nothing.
    bool HasActiveChild(DlgObjID& child) override;
};

class DlgNodeInstanceConditional : public DlgNodeInstanceChildChooser<&DlgContextVisitor::VisitConditional> {
public:
    using DlgNodeInstanceChildChooser::DlgNodeInstanceChildChooser;
    void InitVisibilityState() override;
    Ptr<DlgChildInstance> CreateChildInstance(const DlgObjID& child) override;
    void ChooseTarget(DlgObjID& target, int32_t runMode, DlgObjID& child, bool applyVisitors, bool consumeAndDieOff,
                      Handle<Dlg>& dlg) override;

    Map<DlgObjID, Ptr<DlgConditionalCaseInstance>, DlgObjIDLess> mCaseInstances;
};

// The persistent record of one Sequence element.
struct DlgSequenceElemInstanceData {
    DlgObjID mElemID;
    // Uses left in the cycle; -1 unlimited.
    int32_t miCurNumUsesRemaining = 0;
};

class DlgSequenceElemInstance : public DlgChildInstance {
public:
    DlgSequenceElemInstance(const Ptr<DlgContext>& context, DlgNode* node, const DlgSequenceElemInstanceData& data);
    DlgSequenceElemInstanceData mData;
};

class DlgNodeInstanceSequence : public DlgNodeInstanceChildChooser<&DlgContextVisitor::VisitSequence> {
public:
    using ElemInstanceData = DlgSequenceElemInstanceData;
    using ElemInstance = DlgSequenceElemInstance;

    using DlgNodeInstanceChildChooser::DlgNodeInstanceChildChooser;
    void InitVisibilityState() override;
    Ptr<DlgChildInstance> CreateChildInstance(const DlgObjID& child) override;
    void LoadState() override;
    void SaveState() override;
    bool QueryState() override;
    void InitStateKeys() override;
    bool EvaluateVisibility(const Symbol& ownerID, PropertySet* instanceProps) override;
    void ChooseTarget(DlgObjID& target, int32_t runMode, DlgObjID& child, bool applyVisitors, bool consumeAndDieOff,
                      Handle<Dlg>& dlg) override;

    Ptr<ElemInstance> GetCurrentElem();
    bool IsUsable(const Ptr<ElemInstance>& elem);
    bool UseCurrentElem(bool executing);
    bool AdvanceCurrentElem();
    void RebuildElements();

    int32_t mCurElemIndex = 0;
    int32_t mCompleteCycles = 0;
    bool mbFinished = false;
    int32_t mElemUsesInCycle = 0;
    DlgObjID mFinalShuffle;
    DCArray<Ptr<ElemInstance>> mElements;

private:
    DlgNodeSequence* SequenceNode() const;
    // Calls access with the key and the member of each state word but the
    // element list.
    template <class Access>
    void ForEachStateWord(const DlgNode& node, Access access);
    DlgNodeSequence::Element* FindElement(const DlgObjID& id) const;
    void Reset();
};

// The record of one Parallel element, as stored values name it.
struct DlgParallelElemInstanceData {
    DlgObjID mElemID;
};

class DlgNodeInstanceParallel : public DlgNodeInstanceOf<&DlgContextVisitor::VisitParallel> {
public:
    using ElemInstanceData = DlgParallelElemInstanceData;

    using DlgNodeInstanceOf::DlgNodeInstanceOf;
    ~DlgNodeInstanceParallel() override;
    void InitVisibilityState() override;
    int32_t Update() override;
    Ptr<DlgChildInstance> CreateChildInstance(const DlgObjID& child) override;
    void Stop() override;
    Ptr<DlgInstance> GetSubInstance() override;
    bool EvaluateDownstreamVisibility() override;

    DCArray<Ptr<DlgChildInstance>> mElements;
    DCArray<DlgExecutor*> mExecutors;

private:
    void ReleaseExecutors();
};

// ---- Choices ---------------------------------------------------------------------

class DlgNodeInstanceChoices;

// One offered choice: its conditions' instances, and a context in the run
// of the Choices node instance that offered it.
class DlgChoiceInstance : public DlgConditionSetInstance, public DlgChildInstance {
public:
    DlgChoiceInstance(const Ptr<DlgContext>& context, DlgNode* node, DlgChoice* choice);

    DlgNodeChoices* GetChoicesNode();
    DlgChoice* GetChoice();
    // The text of the first line the choice leads to; empty when none.
    String GetFirstLineText();
    void SetPresentationProps(const PropertySet* props);
    // The "Choice ID" scripts see: the id of the input condition; false when
    // the choice has none.
    bool GetInputID(int32_t& id) { return FindInputConditionUID(id); }

    DlgObjID mNodeID;
    DlgObjID mChoiceID;
    PropertySet mPresentationProps;
    Ptr<DlgNodeInstance> mpOwner;
};

class DlgNodeInstanceChoices : public DlgNodeInstanceOf<&DlgContextVisitor::VisitChoices> {
public:
    using DlgNodeInstanceOf::DlgNodeInstanceOf;
    int32_t Update() override;
    Ptr<DlgChildInstance> CreateChildInstance(const DlgObjID& child) override;

    void CollectVisibleChoiceIDs(DCArray<DlgObjID>& ids);
    void BuildChoiceInstances(const DCArray<DlgObjID>& ids);

    // The manager's side: each frame, before the walk, the choices whose
    // conditions hold jump the dialog to their chains.
    static void ProcessChoiceSelections(const Ptr<DlgInstance>& instance);
    // The offer of the run, in node-id order, then in the order built.
    static void GetActiveChoices(const Ptr<DlgContext>& context, DCArray<Ptr<DlgChoiceInstance>>& out);
    static void ClearInstanceChoices(DlgContext& context);
    // Withdraws every choice of the run and calls the choices-changed
    // callbacks.
    static void CancelChoices(const Ptr<DlgContext>& context);
    // The first Exchange node a walk from the node (or its child) reaches.
    static DlgNodeExchange* FindFirstExchange(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg,
                                              const DlgObjID& node, const DlgObjID& child, bool count,
                                              Handle<Dlg>& foundIn);

private:
    DlgExecutor mExecutor;
};

// ---- Chore and Exchange ------------------------------------------------------------

// Plays one chore on a controller of its own; pauses and resumes with the
// dialog and may hand over to the next node before its chore ends.
class DlgNodeInstanceChorePlayer : public DlgNodeInstance {
public:
    using DlgNodeInstance::DlgNodeInstance;
    ~DlgNodeInstanceChorePlayer() override;
    void Pause() override;
    void Resume() override;
    void OnStop() override;
    virtual Handle<Chore> GetChore() = 0;

    // The chore time at which the node hands over: the last key of a
    // "Chore Crossfade" track on a ".scene" resource.
    void ReadCrossfade();
    void CheckCrossfade();
    PlaybackController* GetController() const { return mpController; }

protected:
    // A new controller held by this instance.
    PlaybackController* NewController();
    // The steps that follow the first: crossfade, end of the chore.
    int32_t UpdateRunning();

    PlaybackController* mpController = nullptr;
    float mCrossfadeTime = -1.0f;
};

class DlgNodeInstanceChore : public DlgNodeInstanceChorePlayer {
public:
    using DlgNodeInstanceChorePlayer::DlgNodeInstanceChorePlayer;
    void Accept(const Ptr<DlgContextVisitor>& visitor) override;
    int32_t Update() override;
    Handle<Chore> GetChore() override;
};

class DlgNodeInstanceExchange : public DlgNodeInstanceChorePlayer {
public:
    using DlgNodeInstanceChorePlayer::DlgNodeInstanceChorePlayer;
    void Accept(const Ptr<DlgContextVisitor>& visitor) override;
    int32_t Update() override;
    Handle<Chore> GetChore() override;
    void OnStop() override;
    // The temporary chore of an exchange without a chore of its own, for the
    // caller to own; null without the node or without a line entry.
    Chore* GenerateChore();
};

// The controller of the chore the run plays now, through nested sub-dialogs;
// null when none.
PlaybackController* DlgGetCurrentPlaybackController(const Ptr<DlgInstance>& instance);
