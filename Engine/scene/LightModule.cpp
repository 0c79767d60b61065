/*
 * One table of keys drives what a light takes from its agent's property set: the same rows write
 * the defaults of the module set and make the callbacks that carry a changed value into a field.
 * Construction presets the clamped fields, binds and runs the rows, and only then joins the
 * scene's light list and listens to the node; destruction takes the light off that list and drops
 * the callbacks. Shadow cameras are agents of their own, found by name or created on demand, and
 * are put at the light's world placement whenever they are updated.
 */
#include "scene/LightModule.h"

#include "meta/PropertySet.h"
#include "meta/ValueTypeDescriptions.h"
#include "render/LightGroup.h"
#include "render/RenderEnumTypes.h"
#include "render/Z4TextureDescriptions.h"
#include "scene/Agent.h"
#include "scene/AgentModuleRegistry.h"
#include "scene/Camera.h"
#include "scene/ModuleKeyCallback.h"
#include "scene/Scene.h"

#include <algorithm>
#include <cstdio>

const char* const LightInstance::kModuleFileName = "module_light.prop";

DEFINE_POOLED_CLASS(LightModule, PoolSizes::kLightInstance)

namespace {

template <class T>
using LightKeyCallback = ModuleKeyCallback<LightModule, T>;

// One key of the module: its name, how it is bound and what the module set
// holds.
struct LightKey {
    const char* mpName;
    FunctionBase* (*mpMakeCallback)(LightModule* light);
    void (*mpWriteDefault)(PropertySet& props, const Symbol& name);
};

template <class T>
FunctionBase* Bind(LightModule* light, void (*setter)(LightModule&, const T&))
{
    return new LightKeyCallback<T>(light, setter);
}

template <class T>
void WriteValue(PropertySet& props, const Symbol& name, const T& value)
{
    props.SetKeyValue<T>(name, &value, true);
}

// Neither lambda captures anything, so both convert to the plain function pointers of LightKey.
// The body sees the light as l and the new value as x. The default expression sits inside the
// second lambda, so it is evaluated each time defaults are written, not when the table is built. A
// type or body with a comma outside parentheses would split into extra macro arguments.
#define LIGHT_KEY(name, T, def, body)                                                                              \
    LightKey                                                                                                       \
    {                                                                                                              \
        name, [](LightModule* light) { return Bind<T>(light, [](LightModule& l, const T& x) { body; }); },         \
            [](PropertySet& props, const Symbol& key) { WriteValue<T>(props, key, def); }                          \
    }

Set<String> DefaultGroups()
{
    Set<String> groups;
    groups.insert(String("default"));
    return groups;
}

LightType PointLight()
{
    LightType type;
    type.mLightType = LightType::ePointLight;
    return type;
}

// In the order of binding and of the module set.
const LightKey kKeys[] = {
    LIGHT_KEY("Light Color", Color, Color(1.0f, 1.0f, 1.0f, 1.0f), l.mColor = x),
    LIGHT_KEY("Light Bump Light", bool, true, l.mbBumpLight = x),
    LIGHT_KEY("Light Key Light", bool, false, l.mbKeyLight = x),
    LIGHT_KEY("Light Intensity", float, 1.0f, l.mIntensity = x),
    LIGHT_KEY("Light Bump Intensity", float, 1.0f, l.mBumpIntensity = x),
    LIGHT_KEY("Light Max Distance", float, 2.0f, l.mMaxDistance = std::max(x, l.mMinDistance)),
    LIGHT_KEY("Light Min Distance", float, 0.01f, l.mMinDistance = std::min(x, l.mMaxDistance)),
    LIGHT_KEY("Light Dimmer", float, 1.0f, l.mDimmer = x),
    LIGHT_KEY("Light Color Correction", float, 0.0f, l.mColorCorrection = x),
    LIGHT_KEY("Light Type", LightType, PointLight(), l.mLightType = x),
    LIGHT_KEY("Light Groups", Set<String>, DefaultGroups(), l.SetGroups(x)),
    LIGHT_KEY("Light Turned On", bool, true, l.mbTurnedOn = x),
    LIGHT_KEY("Light Wrap Around", float, 0.0f, l.mWrapAround = x),
    LIGHT_KEY("Dynamic on LightMap", bool, false, l.mbDynamicOnLightMap = x),
    LIGHT_KEY("Light Spot Inner Radius", float, 0.2f, l.mSpotInnerRadius = std::min(x, l.mSpotOuterRadius)),
    LIGHT_KEY("Light Spot Outer Radius", float, 0.9f, l.mSpotOuterRadius = std::max(x, l.mSpotInnerRadius)),
    LIGHT_KEY("Light Spot Texture", Handle<Z4Texture>, Handle<Z4Texture>(), l.mSpotTexture = x),
    LIGHT_KEY("Light Spot Texture Translate", Vector2, Vector2(0.0f, 0.0f), l.mSpotTextureTranslate = x),
    LIGHT_KEY("Light Spot Texture Scale", Vector2, Vector2(1.0f, 1.0f), l.mSpotTextureScale = x),
    LIGHT_KEY("Light Spot Texture Shear", Vector2, Vector2(0.0f, 0.0f), l.mSpotTextureShear = x),
    LIGHT_KEY("Light Spot Texture Shear Origin", Vector2, Vector2(1.0f, 1.0f), l.mSpotTextureShearOrigin = x),
    LIGHT_KEY("Light Spot Texture Rotate", float, 0.0f, l.mSpotTextureRotate = x),
    LIGHT_KEY("Light Spot Texture Rotate Origin", Vector2, Vector2(1.0f, 1.0f), l.mSpotTextureRotateOrigin = x),
};

#undef LIGHT_KEY

// Null both for a missing agent and for a property handle that yields no set, so callers need a
// single test.
PropertySet* PropsOf(Agent* agent)
{
    return agent != nullptr ? agent->mhProps.Get() : nullptr;
}

} // namespace

// ---- The agent module --------------------------------------------------------

void LightInstance::AttachToAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps)
{
    if (!AgentModuleRegistry::AgentTakesModule(agent.Get(), moduleProps))
        return;
    agent->mpNode->AddObjData(new LightModule(agent.Get()), Symbol());
}

// Walks the same rows that the constructor binds, so a row added to the table gets its default and
// its callback together.
void LightInstance::CreateModuleProps(PropertySet& props)
{
    for (const LightKey& key : kKeys)
        key.mpWriteDefault(props, Symbol(key.mpName));
}

LightModule::LightModule(Agent* agent) : LightInstance(agent)
{
    // The clamps of the first run see these, whatever the keys hold.
    mColor = Color(0.0f, 0.0f, 0.0f, 1.0f);
    // The distance and radius setters clamp against the opposite field, so all four need values
    // before a callback runs. With the maximum at 2.0, a minimum of 5.0 is stored as 2.0, and
    // raising the maximum later does not bring the 5.0 back. With the inner radius at 0.2, an
    // outer radius of 0.1 is stored as 0.2.
    mMaxDistance = 2.0f;
    mMinDistance = 1.0f;
    mSpotInnerRadius = 0.2f;
    mSpotOuterRadius = 0.9f;
    if (PropertySet* props = PropsOf(agent)) {
        // The rows are all bound before any of them is run. Running them reaches SetGroups, which
        // finds the scene through mpAgent, so the light enters its groups before it enters the
        // scene's list below.
        for (const LightKey& key : kKeys)
            props->AddKeyCallback(Symbol(key.mpName), key.mpMakeCallback(this));
        props->CallKeyCallbacksOfOwner(this, true);
    }
    // An agent without a property set still gets its light into the scene, just with no key bound
    // to it.
    if (agent != nullptr && agent->mpScene != nullptr)
        agent->mpScene->AddLightInstance(this);
    if (agent != nullptr && agent->mpNode)
        agent->mpNode->AddListener(this);
}

LightModule::~LightModule()
{
    if (mpAgent != nullptr) {
        if (mpAgent->mpScene != nullptr)
            mpAgent->mpScene->RemoveLightInstance(this);
        // The callbacks hold a bare pointer to this light; if they stayed bound, a key changed
        // later would call a setter on a destroyed object.
        if (PropertySet* props = PropsOf(mpAgent))
            props->RemoveAllCallbacksOfOwner(this);
    }
    mGroups.clear();
    Detach();
}

void LightModule::RefreshTransform() const
{
    // Without a node the dirty flag stays set, so an old placement does not pass for a current
    // one.
    if (mpAgent == nullptr || !mpAgent->mpNode)
        return;
    const Transform& world = mpAgent->mpNode->GetGlobalTransform();
    mCachedTransform.mRot = world.mRot;
    mCachedTransform.mTrans = world.mTrans;
    mbTransformDirty = false;
}

void LightModule::SetGroups(const Set<String>& groups)
{
    Scene* scene = mpAgent != nullptr ? mpAgent->mpScene : nullptr;
    // Leaving comes before the assignment because mGroups still holds the old names here. The
    // lookup passes false so that leaving a group does not create it. No difference is computed:
    // going from {default} to {default, hall} leaves default, then joins both. Without a scene
    // only the names are stored.
    if (scene != nullptr)
        for (const String& name : mGroups)
            if (LightGroup* group = scene->GetLightGroup(Symbol(name), false))
                group->RemoveLight(this);
    // A caller may pass mGroups itself; the copy is then skipped, but the light still leaves and
    // rejoins its groups.
    if (&groups != &mGroups)
        mGroups = groups;
    if (scene != nullptr)
        for (const String& name : mGroups)
            if (LightGroup* group = scene->GetLightGroup(Symbol(name), true))
                group->AddLight(this);
}

// ---- Shadow cameras ------------------------------------------------------------

Camera* LightInstance::GetOrCreateLightCamera(const String& suffix)
{
    if (mpAgent == nullptr)
        return nullptr;
    // The name ties the camera to the light's agent: agent Lamp with suffix 0 gives
    // LampLIGHT_CAM_0. An agent already carrying that name is reused, so asking again does not
    // create a second one.
    const String name = mpAgent->GetName() + "LIGHT_CAM_" + suffix;
    Agent* agent = Agent::FindAgent(Symbol(name));
    if (agent == nullptr) {
        Scene* scene = mpAgent->mpScene;
        if (scene == nullptr)
            return nullptr;
        Handle<PropertySet> props;
        props.SetObjectByName("module_camera.prop", MetaClassDescriptionStore<PropertySet>::Get());
        Ptr<Agent> created = scene->CreateAgent(name, props, Vector3(), Quaternion(), false);
        agent = created.Get();
    }
    // Found and newly created agents both pass through here, and either may lack a node or a
    // Camera in its node's data.
    if (agent == nullptr || !agent->mpNode)
        return nullptr;
    Camera* camera = agent->mpNode->GetObjData<Camera>(Symbol());
    if (camera == nullptr)
        return nullptr;
    const int32_t type = mLightType.mLightType;
    if (type == LightType::eDirectionalCastingShadows || type == LightType::ePointCastingShadows)
        camera->SetFixedMatrix(true);
    camera->SetHFOV(180.0f);
    return camera;
}

bool LightInstance::EnsureLightCameras(int32_t count)
{
    // A positive count uses the array, anything lower the single mpCamera. Returning true here
    // does not promise that the slots are filled: a failed one stays null, is tried again on the
    // next call, and is tested for by UpdateLightCameras.
    if (count >= 1) {
        mCameraCount = count;
        for (int32_t i = 0; i < count && i < int32_t(kMaxLightCameras); ++i) {
            if (mpCameras[i] == nullptr) {
                char digits[16];
                // The longest 32-bit int takes 12 characters with its sign and terminator, so 16
                // are enough.
                std::snprintf(digits, sizeof(digits), "%d", int(i));
                mpCameras[i] = GetOrCreateLightCamera(String(digits));
            }
        }
        return true;
    }
    mCameraCount = 0;
    if (mpCamera == nullptr)
        mpCamera = GetOrCreateLightCamera(String());
    return mpCamera != nullptr;
}

namespace {

// The camera starts where the light is, facing its way.
void PlaceCamera(Agent* light, RenderCameraInterface* cameraInterface)
{
    // The cast relies on the pointers coming from GetOrCreateLightCamera, which hands out Camera
    // objects.
    auto* camera = static_cast<Camera*>(cameraInterface);
    Agent* agent = camera->GetAgent();
    if (light == nullptr || !light->mpNode || agent == nullptr || !agent->mpNode)
        return;
    const Transform lightWorld = light->mpNode->GetGlobalTransform();
    Node* node = agent->mpNode.Get();
    if (node->mpParent != nullptr) {
        const Transform parent = node->mpParent->GetGlobalTransform();
        // For a unit quaternion the conjugate is the inverse, so this turns world directions into
        // the parent's space. The offset is taken first and rotated second: with an unrotated
        // parent at (10, 0, 0) and the light at (12, 0, 3), the local position is (2, 0, 3).
        const Quaternion toParent = parent.mRot.Conjugate();
        node->SetLocalRotation(QuaternionMultiply(toParent, lightWorld.mRot));
        node->SetLocalPosition(Quaternion::RotateVector(lightWorld.mTrans - parent.mTrans, toParent));
    } else {
        node->SetLocalRotation(lightWorld.mRot);
        node->SetLocalPosition(lightWorld.mTrans);
    }
}

} // namespace

bool LightInstance::UpdateLightCameras(int32_t count)
{
    // Bounds the count before it indexes mpCameras or is stored as mCameraCount. Zero and negative
    // counts pass unchanged and select the single camera.
    count = std::min(count, int32_t(kMaxLightCameras));
    if (!EnsureLightCameras(count))
        return false;
    if (count < 1) {
        if (mpCamera == nullptr)
            return false;
        PlaceCamera(mpAgent, mpCamera);
        return true;
    }
    for (int32_t i = 0; i < count; ++i) {
        // Cameras ahead of the missing one have already been moved when this gives up.
        if (mpCameras[i] == nullptr)
            return false;
        PlaceCamera(mpAgent, mpCameras[i]);
    }
    return true;
}
