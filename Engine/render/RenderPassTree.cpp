/*
 * Turns requests for screen effects into trees of passes and runs them. CreatePassDefinitions
 * records which slots each pass reads and writes, RequestPass queues a definition, BuildPassTrees
 * finds a producer for each input that needs one, and ExecuteMainPassTree draws a tree with its
 * children first. One shared state owns the definitions, while queues and nodes hold plain
 * pointers to them, so the trees must be cleared before the definitions go. What has been drawn
 * already is recorded in the render target cache, not in the nodes.
 */
#include "render/RenderPassTree.h"

#include "render/RenderDevice.h"
#include "render/RenderTargetCache.h"
#include "render/SceneRenderState.h"
#include "render/Z4Effect.h"
#include "render/Z4EffectAEScreenSpaceInterface.h"
#include "render/Z4EffectManager.h"
#include "render/Z4EffectTypes.h"
#include "render/Z4RenderBucket.h"

#include <algorithm>
#include <deque>
#include <new>

namespace {

// An initializer_list does not own its elements. The rows stay valid because the table is a
// constant at namespace scope, whose element arrays live as long as it does.
struct PassDefinitionRow {
    int32_t mId;
    std::initializer_list<int32_t> mInputs;
    int32_t mOutput;
    bool mbPingPong;
};

constexpr int32_t kNoSlot = Z4AfterEffect::kNoSlot;

// In creation order: producers are found by output in this order, so the
// first blur X1 is the one that answers slot 1.
const PassDefinitionRow kPassDefinitions[] = {
    {eEffectFX_Simple, {0}, 0, true},
    {eEffectFX_GaussianBlurX1, {0, kNoSlot}, 1, true},
    {eEffectFX_GaussianBlurX2, {1, kNoSlot}, 2, true},
    {eEffectFX_GaussianBlurX3, {2, kNoSlot}, 3, true},
    {eEffectFX_GaussianBlurX4, {3, kNoSlot}, 4, true},
    {eEffectFX_DepthOfField, {23, 0, 2, 1}, 0, true},
    {eEffectFX_Glow, {0, 4}, 0, true},
    {eEffectFX_DimSelection, {6, 0}, 0, true},
    {eEffectFX_2DShadowDiffMask, {7, 3}, 8, true},
    {eEffectFX_2DShadowFinal, {0, 8}, 0, true},
    {eEffectFX_ShadowMap0Blur, {0, kNoSlot}, 11, true},
    {eEffectFX_ShadowMap1Blur, {0, kNoSlot}, 12, true},
    {eEffectFX_ShadowMap2Blur, {0, kNoSlot}, 13, true},
    {eEffectFX_ShadowMap3Blur, {0, kNoSlot}, 14, true},
    {eEffectFX_ShadowMap4Blur, {0, kNoSlot}, 15, true},
    {eEffectFX_ShadowMap5Blur, {0, kNoSlot}, 16, true},
    {eEffectFX_ShadowMap6Blur, {0, kNoSlot}, 17, true},
    {eEffectFX_ShadowMap7Blur, {0, kNoSlot}, 18, true},
    {eEffectFX_Color, {0}, 0, true},
    {eEffectFX_Levels, {0}, 0, true},
    {eEffectFX_Outline, {0, 21}, 20, true},
    {eEffectFX_OutlineBlur, {20, kNoSlot}, 20, true},
    {eEffectFX_FinalOutline, {0, 20}, 0, true},
    {eEffectFX_SortedAlpha, {0, 22}, 0, true},
    {eEffectFX_EdgeDetect, {0, 23}, 24, true},
    {eEffectFX_EdgeLength, {24}, 25, true},
    {eEffectFX_Antialias, {0, 25}, 0, false},
    {eEffectFX_RadialBlur, {0}, 0, true},
    {eEffectFX_MotionBlur, {0}, 0, true},
};

// Inputs never built as children: the slots the scene passes draw, slot 20
// (the outline request makes it itself) and the non-slot.
bool IsSceneDrawnInput(int32_t slot)
{
    // Slot 0 has to be among these: its first producer, the Simple pass, reads slot 0 as well, so
    // BuildChildren would otherwise recurse without end.
    switch (slot) {
    case 0:
    case 6:
    case 7:
    case 19:
    case 20:
    case 21:
    case 22:
    case 23:
    case 26:
    case kNoSlot:
        return true;
    default:
        return false;
    }
}

// RequestPass fills the queue and BuildTreeList empties it into trees. Each tree owns its nodes
// through the root.
struct TreeList {
    std::deque<Z4AfterEffect*> mQueue;
    std::vector<std::unique_ptr<RenderPassNode>> mTrees;
};

struct PassTreeState {
    // Held by pointer so that a definition keeps its address when the vector grows; queues and
    // nodes depend on that.
    std::vector<std::unique_ptr<Z4AfterEffect>> mDefinitions;
    TreeList mMain;
    TreeList mSecond;
};

PassTreeState& State()
{
    static PassTreeState sState;
    return sState;
}

void ClearInputFlags()
{
    RenderTargetCache& cache = RenderTargetCache::Get();
    cache.mbInputFromSlot6 = false;
    cache.mbInputFromSlot7 = false;
    std::fill(std::begin(cache.mbInputFromShadowMap), std::end(cache.mbInputFromShadowMap), false);
}

// The redirection of slot 0 for the pass of this definition in the tree
// being run: blur X1 reads the glow or 2D-shadow source, a shadow-map blur
// its shadow map.
void SetInputFlag(int32_t id)
{
    RenderTargetCache& cache = RenderTargetCache::Get();
    // This is the id of the tree's root, not of the pass being drawn, so ExecuteMainPassTree must
    // set it before the tree runs.
    const int32_t root = Z4ScreenSpaceFrame::Get().mCurrentPassId;
    // Under a Glow root, blur X1 is reached through slots 4, 3, 2 and 1 and is redirected to slot
    // 6; under depth of field no flag is set and it reads slot 0. The shadow-map index is the
    // distance from the first blur id, so the eight ids must be consecutive: ShadowMap0Blur gives
    // 0, ShadowMap7Blur gives 7.
    if (id == eEffectFX_GaussianBlurX1 && root == eEffectFX_Glow)
        cache.mbInputFromSlot6 = true;
    else if (id == eEffectFX_GaussianBlurX1 && root == eEffectFX_2DShadowFinal)
        cache.mbInputFromSlot7 = true;
    else if (id >= eEffectFX_ShadowMap0Blur && id <= eEffectFX_ShadowMap7Blur)
        cache.mbInputFromShadowMap[id - eEffectFX_ShadowMap0Blur] = true;
}

bool BuildChildren(RenderPassNode& node)
{
    // Depth of field reads 23, 0, 2 and 1: the first two are skipped, slot 2 gives blur X2 with X1
    // as its child, and slot 1 gives a second X1 node. The repeat is left in the tree and sorted
    // out by Execute.
    for (int32_t slot : node.mpDefinition->mInputs) {
        if (IsSceneDrawnInput(slot))
            continue;
        Z4AfterEffect* producer = FindPassDefinitionByOutput(slot);
        if (producer == nullptr)
            return false;
        std::unique_ptr<RenderPassNode> child(new (std::nothrow) RenderPassNode(producer));
        // On failure the partly built child is freed with its pointer, and the false travels up to
        // BuildPassTrees.
        if (!child || !BuildChildren(*child))
            return false;
        node.mChildren.push_back(std::move(child));
    }
    return true;
}

bool BuildTreeList(TreeList& list)
{
    list.mTrees.clear();
    // Each request is popped before its tree is built. After a failure the trees finished so far
    // remain, and so do the requests behind the failed one.
    while (!list.mQueue.empty()) {
        Z4AfterEffect* definition = list.mQueue.front();
        list.mQueue.pop_front();
        if (definition == nullptr)
            continue;
        // More than a scene ever asks for: two after-effect scenes in one
        // frame can; the later requests are dropped.
        if (int32_t(list.mTrees.size()) >= kMaxPassTrees)
            continue;
        std::unique_ptr<RenderPassNode> root(new (std::nothrow) RenderPassNode(definition));
        if (!root || !BuildChildren(*root))
            return false;
        list.mTrees.push_back(std::move(root));
    }
    return true;
}

} // namespace

// ---- Definitions ---------------------------------------------------------------

void Z4AfterEffect::AddOutput(int32_t slot)
{
    mOutputs.push_back(slot);
    if (slot == 0)
        mbWritesSlot0 = true;
}

const Handle<Z4EffectBinary>& Z4AfterEffect::GetEffect()
{
    const int32_t technique = Z4EffectTypes::GetCurrentTechnique();
    // An empty handle is looked up again on each call, so an effect that was not available earlier
    // is picked up once the manager can supply it.
    if (technique != mLookupTechnique || mhEffect.Get() == nullptr) {
        mhEffect = Z4EffectManager::GetEffectBinary(mId, 0, technique);
        mLookupTechnique = technique;
    }
    return mhEffect;
}

// Gives 0 while the effect is unavailable, which Execute takes as a pass with nothing to draw.
int32_t Z4AfterEffect::GetPassCount()
{
    Z4EffectBinary* binary = GetEffect().Get();
    if (binary == nullptr)
        return 0;
    Z4Effect* effect = binary->GetEffect(0);
    return effect != nullptr ? effect->GetPassCount() : 0;
}

bool CreatePassDefinitions()
{
    DestroyPassDefinitions();
    for (const PassDefinitionRow& row : kPassDefinitions) {
        Z4AfterEffect* definition = CreatePassDefinition(row.mId);
        // A failure leaves the definitions made so far in place; the next call starts by
        // destroying them.
        if (definition == nullptr)
            return false;
        for (int32_t slot : row.mInputs)
            definition->AddInput(slot);
        definition->AddOutput(row.mOutput);
        definition->mbPingPong = row.mbPingPong;
    }
    ClearFrameFeatures();
    return true;
}

void DestroyPassDefinitions()
{
    PassTreeState& state = State();
    // The trees and queues point at the definitions.
    ClearPassTrees();
    state.mDefinitions.clear();
}

Z4AfterEffect* CreatePassDefinition(int32_t id)
{
    std::vector<std::unique_ptr<Z4AfterEffect>>& definitions = State().mDefinitions;
    // An older definition of the same id is destroyed here, so no queue or tree may still point at
    // it. The new one goes to the end, which can change which producer FindPassDefinitionByOutput
    // meets first.
    definitions.erase(std::remove_if(definitions.begin(), definitions.end(),
                                     [id](const std::unique_ptr<Z4AfterEffect>& d) { return d->mId == id; }),
                      definitions.end());
    std::unique_ptr<Z4AfterEffect> definition(new (std::nothrow) Z4AfterEffect(id));
    if (!definition)
        return nullptr;
    definitions.push_back(std::move(definition));
    return definitions.back().get();
}

// The first match wins: slot 20 is written by both Outline and OutlineBlur, and Outline answers
// because it was created earlier.
Z4AfterEffect* FindPassDefinitionByOutput(int32_t slot)
{
    for (const std::unique_ptr<Z4AfterEffect>& definition : State().mDefinitions) {
        const std::vector<int32_t>& outputs = definition->mOutputs;
        if (std::find(outputs.begin(), outputs.end(), slot) != outputs.end())
            return definition.get();
    }
    return nullptr;
}

Z4AfterEffect* FindPassDefinition(int32_t id)
{
    for (const std::unique_ptr<Z4AfterEffect>& definition : State().mDefinitions)
        if (definition->mId == id)
            return definition.get();
    return nullptr;
}

int32_t GetPassDefinitionCount()
{
    return int32_t(State().mDefinitions.size());
}

// ---- Requests and trees -----------------------------------------------------------

bool RequestPass(int32_t id, bool second)
{
    Z4AfterEffect* definition = FindPassDefinition(id);
    if (definition == nullptr)
        return false;
    // Stays set until ClearPassTrees. It does not prevent a second request: each call queues the
    // definition again and so leads to another tree.
    definition->mbRequested = true;
    PassTreeState& state = State();
    (second ? state.mSecond : state.mMain).mQueue.push_back(definition);
    return true;
}

bool IsMainPassQueueEmpty()
{
    return State().mMain.mQueue.empty();
}

bool BuildPassTrees()
{
    PassTreeState& state = State();
    // If the main list fails, the second is not touched: it keeps its queue and its earlier trees.
    return BuildTreeList(state.mMain) && BuildTreeList(state.mSecond);
}

int32_t GetMainPassTreeCount()
{
    return int32_t(State().mMain.mTrees.size());
}

// The node belongs to the list, so the pointer holds only until the next build or clear.
RenderPassNode* GetMainPassTree(int32_t index)
{
    std::vector<std::unique_ptr<RenderPassNode>>& trees = State().mMain.mTrees;
    return index >= 0 && index < int32_t(trees.size()) ? trees[size_t(index)].get() : nullptr;
}

void ClearPassTrees()
{
    PassTreeState& state = State();
    for (TreeList* list : {&state.mMain, &state.mSecond}) {
        list->mQueue.clear();
        list->mTrees.clear();
    }
    for (const std::unique_ptr<Z4AfterEffect>& definition : state.mDefinitions)
        definition->mbRequested = false;
    Z4ScreenSpaceFrame& frame = Z4ScreenSpaceFrame::Get();
    frame.mCurrentPassId = -1;
    frame.mCurrentOutputSlot = -1;
}

// ---- Execution ------------------------------------------------------------------

bool RenderPassNode::Execute(bool final)
{
    RenderTargetCache& cache = RenderTargetCache::Get();
    for (const std::unique_ptr<RenderPassNode>& child : mChildren) {
        bool rendered = false;
        // One rendered output is enough to skip the child. In depth of field the X2 child draws X1
        // first, so the second X1 node finds slot 1 rendered and is passed over. The flag lives in
        // the cache entry, so it also holds from one tree to the next until the entry is reset.
        for (int32_t slot : child->mpDefinition->mOutputs)
            rendered = rendered || cache.GetEntry(slot).mbRendered;
        // A producer needed twice in one tree (blur X1 in depth of field) is
        // drawn once.
        if (!rendered && !child->Execute(false))
            return false;
    }

    Z4AfterEffect& definition = *mpDefinition;
    const int32_t count = definition.GetPassCount();
    const int32_t out = definition.mOutputs.empty() ? 0 : definition.mOutputs.front();
    // A single sub-pass has no earlier result to read back, so it needs no pair of targets.
    const bool pingPong = count > 1 && definition.mbPingPong;
    if (pingPong)
        cache.BeginPingPong(out, count);
    Z4ScreenSpaceFrame::Get().mCurrentOutputSlot = out;

    for (int32_t i = 0; i < count; ++i) {
        if (count == 1)
            RenderDevice::SetFullViewport();
        // Only the first sub-pass reads the redirected source. The later ones must work on what
        // the sub-pass before them wrote, so the flags are dropped from i = 1 on.
        if (i == 0)
            SetInputFlag(definition.mId);
        else
            ClearInputFlags();
        Z4RenderTarget* target = nullptr;
        // The target stays null for the last sub-pass of a final pass, or for all of them when the
        // definition does not ping-pong. With three ping-pong sub-passes and final set, 0 and 1
        // draw into the slot's target and 2 gets null.
        if (final && (i == count - 1 || !definition.mbPingPong)) {
            cache.SetTexelSize(0);
        } else {
            // Asked for in each round, since a swap can change which target stands for the slot.
            target = cache.GetTarget(out);
            cache.SetTexelSize(out);
        }
        Z4RenderBucket bucket(target, true, nullptr);
        // Without a ping-pong the later sub-passes draw over the first.
        if (!definition.mbPingPong && i > 0)
            bucket.SetClearColourFlag(false);
        bucket.AddQuadPass(definition.GetEffect(), i, 0);
        bucket.Render(true);
        // No swap after the last sub-pass: three sub-passes swap twice, after 0 and after 1, and
        // EndPingPong closes the sequence below.
        if (pingPong && i < count - 1)
            cache.SwapPingPong(out);
    }
    // A redirection holds for the one pass that set it.
    ClearInputFlags();

    // Lets later nodes that need this slot skip the pass. It is set for a pass without sub-passes
    // as well, so that one is not tried again either.
    cache.GetEntry(out).mbRendered = true;
    if (pingPong)
        cache.EndPingPong(out);
    return true;
}

// A true result means that there was a tree at this index. writesSlot0 describes the root's
// outputs alone, not those of its children, and is set on both paths.
bool ExecuteMainPassTree(int32_t index, bool final, bool& writesSlot0)
{
    RenderPassNode* root = GetMainPassTree(index);
    if (root == nullptr) {
        writesSlot0 = false;
        return false;
    }
    Z4ScreenSpaceFrame::Get().mCurrentPassId = root->mpDefinition->mId;
    writesSlot0 = root->mpDefinition->mbWritesSlot0;
    if (root->mpDefinition->mId == eEffectFX_MotionBlur)
        RenderDevice::ClearLetterboxBars(0);
    root->Execute(final);
    return true;
}
