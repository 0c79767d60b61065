// Scene files made by hand from the byte layout: the stored settings, the
// referenced scenes by name, then the agent list, each entry its name and
// its scene property set. For the scene tests and the demo's scene file.
#pragma once

#include "meta/MetaStreamFixtures.h"

#include "meta/PropertySet.h"
#include "meta/SerializedVersionInfo.h"
#include "scene/SceneDescriptions.h"

#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace SceneFixture {

using MetaStreamFixture::Bytes;
namespace MSF = MetaStreamFixture;

// One key of an agent's scene property set.
struct Key {
    std::string mName;
    // The clean type name: "Vector3", "bool", "float".
    std::string mType;
    Bytes mValue;
};

struct AgentBytes {
    std::string mName;
    std::vector<std::string> mParents;
    std::vector<Key> mKeys;
    uint32_t mFlags = 0x8000;
};

struct SceneBytes {
    bool mbHidden = false;
    std::string mName;
    std::vector<std::string> mReferences;
    bool mbAfterEffect = false;
    std::array<float, 4> mGlow = {0.0f, 0.0f, 0.0f, 1.0f};
    bool mb2DShadow = false;
    // Size, contour intensity, background intensity, min z, max z.
    std::array<float, 5> m2DShadow = {};
    bool mbFXColor = false;
    std::array<float, 4> mFXColor = {0.0f, 0.0f, 0.0f, 1.0f};
    float mFXColorOpacity = 0.0f;
    bool mbFXLevels = false;
    // Black, white, intensity.
    std::array<float, 3> mFXLevels = {};
    std::vector<AgentBytes> mAgents;
    std::optional<uint32_t> mCountOverride;
};

inline void PutBool(Bytes& out, bool value)
{
    out.push_back(value ? '1' : '0');
}

inline void PutFloat(Bytes& out, float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    MSF::PutU32(out, bits);
}

inline Bytes FloatBytes(std::initializer_list<float> values)
{
    Bytes out;
    for (float value : values)
        PutFloat(out, value);
    return out;
}

// A u32 size counting itself, then the content.
inline void PutBlock(Bytes& out, const Bytes& content)
{
    MSF::PutU32(out, static_cast<uint32_t>(4 + content.size()));
    MSF::PutBytes(out, content);
}

inline Bytes TextBytes(const std::string& text)
{
    Bytes out;
    MSF::PutText(out, text);
    return out;
}

// A symbol: its 64-bit CRC, then an empty debug text.
inline void PutSymbol(Bytes& out, const std::string& text)
{
    MSF::PutU64(out, Symbol(text.c_str()).mCrc64);
    MSF::PutU32(out, 0);
}

// The property set form: version 1, flags, parents in a block, the key
// groups in a block (one group per type, in first-use order).
inline Bytes PropsBytes(const AgentBytes& agent)
{
    Bytes out;
    MSF::PutU32(out, 1);
    MSF::PutU32(out, agent.mFlags);
    Bytes parents;
    MSF::PutU32(parents, static_cast<uint32_t>(agent.mParents.size()));
    for (const std::string& parent : agent.mParents)
        MSF::PutText(parents, parent);
    PutBlock(out, parents);
    std::vector<std::string> types;
    for (const Key& key : agent.mKeys) {
        if (std::find(types.begin(), types.end(), key.mType) == types.end())
            types.push_back(key.mType);
    }
    Bytes groups;
    MSF::PutU32(groups, static_cast<uint32_t>(types.size()));
    for (const std::string& type : types) {
        PutSymbol(groups, type);
        uint32_t count = 0;
        for (const Key& key : agent.mKeys)
            count += key.mType == type ? 1 : 0;
        MSF::PutU32(groups, count);
        for (const Key& key : agent.mKeys) {
            if (key.mType != type)
                continue;
            PutSymbol(groups, key.mName);
            MSF::PutBytes(groups, key.mValue);
        }
    }
    PutBlock(out, groups);
    return out;
}

inline Bytes SceneBody(const SceneBytes& scene)
{
    Bytes out;
    PutBool(out, scene.mbHidden);
    PutBlock(out, TextBytes(scene.mName));
    Bytes references;
    MSF::PutU32(references, static_cast<uint32_t>(scene.mReferences.size()));
    for (const std::string& name : scene.mReferences)
        MSF::PutText(references, name);
    PutBlock(out, references);
    PutBool(out, scene.mbAfterEffect);
    for (float value : scene.mGlow)
        PutFloat(out, value);
    PutBool(out, scene.mb2DShadow);
    for (float value : scene.m2DShadow)
        PutFloat(out, value);
    PutBool(out, scene.mbFXColor);
    for (float value : scene.mFXColor)
        PutFloat(out, value);
    PutFloat(out, scene.mFXColorOpacity);
    PutBool(out, scene.mbFXLevels);
    for (float value : scene.mFXLevels)
        PutFloat(out, value);
    Bytes agents;
    MSF::PutU32(agents, scene.mCountOverride.value_or(static_cast<uint32_t>(scene.mAgents.size())));
    for (const AgentBytes& agent : scene.mAgents) {
        PutBlock(agents, TextBytes(agent.mName));
        PutBlock(agents, PropsBytes(agent));
    }
    PutBlock(out, agents);
    return out;
}

template <class T>
MSF::Entry ClassEntry(const char* name)
{
    MetaClassDescription* type = MetaClassDescriptionStore<T>::Get();
    return {name, type->mHash, type->GetSerializedVersionInfo()->mVersionCrc};
}

inline Bytes SceneFile(const SceneBytes& scene)
{
    return MSF::File(MSF::kMBIN,
                     {ClassEntry<Scene>("class Scene"), ClassEntry<Scene::AgentInfo>("struct Scene::AgentInfo"),
                      ClassEntry<PropertySet>("class PropertySet")},
                     SceneBody(scene));
}

// An agent at a start position.
inline AgentBytes Entry(const std::string& name, std::array<float, 3> position)
{
    return {name, {}, {{"Scene: Start Position", "Vector3", FloatBytes({position[0], position[1], position[2]})}}};
}

// An agent whose scene property set says it is transient.
inline AgentBytes TransientEntry(const std::string& name)
{
    return {name, {}, {{"Scene: Transient", "bool", Bytes{'1'}}}};
}

} // namespace SceneFixture
