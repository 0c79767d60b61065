/*
 * Holds the type-independent half of loading a keyframed value, plus the explicit instantiations
 * of the template. A load first asks whether the direct read may run; if so, the template's
 * ReadFast takes the header, the bounds and a checked key count from here, then derives each key's
 * reciprocal as its successor arrives. The stream's position is the shared state, so these helpers
 * must be called in stored order.
 */
#include "anim/KeyframedValue.h"

#include "anim/ChoreDescriptions.h"
#include "anim/PhonemeTable.h"
#include "core/Console.h"
#include "core/ShownPath.h"
#include "dialog/Dlg.h"
#include "render/D3DMeshDescriptions.h"
#include "render/Font.h"
#include "render/Z4TextureDescriptions.h"
#include "sound/SoundData.h"
#include "meta/SerializedVersionInfo.h"

bool KeyframedDetail::CanReadFast(MetaClassDescription& type, MetaStream& stream)
{
    if (stream.GetMode() != eMetaStream_Read)
        return false;
    if (stream.IsVersionCurrent())
        return true;
    const MetaStream::ClassEntry* entry = stream.FindVersionEntry(type);
    SerializedVersionInfo* info = type.GetSerializedVersionInfo();
    // A type missing from the stream's entries, or one without version information, counts as a
    // mismatch and goes to the general serializer.
    return entry != nullptr && info != nullptr && entry->mVersionCrc == info->mVersionCrc;
}

void KeyframedDetail::SkipBlockSize(MetaStream& stream)
{
    // Nothing is consumed in this case, so callers need no check of their own.
    if (!stream.ReadsMemberBlocks())
        return;
    uint32_t size = 0;
    stream.ReadBytes(&size, 4);
}

void KeyframedDetail::ReadHeader(MetaStream& stream, Symbol& name, uint32_t& flags)
{
    Meta::SerializeObject(&name, MetaClassDescriptionStore<Symbol>::Get(), stream);
    stream.ReadBytes(&flags, 4);
}

bool KeyframedDetail::KeysFit(MetaStream& stream, uint32_t count, uint32_t minKeySize, MetaClassDescription& type)
{
    // The first test keeps the later cast to int from going negative, and the 64-bit product
    // cannot wrap. With 13-byte keys and 100 bytes left, 7 keys (91) pass and 8 (104) fail. This
    // runs before ReadFast allocates for the count.
    if (count <= uint32_t(INT32_MAX) && int64_t(count) * minKeySize <= stream.BytesLeft())
        return true;
    ConsoleLog(0) << "(\"" << ShownPath(stream.GetFileName()) << "\") " << type.GetCleanTypeName() << ": " << count
                  << " keys do not fit in the bytes left\n";
    stream.SetFailed();
    return false;
}

int KeyframedDetail::ReadKeyCount(MetaStream& stream, uint32_t minKeySize, MetaClassDescription& type)
{
    uint32_t count = 0;
    if (stream.ReadBytes(&count, 4) != 4)
        return -1;
    return KeysFit(stream, count, minKeySize, type) ? static_cast<int>(count) : -1;
}

float KeyframedDetail::Reciprocal(float gap)
{
    // A gap of 0.25 gives 4. Keys at equal times, or out of order, give 0 instead of a division by
    // zero or a negative factor.
    return gap > 0.0001f ? 1.0f / gap : 0.0f;
}

MetaEnumDescription* KeyframedDetail::TangentModeNames()
{
    // Linked from the highest value down, as the description lists them.
    static MetaEnumDescription sNames[5];
    static const char* const kNames[5] = {"eTangentFlat", "eTangentSmooth", "eTangentKnot", "eTangentStepped",
                                          "eTangentUnknown"};
    // Entry i gets the value 4 - i, so eTangentFlat is 4 and eTangentUnknown, which ends the list,
    // is 0.
    for (int i = 0; i < 5; ++i)
        sNames[i] = {kNames[i], 0, 4 - i, i + 1 < 5 ? &sNames[i + 1] : nullptr};
    return sNames;
}

// Adds nothing to streams. Abstract, so nothing is made through it; it only
// leads to the whole value.
META_DEFINE_BUILDER(KeyframedValueInterface)
{
    static MetaClassDescription::FunctionTable sTable = {nullptr, nullptr, nullptr,
                                                         nullptr, nullptr, &KeyframedValueCastToConcrete};
    description.mpVTable = &sTable;
}

// Explicit instantiation compiles every member of the template for each listed type.
template class KeyframedValue<bool>;
template class KeyframedValue<int>;
template class KeyframedValue<float>;
template class KeyframedValue<Color>;
template class KeyframedValue<Vector3>;
template class KeyframedValue<Polar>;
template class KeyframedValue<Quaternion>;
template class KeyframedValue<Transform>;
template class KeyframedValue<AnimOrChore>;
template class KeyframedValue<String>;
template class KeyframedValue<ScriptEnum>;
template class KeyframedValue<PhonemeKey>;
template class KeyframedValue<Handle<Chore>>;
template class KeyframedValue<Handle<D3DMesh>>;
template class KeyframedValue<Handle<Dlg>>;
template class KeyframedValue<Handle<Font>>;
template class KeyframedValue<Handle<PhonemeTable>>;
template class KeyframedValue<Handle<SoundData>>;
template class KeyframedValue<Handle<PropertySet>>;
template class KeyframedValue<Handle<Z4Texture>>;
template class KeyframedValue<Z4PositionSample>;
template class KeyframedValue<Z4NormalSample>;
