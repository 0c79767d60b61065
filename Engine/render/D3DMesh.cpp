/*
 * Loads, saves and copies a mesh and prepares it for drawing. Serialize handles the members first,
 * then the indices, then the vertex sections in a fixed order, because compressed normals and
 * tangents are decoded with predictions made from the sections read before them. After a good load
 * it selects effects for the triangle sets and groups the sets by diffuse texture into batches
 * with their own properties. Later calls select effects again when the technique changes, turn
 * bone names into skeleton indices once, and build or edit smooth normals and vertex alpha.
 */
#include "render/D3DMesh.h"

#include "core/Console.h"
#include "core/ShownPath.h"
#include "meta/MetaDefaults.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/ObjCacheMgr.h"
#include "render/D3DMeshDescriptions.h"
#include "render/Z4Effect.h"
#include "render/Z4EffectManager.h"
#include "render/Z4EffectTypes.h"
#include "render/Z4VertexBufferDescriptions.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string_view>

namespace {

// What each vertex buffer holds: its section bit, role code (-1: as
// stored) and the component it declares after loading (slot -1: as stored).
struct BufferInfo {
    const char* mpName;
    uint32_t mSectionFlag;
    int32_t mRole;
    int32_t mSlot;
    uint32_t mCount;
    int32_t mType;
    // The stream can be stored compressed.
    bool mbCompressible;
};

constexpr int32_t kFloat = Z4VertexComponent::eVTypeFloat;

// Indexed by BufferIndex, so a row must stand at its enum value. Row order is not file order:
// smooth normals are third here but come eleventh in kFileOrder.
const BufferInfo kBuffers[D3DMesh::kBufferCount] = {
    {"position", 0x2, 1, 0, 3, kFloat, true},
    {"normal", 0x4, 2, 2, 3, kFloat, true},
    {"smooth normal", 0x8, 2, 8, 3, kFloat, false},
    {"blend weight", 0x10, 4, 3, 3, kFloat, true},
    {"blend index", 0x20, 5, 4, 4, Z4VertexComponent::eVTypeU8, false},
    {"texture coordinate 0", 0x40, 3, 1, 2, kFloat, true},
    {"texture coordinate 1", 0x80, 3, 9, 2, kFloat, true},
    {"texture coordinate 2", 0x100, 3, -1, 0, 0, true},
    {"texture coordinate 3", 0x200, 3, -1, 0, 0, true},
    {"tangent", 0x400, 2, 7, 3, kFloat, true},
    {"vertex alpha", 0x800, 6, 5, 1, kFloat, false},
    {"general 0", 0x200000, -1, -1, 0, 0, false},
    {"general 1", 0x400000, -1, -1, 0, 0, false},
};

// The order of the sections in the file.
const D3DMesh::BufferIndex kFileOrder[] = {
    D3DMesh::eBufferPosition,     D3DMesh::eBufferNormal,    D3DMesh::eBufferBlendWeight,
    D3DMesh::eBufferBlendIndex,   D3DMesh::eBufferTexCoord0, D3DMesh::eBufferTexCoord1,
    D3DMesh::eBufferTexCoord2,    D3DMesh::eBufferTexCoord3, D3DMesh::eBufferTangent,
    D3DMesh::eBufferVertexAlpha,  D3DMesh::eBufferSmoothNormal, D3DMesh::eBufferGeneral0,
    D3DMesh::eBufferGeneral1,
};

template <class T>
bool SerializeMembers(T& object, MetaStream& stream)
{
    return Meta::PerformOperation(&object, MetaClassDescriptionStore<T>::Get(), nullptr, eMetaOpSerialize, &stream) ==
               eMetaOpSuccess &&
           !stream.IsFailed();
}

Vector3 At(const float* values, int32_t i)
{
    return Vector3(values[i * 3], values[i * 3 + 1], values[i * 3 + 2]);
}

void Refuse(MetaStream& stream, const char* what)
{
    ConsoleLog(0) << "D3DMesh: \"" << ShownPath(stream.GetFullName()) << "\": " << what << "\n";
    stream.SetFailed();
}

} // namespace

// The position decides the value type BuildBatches gives a key: entry 0 is a BlendMode, 1 to 15
// are floats and 16 is a texture handle. The loop bounds there depend on this split.
const char* const D3DMesh::kBatchKeyNames[17] = {
    "Alpha Mode",     "Alpha",          "Glow Intensity", "Move U",         "Move V",          "Scale U",
    "Scale V",        "Scale Origin U", "Scale Origin V", "Shear U",        "Shear V",         "Shear Origin U",
    "Shear Origin V", "Rotate Origin U", "Rotate Origin V", "Rotate",       "Texture",
};

// Decoded values handed from one section to later ones during a single load: indices, positions
// and normals feed the predictions for compressed normals and tangents. It stays empty while
// writing.
struct D3DMesh::SectionState {
    std::vector<uint32_t> mIndices;
    std::vector<float> mPositions;
    std::vector<float> mNormals;
};

// ---- Triangle sets ------------------------------------------------------------------

Z4Texture* D3DMesh::TriangleSet::TextureOf(const Handle<Z4Texture>& handle)
{
    return handle.Get();
}

// Null can mean a slot out of range, an empty handle or a missing binary, so callers must test the
// result. The record is stamped before the binary is fetched, so the slot counts as used even when
// the binary is missing.
Z4Effect* D3DMesh::TriangleSet::GetEffectVariant(int slot, uint32_t features)
{
    if (slot < 0 || slot >= kPassSlotCount || mEffects[slot].IsEmpty())
        return nullptr;
    if (HandleObjectInfo* record = mEffects[slot].GetHandleObjectInfo())
        record->UpdateLastRenderedFrame();
    Z4EffectBinary* binary = mEffects[slot].Get();
    return binary != nullptr ? binary->GetEffect(features) : nullptr;
}

void D3DMesh::TriangleSet::TouchTextures()
{
    for (const Handle<Z4Texture>* handle :
         {&mhDetailMap, &mhBumpMap, &mhEnvMap, &mhSpecularColorMap, &mhAmbientMap, &mhToonLightQuantized})
        if (HandleObjectInfo* record = handle->GetHandleObjectInfo())
            record->UpdateLastRenderedFrame();
}

// Follows the same rule as the specular bits in SelectEffects, with the same weights and the same
// 0.01 threshold, so the two must change together. A reflectivity of 0.01 or less gives false even
// when a specular map is set.
bool D3DMesh::TriangleSet::HasSpecular() const
{
    const float luminance = 0.3f * mSpecularColor.r + 0.59f * mSpecularColor.g + 0.11f * mSpecularColor.b;
    return mfReflectivity > 0.01f && (GetSpecularColorMap() != nullptr || luminance > 0.0f);
}

Handle<Z4Texture> D3DMesh::TriangleSet::GetTextureByRole(int32_t role) const
{
    switch (role) {
    case eRoleDiffuse: return mhDiffuseMap;
    case eRoleLightMap: return mhLightMap;
    case eRoleBump: return mhBumpMap;
    case eRoleEnv: return mhEnvMap;
    case eRoleDetail: return mhDetailMap;
    case eRoleSpecularColor: return mhSpecularColorMap;
    default: {
        Handle<Z4Texture> shared;
        if (ObjCacheMgr* cache = ObjCacheMgr::Get())
            static_cast<HandleBase&>(shared) = cache->GetNullRecord();
        return shared;
    }
    }
}

// Works out the feature bits from the set's textures and material values, then fetches an effect
// for the pass slots with those bits. It also reads mbDeformable, mFlags and mEffectLevel, so it
// has to run again after one of them changes.
void D3DMesh::SelectEffects(TriangleSet& set)
{
    const bool env = set.GetEnvMap() != nullptr;
    const bool bump = set.GetBumpMap() != nullptr;
    const bool lightMap = set.GetLightMap() != nullptr;
    const bool specularMap = set.GetSpecularColorMap() != nullptr;
    set.GetAmbientMap();
    if (set.GetToonLightQuantizedMap() != nullptr)
        set.mbToonRendering = true;

    const bool reflective = set.mfReflectivity > 0.01f;
    const Color& sc = set.mSpecularColor;
    const float luminance = 0.3f * sc.r + 0.59f * sc.g + 0.11f * sc.b;
    const bool scattering = set.mSubsurfaceScateringRadius > 1e-6f && bump && !lightMap;

    // Toon rendering wins over camera-space UVs. Its environment variant takes two conditions,
    // shades read from a texture and toon environment lighting; either alone gives the plain toon
    // effect.
    int32_t base = eEffectNormalMap3Lights;
    if (set.mbToonRendering)
        base = set.mToonNumShades == TriangleSet::kNumToonShadesUseTexture && set.mToonEnvLighting
                   ? eEffectNPRenderingEnv
                   : eEffectNPRendering;
    else if (set.mUVGenMode == TriangleSet::eUVGENPositionCameraSpace)
        base = eEffectFXScreenSpaceUV;

    uint32_t features = 0;
    if (lightMap)
        features |= eFeatureLGT;
    // A mesh with unskinned parts gets no skinning bit although it is deformable: a set of it
    // follows one bone, found through mBoneMatrixIndex.
    if (mbDeformable && !mFlags.Has(kFlagUnskinnedParts))
        features |= eFeatureSKN;
    if (bump)
        features |= eFeatureBMP;
    if (env && reflective)
        features |= eFeatureENV;
    if (scattering)
        features |= eFeatureSSS;
    if (set.mToonOutlineSize > 0.0f)
        features |= eFeatureOUT;
    // With reflectivity 0.5, a specular map gives SPC and SCM, a white specular colour without a
    // map gives SPC alone, and black without a map gives neither. At 0.01 or below, map and colour
    // are both ignored.
    if (reflective) {
        if (specularMap)
            features |= eFeatureSPC | eFeatureSCM;
        else if (luminance > 0.0f)
            features |= eFeatureSPC;
    }
    set.mEffectFeatures = features;

    const bool alphaTest = set.mAlphaMode == RenderDevice::kBlendAlphaAlphaTest ||
                           set.mAlphaMode == RenderDevice::kBlendAlphaTest ||
                           set.mAlphaMode == RenderDevice::kBlendInvAlphaTest;
    // The setting is sampled here, so a later change reaches the shadow slots only when the
    // effects are selected again.
    const bool soft = RenderDevice::mbSoftShadows;
    int32_t glow = eEffectSceneGlow;
    if (set.mAlphaMode == RenderDevice::kBlendAlpha)
        glow = eEffectSceneGlowAlphaBlend;
    else if (set.mAlphaMode == RenderDevice::kBlendAlphaTest)
        glow = eEffectSceneGlowAlphaTest;
    // -1: the slot keeps what it had.
    const int32_t slots[kPassSlotCount] = {
        alphaTest ? eEffectScenePreZAlphaTest : eEffectScenePreZ,
        scattering && mEffectLevel == 0 ? eEffectDynamicLightMap : -1,
        -1,
        base,
        eEffectSceneVelocity,
        eEffectSceneVelocityAlpha,
        eEffectSceneSortedAlpha,
        base,
        base,
        eEffectSceneSpotLight,
        soft ? eEffectSceneSoftShadowMap : eEffectSceneShadowMap,
        soft ? eEffectSceneSoftShadowBuffer : eEffectSceneShadowBuffer,
        eEffectSceneShadowBufferHQ,
        alphaTest ? eEffectScenePreZAlphaTest : eEffectScenePreZ,
        base,
        eEffectSceneShadowBufferAlpha,
        base,
        glow,
        base,
        eEffectScene2DShadow,
        eEffectSceneNormal,
        eEffectSceneDepth,
        eEffectSceneDepthVisibility,
        eEffectSceneFlatColor,
        eEffectSceneEnvLighting,
        eEffectSceneFlatColorNoAlpha,
        eEffectSceneFlatColorClearAlpha,
    };
    // The same feature bits serve all slots. Slot 1 is filled only with scattering at effect level
    // 0, and slot 2 is not filled here; skipping them leaves their handles untouched rather than
    // empty.
    for (int slot = 0; slot < kPassSlotCount; ++slot)
        if (slots[slot] >= 0)
            set.mEffects[slot] = Z4EffectManager::GetEffectBinary(slots[slot], features);
}

// ---- Construction ---------------------------------------------------------------------

namespace {
// Ids start at 1 and grow with each default-constructed mesh. The counter is a plain integer, so
// two threads must not construct meshes at once.
int32_t sLastRenderId = 0;
} // namespace

D3DMesh::D3DMesh() : mRenderId(++sLastRenderId) {}

// Copies the members one by one, so a new member has to be added to this list by hand. The copy
// keeps the source's render id and starts without destroy callbacks and, until BuildBatches runs
// on it, without batches. Index and vertex buffers are duplicated in the body, so neither mesh
// sees the other's later edits to them.
D3DMesh::D3DMesh(const D3DMesh& other)
    : mPositionBaseSample(other.mPositionBaseSample), mNormalBaseSample(other.mNormalBaseSample),
      mName(other.mName), mVersion(other.mVersion), mbDeformable(other.mbDeformable),
      mBoundingBox(other.mBoundingBox), mBoundingSphere(other.mBoundingSphere), mTriangleSets(other.mTriangleSets),
      mVertexAnimations(other.mVertexAnimations), mBonePalettes(other.mBonePalettes),
      mSkinningData(other.mSkinningData), mBoneData(other.mBoneData), mbLightmaps(other.mbLightmaps),
      mbLowQualityRender(other.mbLowQualityRender), mbVertexAlphaSupport(other.mbVertexAlphaSupport),
      mbMeshHasVertexAlpha(other.mbMeshHasVertexAlpha), mTriangleStripState(other.mTriangleStripState),
      mbMeshHasSmoothNormalsSupport(other.mbMeshHasSmoothNormalsSupport),
      mAnimatedVertexCount(other.mAnimatedVertexCount), mFlags(other.mFlags),
      mDiffuseTextures(other.mDiffuseTextures), mDetailTextures(other.mDetailTextures),
      mLightmapTextures(other.mLightmapTextures), mBumpmapTextures(other.mBumpmapTextures),
      mEnvironmentTextures(other.mEnvironmentTextures), mSpecularTextures(other.mSpecularTextures),
      mbToonRendering(other.mbToonRendering), mbToonLighting(other.mbToonLighting),
      mToonOutlineSize(other.mToonOutlineSize), mToonMaxZConstOutlineSize(other.mToonMaxZConstOutlineSize),
      mToonMinZConstOutlineSize(other.mToonMinZConstOutlineSize), mDiffuseScale(other.mDiffuseScale),
      mLightMapScale(other.mLightMapScale), mToolAnimatedVertexEntries(other.mToolAnimatedVertexEntries),
      mToolAnimatedVertexGroupEntries(other.mToolAnimatedVertexGroupEntries),
      mbSimpleLighting(other.mbSimpleLighting), mPositionRangeMin(other.mPositionRangeMin),
      mPositionRangeMax(other.mPositionRangeMax), mEffectLevel(other.mEffectLevel),
      mbSkeletonBound(other.mbSkeletonBound), mRenderId(other.mRenderId)
{
    if (other.mpIndexBuffer)
        mpIndexBuffer = std::make_unique<Z4IndexBuffer>(*other.mpIndexBuffer);
    for (int i = 0; i < kBufferCount; ++i) {
        const Z4VertexBuffer* from = other.mpVertexBuffers[i].get();
        if (from == nullptr)
            continue;
        auto copy = std::make_unique<Z4VertexBuffer>();
        copy->Create(from->mNumVerts, from->mVertSize, from->mType, from->mUsage);
        copy->mFlags = from->mFlags;
        copy->CopyComponents(*from);
        // Lock changes the buffer's state, hence the cast. The lock state found is put back, so a
        // source that was already locked stays locked after the copy.
        Z4VertexBuffer& source = const_cast<Z4VertexBuffer&>(*from);
        const bool wasLocked = source.IsLocked();
        if (copy->Lock(false) && source.Lock(true)) {
            copy->CopyVertices(source, source.mNumVerts);
            if (!wasLocked)
                source.Unlock();
        }
        copy->Unlock();
        mpVertexBuffers[i] = std::move(copy);
    }
}

D3DMesh::~D3DMesh()
{
    // A callback may remove others: take the list first.
    auto callbacks = std::move(mDestroyCallbacks);
    // A moved-from vector has no promised contents, so it is emptied explicitly. Callbacks that
    // add or remove entries then work on this list while the loop walks its own.
    mDestroyCallbacks.clear();
    for (auto& entry : callbacks)
        if (entry.second)
            entry.second();
    // The callbacks have run by now, so they could still reach the buffers and batches that are
    // released from here on.
    mpIndexBuffer.reset();
    for (auto& buffer : mpVertexBuffers)
        buffer.reset();
    mTriangleSetBatches.clear();
}

// An owner has one callback at most: a second call replaces the first.
void D3DMesh::AddDestroyCallback(const void* owner, std::function<void()> callback)
{
    RemoveDestroyCallbacks(owner);
    mDestroyCallbacks.emplace_back(owner, std::move(callback));
}

void D3DMesh::RemoveDestroyCallbacks(const void* owner)
{
    std::erase_if(mDestroyCallbacks, [owner](const auto& entry) { return entry.first == owner; });
}

// BuildBatches fills mhProperties only when the cache took the property set; otherwise the handle
// is empty and the set is freed with mpOwnedProperties.
D3DMesh::TriangleSetBatch::~TriangleSetBatch()
{
    // The set goes with the batch: its name is free again.
    if (ObjCacheMgr* cache = ObjCacheMgr::Get(); cache != nullptr && !mhProperties.IsEmpty())
        cache->RemoveCachedObject(mhProperties);
    mhProperties.Clear();
}

// For a texture symbol made from "brick" and the key name "Alpha" the result is the symbol of
// "brick - Alpha". The joining is done on a copy, so mTextureSymbol does not change.
Symbol D3DMesh::TriangleSetBatch::MakeKey(const char* keyName) const
{
    Symbol key = mTextureSymbol;
    key.Concat(" - ");
    key.Concat(keyName);
    return key;
}

// ---- Queries ---------------------------------------------------------------------------

int32_t D3DMesh::GetVertexCount() const
{
    // General buffer 0 decides the count even when a position buffer exists too.
    if (const Z4VertexBuffer* general = GetBuffer(eBufferGeneral0))
        return general->mNumVerts;
    if (const Z4VertexBuffer* positions = GetBuffer(eBufferPosition))
        return positions->mNumVerts;
    return 0;
}

Z4VertexBuffer* D3DMesh::GetComponentBuffer(int32_t slot) const
{
    if (slot < 0 || slot >= Z4VertexBuffer::kMaxComponents || slot == 6 || slot == 10 || slot == 11)
        return nullptr;
    // The general buffers are asked first, so a component declared there hides the dedicated
    // buffer of the same slot. For slot 1 the search goes general 0, general 1, then texture
    // coordinate 0. A buffer counts only once the component is declared on it, see
    // DeclareComponents.
    for (BufferIndex general : {eBufferGeneral0, eBufferGeneral1}) {
        Z4VertexBuffer* buffer = GetBuffer(general);
        if (buffer != nullptr && buffer->mComponents[slot].mType != Z4VertexComponent::eVTypeNone)
            return buffer;
    }
    for (int i = 0; i < eBufferGeneral0; ++i) {
        Z4VertexBuffer* buffer = GetBuffer(BufferIndex(i));
        if (kBuffers[i].mSlot == slot && buffer != nullptr &&
            buffer->mComponents[slot].mType != Z4VertexComponent::eVTypeNone)
            return buffer;
    }
    return nullptr;
}

bool D3DMesh::HasComponent(int32_t slot) const
{
    return GetComponentBuffer(slot) != nullptr;
}

// The first match wins. The pointer leads into mVertexAnimations and is good only until that array
// is changed.
D3DMesh::VertexAnimation* D3DMesh::FindVertexAnimation(const Symbol& name)
{
    for (int32_t i = 0; i < mVertexAnimations.GetSize(); ++i)
        if (mVertexAnimations[i].mName == name)
            return &mVertexAnimations[i];
    return nullptr;
}

// ---- Stored form -----------------------------------------------------------------------

MetaOpResult D3DMesh::Serialize(MetaStream& stream, MetaClassDescription* type, MetaMemberDescription* member)
{
    const bool writing = stream.GetMode() == eMetaStream_Write;
    if (writing) {
        // A file is written whole or not at all: compressed or dynamic vertex
        // data cannot be written, so such a mesh is refused before any byte.
        // (Compressed indices are written out decoded, see SerializeSections.)
        for (const auto& buffer : mpVertexBuffers) {
            if (buffer && (buffer->IsCompressed() || buffer->IsDynamic())) {
                Refuse(stream, "compressed or dynamic vertex data cannot be written");
                return eMetaOpFail;
            }
        }
        mVersion = 1;
        // The section bits are rebuilt from the buffers that exist, because SerializeSections goes
        // by them. A mesh with positions and texture coordinate 0 gets 0x2 | 0x40 = 0x42 besides
        // the index bit; a stale bit would make WriteBufferSection use a buffer that is not there.
        uint32_t bits = mpIndexBuffer ? kFlagIndexSection : 0;
        for (int i = 0; i < kBufferCount; ++i)
            if (mpVertexBuffers[i])
                bits |= kBuffers[i].mSectionFlag;
        mFlags.mFlags = int((mFlags.Get() & ~kBufferSectionFlags) | bits);
    }

    // The members go first in both directions: when loading, they bring in the flags and counts
    // that tell which sections follow.
    MetaOpResult result = Meta::MetaOperation_Serialize(this, type, member, &stream);
    // The three axes share one range, which covers at least -0.5 to 0.5. A box from (0, 0, 0) to
    // (2, 1, 3) gives -0.5 to 3.
    mPositionRangeMin = std::min({mBoundingBox.mMin.x, mBoundingBox.mMin.y, mBoundingBox.mMin.z, -0.5f});
    mPositionRangeMax = std::max({mBoundingBox.mMax.x, mBoundingBox.mMax.y, mBoundingBox.mMax.z, 0.5f});
    // 0x10 is the blend weight section: a mesh that stores weights counts as deformable whatever
    // its member said.
    if (mFlags.Has(0x10))
        mbDeformable = true;
    bool ok = result == eMetaOpSuccess && !stream.IsFailed() && SerializeSections(stream);
    if (!writing) {
        DeclareComponents();
        ObjCacheMgr::ServiceWhileLoading();
    }
    mbLowQualityRender = RenderDevice::mbLowQualityRender || RenderDevice::mbForcedLowQuality;
    // A load that failed part way gets no effects and no batches, though the buffers read so far
    // remain.
    if (!writing && ok) {
        for (int32_t i = 0; i < mTriangleSets.GetSize(); ++i)
            SelectEffects(mTriangleSets[i]);
        BuildBatches();
    }
    return ok && !stream.IsFailed() ? eMetaOpSuccess : eMetaOpFail;
}

bool D3DMesh::CheckRanges(MetaStream& stream) const
{
    const int64_t indices = mpIndexBuffer ? mpIndexBuffer->mNumIndicies : 0;
    for (int32_t i = 0; i < mTriangleSets.GetSize(); ++i) {
        const TriangleSet& set = mTriangleSets[i];
        // The sum is made in 64 bits so that large stored values cannot wrap past the test. With
        // 60 indices, 10 triangles from index 30 end exactly at 60 and pass; from index 31 they
        // are refused. A set without triangles passes with any start index.
        if (set.mNumPrimitives < 0 ||
            (set.mNumPrimitives > 0 &&
             (set.mStartIndex < 0 || int64_t(set.mStartIndex) + 3 * int64_t(set.mNumPrimitives) > indices))) {
            ConsoleLog(0) << "D3DMesh: \"" << ShownPath(stream.GetFullName()) << "\": triangle set " << i << " ("
                          << set.mNumPrimitives << " triangles from index " << set.mStartIndex << ") lies outside the "
                          << indices << " indices\n";
            stream.SetFailed();
            return false;
        }
    }
    return true;
}

bool D3DMesh::SerializeSections(MetaStream& stream)
{
    const bool writing = stream.GetMode() == eMetaStream_Write;
    SectionState state;
    if (mFlags.Has(kFlagIndexSection)) {
        if (!mpIndexBuffer)
            mpIndexBuffer = std::make_unique<Z4IndexBuffer>();
        if (writing) {
            // Compressed indices cannot be encoded again: the decoded ones are
            // written instead, under members that say so, so that the file
            // is whole and loads.
            const Flags kept = mpIndexBuffer->mFlags;
            // The compressed flag is taken off before the members are written, so that the stored
            // flags agree with the plain indices after them. It is put back before the result is
            // tested, so a failed write restores it too.
            mpIndexBuffer->mFlags.Clear(Z4IndexBuffer::kFlagCompressed);
            const bool written = SerializeMembers(*mpIndexBuffer, stream) && mpIndexBuffer->SerializeIndexData(stream);
            mpIndexBuffer->mFlags = kept;
            if (!written) {
                Refuse(stream, "its index data cannot be read back for writing");
                return false;
            }
        } else {
            if (!SerializeMembers(*mpIndexBuffer, stream))
                return false;
            // Stored as locked or not, a loaded buffer comes out unlocked.
            mpIndexBuffer->mbLocked = false;
            // The return value is not used; failure shows in the stream. The decoded indices are
            // kept in state for the predictions, and the ranges are tested before later sections
            // walk the triangles.
            mpIndexBuffer->SerializeIndexData(stream, &state.mIndices);
            if (stream.IsFailed() || !CheckRanges(stream))
                return false;
        }
    } else if (!writing) {
        // A mesh loaded over an earlier one must not keep its old indices.
        mpIndexBuffer.reset();
    }

    for (BufferIndex index : kFileOrder) {
        if (!mFlags.Has(kBuffers[index].mSectionFlag))
            continue;
        // This test and the next apply to reading and writing alike: with the support member off,
        // the section is passed over even when its flag bit is set.
        if (index == eBufferVertexAlpha && !mbVertexAlphaSupport)
            continue;
        if (index == eBufferSmoothNormal && !mbMeshHasSmoothNormalsSupport)
            continue;
        const bool done = writing ? WriteBufferSection(stream, index) : ReadBufferSection(stream, index, state);
        // A section that reports failure but leaves the stream good does not stop the loop; the
        // next section is tried.
        if (!done && stream.IsFailed())
            return false;
    }
    return !stream.IsFailed();
}

// The buffer is used without a null test: Serialize sets a section bit only for a buffer that
// exists, and that must still hold when this runs.
bool D3DMesh::WriteBufferSection(MetaStream& stream, BufferIndex index)
{
    Z4VertexBuffer& buffer = *mpVertexBuffers[index];
    if (!SerializeMembers(buffer, stream) || !buffer.SerializeData(stream)) {
        ConsoleLog(0) << "D3DMesh: \"" << ShownPath(stream.GetFullName()) << "\": the " << kBuffers[index].mpName
                      << " data cannot be read back for writing\n";
        stream.SetFailed();
        return false;
    }
    return true;
}

bool D3DMesh::ReadBufferSection(MetaStream& stream, BufferIndex index, SectionState& state)
{
    const BufferInfo& info = kBuffers[index];
    if (!mpVertexBuffers[index])
        mpVertexBuffers[index] = std::make_unique<Z4VertexBuffer>();
    Z4VertexBuffer& buffer = *mpVertexBuffers[index];
    if (!SerializeMembers(buffer, stream))
        return false;
    // The table's role code overrides the type stored in the file; the general buffers, with -1,
    // keep theirs.
    if (info.mRole >= 0)
        buffer.mType = info.mRole;

    if (buffer.IsCompressed() && !info.mbCompressible) {
        ConsoleLog(0) << "D3DMesh: \"" << ShownPath(stream.GetFullName()) << "\": the " << info.mpName
                      << " buffer cannot be stored compressed\n";
        stream.SetFailed();
        return false;
    }
    if (buffer.mNumVerts < 0 || buffer.mVertSize < 0) {
        ConsoleLog(0) << "D3DMesh: \"" << ShownPath(stream.GetFullName()) << "\": the " << info.mpName << " buffer has "
                      << buffer.mNumVerts << " vertices of " << buffer.mVertSize << " bytes\n";
        stream.SetFailed();
        return false;
    }
    // This keeps later reads of the component inside its vertex. A position needs three floats, 12
    // bytes, so 8-byte vertices are refused while 16-byte ones pass.
    const uint32_t need = Z4VertexComponent::ByteSize(info.mType, info.mCount);
    if (buffer.mNumVerts != 0 && uint32_t(buffer.mVertSize) < need) {
        ConsoleLog(0) << "D3DMesh: \"" << ShownPath(stream.GetFullName()) << "\": the " << info.mpName << " buffer has "
                      << buffer.mVertSize << "-byte vertices, too small for its " << need << "-byte values\n";
        stream.SetFailed();
        return false;
    }
    // The base samples are filled from these two buffers, so they must hold at least the animated
    // vertices.
    if (mAnimatedVertexCount > 0 && (index == eBufferPosition || index == eBufferNormal) &&
        mAnimatedVertexCount > buffer.mNumVerts) {
        ConsoleLog(0) << "D3DMesh: \"" << ShownPath(stream.GetFullName()) << "\": " << mAnimatedVertexCount
                      << " animated vertices but " << buffer.mNumVerts << " in the " << info.mpName << " buffer\n";
        stream.SetFailed();
        return false;
    }

    // A prediction takes two floats per vertex: the count is held to what a
    // compressed stream of the bytes left can hold before it is made.
    auto predictionFits = [&] { return buffer.mNumVerts >= 0 && buffer.mNumVerts <= 1 + stream.BytesLeft() * 8; };
    // Counted before the section is read, so it is still 0 for the position section; that case
    // counts again after decoding.
    const int32_t positionCount = int32_t(state.mPositions.size() / 3);
    bool read = false;
    switch (index) {
    case eBufferPosition:
        read = buffer.SerializePositions(stream, &state.mPositions);
        if (read && mAnimatedVertexCount > 0)
            StorePositionBaseSample(state.mPositions.data(), int32_t(state.mPositions.size() / 3));
        break;
    case eBufferNormal: {
        std::vector<float> predicted;
        // Plain data needs no prediction. For compressed data with 100 bytes left, up to 1 + 800
        // vertices get one; above that null is passed on, so no memory is taken for a count the
        // file cannot back.
        if (buffer.IsCompressed() && predictionFits()) {
            predicted.resize(size_t(buffer.mNumVerts) * 2);
            ComputeNormalPrediction(state.mPositions.data(), positionCount, state.mIndices.data(),
                                    int32_t(state.mIndices.size()), buffer.mNumVerts, predicted.data());
        }
        read = buffer.SerializeNormals(stream, &state.mNormals, predicted.empty() ? nullptr : predicted.data());
        if (read && mAnimatedVertexCount > 0)
            StoreNormalBaseSample(state.mNormals.data(), int32_t(state.mNormals.size() / 3));
        break;
    }
    case eBufferBlendWeight: read = buffer.SerializeWeights(stream); break;
    case eBufferTexCoord0:
    case eBufferTexCoord1:
    case eBufferTexCoord2:
    case eBufferTexCoord3: read = buffer.SerializeTexCoords(stream, nullptr); break;
    case eBufferTangent: {
        std::vector<float> predicted;
        if (buffer.IsCompressed() && predictionFits()) {
            std::vector<float> texCoords;
            Z4VertexBuffer* coordinates = GetBuffer(eBufferTexCoord0);
            if (coordinates != nullptr && coordinates->mNumVerts > 0) {
                // DeclareComponents has not run yet, so the component is declared here for
                // GetComponentValues to find. The two floats per vertex land in texCoords 8 bytes
                // apart.
                coordinates->SetComponent(1, 0, 2, kFloat);
                texCoords.assign(size_t(coordinates->mNumVerts) * 2, 0.0f);
                coordinates->GetComponentValues(texCoords.data(), 8, coordinates->mNumVerts, 1);
            }
            predicted.resize(size_t(buffer.mNumVerts) * 2);
            // This depends on kFileOrder: indices, positions, normals and texture coordinate 0
            // have to be read before the tangents. One that is missing arrives with count 0, and
            // the guess is made without it.
            ComputeTangentPrediction(state.mPositions.data(), positionCount, state.mNormals.data(),
                                     int32_t(state.mNormals.size() / 3), texCoords.data(),
                                     int32_t(texCoords.size() / 2), state.mIndices.data(),
                                     int32_t(state.mIndices.size()), buffer.mNumVerts, predicted.data());
        }
        // Tangents are directions like normals and share their decoder. No later section needs the
        // values, so none are kept.
        read = buffer.SerializeNormals(stream, nullptr, predicted.empty() ? nullptr : predicted.data());
        break;
    }
    default: read = buffer.SerializeData(stream); break;
    }
    return read;
}

// Texture coordinates 2 and 3 and the general buffers have slot -1 and keep the components they
// were stored with.
void D3DMesh::DeclareComponents()
{
    for (int i = 0; i < kBufferCount; ++i)
        if (mpVertexBuffers[i] && kBuffers[i].mSlot >= 0)
            mpVertexBuffers[i]->SetComponent(kBuffers[i].mSlot, 0, kBuffers[i].mCount, kBuffers[i].mType);
}

// Room is made for mAnimatedVertexCount vertices, but no more than the available ones are copied,
// three floats or 12 bytes each. With nothing to copy, the sample is left as it was.
void D3DMesh::StoreBaseSample(Z4VertexSampleDataBase* data, const float* values, int32_t available)
{
    const int32_t count = std::min(mAnimatedVertexCount, available);
    if (data == nullptr || values == nullptr || count <= 0 || !data->Resize(mAnimatedVertexCount))
        return;
    for (int32_t i = 0; i < count; ++i)
        std::memcpy(data->GetVertex(i), values + size_t(i) * 3, 12);
}

void D3DMesh::StorePositionBaseSample(const float* data, int32_t available)
{
    StoreBaseSample(mPositionBaseSample.MakeDataUnique(), data, available);
}

void D3DMesh::StoreNormalBaseSample(const float* data, int32_t available)
{
    StoreBaseSample(mNormalBaseSample.MakeDataUnique(), data, available);
}

void D3DMesh::BuildBatches()
{
    // Clearing first runs the old batches' destructors, which take their property sets out of the
    // cache; otherwise the names made below would still be in use on a rebuild.
    mTriangleSetBatches.clear();
    mTriangleSetBatches.resize(size_t(std::max(0, mDiffuseTextures.GetSize())));
    for (int32_t i = 0; i < mTriangleSets.GetSize(); ++i) {
        const int32_t t = mTriangleSets[i].mDiffuseTextureIndex;
        // Sets without a valid diffuse texture join no batch. A texture that no set uses leaves a
        // null entry, so readers of mTriangleSetBatches must test for it.
        if (t < 0 || t >= int32_t(mTriangleSetBatches.size()))
            continue;
        std::unique_ptr<TriangleSetBatch>& batch = mTriangleSetBatches[size_t(t)];
        if (!batch) {
            String texture = mDiffuseTextures[t].mName.GetObjectName();
            // The last dot starts the extension: "wall.old.tga" becomes "wall.old", and a name
            // without a dot stays whole.
            const size_t dot = texture.rfind('.');
            if (dot != String::npos)
                texture = texture.substr(0, dot);
            batch = std::make_unique<TriangleSetBatch>();
            batch->mTextureSymbol = Symbol(texture);
            String name("\"");
            name += mName;
            name += ":";
            name += texture;
            name += "\" Mesh Properties";
            auto properties = std::make_unique<PropertySet>();
            properties->mPropertyFlags.Set(PropertySet::eRuntimeSet);
            batch->mpProperties = properties.get();
            ObjCacheMgr* cache = ObjCacheMgr::Get();
            HandleObjectInfo* record = cache != nullptr ? cache->AddCachedObject<PropertySet>(name, properties.get())
                                                        : nullptr;
            // The cache owns the set only if its record holds this very object; then the release
            // keeps the set from being freed twice. Without a cache, or when the record holds
            // another object, the batch keeps ownership.
            if (record != nullptr && record->GetObject() == properties.get()) {
                static_cast<HandleBase&>(batch->mhProperties) = record;
                properties.release();
            } else {
                batch->mpOwnedProperties = std::move(properties);
            }
            PropertySet& set = *batch->mpProperties;
            const BlendMode normal;
            set.SetKeyValue<BlendMode>(batch->MakeKey(kBatchKeyNames[0]), &normal, true);
            // A texture shows as it is until a key says otherwise: opaque,
            // unscaled, with its set's own glow (a negative glow defers to
            // it). Zero for these would hide and collapse every texture.
            for (int k = 1; k < 16; ++k) {
                const std::string_view name = kBatchKeyNames[k];
                const float value = name == "Alpha" || name == "Scale U" || name == "Scale V" ? 1.0f
                                    : name == "Glow Intensity"                                ? -1.0f
                                                                                              : 0.0f;
                set.SetKeyValue<float>(batch->MakeKey(kBatchKeyNames[k]), &value, true);
            }
            const Handle<Z4Texture> none;
            set.SetKeyValue<Handle<Z4Texture>>(batch->MakeKey(kBatchKeyNames[16]), &none, true);
        }
        // Batches refer to triangle sets by index, so reordering mTriangleSets calls for
        // BuildBatches again.
        batch->mTriangleSetIndices.Add(i);
    }
}

void D3DMesh::ReportSizes(HandleObjectInfo* record) const
{
    if (record == nullptr)
        return;
    // Negative counts and sizes are raised to 0 before the cast, as they would otherwise turn into
    // huge unsigned totals.
    uint64_t video = mpIndexBuffer ? uint64_t(std::max<int64_t>(0, mpIndexBuffer->GetMemorySize())) : 0;
    uint64_t heap = sizeof(D3DMesh) + uint64_t(std::max(0, mTriangleSets.GetSize())) * sizeof(TriangleSet) +
                    uint64_t(std::max(0, mVertexAnimations.GetSize())) * sizeof(VertexAnimation);
    if (mpIndexBuffer)
        heap += sizeof(Z4IndexBuffer);
    for (int i = 0; i < kBufferCount; ++i) {
        const Z4VertexBuffer* buffer = mpVertexBuffers[i].get();
        if (buffer == nullptr)
            continue;
        heap += sizeof(Z4VertexBuffer);
        if (i == eBufferGeneral1)
            heap += uint64_t(std::max(0, buffer->mNumVerts)) * uint64_t(std::max(0, buffer->mVertSize));
        else
            video += uint64_t(std::max<int64_t>(0, buffer->GetMemorySize()));
    }
    // A mesh without video memory leaves the record's earlier figures standing, the heap one
    // included.
    if (video == 0)
        return;
    record->SetVramSizeKB(video);
    record->SetHeapSizeKB(heap);
}

void D3DMesh::RefreshEffects()
{
    const int32_t level = Z4EffectTypes::GetCurrentTechnique();
    if (level == mEffectLevel)
        return;
    // Stored before the loop, because SelectEffects reads it to decide slot 1.
    mEffectLevel = level;
    for (int32_t i = 0; i < mTriangleSets.GetSize(); ++i)
        SelectEffects(mTriangleSets[i]);
}

void D3DMesh::BindToSkeleton(const std::function<int32_t(const Symbol&)>& jointIndex)
{
    // The second step below replaces palette entry numbers by skeleton indices in place, so a
    // second run would take a skeleton index for an entry number. The first binding is therefore
    // final: a later call with another skeleton changes nothing.
    if (mbSkeletonBound)
        return;
    // Without a lookup function the entries become -1, which BonePaletteCache turns into plain
    // scale matrices.
    for (int32_t p = 0; p < mBonePalettes.GetSize(); ++p)
        for (int32_t e = 0; e < mBonePalettes[p].GetSize(); ++e)
            mBonePalettes[p][e].mSkeletonIndex = jointIndex ? jointIndex(mBonePalettes[p][e].mBoneName) : -1;
    if (mFlags.Has(kFlagUnskinnedParts)) {
        for (int32_t i = 0; i < mTriangleSets.GetSize(); ++i) {
            TriangleSet& set = mTriangleSets[i];
            const int32_t p = set.mBonePaletteIndex;
            const int32_t e = set.mBoneMatrixIndex;
            // mBoneMatrixIndex starts as an entry of the set's palette. If entry 2 names a bone at
            // skeleton index 17, the value goes from 2 to 17, so the palettes must be resolved
            // first. Values outside the palette stay as they are.
            if (p >= 0 && p < mBonePalettes.GetSize() && e >= 0 && e < mBonePalettes[p].GetSize())
                set.mBoneMatrixIndex = mBonePalettes[p][e].mSkeletonIndex;
        }
    }
    mbSkeletonBound = true;
}

// ---- Vertex data -----------------------------------------------------------------------

namespace {

// Calls visit(i0, i1, i2) for every triangle of every set whose three
// indices lie inside the index data and below vertexLimit.
template <class Visit>
void ForEachTriangle(const DCArray<D3DMesh::TriangleSet>& sets, const uint32_t* indices, int32_t indexCount,
                     int32_t vertexLimit, Visit visit)
{
    if (indices == nullptr)
        return;
    for (int32_t s = 0; s < sets.GetSize(); ++s) {
        const D3DMesh::TriangleSet& set = sets[s];
        for (int64_t t = 0; t < set.mNumPrimitives; ++t) {
            const int64_t at = int64_t(set.mStartIndex) + 3 * t;
            // Triangles are visited in rising order, so the first that runs past the end finishes
            // the set. With 12 indices and 3 triangles from index 6, those at 6 and 9 are visited
            // and the one at 12 ends the loop.
            if (at < 0 || at + 2 >= indexCount)
                break;
            const uint32_t i0 = indices[at], i1 = indices[at + 1], i2 = indices[at + 2];
            // A triangle with one bad vertex is dropped whole, which lets visitors index their
            // arrays unchecked. vertexLimit must not be negative: the cast would make it huge.
            if (i0 < uint32_t(vertexLimit) && i1 < uint32_t(vertexLimit) && i2 < uint32_t(vertexLimit))
                visit(int32_t(i0), int32_t(i1), int32_t(i2));
        }
    }
}

void PutSpherical(float* out, int32_t i, const Vector2& s)
{
    out[i * 2] = s.x;
    out[i * 2 + 1] = s.y;
}

} // namespace

// Guesses a normal for each vertex as the mean of the unit normals of the triangles around it, so
// a small face weighs as much as a large one. The result goes to the decoder in SerializeNormals,
// so a change in the arithmetic can change the normals a file loads with. out needs room for 2 *
// count floats.
void D3DMesh::ComputeNormalPrediction(const float* positions, int32_t positionCount, const uint32_t* indices,
                                      int32_t indexCount, int32_t count, float* out) const
{
    if (count <= 0)
        return;
    std::vector<Vector3> sums(static_cast<size_t>(count));
    std::vector<int32_t> faces(size_t(count), 0);
    if (positions != nullptr)
        ForEachTriangle(mTriangleSets, indices, indexCount, std::min(positionCount, count),
                        [&](int32_t i0, int32_t i1, int32_t i2) {
                            const Vector3 p0 = At(positions, i0);
                            // For p0 = (0, 0, 0), p1 = (1, 0, 0) and p2 = (0, 1, 0) this is (-1,
                            // 0, 0) x (0, -1, 0) = (0, 0, 1); swapping two indices turns it
                            // around.
                            Vector3 n = Vector3::Cross(p0 - At(positions, i1), p0 - At(positions, i2));
                            n.Normalize();
                            for (int32_t i : {i0, i1, i2}) {
                                sums[size_t(i)] += n;
                                ++faces[size_t(i)];
                            }
                        });
    for (int32_t i = 0; i < count; ++i) {
        if (faces[size_t(i)] > 0) {
            Vector3 v = sums[size_t(i)] / float(faces[size_t(i)]);
            v.Normalize();
            PutSpherical(out, i, NormalToSpherical(v));
        } else if (i > 0) {
            // A vertex in no triangle repeats the pair before it: for vertex 3, values 6 and 7
            // come from 4 and 5. The loop must run upward, so that a run of such vertices passes
            // one pair along.
            out[i * 2] = out[i * 2 - 2];
            out[i * 2 + 1] = out[i * 2 - 1];
        } else {
            PutSpherical(out, i, Vector2(0.0f, 0.0f));
        }
    }
}

// Sums over the triangles the direction in which u grows, removes the part along the vertex normal
// and turns the rest into spherical values. Unlike the face normals, these directions are summed
// without normalizing them, and a vertex in no triangle goes through with a zero sum instead of
// repeating its neighbour.
void D3DMesh::ComputeTangentPrediction(const float* positions, int32_t positionCount, const float* normals,
                                       int32_t normalCount, const float* texCoords, int32_t texCoordCount,
                                       const uint32_t* indices, int32_t indexCount, int32_t count, float* out) const
{
    if (count <= 0)
        return;
    std::vector<Vector3> sums(static_cast<size_t>(count));
    auto uv = [&](int32_t i) {
        return texCoords != nullptr && i < texCoordCount ? Vector2(texCoords[i * 2], texCoords[i * 2 + 1])
                                                         : Vector2(0.0f, 0.0f);
    };
    if (positions != nullptr)
        ForEachTriangle(mTriangleSets, indices, indexCount, std::min(positionCount, count),
                        [&](int32_t i0, int32_t i1, int32_t i2) {
                            const Vector3 p0 = At(positions, i0);
                            const Vector3 e1 = At(positions, i1) - p0;
                            const Vector3 e2 = At(positions, i2) - p0;
                            const Vector2 t0 = uv(i0), t1 = uv(i1), t2 = uv(i2);
                            const float dx1 = t1.x - t0.x, dx2 = t2.x - t0.x;
                            const float dy1 = t1.y - t0.y, dy2 = t2.y - t0.y;
                            const float d = dy2 * dx1 - dy1 * dx2;
                            // d is 0 when the triangle covers no area in texture space; a factor
                            // of 1 then avoids dividing by zero. With edges (1, 0, 0) and (0, 1,
                            // 0) and coordinates (0, 0), (1, 0) and (0, 1), d is 1 and t is (1, 0,
                            // 0).
                            const float r = d == 0.0f ? 1.0f : 1.0f / d;
                            const Vector3 t = (e1 * dy2 - e2 * dy1) * r;
                            for (int32_t i : {i0, i1, i2})
                                sums[size_t(i)] += t;
                        });
    for (int32_t i = 0; i < count; ++i) {
        const Vector3 n = normals != nullptr && i < normalCount ? At(normals, i) : Vector3();
        // Takes out the part along the normal: n = (0, 0, 1) and a sum of (3, 0, 4) leave (3, 0,
        // 0), normalized to (1, 0, 0). Without a normal, n is zero and the sum keeps its
        // direction.
        Vector3 t = sums[size_t(i)] - n * Vector3::Dot(n, sums[size_t(i)]);
        t.Normalize();
        PutSpherical(out, i, NormalToSpherical(t));
    }
}

// Builds normals that run smoothly across seams: vertices stored apart at the same position, for
// instance with different texture coordinates, share one normal. It replaces an earlier smooth
// normal buffer.
void D3DMesh::ComputeSmoothNormals(const float* positions, int32_t positionCount, const uint32_t* indices,
                                   int32_t indexCount)
{
    const int32_t count = std::min(GetVertexCount(), positions != nullptr ? positionCount : 0);
    std::vector<int32_t> representative(size_t(std::max(0, count)));
    for (int32_t i = 0; i < count; ++i) {
        representative[size_t(i)] = i;
        const Vector3 p = At(positions, i);
        for (int32_t j = 0; j < i; ++j) {
            // 1e-12 is a squared distance, so points closer than 1e-6 are taken as one. The search
            // compares pairs: 10,000 distinct vertices take about 50 million tests.
            if ((At(positions, j) - p).LengthSquared() < 1e-12f) {
                // If vertices 0 and 4 coincide, representative[4] is 0; the faces of both add into
                // sums[0] and both read their normal from there.
                representative[size_t(i)] = j;
                break;
            }
        }
    }
    std::vector<Vector3> sums(size_t(std::max(0, count)));
    ForEachTriangle(mTriangleSets, indices, indexCount, count, [&](int32_t i0, int32_t i1, int32_t i2) {
        const Vector3 p0 = At(positions, i0);
        Vector3 n = Vector3::Cross(p0 - At(positions, i1), p0 - At(positions, i2));
        n.Normalize();
        for (int32_t i : {i0, i1, i2})
            sums[size_t(representative[size_t(i)])] += n;
    });
    auto buffer = std::make_unique<Z4VertexBuffer>();
    buffer->Create(GetVertexCount(), 12, 2, 0);
    if (buffer->Lock(false)) {
        for (int32_t i = 0; i < count; ++i) {
            Vector3 n = sums[size_t(representative[size_t(i)])];
            n.Normalize();
            buffer->SetVertex(i, &n.x);
        }
        buffer->Unlock();
    }
    mpVertexBuffers[eBufferSmoothNormal] = std::move(buffer);
    // Without this flag SerializeSections would pass over the new buffer.
    mbMeshHasSmoothNormalsSupport = true;
}

void D3DMesh::CreateVertexAlphaBuffer()
{
    // SerializeSections passes over the vertex alpha section without this flag. In the Create call
    // below, 4 bytes hold one float and 6 is the role code of vertex alpha in kBuffers.
    mbVertexAlphaSupport = true;
    auto buffer = std::make_unique<Z4VertexBuffer>();
    buffer->Create(GetVertexCount(), 4, 6, 0);
    const float one = 1.0f;
    if (buffer->Lock(false)) {
        // 1.0 is also what GetVertexAlpha answers without a buffer, so making one does not change
        // the values read.
        buffer->Fill(&one);
        buffer->Unlock();
    }
    mpVertexBuffers[eBufferVertexAlpha] = std::move(buffer);
}

float D3DMesh::GetAverageVertexAlpha()
{
    // Asking for the average makes the buffer when it is missing, so this query changes the mesh,
    // and a later save includes a vertex alpha section.
    if (!mpVertexBuffers[eBufferVertexAlpha])
        CreateVertexAlphaBuffer();
    Z4VertexBuffer& buffer = *mpVertexBuffers[eBufferVertexAlpha];
    const int32_t count = GetVertexCount();
    if (count <= 0)
        return 0.0f;
    float sum = 0.0f;
    if (buffer.Lock(true)) {
        const int32_t n = std::min(count, buffer.mNumVerts);
        for (int32_t i = 0; i < n; ++i) {
            float value;
            std::memcpy(&value, static_cast<const uint8_t*>(buffer.GetLockedData()) + size_t(i) * buffer.mVertSize, 4);
            sum += value;
        }
        buffer.Unlock();
    }
    return sum / float(count);
}

void D3DMesh::PaintVertexAlpha(const Vector3& centre, float radius, float amount)
{
    // Painting needs a buffer to paint into: one is made, all 1.0.
    if (!mpVertexBuffers[eBufferVertexAlpha])
        CreateVertexAlphaBuffer();
    Z4VertexBuffer* positions = GetBuffer(eBufferPosition);
    Z4VertexBuffer& alpha = *mpVertexBuffers[eBufferVertexAlpha];
    // Tested before locking, so that the 12-byte and 4-byte copies below stay inside their
    // vertices.
    if (positions == nullptr || positions->mVertSize < 12 || alpha.mVertSize < 4)
        return;
    if (positions->Lock(true) && alpha.Lock(false)) {
        const int32_t n = std::min(positions->mNumVerts, alpha.mNumVerts);
        const uint8_t* p = static_cast<const uint8_t*>(positions->GetLockedData());
        uint8_t* a = static_cast<uint8_t*>(alpha.GetLockedData());
        for (int32_t i = 0; i < n && p != nullptr && a != nullptr; ++i) {
            float xyz[3];
            std::memcpy(xyz, p + size_t(i) * positions->mVertSize, 12);
            const float d = Vector3::Distance(centre, Vector3(xyz[0], xyz[1], xyz[2]));
            // Written this way round, the test also skips a distance that is not a number, and a
            // radius of 0 or less never reaches the division below.
            if (!(radius > d))
                continue;
            float value;
            std::memcpy(&value, a + size_t(i) * alpha.mVertSize, 4);
            // The effect fades towards the rim with the square of falloff. With radius 2, distance
            // 1 and amount 0.4, falloff is 0.5 and 0.25 * 0.4 = 0.1 is added; a negative amount
            // takes alpha away. The clamp keeps repeated strokes between 0 and 1.
            const float falloff = 1.0f - d / radius;
            value = std::clamp(value + falloff * falloff * amount, 0.0f, 1.0f);
            std::memcpy(a + size_t(i) * alpha.mVertSize, &value, 4);
        }
    }
    positions->Unlock();
    alpha.Unlock();
}

// Answers 1.0 for a mesh without the buffer, for an index out of range and when the lock fails.
// Unlike GetAverageVertexAlpha it makes no buffer.
float D3DMesh::GetVertexAlpha(int32_t vertex)
{
    Z4VertexBuffer* buffer = GetBuffer(eBufferVertexAlpha);
    if (buffer == nullptr)
        return 1.0f;
    float value = 1.0f;
    if (vertex >= 0 && vertex < buffer->mNumVerts && buffer->mVertSize >= 4 && buffer->Lock(true)) {
        std::memcpy(&value, static_cast<const uint8_t*>(buffer->GetLockedData()) + size_t(vertex) * buffer->mVertSize,
                    4);
        buffer->Unlock();
    }
    return value;
}
