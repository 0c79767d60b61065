// The keyframed values of every animated value type are registered at
// start-up, after the handle types, so that an animation naming one by its
// hash finds it. Those of chore handles and vertex normals register earlier
// too.
#include "anim/ChoreDescriptions.h"
#include "anim/KeyframedValue.h"
#include "anim/PhonemeTable.h"
#include "dialog/Dlg.h"
#include "meta/MetaTypeRegistry.h"
#include "render/D3DMeshDescriptions.h"
#include "render/Font.h"
#include "render/Z4TextureDescriptions.h"
#include "sound/SoundData.h"

META_REGISTER_AT_STARTUP(MetaStartupStep(81), KeyframedValue<Z4NormalSample>);
META_REGISTER_AT_STARTUP(MetaStartupStep(82), KeyframedValue<Handle<Chore>>);

// In this order.
constexpr int32_t kAnimatedValueStep = 123;
META_REGISTER_AT_STARTUP(MetaStartupStep(kAnimatedValueStep, 0), KeyframedValue<AnimOrChore>);
META_REGISTER_AT_STARTUP(MetaStartupStep(kAnimatedValueStep, 1), KeyframedValue<bool>);
META_REGISTER_AT_STARTUP(MetaStartupStep(kAnimatedValueStep, 2), KeyframedValue<Color>);
META_REGISTER_AT_STARTUP(MetaStartupStep(kAnimatedValueStep, 3), KeyframedValue<float>);
META_REGISTER_AT_STARTUP(MetaStartupStep(kAnimatedValueStep, 4), KeyframedValue<Handle<D3DMesh>>);
META_REGISTER_AT_STARTUP(MetaStartupStep(kAnimatedValueStep, 5), KeyframedValue<Handle<Dlg>>);
META_REGISTER_AT_STARTUP(MetaStartupStep(kAnimatedValueStep, 6), KeyframedValue<Handle<Font>>);
META_REGISTER_AT_STARTUP(MetaStartupStep(kAnimatedValueStep, 7), KeyframedValue<Handle<PhonemeTable>>);
META_REGISTER_AT_STARTUP(MetaStartupStep(kAnimatedValueStep, 8), KeyframedValue<Handle<PropertySet>>);
META_REGISTER_AT_STARTUP(MetaStartupStep(kAnimatedValueStep, 9), KeyframedValue<Handle<SoundData>>);
META_REGISTER_AT_STARTUP(MetaStartupStep(kAnimatedValueStep, 10), KeyframedValue<Handle<Z4Texture>>);
META_REGISTER_AT_STARTUP(MetaStartupStep(kAnimatedValueStep, 11), KeyframedValue<int>);
META_REGISTER_AT_STARTUP(MetaStartupStep(kAnimatedValueStep, 12), KeyframedValue<PhonemeKey>);
META_REGISTER_AT_STARTUP(MetaStartupStep(kAnimatedValueStep, 13), KeyframedValue<Quaternion>);
META_REGISTER_AT_STARTUP(MetaStartupStep(kAnimatedValueStep, 14), KeyframedValue<ScriptEnum>);
META_REGISTER_AT_STARTUP(MetaStartupStep(kAnimatedValueStep, 15), KeyframedValue<String>);
META_REGISTER_AT_STARTUP(MetaStartupStep(kAnimatedValueStep, 16), KeyframedValue<Z4PositionSample>);
META_REGISTER_AT_STARTUP(MetaStartupStep(kAnimatedValueStep, 17), KeyframedValue<Z4NormalSample>);
META_REGISTER_AT_STARTUP(MetaStartupStep(kAnimatedValueStep, 18), KeyframedValue<Transform>);
META_REGISTER_AT_STARTUP(MetaStartupStep(kAnimatedValueStep, 19), KeyframedValue<Vector3>);
META_REGISTER_AT_STARTUP(MetaStartupStep(kAnimatedValueStep, 20), KeyframedValue<Polar>);
