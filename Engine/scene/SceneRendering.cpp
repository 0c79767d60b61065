/*
 * Draws one frame: RenderScenes picks the effects the frame needs, has each visible scene fill its
 * item lists, then draws those lists into render-target slots and the back buffer. Scenes with
 * after effects go through the numbered passes of RenderScenePass and then the chain of pass
 * trees; the others are drawn afterwards by RenderSceneDirect, on top of that picture. The frame
 * feature mask ties the steps together: UpdateFrameFeatures sets it, BuildPassFlags turns it into
 * the lists to fill, and some passes test it again before drawing. A static state record carries
 * the camera and the motion blur countdown from one frame to the next, so RenderScenes should run
 * once per frame.
 */
#include "scene/SceneRendering.h"

#include "core/Transform.h"
#include "filesys/FileSysBase.h"
#include "render/RenderDevice.h"
#include "render/RenderEngine.h"
#include "render/RenderItemLists.h"
#include "render/RenderObjectInterface.h"
#include "render/RenderPassTree.h"
#include "render/RenderTargetCache.h"
#include "render/SceneRenderState.h"
#include "render/Z4Effect.h"
#include "render/Z4EffectParameters.h"
#include "render/Z4EffectTypes.h"
#include "render/Z4RenderBucket.h"
#include "scene/Agent.h"
#include "scene/Camera.h"
#include "scene/CullingModes.h"
#include "scene/RenderObject_Viewport.h"
#include "scene/Scene.h"

#include <algorithm>
#include <cmath>

namespace {

// Frames motion blur stays off after the camera jumped or changed.
constexpr int32_t kMotionBlurHoldFrames = 10;
constexpr float kPi = 3.1415927f;

struct SceneRenderingState {
    // Set to 10 on an unsteady frame and lowered by one on each steady frame; motion blur is off
    // while it isn't 0.
    int32_t mHoldCounter = 0;
    // Compared by identity only, never followed.
    const Camera* mpLastCamera = nullptr;
    // Written by RecordCamera in world space, as the starting point for the next movement test.
    Vector3 mLastPosition;
    // Unit length, so that its dot product with the next forward vector is the cosine of the angle
    // turned.
    Vector3 mLastForward;
    // Whether something drawn this frame reads the linear depth the depth
    // pre-pass writes (slot 23); true outside a frame's scene passes.
    bool mbLinearDepthRead = true;
};

SceneRenderingState& State()
{
    static SceneRenderingState sState;
    return sState;
}

// A technique that is neither the default nor the low one fails both this test and IsLowestLevel.
// At such a level Levels and the outlines can still run, while glow, depth of field and the blurs
// can't.
bool IsFullLevel()
{
    return Z4EffectTypes::GetCurrentTechnique() == eTechniqueDefault;
}

bool IsLowestLevel()
{
    return Z4EffectTypes::GetCurrentTechnique() == eTechniqueLow;
}

// Goes by list order, so the order of the scene list decides whose camera steers the motion blur
// hold and whose shadow maps are drawn. Gives null when the list is empty or every scene is
// hidden.
Scene* FirstVisibleScene()
{
    LinkedList<Scene, 0>& scenes = Scene::GetSceneList();
    for (Scene* scene = scenes.GetHead(); scene != nullptr; scene = scenes.GetNext(scene))
        if (!scene->IsHidden())
            return scene;
    return nullptr;
}

Vector3 ForwardOf(const Transform& xf)
{
    // Local +Z is the viewing direction. Normalizing matters because IsCameraSteady treats the dot
    // product of two such vectors as a cosine.
    Vector3 forward = Quaternion::RotateVector(Vector3(0.0f, 0.0f, 1.0f), xf.mRot);
    forward.Normalize();
    return forward;
}

Transform CameraWorldTransform(Camera& camera)
{
    Agent* agent = camera.GetAgent();
    // A camera with no agent is given a default-constructed Transform instead of failing.
    return agent != nullptr ? agent->GetWorldTransform() : Transform();
}

void RecordCamera(Camera& camera)
{
    SceneRenderingState& state = State();
    const Transform xf = CameraWorldTransform(camera);
    state.mpLastCamera = &camera;
    state.mLastPosition = xf.mTrans;
    state.mLastForward = ForwardOf(xf);
}

// A feature of 0 queues the pass without touching the mask; the two outline passes use this
// because they have no feature bit of their own here.
void Request(uint32_t feature, int32_t pass)
{
    if (feature != 0)
        SetFrameFeature(feature, true);
    RequestPass(pass, false);
}

void SetSlotRendered(int32_t slot)
{
    RenderTargetCache::Get().GetEntry(slot).mbRendered = true;
}

Color WithAlpha(const Color& colour, float alpha)
{
    return Color(colour.r, colour.g, colour.b, alpha);
}

// Walks the linked items of every list and stops at the first effect that uses the map. Items
// without an effect are passed over.
bool ReadsLinearDepth(const RenderItemLists& lists)
{
    for (int32_t list = 0; list < RenderItemLists::kListCount; ++list)
        for (const Z4RenderInst* item = lists.GetHead(list); item != nullptr; item = item->mpNext)
            if (item->mpEffect != nullptr && item->mpEffect->mUsedParameters.Contains(eParamLinearDepthMap))
                return true;
    return false;
}

// The after effects read the linear depth map, and so may an item of any
// visible scene or viewport.
bool FrameReadsLinearDepth(bool chainActive)
{
    if (chainActive)
        return true;
    LinkedList<Scene, 0>& scenes = Scene::GetSceneList();
    for (Scene* scene = scenes.GetHead(); scene != nullptr; scene = scenes.GetNext(scene)) {
        if (scene->IsHidden())
            continue;
        // Depends on the lists already holding this frame's items, so it has to run after the
        // scenes have collected.
        if (ReadsLinearDepth(scene->GetRenderItemLists()))
            return true;
        for (RenderObject_Viewport* viewport : scene->GetViewports())
            if (viewport->IsVisible() && ReadsLinearDepth(viewport->GetRenderItemLists()))
                return true;
    }
    return false;
}

// One bucket on a slot (null: the back buffer) drawing some lists in one
// object pass, on a viewport's rectangle when one is given.
void DrawLists(Z4RenderTarget* target, const RenderViewport* rect, RenderItemLists& lists, uint32_t mask,
               const Color* clear, bool clearColour, bool clearDepth, bool last)
{
    // The mask is read bit by bit: 0x48 adds lists 3 and 6. With no clear colour given the bucket
    // keeps its own, which still applies if clearColour is true.
    Z4RenderBucket bucket(target, false, rect);
    bucket.SetClearColourFlag(clearColour);
    bucket.SetClearDepthFlag(clearDepth);
    if (clear != nullptr)
        bucket.SetClearColour(*clear);
    bucket.AddObjectPass(lists);
    for (int32_t list = 0; list < RenderItemLists::kListCount; ++list)
        if ((mask >> list) & 1u)
            bucket.AddList(list);
    bucket.Render(last);
}

// Takes list numbers 0 to 31; Bit(14) is 0x4000.
constexpr uint32_t Bit(int32_t list)
{
    return 1u << list;
}

} // namespace

SceneRenderingHooks& SceneRenderingHooks::Get()
{
    static SceneRenderingHooks sHooks;
    return sHooks;
}

int32_t GetMotionBlurHoldCounter()
{
    return State().mHoldCounter;
}

void ResetSceneRenderingForTests()
{
    // Replaces the whole record, so the linear depth flag goes back to true as well.
    State() = SceneRenderingState();
}

// Compares the camera with the record of the previous call and replaces that record, so a second
// call in the same frame would measure no movement. No visible scene, no camera, a different
// camera or a pending delay request each return false before the thresholds are looked at.
bool IsCameraSteady()
{
    SceneRenderingState& state = State();
    Scene* scene = FirstVisibleScene();
    if (scene == nullptr) {
        state.mpLastCamera = nullptr;
        return false;
    }
    Camera* camera = scene->GetCamera();
    if (camera == nullptr || camera != state.mpLastCamera) {
        state.mpLastCamera = camera;
        return false;
    }
    // The request is cleared as it is read, so it makes one frame unsteady; the hold counter in
    // RenderScenes then stretches that over several frames.
    if (camera->IsFXDelayMotionBlur()) {
        state.mpLastCamera = camera;
        camera->ClearDelayMotionBlur();
        return false;
    }

    // With both thresholds switched off nothing below can change this, and the same camera counts
    // as steady however far it moves.
    bool steady = true;
    const Transform xf = CameraWorldTransform(*camera);
    // The distance is the movement since the last record and, unlike the rotation test, isn't
    // scaled by the frame time.
    if (camera->IsFXMotionBlurMovementThresholdEnabled() &&
        Vector3::Distance(state.mLastPosition, xf.mTrans) > camera->GetFXMotionBlurMovementThreshold())
        steady = false;
    if (camera->IsFXMotionBlurRotationThresholdEnabled()) {
        // The sign is dropped and the angle capped, so -45 acts as 45 and 270 as 180.
        const float threshold = std::clamp(std::fabs(camera->GetFXMotionBlurRotationThreshold()), 0.0f, 180.0f);
        // Turns the angle into the same measure as 1 - d: 60 degrees gives 1 - 0.5 = 0.5, and 0
        // degrees gives 0.
        const float k = 1.0f - std::cos(threshold * kPi / 180.0f);
        const float d = Vector3::Dot(ForwardOf(xf), state.mLastForward);
        RenderEngine& engine = RenderEngine::Get();
        const float frameTime = engine.mpGetFrameTime != nullptr ? engine.mpGetFrameTime() : 0.0f;
        // The change is scaled to a frame of 1/30 second. With k = 0.5, a frame of 1/30 second
        // allows 1 - d up to 0.5, and one of 1/60 second only 0.25. A turn beyond 90 degrees makes
        // d negative and is unsteady whatever the threshold. If the frame time is 0, any nonzero
        // difference divides to infinity and is unsteady too.
        if (d < 0.0f || std::fabs(1.0f - d) / frameTime / 30.0f > k)
            steady = false;
    }
    // Must follow both tests, which need the old position and direction.
    RecordCamera(*camera);
    return steady;
}

// Starts from an empty mask, so with several after-effect scenes the mask left standing is that of
// the last one in the list. Most effects need the full technique, and some also need the device's
// after-effect switch.
void UpdateFrameFeatures(Scene& scene)
{
    Camera* camera = scene.GetCamera();
    const bool full = IsFullLevel();
    const bool lowest = IsLowestLevel();
    const bool afterEffects = RenderDevice::mbAfterEffectsEnabled;
    ClearFrameFeatures();

    if (scene.mbSortedAlphaEnabled)
        Request(eFrameFeatureSortedAlpha, eEffectFX_SortedAlpha);
    if (GetDimSelectionAmount() > 0.0f && full && afterEffects)
        Request(eFrameFeatureDimSelection, eEffectFX_DimSelection);
    if (scene.mb2DShadowEnabled && full && afterEffects)
        Request(eFrameFeature2DShadow, eEffectFX_2DShadowFinal);
    // Glow gives way to dim selection, since pass kind 7 draws both into slot 6. The dim selection
    // request must therefore be made first.
    if (!HasFrameFeature(eFrameFeatureDimSelection) && full && afterEffects)
        Request(eFrameFeatureGlow, eEffectFX_Glow);
    if (camera != nullptr) {
        float farDistance = 0.0f, nearDistance = 0.0f, farRamp = 1.0f, nearRamp = 1.0f;
        camera->GetDepthOfField(farDistance, nearDistance, farRamp, nearRamp);
        SetDepthOfFieldParams(farDistance, nearDistance, farRamp, nearRamp);
    } else {
        // Sets the fallback values explicitly so that those of an earlier camera don't linger.
        SetDepthOfFieldParams(0.0f, 0.0f, 1.0f, 1.0f);
    }
    if (full && camera != nullptr && camera->IsDepthOfFieldEnabled())
        Request(eFrameFeatureDepthOfField, eEffectFX_DepthOfField);
    // Tint and levels exclude each other: the lowest technique can only get the tint, and the
    // others only the levels. Either the camera or the scene can switch them on.
    if (lowest && ((camera != nullptr && camera->IsFXColorEnabled()) || scene.mFXColorActive))
        Request(eFrameFeatureColorTint, eEffectFX_Color);
    if (!lowest && ((camera != nullptr && camera->IsFXLevelsEnabled()) || scene.mFXLevelsActive))
        Request(eFrameFeatureLevels, eEffectFX_Levels);
    if (full && camera != nullptr && camera->IsFXRadialBlurEnabled())
        Request(eFrameFeatureRadialBlur, eEffectFX_RadialBlur);
    if (full && camera != nullptr && camera->IsFXMotionBlurEnabled())
        Request(eFrameFeatureMotionBlur, eEffectFX_MotionBlur);
    // The cartoon flag the last after-effect scene published when collected.
    if (!lowest && SceneFrameParams::Get().mbFXCartoonEnabled && Z4EffectTypes::GetOutlineMode() != 3) {
        Request(0, eEffectFX_Outline);
        Request(0, eEffectFX_FinalOutline);
    }
    if (RenderDevice::mbFXAntiAliasing && full)
        Request(eFrameFeatureFXAntialias, eEffectFX_Antialias);
}

// Chooses the lists the scenes fill; the masks in RenderScenePass and RenderSceneDirect draw from
// the same numbers, so a list added there must be enabled here too. Note that fullShadows also
// gates the lists for motion blur, 2D shadow, dim selection and glow.
uint32_t BuildPassFlags(uint32_t features, bool fullShadows, bool shadowsRendered, bool cartoon,
                        int32_t outlineMode)
{
    // Together with bit 9 below, this is the least a frame asks for: 0x4009 | 0x200 = 0x4209.
    // Sorted alpha adds 0xC0, giving 0x42C9.
    uint32_t flags = Bit(0) | Bit(3) | Bit(14);
    if ((features & eFrameFeatureMotionBlur) != 0 && fullShadows)
        flags |= Bit(4) | Bit(5);
    if (fullShadows) {
        flags |= Bit(1);
        if (shadowsRendered)
            flags |= Bit(2);
    }
    if ((features & eFrameFeature2DShadow) != 0 && fullShadows)
        flags |= Bit(19);
    if ((features & eFrameFeatureDimSelection) != 0 && fullShadows)
        flags |= Bit(18);
    else if ((features & eFrameFeatureGlow) != 0 && fullShadows)
        flags |= Bit(8) | Bit(16) | Bit(17);
    if (shadowsRendered)
        flags |= Bit(11) | Bit(12) | Bit(15);
    if ((features & eFrameFeatureSortedAlpha) != 0)
        flags |= Bit(6) | Bit(7);
    flags |= Bit(9);
    // 0x7E00000 is bits 21 to 26, the lists that pass kinds 0, 4, 8 and 9 draw. In outline mode 3
    // only list 24 is left, which belongs to the main pass.
    if (cartoon)
        flags |= outlineMode != 3 ? 0x7E00000u : Bit(24);
    return flags;
}

// Each kind draws its own lists into its own slot and returns early when its effect isn't wanted,
// leaving that slot unmarked. The kinds must run in ascending order: kind 4 doesn't clear depth
// and tests against what kind 1 wrote, and kind 9 draws over the colour that kind 8 cleared.
void RenderScenePass(int32_t kind, Scene& scene, RenderObject_Viewport* viewport, bool chainActive,
                     bool shadowsRendered, bool last)
{
    RenderTargetCache& cache = RenderTargetCache::Get();
    RenderItemLists& lists = viewport != nullptr ? viewport->GetRenderItemLists() : scene.GetRenderItemLists();
    // Lives outside the block below because rect points to it until the draw is done.
    RenderViewport viewportRect;
    const RenderViewport* rect = nullptr;
    if (viewport != nullptr) {
        viewportRect = viewport->GetViewportRect();
        if (viewportRect.mWidth == 0 || viewportRect.mHeight == 0)
            return;
        rect = &viewportRect;
    }
    const bool cartoon = SceneFrameParams::Get().mbFXCartoonEnabled;
    const int32_t outlineMode = Z4EffectTypes::GetOutlineMode();
    const bool toonOn = cartoon && outlineMode != 3;
    const Color& deviceColour = RenderDevice::mClearColor;
    const Color transparent(0.0f, 0.0f, 0.0f, 0.0f);

    switch (kind) {
    // Outline mode 2 draws list 25 and then list 26 over it without a second clear, starting from
    // alpha 0. The other modes draw list 23 alone, starting from alpha 0.5.
    case 0: {
        if (!toonOn)
            return;
        const Color clear = WithAlpha(deviceColour, outlineMode == 2 ? 0.0f : 0.5f);
        DrawLists(cache.GetTarget(19), rect, lists, Bit(outlineMode == 2 ? 25 : 23), &clear, true, false, last);
        if (outlineMode == 2)
            DrawLists(cache.GetTarget(19), rect, lists, Bit(26), nullptr, false, false, last);
        SetSlotRendered(19);
        return;
    }
    case 1: {
        // With multisampling or below the full technique the target is null, so the pre-pass runs
        // on the back buffer and slot 23 isn't marked.
        const bool toSlot = RenderDevice::mMultisampleQuality == 0 && IsFullLevel();
        Z4RenderTarget* target = toSlot ? cache.GetTarget(23) : nullptr;
        // The main pass tests against the depth this pass writes; its colour,
        // the linear depth, only matters when something reads it this frame.
        const bool depthOnly = !State().mbLinearDepthRead;
        RenderDevice::SetColourWritesOff(depthOnly);
        DrawLists(target, rect, lists, Bit(0), nullptr, !depthOnly, true, last);
        // Colour writes are device state; left off, they would also suppress the colour of the
        // passes that follow.
        RenderDevice::SetColourWritesOff(false);
        if (target != nullptr && !depthOnly)
            SetSlotRendered(23);
        return;
    }
    case 2: {
        // The camera's switch, not the frame feature: while motion blur is
        // held off the slot is still cleared.
        Camera* camera = scene.GetCamera();
        if (camera == nullptr || !camera->IsFXMotionBlurEnabled())
            return;
        Z4RenderBucket bucket(cache.GetTarget(28), false, rect);
        bucket.SetClearColour(transparent);
        // Lists 4 and 5 go into separate object passes of one bucket, which DrawLists can't do as
        // it makes a single pass.
        bucket.AddObjectPass(lists).AddList(4);
        bucket.AddObjectPass(lists).AddList(5);
        bucket.Render(last);
        SetSlotRendered(28);
        return;
    }
    case 3: {
        const uint32_t mask = Bit(1) | (shadowsRendered ? Bit(2) : 0u);
        // With nothing in these lists, slot 26 is neither cleared nor marked as rendered.
        if (lists.CountItems(mask) == 0)
            return;
        DrawLists(cache.GetTarget(26), rect, lists, mask, &transparent, true, false, last);
        SetSlotRendered(26);
        return;
    }
    case 4: {
        uint32_t mask = Bit(3) | Bit(9) | Bit(14);
        if (shadowsRendered)
            mask |= Bit(11) | Bit(12) | Bit(15);
        if (cartoon)
            mask |= Bit(24);
        const Color clear = WithAlpha(deviceColour, 1.0f);
        // Goes to slot 0 when after effects will process the picture, and otherwise straight to
        // the back buffer. Depth isn't cleared, since that would throw away the pre-pass of kind
        // 1.
        DrawLists(chainActive ? cache.GetTarget(0) : nullptr, rect, lists, mask, &clear, true, false, last);
        if (chainActive)
            SetSlotRendered(0);
        return;
    }
    case 5: {
        if (!scene.mbSortedAlphaEnabled)
            return;
        const Color clear = WithAlpha(scene.mFogColor, 0.0f);
        DrawLists(cache.GetTarget(22), rect, lists, Bit(6) | Bit(7), &clear, true, false, last);
        SetSlotRendered(22);
        return;
    }
    case 6: {
        if (!HasFrameFeature(eFrameFeature2DShadow))
            return;
        const Color clear(1.0f, 1.0f, 1.0f, 0.0f);
        DrawLists(cache.GetTarget(7), rect, lists, Bit(19), &clear, true, false, last);
        SetSlotRendered(7);
        return;
    }
    case 7: {
        if (HasFrameFeature(eFrameFeatureDimSelection)) {
            DrawLists(cache.GetTarget(6), rect, lists, Bit(18), nullptr, true, false, last);
        } else if (HasFrameFeature(eFrameFeatureGlow)) {
            const Color clear = WithAlpha(scene.mGlowClearColor, 0.0f);
            DrawLists(cache.GetTarget(6), rect, scene.GetRenderItemLists(), Bit(8) | Bit(16) | Bit(17), &clear, true,
                      false, last);
        } else {
            return;
        }
        SetSlotRendered(6);
        return;
    }
    // Doesn't mark slot 21; kind 9 runs under the same condition and marks it once list 21 is in
    // as well.
    case 8:
        if (toonOn && outlineMode != 2)
            DrawLists(cache.GetTarget(21), rect, lists, Bit(22), &transparent, true, false, last);
        return;
    case 9:
        if (!toonOn || outlineMode == 2)
            return;
        // Keeps the colour from kind 8 but clears depth, so list 21 isn't hidden by what list 22
        // left there.
        DrawLists(cache.GetTarget(21), rect, lists, Bit(21), nullptr, false, true, last);
        SetSlotRendered(21);
        return;
    default:
        return;
    }
}

// Draws the pre-pass list and the main lists in one go, with no slots involved. Each call is
// complete in itself, so it always passes last as true.
void RenderSceneDirect(Scene& scene, RenderObject_Viewport* viewport, bool clearColour, bool clearDepth)
{
    if (viewport == nullptr) {
        DrawLists(nullptr, nullptr, scene.GetRenderItemLists(), Bit(0) | Bit(3) | Bit(14), nullptr, clearColour,
                  clearDepth, true);
        return;
    }
    const RenderViewport rect = viewport->GetViewportRect();
    if (rect.mWidth == 0 || rect.mHeight == 0)
        return;
    DrawLists(nullptr, &rect, viewport->GetRenderItemLists(), Bit(0) | Bit(3) | Bit(14), nullptr, clearColour,
              clearDepth, true);
}

bool RenderScenes()
{
    SceneRenderingState& state = State();
    // An unsteady frame sets 10 and the tenth steady frame after it reaches 0, so blur is off for
    // the unsteady frame and nine steady ones. Another unsteady frame starts the count again.
    if (!IsCameraSteady())
        state.mHoldCounter = kMotionBlurHoldFrames;
    else if (state.mHoldCounter > 0)
        --state.mHoldCounter;

    const bool fullShadows = IsFullLevel() && RenderDevice::mFXShadowQuality != 2;
    LinkedList<Scene, 0>& scenes = Scene::GetSceneList();
    for (Scene* scene = scenes.GetHead(); scene != nullptr; scene = scenes.GetNext(scene))
        if (!scene->IsHidden() && scene->mbAfterEffectEnabled)
            UpdateFrameFeatures(*scene);
    // Has to come after the loop, because each UpdateFrameFeatures call can set the bit again, and
    // before BuildPassFlags, which then leaves out lists 4 and 5.
    if (state.mHoldCounter != 0)
        SetFrameFeature(eFrameFeatureMotionBlur, false);

    // Read only after the features are updated, since those calls queue the passes.
    const bool chainActive = !IsMainPassQueueEmpty();
    // False from here until the scenes collect and again while the chain runs; every path leaves
    // it true at the end.
    RenderDevice::mbLetterboxScene = false;
    RenderDevice::SetFrameViewport();
    // The first visible scene's shadow maps, before any scene collects.
    // At shadow quality 2 ("no shadows", the first device start's) or below
    // the full technique none are drawn.
    bool shadowsRendered = false;
    if (fullShadows) {
        if (Scene* scene = FirstVisibleScene())
            shadowsRendered = scene->RenderShadowMaps();
    }
    RenderDevice::ResetFrameViewport();

    RenderTargetCache& cache = RenderTargetCache::Get();
    if (chainActive) {
        cache.BeginSlot0Chain();
        BuildPassTrees();
    }
    if (SceneRenderingHooks::Get().mpBeginSceneRendering != nullptr)
        SceneRenderingHooks::Get().mpBeginSceneRendering();
    RenderDevice::mbLetterboxScene = true;

    // The cartoon flag is the one the last after-effect scene published.
    const uint32_t passFlags = BuildPassFlags(GetFrameFeatures(), fullShadows, shadowsRendered,
                                              SceneFrameParams::Get().mbFXCartoonEnabled,
                                              Z4EffectTypes::GetOutlineMode());
    // All visible scenes get the same flags, including those without after effects, which draw
    // only lists 0, 3 and 14.
    for (Scene* scene = scenes.GetHead(); scene != nullptr; scene = scenes.GetNext(scene))
        if (!scene->IsHidden())
            scene->Render(scene->GetCamera(), &Z4CullingModeDefault::Get(), passFlags);

    if (FileSysBase* fileSys = FileSysBase::Get())
        fileSys->DispatchCompletedAsyncRequests();

    bool afterEffectSceneRendered = false;
    // Set once the lists are filled and before the first depth pre-pass, which uses it to decide
    // whether to write colour.
    state.mbLinearDepthRead = FrameReadsLinearDepth(chainActive);
    for (Scene* scene = scenes.GetHead(); scene != nullptr; scene = scenes.GetNext(scene)) {
        // SetFrameViewport comes last in the test so that a skipped scene doesn't set a viewport
        // that nothing resets.
        if (scene->IsHidden() || !scene->mbAfterEffectEnabled || !RenderDevice::SetFrameViewport())
            continue;
        // The viewports take every pass their scene takes (the depth
        // pre-pass included, which their main items rely on); the last draw
        // of the scene finishes the targets.
        std::vector<RenderObject_Viewport*> viewports;
        for (RenderObject_Viewport* viewport : scene->GetViewports())
            if (viewport->IsVisible())
                viewports.push_back(viewport);
        const size_t count = viewports.size();
        // One kind is finished for the scene and all its viewports before the next begins. With
        // two viewports, last is false for the scene and the first viewport and true for the
        // second.
        for (int32_t kind = 0; kind <= 9; ++kind) {
            RenderScenePass(kind, *scene, nullptr, chainActive, shadowsRendered, count == 0);
            for (size_t j = 0; j < count; ++j)
                RenderScenePass(kind, *scene, viewports[j], chainActive, shadowsRendered, j + 1 == count);
        }
        RenderDevice::ResetFrameViewport();
        // Direct scenes drawn after this one don't clear depth themselves and count on this.
        RenderDevice::ClearDepthStencil();
        afterEffectSceneRendered = true;
    }
    state.mbLinearDepthRead = true;

    if (chainActive) {
        RenderDevice::mbLetterboxScene = false;
        RenderDevice::PushDepthStencil();
        cache.SwapPingPong(0);
        // If no after-effect scene was drawn, the trees are skipped, but the depth stencil is
        // still pushed and popped and the bars are cleared.
        if (afterEffectSceneRendered && RenderDevice::SetFrameViewport()) {
            const int32_t count = GetMainPassTreeCount();
            for (int32_t i = 0; i < count; ++i) {
                // Starts as false for each tree; the tree reports here whether it wrote slot 0,
                // and the cache needs that answer before the next tree runs.
                bool writesSlot0 = false;
                ExecuteMainPassTree(i, i == count - 1, writesSlot0);
                cache.SwapSlot0AndReleaseIntermediates(writesSlot0);
            }
            RenderDevice::ResetFrameViewport();
        }
        RenderDevice::PopDepthStencil();
        RenderDevice::ClearLetterboxBars(15);
        RenderDevice::mbLetterboxScene = true;
    }

    // Only the first direct scene clears the back buffer, and only if no after-effect picture is
    // there to be wiped. With direct scenes A and B alone, A clears colour and depth and B draws
    // over A.
    bool firstDirect = !afterEffectSceneRendered;
    for (Scene* scene = scenes.GetHead(); scene != nullptr; scene = scenes.GetNext(scene)) {
        if (scene->IsHidden() || scene->mbAfterEffectEnabled || !RenderDevice::SetFrameViewport())
            continue;
        RenderSceneDirect(*scene, nullptr, firstDirect, firstDirect);
        for (RenderObject_Viewport* viewport : scene->GetViewports())
            if (viewport->IsVisible())
                RenderSceneDirect(*scene, viewport, true, firstDirect);
        firstDirect = false;
        RenderDevice::ResetFrameViewport();
        RenderDevice::ClearDepthStencil();
    }

    // These two run even when the chain was inactive and BeginSlot0Chain and BuildPassTrees were
    // not called.
    cache.EndSlot0Chain();
    ClearPassTrees();
    return true;
}
