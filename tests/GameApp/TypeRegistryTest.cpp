// The engine type registry seen from a running engine: after a start, and
// again after a shutdown and a second start in the same process, every type
// of the start-up order is registered exactly once with its name hash, flags,
// extension and operations, and every registered type can be created, copied
// and deleted through its function table.
#include "EngineDataTree.h"

#include "GameApp/EngineHooks.h"
#include "GameApp/GameEngine.h"
#include "GameApp/PreferenceSettings.h"
#include "meta/Handle.h"
#include "meta/MetaClassDescription.h"
#include "meta/ObjCacheMgr.h"
#include "meta/PropertySet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

using namespace GameAppTest;

namespace {

// Operation ids, short, so that the table reads as a list of numbers.
enum : int32_t {
    // The names are aliases of the engine's own enumerators, so the table follows if the ids are
    // renumbered there.
    kHandleInfo = eMetaOpSetHandleObjectInfo,
    kAddToChore = eMetaOpAddToChoreInst,
    kConvertFrom = eMetaOpConvertFrom,
    kMixer = eMetaOpCreateAnimMixer,
    kEquivalence = eMetaOpEquivalence,
    kFromString = eMetaOpFromString,
    kLength = eMetaOpGetLength,
    kBlend = eMetaOpLinearInterpolate,
    kDependents = eMetaOpLoadDependentResources,
    k4 = eMetaOpReserved4,
    k14 = eMetaOpReserved14,
    // The table uses both spellings of this id: DialogResource lists k16 and SoundData lists
    // eMetaOpReserved16, and the two compare equal.
    k16 = eMetaOpReserved16,
    k34 = eMetaOpReserved34,
    kState = eMetaOpObjectState,
    kSerialize = eMetaOpSerialize,
    kSetName = eMetaOpSetObjectName,
    kToString = eMetaOpToString,
    kGetName = eMetaOpGetObjectName,
    kLoad = eMetaOpLoad,
    kCollect = eMetaOpCollectTyped,
    kPreload = eMetaOpPreloadResources,
    kCompare = eMetaOpComparison,
    kArithmetic = eMetaOpArithmetic,
    kComputed = eMetaOpCreateComputedValue,
};

// One row of the table that CheckRegistry holds against the live registry. The name only finds the
// type, by its hash; flags, extension and operations are then compared exactly, so a type that
// gains or loses one of them needs its row changed as well.
struct Expected {
    // As the design writes it; its hash is that of the name without blanks.
    const char* mName;
    uint32_t mFlags; // besides the initialised flag
    // Null stands for a type without an extension. CheckRegistry compares it as an empty string,
    // so null and "" on either side count as equal.
    const char* mExt;
    // The order within a row is free, since both sides are sorted before they are compared.
    // Repeats are not free: an id written twice here would have to be installed twice.
    std::vector<int32_t> mOperations;
    // Operations of the list that come with subsystems not built yet (the
    // animation operations, the resources' own).
    std::vector<int32_t> mLater = {};
};

// The table's rows copy these shared lists while the table itself is constructed. Objects of one
// source file are constructed from top to bottom, so the lists have to stay above the table, or
// the rows would copy vectors that do not exist yet.
const std::vector<int32_t> kArray = {kSerialize, kState, kEquivalence, kFromString, kToString};
// The array list without the two string conversions: a map row that gained kToString or
// kFromString would need a list of its own.
const std::vector<int32_t> kMap = {kSerialize, kState, kEquivalence};
// One list serves each "Handle<...>" row whatever type it points to, so an operation added to a
// single handle type needs a separate list for that row.
const std::vector<int32_t> kHandle = {kSerialize, kState,   kEquivalence, kConvertFrom, kDependents,
                                      kGetName,   kComputed, kFromString,  kMixer};

// Every type that a start registers. The intrinsic types carry the operations
// of the start-up groups; the math types those of their descriptions and of
// the animation groups.
const Expected kStartupTypes[] = {
    {"bool", 0x6, nullptr, {kSerialize, kToString, kFromString, k14, kState, kMixer, kEquivalence, kBlend, kComputed}},
    {"char", 0x6, nullptr, {kSerialize, kState, kEquivalence, kCompare, kArithmetic}},
    {"unsigned char", 0x6, nullptr, {kSerialize, kToString, kState, kEquivalence, kCompare, kArithmetic}},
    {"short", 0x6, nullptr, {kSerialize, kState, kEquivalence, kCompare, kArithmetic}},
    {"unsigned short", 0x6, nullptr, {kSerialize, kToString, kState, kEquivalence, kCompare, kArithmetic}},
    {"int", 0x6, nullptr,
     {kSerialize, kToString, kFromString, k14, kState, kMixer, kEquivalence, kBlend, kConvertFrom, kCompare,
      kArithmetic, kComputed}},
    {"unsigned int", 0x6, nullptr, {kSerialize, kToString, kFromString}},
    {"long", 0x6, nullptr, {kSerialize, kToString, kState, kEquivalence, kCompare, kArithmetic}},
    {"unsigned long", 0x6, nullptr,
     {kSerialize, kToString, kFromString, kState, kEquivalence, kBlend, kConvertFrom, kCompare, kArithmetic}},
    {"unsigned __int64", 0x6, nullptr, {kSerialize, kToString, kFromString, kState}},
    {"float", 0x6, nullptr,
     {kSerialize, kToString, kFromString, k14, kState, kMixer, kEquivalence, kBlend, kCompare, kArithmetic,
      kComputed}},
    {"double", 0x6, nullptr, {kSerialize, kState, kEquivalence, kCompare, kArithmetic}},
    {"String", 0x4, nullptr,
     {kSerialize, kToString, kFromString, kState, kMixer, kEquivalence, kBlend, kConvertFrom, kComputed}},
    // Its own serialize besides the two groups that reach it.
    {"DebugString", 0x4, nullptr, {kToString, kFromString, kSerialize, kConvertFrom, kState}},
    {"Vector3", 0x6, nullptr, {kSerialize, kToString, kFromString, kEquivalence, kMixer, kBlend, kComputed}},
    {"Quaternion", 0x6, nullptr, {kSerialize, kToString, kFromString, kEquivalence, kMixer, kBlend, kComputed}},
    {"Transform", 0, nullptr, {kToString, kFromString, kMixer, kBlend, kComputed}},
    {"Color", 0x6, nullptr, {kToString, kFromString, kEquivalence, kMixer, kComputed}},
    {"Polar", 0, nullptr, {kToString, kFromString, kEquivalence, kMixer, kComputed}},
    // Made by the animation-mixer group, which gives them their mixers.
    {"AnimOrChore", 0x4, nullptr, {kConvertFrom, kToString, kFromString, kEquivalence, kDependents, kMixer, kComputed}},
    {"PhonemeKey", 0, nullptr, {kToString, kSerialize, kFromString, kEquivalence, kMixer, kComputed}},
    {"CameraFacingTypes", 0, nullptr, {k4}},
    {"EnumLightFunction", 0x8008, nullptr, {kConvertFrom, kFromString, kToString}},
    {"LightType", 0, nullptr, {kFromString}},
    {"NavCam::EnumMode", 0x8008, nullptr, {kConvertFrom, kFromString, kToString}},
    {"MovieCaptureInfo", 0, nullptr, {k4}},
    {"SoundReverbPreset", 0, nullptr, {}},
    {"TextAlignmentType", 0, nullptr, {k4, k34, kFromString}},
    {"ZTestFunction", 0, nullptr, {k4, k34}},
    {"Rect", 0x2, nullptr, {}},
    {"DCArray<bool>", 0x100, nullptr, kArray},
    {"DCArray<Color>", 0x100, nullptr, kArray},
    {"DCArray<DCArray<String> >", 0x100, nullptr, kArray},
    {"DCArray<float>", 0x100, nullptr, kArray},
    {"DCArray<Handle<AnimOrChore> >", 0x100, nullptr, kArray},
    {"DCArray<Handle<AudioData> >", 0x100, nullptr, kArray},
    {"DCArray<Handle<SoundData> >", 0x100, nullptr, kArray},
    {"DCArray<Handle<Chore> >", 0x100, nullptr, kArray},
    {"DCArray<Handle<PropertySet> >", 0x100, nullptr, kArray},
    {"DCArray<Handle<Rules> >", 0x100, nullptr, kArray},
    {"DCArray<Handle<Scene> >", 0x100, nullptr, kArray},
    {"DCArray<Handle<Z4Texture> >", 0x100, nullptr, kArray},
    {"DCArray<HandleLock<Scene> >", 0x100, nullptr, kArray},
    {"DCArray<int>", 0x100, nullptr, kArray},
    {"DCArray<String>", 0x100, nullptr, kArray},
    {"DCArray<Vector3>", 0x100, nullptr, kArray},
    {"Map<String,bool,less<String> >", 0x100, nullptr, kMap},
    {"Map<String,float,less<String> >", 0x100, nullptr, kMap},
    {"Map<String,int,less<String> >", 0x100, nullptr, kMap},
    {"Map<String,String,less<String> >", 0x100, nullptr, kMap},
    // Not of the order: the property module converts it.
    {"Map<int,String,less<int> >", 0x100, nullptr, kMap},
    {"Map<Symbol,Symbol,less<Symbol> >", 0x100, nullptr, kMap},
    {"Map<int,LanguageResource,less<int> >", 0x100, nullptr, kMap},
    {"Map<String,DCArray<String>,less<String> >", 0x100, nullptr, kMap},
    {"Map<String,StyleGuideRef,less<String> >", 0x100, nullptr, kMap},
    // What dialog runs keep in their instance set: a save made after a
    // dialog must load in a process that has run none.
    {"DlgObjID", 0, nullptr, {}},
    {"Map<DlgObjID,int,DlgObjIDLess>", 0x100, nullptr, kMap},
    {"DlgNodeInstanceSequence::ElemInstanceData", 0, nullptr, {}},
    {"DCArray<DlgNodeInstanceSequence::ElemInstanceData>", 0x100, nullptr, kArray},
    {"DlgNodeInstanceParallel::ElemInstanceData", 0, nullptr, {}},
    {"DCArray<DlgNodeInstanceParallel::ElemInstanceData>", 0x100, nullptr, kArray},
    {"Map<String,Vector3,less<String> >", 0x100, nullptr, kMap},
    // The design gives a set only its serialize; ours keeps the element-wise
    // checksum and comparison, since the defaults would look at the tree's
    // pointers.
    {"Set<String,less<String> >", 0x100, nullptr, {kSerialize, kState, kEquivalence}},
    {"StringFilter", 0, nullptr, {}},
    {"TRange<float>", 0x6, nullptr, {}},
    {"Symbol", 0x400002, nullptr, {kEquivalence, kConvertFrom, kToString, kFromString, kSerialize}},
    {"UID::Generator", 0, nullptr, {}},
    {"UID::Owner", 0, nullptr, {}},
    {"Vector2", 0x6, nullptr, {kEquivalence}},
    {"Z4RenderStateBlock", 0, nullptr, {}},
    {"Z4SamplerStateBlock", 0, nullptr, {}},
    {"Z4EffectBinaryDataHlsl_D3D", 0, nullptr, {}},
    {"LanguageRes", 0x8, "lang",
     {kPreload, kAddToChore, kLength, kState, eMetaOpScriptLock, eMetaOpScriptUnlock, kLoad, eMetaOpUnlock,
      eMetaOpLock, eMetaOpExistsResource, kHandleInfo},
     {kState}},
    {"LanguageResProxy", 0, nullptr, {kState, kToString}, {kState}},
    {"Chore", 0, "chore", {kLength, kAddToChore, kDependents, kSetName, kState, kSerialize, kHandleInfo, kCollect}},
    {"Handle<Chore>", 0x20004, nullptr, kHandle},
    // Its sizes are reported with the renderer's vertex and index data.
    {"D3DMesh", 0x200000, "d3dmesh", {eMetaOpLock, eMetaOpUnlock, kHandleInfo, kSerialize}},
    {"BlendMode", 0x8008, nullptr, {kConvertFrom, kFromString, kToString}},
    {"Handle<D3DMesh>", 0x20004, nullptr, kHandle},
    {"Animation", 0, "anm", {kLength, kState, kSetName, kSerialize, kHandleInfo}},
    {"Handle<Animation>", 0x20004, nullptr, kHandle},
    {"PhonemeTable", 0, "ptable", {kSetName, kSerialize}},
    {"IdleSlotDefaults", 0, nullptr, {eMetaOpScriptLock, eMetaOpScriptUnlock}},
    {"InverseKinematics", 0, nullptr, {kSerialize, kLength, kAddToChore}},
    {"InverseKinematicsAttach", 0, nullptr, {kLength, kAddToChore}},
    {"Procedural_LookAt", 0, nullptr, {kSerialize, kLength, kPreload, kAddToChore}},
    {"Procedural_LookAt::Constraint", 0, nullptr, {}},
    {"DCArray<Procedural_LookAt::Constraint>", 0x100, nullptr, kArray},
    {"Procedural_LookAt_Value", 0, nullptr, {kSerialize}},
    {"ProceduralEyes", 0, nullptr, {kSerialize, kLength, kPreload, kAddToChore}},
    {"Handle<PhonemeTable>", 0x20004, nullptr, kHandle},
    {"DialogResource", 0, "dlg", {k16, kSerialize, kSetName}},
    {"Handle<DialogResource>", 0x20004, nullptr, kHandle},
    {"Font", 0, "font", {kSerialize, kHandleInfo}},
    {"Handle<Font>", 0x20004, nullptr, kHandle},
    {"InputMapper", 0, "imap", {kSetName, kHandleInfo}},
    {"AudioData", 0, nullptr, {kSerialize, eMetaOpResaveResource}},
    {"Handle<AudioData>", 0x20004, nullptr, kHandle},
    // Turning a chore's sound track into a playing sound comes with the
    // chore instances.
    {"SoundData", 0, nullptr,
     {kLoad, eMetaOpExistsResource, kLength, kHandleInfo, kPreload, kAddToChore, eMetaOpReserved17,
      eMetaOpReserved30, kDependents, eMetaOpReserved16, eMetaOpCollectStatistics},
     {kAddToChore}},
    {"Handle<SoundData>", 0x20004, nullptr, kHandle},
    {"VoiceData", 0, nullptr, {kSerialize, kLength, eMetaOpReserved17, kHandleInfo, eMetaOpResaveResource}},
    {"Handle<VoiceData>", 0x20004, nullptr, kHandle},
    {"Handle<InputMapper>", 0x20004, nullptr, kHandle},
    {"LanguageDatabase", 0, "langdb", {kSerialize, eMetaOpReserved16}},
    {"Handle<LanguageDatabase>", 0x20004, nullptr, kHandle},
    {"LanguageResource", 0, "langres",
     {eMetaOpExistsResource, kLoad, kSerialize, kLength, kAddToChore, kPreload, eMetaOpScriptLock, eMetaOpScriptUnlock}},
    {"Handle<LanguageResource>", 0x20004, nullptr, kHandle},
    {"PropertySet", 0, "prop", {kSerialize, kSetName, kHandleInfo, kLoad}},
    {"Handle<PropertySet>", 0x20004, nullptr, kHandle},
    {"SaveGame", 0, "save", {kSerialize}},
    {"Handle<SaveGame>", 0x20004, nullptr, kHandle},
    {"Scene::AgentInfo", 0, nullptr, {kSerialize}},
    {"Scene", 0, "scene", {kSerialize, kLength, kSetName, kGetName, kHandleInfo, kPreload}},
    {"Handle<Scene>", 0x20004, nullptr, kHandle},
    {"Skeleton", 0, "skl", {}},
    {"Handle<Skeleton>", 0x20004, nullptr, kHandle},
    {"Z4EffectBinary", 0x200000, "z4fxb", {kSerialize, kHandleInfo}},
    {"Handle<Z4EffectBinary>", 0x20004, nullptr, kHandle},
    {"Z4Texture", 0x200000, "d3dtx", {kHandleInfo, kAddToChore, kLength, kSerialize, kSetName}},
    {"Handle<Z4Texture>", 0x20004, nullptr, kHandle},
    {"WalkBoxes", 0, "wbox", {kSerialize, kSetName}},
    {"Handle<WalkBoxes>", 0x20004, nullptr, kHandle},
    {"ActorAgentMapper", 0, "aam", {k4, kSetName, k16}},
    {"Handle<ActorAgentMapper>", 0x20004, nullptr, kHandle},
    {"StyleGuide", 0, "style", {kDependents, eMetaOpReserved37, kSerialize}},
    {"Handle<StyleGuide>", 0x20004, nullptr, kHandle},
    {"StyleGuideRef", 0, nullptr, {k4, kSerialize}},
    {"Handle<StyleGuideRef>", 0x20004, nullptr, kHandle},
    // Animated handles of the types that no subsystem registers by itself.
    {"Handle<AnimOrChore>", 0x20004, nullptr, kHandle},
    {"Handle<BlendMode>", 0x20004, nullptr, kHandle},
    {"Dlg", 0x8, "dlog", {kSerialize, kSetName, kCollect, kState}},
    {"Handle<Dlg>", 0x20004, nullptr, kHandle},
    {"Rule", 0x804, nullptr, {kSerialize, eMetaOpScriptLock, eMetaOpScriptUnlock}},
    {"Handle<Rule>", 0x20004, nullptr, kHandle},
    {"Rules", 0, "rules", {kSerialize, kSetName}},
    {"Handle<Rules>", 0x20004, nullptr, kHandle},
    // The keyframed values, after the handle types; those of vertex normals
    // and chore handles earlier.
    {"KeyframedValue<Z4VertexBufferSample<Z4NormalSampleData,Z4HeapAllocator> >", 0, nullptr, {kSerialize}},
    {"KeyframedValue<Handle<Chore> >", 0, nullptr, {kSerialize}},
    {"KeyframedValue<AnimOrChore>", 0, nullptr, {kSerialize}},
    {"CompressedKeys<AnimOrChore>", 0, nullptr, {}},
    {"SingleValue<AnimOrChore>", 0, nullptr, {kSerialize}},
    {"KeyframedValue<bool>", 0, nullptr, {kSerialize}},
    {"CompressedKeys<bool>", 0, nullptr, {}},
    {"SingleValue<bool>", 0, nullptr, {kSerialize}},
    {"KeyframedValue<Color>", 0, nullptr, {kSerialize}},
    {"CompressedKeys<Color>", 0, nullptr, {}},
    {"SingleValue<Color>", 0, nullptr, {kSerialize}},
    {"KeyframedValue<float>", 0, nullptr, {kSerialize}},
    {"CompressedKeys<float>", 0, nullptr, {}},
    {"SingleValue<float>", 0, nullptr, {kSerialize}},
    {"KeyframedValue<Handle<D3DMesh> >", 0, nullptr, {kSerialize}},
    {"CompressedKeys<Handle<D3DMesh> >", 0, nullptr, {}},
    {"SingleValue<Handle<D3DMesh> >", 0, nullptr, {kSerialize}},
    {"KeyframedValue<Handle<Dlg> >", 0, nullptr, {kSerialize}},
    {"CompressedKeys<Handle<Dlg> >", 0, nullptr, {}},
    {"SingleValue<Handle<Dlg> >", 0, nullptr, {kSerialize}},
    {"KeyframedValue<Handle<Font> >", 0, nullptr, {kSerialize}},
    {"CompressedKeys<Handle<Font> >", 0, nullptr, {}},
    {"SingleValue<Handle<Font> >", 0, nullptr, {kSerialize}},
    {"KeyframedValue<Handle<PhonemeTable> >", 0, nullptr, {kSerialize}},
    {"CompressedKeys<Handle<PhonemeTable> >", 0, nullptr, {}},
    {"SingleValue<Handle<PhonemeTable> >", 0, nullptr, {kSerialize}},
    {"KeyframedValue<Handle<PropertySet> >", 0, nullptr, {kSerialize}},
    {"CompressedKeys<Handle<PropertySet> >", 0, nullptr, {}},
    {"SingleValue<Handle<PropertySet> >", 0, nullptr, {kSerialize}},
    {"KeyframedValue<Handle<SoundData> >", 0, nullptr, {kSerialize}},
    {"CompressedKeys<Handle<SoundData> >", 0, nullptr, {}},
    {"SingleValue<Handle<SoundData> >", 0, nullptr, {kSerialize}},
    {"KeyframedValue<Handle<Z4Texture> >", 0, nullptr, {kSerialize}},
    {"CompressedKeys<Handle<Z4Texture> >", 0, nullptr, {}},
    {"SingleValue<Handle<Z4Texture> >", 0, nullptr, {kSerialize}},
    {"KeyframedValue<int>", 0, nullptr, {kSerialize}},
    {"CompressedKeys<int>", 0, nullptr, {}},
    {"SingleValue<int>", 0, nullptr, {kSerialize}},
    {"KeyframedValue<PhonemeKey>", 0, nullptr, {kSerialize}},
    {"CompressedKeys<PhonemeKey>", 0, nullptr, {}},
    {"SingleValue<PhonemeKey>", 0, nullptr, {kSerialize}},
    {"KeyframedValue<Quaternion>", 0, nullptr, {kSerialize}},
    {"CompressedKeys<Quaternion>", 0, nullptr, {}},
    {"SingleValue<Quaternion>", 0, nullptr, {kSerialize}},
    {"KeyframedValue<ScriptEnum>", 0, nullptr, {kSerialize}},
    {"CompressedKeys<ScriptEnum>", 0, nullptr, {}},
    {"SingleValue<ScriptEnum>", 0, nullptr, {kSerialize}},
    {"KeyframedValue<String>", 0, nullptr, {kSerialize}},
    {"CompressedKeys<String>", 0, nullptr, {}},
    {"SingleValue<String>", 0, nullptr, {kSerialize}},
    {"KeyframedValue<Z4VertexBufferSample<Z4PositionSampleData,Z4HeapAllocator> >", 0, nullptr, {kSerialize}},
    {"CompressedKeys<Z4VertexBufferSample<Z4PositionSampleData,Z4HeapAllocator> >", 0, nullptr, {}},
    {"SingleValue<Z4VertexBufferSample<Z4PositionSampleData,Z4HeapAllocator> >", 0, nullptr, {kSerialize}},
    {"CompressedKeys<Z4VertexBufferSample<Z4NormalSampleData,Z4HeapAllocator> >", 0, nullptr, {}},
    {"SingleValue<Z4VertexBufferSample<Z4NormalSampleData,Z4HeapAllocator> >", 0, nullptr, {kSerialize}},
    {"KeyframedValue<Transform>", 0, nullptr, {kSerialize}},
    {"CompressedKeys<Transform>", 0, nullptr, {}},
    {"SingleValue<Transform>", 0, nullptr, {kSerialize}},
    {"KeyframedValue<Vector3>", 0, nullptr, {kSerialize}},
    {"CompressedKeys<Vector3>", 0, nullptr, {}},
    {"SingleValue<Vector3>", 0, nullptr, {kSerialize}},
    {"KeyframedValue<Polar>", 0, nullptr, {kSerialize}},
    {"CompressedKeys<Polar>", 0, nullptr, {}},
    {"SingleValue<Polar>", 0, nullptr, {kSerialize}},
};

// Types that start-up work registers on first use on its way (the members of
// the preference set, the console's line): registered, but no step of the
// order.
const char* const kRegisteredOnTheWay[] = {
    "Flags",
    "CompressedPhonemeKeys",
    "CompressedQuaternionKeys2",
    "CompressedTransformKeys",
    "CompressedVector3Keys2",
    "CompressedVertexNormalKeys",
    "CompressedVertexPositionKeys",
    "SingleQuaternionValue",
    "SingleVector3Value",
    "List<Handle<PropertySet> >",
    "IntrusiveSet<Symbol,PropertySet::KeyInfo,TagPropertyKeyInfoSet,less<Symbol> >",
    "TextBuffer::Line",
    // Bases and members of the procedural and inverse-kinematics animations.
    "InverseKinematicsBase",
    "HandleLock<Animation>",
    // The item state key "dlg used exchange IDs" of the classic dialogs'
    // default item set.
    "DCArray<unsigned long>",
};

// Drops spaces and nothing else. "DCArray<DCArray<String> >" becomes "DCArray<DCArray<String>>"
// and "unsigned int" becomes "unsignedint", which is the form that both the hash and
// GetCleanTypeName are compared in.
std::string WithoutBlanks(const std::string& name)
{
    std::string out;
    for (char c : name)
        if (c != ' ')
            out += c;
    return out;
}

// Takes its list by value and sorts that copy, so the table's rows and the caller's vector keep
// their order.
std::vector<int32_t> Sorted(std::vector<int32_t> ids)
{
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Collects the ids from the type's linked list of operation records. A record without a function
// does not count as installed. Repeated ids are kept, so an operation that was added twice makes
// the list longer than the table's and the comparison fails.
std::vector<int32_t> InstalledIds(const MetaClassDescription* type)
{
    std::vector<int32_t> ids;
    for (MetaOperationRecord* r = type->mpFirstOperation; r != nullptr; r = r->mpNext)
        if (r->mpOpFn != nullptr)
            ids.push_back(r->mId);
    return Sorted(ids);
}

// Takes a snapshot of the registry's linked list. The vector holds plain pointers to descriptions
// it does not own, so it must not be used after a shutdown. Types registered after the call are
// not in it.
std::vector<MetaClassDescription*> RegisteredTypes()
{
    std::vector<MetaClassDescription*> types;
    for (MetaClassDescription* d = MetaClassDescription::GetFirstDescription(); d != nullptr; d = d->mpNext)
        types.push_back(d);
    return types;
}

// Returns the first description with that hash, or null when there is none. CheckRegistry tests
// the hashes for repeats before it calls this, so a second match that this search would pass over
// has already been reported.
MetaClassDescription* FindByHash(const std::vector<MetaClassDescription*>& types, uint64_t hash)
{
    for (MetaClassDescription* type : types)
        if (type->mHash == hash)
            return type;
    return nullptr;
}

// Compares in both directions: each row of the table must be found in the registry, and each
// registered type must be in the table or in the list of types registered on the way. It needs a
// running engine. A failed ASSERT leaves only this function, so the calling test still goes on to
// its shutdown.
void CheckRegistry()
{
    const std::vector<MetaClassDescription*> types = RegisteredTypes();

    // Nothing twice: no description listed twice, no name hash twice.
    std::set<const MetaClassDescription*> records(types.begin(), types.end());
    // A set drops repeated pointers, so it is smaller than the vector if one description was
    // linked into the list twice.
    EXPECT_EQ(records.size(), types.size());
    std::set<uint64_t> hashes;
    // insert reports false in second when the hash is already there, which catches two different
    // descriptions that were registered for the same name.
    for (const MetaClassDescription* type : types)
        EXPECT_TRUE(hashes.insert(type->mHash).second) << type->GetCleanTypeName().c_str();

    // Nothing missing, each as the table says.
    std::set<uint64_t> known;
    for (const Expected& row : kStartupTypes) {
        SCOPED_TRACE(row.mName);
        const std::string clean = WithoutBlanks(row.mName);
        const uint64_t hash = MetaTest::ReferenceNameCrc(clean);
        // Noted before the lookup, so that the reverse check further down accepts the types of the
        // table.
        known.insert(hash);
        MetaClassDescription* type = FindByHash(types, hash);
        // This has to stop the function because the pointer is used right after it. The first
        // missing type therefore hides the results of the rows that follow it.
        ASSERT_NE(type, nullptr) << "not registered";
        EXPECT_EQ(std::string(type->GetCleanTypeName().c_str()), clean);
        // The initialised flag is masked out of the registered value, because the rows leave it
        // out. The remaining bits must match exactly: for "bool" they have to be 0x6, and an
        // additional flag fails just as a missing one does.
        EXPECT_EQ(type->mFlags & ~uint32_t(eMetaFlag_Initialized), row.mFlags);
        // Both sides turn null into an empty string first, since a std::string must not be built
        // from a null pointer.
        EXPECT_EQ(std::string(type->mpExt != nullptr ? type->mpExt : ""), row.mExt != nullptr ? row.mExt : "");
        // Takes the row's later operations out of its full list. LanguageRes lists eleven
        // operations and names kState as later, so ten are expected; LanguageResProxy is left with
        // kToString alone. A later operation is expected to be absent, so once it is installed the
        // comparison fails until its id is taken out of mLater.
        std::vector<int32_t> expected;
        for (int32_t id : row.mOperations)
            if (std::find(row.mLater.begin(), row.mLater.end(), id) == row.mLater.end())
                expected.push_back(id);
        EXPECT_EQ(InstalledIds(type), Sorted(expected));
    }
    // These names are allowed but not required. They join the known hashes without being looked
    // up, so a start that does not register one of them still passes.
    for (const char* name : kRegisteredOnTheWay)
        known.insert(MetaTest::ReferenceNameCrc(WithoutBlanks(name)));
    // The reverse direction: a type that start-up registers but neither list names is reported
    // here, so a newly registered type has to be entered in one of them.
    for (const MetaClassDescription* type : types)
        EXPECT_TRUE(known.count(type->mHash) != 0) << "not expected: " << type->GetCleanTypeName().c_str();

    // Resources are found by their extensions before anything asked for them.
    for (const char* ext : {"chore", "prop", "save", "scene", "d3dtx", "lang", "d3dmesh", "skl", "wbox", "z4fxb"}) {
        MetaClassDescription* type = MetaClassDescription::FindByExtension(ext);
        // Stops here on a miss, because the next check reads the extension through the pointer.
        ASSERT_NE(type, nullptr) << ext;
        EXPECT_STREQ(type->mpExt, ext);
    }
}

// Gives each test a fresh data tree and an empty registry, and afterwards gives the intrinsic
// types back to whatever runs next in the process.
class TypeRegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The hooks and the preference settings are shared by the whole process. Assigning
        // default-constructed values removes what an earlier test may have set, which would
        // otherwise reach this test's start.
        EngineHooks::Get() = EngineHooks();
        PreferenceSettings::Get() = PreferenceSettings();
        // The boot script holds nothing but a Lua comment, so the script itself adds no work that
        // could register types.
        mTree.WriteData("_boot.lua", "-- boot\n");
        // Only what a start registers.
        Meta::Shutdown();
    }
    void TearDown() override
    {
        // Runs also when an ASSERT has left a test before its own shutdown. The engine is ended
        // first, because a shutdown empties the registry; intrinsics registered before it would be
        // lost again.
        EndEngineRuns();
        MetaTest::RegisterIntrinsics();
    }

    EngineDataTree mTree;
};

// Runs the same check after two starts with a full shutdown between them. The second pass catches
// registration that works only once per process, for example behind a static flag that a shutdown
// does not reset.
TEST_F(TypeRegistryTest, EachStartRegistersEveryTypeOnce)
{
    ASSERT_TRUE(mTree.Start());
    {
        SCOPED_TRACE("first start");
        CheckRegistry();
    }
    GameEngine::Shutdown();
    // The list must be empty before the second start. Otherwise descriptions left from the first
    // run could satisfy the second check without having been registered again.
    EXPECT_EQ(MetaClassDescription::GetFirstDescription(), nullptr) << "shutdown keeps descriptions";

    ASSERT_TRUE(mTree.Start());
    {
        // Both passes call the same function, so only this trace tells in a failure message which
        // start it belongs to.
        SCOPED_TRACE("restart");
        CheckRegistry();
    }
    GameEngine::Shutdown();
}

// Raw storage for one object of any registered type.
struct Storage {
    // Rounds the size up to whole units of the strictest standard alignment and adds one more.
    // With a unit of 16 bytes, a size of 20 gives 35 / 16 = 2, plus 1, so 3 units or 48 bytes; a
    // size of 0 still gives one unit. The memory is left uninitialised, so an object has to be
    // constructed in it before use.
    explicit Storage(size_t size) : mBytes(new std::max_align_t[(size + sizeof(std::max_align_t) - 1) /
                                                                sizeof(std::max_align_t) + 1]) {}
    // Releases the memory only and runs no destructor of the object inside. Whoever constructed an
    // object here has to call the type's Destroy before the storage goes out of scope.
    ~Storage() { delete[] mBytes; }
    void* Get() { return mBytes; }
    std::max_align_t* mBytes;
};

// Takes each type with a function table through its three ways of making an object: New with
// Delete on the heap, and CopyConstruct and Construct with Destroy in storage owned by the test.
// The objects' contents are not compared; what is exercised is that each pair of calls runs
// through for each type.
TEST_F(TypeRegistryTest, EveryFunctionTableCreatesCopiesAndDeletesCleanly)
{
    ASSERT_TRUE(mTree.Start());
    int tables = 0;
    // The loop walks a snapshot, so a type that gets registered while objects are being created
    // does not change the sequence under it.
    for (MetaClassDescription* type : RegisteredTypes()) {
        SCOPED_TRACE(type->GetCleanTypeName().c_str());
        // Without a table there is nothing to call, so such a type is passed over and not counted.
        if (type->mpVTable == nullptr)
            continue;
        ++tables;
        void* made = type->New();
        // On null this leaves the whole test, since the object is the source of the copy below.
        // TearDown then ends the engine.
        ASSERT_NE(made, nullptr) << "every registered type has a New";
        {
            Storage copy(type->mClassSize);
            // The copy is built in place and ended with Destroy, because its memory belongs to the
            // storage; Delete is kept for the object that New returned. The original stays alive
            // until the copy is gone.
            type->CopyConstruct(copy.Get(), made);
            type->Destroy(copy.Get());
        }
        {
            Storage built(type->mClassSize);
            // Construct is tried apart from New because it works on memory that the caller
            // supplies, here with indeterminate contents, so it cannot count on zeroed bytes.
            type->Construct(built.Get());
            type->Destroy(built.Get());
        }
        type->Delete(made);
    }
    // Guards against an empty pass: if types lost their tables, the loop would skip them and
    // report nothing. At least 41 types have to have gone through it.
    EXPECT_GT(tables, 40);
    GameEngine::Shutdown();
}

// Copying a handle through its type's function table has to behave like a handle copy and not like
// a copy of bytes: the copy points to the same record and raises its count, and destroying it
// lowers the count again. A bytewise copy would share the record without being counted.
TEST_F(TypeRegistryTest, HandleCopiesThroughTheTablesCountTheirRecord)
{
    ASSERT_TRUE(mTree.Start());
    const char* const kHandleTypes[] = {"Handle<Chore>",     "Handle<InputMapper>", "Handle<PropertySet>",
                                        "Handle<Z4Texture>", "Handle<D3DMesh>",     "Handle<Skeleton>",
                                        "Handle<WalkBoxes>", "Handle<SoundData>", "Handle<VoiceData>",
                                        "Handle<AudioData>"};
    for (const char* name : kHandleTypes) {
        SCOPED_TRACE(name);
        // The name is hashed as it stands, without WithoutBlanks. This works because none of the
        // names above contains a space; a nested template name written with "> >" would have to be
        // stripped first.
        MetaClassDescription* type = MetaClassDescription::FindByNameCrc(MetaTest::ReferenceNameCrc(name));
        ASSERT_NE(type, nullptr);
        // The source is a property set handle for each of the tables, also for "Handle<Chore>" or
        // "Handle<Skeleton>". The calls pass untyped pointers, so the test relies on the handle
        // types sharing the layout of their common base and differing only in their template
        // argument.
        Handle<PropertySet> source;
        // The test writes no file of this name. It needs only the record that the name gives the
        // handle, not a loaded property set.
        source.SetObjectByName(String("counted.prop"), MetaClassDescriptionStore<PropertySet>::Get());
        HandleObjectInfo* record = source.GetHandleObjectInfo();
        ASSERT_NE(record, nullptr);
        // The count is taken after the source holds the record and serves as the base for the
        // later checks, which therefore do not depend on who else holds it. If it is 1 here, it
        // has to be 2 with the copy alive and 1 again after Destroy.
        const int32_t start = record->GetHandleCount();

        Storage copy(type->mClassSize);
        type->CopyConstruct(copy.Get(), &source);
        // The same record, not an equal one: a copy that made a record of its own would leave the
        // source's count unchanged.
        EXPECT_EQ(static_cast<HandleBase*>(copy.Get())->GetHandleObjectInfo(), record);
        EXPECT_EQ(record->GetHandleCount(), start + 1);
        type->Destroy(copy.Get());
        // A count still at start + 1 here would mean that Destroy did not give up the copy's hold
        // on the record.
        EXPECT_EQ(record->GetHandleCount(), start);

        void* made = type->New();
        ASSERT_NE(made, nullptr);
        // A handle from New has no record. Deleting it must therefore leave the count of the
        // source's record alone, which the last count check confirms.
        EXPECT_TRUE(static_cast<HandleBase*>(made)->IsEmpty());
        type->Delete(made);
        EXPECT_EQ(record->GetHandleCount(), start);

        // An empty handle copies to an empty handle.
        Handle<PropertySet> empty;
        // An empty source has no record to count, so both the copy and its Destroy have to cope
        // with a handle that points to none.
        Storage emptyCopy(type->mClassSize);
        type->CopyConstruct(emptyCopy.Get(), &empty);
        EXPECT_TRUE(static_cast<HandleBase*>(emptyCopy.Get())->IsEmpty());
        type->Destroy(emptyCopy.Get());
    }
    // The handles of the loop are gone by now, since they are local to its body, so none of them
    // outlives the engine that keeps their records.
    GameEngine::Shutdown();
}

} // namespace
