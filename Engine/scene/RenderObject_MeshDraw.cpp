// Drawing of the mesh object: its vertex arrays, the per-frame parameter
// blocks, the render items of every triangle set and pass, the motion-blur
// history, light-group updates and the selection highlight.
#include "scene/RenderObject_Mesh.h"

#include "core/LinearHeap.h"
#include "meta/PropertySet.h"
#include "meta/ValueTypeDescriptions.h"
#include "render/RenderFullScreen.h"
#include "render/RenderItemLists.h"
#include "render/Z4CullingMode.h"
#include "scene/CullingModes.h"
#include "render/Z4EffectAEScreenSpaceInterface.h"
#include "render/Z4EffectBinary.h"
#include "render/Z4EffectLightsInterface.h"
#include "render/Z4EffectMaterialInterface.h"
#include "render/Z4EffectManager.h"
#include "render/Z4EffectMatricesInterface.h"
#include "render/Z4EffectShadowsInterface.h"
#include "render/Z4EffectSkinningInterface.h"
#include "render/Z4EffectSpotLightInterface.h"
#include "render/Z4EffectTexturesInterface.h"
#include "render/Z4EffectTypes.h"
#include "render/Z4IndexBuffer.h"
#include "render/Z4VertexBuffer.h"
#include "scene/AfterEffect.h"
#include "scene/Agent.h"
#include "scene/Camera.h"
#include "scene/MoviePlayer.h"
#include "scene/Node.h"
#include "scene/Scene.h"
#include "scene/Skeleton.h"
#include "scene/SkeletonPoseSource.h"

#include <algorithm>
#include <cmath>

namespace {

// Tested on the mesh's flags. While the object has no alpha buffer of its own, such a mesh gets
// extra vertex arrays with the stream of ones, which are used when the object has constant alpha.
constexpr uint32_t kFlagAlphaStreamForced = 0x80000;
// The number of passes without blur after a cut, counting the pass that finds it. DecideMotionBlur
// sets 40 and counts down to 39 in the same call, so blur can return on the forty-first call.
constexpr int32_t kMotionBlurHoldPasses = 40;

// A child placement in its parent's frame: the position turned and moved,
// the rotations multiplied; no scale.
Transform PlaceIn(const Transform& parent, const Transform& child)
{
    Transform placed;
    // The child's offset is given in the parent's axes, so it is turned before the parent's
    // position is added.
    placed.mTrans = parent.mTrans + Quaternion::RotateVector(child.mTrans, parent.mRot);
    placed.mRot = QuaternionMultiply(parent.mRot, child.mRot);
    return placed;
}

// Render-state fields of Z4RenderStateBlock.
constexpr int32_t kZEnable = 2;
constexpr int32_t kZWrite = 3;
constexpr int32_t kZFunc = 4;
constexpr int32_t kCullMode = 5;
constexpr int32_t kAlphaRef = 9;
constexpr int32_t kColorWrite = 14;

constexpr uint32_t kCullNone = 1;
constexpr uint32_t kCullClockwise = 2;
constexpr uint32_t kCullCounterClockwise = 3;

Matrix4 WorldMatrix(const Transform& xf)
{
    Matrix4 m;
    m.SetRotationTranslation(xf.mRot, xf.mTrans);
    return m;
}

// View comes first and projection second, the order in which a point passes through them. The same
// product is stored as mPrevViewProjection, so the current and previous matrices can be compared
// directly.
Matrix4 ViewProjection(Camera* camera)
{
    Matrix4 vp;
    camera->GetViewMatrix().Multiply(camera->GetProjectionMatrix(), vp);
    return vp;
}

// A missing camera or agent gives the default vector rather than failing, so callers need no test
// of their own.
Vector3 CameraPosition(Camera* camera)
{
    Agent* agent = camera != nullptr ? camera->GetAgent() : nullptr;
    return agent != nullptr ? agent->GetWorldPos() : Vector3();
}

// A camera looks along the positive Z axis of its agent's node. The same axis is used unturned
// when there is no node to ask.
Vector3 CameraForward(Camera* camera)
{
    Agent* agent = camera != nullptr ? camera->GetAgent() : nullptr;
    if (agent == nullptr || agent->mpNode == nullptr)
        return Vector3(0.0f, 0.0f, 1.0f);
    return Quaternion::RotateVector(Vector3(0.0f, 0.0f, 1.0f), agent->mpNode->GetGlobalTransform().mRot);
}

// Tells which blend modes DrawTriangleSet may replace, either by normal blending when nothing
// makes the set translucent or by the alpha test when it is sorted.
bool IsAlphaMode(int32_t mode)
{
    return mode == 1 || mode == 2 || mode == 3;
}

// A movie's frame planes (Y, cR, cB) as the movie effect reads them.
class MoviePlanes final : public Z4MovieTextures {
public:
    // Keeps only a bare pointer. The object is made in the frame arena along with the item that
    // uses it, so the player has to outlast that frame's drawing.
    explicit MoviePlanes(const MoviePlayer* player) : mpPlayer(player) {}
    Z4Texture* GetPlaneTexture(int32_t plane) const override
    {
        switch (plane) {
        case 0:
            return mpPlayer->GetFrameTextureY();
        case 1:
            return mpPlayer->GetFrameTextureCR();
        case 2:
            return mpPlayer->GetFrameTextureCB();
        default:
            return nullptr;
        }
    }

private:
    const MoviePlayer* mpPlayer;
};

// The agent whose place screen-space texture coordinates are taken from.
class AgentProjection final : public Z4ProjectionAgent {
public:
    explicit AgentProjection(Agent* agent) : mpAgent(agent) {}
    Transform GetRenderWorldTransform() override
    {
        // Asked for when the coordinates are worked out, not when the object is made, so the
        // placement is the one the node has then. Without an agent or node a default transform is
        // given.
        return mpAgent != nullptr && mpAgent->mpNode != nullptr ? mpAgent->mpNode->GetGlobalTransform() : Transform();
    }

private:
    Agent* mpAgent;
};

} // namespace

// One set of values shared by all cartoon meshes. Each cartoon mesh overwrites it from
// UpdateCartoonGlobals while it renders.
MeshCartoonGlobals& MeshCartoonGlobals::Get()
{
    static MeshCartoonGlobals sGlobals;
    return sGlobals;
}

// What Render works out once for the object and DrawTriangleSet reads for each set. It can be
// copied cheaply, which Render uses to run the same sets under other pass flags.
struct RenderObject_Mesh::DrawContext {
    uint32_t mPassFlags = 0;
    // Each set's item starts as a copy of this one, so blocks placed here, such as the shared
    // matrices and the screen-space block, reach all sets that do not replace them.
    Z4RenderInst mTemplate;
    Camera* mpCamera = nullptr;
    RenderItemLists* mpLists = nullptr;
    const Z4CullingModeInterface* mpCulling = nullptr;
    // Null when no light camera sees the object: it receives no shadows.
    const Z4CullingModeInterface* mpShadowCulling = nullptr;
    // Decided once per Render, because the decision itself advances the hold counter.
    bool mbMotionBlur = false;
    D3DMesh* mpMesh = nullptr;
    bool mbDeformable = false;
    // The skeleton a deformable mesh is posed by; may be null.
    SkeletonInstance* mpSkeleton = nullptr;
    Transform mWorld;
};

// ---- Vertex streams -------------------------------------------------------

void RenderObject_Mesh::ReleaseVertexArrays()
{
    for (Z4VertexArray*& array : mVertexArrays) {
        delete array;
        array = nullptr;
    }
    // Marks the arrays for rebuilding by the next Render that gets past culling. Anything that
    // changes which buffers an object uses has to come through here.
    mbVertexArraysDirty = true;
}

// Builds up to four arrays: the plain one, one with the animated positions and normals, and a
// version of each with the stream of ones for alpha. SetupDrawItemGeometry chooses between them
// for each set.
void RenderObject_Mesh::BuildVertexArrays(D3DMesh& mesh)
{
    ReleaseVertexArrays();
    Z4VertexBuffer* ones = RenderDevice::mpOnesVertexBuffer;
    auto* plain = new Z4VertexArray();
    plain->SetIndexBuffer(mesh.GetIndexBuffer());
    if (Z4VertexBuffer* general = mesh.GetBuffer(D3DMesh::eBufferGeneral0)) {
        plain->AddVertexBuffer(general);
        // The object's own alpha comes first. Otherwise the stream of ones is added only if the
        // general buffer has no component 5, the slot that CreateAlphaBuffer also fills.
        if (mpAlphaBuffer != nullptr)
            plain->AddVertexBuffer(mpAlphaBuffer);
        else if (general->mComponents[5].mType == Z4VertexComponent::eVTypeNone)
            plain->AddVertexBuffer(ones);
    } else {
        for (D3DMesh::BufferIndex index : {D3DMesh::eBufferPosition, D3DMesh::eBufferNormal, D3DMesh::eBufferTexCoord0,
                                           D3DMesh::eBufferTexCoord1, D3DMesh::eBufferTangent,
                                           D3DMesh::eBufferSmoothNormal})
            plain->AddVertexBuffer(mesh.GetBuffer(index));
        // Blend weights and indices are needed only by vertices skinned one by one. A mesh made of
        // unskinned parts moves each part by a single bone matrix instead.
        if (mesh.mbDeformable && !mesh.mFlags.Has(D3DMesh::kFlagUnskinnedParts)) {
            plain->AddVertexBuffer(mesh.GetBuffer(D3DMesh::eBufferBlendWeight));
            plain->AddVertexBuffer(mesh.GetBuffer(D3DMesh::eBufferBlendIndex));
        }
        // Alpha is looked for in order: the object's own buffer, then the mesh's, then the stream
        // of ones, so the shader always finds an alpha stream.
        if (mpAlphaBuffer != nullptr)
            plain->AddVertexBuffer(mpAlphaBuffer);
        else if (Z4VertexBuffer* alpha = mesh.GetBuffer(D3DMesh::eBufferVertexAlpha))
            plain->AddVertexBuffer(alpha);
        else
            plain->AddVertexBuffer(ones);
    }
    mVertexArrays[ePlain] = plain;
    if (mesh.mAnimatedVertexCount > 0) {
        // Copied from the finished plain array, so it shares all its streams and index buffer,
        // with the two animated buffers added last.
        auto* animated = new Z4VertexArray(*plain);
        animated->AddVertexBuffer(mpAnimatedPositionBuffer);
        animated->AddVertexBuffer(mpAnimatedNormalBuffer);
        mVertexArrays[eAnimated] = animated;
    }
    // An object with its own alpha buffer already supplies the alpha to draw with, so the extra
    // arrays are not built for it.
    if (mesh.mFlags.Has(kFlagAlphaStreamForced) && mpAlphaBuffer == nullptr) {
        auto* withOnes = new Z4VertexArray(*plain);
        withOnes->AddVertexBuffer(ones);
        mVertexArrays[ePlainDefaultAlpha] = withOnes;
        if (mesh.mAnimatedVertexCount > 0) {
            auto* animated = new Z4VertexArray(*plain);
            animated->AddVertexBuffer(mpAnimatedPositionBuffer);
            animated->AddVertexBuffer(mpAnimatedNormalBuffer);
            animated->AddVertexBuffer(ones);
            mVertexArrays[eAnimatedDefaultAlpha] = animated;
        }
    }
    // The arrays refer to buffers owned by the mesh, so they must go when the mesh does. The
    // callback also marks them dirty for whatever mesh comes next.
    mesh.AddDestroyCallback(this, [this] { ReleaseVertexArrays(); });
    // Has to come last, since ReleaseVertexArrays at the top set the flag.
    mbVertexArraysDirty = false;
}

void RenderObject_Mesh::SetupDrawItemGeometry(Z4RenderInst& item, D3DMesh& mesh, const D3DMesh::TriangleSet& set)
{
    // Matches the condition under which BuildVertexArrays makes the default-alpha arrays, narrowed
    // to objects that use constant alpha at present.
    const bool forced = mesh.mFlags.Has(kFlagAlphaStreamForced) && mbConstantAlpha && mpAlphaBuffer == nullptr;
    if (set.mbVertexAnimation && (mbPositionsAnimated || mbNormalsAnimated))
        item.mpVertexArray = mVertexArrays[forced ? eAnimatedDefaultAlpha : eAnimated];
    else
        item.mpVertexArray = mVertexArrays[forced ? ePlainDefaultAlpha : ePlain];
    // The chosen array may not have been built, for instance when the mesh has no animated
    // vertices. The plain one then stands in.
    if (item.mpVertexArray == nullptr)
        item.mpVertexArray = mVertexArrays[ePlain];
    // Ranges and draw calls are passed as 16-bit numbers, so a set's vertex and index positions
    // have to stay below 65536.
    item.SetRange(uint16_t(set.mMinVertIndex), uint16_t(set.mMaxVertIndex));
    if (set.mNumPrimitives > 0)
        item.AddDrawCall(uint16_t(Gfx::PrimitiveType::TriangleList), uint16_t(set.mStartIndex),
                         uint16_t(set.mNumPrimitives));
    const int32_t strips = set.mTriStrips.GetSize();
    // The list holds the start of each strip, and each entry also ends the strip before it, so the
    // last entry starts nothing.
    for (int32_t i = 0; i + 1 < strips; ++i) {
        const int32_t start = set.mTriStrips[i];
        // A strip of n indices makes n - 2 triangles. Starts of 0, 6 and 10 give a strip at 0 with
        // 4 triangles and one at 6 with 2. Strips of fewer than three indices are dropped.
        const int32_t count = int32_t(set.mTriStrips[i + 1]) - start - 2;
        if (count > 0)
            item.AddDrawCall(uint16_t(Gfx::PrimitiveType::TriangleStrip), uint16_t(start), uint16_t(count));
    }
}

void RenderObject_Mesh::CreateAlphaBuffer()
{
    D3DMesh* mesh = mhD3DMesh.Get();
    if (mesh == nullptr)
        return;
    delete mpAlphaBuffer;
    mpAlphaBuffer = new Z4VertexBuffer();
    const int32_t count = mesh->GetVertexCount();
    mpAlphaBuffer->Create(count, 4, 6, 0);
    // Component 5 is the alpha slot, here a single float per vertex, which is how GetAverageAlpha
    // and AdjustAlphaInSphere read the buffer.
    mpAlphaBuffer->SetComponent(5, 0, 1, Z4VertexComponent::eVTypeFloat);
    // Opaque to start with, as the default stream is.
    if (mpAlphaBuffer->Lock(false)) {
        const float one = 1.0f;
        mpAlphaBuffer->Fill(&one);
        mpAlphaBuffer->Unlock();
    }
    // Existing arrays were built without this buffer, or with the one just deleted, so they are
    // discarded and rebuilt before the next draw.
    ReleaseVertexArrays();
}

// Averages the alpha the object is really drawn with: its own buffer if it has one, otherwise the
// mesh's. Values of 1, 1, 0.5 and 0.5 give 0.75. No mesh, no vertices or a failed lock all give 0.
float RenderObject_Mesh::GetAverageAlpha()
{
    D3DMesh* mesh = mhD3DMesh.Get();
    if (mesh == nullptr)
        return 0.0f;
    if (mpAlphaBuffer == nullptr)
        return mesh->GetAverageVertexAlpha();
    const int32_t n = std::min(mesh->GetVertexCount(), mpAlphaBuffer->mNumVerts);
    // The count is tested before the lock, which also keeps the division at the end away from
    // zero.
    if (n <= 0 || !mpAlphaBuffer->Lock(true))
        return 0.0f;
    const auto* values = static_cast<const float*>(mpAlphaBuffer->GetLockedData());
    float sum = 0.0f;
    for (int32_t i = 0; i < n; ++i)
        sum += values[i];
    mpAlphaBuffer->Unlock();
    return sum / float(n);
}

// Adds an amount to the alpha of the vertices within a sphere, strongest at the centre. The centre
// is compared with stored vertex positions, so it must be given in the mesh's own space, not the
// world's.
void RenderObject_Mesh::AdjustAlphaInSphere(const Vector3& centre, float radius, float amount)
{
    D3DMesh* mesh = mhD3DMesh.Get();
    if (mesh == nullptr)
        return;
    // Without a buffer of its own the object has nothing private to change, so the work is handed
    // to the mesh.
    if (mpAlphaBuffer == nullptr) {
        mesh->PaintVertexAlpha(centre, radius, amount);
        return;
    }
    Z4VertexBuffer* positions = mesh->GetBuffer(D3DMesh::eBufferPosition);
    // Three floats are read for each vertex below, so a smaller vertex cannot be used.
    if (positions == nullptr || positions->mVertSize < 12)
        return;
    if (!positions->Lock(true))
        return;
    // Two buffers are held at once. If the second lock fails, the first has to be released before
    // leaving.
    if (!mpAlphaBuffer->Lock(false)) {
        positions->Unlock();
        return;
    }
    const auto* bytes = static_cast<const uint8_t*>(positions->GetLockedData());
    auto* alpha = static_cast<float*>(mpAlphaBuffer->GetLockedData());
    const int32_t n = std::min({mesh->GetVertexCount(), positions->mNumVerts, mpAlphaBuffer->mNumVerts});
    for (int32_t i = 0; i < n; ++i) {
        float p[3];
        // Copied out byte by byte, because the vertex stride need not keep the floats aligned.
        std::memcpy(p, bytes + size_t(i) * size_t(positions->mVertSize), sizeof(p));
        const float d = Vector3::Distance(Vector3(p[0], p[1], p[2]), centre);
        // Keeps vertices strictly inside the sphere. A radius of zero lets nothing through, so the
        // division below never meets it, and the negated form also skips a NaN distance.
        if (!(radius > d))
            continue;
        const float t = 1.0f - d / radius;
        // The falloff is the square of the nearness. At distance 1 in a sphere of radius 2, t is
        // 0.5, so an amount of -0.8 takes 0.2 away and an alpha of 1 becomes 0.8.
        float value = alpha[i] + t * t * amount;
        // Holds the result between 0 and 1. Because the test is negated, a NaN ends up as 0.
        if (!(value > 0.0f))
            value = 0.0f;
        else if (!(value < 1.0f))
            value = 1.0f;
        alpha[i] = value;
    }
    mpAlphaBuffer->Unlock();
    positions->Unlock();
}

// The copy lives in the frame arena and is not deleted one by one. The arena may give null, which
// the caller has to check.
Z4RenderInst* RenderObject_Mesh::NewRenderItem(const Z4RenderInst& itemTemplate)
{
    return GetRenderFrameArena().New<Z4RenderInst>(itemTemplate);
}

// ---- Light groups ---------------------------------------------------------

void RenderObject_Mesh::UpdateLightGroupInstance(LightGroupInstance& instance, Camera* camera, bool deformable)
{
    // Technique levels 0 and 1 have room for four lights drawn one by one, all other levels for
    // one.
    const int32_t level = Z4EffectTypes::GetCurrentTechnique();
    const int32_t max = level == 0 || level == 1 ? 4 : 1;
    // Old slots and weights make no sense under another limit, so a change of level starts from
    // empty slots.
    if (max != instance.mMaxLights) {
        for (LightGroupInstance::Slot& slot : instance.mSlots)
            slot = LightGroupInstance::Slot();
        instance.mLightSetA.clear();
        instance.mLastCameraPosition = Vector3();
        instance.mMaxLights = max;
    }
    // The scene's group of the instance's name picks the lights around the
    // instance's sphere in the world (its radius 1.1 times larger for a
    // deformable mesh).
    std::vector<LightInstance*> selected;
    std::vector<LightInstance*> directionals;
    std::vector<LightInstance*> noSpecular;
    const Vector3 cameraPosition = CameraPosition(camera);
    auto* scene = static_cast<Scene*>(mpScene);
    instance.mpLightGroup = scene != nullptr ? scene->GetLightGroup(instance.mGroupName, false) : nullptr;
    if (instance.mpLightGroup != nullptr) {
        // The sphere as the mesh stores it, placed but not scaled.
        const Transform world = mpAgent != nullptr ? mpAgent->GetWorldTransform() : Transform();
        float radius = instance.GetBoundingSphereRadius();
        if (deformable)
            radius *= 1.1f;
        const Vector3 centre = world.ToWorld(instance.GetBoundingSphereCenter());
        instance.mpLightGroup->SelectLights(instance, centre, radius, cameraPosition, selected, directionals,
                                            noSpecular);
    }
    for (int32_t i = 0; i < max; ++i) {
        LightGroupInstance::Slot& slot = instance.mSlots[i];
        if (slot.mpLight == nullptr) {
            slot.mWeight = 0.0f;
            continue;
        }
        auto found = std::find(selected.begin(), selected.end(), slot.mpLight);
        // A light the group no longer selects loses its slot at once, without fading.
        if (found == selected.end()) {
            slot = LightGroupInstance::Slot();
        } else if (found - selected.begin() < max) {
            // A chosen light gains 0.01 with each update, so it needs about a hundred updates to
            // go from nothing to full weight. It is taken out of the list so that it is not given
            // a second slot or counted again in the harmonics.
            slot.mWeight = std::min(slot.mWeight + 0.01f, 1.0f);
            selected.erase(found);
        } else {
            // Still selected but ranked beyond the limit, the light fades out in its slot. At zero
            // the slot is freed and the light stays in the list, so it can pass on to the
            // harmonics below.
            slot.mWeight = std::max(slot.mWeight - 0.01f, 0.0f);
            if (slot.mWeight > 0.0f)
                selected.erase(found);
            else
                slot = LightGroupInstance::Slot();
        }
    }
    // A weight of zero marks a free slot. The lights left over are handed out in the order the
    // group ranked them.
    for (int32_t i = 0; i < max && !selected.empty(); ++i) {
        LightGroupInstance::Slot& slot = instance.mSlots[i];
        if (slot.mWeight > 0.0f)
            continue;
        LightInstance* light = selected.front();
        selected.erase(selected.begin());
        slot.mpLight = light;
        // A light that lit the object through the harmonics last time is already visible there, so
        // it fades in from 0.01. One that is new to the object starts at full weight.
        slot.mWeight = instance.mLightSetA.count(light) != 0 ? 0.01f : 1.0f;
    }
    // What found no slot lights the object through the harmonics.
    instance.mPointLights = selected;
    instance.mPointLights.insert(instance.mPointLights.end(), noSpecular.begin(), noSpecular.end());
    instance.mSHLights = directionals;
    // Remembered for the next update, whose choice of starting weight depends on which lights were
    // in the harmonics now.
    instance.mLightSetA = std::set<LightInstance*>(instance.mPointLights.begin(), instance.mPointLights.end());
    instance.mLightSetB = std::set<LightInstance*>(directionals.begin(), directionals.end());
    instance.mLastCameraPosition = cameraPosition;
}

// ---- Drawing --------------------------------------------------------------

bool RenderObject_Mesh::DecideMotionBlur(uint32_t passFlags, Camera* camera)
{
    // Passes without either of these bits return before touching the hold counter, so only the
    // passes that could blur use it up.
    if ((passFlags & 0x30) == 0)
        return false;
    bool on = false;
    if (camera != nullptr && camera->IsFXMotionBlurEnabled()) {
        on = true;
        // The stored history belongs to the camera of the last recorded pass. Under another camera
        // the difference would show as motion that never took place.
        if (camera != mpPrevCamera) {
            on = false;
            mMotionBlurHoldCounter = kMotionBlurHoldPasses;
        } else if (camera->IsFXMotionBlurMovementThresholdEnabled() &&
                   Vector3::Distance(CameraPosition(camera), mPrevCameraPosition) >
                       camera->mFXMotionBlurMovementThreshold) {
            on = false;
            mMotionBlurHoldCounter = kMotionBlurHoldPasses;
        } else if (camera->IsFXMotionBlurRotationThresholdEnabled()) {
            const float degrees = std::clamp(std::fabs(camera->mFXMotionBlurRotationThreshold), 0.0f, 180.0f);
            const float t = degrees * 3.14159265f / 180.0f;
            const Vector3 forward = CameraForward(camera);
            const float dot = std::fabs(forward.x * mPrevCameraForward.x + forward.y * mPrevCameraForward.y +
                                        forward.z * mPrevCameraForward.z);
            if (dot < t) {
                on = false;
                mMotionBlurHoldCounter = kMotionBlurHoldPasses;
            }
        }
    }
    // The hold outlasts its cause. Even when the camera settles at once, blur stays off until the
    // counter has run out.
    if (mMotionBlurHoldCounter != 0) {
        --mMotionBlurHoldCounter;
        on = false;
    }
    return on;
}

// Tests the object against a culling mode, and for a rigid object under the default mode remembers
// the answer. On return, kept tells the caller whether the answer went through the memo and so
// holds until one of the compared inputs changes.
bool RenderObject_Mesh::PassesCulling(const Z4CullingModeInterface& mode, Camera* camera, bool deformable,
                                      bool& kept)
{
    // A skinned mesh goes where its skeleton takes it, which the memo does
    // not see; other modes test more than the box.
    Node* node = mpAgent != nullptr ? mpAgent->mpNode.Get() : nullptr;
    kept = false;
    if (&mode != &Z4CullingModeDefault::Get() || deformable || node == nullptr || camera == nullptr)
        return mode.TestObject(this, camera);
    kept = true;
    const Transform& placement = node->GetGlobalTransform();
    const uint64_t stamp = camera->GetCullStamp();
    CullMemo& memo = mCullMemo;
    // Everything the remembered answer depends on is compared exactly: camera stamp, placement,
    // scales and box. One difference is enough to run the test again, and a still object under a
    // still camera skips it.
    if (memo.mCameraStamp == stamp && memo.mPlacement.mRot == placement.mRot &&
        memo.mPlacement.mTrans == placement.mTrans && memo.mObjectScale == mObjectScale &&
        memo.mAxisScale == mAxisScale && memo.mBox.mMin == mLocalBoundingBox.mMin &&
        memo.mBox.mMax == mLocalBoundingBox.mMax)
        return memo.mbVisible;
    const bool visible = mode.TestObject(this, camera);
    // All inputs are stored together with the answer, so the memo never pairs a new result with
    // old inputs.
    memo.mCameraStamp = stamp;
    memo.mPlacement = placement;
    memo.mObjectScale = mObjectScale;
    memo.mAxisScale = mAxisScale;
    memo.mBox = mLocalBoundingBox;
    memo.mbVisible = visible;
    return visible;
}

// Turns the object into render items for the passes asked for. The order matters: culling first,
// then vertex arrays, lights, morphing and the blur decision, then the shared blocks, then the
// sets that read them all, and last the motion history.
void RenderObject_Mesh::Render(const RenderRequest& request)
{
    // Cleared before the first return, so only a cull kept by this very call can leave a record
    // behind.
    mpKeptCullRecord = nullptr;
    if (!mbDraw || !RenderDevice::HasDevice() || request.mpLists == nullptr)
        return;
    D3DMesh* mesh = mhD3DMesh.Get();
    if (mesh == nullptr)
        return;
    // Stamped before culling, so the mesh counts as used even in frames where the object is out of
    // view.
    HandleObjectInfo* record = mhD3DMesh.GetHandleObjectInfo();
    if (record != nullptr)
        record->UpdateLastRenderedFrame();
    Camera* camera = request.mpCamera;
    if (camera == nullptr)
        return;
    // An object hung from another agent follows that agent's pose.
    bool hung = false;
    if (mpAgent != nullptr && mpAgent->mpNode != nullptr && mpAgent->mpNode->mpParent != nullptr) {
        hung = true;
        // The parent's skeleton is posed before culling, since this object's own placement may
        // hang from one of its joints and the culling test reads that placement.
        if (Agent* parent = mpAgent->mpNode->mpParent->GetAgent(); parent != nullptr && parent->mpNode != nullptr)
            if (auto* parentSkeleton = parent->mpNode->GetObjData<SkeletonInstance>(Symbol()))
                parentSkeleton->Update();
    }
    const bool deformable = mesh->mbDeformable;
    bool kept = false;
    if (mbCulling && request.mpCullingMode != nullptr &&
        !PassesCulling(*request.mpCullingMode, camera, deformable, kept)) {
        // Culled the same way until its camera or its inputs change, unless
        // it hangs from another agent, whose pose must be kept up.
        if (kept && !hung)
            mpKeptCullRecord = record;
        // Culled, but a skinned mesh whose box is still in view keeps its
        // skeleton posed (what hangs from its joints may be seen).
        if (deformable && mpAgent != nullptr && mpAgent->mpNode != nullptr) {
            const Transform& placement = mpAgent->mpNode->GetGlobalTransform();
            // The object's scale is joined with its axis scale here because the box test takes one
            // scale vector.
            const Vector3 scale(mObjectScale * mAxisScale.x, mObjectScale * mAxisScale.y, mObjectScale * mAxisScale.z);
            SkeletonInstance* skeleton = GetSkeletonInstance(mesh);
            if (skeleton != nullptr && camera->IsBoxVisible(mesh->mBoundingBox, placement, scale))
                skeleton->Update();
        }
        return;
    }

    mesh->RefreshEffects();
    // Done only for objects that passed culling, and before any item is made, because items take
    // their vertex array from here.
    if (mbVertexArraysDirty)
        BuildVertexArrays(*mesh);
    // A rigid receiver takes the maps of the light cameras that see it.
    const Z4CullingModeInterface* shadowCulling = nullptr;
    if (!deformable && mbReceiveShadowsNew && (request.mPassFlags & 0x1800) != 0) {
        // Deformable meshes skip this test, and DrawTriangleSet accepts them as receivers without
        // it. For a rigid mesh a null result turns shadow receiving off for all its sets.
        const Z4CullingModeInterface* shadows = GetCullingMode(2);
        if (shadows != nullptr && shadows->TestObject(this, camera))
            shadowCulling = shadows;
    }
    if (mpAgent != nullptr)
        PrepareToDraw();
    if (mbFXCartoon)
        UpdateCartoonGlobals(camera);

    // Blocks and items made below come from this arena. It can give null, so each block is tested
    // before it is filled, and an item then goes without it.
    LinearHeap& arena = GetRenderFrameArena();
    DrawContext context;
    context.mPassFlags = request.mPassFlags;
    context.mpCamera = camera;
    context.mpLists = request.mpLists;
    context.mpCulling = request.mpCullingMode;
    context.mpShadowCulling = shadowCulling;
    context.mpMesh = mesh;
    context.mbDeformable = deformable;
    context.mpSkeleton = GetSkeletonInstance(mesh);
    context.mWorld = mpAgent != nullptr ? mpAgent->GetWorldTransform() : Transform();
    context.mTemplate.mpObject = this;

    // Runs only for objects that passed culling, so the light weights step once per such Render
    // and not with time.
    for (LightGroupInstance& instance : mLightGroupInstances)
        UpdateLightGroupInstance(instance, camera, deformable);

    // Must come before the sets are drawn. It fills the animated buffers and sets the flags by
    // which each set chooses its vertex array.
    if (deformable)
        ApplyVertexAnimation();

    context.mbMotionBlur = DecideMotionBlur(request.mPassFlags, camera);

    if (mesh->mFlags.Has(D3DMesh::kFlagUnskinnedParts) && context.mpSkeleton != nullptr) {
        // Rigid parts follow their bones: this frame's pose, one matrix a
        // joint, which the sets' bone indices name once the mesh is bound.
        SkeletonInstance& skeleton = *context.mpSkeleton;
        // The pose has to be prepared before the skinning transforms are computed from it.
        SkeletonPoseSource::Get().PreparePose(skeleton, *mesh);
        std::vector<Matrix4> bones(size_t(skeleton.GetJointCount()));
        std::vector<Transform> placements(bones.size());
        skeleton.ComputeSkinningTransforms(placements.data(), bones.data());
        SetBonePlacements(bones, placements);
    } else if (!mesh->mFlags.Has(D3DMesh::kFlagUnskinnedParts)) {
        // One matrices block serves every set that neither follows a bone nor faces the camera by
        // itself. Meshes of unskinned parts get none here, since DrawTriangleSet makes one for
        // each of their sets.
        auto* matrices = arena.New<Z4EffectMatricesInterface>();
        if (matrices != nullptr) {
            matrices->SetObjectTransform(context.mWorld, camera, mAxisScale, mObjectScale, Vector3(), mbCameraFacing,
                                         mCamFacingType.mCameraFacingType);
            if ((request.mPassFlags & 0x30) != 0) {
                // Without blur the current placement is given as the previous one too, so the two
                // agree and the object shows no motion.
                if (context.mbMotionBlur)
                    matrices->SetPreviousObjectTransform(mPrevTransform, mpPrevCamera, mPrevAxisScale,
                                                         mPrevObjectScale, Vector3(), mbCameraFacing,
                                                         mCamFacingType.mCameraFacingType, mPrevViewProjection);
                else
                    matrices->SetPreviousObjectTransform(context.mWorld, camera, mAxisScale, mObjectScale, Vector3(),
                                                         mbCameraFacing, mCamFacingType.mCameraFacingType,
                                                         ViewProjection(camera));
            }
            // The key is taken once the block has been filled. The other blocks in this code
            // follow the same order, with GetStateKey after the last change.
            matrices->GetStateKey();
            context.mTemplate.mpMatrices = matrices;
        }
    }
    if (auto* screen = arena.New<Z4EffectAEScreenSpaceInterface>()) {
        screen->SetFromRenderSettings();
        screen->GetStateKey();
        context.mTemplate.mpScreenSpace = screen;
    }

    RequestTextureDetail(camera, *mesh);

    // The mesh's sets and the object's instances are read by one index, so the shorter list sets
    // the limit.
    const int32_t setCount = std::min<int32_t>(mesh->mTriangleSets.GetSize(), int32_t(mTriangleSets.size()));
    if ((request.mPassFlags & 0x4000) != 0 && Uses3DAlpha() && setCount > 0) {
        DrawContext depth = context;
        // With this single flag DrawTriangleSet adds only the depth item of a translucent set. The
        // whole round runs before the main loop, so those items enter list 14 ahead of the blended
        // ones.
        depth.mPassFlags = 0x2000;
        for (int32_t i = 0; i < setCount; ++i)
            if (!mesh->mTriangleSets[i].mOverride3DAlpha)
                DrawTriangleSet(depth, mesh->mTriangleSets[i], mTriangleSets[size_t(i)]);
    }
    for (int32_t i = 0; i < setCount; ++i) {
        D3DMesh::TriangleSet& set = mesh->mTriangleSets[i];
        if (!deformable && set.GetOctree() != nullptr)
            continue;
        DrawTriangleSet(context, set, mTriangleSets[size_t(i)]);
    }

    // Recorded after the sets are drawn, since they still needed the previous values. Passes
    // without this bit leave the history alone, so several passes in one frame compare with the
    // same past.
    if ((request.mPassFlags & 0x8) != 0) {
        mPrevTransform = context.mWorld;
        mpPrevCamera = camera;
        mPrevObjectScale = mObjectScale;
        mPrevAxisScale = mAxisScale;
        mPrevViewProjection = ViewProjection(camera);
        mPrevCameraPosition = CameraPosition(camera);
        mPrevCameraForward = CameraForward(camera);
    }
}

// Builds one item for a set, with its blocks and render state, then adds a copy for each pass that
// wants it. False means the set was culled or hidden. True does not promise an item, since a set
// that casts no shadow also returns true from a shadow pass.
bool RenderObject_Mesh::DrawTriangleSet(const DrawContext& context, D3DMesh::TriangleSet& set,
                                        TriangleSetInstance& setInstance)
{
    const uint32_t flags = context.mPassFlags;
    D3DMesh& mesh = *context.mpMesh;
    Camera* camera = context.mpCamera;
    LinearHeap& arena = GetRenderFrameArena();

    // An alpha of exactly 1 does not count here, so a fully opaque constant alpha is not blended
    // for its own sake.
    const bool constAlpha = mbConstantAlpha && mAlphaStreamValue >= 0.0f && mAlphaStreamValue < 1.0f;
    bool zWriteForAlpha = mbZWriteAlpha;
    if ((mbForceAsAlpha && RenderDevice::mbForcedAlphaEnablesZWrites) ||
        (mbConstantAlpha && mbZ3DAlpha && (mAlphaStreamValue == 0.0f || mAlphaStreamValue == 1.0f)))
        zWriteForAlpha = true;
    const bool boneBound = mesh.mFlags.Has(D3DMesh::kFlagUnskinnedParts);
    const bool alpha3D = (flags & 0x2000) != 0 && Uses3DAlpha();
    const bool subsurface = (set.mEffectFeatures & 0x40) != 0 && (flags & 0x2) != 0;

    // The boxes of a deformable mesh's sets are those of its stored shape, which the pose can
    // leave, so only rigid sets are tested one by one.
    if (!context.mbDeformable && mbCulling && context.mpCulling != nullptr &&
        !context.mpCulling->TestBounds(this, set, camera))
        return false;

    // Stays null without an agent or a valid diffuse index. The code below then falls back to unit
    // scale, no light group and no texture.
    TextureInstance* ti = nullptr;
    if (mpAgent != nullptr && set.mDiffuseTextureIndex >= 0 &&
        size_t(set.mDiffuseTextureIndex) < mTextureInstances.size())
        ti = mTextureInstances[size_t(set.mDiffuseTextureIndex)].get();
    if (ti != nullptr && ti->mbHidden)
        return false;
    // A texture a movie plays into shows the movie's frame instead.
    const MoviePlayer* movie =
        ti != nullptr && ti->mpMoviePlayer != nullptr && ti->mpMoviePlayer->HasFrame() ? ti->mpMoviePlayer : nullptr;
    Z4Effect* movieVariant = nullptr;
    if (movie != nullptr) {
        Handle<Z4EffectBinary> binary = Z4EffectManager::GetEffectBinary(eEffectMovie, set.mEffectFeatures);
        if (Z4EffectBinary* loaded = binary.Get())
            movieVariant = loaded->GetEffect(0);
    }
    Vector3 scale(1.0f, 1.0f, 1.0f);
    Symbol groupName;
    int32_t groupIndex = -1;
    Z4Texture* texture = nullptr;
    int32_t texExact = 0;
    if (ti != nullptr) {
        // The texture instance's factor, the axis scale and the object scale are multiplied once
        // here. Matrices that take this vector are therefore given an object scale of 1.
        scale = Vector3(mAxisScale.x * ti->mObjectScaleFactor.x * mObjectScale,
                        mAxisScale.y * ti->mObjectScaleFactor.y * mObjectScale,
                        mAxisScale.z * ti->mObjectScaleFactor.z * mObjectScale);
        groupName = ti->mLightingGroup;
        groupIndex = ti->mLightGroupIndex;
        texture = ti->mhTexture.Get();
        texExact = texture != nullptr ? texture->GetExactAlphaMode() : 0;
    }
    // An odd number of negative axes turns the triangles inside out, so the culled side is swapped
    // further down. A scale of (-1, 1, 1) is mirrored, while (-1, -1, 1) has a positive product
    // and is not.
    const bool mirrored = scale.x * scale.y * scale.z < 0.0f;

    int32_t mode = setInstance.mBlendMode;
    // Settled from the set's own mode before the changes below, so a set lowered to normal
    // blending or to the alpha test still takes the translucent path when items are added.
    const bool isAlpha = (mode != 0 && mode != 3) || mbConstantAlpha || mbForceAsAlpha;
    // Nothing makes this set see-through: no constant alpha, no vertex alpha and no alpha in its
    // texture. Blending would cost time and change nothing.
    if (!constAlpha && !set.mbVertexAlpha && texExact == 0 && IsAlphaMode(mode))
        mode = RenderDevice::kBlendNormal;
    bool sorted = false;
    if ((flags & 0x40) != 0 && mbSortedAlpha && IsAlphaMode(mode) && mpScene != nullptr &&
        static_cast<Scene*>(mpScene)->mbSortedAlphaEnabled) {
        sorted = true;
        mode = RenderDevice::kBlendAlphaTest;
    }
    // The depth of such a set is laid down by an item of its own, so the main item leaves depth
    // writing off unless the set is sorted.
    const bool depthPrePassed = mbZWrite && (flags & 0x1) != 0 && !(set.mbToonRendering && mbColorWrite);
    if ((flags & 0x400) != 0 && (!set.mCastShadows || !LightGroupHasShadowLights(groupName)))
        return true;
    // Shadow lists are drawn only in frames whose shadow maps were drawn. The
    // culling test leaves each light camera's flag saying whether it sees
    // this set, which the shadows group reads next.
    bool receiveShadows = (((flags & 0x1800) != 0 && !isAlpha) || ((flags & 0x8000) != 0 && isAlpha)) &&
                          mbReceiveShadowsNew && set.GetReceiveShadows() && LightGroupHasShadowLights(groupName) &&
                          (context.mbDeformable ||
                           (context.mpShadowCulling != nullptr && context.mpShadowCulling->TestBounds(this, set, camera)));

    // Begins with the object's shared blocks. What follows adds the set's own or puts them in
    // place of the shared ones.
    Z4RenderInst item = context.mTemplate;
    const bool facing = set.mbCameraFacing || mbCameraFacing;
    const int32_t facingType = set.mbCameraFacing ? set.mCameraFacingType : mCamFacingType.mCameraFacingType;
    Transform world = context.mWorld;

    // These sets do not stand where the object stands, so the shared matrices cannot serve them
    // and they get a block of their own.
    if (boneBound || set.mbCameraFacing) {
        auto* matrices = arena.New<Z4EffectMatricesInterface>();
        if (matrices != nullptr) {
            const Transform local = PlaceIn(world, set.mLocalTransform);
            // History is used only if the stored values were recorded under this same camera.
            const bool historic = (flags & 0x30) != 0 && context.mbMotionBlur && camera == mpPrevCamera;
            if (boneBound && set.mBoneMatrixIndex >= 0 && size_t(set.mBoneMatrixIndex) < mBoneMatrices.size()) {
                const Matrix4& bone = mBoneMatrices[size_t(set.mBoneMatrixIndex)];
                // The set's own placement, then its bone.
                matrices->SetObjectTransform(local, camera, mAxisScale, mObjectScale, Vector3(), facing, facingType);
                bone.Multiply(matrices->mWorld, matrices->mWorld);
                // The agent's place of the last opaque pass under this
                // frame's bone: the part blurs as its agent moves.
                if (historic)
                    matrices->SetPreviousObjectTransform(PlaceIn(mPrevTransform, set.mLocalTransform), mpPrevCamera,
                                                         mPrevAxisScale, mPrevObjectScale, Vector3(), facing,
                                                         facingType, mPrevViewProjection);
                else
                    matrices->SetPreviousObjectTransform(local, camera, mAxisScale, mObjectScale, Vector3(), facing,
                                                         facingType, ViewProjection(camera));
                bone.Multiply(matrices->mPrevWorld, matrices->mPrevWorld);
                // Lit, shadowed and sorted where the bone holds the set.
                if (size_t(set.mBoneMatrixIndex) < mBoneTransforms.size())
                    world = PlaceIn(world, mBoneTransforms[size_t(set.mBoneMatrixIndex)]);
            } else {
                // The scale vector already holds the object scale. With an axis scale of 1, a
                // factor of 2 and an object scale of 3 it is 6, and passing mObjectScale again
                // would make it 18.
                matrices->SetObjectTransform(local, camera, scale, 1.0f, Vector3(), facing, facingType);
                if (historic) {
                    // The last place of the agent, through the same offset
                    // and texture scale: a part that stands still has no
                    // motion.
                    const Transform previous = PlaceIn(mPrevTransform, set.mLocalTransform);
                    const Vector3 factor = ti != nullptr ? ti->mObjectScaleFactor : Vector3(1.0f, 1.0f, 1.0f);
                    const Vector3 previousScale(mPrevAxisScale.x * factor.x * mPrevObjectScale,
                                                mPrevAxisScale.y * factor.y * mPrevObjectScale,
                                                mPrevAxisScale.z * factor.z * mPrevObjectScale);
                    matrices->SetPreviousObjectTransform(previous, mpPrevCamera, previousScale, 1.0f, Vector3(),
                                                         facing, facingType, mPrevViewProjection);
                } else {
                    matrices->SetPreviousObjectTransform(local, camera, scale, 1.0f, Vector3(), facing, facingType,
                                                         ViewProjection(camera));
                }
                // Lights, shadows, fog and sorting below read this placement, so it has to match
                // where the set is drawn.
                world = local;
            }
            matrices->GetStateKey();
            item.mpMatrices = matrices;
        }
    }

    // A skinned set takes its palette's matrices, posed by the skeleton.
    if (!boneBound && (set.mEffectFeatures & eFeatureSKN) != 0) {
        if (auto* skinning = arena.New<Z4EffectSkinningInterface>()) {
            // The texture instance's scale factor goes in with the palette because a skinned set
            // otherwise uses the shared matrices, which carry only the object's own scales.
            skinning->SetPalette(context.mpSkeleton, &mesh, set.mBonePaletteIndex,
                                 ti != nullptr ? ti->mObjectScaleFactor : Vector3(1.0f, 1.0f, 1.0f));
            skinning->GetStateKey();
            item.mpSkinning = skinning;
        }
    }

    // Meshes with simple lighting carry no lights block. The group index comes from the texture
    // instance, so sets of one mesh can be lit by different groups.
    if (!mesh.mbSimpleLighting && groupIndex >= 0 && size_t(groupIndex) < mLightGroupInstances.size()) {
        if (auto* lights = arena.New<Z4EffectLightsInterface>()) {
            lights->SetLights(camera, world, mLightGroupInstances[size_t(groupIndex)], set.GetLightMap() != nullptr,
                              set.mbToonRendering);
            lights->GetStateKey();
            item.mpLights = lights;
        }
    }

    if (receiveShadows) {
        if (auto* shadows = arena.New<Z4EffectShadowsInterface>()) {
            // If no light casts a shadow on the set, receiving is switched off here, and none of
            // the receiver items further down are added.
            if (shadows->SetShadowLights(mpAgent, world, camera, context.mbDeformable)) {
                // Drawn as placed (the object's own matrix, no skin, bone or
                // turn to the camera): its box bounds where it can be shadowed.
                if (!context.mbDeformable && item.mpMatrices != nullptr &&
                    item.mpMatrices == context.mTemplate.mpMatrices && !facing &&
                    (set.mEffectFeatures & eFeatureSKN) == 0)
                    shadows->SetReceiverBounds(set.mBoundingBox,
                                               static_cast<Z4EffectMatricesInterface*>(item.mpMatrices)->mWorld);
                shadows->GetStateKey();
                item.mpShadows = shadows;
            } else {
                receiveShadows = false;
            }
        }
    }

    // A light group with spot lights adds their block.
    bool spotLit = false;
    if (groupIndex >= 0 && size_t(groupIndex) < mLightGroupInstances.size()) {
        // Filled in by UpdateLightGroupInstance earlier in the same Render, and null when the
        // scene has no group of that name.
        LightGroup* group = mLightGroupInstances[size_t(groupIndex)].mpLightGroup;
        if (group != nullptr && group->HasSpotLight()) {
            if (auto* spots = arena.New<Z4EffectSpotLightInterface>(); spots != nullptr && spots->SetFromLightGroup(group)) {
                spots->GetStateKey();
                item.mpSpotLight = spots;
                spotLit = true;
            }
        }
    }

    float glow = set.GetGlowIntensity();
    // A negative intensity on the texture instance means it has none of its own, and the set's
    // value stands. Zero counts as a value and turns the glow off.
    if (ti != nullptr && ti->mGlowIntensity >= 0.0f)
        glow = ti->mGlowIntensity;
    const float alpha = mbConstantAlpha ? mAlphaStreamValue : 1.0f;
    // The texture's alpha and the object's constant alpha multiply, so 0.5 and 0.5 give 0.25.
    const float materialAlpha = (ti != nullptr ? ti->mAlpha : 1.0f) * alpha;

    if (auto* material = arena.New<Z4EffectMaterialInterface>()) {
        Z4MaterialSource source;
        source.mSpecularFresnel = mSpecularFresnel;
        source.mReceiveShadowIntensity = mRecShadowsIntensity;
        source.mbFogOverride = mbFogOverride;
        source.mbFogMeshEnabled = mbFogEnabled;
        source.mFogMeshColor = mFogColor;
        source.mFogMeshNear = mFogNearPlane;
        source.mFogMeshFar = mFogFarPlane;
        source.mbRenderFXColorEnabled = mbFXColorActive;
        source.mObjectToWorld = WorldMatrix(world);
        // Without a scene the fog, specular and colour values stay at the source's defaults, while
        // the object's own settings above still apply.
        if (auto* scene = static_cast<Scene*>(mpScene)) {
            source.mbFogEnabled = scene->mbFogEnabled;
            source.mFogColor = scene->mFogColor;
            source.mFogNear = scene->mFogNearPlane;
            source.mFogFar = scene->mFogFarPlane;
            source.mbSpecularMultiplierEnabled = scene->mbSpecularMultiplierEnabled;
            source.mSpecularExponentMultiplier = scene->mSpecularExponentMultiplier;
            source.mSpecularIntensityMultiplier = scene->mSpecularIntensityMultiplier;
            source.mSpecularColorMultiplier = scene->mSpecularColorMultiplier;
            source.mbFXColorEnabled = scene->mFXColorActive;
            source.mFXColorTint = scene->mFXColor;
            source.mFXColorOpacity = scene->mFXColorOpacity;
        }
        source.mbHasCamera = true;
        source.mbCameraFXColorActive = camera->mFXColorActive;
        source.mCameraFXColor = camera->mFXColor;
        source.mCameraFXColorOpacity = camera->mFXColorOpacity;
        material->SetFromRenderObject(set, nullptr, materialAlpha, source);
        // Set after SetFromRenderObject so that the texture instance's glow prevails, and before
        // the key is taken.
        material->mGlowIntensity = glow;
        material->GetStateKey();
        item.mpMaterial = material;
    }

    const Vector3 centre = world.mTrans + Quaternion::RotateVector(set.mBoundingSphere.mCenter, world.mRot);
    const Vector3 viewCentre = Z4EffectMatricesInterface::TransformPoint(camera->GetViewMatrix(), centre);
    // The depth is that of the nearest point of the set's sphere, not its centre. A centre 12
    // units away with a radius of 2 gives 10.
    item.mDepth = std::fabs(viewCentre.z) - set.mBoundingSphere.mRadius;

    if (auto* textures = arena.New<Z4EffectTexturesInterface>()) {
        set.TouchTextures();
        textures->SetFromShaderParams(set, set.mToonNumShades);
        // A texture that is not yet on the device is passed as null, so the block never refers to
        // an unfinished one.
        textures->SetDiffuseMap(texture != nullptr && texture->GetD3DTexture() ? texture : nullptr);
        if (movie != nullptr)
            textures->SetMovie(arena.New<MoviePlanes>(movie));
        Z4Texture* lightMap = nullptr;
        if (set.mLightMapTextureIndex >= 0 && size_t(set.mLightMapTextureIndex) < mLightMapTextureInstances.size())
            lightMap = mLightMapTextureInstances[size_t(set.mLightMapTextureIndex)]->mhTexture.Get();
        if (lightMap != nullptr)
            textures->SetLightMap(lightMap);
        // A texture may cover only part of its image, so its own offset is added to the animated
        // move and its scale multiplied into the animated scale. Zero and one are the neutral
        // values when there is no texture.
        const Vector2 uvOffset = texture != nullptr ? texture->mUVOffset : Vector2();
        const Vector2 uvScale = texture != nullptr ? texture->mUVScale : Vector2(1.0f, 1.0f);
        const Vector2 lmOffset = lightMap != nullptr ? lightMap->mUVOffset : Vector2();
        const Vector2 lmScale = lightMap != nullptr ? lightMap->mUVScale : Vector2(1.0f, 1.0f);
        // Stands in when the set has no texture instance, so that the transform can be written
        // once for both cases.
        TextureInstance defaults;
        const TextureInstance& t = ti != nullptr ? *ti : defaults;
        uint32_t width = 0;
        uint32_t height = 0;
        RenderDevice::GetBackBufferSize(width, height);
        if (set.mUVGenMode == D3DMesh::TriangleSet::eUVGENPositionCameraSpace)
            textures->SetScreenSpaceProjection(camera, arena.New<AgentProjection>(mpAgent),
                                               height > 0 ? float(width) / float(height) : 1.0f,
                                               set.mUVScreenSpaceScaling, Vector3(), set.mUVScreenSpaceZoom);
        else
            textures->SetTextureTransform(
            Vector2(t.mMoveU + uvOffset.x, t.mMoveV + uvOffset.y),
            Vector2(mesh.mDiffuseScale.x * t.mScaleU * uvScale.x, mesh.mDiffuseScale.y * t.mScaleV * uvScale.y),
            Vector2(t.mScaleOriginU, t.mScaleOriginV), Vector2(t.mShearU, t.mShearV),
            Vector2(t.mShearOriginU, t.mShearOriginV), t.mRotate, Vector2(t.mRotateOriginU, t.mRotateOriginV),
            lmOffset, Vector2(mesh.mLightMapScale.x * lmScale.x, mesh.mLightMapScale.y * lmScale.y));
        textures->GetStateKey();
        item.mpTextures = textures;
    }

    Z4RenderStateBlock& state = item.mRenderState;
    state.SetState(kZEnable, mbZTest ? 1 : 0);
    state.SetState(kZFunc, uint32_t(mZFunc.mZTestType));
    // Depth writing is off when the depth item already did it. A sorted set is the exception: its
    // depth item below does not write, so this one must.
    state.SetState(kZWrite, depthPrePassed && !sorted ? 0 : (mbZWrite ? 1 : 0));
    // Toon sets always cull one side, even when marked double-sided. For the rest, a mirrored
    // scale swaps which winding is dropped.
    state.SetState(kCullMode, set.mbDoubleSided && !set.mbToonRendering
                                  ? kCullNone
                                  : (mirrored ? kCullCounterClockwise : kCullClockwise));
    state.SetBlendMode(RenderDevice::BlendMode(mode), constAlpha);
    state.SetState(kColorWrite, 7);
    // The reference is held between 0 and 1 and then scaled to a byte, with the fraction cut off:
    // 0.5 gives 127.
    if (mode == 2 || mode == 3 || mode == 4)
        state.SetState(kAlphaRef, uint32_t(255.0f * std::clamp(mSortedAlphaRef, 0.0f, 1.0f)));

    // Has to happen before the first push, since each pushed item copies the geometry as it stands
    // at that moment.
    SetupDrawItemGeometry(item, mesh, set);

    // Each item is a copy in the frame arena with the variant of its kind.
    auto push = [&](int kind, int list, const Z4RenderInst& source, bool movieKind = false) {
        // Copying lets one prepared item serve many passes. Changes made for one pass do not reach
        // the others. The kind picks the effect and the list says where the item is drawn, which
        // mostly but not always share a number.
        Z4RenderInst* copy = NewRenderItem(source);
        if (copy == nullptr)
            return;
        copy->mpNext = nullptr;
        copy->mpEffect = movieKind && movie != nullptr ? movieVariant : set.GetEffectVariant(kind, copy->GetVariance());
        context.mpLists->AddItem(list, copy);
    };
    auto pushKind = [&](int kind) { push(kind, kind, item); };

    if (isAlpha && alpha3D) {
        Z4RenderInst depth = item;
        // Writes depth only, with all colour channels off, and goes into list 14 beside the
        // blended item of kind 14.
        depth.mRenderState.SetState(kColorWrite, 0);
        push(13, 14, depth);
    }
    if (!isAlpha && depthPrePassed) {
        Z4RenderInst pre = item;
        // Turns depth writing back on, which the main item has off in this case. For a sorted set
        // it is the other way round.
        pre.mRenderState.SetState(kZWrite, sorted ? 0 : 1);
        pre.mRenderState.SetState(kColorWrite, 1);
        push(0, 0, pre);
    }
    if (sorted && (flags & 0x40) != 0)
        pushKind(6);
    if (sorted && (flags & 0x80) != 0)
        pushKind(7);
    // An object that writes no colour may still have left depth items above, and it can cast
    // shadows, but nothing after this applies to it.
    if (!mbColorWrite) {
        if ((flags & 0x400) != 0 && mbCastShadows)
            pushKind(10);
        return true;
    }
    if (isAlpha) {
        // Sorted sets were already added under kinds 6 and 7, so they are not blended a second
        // time.
        if ((flags & 0x4000) != 0 && !sorted) {
            Z4RenderInst blended = item;
            blended.mRenderState.SetState(kZWrite, zWriteForAlpha ? 1 : 0);
            blended.mRenderState.SetState(kZFunc, 4);
            push(14, 14, blended, true);
        }
        if (glow > 0.0f && (flags & 0x10000) != 0) {
            Z4RenderInst glowing = item;
            // Glow is laid over what is already drawn, so it tests against the depth without
            // changing it.
            glowing.mRenderState.SetState(kZWrite, 0);
            glowing.mRenderState.SetState(kZEnable, 1);
            push(16, 16, glowing);
        }
        if (receiveShadows && !subsurface)
            pushKind(15);
        if ((flags & 0x20) != 0 && mbMotionBlurEnabled)
            pushKind(5);
    } else {
        if ((flags & 0x8) != 0 && !mbFXCartoon && !sorted)
            push(3, 3, item, true);
        if (spotLit && (flags & 0x200) != 0)
            pushKind(9);
        if (glow > 0.0f && (flags & 0x100) != 0)
            pushKind(8);
        // Cartoon objects are left out of the plain colour item above and are drawn by these kinds
        // instead, each under its own pass bit.
        if (mbFXCartoon) {
            if ((flags & 0x200000) != 0)
                pushKind(21);
            if ((flags & 0x400000) != 0)
                pushKind(22);
            if ((flags & 0x800000) != 0)
                pushKind(23);
            if ((flags & 0x2000000) != 0)
                pushKind(25);
        } else if ((flags & 0x4000000) != 0) {
            pushKind(26);
        }
        if ((flags & 0x10) != 0 && mbMotionBlurEnabled)
            pushKind(4);
        if (mbFXCartoon && (flags & 0x1000000) != 0) {
            set.mToonSphericalNormalCenter = ToonSphericalNormalCenter(set);
            pushKind(24);
        }
        // Sets with the scattering feature are left out here, as the last step adds their
        // receivers to another list.
        if (receiveShadows && !subsurface)
            pushKind(mbHighQualityShadow ? 12 : 11);
    }
    // From here on the translucent and opaque paths meet again: glow and shadow casting do not
    // depend on which one was taken.
    if (glow > 0.0f && (flags & 0x20000) != 0)
        pushKind(17);
    if ((flags & 0x400) != 0 && mbCastShadows)
        pushKind(10);
    if ((flags & 0x80000) != 0 && mbCast2DShadows)
        pushKind(19);
    if (subsurface) {
        pushKind(1);
        // Its shadows land in the scattering target too, on every channel.
        if (receiveShadows && (flags & 0x4) != 0) {
            Z4RenderInst receiver = item;
            receiver.mRenderState.SetState(kColorWrite, 15);
            push(mbHighQualityShadow ? 12 : 11, 2, receiver);
        }
    }
    return true;
}

void RenderObject_Mesh::UpdateCartoonGlobals(Camera* camera)
{
    MeshCartoonGlobals& globals = MeshCartoonGlobals::Get();
    const auto* scene = static_cast<const Scene*>(mpScene);
    const float size = scene != nullptr ? scene->mFXCartoonSize : 0.0f;
    const float colorSize = scene != nullptr ? scene->mFXCartoonColorSize : 0.0f;
    // The added 0.01 keeps the divisors below from reaching zero. A size of 0 gives 1.01 and a
    // size of 1 gives 0.01, so a larger size means a larger step.
    const float a = 1.0f - std::clamp(size, 0.0f, 1.0f) + 0.01f;
    const float b = 1.0f - std::clamp(colorSize, 0.0f, 1.0f) + 0.01f;
    const Vector3 p = mpAgent != nullptr ? mpAgent->GetWorldPos() : Vector3();
    const float s = camera->GetPixelScale(p);
    uint32_t width = 0;
    uint32_t height = 0;
    RenderDevice::GetBackBufferSize(width, height);
    const float w = float(width / 2);
    // The step is measured against half the back buffer's width, with 1024 as the unit. For a
    // pixel scale of 1, a size of 0.5 and a width of 2048, it is 1 / (10 * 0.51), about 0.196.
    globals.mOutlineStepX = 1.0f / (s * 10.0f * a * 1024.0f / w);
    globals.mOutlineStepY = 1.0f / (s * 10.0f * b * 1024.0f / w);
    globals.mThird = 1.0f;
    Transform eye;
    if (Agent* agent = camera->GetAgent())
        eye = agent->GetWorldTransform();
    // Turning by the conjugate undoes the camera's rotation, which leaves the object's distance
    // along the viewing axis.
    const float z = Quaternion::RotateVector(p - eye.mTrans, eye.mRot.Conjugate()).z;
    // A range three units deep around the object, never starting nearer than 0.01. A distance of
    // 10 gives 8.5 to 11.5, and a distance of 1 gives 0.01 to 3.01.
    globals.mNearZ = std::max(z - 1.5f, 0.01f);
    globals.mFarZ = globals.mNearZ + 3.0f;
    // The outline passes read the depth range with the frame's values.
    SceneFrameParams::Get().mCartoonNearZ = globals.mNearZ;
    SceneFrameParams::Get().mCartoonFarZ = globals.mFarZ;
}

// Gives the world position of the bone the set names. A missing skeleton, bone or node gives the
// default vector. The skeleton is looked up on the object's own node, not through the
// shared-skeleton setting.
Vector3 RenderObject_Mesh::ToonSphericalNormalCenter(const D3DMesh::TriangleSet& set)
{
    SkeletonInstance* skeleton =
        mpAgent != nullptr && mpAgent->mpNode != nullptr ? mpAgent->mpNode->GetObjData<SkeletonInstance>(Symbol())
                                                         : nullptr;
    if (skeleton == nullptr)
        return Vector3();
    SklNodeData* node = skeleton->FindNodeData(Symbol(set.GetToonSphericalNormalBoneName().c_str()));
    if (node == nullptr || node->mNode == nullptr)
        return Vector3();
    return node->mNode->GetGlobalTransform().mTrans;
}

// Finds the skeleton that poses a deformable mesh, and null for a rigid one. With a shared
// skeleton the named agent replaces the object's own, and if that agent is not found the result is
// null rather than a return to the own skeleton.
SkeletonInstance* RenderObject_Mesh::GetSkeletonInstance(D3DMesh* mesh)
{
    if (mesh == nullptr || !mesh->mbDeformable)
        return nullptr;
    Agent* owner = mpAgent;
    if (mbShareSkeleton)
        owner = Agent::FindAgent(Symbol(mSharedSkeletonAgentName.c_str()));
    if (owner == nullptr || owner->mpNode == nullptr)
        return nullptr;
    return owner->mpNode->GetObjData<SkeletonInstance>(Symbol());
}

// ---- Selection highlight --------------------------------------------------

bool RenderObject_Mesh::TestExtents()
{
    return DrawSelectionExtents(mpAgent);
}

// Projects the eight corners of the agent's extents to the screen and draws the highlight over the
// rectangle that holds them. True is returned only when something was drawn.
bool RenderObject_Mesh::DrawSelectionExtents(Agent* agent)
{
    static const Symbol kExtentsMin("Extents Min");
    static const Symbol kExtentsMax("Extents Max");
    if (agent == nullptr || agent->mpNode == nullptr || agent->mpScene == nullptr)
        return false;
    AfterEffect* effect = agent->mpNode->GetObjData<AfterEffect>(Symbol());
    PropertySet* props = agent->mhProps.Get();
    Camera* camera = agent->mpScene->GetCamera();
    if (effect == nullptr || !effect->mSelectable || props == nullptr || camera == nullptr)
        return false;
    Vector3 lo;
    Vector3 hi;
    if (!props->GetKeyValue<Vector3>(kExtentsMin, &lo, true) || !props->GetKeyValue<Vector3>(kExtentsMax, &hi, true))
        return false;
    const Transform& world = agent->mpNode->GetGlobalTransform();
    // Starts inside out, so the first corner replaces all four limits.
    float minX = 9999.0f, minY = 9999.0f, maxX = -9999.0f, maxY = -9999.0f;
    for (int corner = 0; corner < 8; ++corner) {
        // Each bit of the corner number picks the low or high end of one axis. Corner 5 is binary
        // 101, which takes hi.x, lo.y and hi.z.
        const Vector3 local((corner & 1) ? hi.x : lo.x, (corner & 2) ? hi.y : lo.y, (corner & 4) ? hi.z : lo.z);
        const Vector3 point = Quaternion::RotateVector(local, world.mRot) + world.mTrans;
        const Vector3 screen = camera->WorldToScreenPos(point);
        // A corner at or behind the camera has no usable screen position, so a single one cancels
        // the highlight.
        if (screen.z <= 0.0f)
            return false;
        minX = std::min(minX, screen.x);
        minY = std::min(minY, screen.y);
        maxX = std::max(maxX, screen.x);
        maxY = std::max(maxY, screen.y);
    }
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    RenderDevice::GetViewportRect(left, top, right, bottom);
    const float w = float(right - left);
    const float h = float(bottom - top);
    // Screen positions are fractions of the viewport. With a width of 1280, limits of 0.25 and 0.5
    // give a left edge of 320 and a width of 640 - 320 = 320.
    const int x0 = int(w * minX);
    const int y0 = int(h * minY);
    const int width = int(w * maxX) - x0;
    const int height = int(h * maxY) - y0;
    // Extents that shrink to less than a pixel in either direction leave nothing to draw.
    if (width <= 0 || height <= 0)
        return false;
    DrawDimSelection(x0, y0, width, height);
    return true;
}
