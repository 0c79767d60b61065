// The stored form of keyframed values, read through the fast reader (or the
// general serializer when the class entry differs), then evaluated at the
// key times and between them. The first byte picks the value type (bits 0 to
// 2; bit 4 for the types that switch between keys, with bit 6 for the mesh,
// dialog, font, phoneme table and sound handles; bit 5 for the vertex
// samples), bit 3 of it a class entry of another version; the rest is the
// stream body. With bit 7 set the second byte picks one of the compressed
// and single kinds instead (compressed key streams, compressed vertex keys,
// compressed key lists and single values of every value type), read
// through their load with a key block of the input's size.
#include "FuzzSupport.h"

#include "anim/ChoreDescriptions.h"
#include "anim/CompressedKeyStreams.h"
#include "anim/CompressedKeys.h"
#include "anim/CompressedVertexKeys.h"
#include "anim/KeyframedValue.h"
#include "anim/PhonemeTable.h"
#include "anim/SingleValue.h"
#include "dialog/Dlg.h"
#include "render/D3DMeshDescriptions.h"
#include "render/Font.h"
#include "render/Z4TextureDescriptions.h"
#include "sound/SoundData.h"

#include <cmath>
#include <vector>

namespace {

// Turns the first byte into a choice of value type and loader, serializes the remaining bytes into
// that value and evaluates it at fixed times. The selector's bits are tested in a set order: 7,
// then 5, then 4 together with 6, then 4 alone, then the plain types, so an earlier test hides the
// later ones. Keyframed types go through LoadAndEvaluate, which also evaluates around the stored
// key times. Bit 7 leads to LoadCompressedKind, which takes a second byte and ends in
// LoadCompressed with a scratch block.
template <class T>
void LoadAndEvaluate(const uint8_t* data, size_t size, bool otherVersion)
{
    KeyframedValue<T> value;
    MetaClassDescription* type = value.GetMetaClassDescription();
    MetaStream::ClassEntry entry{type->mHash, 0};
    MetaStream stream;
    // The last argument is the entry count: with 0 the stream gets no class entry, with 1 it gets
    // this type's hash paired with 0.
    stream.OpenMemory("fuzz.anm", data, static_cast<int>(size), &entry, otherVersion ? 1 : 0);
    AnimationValueLoadContext context(stream);
    static_cast<AnimationValueInterfaceBase&>(value).Serialize(context);
    ComputedValueData<T> record;
    const int n = value.GetNumKeys();
    // These times are tried whatever the key count, so a value that loaded no keys is evaluated
    // too.
    for (float t : {-1.0f, 0.0f, 0.5f, 1.0f, 1e6f})
        value.ComputeValue(&record, t, 1.0f);
    // The cap bounds the work for one input: of 1000 keys only samples 0 to 63 are revisited.
    for (int i = 0; i < n && i < 64; ++i) {
        float time = value.mSamples.GetData()[i].mTime;
        value.ComputeValue(&record, time, 1.0f);
        // For a time below 1e30, nextafter gives the next float above it, about 1.00000012 for
        // 1.0, so this lands just past the key.
        value.ComputeValue(&record, std::nextafter(time, 1e30f), 1.0f);
    }
}

// Loads the value through its load slot and evaluates it forward, back and
// forward again.
template <class V, class T>
void LoadCompressed(const uint8_t* data, size_t size)
{
    // The four extra bytes keep the block from being empty when the body is. It is declared before
    // the value and so outlives it, which keeps any key data placed in the block valid during
    // evaluation.
    std::vector<uint8_t> block(size + 4);
    MetaStream stream;
    stream.OpenMemory("fuzz.anm", data, static_cast<int>(size), nullptr, 0);
    AnimationValueLoadContext context(stream, block.data(), static_cast<uint32_t>(block.size()));
    V value;
    static_cast<AnimationValueInterfaceBase&>(value).Serialize(context);
    ComputedValueData<T> record;
    // The order matters: time climbs to 3, drops to 0.1, jumps to 1e6 and falls to -5, so a value
    // that remembers its last position must move both ways.
    for (float t : {-1.0f, 0.0f, 0.02f, 0.25f, 0.5f, 1.0f, 3.0f, 0.1f, 1e6f, -5.0f})
        value.ComputeValue(&record, t, 1.0f);
}

// Both forms take the same value type, so one case of the switch below covers the single value and
// the key list.
template <class T>
void LoadListAndSingle(bool single, const uint8_t* data, size_t size)
{
    if (single)
        LoadCompressed<SingleValue<T>, T>(data, size);
    else
        LoadCompressed<CompressedKeys<T>, T>(data, size);
}

// The low seven bits pick the case and the top bit the single form: 0x0A loads
// CompressedKeys<float>, 0x8A loads SingleValue<float>.
void LoadCompressedKind(uint8_t kind, const uint8_t* data, size_t size)
{
    const bool single = (kind & 0x80) != 0;
    switch (kind & 0x7F) {
    // Cases 0 to 7 name one class each and ignore the single flag, so 0x00 and 0x80 load the same
    // type.
    case 0: LoadCompressed<CompressedVector3Keys2, Vector3>(data, size); break;
    case 1: LoadCompressed<CompressedQuaternionKeys2, Quaternion>(data, size); break;
    case 2: LoadCompressed<CompressedTransformKeys, Transform>(data, size); break;
    case 3: LoadCompressed<CompressedPhonemeKeys, PhonemeKey>(data, size); break;
    case 4: LoadCompressed<CompressedVertexPositionKeys, Z4PositionSample>(data, size); break;
    case 5: LoadCompressed<CompressedVertexNormalKeys, Z4NormalSample>(data, size); break;
    case 6: LoadCompressed<SingleVector3Value, Vector3>(data, size); break;
    case 7: LoadCompressed<SingleQuaternionValue, Quaternion>(data, size); break;
    case 8: LoadListAndSingle<bool>(single, data, size); break;
    case 9: LoadListAndSingle<int>(single, data, size); break;
    case 10: LoadListAndSingle<float>(single, data, size); break;
    case 11: LoadListAndSingle<Color>(single, data, size); break;
    case 12: LoadListAndSingle<Vector3>(single, data, size); break;
    case 13: LoadListAndSingle<Quaternion>(single, data, size); break;
    case 14: LoadListAndSingle<Polar>(single, data, size); break;
    case 15: LoadListAndSingle<Transform>(single, data, size); break;
    case 16: LoadListAndSingle<String>(single, data, size); break;
    case 17: LoadListAndSingle<ScriptEnum>(single, data, size); break;
    case 18: LoadListAndSingle<PhonemeKey>(single, data, size); break;
    case 19: LoadListAndSingle<AnimOrChore>(single, data, size); break;
    case 20: LoadListAndSingle<Handle<D3DMesh>>(single, data, size); break;
    case 21: LoadListAndSingle<Handle<Dlg>>(single, data, size); break;
    case 22: LoadListAndSingle<Handle<Font>>(single, data, size); break;
    case 23: LoadListAndSingle<Handle<PhonemeTable>>(single, data, size); break;
    case 24: LoadListAndSingle<Handle<PropertySet>>(single, data, size); break;
    case 25: LoadListAndSingle<Handle<SoundData>>(single, data, size); break;
    case 26: LoadListAndSingle<Handle<Z4Texture>>(single, data, size); break;
    case 27: LoadListAndSingle<Z4PositionSample>(single, data, size); break;
    // Kinds 28 to 127 all end here, so no kind byte is turned away.
    default: LoadListAndSingle<Z4NormalSample>(single, data, size); break;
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
    // Only the keyframed types use this flag; the path for bit 7 returns without looking at it.
    const bool otherVersion = (selector & 0x8) != 0;
    ++data;
    --size;
    if ((selector & 0x80) != 0) {
        // A selector with nothing after it has no kind byte to read. A kind byte alone is enough,
        // and gives an empty body.
        if (size >= 1)
            LoadCompressedKind(data[0], data + 1, size - 1);
        return 0;
    }
    // Bit 5 wins over bits 4 and 6, and bit 0 then picks the sample type: 0x31 reads normals
    // although bit 4 is set.
    if ((selector & 0x20) != 0) {
        if ((selector & 0x1) != 0)
            LoadAndEvaluate<Z4NormalSample>(data, size, otherVersion);
        else
            LoadAndEvaluate<Z4PositionSample>(data, size, otherVersion);
        return 0;
    }
    // Both bits must be set, hence the comparison with the whole mask. This has to come before the
    // test of bit 4 alone, which would take these selectors too: 0x52 reads a font handle, 0x12 a
    // PhonemeKey.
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
    // Bit 6 without bit 4 changes nothing here: 0x42 reads a float just as 0x02 does.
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
