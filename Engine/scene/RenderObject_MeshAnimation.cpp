// What animation does to a mesh object: texture values (moves, scales,
// shears, rotations, a texture swap, visibility) blended per texture
// instance, vertex values blended per vertex animation into the object's two
// animated vertex buffers, and the mip levels its textures are asked for.
#include "scene/RenderObject_Mesh.h"

#include "anim/AnimationMixer.h"
#include "anim/ComputedValueData.h"
#include "core/Console.h"
#include "core/TempArena.h"
#include "render/RenderDevice.h"
#include "render/Z4EffectMatricesInterface.h"
#include "render/Z4VertexBuffer.h"
#include "render/Z4VertexSample.h"
#include "scene/Agent.h"
#include "scene/Camera.h"
#include "scene/MoviePlayer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Vertex value kinds: the letters 'A' (positions) and 'B' (normals).
constexpr int32_t kVertexPositionKind = 'A';
constexpr int32_t kVertexNormalKind = 'B';

// The mixer slot of each kind 17 to 31, in the fields' order.
constexpr int kSlotOfKind[] = {0, 1, 2, 3, 10, 13, 14, 6, 7, 8, 9, 11, 12, 4, 5};

// The descriptor's address serves as the type's identity: both Add methods compare it with the
// descriptor a value reports before they blend the value.
template <class T>
MetaClassDescription* TypeOf()
{
    return MetaClassDescriptionStore<T>::Get();
}

// The type a slot's mixer must blend.
MetaClassDescription* SlotType(int slot)
{
    if (slot == RenderObject_Mesh::TextureInstance::kTextureSlot)
        return TypeOf<String>();
    if (slot == RenderObject_Mesh::TextureInstance::kVisibilitySlot)
        return TypeOf<bool>();
    // Every slot other than those two is a float, which ApplyAnimatedTextureValues relies on when
    // it evaluates the slots below kTextureSlot into float results.
    return TypeOf<float>();
}

// Lets the value's own type build the mixer, through the meta operation that fills in the request.
// Returns null when the value has no type descriptor or the operation leaves the request empty, so
// callers must test the result. The mixer then belongs to the instance that stores it, whose
// destructor deletes it.
AnimationMixerBase* NewMixerFor(AnimationValueInterfaceBase& value)
{
    MetaCreateAnimMixerInfo request{0, nullptr};
    if (MetaClassDescription* type = value.GetValueMetaClassDescription())
        Meta::PerformOperation(nullptr, type, nullptr, eMetaOpCreateAnimMixer, &request);
    if (request.mpMixer != nullptr)
        request.mpMixer->mName = value.mName;
    return request.mpMixer;
}

void LogUnloadedMesh(const char* operation, const Handle<D3DMesh>& mesh)
{
    ConsoleLog(0) << "RenderObject_Mesh::" << operation << ": Attempting to animate mesh \"" << mesh.GetObjectName()
                  << "\", but the mesh could not be loaded.\n";
}

// Blends one vertex mixer over the vertices of its animation into target;
// what the evaluation takes of the small temporary arena goes back after it.
template <class Sample>
bool ApplyVertexMixer(AnimationMixerBase& mixer, const D3DMesh::VertexAnimation& animation, Sample& target)
{
    ComputedValueData<Sample> out;
    out.mValue = Sample();
    // The result needs one entry for each vertex of this animation before the mixer evaluates into
    // it.
    out.mValue.GetOrCreate()->Resize(animation.mNumVertices);
    const int32_t smallMark = Z4FastTempAllocator::GetSmallMark();
    mixer.ComputeValue(&out, 0.0f, 1.0f);
    Z4FastTempAllocator::SetSmallMark(smallMark);
    // Written as a negated comparison so that a NaN contribution is refused as well. False tells
    // ApplyVertexAnimation that the target was left as it was, so this mixer does not mark the
    // stream as animated.
    if (!(out.mContribution > 1e-6f) || out.mValue.mpData.Get() == nullptr)
        return false;
    Z4VertexSampleDataBase* data = target.MakeDataUniqueTemp();
    // Results are numbered from the animation's own first vertex, the target from the first
    // animated vertex of the mesh, and mStartIndex bridges the two. An animation of 50 vertices
    // starting at 100 covers entries 100 to 149. Animations that overlap build on one another in
    // list order.
    data->Lerp(*out.mValue.mpData, out.mContribution, animation.mStartIndex);
    if (const Z4VertexSampleDataBase* additive = out.mAdditiveValue.mpData.Get())
        data->Add(*additive, animation.mStartIndex);
    return true;
}

// The rest values of one component slot of the mesh, n vertices.
void ReadRestValues(D3DMesh& mesh, int32_t slot, int32_t n, Z4VertexSampleDataBase& into)
{
    Z4VertexBuffer* buffer = mesh.GetComponentBuffer(slot);
    // With no source buffer or no storage the sample simply keeps what it held after being
    // resized.
    if (buffer == nullptr || into.mpData == nullptr)
        return;
    buffer->GetComponentValues(static_cast<float*>(into.mpData), 12, n, slot);
}

void WriteAnimatedBuffer(Z4VertexBuffer* buffer, const Z4VertexSampleDataBase* data)
{
    // Lock comes last in the chain, so none of these early returns can leave the buffer locked.
    if (buffer == nullptr || data == nullptr || data->mpData == nullptr || !buffer->Lock(false))
        return;
    // Negative counts become zero before the conversion to size_t, where they would otherwise turn
    // into huge sizes.
    const size_t room = size_t(std::max(0, buffer->mNumVerts)) * size_t(std::max(0, buffer->mVertSize));
    // The smaller of the two sizes is copied. With room for 100 vertices of 12 bytes and data for
    // 120, 1200 of the 1440 bytes are written.
    const size_t bytes = std::min(room, size_t(data->mNumVerts) * size_t(data->mVertSize));
    if (buffer->GetLockedData() != nullptr)
        std::memcpy(buffer->GetLockedData(), data->mpData, bytes);
    buffer->Unlock();
}

} // namespace

// ---- Texture instances' mixers ----------------------------------------------

RenderObject_Mesh::TextureInstance::TextureInstance(const TextureInstance& other)
    : mName(other.mName), mNameSymbol(other.mNameSymbol), mLightingGroup(other.mLightingGroup),
      mLightGroupIndex(other.mLightGroupIndex), mbHidden(other.mbHidden), mbTextureFromKey(other.mbTextureFromKey),
      mObjectScaleFactor(other.mObjectScaleFactor), mMoveU(other.mMoveU), mMoveV(other.mMoveV),
      mScaleU(other.mScaleU), mScaleV(other.mScaleV), mScaleOriginU(other.mScaleOriginU),
      mScaleOriginV(other.mScaleOriginV), mShearU(other.mShearU), mShearV(other.mShearV),
      mShearOriginU(other.mShearOriginU), mShearOriginV(other.mShearOriginV), mRotate(other.mRotate),
      mRotateOriginU(other.mRotateOriginU), mRotateOriginV(other.mRotateOriginV), mAlpha(other.mAlpha),
      mGlowIntensity(other.mGlowIntensity), mBoundingSphere(other.mBoundingSphere), mpOwner(other.mpOwner),
      mTextureIndex(other.mTextureIndex), mhTexture(other.mhTexture)
{
}

// Mixers are owned here. The copy constructor takes neither the mixers nor the movie player from
// its source, so two instances never delete the same mixer.
RenderObject_Mesh::TextureInstance::~TextureInstance()
{
    // The player points back at the instance it plays into. The link is cut only if it still names
    // this instance, since the player may have moved on to another one.
    if (mpMoviePlayer != nullptr && mpMoviePlayer->GetTextureInstance() == this)
        mpMoviePlayer->ForgetTextureInstance();
    for (AnimationMixerBase*& mixer : mMixers) {
        delete mixer;
        mixer = nullptr;
    }
}

// Turns a value's kind into an index into mMixers, or -1 for a kind that is not animated here.
// Kind 21 is entry 4 of the table, which gives slot 10, and FloatField maps slot 10 to mRotate.
int RenderObject_Mesh::TextureInstance::MixerSlot(int kind)
{
    if (kind < kFirstAnimatedKind || kind > kLastAnimatedKind)
        return -1;
    return kSlotOfKind[kind - kFirstAnimatedKind];
}

// The order of this list is the slot numbering used by kSlotOfKind, so the two must change
// together. Any index outside the list gives null. The pointer leads into this instance and is
// good only while the instance lives.
float* RenderObject_Mesh::TextureInstance::FloatField(int slot)
{
    float* const fields[] = {&mMoveU,        &mMoveV,        &mScaleU,      &mScaleV,      &mScaleOriginU,
                             &mScaleOriginV, &mShearU,       &mShearV,      &mShearOriginU, &mShearOriginV,
                             &mRotate,       &mRotateOriginU, &mRotateOriginV};
    return slot >= 0 && slot < int(std::size(fields)) ? fields[slot] : nullptr;
}

// Both mixers are made on demand by AddAnimatedVertexValue, so either may still be null, which
// delete accepts.
RenderObject_Mesh::VertexAnimationInstance::~VertexAnimationInstance()
{
    delete mpPositionMixer;
    delete mpNormalMixer;
}

// Routes one animated value to the mixer of the texture instance that bears its name. All refusals
// come before the value is added, and only a mesh that could not be loaded is logged. True means
// the value now takes part in ApplyAnimatedTextureValues.
bool RenderObject_Mesh::AddAnimatedTextureValue(PlaybackController* controller, AnimationValueInterfaceBase* value)
{
    if (controller == nullptr || value == nullptr || value->mName == Symbol())
        return false;
    if (mhD3DMesh.IsEmpty() || mhD3DMesh.Get() == nullptr) {
        LogUnloadedMesh("AddAnimatedTextureValue", mhD3DMesh);
        return false;
    }
    TextureInstance* instance = FindTextureInstance(value->mName);
    if (instance == nullptr)
        return false;
    const int slot = TextureInstance::MixerSlot(AnimValueKindOf(*value));
    if (slot < 0)
        return false;
    // A value of another type than its field's would be blended into the
    // wrong record: refused.
    if (value->GetValueMetaClassDescription() != SlotType(slot))
        return false;
    // Taken by reference so that a newly made mixer stays in the slot. Later values of the same
    // kind join it and are blended together.
    AnimationMixerBase*& mixer = instance->mMixers[size_t(slot)];
    if (mixer == nullptr)
        mixer = NewMixerFor(*value);
    if (mixer == nullptr)
        return false;
    mixer->AddValue(controller, value, 1.0f);
    return true;
}

// Routes a value by name to a vertex animation of the mesh, then by kind to the position or normal
// mixer of the matching instance. Instances run parallel to the mesh's mVertexAnimations, so one
// index serves both.
bool RenderObject_Mesh::AddAnimatedVertexValue(PlaybackController* controller, AnimationValueInterfaceBase* value)
{
    if (controller == nullptr || value == nullptr)
        return false;
    D3DMesh* mesh = mhD3DMesh.Get();
    if (mesh == nullptr) {
        LogUnloadedMesh("AddAnimatedVertexValue", mhD3DMesh);
        return false;
    }
    int32_t index = -1;
    // The index test in the loop condition ends the search at the first match, so of two
    // animations with the same name the first is used.
    for (int32_t i = 0; i < mesh->mVertexAnimations.GetSize() && index < 0; ++i)
        if (mesh->mVertexAnimations[i].mName == value->mName)
            index = i;
    if (index < 0 || size_t(index) >= mVertexAnimationInstances.size())
        return false;
    const int32_t kind = AnimValueKindOf(*value);
    VertexAnimationInstance& instance = *mVertexAnimationInstances[size_t(index)];
    // A pointer to the mixer field, so that the creation code below serves positions and normals
    // alike and stores into the right one.
    AnimationMixerBase** mixer = nullptr;
    MetaClassDescription* type = nullptr;
    if (kind == kVertexPositionKind) {
        mixer = &instance.mpPositionMixer;
        type = TypeOf<Z4PositionSample>();
    } else if (kind == kVertexNormalKind) {
        mixer = &instance.mpNormalMixer;
        type = TypeOf<Z4NormalSample>();
    } else {
        return false;
    }
    if (value->GetValueMetaClassDescription() != type)
        return false;
    if (*mixer == nullptr)
        *mixer = NewMixerFor(*value);
    if (*mixer == nullptr)
        return false;
    (*mixer)->AddValue(controller, value, 1.0f);
    return true;
}

// A controller may drive values in several slots, so every existing mixer is told. The mixers
// themselves stay in place and are reused when a value is added to their slot again.
void RenderObject_Mesh::RemovePlaybackController(PlaybackController* controller)
{
    for (auto& instance : mTextureInstances)
        for (AnimationMixerBase* mixer : instance->mMixers)
            if (mixer != nullptr)
                mixer->RemovePlaybackController(controller);
    for (auto& instance : mVertexAnimationInstances) {
        if (instance->mpPositionMixer != nullptr)
            instance->mpPositionMixer->RemovePlaybackController(controller);
        if (instance->mpNormalMixer != nullptr)
            instance->mpNormalMixer->RemovePlaybackController(controller);
    }
}

void RenderObject_Mesh::ApplyAnimatedTextureValues()
{
    for (auto& owned : mTextureInstances) {
        TextureInstance& instance = *owned;
        for (int slot = 0; slot < TextureInstance::kTextureSlot; ++slot) {
            AnimationMixerBase* mixer = instance.mMixers[size_t(slot)];
            if (mixer == nullptr)
                continue;
            ComputedValueData<float> out;
            out.mValue = 0.0f;
            out.mAdditiveValue = 0.0f;
            mixer->ComputeValue(&out, 0.0f, 1.0f);
            float& field = *instance.FloatField(slot);
            // The field moves toward the blended value by its contribution, then the additive part
            // is laid on top. A field of 2 with value 4, contribution 0.25 and additive 0.5
            // becomes 2 + 0.5 + 0.5 = 3.
            field = field + (out.mValue - field) * out.mContribution + out.mAdditiveValue;
        }
        if (AnimationMixerBase* mixer = instance.mMixers[TextureInstance::kTextureSlot]) {
            // The current name is handed in as the default, so a swap that weighs too little gives
            // the same name back and the texture stays.
            const String current = instance.mhTexture.GetObjectName();
            const String name = EvaluateStringValue(mixer, current, 0.0f);
            // Comparing without regard to case spares the texture lookup while the wanted texture
            // is already in place.
            if (!name.empty() && !name.EqualsNoCase(current)) {
                Handle<Z4Texture> texture = TextureByName(name);
                // A name that does not lead to a loaded texture leaves the previous one showing.
                if (texture.Get() != nullptr)
                    instance.mhTexture = texture;
            }
        }
        if (AnimationMixerBase* mixer = instance.mMixers[TextureInstance::kVisibilitySlot]) {
            ComputedValueData<bool> out;
            out.mValue = false;
            mixer->ComputeValue(&out, 0.0f, 1.0f);
            // The mixer's value means visible and the field means hidden, so equal values
            // disagree. A value of true while mbHidden is true clears mbHidden. Below half the
            // weight the field is left alone.
            if (out.mContribution >= 0.5f && out.mValue == instance.mbHidden)
                instance.mbHidden = !out.mValue;
        }
    }
}

// ---- Vertex animation ---------------------------------------------------------

void RenderObject_Mesh::ApplyVertexAnimation()
{
    // Cleared before any return, because SetupDrawItemGeometry picks the animated vertex arrays by
    // these two flags.
    mbPositionsAnimated = false;
    mbNormalsAnimated = false;
    D3DMesh* mesh = mhD3DMesh.Get();
    if (mesh == nullptr || mVertexAnimationInstances.empty())
        return;
    const int32_t n = mesh->mAnimatedVertexCount;
    // Both working samples are scratch on the temporary arenas, given back
    // when the morph is written.
    const int32_t smallMark = Z4FastTempAllocator::GetSmallMark();
    const int32_t largeMark = Z4FastTempAllocator::GetMark();
    Z4PositionSample positions;
    Z4NormalSample normals;
    positions.MakeDataUniqueTemp()->Resize(n);
    normals.MakeDataUniqueTemp()->Resize(n);
    // Blending starts from the mesh's rest values on each call, so vertices that no animation
    // touches keep their rest place and last frame's morph does not add up.
    ReadRestValues(*mesh, 0, n, *positions.mpData);
    ReadRestValues(*mesh, 2, n, *normals.mpData);
    // The mesh's list and the object's instances may differ in length, so only indices present in
    // both are visited.
    const int32_t count =
        std::min<int32_t>(mesh->mVertexAnimations.GetSize(), int32_t(mVertexAnimationInstances.size()));
    for (int32_t i = 0; i < count; ++i) {
        const D3DMesh::VertexAnimation& animation = mesh->mVertexAnimations[i];
        VertexAnimationInstance& instance = *mVertexAnimationInstances[size_t(i)];
        if (instance.mpPositionMixer != nullptr && ApplyVertexMixer(*instance.mpPositionMixer, animation, positions))
            mbPositionsAnimated = true;
        if (instance.mpNormalMixer != nullptr && ApplyVertexMixer(*instance.mpNormalMixer, animation, normals))
            mbNormalsAnimated = true;
    }
    if (mbPositionsAnimated)
        WriteAnimatedBuffer(mpAnimatedPositionBuffer, positions.mpData.Get());
    if (mbNormalsAnimated)
        WriteAnimatedBuffer(mpAnimatedNormalBuffer, normals.mpData.Get());
    // The samples let go of their data while the arenas still hold it. Rewinding the marks first
    // would leave them pointing at memory already given back.
    positions = Z4PositionSample();
    normals = Z4NormalSample();
    Z4FastTempAllocator::SetSmallMark(smallMark);
    Z4FastTempAllocator::SetMark(largeMark);
}

// ---- Texture detail -------------------------------------------------------------

void RenderObject_Mesh::RequestTextureDetail(Camera* camera, D3DMesh& mesh)
{
    if (camera == nullptr)
        return;
    uint32_t width = 0;
    uint32_t height = 0;
    RenderDevice::GetBackBufferSize(width, height);
    float fovH = 0.0f;
    float fovV = 0.0f;
    camera->GetFieldOfView(fovH, fovV);
    const float scale = float(width) / std::tan(fovH);
    Matrix4 world;
    const Transform xf = mpAgent != nullptr ? mpAgent->GetWorldTransform() : Transform();
    world.SetRotationTranslation(xf.mRot, xf.mTrans);
    Matrix4 m;
    world.Multiply(camera->GetViewMatrix(), m);

    auto request = [&](const D3DMesh::Texture& record, Z4Texture* texture) {
        if (texture == nullptr)
            return;
        const Vector3& c = record.mBoundingSphere.mCenter;
        // Only the depth of the sphere's centre in camera space is needed, so just the third
        // column of the combined matrix is used.
        const float z = c.x * m(0, 2) + c.y * m(1, 2) + c.z * m(2, 2) + m(3, 2);
        const float d = std::fabs(z) - record.mBoundingSphere.mRadius;
        const float s = scale / d;
        // Half the base-2 logarithm of an area ratio is the logarithm of a length ratio. With a
        // recorded ratio of 4 and s of 256, the area is 4 * 65536 = 2^18, and the request is 9,
        // which stands for 512 pixels along one unit of UV.
        texture->RequestDetail(0.5f * std::log(record.mMaxObjAreaPerUVArea * s * s) / std::log(2.0f));
    };
    auto instanceTexture = [](const std::vector<std::unique_ptr<TextureInstance>>& instances, int32_t i) {
        // An index with no instance gives null, which the request above passes over.
        return size_t(i) < instances.size() ? instances[size_t(i)]->mhTexture.Get() : nullptr;
    };
    // Diffuse and light map textures are taken from the object's instances, since an animation can
    // swap an instance's texture. The sphere and area still come from the mesh's record. The other
    // kinds below use the mesh's own handles.
    for (int32_t i = 0; i < mesh.mDiffuseTextures.GetSize(); ++i)
        request(mesh.mDiffuseTextures[i], instanceTexture(mTextureInstances, i));
    for (int32_t i = 0; i < mesh.mLightmapTextures.GetSize(); ++i)
        request(mesh.mLightmapTextures[i], instanceTexture(mLightMapTextureInstances, i));
    for (const DCArray<D3DMesh::Texture>* list : {&mesh.mBumpmapTextures, &mesh.mEnvironmentTextures,
                                                  &mesh.mSpecularTextures})
        for (int32_t i = 0; i < list->GetSize(); ++i)
            request((*list)[i], (*list)[i].mName.Get());
}

String RenderObject_Mesh::EvaluateStringValue(AnimationMixerBase* value, const String& defaultText, float time)
{
    if (value == nullptr)
        return defaultText;
    ComputedValueData<String> out;
    // Starts at zero so that a mixer that reports no contribution falls through to the default
    // text.
    out.mContribution = 0.0f;
    value->ComputeValue(&out, time, 1.0f);
    // A swap takes over only once it weighs at least half.
    return out.mContribution >= 0.5f ? out.mValue : defaultText;
}
