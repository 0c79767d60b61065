// The renderable module's keys, the mesh object's construction, its key
// setters, binding a mesh (texture, light-group and triangle-set instances)
// and the texture-override and lighting-group maps.
#include "scene/RenderObject_Mesh.h"

#include "core/Console.h"
#include "core/PoolSizes.h"
#include "meta/PropertySet.h"
#include "meta/ValueTypeDescriptions.h"
#include "render/D3DMeshDescriptions.h"
#include "render/RenderEnumTypes.h"
#include "render/Z4VertexBuffer.h"
#include "scene/Agent.h"
#include "scene/AgentModuleRegistry.h"
#include "scene/ModuleKeyCallback.h"
#include "scene/Scene.h"

const char* const RenderObject_Mesh::kModuleFileName = "module_renderable.prop";

DEFINE_POOLED_CLASS(RenderObject_Mesh, PoolSizes::kRenderObjectMesh)

namespace {

using Mesh = RenderObject_Mesh;
// A pointer to one instantiation of BindModuleKey, so each line of BindKeys names only the value
// type. Its parameter types are fixed by then, which lets a lambda without captures convert to the
// setter type.
template <class T>
constexpr auto Bind = &BindModuleKey<Mesh, T>;

using TextureInstance = RenderObject_Mesh::TextureInstance;
template <class T>
using TextureSetter = void (*)(TextureInstance&, const T&);

// The per-texture keys after "Alpha Mode", in registration order; the last
// one is the texture.
struct TextureFloatKey {
    // Only the tail of the key; the batch's MakeKey turns it into the full key, so each texture of
    // a mesh has its own set.
    const char* mpSuffix;
    float TextureInstance::*mpField;
};
// BindTextureKeys walks this table and TextureFloatCallback writes through the member pointer, so
// another plain float key needs only a row here.
const TextureFloatKey kTextureFloatKeys[] = {
    {"Alpha", &TextureInstance::mAlpha},
    {"Glow Intensity", &TextureInstance::mGlowIntensity},
    {"Move U", &TextureInstance::mMoveU},
    {"Move V", &TextureInstance::mMoveV},
    {"Scale U", &TextureInstance::mScaleU},
    {"Scale V", &TextureInstance::mScaleV},
    {"Scale Origin U", &TextureInstance::mScaleOriginU},
    {"Scale Origin V", &TextureInstance::mScaleOriginV},
    {"Shear U", &TextureInstance::mShearU},
    {"Shear V", &TextureInstance::mShearV},
    {"Shear Origin U", &TextureInstance::mShearOriginU},
    {"Shear Origin V", &TextureInstance::mShearOriginV},
    {"Rotate Origin U", &TextureInstance::mRotateOriginU},
    {"Rotate Origin V", &TextureInstance::mRotateOriginV},
    {"Rotate", &TextureInstance::mRotate},
};

// A float key bound to one field of a texture instance.
class TextureFloatCallback : public FunctionBase, public PoolBlocks<TextureFloatCallback> {
public:
    TextureFloatCallback(TextureInstance* instance, float TextureInstance::*field)
        : FunctionBase(eCallByValue), mpInstance(instance), mpField(field)
    {
    }
    // The instance is the owner of the callback. ReleaseMeshParts passes the same address to
    // RemoveAllCallbacksOfOwner before the instance is destroyed.
    void* GetObject() const override { return mpInstance; }
    // Equality needs the field as well as the instance: "Move U" and "Move V" of one texture share
    // the instance but are different callbacks. The cast gives null for another callback class,
    // which compares unequal.
    bool IsEqual(const FunctionBase* other) const override
    {
        auto* same = dynamic_cast<const TextureFloatCallback*>(other);
        return same != nullptr && same->mpInstance == mpInstance && same->mpField == mpField;
    }
    MetaClassDescription* GetArgMetaClassDescription() const override
    {
        return MetaClassDescriptionStore<float>::Get();
    }
    void Call(void* argument, MetaClassDescription* type) override
    {
        // A null type is taken to mean float; any other type is ignored without conversion and
        // leaves the field as it was.
        if (argument != nullptr && (type == nullptr || type == MetaClassDescriptionStore<float>::Get()))
            mpInstance->*mpField = *static_cast<const float*>(argument);
    }

private:
    TextureInstance* mpInstance;
    float TextureInstance::*mpField;
};

// Compares the records behind the handles, so neither resource has to be loaded to tell whether
// they are the same.
bool SameHandle(const HandleBase& a, const HandleBase& b)
{
    return a.GetHandleObjectInfo() == b.GetHandleObjectInfo();
}

Handle<Z4Texture> TextureNamed(const String& name)
{
    return RenderObject_Mesh::TextureByName(name);
}

// Gives null both for a missing agent and for an agent without a property set, so callers need a
// single check.
PropertySet* AgentProps(Agent* agent)
{
    return agent != nullptr ? agent->mhProps.Get() : nullptr;
}

} // namespace

// ---- Module ---------------------------------------------------------------

void RenderObject_Mesh::CreateModuleProps(PropertySet& props)
{
    SetModuleKeyDefault(props, "D3D Mesh", Handle<D3DMesh>());
    SetModuleKeyDefault(props, "Camera Facing", false);
    SetModuleKeyDefault(props, "Camera Facing Type", CameraFacingTypes());
    SetModuleKeyDefault(props, "Render Global Scale", 1.0f);
    SetModuleKeyDefault(props, "Render Axis Scale", Vector3(1.0f, 1.0f, 1.0f));
    SetModuleKeyDefault(props, "Render Layer", int32_t(0));
    SetModuleKeyDefault(props, "Render Depth Test", true);
    SetModuleKeyDefault(props, "Render Depth Write", true);
    SetModuleKeyDefault(props, "Render Depth Write Alpha", false);
    SetModuleKeyDefault(props, "Render 3D Alpha", false);
    SetModuleKeyDefault(props, "Render Vertex Shader", String());
    SetModuleKeyDefault(props, "Render Pixel Shader", String());
    SetModuleKeyDefault(props, "Render Texture Overrides", Map<String, String>());
    SetModuleKeyDefault(props, "Render LightMap Overrides", Map<String, String>());
    SetModuleKeyDefault(props, "Render Lighting Groups", Map<Symbol, Symbol>());
    // A negative value means no constant alpha; SetConstantAlpha turns the feature off for it.
    SetModuleKeyDefault(props, "Render Constant Alpha", -1.0f);
    SetModuleKeyDefault(props, "Render Color Write", true);
    SetModuleKeyDefault(props, "Render Force As Alpha", false);
    SetModuleKeyDefault(props, "Render Receive Shadows Intensity", false);
    SetModuleKeyDefault(props, "Render Depth Test Function", ZTestFunction());
    SetModuleKeyDefault(props, "Render Share Skeleton With Agent", String());
    SetModuleKeyDefault(props, "Render Cull", true);
    SetModuleKeyDefault(props, "Cast Shadow", false);
    SetModuleKeyDefault(props, "Receive Shadows", true);
    SetModuleKeyDefault(props, "Receive Shadow Intensity", 1.0f);
    SetModuleKeyDefault(props, "High Quality Shadow", false);
    SetModuleKeyDefault(props, "Fog Override settings", false);
    SetModuleKeyDefault(props, "Fog Mesh Enabled", false);
    SetModuleKeyDefault(props, "Fog Mesh Color", Color(1.0f, 1.0f, 1.0f, 1.0f));
    SetModuleKeyDefault(props, "Fog Mesh Near Plane", 1.0f);
    SetModuleKeyDefault(props, "Fog Mesh Far Plane", 20.0f);
    SetModuleKeyDefault(props, "Motion Blur Enabled", true);
    SetModuleKeyDefault(props, "Cast 2D Shadow", false);
    SetModuleKeyDefault(props, "Render FX Cartoon", false);
    SetModuleKeyDefault(props, "Render Sorted Alpha", false);
    SetModuleKeyDefault(props, "Render Sorted Alpha Ref", 0.5f);
    // The default is given as a bit pattern and copied with memcpy, which yields exactly that
    // float without rounding a decimal literal or reading an integer through a float pointer.
    uint32_t fresnelBits = 0x3CE38E3A;
    float fresnel;
    std::memcpy(&fresnel, &fresnelBits, sizeof(fresnel));
    SetModuleKeyDefault(props, "Render Specular Fresnel", fresnel);
    SetModuleKeyDefault(props, "Render FX Color Enabled", true);
}

// Does nothing for an agent that does not take the module. The new object is handed to the agent's
// node, which must already exist.
void RenderObject_Mesh::AttachToAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps)
{
    if (!AgentModuleRegistry::AgentTakesModule(agent.Get(), moduleProps))
        return;
    auto* object = new RenderObject_Mesh(agent->mpScene);
    // Runs before the node receives the object, so the key values, the mesh among them, have been
    // applied by the time it can be found there.
    object->SetAgent(agent.Get());
    agent->mpNode->AddObjData(object, Symbol());
}

// ---- Construction ---------------------------------------------------------

RenderObject_Mesh::RenderObject_Mesh(Scene* scene) : RenderObjectInterface(scene) {}

RenderObject_Mesh::~RenderObject_Mesh()
{
    // Releasing through SetMesh runs ReleaseMeshParts while the texture instances and the agent
    // are still there. That takes the instances' callbacks out of the agent's properties and the
    // batches' properties out of the scene's.
    SetMesh(Handle<D3DMesh>());
    // Removes what BindKeys added; otherwise a later key change would call a setter on a destroyed
    // object.
    if (PropertySet* props = AgentProps(mpAgent))
        props->RemoveAllCallbacksOfOwner(this);
    DeleteVertexBuffers();
    mVertexAnimationInstances.clear();
    mLightMapTextureInstances.clear();
    mTextureInstances.clear();
    mLightGroupInstances.clear();
    mTriangleSets.clear();
}

// The pointers are reset because the object lives on after SetMesh, which may create no new
// buffers, and because the destructor comes here a second time after its own SetMesh call.
void RenderObject_Mesh::DeleteVertexBuffers()
{
    delete mpAlphaBuffer;
    delete mpAnimatedPositionBuffer;
    delete mpAnimatedNormalBuffer;
    mpAlphaBuffer = nullptr;
    mpAnimatedPositionBuffer = nullptr;
    mpAnimatedNormalBuffer = nullptr;
}

// Without a property set no key is bound and the fields keep their initial values.
void RenderObject_Mesh::SetAgent(Agent* agent)
{
    RenderObjectInterface::SetAgent(agent);
    PropertySet* props = AgentProps(agent);
    if (props == nullptr)
        return;
    BindKeys(*props);
    // Pushes the current key values into the fields just bound. The mesh is bound in this pass,
    // but it is not prepared yet, so the override and lighting-group setters return early and get
    // their turn in PrepareToDraw.
    props->CallKeyCallbacksOfOwner(this, true);
}

// Most setters store a value for drawing to read. The two scales and the cull flag also report to
// the agent through NoteCullInputsChanged, so a new key that affects culling has to do the same.
void RenderObject_Mesh::BindKeys(PropertySet& props)
{
    Bind<Handle<D3DMesh>>(props, this, "D3D Mesh", [](Mesh& m, const Handle<D3DMesh>& v) { m.SetMesh(v); });
    Bind<bool>(props, this, "Camera Facing", [](Mesh& m, const bool& v) { m.mbCameraFacing = v; });
    Bind<CameraFacingTypes>(props, this, "Camera Facing Type",
                            [](Mesh& m, const CameraFacingTypes& v) { m.mCamFacingType = v; });
    Bind<float>(props, this, "Render Global Scale", [](Mesh& m, const float& v) {
        m.mObjectScale = v;
        m.NoteCullInputsChanged();
    });
    Bind<Vector3>(props, this, "Render Axis Scale", [](Mesh& m, const Vector3& v) {
        m.mAxisScale = v;
        m.NoteCullInputsChanged();
    });
    Bind<int32_t>(props, this, "Render Layer", [](Mesh& m, const int32_t& v) { m.SetRenderLayer(v); });
    Bind<bool>(props, this, "Render Depth Test", [](Mesh& m, const bool& v) { m.mbZTest = v; });
    // Shares mbZWrite with SetForceAsAlpha and SetConstantAlpha, which can set it to true; the
    // callback that ran last decides the value.
    Bind<bool>(props, this, "Render Depth Write", [](Mesh& m, const bool& v) { m.mbZWrite = v; });
    Bind<bool>(props, this, "Render Depth Write Alpha", [](Mesh& m, const bool& v) { m.mbZWriteAlpha = v; });
    Bind<bool>(props, this, "Render 3D Alpha", [](Mesh& m, const bool& v) { m.mbZ3DAlpha = v; });
    Bind<Map<String, String>>(props, this, "Render Texture Overrides",
                              [](Mesh& m, const Map<String, String>& v) { m.SetTextureOverrides(v); });
    Bind<Map<String, String>>(props, this, "Render LightMap Overrides",
                              [](Mesh& m, const Map<String, String>& v) { m.SetLightMapOverrides(v); });
    Bind<Map<Symbol, Symbol>>(props, this, "Render Lighting Groups",
                              [](Mesh& m, const Map<Symbol, Symbol>& v) { m.SetLightingGroups(v); });
    Bind<float>(props, this, "Render Constant Alpha", [](Mesh& m, const float& v) { m.SetConstantAlpha(v); });
    Bind<bool>(props, this, "Render Color Write", [](Mesh& m, const bool& v) { m.mbColorWrite = v; });
    Bind<bool>(props, this, "Render Force As Alpha", [](Mesh& m, const bool& v) { m.SetForceAsAlpha(v); });
    Bind<ZTestFunction>(props, this, "Render Depth Test Function",
                        [](Mesh& m, const ZTestFunction& v) { m.mZFunc = v; });
    Bind<String>(props, this, "Render Share Skeleton With Agent",
                 [](Mesh& m, const String& v) { m.SetSharedSkeletonAgentName(v); });
    Bind<bool>(props, this, "Render Cull", [](Mesh& m, const bool& v) {
        m.mbCulling = v;
        m.NoteCullInputsChanged();
    });
    Bind<bool>(props, this, "Cast Shadow", [](Mesh& m, const bool& v) { m.mbCastShadows = v; });
    Bind<bool>(props, this, "High Quality Shadow", [](Mesh& m, const bool& v) { m.mbHighQualityShadow = v; });
    Bind<bool>(props, this, "Receive Shadows", [](Mesh& m, const bool& v) { m.mbReceiveShadowsNew = v; });
    Bind<float>(props, this, "Receive Shadow Intensity", [](Mesh& m, const float& v) { m.mRecShadowsIntensity = v; });
    Bind<bool>(props, this, "Motion Blur Enabled", [](Mesh& m, const bool& v) { m.mbMotionBlurEnabled = v; });
    Bind<bool>(props, this, "Cast 2D Shadow", [](Mesh& m, const bool& v) { m.mbCast2DShadows = v; });
    Bind<bool>(props, this, "Fog Override settings", [](Mesh& m, const bool& v) { m.mbFogOverride = v; });
    Bind<bool>(props, this, "Fog Mesh Enabled", [](Mesh& m, const bool& v) { m.mbFogEnabled = v; });
    Bind<Color>(props, this, "Fog Mesh Color", [](Mesh& m, const Color& v) { m.mFogColor = v; });
    Bind<float>(props, this, "Fog Mesh Near Plane", [](Mesh& m, const float& v) { m.mFogNearPlane = v; });
    Bind<float>(props, this, "Fog Mesh Far Plane", [](Mesh& m, const float& v) { m.mFogFarPlane = v; });
    Bind<bool>(props, this, "Render FX Cartoon", [](Mesh& m, const bool& v) { m.mbFXCartoon = v; });
    Bind<bool>(props, this, "Render Sorted Alpha", [](Mesh& m, const bool& v) { m.mbSortedAlpha = v; });
    Bind<float>(props, this, "Render Sorted Alpha Ref", [](Mesh& m, const float& v) { m.mSortedAlphaRef = v; });
    Bind<float>(props, this, "Render Specular Fresnel", [](Mesh& m, const float& v) { m.mSpecularFresnel = v; });
    Bind<bool>(props, this, "Render FX Color Enabled", [](Mesh& m, const bool& v) { m.mbFXColorActive = v; });
}

// ---- Small setters --------------------------------------------------------

void RenderObject_Mesh::SetForceAsAlpha(bool value)
{
    // Turning the option on also turns depth writes on. Turning it off leaves mbZWrite alone, so
    // the value of "Render Depth Write" returns only when that key's callback runs again.
    mbForceAsAlpha = value;
    if (value)
        mbZWrite = true;
}

// Any negative input is stored as -1, so later tests need only look at the sign. Zero is a valid
// alpha and switches the feature on.
void RenderObject_Mesh::SetConstantAlpha(float value)
{
    if (value < 0.0f) {
        mbConstantAlpha = false;
        mAlphaStreamValue = -1.0f;
        return;
    }
    mbConstantAlpha = true;
    if (value == mAlphaStreamValue)
        return;
    // The flag is already set here but the value is not stored without a loaded mesh. With 0.5 set
    // after -1, mAlphaStreamValue stays -1 until the callbacks run again with a mesh, as
    // PrepareToDraw makes them do; then 0.5 is stored and depth writes go on.
    if (mhD3DMesh.IsEmpty() || mhD3DMesh.Get() == nullptr)
        return;
    mAlphaStreamValue = value;
    mbZWrite = true;
}

void RenderObject_Mesh::SetSharedSkeletonAgentName(const String& name)
{
    // Only the name is kept and no agent is looked up here; an empty name ends the sharing.
    mSharedSkeletonAgentName = name;
    mbShareSkeleton = !name.empty();
}

// True only for a loaded mesh that is not deformable while culling is on. With culling off it is
// false even for a loaded mesh, so it cannot serve as a test for loading.
bool RenderObject_Mesh::IsMeshReady()
{
    if (!mbCulling)
        return false;
    D3DMesh* mesh = mhD3DMesh.Get();
    return mesh != nullptr && !mesh->mbDeformable;
}

// On false the caller's box is left untouched. The box is the mesh's own, without mObjectScale or
// mAxisScale applied.
bool RenderObject_Mesh::GetMeshBoundingBox(BoundingBox& box)
{
    D3DMesh* mesh = mhD3DMesh.Get();
    if (mesh == nullptr)
        return false;
    box = mesh->mBoundingBox;
    return true;
}

// Reads the blend modes stored in the mesh, not the per-object mBlendMode values, so a mode set
// through an "Alpha Mode" key does not count here.
bool RenderObject_Mesh::HasAlphaBlendedTriangleSet()
{
    D3DMesh* mesh = mhD3DMesh.Get();
    if (mesh == nullptr)
        return false;
    for (int32_t i = 0; i < mesh->mTriangleSets.GetSize(); ++i)
        if (mesh->mTriangleSets[i].mAlphaMode == RenderDevice::kBlendAlpha)
            return true;
    return false;
}

bool RenderObject_Mesh::Uses3DAlpha()
{
    // Scans the triangle sets once and keeps the answer; while the checked flag is set, later
    // calls do not touch the mesh.
    if (!mbAlphaTriangleSetsChecked) {
        mbHasAlphaTriangleSets = HasAlphaBlendedTriangleSet();
        mbAlphaTriangleSetsChecked = true;
    }
    if (mbHasAlphaTriangleSets)
        return mbZ3DAlpha;
    // Without alpha-blended sets, only a constant alpha from 0 up to but not including 1
    // qualifies: 0.5 does, while 1.0 is opaque and -1 means off.
    return mbZ3DAlpha && mbConstantAlpha && mAlphaStreamValue >= 0.0f && mAlphaStreamValue < 1.0f;
}

// A missing scene and an unknown group both count as having no shadow light. The cast relies on
// mpScene being the Scene given to the constructor.
bool RenderObject_Mesh::LightGroupHasShadowLights(const Symbol& group) const
{
    auto* scene = static_cast<Scene*>(mpScene);
    LightGroup* found = scene != nullptr ? scene->GetLightGroup(group, false) : nullptr;
    return found != nullptr && found->HasShadowLight();
}

// ---- Binding a mesh -------------------------------------------------------

void RenderObject_Mesh::ReleaseMeshParts(D3DMesh* oldMesh)
{
    // The old mesh must not notify this object of its destruction once the object has stopped
    // using it.
    if (oldMesh != nullptr)
        oldMesh->RemoveDestroyCallbacks(this);
    ReleaseVertexArrays();
    mDefaultLightingGroup = Symbol("default");
    mbSelfIlluminated = false;
    mbHasLightMap = false;
    mAmbientColor = Color(0.0f, 0.0f, 0.0f, 1.0f);

    PropertySet* props = AgentProps(mpAgent);
    Handle<PropertySet> sceneProps = mpAgent != nullptr ? mpAgent->GetSceneProps() : Handle<PropertySet>();
    // Texture instance i belongs to batch i of the old mesh, so this has to run while both the
    // instances and the old mesh are still in place; SetMesh clears the instances only afterwards.
    for (size_t i = 0; i < mTextureInstances.size(); ++i) {
        TextureInstance& instance = *mTextureInstances[i];
        if (props != nullptr)
            props->RemoveAllCallbacksOfOwner(&instance);
        // A released instance has no owner and index -1, which makes its SetAlphaMode return
        // without touching any triangle set.
        instance.mpOwner = nullptr;
        instance.mTextureIndex = -1;
        const D3DMesh::TriangleSetBatch* batch =
            oldMesh != nullptr ? oldMesh->GetTriangleSetBatch(int32_t(i)) : nullptr;
        if (batch != nullptr) {
            const Handle<PropertySet>& batchProps = batch->mhProperties;
            if (PropertySet* scene = sceneProps.Get(); scene != nullptr && !batchProps.IsEmpty())
                scene->RemoveParent(batchProps, 1);
        }
    }
}

void RenderObject_Mesh::NoteCullInputsChanged()
{
    if (mpAgent != nullptr)
        mpAgent->NoteCullInputsChanged();
}

// Swaps the bound mesh in a fixed order: release what hangs on the old one, take the new handle,
// rebuild the per-object records, then bind the texture keys. The result is not ready to draw
// until PrepareToDraw has run.
void RenderObject_Mesh::SetMesh(const Handle<D3DMesh>& mesh)
{
    // Also stops recursion. CallAllKeyCallbacks below runs the "D3D Mesh" callback again, which
    // comes back here with the handle already stored and must return before anything is torn down.
    if (SameHandle(mesh, mhD3DMesh))
        return;
    NoteCullInputsChanged();
    // Has to come before the new handle is stored, because the release reads the batches of the
    // old mesh.
    ReleaseMeshParts(mhD3DMesh.Get());
    // While this is false the override and lighting-group setters ignore their calls, which keeps
    // them off the half-built instance lists during the callbacks below.
    mbPreparedToDraw = false;
    mhD3DMesh = mesh;
    DeleteVertexBuffers();
    mpD3DMesh = nullptr;
    mbHasGlow = false;
    // Cleared before the resize so that each record starts fresh; resize alone would keep the old
    // entries.
    mTriangleSets.clear();

    D3DMesh* loaded = mhD3DMesh.Get();
    if (loaded != nullptr) {
        const int32_t count = loaded->mTriangleSets.GetSize();
        mTriangleSets.resize(size_t(count));
        Color ambient(0.0f, 0.0f, 0.0f, 0.0f);
        for (int32_t i = 0; i < count; ++i) {
            const D3DMesh::TriangleSet& set = loaded->mTriangleSets[i];
            // Starts from the mesh's own mode; an "Alpha Mode" key may replace it for this object
            // once the texture keys are bound.
            mTriangleSets[size_t(i)].mBlendMode = set.GetAlphaMode();
            if (set.mGlowIntensity > 0.0f)
                mbHasGlow = true;
            if (set.mAlphaMode != 0 && set.mAlphaMode != 3)
                mbHasAlpha = true;
            if (set.mbSelfIlluminated)
                mbSelfIlluminated = true;
            if (set.GetLightMap() != nullptr)
                mbHasLightMap = true;
            ambient = Color(ambient.r + set.mAmbientColor.r, ambient.g + set.mAmbientColor.g,
                            ambient.b + set.mAmbientColor.b, ambient.a + set.mAmbientColor.a);
        }
        // The ambient colour is the plain average over the triangle sets: red values of 0.2 and
        // 0.6 give 0.4. A mesh with no sets skips the division and keeps the opaque black set by
        // ReleaseMeshParts.
        if (count > 0) {
            const float n = float(count);
            mAmbientColor = Color(ambient.r / n, ambient.g / n, ambient.b / n, ambient.a / n);
        }
    }

    // The instances may be destroyed now because ReleaseMeshParts has already removed the
    // callbacks that point at them.
    mTextureInstances.clear();
    mVertexAnimationInstances.clear();
    mLightMapTextureInstances.clear();
    if (loaded == nullptr)
        return;

    mLocalBoundingSphere = loaded->GetBoundingSphere();
    mLocalBoundingBox = loaded->mBoundingBox;
    mLightGroupInstances.clear();
    // One group at index 0 takes every texture at first, matching the mLightGroupIndex of 0 given
    // below; SetLightingGroups replaces it later.
    mLightGroupInstances.emplace_back();

    PropertySet* props = AgentProps(mpAgent);
    Handle<PropertySet> sceneProps = mpAgent != nullptr ? mpAgent->GetSceneProps() : Handle<PropertySet>();
    const auto& batches = loaded->GetBatches();
    for (int32_t i = 0; i < loaded->mDiffuseTextures.GetSize(); ++i) {
        const D3DMesh::Texture& record = loaded->mDiffuseTextures[i];
        // Each instance lives in its own allocation, because its key callbacks hold its address.
        // Stored by value, the instances would move when the vector grows and leave those pointers
        // dangling.
        auto instance = std::make_unique<TextureInstance>();
        instance->mpOwner = this;
        instance->mTextureIndex = i;
        instance->mName = record.mName.GetObjectName();
        instance->mhTexture = TextureNamed(instance->mName);
        instance->mNameSymbol = Symbol(instance->mName);
        instance->mBoundingSphere = record.mBoundingSphere;
        instance->mLightGroupIndex = 0;
        TextureInstance& added = *instance;
        mTextureInstances.push_back(std::move(instance));
        // Diffuse texture i pairs with batch i; a texture beyond the batch list or with a null
        // batch gets no keys and no scene parent.
        if (size_t(i) < batches.size() && batches[size_t(i)] != nullptr) {
            const D3DMesh::TriangleSetBatch& batch = *batches[size_t(i)];
            if (PropertySet* scene = sceneProps.Get(); scene != nullptr && !batch.mhProperties.IsEmpty())
                scene->AddParent(batch.mhProperties, false);
            if (props != nullptr) {
                // SetAlphaMode works through the owner, the texture index and mTriangleSets, so
                // all three are filled in before the keys are bound and called.
                BindTextureKeys(added, batch, *props);
                // Runs every callback in the agent's set, not just those of this texture, and does
                // so once per texture with a batch. Setters reached from here must therefore stand
                // being repeated with the same value.
                props->CallAllKeyCallbacks(true);
            }
        }
        mLightGroupInstances[0].AddTextureSphere(added.mBoundingSphere);
    }
    // Light-map instances are given no owner, index or keys here; SetLightMapOverrides is what
    // changes their textures.
    for (int32_t i = 0; i < loaded->mLightmapTextures.GetSize(); ++i) {
        const D3DMesh::Texture& record = loaded->mLightmapTextures[i];
        auto instance = std::make_unique<TextureInstance>();
        instance->mName = record.mName.GetObjectName();
        instance->mhTexture = TextureNamed(instance->mName);
        instance->mNameSymbol = Symbol(instance->mName);
        instance->mBoundingSphere = record.mBoundingSphere;
        mLightMapTextureInstances.push_back(std::move(instance));
    }
    // One record per vertex animation of the mesh, in the same order.
    for (int32_t i = 0; i < loaded->mVertexAnimations.GetSize(); ++i)
        mVertexAnimationInstances.push_back(std::make_unique<VertexAnimationInstance>());
    // Only a mesh with animated vertices gets these buffers. A vertex takes 12 bytes, three floats
    // of 4 bytes, in each of them. They are created here without contents, and DeleteVertexBuffers
    // frees them.
    if (loaded->mAnimatedVertexCount > 0) {
        mpAnimatedPositionBuffer = new Z4VertexBuffer();
        mpAnimatedPositionBuffer->Create(loaded->mAnimatedVertexCount, 12, 1, Z4VertexBuffer::kUsageDynamic);
        mpAnimatedPositionBuffer->SetComponent(0, 0, 3, Z4VertexComponent::eVTypeFloat);
        mpAnimatedNormalBuffer = new Z4VertexBuffer();
        mpAnimatedNormalBuffer->Create(loaded->mAnimatedVertexCount, 12, 2, Z4VertexBuffer::kUsageDynamic);
        mpAnimatedNormalBuffer->SetComponent(2, 0, 3, Z4VertexComponent::eVTypeFloat);
    }
}

// Adds the callbacks with the instance as owner, so one RemoveAllCallbacksOfOwner call per
// instance takes them all away. The instance must not be destroyed before that.
void RenderObject_Mesh::BindTextureKeys(TextureInstance& instance, const D3DMesh::TriangleSetBatch& batch,
                                        PropertySet& props)
{
    props.AddKeyCallback(batch.MakeKey("Alpha Mode"),
                         new ModuleKeyCallback<TextureInstance, BlendMode>(
                             &instance, [](TextureInstance& t, const BlendMode& v) { t.SetAlphaMode(v.mVal); }));
    for (const TextureFloatKey& key : kTextureFloatKeys)
        props.AddKeyCallback(batch.MakeKey(key.mpSuffix), new TextureFloatCallback(&instance, key.mpField));
    props.AddKeyCallback(batch.MakeKey("Texture"),
                         new ModuleKeyCallback<TextureInstance, Handle<Z4Texture>>(
                             &instance, [](TextureInstance& t, const Handle<Z4Texture>& v) { t.SetTexture(v); }));
}

// A loaded texture from the key sets mbTextureFromKey, which keeps SetTextureOverrides from
// resetting it to the mesh's own. An empty or unloadable one falls back to the texture the mesh
// names and clears the flag.
void RenderObject_Mesh::TextureInstance::SetTexture(const Handle<Z4Texture>& texture)
{
    if (!texture.IsEmpty() && texture.Get() != nullptr) {
        mhTexture = texture;
        mbTextureFromKey = true;
    } else {
        mhTexture = TextureNamed(mName);
        mbTextureFromKey = false;
    }
}

// One texture can cover several triangle sets, so the mode goes to each set its batch lists. Only
// this object's records change; other objects that share the mesh keep theirs.
void RenderObject_Mesh::TextureInstance::SetAlphaMode(int32_t mode)
{
    if (mpOwner == nullptr)
        return;
    D3DMesh* mesh = mpOwner->mhD3DMesh.Get();
    const D3DMesh::TriangleSetBatch* batch = mesh != nullptr ? mesh->GetTriangleSetBatch(mTextureIndex) : nullptr;
    if (batch == nullptr)
        return;
    for (int32_t i = 0; i < batch->mTriangleSetIndices.GetSize(); ++i) {
        const int32_t index = batch->mTriangleSetIndices[i];
        // Batch indices come from mesh data, so those outside the triangle-set list are skipped.
        if (index >= 0 && size_t(index) < mpOwner->mTriangleSets.size())
            mpOwner->mTriangleSets[size_t(index)].mBlendMode = mode;
    }
}

// ---- Texture instances ----------------------------------------------------

Handle<Z4Texture> RenderObject_Mesh::TextureByName(const String& name)
{
    Handle<Z4Texture> handle;
    // An empty name gives an empty handle instead of a lookup.
    if (!name.empty())
        handle.SetObjectByName(name, MetaClassDescriptionStore<Z4Texture>::Get());
    return handle;
}

// Looks only at the diffuse instances, by the name the mesh gave them, so the result does not
// change when an override swaps the texture. Of two with the same name the first is found.
RenderObject_Mesh::TextureInstance* RenderObject_Mesh::FindTextureInstance(const Symbol& name)
{
    for (auto& instance : mTextureInstances)
        if (instance->mNameSymbol == name)
            return instance.get();
    return nullptr;
}

// Not a pure query: it clears the flag when the mesh's render id differs from the one stored at
// preparation. Prepared with id 7 and now showing 8, the object reports false and the next
// PrepareToDraw does its work again.
bool RenderObject_Mesh::IsPreparedToDraw()
{
    if (mbPreparedToDraw) {
        D3DMesh* mesh = mhD3DMesh.Get();
        if (mesh != nullptr && mesh->GetRenderId() != mRenderMeshID)
            mbPreparedToDraw = false;
    }
    return mbPreparedToDraw;
}

// Returns at once when there is no mesh or it is already prepared, so it may be called repeatedly.
void RenderObject_Mesh::PrepareToDraw()
{
    D3DMesh* mesh = mhD3DMesh.Get();
    if (mesh == nullptr || IsPreparedToDraw())
        return;
    Handle<D3DMesh> locked = mhD3DMesh;
    HandleObjectInfo* record = locked.GetHandleObjectInfo();
    // The lock count stays raised while the textures are checked and the callbacks run. It is
    // lowered at the end, so a return added in between would leave the mesh locked.
    if (record != nullptr)
        record->ModifyLockCount(1);
    mpD3DMesh = mesh;
    // The order must match the handles array in the loop below, since one index picks both the map
    // and the name that is logged.
    static const char* const kRoles[] = {"diffuse map",  "detail map", "light map",         "env map",
                                         "bump map",     "specular color map", "ambient map"};
    for (int32_t i = 0; i < mesh->mTriangleSets.GetSize(); ++i) {
        const D3DMesh::TriangleSet& set = mesh->mTriangleSets[i];
        const Handle<Z4Texture>* handles[] = {&set.mhDiffuseMap, &set.mhDetailMap,        &set.mhLightMap,
                                              &set.mhEnvMap,     &set.mhBumpMap,          &set.mhSpecularColorMap,
                                              &set.mhAmbientMap};
        for (int role = 0; role < 7; ++role) {
            const Handle<Z4Texture>& handle = *handles[role];
            // An empty handle means the set has no such map. A map that fails to load is only
            // logged and does not stop the preparation.
            if (handle.IsEmpty() || handle.Get() != nullptr)
                continue;
            ConsoleLog(0) << "Mesh: \"" << mesh->mName << "\" failed to load " << kRoles[role] << " \""
                          << handle.GetObjectName() << "\".\n";
        }
    }
    // The id and the flag must both be set before the callbacks run: the map setters call
    // IsPreparedToDraw and would return if either were stale.
    mRenderMeshID = mesh->GetRenderId();
    mbPreparedToDraw = true;
    if (PropertySet* props = AgentProps(mpAgent))
        props->CallKeyCallbacksOfOwner(this, true);
    if (record != nullptr)
        record->ModifyLockCount(-1);
}

// Produces a map of the form SetLightingGroups takes, texture name to group. Entries already in
// the map stay unless a texture has the same name, and of textures sharing a name the last one
// wins.
void RenderObject_Mesh::CollectLightingGroups(Map<Symbol, Symbol>& groups) const
{
    for (const auto& instance : mTextureInstances)
        groups[Symbol(instance->mName)] = instance->mLightingGroup;
}

// The pointer leads into a vector of values, so it holds only until SetLightingGroups or SetMesh
// rebuilds the list.
LightGroupInstance* RenderObject_Mesh::FindLightGroupInstance(const Symbol& group)
{
    const int32_t index = FindLightGroupInstanceIndex(group);
    return index >= 0 ? &mLightGroupInstances[size_t(index)] : nullptr;
}

// Gives the first match or -1; unlike a pointer, the index stays good while the list grows.
int32_t RenderObject_Mesh::FindLightGroupInstanceIndex(const Symbol& group) const
{
    for (size_t i = 0; i < mLightGroupInstances.size(); ++i)
        if (mLightGroupInstances[i].mGroupName == group)
            return int32_t(i);
    return -1;
}

// Sorts the textures into light groups and picks the default group. The grouping comes out the
// same on each pass; only the candidate for mDefaultLightingGroup changes. An empty map puts every
// texture in "default".
void RenderObject_Mesh::SetLightingGroups(const Map<Symbol, Symbol>& groups)
{
    if (!IsPreparedToDraw())
        return;
    D3DMesh* mesh = mhD3DMesh.Get();
    const bool simple = mesh != nullptr && mesh->mbSimpleLighting;
    auto next = groups.begin();
    Symbol candidate = next != groups.end() ? next->second : Symbol("default");
    // A mesh with simple lighting needs all textures in the candidate group. If the map gives g1
    // to an unused name and g2 to all textures, and g1 comes first, pass one fails on g1 and pass
    // two succeeds with g2. Other meshes finish after the first pass.
    for (;;) {
        mDefaultLightingGroup = candidate;
        mLightGroupInstances.clear();
        // Only a hint: textures absent from the map add "default", which can make one group more
        // than reserved. The code keeps indices, so growth does no harm.
        mLightGroupInstances.reserve(groups.size());
        bool allSame = true;
        for (auto& instance : mTextureInstances) {
            auto found = groups.find(Symbol(instance->mName));
            instance->mLightingGroup = found != groups.end() ? found->second : Symbol("default");
            if (simple && instance->mLightingGroup != candidate)
                allSame = false;
            int32_t index = FindLightGroupInstanceIndex(instance->mLightingGroup);
            if (index < 0) {
                mLightGroupInstances.emplace_back();
                mLightGroupInstances.back().mGroupName = instance->mLightingGroup;
                index = int32_t(mLightGroupInstances.size()) - 1;
            }
            instance->mLightGroupIndex = index;
            // Each group collects the spheres of its own textures; the list was cleared at the
            // start of the pass, so no sphere is counted twice.
            mLightGroupInstances[size_t(index)].AddTextureSphere(instance->mBoundingSphere);
        }
        if (allSame)
            return;
        if (next != groups.end())
            ++next;
        // No candidate fits all textures. The message is logged, and the grouping and the last
        // candidate tried stay in effect.
        if (next == groups.end()) {
            ConsoleLog(0) << " **** " << (mesh != nullptr ? mesh->mName : String()) << " won't work with simple lights\n";
            return;
        }
        candidate = next->second;
    }
}

// Applies the map as a whole: first it undoes the previous overrides, then it applies the new
// ones. Passing {"a": "b"} and then an empty map gives "a" its own texture back.
void RenderObject_Mesh::SetTextureOverrides(const Map<String, String>& overrides)
{
    if (!IsPreparedToDraw())
        return;
    for (auto& instance : mTextureInstances) {
        // A texture set through its own key is left alone here; only an entry below that names it
        // can replace or hide it.
        if (!instance->mbTextureFromKey) {
            instance->mhTexture = TextureNamed(instance->mName);
            instance->mbHidden = false;
        }
    }
    for (const auto& entry : overrides) {
        TextureInstance* instance = FindTextureInstance(Symbol(entry.first));
        if (instance == nullptr)
            continue;
        // An empty replacement name hides the texture. Clearing mbTextureFromKey lets the next
        // call show it again.
        if (entry.second.empty()) {
            instance->mbHidden = true;
            instance->mbTextureFromKey = false;
            continue;
        }
        Handle<Z4Texture> replacement = TextureNamed(entry.second);
        // A replacement that does not load is ignored, and the texture set before stays.
        if (replacement.Get() != nullptr) {
            instance->mhTexture = replacement;
            instance->mbTextureFromKey = false;
        }
    }
}

void RenderObject_Mesh::SetLightMapOverrides(const Map<String, String>& overrides)
{
    if (!IsPreparedToDraw())
        return;
    D3DMesh* mesh = mhD3DMesh.Get();
    // The restore step reads the mesh's light-map list by instance index, so it runs only when
    // both lists have the same length.
    if (mesh != nullptr && size_t(mesh->mLightmapTextures.GetSize()) == mLightMapTextureInstances.size()) {
        for (size_t i = 0; i < mLightMapTextureInstances.size(); ++i) {
            TextureInstance& instance = *mLightMapTextureInstances[i];
            if (!instance.mbTextureFromKey) {
                instance.mhTexture = TextureNamed(mesh->mLightmapTextures[int32_t(i)].mName.GetObjectName());
                instance.mbHidden = false;
            }
        }
    }
    for (const auto& entry : overrides) {
        for (auto& instance : mLightMapTextureInstances) {
            // Matches the name of the texture now held, ignoring case, where SetTextureOverrides
            // matches the original name. The restore above must therefore come first, and an entry
            // sees what earlier entries have replaced.
            if (!instance->mhTexture.GetObjectName().EqualsNoCase(entry.first))
                continue;
            if (entry.second.empty()) {
                instance->mbHidden = true;
                instance->mbTextureFromKey = false;
            } else if (Handle<Z4Texture> replacement = TextureNamed(entry.second); replacement.Get() != nullptr) {
                instance->mhTexture = replacement;
                instance->mbTextureFromKey = false;
            }
            // Each entry changes at most one instance, the first that matches, even if its
            // replacement failed to load.
            break;
        }
    }
}
