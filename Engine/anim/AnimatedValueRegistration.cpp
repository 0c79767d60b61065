// The animated value classes are registered at start-up, so that an
// animation naming one by its hash finds it: the compressed key streams and
// the packed single values early, the keyframed values of chore handles and
// vertex normals too, and after the handle types, for every animated value
// type, its keyframed value, compressed key list and single value.
#include "anim/ChoreDescriptions.h"
#include "anim/CompressedKeyStreams.h"
#include "anim/CompressedKeys.h"
#include "anim/CompressedVertexKeys.h"
#include "anim/KeyframedValue.h"
#include "anim/SingleValue.h"
#include "anim/PhonemeTable.h"
#include "dialog/Dlg.h"
#include "meta/MetaTypeRegistry.h"
#include "render/D3DMeshDescriptions.h"
#include "render/Font.h"
#include "render/Z4TextureDescriptions.h"
#include "sound/SoundData.h"

// Animation loading finds a value class by the hash of its type name and refuses the whole file
// when there is none, so taking out a line here can make animations that name the class
// unloadable. The step number states the place in the start-up order. These six are classes of
// their own beside the CompressedKeys<T> templates further down: a file naming
// CompressedVector3Keys2 is not served by CompressedKeys<Vector3>.
META_REGISTER_AT_STARTUP(MetaStartupStep(16), CompressedPhonemeKeys);
META_REGISTER_AT_STARTUP(MetaStartupStep(17), CompressedQuaternionKeys2);
META_REGISTER_AT_STARTUP(MetaStartupStep(18), CompressedTransformKeys);
META_REGISTER_AT_STARTUP(MetaStartupStep(19), CompressedVector3Keys2);
META_REGISTER_AT_STARTUP(MetaStartupStep(20), CompressedVertexNormalKeys);
META_REGISTER_AT_STARTUP(MetaStartupStep(21), CompressedVertexPositionKeys);
// This type is listed again at sub-step 51 of the main run, where it keeps the group of three for
// vertex normals complete.
META_REGISTER_AT_STARTUP(MetaStartupStep(81), KeyframedValue<Z4NormalSample>);
// Chore handles get only the keyframed form here; the main run has no group for Handle<Chore>,
// though it has one for AnimOrChore, which can name a chore.
META_REGISTER_AT_STARTUP(MetaStartupStep(82), KeyframedValue<Handle<Chore>>);
// These two are distinct from SingleValue<Quaternion> and SingleValue<Vector3>, registered later
// under their own names, so both forms have to stay registered.
META_REGISTER_AT_STARTUP(MetaStartupStep(106), SingleQuaternionValue);
META_REGISTER_AT_STARTUP(MetaStartupStep(107), SingleVector3Value);

// In this order, each type's keyframed value, compressed key list and single
// value.
constexpr int32_t kAnimatedValueStep = 123;
// The second argument is the place within the step: three times the type's index in the list, plus
// 0 for the keyframed value, 1 for the compressed key list and 2 for the single value. With 21
// types the places run from 0 to 62.
META_REGISTER_AT_STARTUP(MetaStartupStep(kAnimatedValueStep, 0), KeyframedValue<AnimOrChore>);
META_REGISTER_AT_STARTUP(MetaStartupStep(kAnimatedValueStep, 1), CompressedKeys<AnimOrChore>);
META_REGISTER_AT_STARTUP(MetaStartupStep(kAnimatedValueStep, 2), SingleValue<AnimOrChore>);
META_REGISTER_AT_STARTUP(MetaStartupStep(kAnimatedValueStep, 3), KeyframedValue<bool>);
META_REGISTER_AT_STARTUP(MetaStartupStep(kAnimatedValueStep, 4), CompressedKeys<bool>);
META_REGISTER_AT_STARTUP(MetaStartupStep(kAnimatedValueStep, 5), SingleValue<bool>);
META_REGISTER_AT_STARTUP(MetaStartupStep(kAnimatedValueStep, 6), KeyframedValue<Color>);
META_REGISTER_AT_STARTUP(MetaStartupStep(kAnimatedValueStep, 7), CompressedKeys<Color>);
META_REGISTER_AT_STARTUP(MetaStartupStep(kAnimatedValueStep, 8), SingleValue<Color>);
// A worked place: float is the fourth type, index 3, so its classes take 3 * 3 + 0 = 9, then 10
// and 11.
META_REGISTER_AT_STARTUP(MetaStartupStep(kAnimatedValueStep, 9), KeyframedValue<float>);
META_REGISTER_AT_STARTUP(MetaStartupStep(kAnimatedValueStep, 10), CompressedKeys<float>);
META_REGISTER_AT_STARTUP(MetaStartupStep(kAnimatedValueStep, 11), SingleValue<float>);
// The handle types start here. Each Handle<R> is a separate type with separate value classes, so a
// newly animated resource kind needs its own three lines; the classes of another handle type
// cannot stand in.
META_REGISTER_AT_STARTUP(MetaStartupStep(kAnimatedValueStep, 12), KeyframedValue<Handle<D3DMesh>>);
META_REGISTER_AT_STARTUP(MetaStartupStep(kAnimatedValueStep, 13), CompressedKeys<Handle<D3DMesh>>);
META_REGISTER_AT_STARTUP(MetaStartupStep(kAnimatedValueStep, 14), SingleValue<Handle<D3DMesh>>);
META_REGISTER_AT_STARTUP(MetaStartupStep(kAnimatedValueStep, 15), KeyframedValue<Handle<Dlg>>);
META_REGISTER_AT_STARTUP(MetaStartupStep(kAnimatedValueStep, 16), CompressedKeys<Handle<Dlg>>);
META_REGISTER_AT_STARTUP(MetaStartupStep(kAnimatedValueStep, 17), SingleValue<Handle<Dlg>>);
META_REGISTER_AT_STARTUP(MetaStartupStep(kAnimatedValueStep, 18), KeyframedValue<Handle<Font>>);
META_REGISTER_AT_STARTUP(MetaStartupStep(kAnimatedValueStep, 19), CompressedKeys<Handle<Font>>);
META_REGISTER_AT_STARTUP(MetaStartupStep(kAnimatedValueStep, 20), SingleValue<Handle<Font>>);
// Handles to a phoneme table are animated apart from PhonemeKey, which has its own group at 36.
META_REGISTER_AT_STARTUP(MetaStartupStep(kAnimatedValueStep, 21), KeyframedValue<Handle<PhonemeTable>>);
META_REGISTER_AT_STARTUP(MetaStartupStep(kAnimatedValueStep, 22), CompressedKeys<Handle<PhonemeTable>>);
META_REGISTER_AT_STARTUP(MetaStartupStep(kAnimatedValueStep, 23), SingleValue<Handle<PhonemeTable>>);
META_REGISTER_AT_STARTUP(MetaStartupStep(kAnimatedValueStep, 24), KeyframedValue<Handle<PropertySet>>);
META_REGISTER_AT_STARTUP(MetaStartupStep(kAnimatedValueStep, 25), CompressedKeys<Handle<PropertySet>>);
META_REGISTER_AT_STARTUP(MetaStartupStep(kAnimatedValueStep, 26), SingleValue<Handle<PropertySet>>);
META_REGISTER_AT_STARTUP(MetaStartupStep(kAnimatedValueStep, 27), KeyframedValue<Handle<SoundData>>);
META_REGISTER_AT_STARTUP(MetaStartupStep(kAnimatedValueStep, 28), CompressedKeys<Handle<SoundData>>);
META_REGISTER_AT_STARTUP(MetaStartupStep(kAnimatedValueStep, 29), SingleValue<Handle<SoundData>>);
META_REGISTER_AT_STARTUP(MetaStartupStep(kAnimatedValueStep, 30), KeyframedValue<Handle<Z4Texture>>);
META_REGISTER_AT_STARTUP(MetaStartupStep(kAnimatedValueStep, 31), CompressedKeys<Handle<Z4Texture>>);
META_REGISTER_AT_STARTUP(MetaStartupStep(kAnimatedValueStep, 32), SingleValue<Handle<Z4Texture>>);
META_REGISTER_AT_STARTUP(MetaStartupStep(kAnimatedValueStep, 33), KeyframedValue<int>);
META_REGISTER_AT_STARTUP(MetaStartupStep(kAnimatedValueStep, 34), CompressedKeys<int>);
META_REGISTER_AT_STARTUP(MetaStartupStep(kAnimatedValueStep, 35), SingleValue<int>);
// Phoneme keys have two compressed forms: this group's CompressedKeys<PhonemeKey> and
// CompressedPhonemeKeys from step 16.
META_REGISTER_AT_STARTUP(MetaStartupStep(kAnimatedValueStep, 36), KeyframedValue<PhonemeKey>);
META_REGISTER_AT_STARTUP(MetaStartupStep(kAnimatedValueStep, 37), CompressedKeys<PhonemeKey>);
META_REGISTER_AT_STARTUP(MetaStartupStep(kAnimatedValueStep, 38), SingleValue<PhonemeKey>);
// Quaternions have five classes in all: these three, CompressedQuaternionKeys2 and
// SingleQuaternionValue. Vector3 has the same spread.
META_REGISTER_AT_STARTUP(MetaStartupStep(kAnimatedValueStep, 39), KeyframedValue<Quaternion>);
META_REGISTER_AT_STARTUP(MetaStartupStep(kAnimatedValueStep, 40), CompressedKeys<Quaternion>);
META_REGISTER_AT_STARTUP(MetaStartupStep(kAnimatedValueStep, 41), SingleValue<Quaternion>);
// A ScriptEnum is stored as its one String, yet its value classes have other type names and so
// other hashes than those of String; both groups are needed.
META_REGISTER_AT_STARTUP(MetaStartupStep(kAnimatedValueStep, 42), KeyframedValue<ScriptEnum>);
META_REGISTER_AT_STARTUP(MetaStartupStep(kAnimatedValueStep, 43), CompressedKeys<ScriptEnum>);
META_REGISTER_AT_STARTUP(MetaStartupStep(kAnimatedValueStep, 44), SingleValue<ScriptEnum>);
META_REGISTER_AT_STARTUP(MetaStartupStep(kAnimatedValueStep, 45), KeyframedValue<String>);
META_REGISTER_AT_STARTUP(MetaStartupStep(kAnimatedValueStep, 46), CompressedKeys<String>);
META_REGISTER_AT_STARTUP(MetaStartupStep(kAnimatedValueStep, 47), SingleValue<String>);
// The vertex samples also have compressed forms of their own, CompressedVertexPositionKeys and
// CompressedVertexNormalKeys, registered at steps 21 and 20.
META_REGISTER_AT_STARTUP(MetaStartupStep(kAnimatedValueStep, 48), KeyframedValue<Z4PositionSample>);
META_REGISTER_AT_STARTUP(MetaStartupStep(kAnimatedValueStep, 49), CompressedKeys<Z4PositionSample>);
META_REGISTER_AT_STARTUP(MetaStartupStep(kAnimatedValueStep, 50), SingleValue<Z4PositionSample>);
META_REGISTER_AT_STARTUP(MetaStartupStep(kAnimatedValueStep, 51), KeyframedValue<Z4NormalSample>);
META_REGISTER_AT_STARTUP(MetaStartupStep(kAnimatedValueStep, 52), CompressedKeys<Z4NormalSample>);
META_REGISTER_AT_STARTUP(MetaStartupStep(kAnimatedValueStep, 53), SingleValue<Z4NormalSample>);
META_REGISTER_AT_STARTUP(MetaStartupStep(kAnimatedValueStep, 54), KeyframedValue<Transform>);
META_REGISTER_AT_STARTUP(MetaStartupStep(kAnimatedValueStep, 55), CompressedKeys<Transform>);
META_REGISTER_AT_STARTUP(MetaStartupStep(kAnimatedValueStep, 56), SingleValue<Transform>);
META_REGISTER_AT_STARTUP(MetaStartupStep(kAnimatedValueStep, 57), KeyframedValue<Vector3>);
META_REGISTER_AT_STARTUP(MetaStartupStep(kAnimatedValueStep, 58), CompressedKeys<Vector3>);
META_REGISTER_AT_STARTUP(MetaStartupStep(kAnimatedValueStep, 59), SingleValue<Vector3>);
// The last group: index 20 gives 60, 61 and 62, so a type added after it would take 63 to 65. It
// would also need an AnimatedValueType specialisation, because the primary template is only
// declared.
META_REGISTER_AT_STARTUP(MetaStartupStep(kAnimatedValueStep, 60), KeyframedValue<Polar>);
META_REGISTER_AT_STARTUP(MetaStartupStep(kAnimatedValueStep, 61), CompressedKeys<Polar>);
META_REGISTER_AT_STARTUP(MetaStartupStep(kAnimatedValueStep, 62), SingleValue<Polar>);
