// Texture readers: the first byte picks what the rest is. Kind 0 a "d3dtx"
// body (with the running program's class table, so the reader gets past the
// version checks), written again; kind 1 a DDS image, every level decoded,
// then converted to DXT1 and written as DDS again.
#include "FuzzSupport.h"

#include "meta/MetaStream.h"
#include "meta/ObjCacheMgr.h"
#include "meta/PropertySet.h"
#include "meta/SerializedVersionInfo.h"
#include "platform/gfx/GfxDevice.h"
#include "render/TextureImage.h"
#include "render/Z4TextureDescriptions.h"

#include <vector>

namespace {

// Pairs each type's hash with its version CRC. The table is built on the first call and kept for
// the whole run, so the pointer and count handed to OpenMemory stay valid.
const std::vector<MetaStream::ClassEntry>& Entries()
{
    static const std::vector<MetaStream::ClassEntry> sEntries = [] {
        std::vector<MetaStream::ClassEntry> entries;
        for (MetaClassDescription* type :
             {MetaClassDescriptionStore<Z4Texture>::Get(), MetaClassDescriptionStore<Z4SamplerStateBlock>::Get(),
              MetaClassDescriptionStore<ToolProps>::Get(), MetaClassDescriptionStore<Flags>::Get(),
              MetaClassDescriptionStore<Vector2>::Get(), MetaClassDescriptionStore<PropertySet>::Get()}) {
            // A type without version info still gets an entry, with 0 as its CRC.
            SerializedVersionInfo* info = type->GetSerializedVersionInfo();
            entries.push_back({type->mHash, info != nullptr ? info->mVersionCrc : 0});
        }
        return entries;
    }();
    return sEntries;
}

// Takes a bare body: the class table comes from Entries() and not from the input. Neither result
// is checked, so a texture whose read failed is written as well.
void ReadTexture(const uint8_t* data, size_t size)
{
    MetaClassDescription* type = MetaClassDescriptionStore<Z4Texture>::Get();
    Z4Texture texture;
    MetaStream in;
    in.OpenMemory("fuzz.d3dtx", data, static_cast<int>(size), Entries().data(), static_cast<int>(Entries().size()));
    Meta::PerformOperation(&texture, type, nullptr, eMetaOpSerialize, &in);
    MetaStream out;
    out.OpenMemory("fuzz.d3dtx", eMetaStream_Write);
    Meta::PerformOperation(&texture, type, nullptr, eMetaOpSerialize, &out);
}

void ReadImage(const uint8_t* data, size_t size)
{
    TextureImage image;
    String error;
    if (!TextureImageDds::Read(data, size, image, error))
        return;
    // One buffer serves every level in turn. The decoded pixels are not looked at; the decoding
    // itself is what is exercised.
    std::vector<uint8_t> bgra;
    for (uint32_t level = 0; level < image.GetLevelCount(); ++level)
        TextureImageConvert::DecodeLevel(image, level, bgra);
    // The source image is left apart from the converted one, and nothing is written when the
    // conversion is refused.
    TextureImage converted;
    if (TextureImageConvert::ConvertImage(image, Gfx::eFormatDXT1, converted))
        TextureImageDds::Write(converted);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::RegisterTypes();
    Fuzz::QuietConsole();
    static ObjCacheMgr* sCache = new ObjCacheMgr();
    (void)sCache;
    // Must come before data[0] is read. One byte alone is enough to go on, and gives the chosen
    // reader an empty body.
    if (size == 0)
        return 0;
    // Only the lowest bit counts: a first byte of 4 goes to ReadTexture, 7 to ReadImage.
    if (data[0] % 2 == 0)
        ReadTexture(data + 1, size - 1);
    else
        ReadImage(data + 1, size - 1);
    return 0;
}
