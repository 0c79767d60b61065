// The engine type registry: the one place where the types that must exist
// before anything asks for them are registered, once per engine start, in a
// fixed order. From then on they are found by name hash (types named in
// stored files, property-set values) and by file extension (resource names).
// Every other type registers itself on first use through its getter.
//
// The built-in types of the reflection layer are listed in
// MetaTypeRegistry.cpp. A subsystem above this layer registers its own types
// next to their descriptions:
//
//   META_REGISTER_AT_STARTUP(MetaStartupStep(29), DCArray<Handle<Chore>>);
//
// The registration is a static object linked into the registry's list before
// main, so its file must be linked whole into every program that starts the
// engine (the subsystem's library is linked as a whole archive).
//
// Registering runs the type's getter, which does nothing for a type that is
// registered already: a type listed twice, or registered by its getter before
// start-up (the preference set while it loads), keeps what it got first.
#pragma once

#include "meta/MetaDescribe.h"

#include <cstdint>

// Steps run in ascending order. A step of the order has room for sub-steps:
// the resource types and their handles share one step, in a fixed order.
constexpr int32_t MetaStartupStep(int32_t step, int32_t subStep = 0)
{
    return step * 1000 + subStep;
}

// The resource types, each followed by its handle type. The index is the
// type's place in that list.
constexpr int32_t kMetaResourceStep = 122;

constexpr int32_t MetaResourceTypeStep(int32_t index)
{
    return MetaStartupStep(kMetaResourceStep, 2 * index);
}

constexpr int32_t MetaResourceHandleStep(int32_t index)
{
    return MetaStartupStep(kMetaResourceStep, 2 * index + 1);
}

// Places of the resource types built so far in the resource list.
enum MetaResourceIndex : int32_t {
    eMetaResource_ActorAgentMapper = 0,
    eMetaResource_Animation = 1,
    eMetaResource_AudioData = 3,
    eMetaResource_SoundData = 5,
    eMetaResource_Chore = 6,
    eMetaResource_D3DMesh = 7,
    eMetaResource_DialogResource = 8,
    eMetaResource_Font = 10,
    eMetaResource_InputMapper = 11,
    eMetaResource_LanguageDatabase = 12,
    eMetaResource_LanguageResource = 13,
    eMetaResource_PropertySet = 15,
    eMetaResource_SaveGame = 18,
    eMetaResource_Scene = 19,
    eMetaResource_Skeleton = 20,
    eMetaResource_StyleGuide = 21,
    eMetaResource_StyleGuideRef = 22,
    eMetaResource_Z4EffectBinary = 23,
    eMetaResource_Z4Texture = 24,
    eMetaResource_VoiceData = 25,
    eMetaResource_WalkBoxes = 26,
};

class MetaTypeRegistration {
public:
    using Getter = MetaClassDescription* (*)();

    // Links itself into the list, sorted by step. Before main only.
    MetaTypeRegistration(int32_t step, Getter getter);
    MetaTypeRegistration(const MetaTypeRegistration&) = delete;
    MetaTypeRegistration& operator=(const MetaTypeRegistration&) = delete;

    static const MetaTypeRegistration* GetFirst();

    int32_t mStep;
    Getter mpGetter;
    MetaTypeRegistration* mpNext = nullptr;
};

#define META_REGISTRATION_CONCAT2(a, b) a##b
#define META_REGISTRATION_CONCAT(a, b) META_REGISTRATION_CONCAT2(a, b)

// At global scope of a .cpp, one line per type.
#define META_REGISTER_AT_STARTUP(step, ...)                                                            \
    static const MetaTypeRegistration META_REGISTRATION_CONCAT(sStartupRegistration, __LINE__)( \
        (step), &MetaClassDescriptionStore<__VA_ARGS__>::Get)

namespace Meta {

// The operation groups of the built-in types, then every start-up type in
// step order. Called by engine start-up once per start, before any worker
// thread exists; after Meta::Shutdown it registers everything again.
void RegisterMetaTypes();

} // namespace Meta
