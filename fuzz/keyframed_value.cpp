// The stored form of keyframed values, read through the fast reader (or the
// general serializer when the class entry differs), then evaluated at the
// key times and between them. The first byte picks the value type (bits 0 to
// 2; bit 4 for the types that switch between keys, with bit 6 for the mesh,
// dialog, font, phoneme table and sound handles; bit 5 for the vertex
// samples), bit 3 of it a class entry of another version; the rest is the
// stream body.
#include "FuzzSupport.h"

#include "anim/ChoreDescriptions.h"
#include "anim/KeyframedValue.h"
#include "anim/PhonemeTable.h"
#include "dialog/Dlg.h"
#include "render/D3DMeshDescriptions.h"
#include "render/Font.h"
#include "render/Z4TextureDescriptions.h"
#include "sound/SoundData.h"

#include <cmath>

namespace {

template <class T>
void LoadAndEvaluate(const uint8_t* data, size_t size, bool otherVersion)
{
    KeyframedValue<T> value;
    MetaClassDescription* type = value.GetMetaClassDescription();
    MetaStream::ClassEntry entry{type->mHash, 0};
    MetaStream stream;
    stream.OpenMemory("fuzz.anm", data, static_cast<int>(size), &entry, otherVersion ? 1 : 0);
    static_cast<AnimationValueInterfaceBase&>(value).Serialize(stream);
    ComputedValueData<T> record;
    const int n = value.GetNumKeys();
    for (float t : {-1.0f, 0.0f, 0.5f, 1.0f, 1e6f})
        value.ComputeValue(&record, t, 1.0f);
    for (int i = 0; i < n && i < 64; ++i) {
        float time = value.mSamples.GetData()[i].mTime;
        value.ComputeValue(&record, time, 1.0f);
        value.ComputeValue(&record, std::nextafter(time, 1e30f), 1.0f);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::RegisterTypes();
    Fuzz::QuietConsole();
    if (size < 1)
        return 0;
    const uint8_t selector = data[0];
    const bool otherVersion = (selector & 0x8) != 0;
    ++data;
    --size;
    if ((selector & 0x20) != 0) {
        if ((selector & 0x1) != 0)
            LoadAndEvaluate<Z4NormalSample>(data, size, otherVersion);
        else
            LoadAndEvaluate<Z4PositionSample>(data, size, otherVersion);
        return 0;
    }
    if ((selector & 0x50) == 0x50) {
        switch (selector & 0x7) {
        case 0: LoadAndEvaluate<Handle<D3DMesh>>(data, size, otherVersion); break;
        case 1: LoadAndEvaluate<Handle<Dlg>>(data, size, otherVersion); break;
        case 2: LoadAndEvaluate<Handle<Font>>(data, size, otherVersion); break;
        case 3: LoadAndEvaluate<Handle<PhonemeTable>>(data, size, otherVersion); break;
        default: LoadAndEvaluate<Handle<SoundData>>(data, size, otherVersion); break;
        }
        return 0;
    }
    if ((selector & 0x10) != 0) {
        switch (selector & 0x7) {
        case 0: LoadAndEvaluate<String>(data, size, otherVersion); break;
        case 1: LoadAndEvaluate<ScriptEnum>(data, size, otherVersion); break;
        case 2: LoadAndEvaluate<PhonemeKey>(data, size, otherVersion); break;
        case 3: LoadAndEvaluate<Handle<Chore>>(data, size, otherVersion); break;
        case 4: LoadAndEvaluate<Handle<Z4Texture>>(data, size, otherVersion); break;
        case 5: LoadAndEvaluate<Handle<PropertySet>>(data, size, otherVersion); break;
        default: LoadAndEvaluate<AnimOrChore>(data, size, otherVersion); break;
        }
        return 0;
    }
    switch (selector & 0x7) {
    case 0: LoadAndEvaluate<bool>(data, size, otherVersion); break;
    case 1: LoadAndEvaluate<int>(data, size, otherVersion); break;
    case 2: LoadAndEvaluate<float>(data, size, otherVersion); break;
    case 3: LoadAndEvaluate<Color>(data, size, otherVersion); break;
    case 4: LoadAndEvaluate<Vector3>(data, size, otherVersion); break;
    case 5: LoadAndEvaluate<Polar>(data, size, otherVersion); break;
    case 6: LoadAndEvaluate<Quaternion>(data, size, otherVersion); break;
    default: LoadAndEvaluate<Transform>(data, size, otherVersion); break;
    }
    return 0;
}
