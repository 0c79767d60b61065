// Texture test support: "d3dtx" bodies written by hand from the byte layout
// around DDS images that ImageMagick made (fixtures/textures, with the script
// that made them and its own decode of each).
#pragma once

#include "support/ResourceBytes.h"

#include "core/Blowfish.h"
#include "meta/PropertySet.h"
#include "render/Z4TextureDescriptions.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace TextureBytes {

using ResourceBytes::Bytes;
using ResourceBytes::Writer;

inline Bytes FixtureBytes(const std::string& name)
{
    std::ifstream in(std::string(ENGINE_RENDER_FIXTURES) + "/textures/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The types whose data a texture body holds.
inline std::vector<MetaClassDescription*> TextureTypes()
{
    return {
        MetaClassDescriptionStore<Z4Texture>::Get(),
        MetaClassDescriptionStore<Z4SamplerStateBlock>::Get(),
        MetaClassDescriptionStore<ToolProps>::Get(),
        MetaClassDescriptionStore<Flags>::Get(),
        MetaClassDescriptionStore<Vector2>::Get(),
        MetaClassDescriptionStore<PropertySet>::Get(),
    };
}

inline std::vector<MetaStream::ClassEntry> TextureEntries()
{
    std::vector<MetaStream::ClassEntry> entries;
    for (MetaClassDescription* type : TextureTypes()) {
        SerializedVersionInfo* info = type->GetSerializedVersionInfo();
        entries.push_back({type->mHash, info != nullptr ? info->mVersionCrc : 0});
    }
    return entries;
}

struct Members {
    std::string mName = "wall.d3dtx";
    bool mbHasTextureData = true;
    uint32_t mLevels = 3;
    uint32_t mFormat = 0;
    uint32_t mWidth = 16;
    uint32_t mHeight = 8;
    uint32_t mDataFormats = 0x1;
    int32_t mTplSize = 0;
    bool mbEncrypted = false;
    float mDetailBrightness = 0.0f;
    bool mbToolProps = false;
    int32_t mType = 0;
};

// Members 1-29 in their stored forms: plain values bare, the rest in blocks.
inline void PutMembers(Writer& w, const Members& m)
{
    w.Block([](Writer& b) { b.U32(0x111); });          // mSamplerState: U 1, V 1, filtering
    w.Block([&](Writer& b) { b.Text(m.mName); });      // mName
    w.Block([](Writer& b) { b.Text("wall.tga"); });    // mImportName
    w.Bool(m.mbToolProps);                             // mToolProps: "1" is followed by a property set
    w.Bool(m.mbHasTextureData).Bool(m.mLevels > 1);    // mbHasTextureData, mbIsMipMapped
    w.U32(m.mLevels).U32(m.mFormat);                   // mNumMipLevels, mD3DFormat
    w.U32(m.mWidth).U32(m.mHeight);                    // mWidth, mHeight
    w.U32(0);                                          // mFlags
    w.U32(0).U32(0).Bool(false);                       // Wii width, height, uncompressed
    w.I32(m.mType);                                    // mType
    w.U32(m.mDataFormats);                             // mTextureDataFormats
    w.I32(m.mTplSize).I32(0).I32(0);                   // TPL texture, TPL alpha, JPEG sizes
    w.I32(2).I32(2).I32(0).I32(0);                     // alpha, exact alpha, colour, Wii format
    w.Bool(false).Bool(m.mbEncrypted);                 // mbAlphaHDR, mbEncrypted
    w.F32(m.mDetailBrightness);                        // mDetailMapBrightness
    w.U32(1);                                          // mNormalMapFmt
    w.Floats({0.0f, 0.0f, 1.0f, 1.0f});                // mUVOffset, mUVScale
}

// A body: the members, then the DDS image behind its byte count.
inline Bytes TextureBody(const Members& m, const Bytes& dds, const std::function<void(Writer&)>& after = {})
{
    Writer w;
    PutMembers(w, m);
    if (m.mbHasTextureData) {
        w.U32(uint32_t(dds.size()));
        Bytes stored = dds;
        if (m.mbEncrypted) {
            Blowfish cipher;
            cipher.InitWithBuiltInKey();
            cipher.Encrypt(stored.data(), uint32_t(std::min<size_t>(2048, stored.size() - stored.size() % 8)));
        }
        Bytes body = w.Get();
        body.insert(body.end(), stored.begin(), stored.end());
        if (after) {
            Writer tail;
            after(tail);
            body.insert(body.end(), tail.Get().begin(), tail.Get().end());
        }
        return body;
    }
    if (after)
        after(w);
    return w.Get();
}

struct ImageFixture {
    const char* mName;
    uint32_t mFormat;
};

inline const ImageFixture kFixtures[] = {
    {"dxt1", Gfx::eFormatDXT1},
    {"dxt5", Gfx::eFormatDXT5},
    {"a8r8g8b8", Gfx::eFormatA8R8G8B8},
};

// ImageMagick's decode of level 0 as B, G, R, A.
inline Bytes ReferenceBgra(const char* name)
{
    Bytes rgba = FixtureBytes(std::string(name) + ".rgba");
    for (size_t i = 0; i + 3 < rgba.size(); i += 4)
        std::swap(rgba[i], rgba[i + 2]);
    return rgba;
}

} // namespace TextureBytes
