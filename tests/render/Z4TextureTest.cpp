// The texture resource: "d3dtx" bodies written by hand from the byte layout
// around DDS images that ImageMagick made (fixtures/textures, with the
// script that made them and its own decode of each), read, decoded, written
// back and read again; images that do not fit their texture's members; the
// payloads and nested textures behind the image; conversions.
#include "TextureBytes.h"

#include "support/ConsoleCapture.h"
#include "support/SeedFile.h"

#include "core/Blowfish.h"
#include "meta/HandleObjectInfo.h"
#include "meta/PropertySet.h"
#include "render/RenderDevice.h"
#include "render/TextureImage.h"
#include "render/Z4TextureDescriptions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using ResourceBytes::Bytes;
using ResourceBytes::Writer;
using namespace TextureBytes;

namespace {

// Checks how Z4Texture reads, writes and changes pixels, against bytes the tests build themselves.
// Most tests fill a Members, let TextureBody or PutMembers turn it into a body, load that with
// ResourceBytes::Read and compare the texture with the same inputs. The flags in mDataFormats say
// what follows the image, and a lambda writes it, so the two must agree in content and order.
// Later tests skip the body and make textures with MakeTexture, with Create calls or by setting
// mPixels. Each test uses its own textures; RenderDevice::mBumpMapFormat, a global that one test
// changes, is put back there.
class Z4TextureTest : public ResourceBytes::Fixture {};

// The comparison with the reference is exact, for the block-compressed formats too. A decoder that
// rounds its interpolated colours differently by one step fails here.
TEST_F(Z4TextureTest, ImageMagickImagesLoadAndDecodeAsImageMagickDecodesThem)
{
    for (const ImageFixture& f : kFixtures) {
        SCOPED_TRACE(f.mName);
        Members m;
        m.mFormat = f.mFormat;
        Z4Texture texture;
        ASSERT_TRUE(ResourceBytes::Read(texture, TextureBody(m, FixtureBytes(std::string(f.mName) + ".dds")),
                                        TextureEntries()));
        EXPECT_STREQ(texture.mName.c_str(), "wall.d3dtx");
        EXPECT_TRUE(texture.mbHasTextureData);
        // The fixtures are 16 x 8 with a short chain: 16 x 8, 8 x 4 and 4 x 2. It does not go down
        // to 1 x 1.
        EXPECT_EQ(texture.GetLevelCount(), 3u);
        EXPECT_EQ(texture.mLoadedWidth, 16u);
        const TextureImage& image = texture.GetImage();
        // Checked before decoding, so that a wrongly recognised format is reported as such and not
        // as a long list of differing texels.
        ASSERT_EQ(image.mFormat, f.mFormat);
        std::vector<uint8_t> bgra;
        ASSERT_TRUE(TextureImageConvert::DecodeLevel(image, 0, bgra));
        EXPECT_EQ(bgra, ReferenceBgra(f.mName));
        // A loaded texture counts its levels' bytes as device memory.
        EXPECT_EQ(uint64_t(texture.GetMemorySize()), image.GetByteCount());
    }
}

TEST_F(Z4TextureTest, WrittenBackTheyReadBackEqualAlsoEnciphered)
{
    for (const ImageFixture& f : kFixtures) {
        // Both runs use the same image, so a failure in the enciphered run alone points at the
        // cipher step and not at the DDS writer.
        for (bool encrypted : {false, true}) {
            SCOPED_TRACE(std::string(f.mName) + (encrypted ? " enciphered" : " plain"));
            Members m;
            m.mFormat = f.mFormat;
            m.mbEncrypted = encrypted;
            const Bytes dds = FixtureBytes(std::string(f.mName) + ".dds");
            const Bytes body = TextureBody(m, dds);
            Z4Texture first;
            ASSERT_TRUE(ResourceBytes::Read(first, body, TextureEntries()));
            ASSERT_FALSE(first.GetImage().IsEmpty());
            const Bytes written = ResourceBytes::Write(first);
            ASSERT_FALSE(written.empty());
            // The members come back byte for byte; our DDS header is our own,
            // so only its levels are compared.
            Writer members;
            PutMembers(members, m);
            // The three-iterator std::equal below does not check the length of its second range,
            // so this check must come first. The 4 is the image's byte count, stored between the
            // members and the DDS bytes.
            ASSERT_GT(written.size(), members.Get().size() + 4);
            EXPECT_TRUE(std::equal(members.Get().begin(), members.Get().end(), written.begin()));
            // These members ask for nothing behind the image, so whatever follows the members and
            // the count is the DDS file, and it can be cut off from the end.
            const uint32_t n = uint32_t(written.size() - members.Get().size() - 4);
            Bytes stored(written.end() - n, written.end());
            if (encrypted) {
                EXPECT_NE(0, std::memcmp(stored.data(), "DDS ", 4)) << "the prefix is enciphered";
                Blowfish cipher;
                cipher.InitWithBuiltInKey();
                // The cipher covers at most the first 2048 bytes, in whole 8-byte blocks; a
                // remainder stays plain. The DXT5 image has 128 + 128 + 32 + 16 = 304 bytes, a
                // multiple of 8 below the limit, so all of it is enciphered.
                cipher.Decrypt(stored.data(), std::min(2048u, n - n % 8));
            }
            EXPECT_EQ(0, std::memcmp(stored.data(), "DDS ", 4));
            // 128 is the DDS magic (4 bytes) plus its header (124). The four-iterator form also
            // fails if the two have different numbers of level bytes.
            EXPECT_TRUE(std::equal(dds.begin() + 128, dds.end(), stored.begin() + 128, stored.end()));

            Z4Texture second;
            // Reading our own output closes the circle: the header is not compared with the
            // fixture's, so this shows that the reader accepts it.
            ASSERT_TRUE(ResourceBytes::Read(second, written, TextureEntries()));
            EXPECT_EQ(second.GetImage().mLevels, first.GetImage().mLevels);
            EXPECT_EQ(second.mD3DFormat, first.mD3DFormat);
            EXPECT_EQ(second.mbEncrypted, encrypted);
        }
    }
}

// Mended: the members say what the image must be; an image that is not
// that, or shorter than its levels, is refused and the texture loads
// without one. What follows the image is still read.
TEST_F(Z4TextureTest, AnImageThatDoesNotFitItsMembersIsRefusedAndTheRestLoads)
{
    const Bytes dxt5 = FixtureBytes("dxt5.dds");
    Bytes cut = dxt5;
    // The 4 x 2 level of a DXT5 image is one 16-byte block. Taking 8 bytes off leaves half of it,
    // while the header still promises three levels.
    cut.resize(cut.size() - 8);
    Bytes cube = dxt5;
    cube[112] = 0x00;
    cube[113] = 0x02; // caps2: cube map
    Bytes unknown = dxt5;
    // Offset 84 is the four-character code in the header's pixel format. The rest of the header
    // stays valid, so the code alone causes the refusal.
    std::memcpy(&unknown[84], "ABCD", 4);
    struct Case {
        const char* mWhat;
        uint32_t mWidth, mHeight, mLevels, mFormat;
        const Bytes* mpDds;
        const char* mReason;
    };
    // Each case departs from a good 16 x 8 DXT5 body in one respect, so the reason printed can be
    // tied to a single check. The first four change the members and keep the image; the last three
    // do the opposite.
    const Case cases[] = {
        {"wider members", 32, 8, 3, Gfx::eFormatDXT5, &dxt5, "its size does not match"},
        {"taller members", 16, 16, 3, Gfx::eFormatDXT5, &dxt5, "its size does not match"},
        {"another format", 16, 8, 3, Gfx::eFormatDXT1, &dxt5, "its format does not match"},
        {"more levels", 16, 8, 4, Gfx::eFormatDXT5, &dxt5, "its level count does not match"},
        {"short image", 16, 8, 3, Gfx::eFormatDXT5, &cut, "shorter than its levels"},
        {"cube map", 16, 8, 3, Gfx::eFormatDXT5, &cube, "cube and volume"},
        {"unknown format", 16, 8, 3, Gfx::eFormatDXT5, &unknown, "unknown pixel format"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mWhat);
        Members m;
        m.mWidth = c.mWidth;
        m.mHeight = c.mHeight;
        m.mLevels = c.mLevels;
        m.mFormat = c.mFormat;
        m.mDataFormats = 0x1 | 0x800;
        // Pixel data of 1 x 1 behind the image. It can be read correctly only if the reader steps
        // over the whole stored image, even one it refuses.
        const Bytes body = TextureBody(m, *c.mpDds, [](Writer& w) { w.U32(1).U32(1).U32(0xFF102030); });
        ConsoleCaptureBase console;
        Z4Texture texture;
        // A refused image is not a stream error: the read succeeds, and the caller has to look at
        // mbHasTextureData or the image to notice.
        ASSERT_TRUE(ResourceBytes::Read(texture, body, TextureEntries(), "wall.d3dtx"));
        EXPECT_TRUE(texture.GetImage().IsEmpty());
        EXPECT_FALSE(texture.mbHasTextureData);
        EXPECT_EQ(texture.GetMemorySize(), 0);
        EXPECT_EQ(console.Count("Z4Texture::ReadTextureData: \"wall.d3dtx\": DDS image refused: "), 1);
        EXPECT_EQ(console.Count(c.mReason), 1);
        // 0.5 x 1 truncates to column 0 and row 0, the one pixel of the tail.
        EXPECT_EQ(texture.GetPixel(0.5f, 0.5f), 0xFF102030u);
    }
}

// Unlike an image that does not fit, a count larger than the rest of the file makes the whole read
// fail, because the place where the next field starts is no longer known.
TEST_F(Z4TextureTest, CountsBeyondTheFileFailTheStreamWithoutReadingOn)
{
    struct Case {
        const char* mWhat;
        uint32_t mDataFormats;
        int32_t mTplSize;
        std::function<void(Writer&)> mTail;
    };
    // In the last three tails the leading 0 stands where the image count goes, so the reader gets
    // past it to the bad value. The pixel size is chosen to catch a narrow product: 0xFFFFFFFF x
    // 0xFFFFFFFF wraps to 1 in 32 bits and would pass as a single pixel.
    const Case cases[] = {
        {"image count", 0x1, 0, [](Writer& w) { w.U32(0x7FFFFFF0); }},
        {"TPL size", 0x2, 0x7FFFFFF0, [](Writer& w) { w.U32(0); }},
        {"extra data count", 0x200, 0, [](Writer& w) { w.U32(0); w.U32(0xFFFFFFF0); }},
        {"pixel size", 0x800, 0, [](Writer& w) { w.U32(0); w.U32(0xFFFFFFFF).U32(0xFFFFFFFF); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mWhat);
        Members m;
        // Set by hand because PutMembers is called directly here, with the tail supplying the
        // image count itself.
        m.mbHasTextureData = true;
        m.mDataFormats = c.mDataFormats;
        m.mTplSize = c.mTplSize;
        Writer w;
        PutMembers(w, m);
        c.mTail(w);
        ConsoleCaptureBase console;
        Z4Texture texture;
        EXPECT_FALSE(ResourceBytes::Read(texture, w.Get(), TextureEntries(), "wall.d3dtx"));
        EXPECT_TRUE(texture.GetImage().IsEmpty());
        // Exactly one message: the first bad count ends the read, and no later field adds an error
        // of its own.
        EXPECT_EQ(console.Count("runs past the end of the file"), 1);
    }
}

// Payloads, a nested bump map and pixel data behind a texture without an
// image, in the file's order; written back byte for byte.
TEST_F(Z4TextureTest, PayloadsAndNestedTexturesReadInOrderAndWriteBack)
{
    Members m;
    m.mbHasTextureData = false;
    // The order in the file is not the order of the bits: the extra data (0x200) comes before the
    // bump map (0x8) and the detail map (0x10). The lambda below has to follow the file's order.
    m.mDataFormats = 0x2 | 0x200 | 0x8 | 0x10 | 0x800;
    m.mTplSize = 4;
    // This member becomes the key under which the nested detail map is stored in mDetailMaps.
    m.mDetailBrightness = 0.5f;
    Members nested;
    nested.mName = "bump";
    nested.mbHasTextureData = false;
    // With no image and no flags a nested texture ends with its members, so the next payload
    // follows at once.
    nested.mDataFormats = 0;
    nested.mType = Z4Texture::kTypeBumpMap;
    const Bytes body = TextureBody(m, {}, [&](Writer& w) {
        w.U32(0xDDCCBBAA);                                   // TPL texture: 4 bytes
        w.U32(2).U16(0x0201);                                // extra data 1: count 2, bytes
        PutMembers(w, nested);                               // bump map, stored with type 2
        Members detail = nested;
        detail.mName = "detail";
        detail.mType = 0;
        PutMembers(w, detail);                               // detail map
        w.U32(2).U32(1).U32(0x80FFFFFF).U32(0x00000000);     // pixels: 2 x 1
    });
    Z4Texture texture;
    ASSERT_TRUE(ResourceBytes::Read(texture, body, TextureEntries()));
    // The value is written little-endian, so 0xDDCCBBAA comes back as AA, BB, CC, DD.
    EXPECT_EQ(texture.mTplTextureData, (Bytes{0xAA, 0xBB, 0xCC, 0xDD}));
    EXPECT_EQ(Bytes(texture.mExtraData1.GetData(), texture.mExtraData1.GetData() + texture.mExtraData1.GetSize()),
              (Bytes{0x01, 0x02}));
    ASSERT_NE(texture.mpBumpMap, nullptr);
    EXPECT_STREQ(texture.mpBumpMap->mName.c_str(), "bump");
    // The operator[] below would insert an empty entry for a missing key, so the key is checked
    // first. 0.5 is exact in binary, which makes the lookup by float reliable.
    ASSERT_EQ(texture.mDetailMaps.count(0.5f), 1u);
    EXPECT_STREQ(texture.mDetailMaps[0.5f]->mName.c_str(), "detail");
    EXPECT_EQ(texture.GetPixel(0.25f, 0.0f), 0x80FFFFFFu);
    EXPECT_EQ(texture.GetPixel(1.0f, 0.5f), 0u) << "x equal to the width is outside";

    // A copy owns its own nested textures.
    Z4Texture copy(texture);
    ASSERT_NE(copy.mpBumpMap, nullptr);
    EXPECT_NE(copy.mpBumpMap.get(), texture.mpBumpMap.get());
    // Writing the copy and not the source shows that payloads, nested maps and pixels were all
    // carried over.
    EXPECT_EQ(ResourceBytes::Write(copy), body);
}

TEST_F(Z4TextureTest, ToolPropertiesAreSkippedAndNeverWritten)
{
    PropertySet set;
    const Bytes setBytes = ResourceBytes::Write(set);
    ASSERT_FALSE(setBytes.empty());
    Members m;
    m.mbHasTextureData = false;
    m.mDataFormats = 0;
    m.mbToolProps = true;
    Writer w;
    PutMembers(w, m);
    Bytes body = w.Get();
    // The set follows the "1" directly.
    const size_t at = 8 + 4 + 4 + m.mName.size() + 4 + 4 + 8 + 1;
    // For the ten characters of "wall.d3dtx" the sum is 8 + 4 + 4 + 10 + 4 + 4 + 8 + 1 = 43, so
    // the flag is byte 42. If the layout before it changes, the test stops here and does not
    // insert the set in the wrong place.
    ASSERT_EQ(body[at - 1], '1');
    body.insert(body.begin() + ptrdiff_t(at), setBytes.begin(), setBytes.end());
    Z4Texture texture;
    ASSERT_TRUE(ResourceBytes::Read(texture, body, TextureEntries()));
    EXPECT_FALSE(texture.mToolProps.mbHasProps);
    EXPECT_EQ(texture.mUVScale, Vector2(1.0f, 1.0f));
    m.mbToolProps = false;
    Writer expected;
    PutMembers(expected, m);
    // The expected bytes have the flag off and no set. Comparing all of them also shows that the
    // members behind the set were read from the right position.
    EXPECT_EQ(ResourceBytes::Write(texture), expected.Get());
}

// The generic operations reach the texture through its class description, and the type of the last
// argument depends on the operation: a record, a float to fill or a name.
TEST_F(Z4TextureTest, TheResourceRecordLearnsTheTexturesMemory)
{
    Members m;
    m.mFormat = Gfx::eFormatA8R8G8B8;
    Z4Texture texture;
    ASSERT_TRUE(ResourceBytes::Read(texture, TextureBody(m, FixtureBytes("a8r8g8b8.dds")), TextureEntries()));
    Ptr<HandleObjectInfo> record = HandleObjectInfo::Create(String("wall.d3dtx"), nullptr, nullptr);
    Meta::PerformOperation(&texture, MetaClassDescriptionStore<Z4Texture>::Get(), nullptr,
                           eMetaOpSetHandleObjectInfo, record.Get());
    EXPECT_EQ(texture.mpHandleObjectInfo, record.Get());
    // 672 is the sum of the three levels at 4 bytes a texel: 16 x 8 x 4 = 512, 8 x 4 x 4 = 128 and
    // 4 x 2 x 4 = 32.
    EXPECT_EQ(record->GetVramSizeKB(), HandleObjectInfo::SizeInKB(672));
    // Starts at 0 so that the -1 expected below can only come from the operation.
    float length = 0.0f;
    Meta::PerformOperation(&texture, MetaClassDescriptionStore<Z4Texture>::Get(), nullptr, eMetaOpGetLength, &length);
    EXPECT_EQ(length, -1.0f);
    const String name("floor.d3dtx");
    Meta::PerformOperation(&texture, MetaClassDescriptionStore<Z4Texture>::Get(), nullptr, eMetaOpSetObjectName,
                           const_cast<String*>(&name));
    EXPECT_STREQ(texture.mName.c_str(), "floor.d3dtx");
}

// Conversions go through the same decoder: compressing keeps the texels
// close, a box-filtered chain averages 2 x 2 texels.
TEST_F(Z4TextureTest, CompressingAndFilteringKeepTheTexels)
{
    Members m;
    m.mFormat = Gfx::eFormatA8R8G8B8;
    Z4Texture texture;
    ASSERT_TRUE(ResourceBytes::Read(texture, TextureBody(m, FixtureBytes("a8r8g8b8.dds")), TextureEntries()));
    // Set before compressing; with blended alpha the result is expected to be DXT5, which stores
    // graded alpha values.
    texture.mAlphaMode = Z4Texture::eTxAlphaBlend;
    texture.CompressToDXT();
    EXPECT_EQ(uint32_t(texture.mD3DFormat), uint32_t(Gfx::eFormatDXT5));
    EXPECT_EQ(texture.mNumMipLevels, 3u);
    std::vector<uint8_t> bgra;
    ASSERT_TRUE(TextureImageConvert::DecodeLevel(texture.GetImage(), 0, bgra));
    const Bytes reference = ReferenceBgra("a8r8g8b8");
    ASSERT_EQ(bgra.size(), reference.size());
    // DXT5 is lossy, so each channel may be off by up to 12 of 255.
    for (size_t i = 0; i < bgra.size(); ++i)
        EXPECT_NEAR(int(bgra[i]), int(reference[i]), 12) << "byte " << i;

    // Row by row as ARGB: opaque black, opaque blue, red with alpha 0, half-transparent white.
    // Colour is averaged without regard to alpha, so the invisible red still counts. Means are
    // rounded to nearest with halves up: blue 510 / 4 = 127.5 gives 128, green 255 / 4 = 63.75
    // gives 64.
    const uint32_t pixels[4] = {0xFF000000, 0xFF0000FF, 0x00FF0000, 0x80FFFFFF};
    Z4Texture small;
    ASSERT_TRUE(small.CreateFromPixels(2, 2, pixels));
    small.GenerateMipMaps();
    ASSERT_EQ(small.GetLevelCount(), 2u);
    // B, G, R, A: the means of 0+255+0+255, 0+0+0+255, 0+0+255+255, 255+255+0+128.
    EXPECT_EQ(small.GetImage().mLevels[1], (Bytes{128, 64, 128, 160}));
    EXPECT_TRUE(small.mbIsMipMapped);
}

TEST_F(Z4TextureTest, TexturesMadeByCodeFillAsTheirCallsSay)
{
    Z4Texture solid;
    solid.CreateSolidColor(Color(1.0f, 0.5f, 0.0f, 1.0f));
    EXPECT_EQ(solid.GetMemorySize(), 64);
    EXPECT_EQ(uint32_t(solid.mD3DFormat), uint32_t(Gfx::eFormatR8G8B8));
    // Bytes are in B, G, R order. A full channel becomes 254 here, not 255, and a half one 127;
    // the ramp below does turn 1.0 into 255.
    EXPECT_EQ(Bytes(solid.GetImage().mLevels[0].begin(), solid.GetImage().mLevels[0].begin() + 3),
              (Bytes{0, 127, 254}));

    Z4Texture ramp;
    // Two bands over 64 columns are 32 columns each. The checks below look at both sides of the
    // border: column 31 is the last of the first colour, column 32 the first of the second.
    ramp.CreateColorRamp(64, 64, Color(0.7f, 0.7f, 0.7f, 1.0f), Color(1.0f, 1.0f, 1.0f, 1.0f), 2);
    const Bytes& level = ramp.GetImage().mLevels[0];
    EXPECT_EQ(Bytes(level.begin(), level.begin() + 4), (Bytes{178, 178, 178, 255}));
    EXPECT_EQ(Bytes(level.begin() + 31 * 4, level.begin() + 32 * 4), (Bytes{178, 178, 178, 255}));
    EXPECT_EQ(Bytes(level.begin() + 32 * 4, level.begin() + 33 * 4), (Bytes{255, 255, 255, 255}));
    EXPECT_EQ(ramp.GetMemorySize(), 64 * 64 * 4);
    // More bands than columns (or none) leaves no texture, not the old ramp.
    for (uint32_t steps : {65u, 0u}) {
        Z4Texture again = ramp;
        again.CreateColorRamp(64, 64, Color(0.0f, 0.0f, 0.0f, 1.0f), Color(1.0f, 1.0f, 1.0f, 1.0f), steps);
        EXPECT_TRUE(again.GetImage().IsEmpty()) << steps;
        EXPECT_EQ(again.GetLevelCount(), 0u) << steps;
    }

    // A texture without data writes a DDS count of 0 and reads back without data.
    Z4Texture empty;
    // Claims data without having an image, the state in which the writer has to put something
    // where the image goes.
    empty.mbHasTextureData = true;
    const Bytes written = ResourceBytes::Write(empty);
    Z4Texture back;
    ASSERT_TRUE(ResourceBytes::Read(back, written, TextureEntries()));
    EXPECT_FALSE(back.mbHasTextureData);
    EXPECT_EQ(Bytes(written.end() - 4, written.end()), (Bytes{0, 0, 0, 0}));
}

// A texture of the given format whose level 0 holds bytes.
void MakeTexture(Z4Texture& texture, uint32_t width, uint32_t height, uint32_t format, const Bytes& bytes)
{
    texture.CreateWithFormat(width, height, int32_t(format));
    int32_t pitch = 0;
    auto* level = static_cast<uint8_t*>(texture.LockLevel(&pitch, 0));
    // A failed ASSERT leaves only this helper, which must return void for it; the calling test
    // goes on.
    ASSERT_NE(level, nullptr);
    // One copy can fill the level only if rows have no padding. For 4 texels of A8L8 the pitch is
    // 8, and 8 x 1 matches the 8 bytes given.
    ASSERT_EQ(size_t(pitch) * height, bytes.size());
    std::memcpy(level, bytes.data(), bytes.size());
    texture.UnlockLevel(0);
}

TEST_F(Z4TextureTest, DerivedTexturesAreBuiltFromTheirSource)
{
    ConsoleCaptureBase console;
    Z4Texture lookup;
    lookup.mName = "lookup";
    // The first texel worked out: sin and cos of 0.7853 are both about 0.707, and (0.707 + 1) x
    // 127 = 216.8 is cut to 216. The 127 beside them is (0 + 1) x 127.
    ASSERT_TRUE(lookup.SetupBumpLookup(4, 2));
    EXPECT_EQ(Bytes(lookup.GetImage().mLevels[0].begin(), lookup.GetImage().mLevels[0].begin() + 4),
              (Bytes{216, 216, 127, 255})) << "(sin, cos of the angle raised to 0.7853 + 1) x 127";
    EXPECT_FALSE(lookup.SetupBumpLookup(8, 8)) << "already a lookup";
    EXPECT_EQ(lookup.mWidth, 4u);
    // One message for two calls: the refused second call prints nothing and leaves the size at 4.
    EXPECT_EQ(console.Count("Setup Bumpmap Lookup: \"lookup\""), 1);

    // Luminance 0, 100, 200, 50 in one row: du from the wrapped left and
    // right neighbours, dv 0 (the row is its own neighbour above and below).
    const uint32_t savedFormat = RenderDevice::mBumpMapFormat;
    RenderDevice::mBumpMapFormat = Gfx::eFormatV8U8;
    Z4Texture bump;
    MakeTexture(bump, 4, 1, Gfx::eFormatA8L8, {0, 255, 100, 255, 200, 255, 50, 255});
    // du is half of left minus right. Texel 0 has 50 on its left by wrapping and 100 on its right:
    // (50 - 100) / 2 = -25. Texel 1 gives (0 - 200) / 2 = -100.
    bump.SetupBumpMap(1.0f);
    // Put back right after use, because the format is global and later tests would otherwise build
    // their bump maps with it.
    RenderDevice::mBumpMapFormat = savedFormat;
    EXPECT_EQ(bump.mType, Z4Texture::kTypeBumpMap);
    EXPECT_EQ(uint32_t(bump.mD3DFormat), uint32_t(Gfx::eFormatV8U8));
    EXPECT_EQ(bump.GetImage().mLevels[0], (Bytes{uint8_t(-25), 0, uint8_t(-100), 0, 25, 0, 100, 0}));

    // Channels doubled and stretched from the lowest doubled channel (20)
    // to 255 over [lo, 255], lo = (1 - brightness) x 255.
    Z4Texture detail;
    MakeTexture(detail, 2, 1, Gfx::eFormatA8R8G8B8, {10, 100, 200, 9, 50, 60, 70, 200});
    // With lo = 127.5, the channel 100 doubles to 200 and becomes 127.5 + (200 - 20) / 235 x 127.5
    // = 225.2, cut to 225. The 200 doubles to 400 and ends at the limit of 255. Alpha (9 and 200)
    // is neither scaled nor counted for the lowest value.
    detail.SetupDetailMap(0.5f);
    EXPECT_EQ(detail.GetImage().mLevels[0], (Bytes{127, 225, 255, 9, 170, 181, 192, 200}));
    EXPECT_EQ(detail.mDetailMapBrightness, 0.5f);

    Z4Texture glow;
    MakeTexture(glow, 3, 1, Gfx::eFormatA8R8G8B8, {1, 2, 3, 7, 1, 2, 3, 8, 1, 2, 3, 255});
    // The alphas 7 and 8 lie on the two sides of a step: 7 stays, while 8 and 255 both become 127.
    // Colour bytes do not change.
    glow.SetupAlphaHDR();
    EXPECT_EQ(glow.GetImage().mLevels[0], (Bytes{1, 2, 3, 7, 1, 2, 3, 127, 1, 2, 3, 127}));
    EXPECT_TRUE(glow.mbAlphaHDR);

    // The texture's own derived maps are made once, and stored with it.
    Z4Texture source;
    MakeTexture(source, 2, 1, Gfx::eFormatA8R8G8B8, {10, 100, 200, 9, 50, 60, 70, 200});
    Z4Texture* map = source.GetDetailMap(0.5f);
    ASSERT_NE(map, nullptr);
    // The same pointer for the same brightness: the second call finds the stored map and builds no
    // other.
    EXPECT_EQ(source.GetDetailMap(0.5f), map);
    EXPECT_TRUE(source.mTextureDataFormats.Has(Z4Texture::kDataDetailMap));
    ASSERT_NE(source.GetBumpMap(), nullptr);
    EXPECT_TRUE(source.mTextureDataFormats.Has(Z4Texture::kDataBumpMap));
}

TEST_F(Z4TextureTest, OverlapCountsSamplesWhereBothAreOpaque)
{
    // The overlap tests work on mPixels, so these textures need no image.
    Z4Texture a;
    a.mPixelWidth = 2;
    a.mPixelHeight = 2;
    a.mPixels = {0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000};
    Z4Texture b = a;
    struct Case {
        float mBx, mBy;
        bool mbOverlaps;
    };
    // Both boxes are 2 x 2 and a lies at the origin. Touching edges (b at 2.0) still count as
    // overlap, and a gap of 0.01 does not.
    for (const Case& c : {Case{1.0f, 1.0f, true}, Case{2.0f, 0.0f, true}, Case{2.01f, 0.0f, false},
                          Case{0.0f, -2.5f, false}}) {
        const int32_t n = Z4Texture::TestOverlap(a, Vector2(0, 0), Vector2(2, 2), b, Vector2(c.mBx, c.mBy),
                                                 Vector2(2, 2));
        // Only the sign is compared, since the count depends on how finely the common area is
        // sampled.
        EXPECT_EQ(n > 0, c.mbOverlaps) << c.mBx << ", " << c.mBy << ": " << n;
    }
    b.mPixels.assign(4, 0x00FFFFFF);
    EXPECT_EQ(Z4Texture::TestOverlap(a, Vector2(0, 0), Vector2(2, 2), b, Vector2(1, 1), Vector2(2, 2)), 0)
        << "b is clear";
    Z4Texture none;
    EXPECT_EQ(Z4Texture::TestOverlap(a, Vector2(0, 0), Vector2(2, 2), none, Vector2(0, 0), Vector2(2, 2)), 0);

    // Scaled: b's pixel (j, i) against a's at (j x scale + offset); sizes
    // larger than the pixel data read as clear past it.
    a.mWidth = a.mHeight = 2;
    // Copied after a's size is set, so b has it too; b is then declared 3 wide over pixel data
    // that is still 2 wide.
    b = a;
    b.mWidth = 3;
    // Columns 0 and 1 of b meet opaque pixels of a in both rows, which makes 4; column 2 lies past
    // the data and reads as clear. Moved by 1, as in the next check, only b's column 0 still falls
    // on a, which makes 2.
    EXPECT_EQ(Z4Texture::TestOverlapScaled(a, b, Vector2(0, 0), 1.0f), 4);
    EXPECT_EQ(Z4Texture::TestOverlapScaled(a, b, Vector2(1, 0), 1.0f), 2);
    EXPECT_EQ(Z4Texture::TestOverlapScaled(a, b, Vector2(0, 0), 0.5f), 4) << "every b pixel lands on a";
}

TEST_F(Z4TextureTest, PixelQueriesTruncateTheirCoordinatesTowardZero)
{
    Z4Texture texture;
    texture.mPixelWidth = 2;
    texture.mPixelHeight = 2;
    // Row by row, each pixel with a value of its own, so a result names the column and row it was
    // read from.
    texture.mPixels = {0x11, 0x22, 0x33, 0x44};
    struct Case {
        float mU, mV;
        uint32_t mPixel;
    };
    // Coordinates are multiplied by the size, then cut toward zero: -0.25 x 2 = -0.5 gives column
    // 0, while -0.5 x 2 = -1 is outside and yields 0. NaN and 1e30 have no integer value, and
    // converting them is undefined in C++, so they must be turned away before the conversion.
    for (const Case& c : {Case{0.0f, 0.0f, 0x11}, Case{0.99f, 0.0f, 0x22}, Case{0.5f, 0.5f, 0x44},
                          Case{-0.25f, 0.0f, 0x11}, Case{0.0f, -0.25f, 0x11}, Case{-0.25f, 0.75f, 0x33},
                          Case{-0.5f, 0.0f, 0}, Case{1.0f, 0.0f, 0}, Case{0.0f, 1.0f, 0},
                          Case{std::nanf(""), 0.0f, 0}, Case{1e30f, 0.0f, 0}, Case{-1e30f, 0.0f, 0}})
        EXPECT_EQ(texture.GetPixel(c.mU, c.mV), c.mPixel) << c.mU << ", " << c.mV;
}

// Writes the seeds of fuzz_texture_read into the folder RESOURCE_SEED_FOLDER
// names (fuzz/seeds/texture_read): kind 0 a "d3dtx" body, kind 1 a DDS image.
TEST_F(Z4TextureTest, DISABLED_WriteSeeds)
{
    // The DISABLED_ prefix keeps googletest from running this unless disabled tests are asked for,
    // so a normal run writes no files.
    for (const ImageFixture& f : kFixtures) {
        Members m;
        m.mFormat = f.mFormat;
        // Only the DXT1 body is enciphered, so the seeds cover both the plain and the enciphered
        // path.
        m.mbEncrypted = f.mFormat == Gfx::eFormatDXT1;
        m.mDataFormats = 0x1 | 0x2 | 0x8 | 0x800;
        m.mTplSize = 2;
        const Bytes dds = FixtureBytes(std::string(f.mName) + ".dds");
        Members nested;
        nested.mbHasTextureData = false;
        nested.mDataFormats = 0;
        // The tail must match the flags and sizes above: 2 bytes of TPL data, a bump map that ends
        // with its members, then 1 x 1 pixel data.
        const Bytes body = TextureBody(m, dds, [&](Writer& w) {
            w.U16(0x0102);
            PutMembers(w, nested);
            w.U32(1).U32(1).U32(0xFF00FF00);
        });
        ASSERT_TRUE(WriteResourceSeed(std::string(f.mName) + ".body", 0, body));
        ASSERT_TRUE(WriteResourceSeed(std::string(f.mName) + ".dds", 1, dds));
    }
}

} // namespace
