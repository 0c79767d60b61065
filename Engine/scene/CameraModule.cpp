// The camera module: "module_camera.prop" with its keys and defaults, the
// attach that makes a Camera for an agent deriving from it, and the setters
// the keys are bound to (the radial-blur clamps keep the inner radius below
// the outer one).
#include "scene/AgentModuleRegistry.h"
#include "scene/Agent.h"
#include "scene/Camera.h"
#include "scene/ModuleKeyCallback.h"
#include "scene/Scene.h"

#include "meta/ValueTypeDescriptions.h"

namespace {

// A setter is a plain function pointer, so the lambdas in the table may not capture anything; the
// camera reaches them as the first argument.
template <class T>
using Setter = void (*)(Camera&, const T&);

// Pairs one camera with one setter, so each bound key gets a callback object of its own that names
// the camera as its owner.
template <class T>
using CameraKeyCallback = ModuleKeyCallback<Camera, T>;

// A key of the module set: its name, its default and the setter it is
// bound to (none: stored only). Exactly one of the three setters, or the
// kind, tells the type.
struct CameraKey {
    // The kind selects which of the three value fields holds the default. It is needed beside the
    // setters because a key without a setter still has a type to be stored with.
    enum Kind { eFloat, eBool, eColor };
    const char* mpName;
    Kind mKind;
    float mFloat;
    bool mBool;
    Color mColor;
    Setter<float> mpFloatSetter;
    Setter<bool> mpBoolSetter;
    Setter<Color> mpColorSetter;
};

// The setter's type must match the value's type, and the other two setter pointers stay null: Bind
// finds the callback type by looking for the one that is set. A null setter here makes a key that
// is stored but never bound.
CameraKey Float(const char* name, float value, Setter<float> setter)
{
    return CameraKey{name, CameraKey::eFloat, value, false, Color(), setter, nullptr, nullptr};
}

CameraKey Bool(const char* name, bool value, Setter<bool> setter)
{
    return CameraKey{name, CameraKey::eBool, 0.0f, value, Color(), nullptr, setter, nullptr};
}

CameraKey ColorKey(const char* name, Color value, Setter<Color> setter)
{
    return CameraKey{name, CameraKey::eColor, 0.0f, false, value, nullptr, nullptr, setter};
}

// Must stay above the table: objects of one source file are initialized from top to bottom, and
// the table copies this colour while it is built.
const Color kRed(1.0f, 0.0f, 0.0f, 1.0f);

// In the order of the module set and of binding.
const CameraKey kKeys[] = {
    Float("Field of View", 60.0f, [](Camera& c, const float& v) { c.SetHFOV(v); }),
    Float("Clip Plane - Near", 0.01f, [](Camera& c, const float& v) { c.SetNearClip(v); }),
    Float("Clip Plane - Far", 200.0f, [](Camera& c, const float& v) { c.SetFarClip(v); }),
    Bool("Camera Push", false, [](Camera& c, const bool& v) { c.SetPushed(v); }),
    Bool("Cull Objects", true, [](Camera& c, const bool& v) { c.SetCullObjects(v); }),
    Bool("Depth Of Field Enabled", false, [](Camera& c, const bool& v) { c.mbDOFEnabled = v; }),
    Float("Depth Of Field - Near", 2.0f, [](Camera& c, const float& v) { c.mDOFNear = v; }),
    Float("Depth Of Field - Far", 4.0f, [](Camera& c, const float& v) { c.mDOFFar = v; }),
    Float("Depth Of Field Fall Off - Near", 1.0f, [](Camera& c, const float& v) { c.mDOFNearRamp = v; }),
    Float("Depth Of Field Fall Off - Far", 4.0f, [](Camera& c, const float& v) { c.mDOFFarRamp = v; }),
    Bool("Exclude from Auto Director", false, nullptr),
    Bool("FX Color Enabled", false, [](Camera& c, const bool& v) { c.mFXColorActive = v; }),
    ColorKey("FX Color Tint", kRed, [](Camera& c, const Color& v) { c.mFXColor = v; }),
    Float("FX Color Opacity", 0.5f, [](Camera& c, const float& v) { c.mFXColorOpacity = v; }),
    Bool("FX Levels Enabled", false, [](Camera& c, const bool& v) { c.mFXLevelsActive = v; }),
    Float("FX Levels Black Point", 0.0f, [](Camera& c, const float& v) { c.mFXLevelsBlack = v; }),
    Float("FX Levels White Point", 1.0f, [](Camera& c, const float& v) { c.mFXLevelsWhite = v; }),
    Float("FX Levels Intensity", 1.0f, [](Camera& c, const float& v) { c.mFXLevelsIntensity = v; }),
    Float("FX Levels Saturation R", 1.0f, [](Camera& c, const float& v) { c.mFXLevelsSaturationR = v; }),
    Float("FX Levels Saturation G", 1.0f, [](Camera& c, const float& v) { c.mFXLevelsSaturationG = v; }),
    Float("FX Levels Saturation B", 1.0f, [](Camera& c, const float& v) { c.mFXLevelsSaturationB = v; }),
    Float("FX Levels Saturation RGB", 1.0f, [](Camera& c, const float& v) { c.mFXLevelsSaturationRGB = v; }),
    Bool("FX Radial Blur Enabled", false, [](Camera& c, const bool& v) { c.mFXRadialBlurActive = v; }),
    Float("FX Radial Blur Intensity", 1.0f, [](Camera& c, const float& v) { c.SetFXRadialBlurIntensity(v); }),
    Float("FX Radial Blur In Radius", 0.0f, [](Camera& c, const float& v) { c.SetFXRadialBlurInnerRadius(v); }),
    Float("FX Radial Blur Out Radius", 1.0f, [](Camera& c, const float& v) { c.SetFXRadialBlurOuterRadius(v); }),
    ColorKey("FX Radial Blur Tint", kRed, [](Camera& c, const Color& v) { c.mFXRadialBlurTint = v; }),
    Float("FX Radial Blur Tint Intensity", 0.0f,
          [](Camera& c, const float& v) { c.SetFXRadialBlurTintIntensity(v); }),
    Float("FX Radial Blur Scale", 1.0f, [](Camera& c, const float& v) { c.SetFXRadialBlurScale(v); }),
    Bool("FX Motion Blur Enabled", false, [](Camera& c, const bool& v) { c.mFXMotionBlurActive = v; }),
    Float("FX Motion Blur Intensity", 1.0f, [](Camera& c, const float& v) { c.mFXMotionBlurIntensity = v; }),
    Bool("FX Motion Blur Movement Threshold Enabled", true,
         [](Camera& c, const bool& v) { c.mFXMotionBlurMovementThresholdActive = v; }),
    Float("FX Motion Blur Movement Threshold", 8.0f,
          [](Camera& c, const float& v) { c.mFXMotionBlurMovementThreshold = v; }),
    Bool("FX Motion Blur Rotation Threshold Enabled", true,
         [](Camera& c, const bool& v) { c.mFXMotionBlurRotationThresholdActive = v; }),
    Float("FX Motion Blur Rotation Threshold", 12.0f,
          [](Camera& c, const float& v) { c.mFXMotionBlurRotationThreshold = v; }),
    Bool("FX Delay Motion Blur", false, [](Camera& c, const bool& v) { c.SetFXDelayMotionBlur(v); }),
};

// Has to be spelled like the table's entry, or ClearDelayMotionBlur would write a key that no
// setter is bound to.
const Symbol kDelayMotionBlurKey("FX Delay Motion Blur");

// 0 at or below 0, top at or above top.
float ClampTo(float v, float top)
{
    return v <= 0.0f ? 0.0f : (v >= top ? top : v);
}

} // namespace

void Camera::AttachToAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps)
{
    // An agent that does not take the module gets no camera and is left untouched.
    if (!AgentModuleRegistry::AgentTakesModule(agent.Get(), moduleProps))
        return;
    Camera* camera = new Camera();
    // Binding comes before the camera joins the node's object data. The setters may already run in
    // here, so a set with "Camera Push" on can push the camera onto its scene before the node
    // holds it.
    camera->Bind(agent.Get());
    agent->mpNode->AddObjData(camera, Symbol());
}

void Camera::Bind(Agent* agent)
{
    // Ends the listening to an earlier node before the new one is joined, so that a camera bound
    // again does not follow two nodes.
    Detach();
    mpAgent = agent;
    // The view matrix still belongs to the former placement. The flag is set before the early
    // return, so binding to no agent marks it as well.
    mbViewDirty = true;
    if (agent == nullptr || agent->mpNode == nullptr)
        return;
    agent->mpNode->AddListener(this);
    PropertySet* props = agent->mhProps.Get();
    if (props == nullptr)
        return;
    // The one non-null setter decides the callback's value type. "Exclude from Auto Director" has
    // none and falls through all three tests, so changing it never reaches the camera.
    for (const CameraKey& key : kKeys) {
        const Symbol name(key.mpName);
        if (key.mpFloatSetter != nullptr)
            props->AddKeyCallback(name, new CameraKeyCallback<float>(this, key.mpFloatSetter));
        else if (key.mpBoolSetter != nullptr)
            props->AddKeyCallback(name, new CameraKeyCallback<bool>(this, key.mpBoolSetter));
        else if (key.mpColorSetter != nullptr)
            props->AddKeyCallback(name, new CameraKeyCallback<Color>(this, key.mpColorSetter));
    }
    // Adding a callback does not by itself bring the present value into the camera. Without this
    // pass the fields would keep their constructor values, such as -1 for the field of view, until
    // a key changed.
    props->CallKeyCallbacksOfOwner(this, true);
}

void Camera::CreateModuleProps(PropertySet& props)
{
    for (const CameraKey& key : kKeys) {
        const Symbol name(key.mpName);
        // Goes by the kind and not by the setter as Bind does, so that the key without a setter
        // also receives its default.
        switch (key.mKind) {
        case CameraKey::eFloat:
            props.SetKeyValue<float>(name, &key.mFloat, true);
            break;
        case CameraKey::eBool:
            props.SetKeyValue<bool>(name, &key.mBool, true);
            break;
        case CameraKey::eColor:
            props.SetKeyValue<Color>(name, &key.mColor, true);
            break;
        }
    }
}

void Camera::SetPushed(bool pushed)
{
    // A repeated value stops here, so the scene sees one push or pop per change of the flag.
    if (pushed == mbPushed)
        return;
    // Set before the scene is told, so IsPushed already gives the new state during the call.
    // Without an agent or a scene the flag is all that changes.
    mbPushed = pushed;
    Scene* scene = mpAgent ? mpAgent->mpScene : nullptr;
    if (scene == nullptr)
        return;
    if (pushed)
        scene->PushCamera(this);
    else
        scene->PopCamera(this);
}

void Camera::SetFXRadialBlurIntensity(float value)
{
    mFXRadialBlurIntensity = ClampTo(value, 2.0f);
}

void Camera::SetFXRadialBlurTintIntensity(float value)
{
    mFXRadialBlurTintIntensity = ClampTo(value, 2.0f);
}

void Camera::SetFXRadialBlurScale(float value)
{
    // Bounded only from below, unlike the two intensities, which also stop at 2.
    mFXRadialBlurScale = value <= 0.0f ? 0.0f : value;
}

void Camera::SetFXRadialBlurInnerRadius(float value)
{
    // A value that would reach the outer radius is dropped, not cut down to fit. With an outer
    // radius of 0.6, 0.4 is stored, while 0.8 leaves the former inner radius in place.
    const float clamped = ClampTo(value, 1.0f);
    if (mFXRadialBlurOuterRadius > clamped)
        mFXRadialBlurInnerRadius = clamped;
}

void Camera::SetFXRadialBlurOuterRadius(float value)
{
    // Mirrors the inner setter, so the order of two changes matters. Going from 0.1 and 0.3 to 0.5
    // and 0.8 needs the outer radius first; inner first, 0.5 is refused against 0.3 and stays 0.1.
    const float clamped = ClampTo(value, 1.0f);
    if (mFXRadialBlurInnerRadius < clamped)
        mFXRadialBlurOuterRadius = clamped;
}

void Camera::SetFXDelayMotionBlur(bool delay)
{
    if (delay != mbFXDelayMotionBlur)
        mbFXDelayMotionBlur = delay;
}

void Camera::GetDepthOfField(float& farDistance, float& nearDistance, float& farRamp, float& nearRamp) const
{
    // Far comes before near in both pairs. All four are float references, so the compiler does not
    // notice swapped arguments.
    farDistance = mDOFFar;
    nearDistance = mDOFNear;
    farRamp = mDOFFarRamp;
    nearRamp = mDOFNearRamp;
}

void Camera::ClearDelayMotionBlur()
{
    if (!mbFXDelayMotionBlur || !mpAgent)
        return;
    if (PropertySet* props = mpAgent->mhProps.Get()) {
        // The member flag is not touched here; it follows when the key's callback runs
        // SetFXDelayMotionBlur. Until then a further call passes the test above and writes the key
        // again.
        const bool off = false;
        props->SetKeyValue<bool>(kDelayMotionBlurKey, &off, true);
    }
}
