// Scene properties: a scene's settings are keys of its scene agent's property
// set. Binding gives every key a callback that sets the scene's field; the
// property-set update pass then carries each change to the scene.
#include "anim/PlaybackController.h"
#include "render/RenderObjectInterface.h"
#include "scene/Agent.h"
#include "scene/AgentModuleRegistry.h"
#include "scene/ModuleKeyCallback.h"
#include "scene/Node.h"
#include "scene/Scene.h"
#include "scene/SceneDescriptions.h"
#include "scene/WalkBoxesDescriptions.h"

#include "core/Console.h"
#include "meta/ValueTypeDescriptions.h"
#include "sound/SoundReverbPreset.h"
#include "sound/SoundSystem.h"

namespace {

// The scene's audio settings are the sound system's scene factors; the
// groups are in the same order.
static_assert(int(Scene::eAudioSFX) == int(eSoundGroupSfx) && int(Scene::eAudioAmbient) == int(eSoundGroupAmbient));

template <class T>
using SceneKeyCallback = ModuleKeyCallback<Scene, T>;

// The scene is passed as the callback's owner, and it is by this owner that the callbacks are
// later run together and removed together. T must be written out at each call, since it cannot be
// deduced from the setter's type.
template <class T>
void Bind(PropertySet& props, Scene* scene, const char* key, typename SceneKeyCallback<T>::Setter setter)
{
    props.AddKeyCallback(Symbol(key), new SceneKeyCallback<T>(scene, setter));
}

// Changes only the given bit: with flags 5, switching bit 4 off leaves 1, and switching it on
// again gives 5.
void SetFlag(Scene& scene, uint32_t bit, bool on)
{
    if (on)
        scene.mSceneFlags |= bit;
    else
        scene.mSceneFlags &= ~bit;
}

// A negative value leaves the present factor alone, while 0 is a real setting. The cast to the
// sound system's group relies on the matching order asserted above.
void SetAudio(Scene::AudioGroup group, float value)
{
    if (value >= 0.0f)
        SoundSystem::SetVolumeFactor(SoundGroupId(group), eSoundFactorScene, value);
}

// The render objects rebuild what depends on fog and specular settings.
// Every call invalidates, changed value or not; objects of hidden agents are
// left for when they show again.
void InvalidateRenderObjects(Scene& scene)
{
    const LinkedList<RenderObjectInterface, 0>& objects = scene.GetRenderObjects();
    for (RenderObjectInterface* object = objects.GetHead(); object != nullptr; object = objects.GetNext(object)) {
        const Agent* agent = object->GetAgent();
        if (agent == nullptr || !agent->mbHidden)
            object->Invalidate();
    }
}

// The sounds of the scene's controllers are moved back to their controllers'
// times at their next update, which now run at another speed.
void SetTimeScale(Scene& scene, float scale)
{
    // An unchanged scale must not mark the controllers, or setting the same value again would make
    // their sounds jump for nothing.
    if (scale == scene.mTimeScale)
        return;
    scene.mTimeScale = scale;
    // Converted to the base pointer once, so that the comparison below is made on the object's
    // identity as a WeakPointerID, whose address need not equal that of the Scene.
    const WeakPointerID* self = &scene;
    // The walk covers the controllers of all scenes, hence the test for this one. Only the flag is
    // set here; the controllers act on it later.
    for (PlaybackController* c = PlaybackController::GetFirst(); c != nullptr; c = PlaybackController::GetNext(c)) {
        if (c->GetSceneObject() == self)
            c->mFlags |= ePlaybackTimeJumped;
    }
}

} // namespace

float Scene::GetAudioFactor(AudioGroup group)
{
    // A group outside the range would be passed on to the sound system as it is, so it is stopped
    // here and answered with the neutral factor 1.
    return group >= 0 && group < eAudioGroupCount ? SoundSystem::GetVolumeFactor(SoundGroupId(group), eSoundFactorScene)
                                                  : 1.0f;
}

// The preset is the sound system's own and is not stored in the scene, so after two scenes have
// set it both give the later value.
int32_t Scene::GetReverbPreset()
{
    return SoundSystem::GetReverbPreset();
}

// Writes to the sound system directly and leaves the property keys as they are, so a key's value
// and the factor in use can differ until that key's callback runs again.
void Scene::ResetAudioSettings()
{
    for (int group = 0; group < eAudioGroupCount; ++group)
        SoundSystem::SetVolumeFactor(SoundGroupId(group), eSoundFactorScene, 1.0f);
    SoundSystem::SetReverbPreset(0);
}

// The binder is held by the agent's node, so its end is what unbinds the keys; callbacks left
// behind would still point at the scene. If the property set is already gone there is nothing to
// take out. All callbacks owned by the scene in this set go, whoever added them.
Scene::PropertyBinder::~PropertyBinder()
{
    if (PropertySet* props = mhProps.Get())
        props->RemoveAllCallbacksOfOwner(mpScene);
}

// Binds only an agent whose properties derive from the given module. Agents marked as referenced
// are passed over.
void Scene::AttachToAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps)
{
    // BindSceneProperties uses the node without testing it, so the node test here must come before
    // that call.
    if (!agent || agent->mbReferenced || agent->mpScene == nullptr || agent->mpNode == nullptr)
        return;
    PropertySet* props = agent->mhProps.Get();
    if (props == nullptr || !AgentModuleRegistry::DerivesFromModule(*props, moduleProps))
        return;
    BindSceneProperties(agent.Get());
}

void Scene::SetStopMotionEnabled(bool enabled)
{
    SetFlag(*this, eEnableStopMotion, enabled);
}

void Scene::BindSceneProperties(Agent* agent)
{
    Scene* scene = agent->mpScene;
    PropertySet* props = agent->mhProps.Get();
    // The binder on the node also marks the agent as bound. Without this test a second call would
    // add every callback again, and each change would then be applied twice.
    if (scene == nullptr || props == nullptr || agent->mpNode->GetObjData<Scene::PropertyBinder>(Symbol()) != nullptr)
        return;
    agent->mpNode->AddObjData(new PropertyBinder(agent->mhProps, scene), Symbol());

    PropertySet& p = *props;
    Bind<Color>(p, scene, "Ambient Color", [](Scene& s, const Color& v) { s.mAmbientColor = v; });
    Bind<Color>(p, scene, "Shadow Color", [](Scene& s, const Color& v) { s.mShadowColor = v; });
    Bind<bool>(p, scene, "Scene Enable Stop Motion", [](Scene& s, const bool& v) { s.SetStopMotionEnabled(v); });
    Bind<String>(p, scene, "Active Camera", [](Scene& s, const String& v) {
        // The name is stored even when it is empty or matches no layer, while SetActiveCamera may
        // then change nothing. The field therefore tells what was asked for, not which camera is
        // seen.
        s.mActiveCameraName = v;
        s.SetActiveCamera(v);
    });
    Bind<int>(p, scene, "Scene Render Priority", [](Scene& s, const int& v) { s.SetRenderPriority(v); });
    Bind<bool>(p, scene, "Exclude From Save Games",
               [](Scene& s, const bool& v) { SetFlag(s, Scene::eExcludeFromSaveGames, v); });
    // Goes through SetTimeScale rather than setting the field, because the scene's controllers
    // have to be marked as well.
    Bind<float>(p, scene, "Scene Time Scale", [](Scene& s, const float& v) { SetTimeScale(s, v); });
    Bind<bool>(p, scene, "Scene Input Enabled", [](Scene& s, const bool& v) { s.mbInputEnabled = v; });
    // The audio setters ignore the scene they are given: the factors belong to the sound system,
    // so with several scenes the last value set holds for all of them.
    Bind<float>(p, scene, "Scene Audio: Master", [](Scene&, const float& v) { SetAudio(Scene::eAudioMaster, v); });
    Bind<float>(p, scene, "Scene Audio: Voice", [](Scene&, const float& v) { SetAudio(Scene::eAudioVoice, v); });
    Bind<float>(p, scene, "Scene Audio: SFX", [](Scene&, const float& v) { SetAudio(Scene::eAudioSFX, v); });
    Bind<float>(p, scene, "Scene Audio: Music", [](Scene&, const float& v) { SetAudio(Scene::eAudioMusic, v); });
    Bind<float>(p, scene, "Scene Audio: Ambient",
                [](Scene&, const float& v) { SetAudio(Scene::eAudioAmbient, v); });
    // A negative preset means none; one past the table is refused, since the
    // sound system would index its preset table with it.
    Bind<SoundReverbPreset>(p, scene, "Scene Audio Reverb", [](Scene& s, const SoundReverbPreset& preset) {
        // The count itself is the first value refused: with a count of 10, 9 is set and 10 is
        // logged and dropped.
        const int32_t v = preset.mPreset;
        if (v >= Scene::kReverbPresetCount) {
            ConsoleLog(0) << "Scene \"" << s.GetName() << "\": reverb preset " << v << " does not exist (0 to "
                          << (Scene::kReverbPresetCount - 1) << "); preset " << SoundSystem::GetReverbPreset()
                          << " kept\n";
            return;
        }
        // A negative value gets past the range test above but is not passed on, so the preset in
        // use stays.
        if (v >= 0)
            SoundSystem::SetReverbPreset(v);
    });
    Bind<Handle<WalkBoxes>>(p, scene, "Walk Boxes", [](Scene& s, const Handle<WalkBoxes>& v) {
        // The handle is stored and then asked for its object at once, with the result unused, so
        // it is resolved here and not at its first later use.
        s.mhWalkBoxes = v;
        s.mhWalkBoxes.Get();
    });
    // Scene::Preload does nothing while this is false, so the key must have been applied before
    // that call to have an effect.
    Bind<bool>(p, scene, "Scene Preloadable", [](Scene& s, const bool& v) { s.mbPreloadable = v; });
    // While this is off, Scene::Render skips the after-effect values entirely, so the frame
    // parameters keep what was last written to them.
    Bind<bool>(p, scene, "After Effects Enabled", [](Scene& s, const bool& v) { s.mbAfterEffectEnabled = v; });
    Bind<Color>(p, scene, "Glow Clear Color", [](Scene& s, const Color& v) { s.mGlowClearColor = v; });
    Bind<bool>(p, scene, "2D Shadow Enabled", [](Scene& s, const bool& v) { s.mb2DShadowEnabled = v; });
    Bind<float>(p, scene, "2D Shadow Size", [](Scene& s, const float& v) { s.m2DShadowSize = v; });
    // Both shadow intensities are copied to the frame parameters whenever the scene is rendered,
    // so setting the field is enough and no render object has to be invalidated.
    Bind<float>(p, scene, "2D Shadow Background Intensity",
                [](Scene& s, const float& v) { s.m2DShadowBIntensity = v; });
    Bind<float>(p, scene, "2D Shadow Contour Intensity",
                [](Scene& s, const float& v) { s.m2DShadowCIntensity = v; });
    Bind<float>(p, scene, "2D Shadow Min Z", [](Scene& s, const float& v) { s.m2DShadowZMin = v; });
    Bind<float>(p, scene, "2D Shadow Max Z", [](Scene& s, const float& v) { s.m2DShadowZMax = v; });
    Bind<bool>(p, scene, "FX Color Enabled", [](Scene& s, const bool& v) { s.mFXColorActive = v; });
    Bind<Color>(p, scene, "FX Color Tint", [](Scene& s, const Color& v) { s.mFXColor = v; });
    Bind<float>(p, scene, "FX Color Opacity", [](Scene& s, const float& v) { s.mFXColorOpacity = v; });
    Bind<bool>(p, scene, "FX Levels Enabled", [](Scene& s, const bool& v) { s.mFXLevelsActive = v; });
    // The levels and saturation values here are what the frame gets unless the camera has its own
    // levels enabled; then the camera's values replace the whole group.
    Bind<float>(p, scene, "FX Levels Black Point", [](Scene& s, const float& v) { s.mFXLevelsBlack = v; });
    Bind<float>(p, scene, "FX Levels White Point", [](Scene& s, const float& v) { s.mFXLevelsWhite = v; });
    Bind<float>(p, scene, "FX Levels Intensity", [](Scene& s, const float& v) { s.mFXLevelsIntensity = v; });
    Bind<float>(p, scene, "FX Levels Saturation R", [](Scene& s, const float& v) { s.mFXLevelsSaturationR = v; });
    Bind<float>(p, scene, "FX Levels Saturation G", [](Scene& s, const float& v) { s.mFXLevelsSaturationG = v; });
    Bind<float>(p, scene, "FX Levels Saturation B", [](Scene& s, const float& v) { s.mFXLevelsSaturationB = v; });
    Bind<float>(p, scene, "FX Levels Saturation RGB",
                [](Scene& s, const float& v) { s.mFXLevelsSaturationRGB = v; });
    Bind<bool>(p, scene, "Fog Enabled", [](Scene& s, const bool& v) {
        // The field is set before the objects are invalidated, so that whatever they rebuild is
        // made from the new value. The other fog and specular setters keep the same order.
        s.mbFogEnabled = v;
        InvalidateRenderObjects(s);
    });
    Bind<Color>(p, scene, "Fog Color", [](Scene& s, const Color& v) {
        s.mFogColor = v;
        InvalidateRenderObjects(s);
    });
    Bind<float>(p, scene, "Fog Near Plane", [](Scene& s, const float& v) {
        s.mFogNearPlane = v;
        InvalidateRenderObjects(s);
    });
    Bind<float>(p, scene, "Fog Far Plane", [](Scene& s, const float& v) {
        s.mFogFarPlane = v;
        InvalidateRenderObjects(s);
    });
    // Published along with the after effects, so a change reaches the frame only while those are
    // enabled for the scene.
    Bind<bool>(p, scene, "FX Cartoon Enabled", [](Scene& s, const bool& v) { s.mbFXCartoonEnabled = v; });
    Bind<float>(p, scene, "FX Cartoon Size", [](Scene& s, const float& v) { s.mFXCartoonSize = v; });
    Bind<float>(p, scene, "FX Cartoon Color Size", [](Scene& s, const float& v) { s.mFXCartoonColorSize = v; });
    Bind<bool>(p, scene, "Frame Buffer Scale Override",
               [](Scene& s, const bool& v) { s.mbFrameBufferScaleOverride = v; });
    Bind<float>(p, scene, "Frame Buffer Scale Factor", [](Scene& s, const float& v) { s.mFrameBufferScaleFactor = v; });
    Bind<bool>(p, scene, "Specular Multiplier Enabled", [](Scene& s, const bool& v) {
        s.mbSpecularMultiplierEnabled = v;
        InvalidateRenderObjects(s);
    });
    Bind<float>(p, scene, "Specular Color Multiplier", [](Scene& s, const float& v) {
        s.mSpecularColorMultiplier = v;
        InvalidateRenderObjects(s);
    });
    Bind<float>(p, scene, "Specular Intensity Multiplier", [](Scene& s, const float& v) {
        s.mSpecularIntensityMultiplier = v;
        InvalidateRenderObjects(s);
    });
    Bind<float>(p, scene, "Specular Exponent Multiplier", [](Scene& s, const float& v) {
        s.mSpecularExponentMultiplier = v;
        InvalidateRenderObjects(s);
    });
    // Read afresh by Scene::Render, like the intensity below, so unlike fog it needs no
    // invalidation.
    Bind<bool>(p, scene, "HDR lightmaps Enabled", [](Scene& s, const bool& v) { s.mbHDRLightmapsEnabled = v; });
    Bind<float>(p, scene, "HDR lightmaps Intensity", [](Scene& s, const float& v) { s.mHDRLightmapsIntensity = v; });
    Bind<bool>(p, scene, "Sorted Alpha Enable", [](Scene& s, const bool& v) { s.mbSortedAlphaEnabled = v; });

    // Runs the callbacks just added, so that the scene takes over the values already in the
    // property set instead of waiting for each key to change. It must stay last: a key bound after
    // this call would leave its field at the old value until the next change.
    p.CallKeyCallbacksOfOwner(scene, true);
}
