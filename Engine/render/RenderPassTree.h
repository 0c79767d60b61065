// The full-screen after effects as a fixed graph of pass definitions: each
// one full-screen effect that reads some render-target slots and writes one.
// Scene rendering requests the passes a frame needs; each request becomes a
// tree whose children produce its inputs, and the trees run in request
// order, children first, the last pass of the chain drawing into the back
// buffer.
//
// Definitions live from device creation to device release; queues and trees
// live for one frame. Main thread only.
#pragma once

#include "meta/Handle.h"
#include "render/Z4EffectBinary.h"

#include <cstdint>
#include <memory>
#include <vector>

// One pass definition.
class Z4AfterEffect {
public:
    // Input id that names no slot: the blur passes carry it to the effect.
    static constexpr int32_t kNoSlot = 31;
    // No technique resolved yet.
    static constexpr int32_t kNoTechnique = 4;

    explicit Z4AfterEffect(int32_t id) : mId(id) {}

    void AddInput(int32_t slot) { mInputs.push_back(slot); }
    void AddOutput(int32_t slot);
    // Looked up again when the technique changed or the handle does not load.
    const Handle<Z4EffectBinary>& GetEffect();
    // The passes of the effect's variance-0 variant; 0 when it does not load.
    int32_t GetPassCount();

    int32_t mId;
    int32_t mLookupTechnique = kNoTechnique;
    Handle<Z4EffectBinary> mhEffect;
    std::vector<int32_t> mInputs;
    // Only the first is rendered to and tested.
    std::vector<int32_t> mOutputs;
    // A multi-pass effect alternates between two targets of its output slot.
    bool mbPingPong = true;
    bool mbWritesSlot0 = false;
    // Set by a request this frame.
    bool mbRequested = false;
};

// One node of a frame's pass tree; owns its children.
class RenderPassNode {
public:
    explicit RenderPassNode(Z4AfterEffect* definition) : mpDefinition(definition) {}

    // Children first (those whose output is not rendered yet this frame),
    // then the definition's sub-passes; final draws the last one into the
    // back buffer. False when a child failed.
    bool Execute(bool final);

    Z4AfterEffect* mpDefinition;
    // In the order of the definition's inputs.
    std::vector<std::unique_ptr<RenderPassNode>> mChildren;
};

// At most this many trees per list; further requests of a frame are dropped.
inline constexpr int32_t kMaxPassTrees = 10;

// The whole table, replacing what was there; false when a definition could
// not be made. Empties the trees and the frame feature mask.
bool CreatePassDefinitions();
void DestroyPassDefinitions();
// Replaces a definition of that id, appended at the end; null when it
// cannot be made.
Z4AfterEffect* CreatePassDefinition(int32_t id);
// The first definition, in creation order, that outputs the slot.
Z4AfterEffect* FindPassDefinitionByOutput(int32_t slot);
Z4AfterEffect* FindPassDefinition(int32_t id);
int32_t GetPassDefinitionCount();
// Queues the first definition with the id on the main queue (or the second);
// false when there is none.
bool RequestPass(int32_t id, bool second);
bool IsMainPassQueueEmpty();
// The main trees from the main queue, then the second trees; false when a
// producer is missing or a node cannot be made (the trees made before stay).
bool BuildPassTrees();
int32_t GetMainPassTreeCount();
RenderPassNode* GetMainPassTree(int32_t index);
// Runs the main tree at index; writesSlot0 reports whether its root writes
// slot 0. False without a tree there.
bool ExecuteMainPassTree(int32_t index, bool final, bool& writesSlot0);
// Empties both queues and destroys every tree.
void ClearPassTrees();
