// The font resource: a stored form made by hand from the byte layout (the
// scalars, 256 glyph records with their rectangles, a texture page stored
// inline), the glyph lookup with its fallback, damaged files and the memory
// the font reports to the object cache.
#include "TextureBytes.h"
#include "support/ConsoleCapture.h"
#include "support/SeedFile.h"

#include "filesys/DirectoryWin32.h"
#include "filesys/FileSysBase.h"
#include "meta/HandleObjectInfo.h"
#include "render/Font.h"

#include <gtest/gtest.h>

using namespace TextureBytes;

namespace {

std::vector<MetaStream::ClassEntry> FontEntries()
{
    std::vector<MetaClassDescription*> types = {
        MetaClassDescriptionStore<Font>::Get(),
        MetaClassDescriptionStore<Font::GlyphInfo>::Get(),
        MetaClassDescriptionStore<TRect<float>>::Get(),
    };
    const std::vector<MetaClassDescription*> texture = TextureTypes();
    types.insert(types.end(), texture.begin(), texture.end());
    std::vector<MetaStream::ClassEntry> entries;
    for (MetaClassDescription* type : types) {
        SerializedVersionInfo* info = type->GetSerializedVersionInfo();
        entries.push_back({type->mHash, info != nullptr ? info->mVersionCrc : 0});
    }
    return entries;
}

struct FontSpec {
    int32_t glyphs = 256;
    int32_t pages = 1;
    // The page of glyph 'A' (65).
    int32_t pageOfA = 0;
};

// Glyph c: on its page at (c % 16, c / 16) of a 16 x 16 grid, c / 10 units
// wide and 12 high; the space (32) is 4 wide and has no rectangle, so it
// falls back to glyph 0.
void PutGlyph(Writer& w, int32_t c, const FontSpec& spec)
{
    const float u = float(c % 16) / 16.0f;
    const float v = float(c / 16) / 16.0f;
    const bool drawn = c != 32;
    w.I32(c == 65 ? spec.pageOfA : 0);                        // mTexturePage
    w.Block([&](Writer& r) {                                   // mGlyph: left, right, top, bottom
        r.Floats({drawn ? u : 0.0f, drawn ? u + 1.0f / 16.0f : 0.0f, drawn ? v : 0.0f,
                  drawn ? v + 1.0f / 16.0f : 0.0f});
    });
    w.F32(c == 32 ? 4.0f : float(c) / 10.0f);                 // mWidth
    w.F32(12.0f);                                              // mHeight
}

Bytes FontBody(const FontSpec& spec)
{
    Writer w;
    w.Block([](Writer& b) { b.Text("demo_sans"); }); // mName
    w.Bool(true);                                    // mbFiltered
    w.Floats({16.0f, 0.5f, 2.0f});                   // mHeight, mWiiScale, mFontScale
    w.Block([&](Writer& b) {                         // mGlyphInfo: count, records
        b.U32(uint32_t(spec.glyphs));
        for (int32_t c = 0; c < spec.glyphs; ++c)
            PutGlyph(b, c, spec);
    });
    w.Block([&](Writer& b) { // mTexturePages: count, textures in their own stored form
        b.U32(uint32_t(spec.pages));
        Members m;
        m.mFormat = Gfx::eFormatA8R8G8B8;
        for (int32_t i = 0; i < spec.pages; ++i)
            b.Raw(TextureBody(m, FixtureBytes("a8r8g8b8.dds")));
    });
    return w.Get();
}

class FontTest : public ResourceBytes::Fixture {
protected:
    ConsoleCaptureBase mConsole;
};

TEST_F(FontTest, AHandMadeFontLoadsAndWritesBackByteForByte)
{
    const Bytes body = FontBody(FontSpec());
    Font font;
    ASSERT_TRUE(ResourceBytes::Read(font, body, FontEntries()));
    EXPECT_STREQ(font.mName.c_str(), "demo_sans");
    EXPECT_TRUE(font.mbFiltered);
    EXPECT_EQ(font.mHeight, 16.0f);
    EXPECT_EQ(font.mWiiScale, 0.5f);
    EXPECT_EQ(font.mFontScale, 2.0f);
    ASSERT_EQ(font.mGlyphInfo.GetSize(), 256);
    const Font::GlyphInfo& a = font.mGlyphInfo[65];
    EXPECT_EQ(a.mTexturePage, 0);
    EXPECT_EQ(a.mGlyph.left, 1.0f / 16.0f);
    EXPECT_EQ(a.mGlyph.right, 2.0f / 16.0f);
    EXPECT_EQ(a.mGlyph.top, 4.0f / 16.0f);
    EXPECT_EQ(a.mGlyph.bottom, 5.0f / 16.0f);
    EXPECT_EQ(a.mWidth, 6.5f);
    EXPECT_EQ(a.mHeight, 12.0f);
    ASSERT_EQ(font.mTexturePages.GetSize(), 1);
    EXPECT_STREQ(font.mTexturePages[0].mName.c_str(), "wall.d3dtx");
    EXPECT_EQ(font.mTexturePages[0].GetLevelCount(), 3u);
    // The scalars and glyph records write back byte for byte; the page is
    // written in the texture's own form, which reads back to the same page.
    const Bytes written = ResourceBytes::Write(font);
    const size_t pagesAt = 17 + 1 + 12 + (4 + 4 + 256 * 32);
    ASSERT_GT(written.size(), pagesAt);
    EXPECT_EQ(Bytes(written.begin(), written.begin() + long(pagesAt)), Bytes(body.begin(), body.begin() + long(pagesAt)));
    Font again;
    ASSERT_TRUE(ResourceBytes::Read(again, written, FontEntries()));
    ASSERT_EQ(again.mTexturePages.GetSize(), 1);
    EXPECT_EQ(again.mTexturePages[0].GetImage().GetByteCount(), font.mTexturePages[0].GetImage().GetByteCount());
}

TEST_F(FontTest, AFontWithoutGlyphsOrPagesLoadsWithItsScalars)
{
    FontSpec spec;
    spec.glyphs = 0;
    spec.pages = 0;
    Font font;
    ASSERT_TRUE(ResourceBytes::Read(font, FontBody(spec), FontEntries()));
    EXPECT_EQ(font.mHeight, 16.0f);
    EXPECT_EQ(font.mGlyphInfo.GetSize(), 0);
    // Lookups still answer: an empty record.
    EXPECT_EQ(font.GetGlyph(65).mWidth, 0.0f);
}

TEST_F(FontTest, CharactersWithoutARectangleTakeGlyphZero)
{
    Font font;
    for (int32_t c = 0; c < 256; ++c)
        font.mGlyphInfo.Add(Font::GlyphInfo());
    font.mGlyphInfo[0].mWidth = 7.0f;
    font.mGlyphInfo[0].mGlyph = {0.0f, 0.25f, 0.0f, 0.25f};
    font.mGlyphInfo[1].mGlyph = {0.5f, 0.5f, 0.0f, 0.1f};    // empty rectangle
    font.mGlyphInfo[1].mWidth = 3.0f;
    font.mGlyphInfo[2].mGlyph = {0.5f, 0.501f, 0.0f, 0.1f};  // narrow but drawn
    font.mGlyphInfo[2].mWidth = 0.0f;
    EXPECT_EQ(&font.GetGlyph(1), &font.mGlyphInfo[0]);
    EXPECT_EQ(&font.GetGlyph(2), &font.mGlyphInfo[2]);
    EXPECT_EQ(font.GetGlyph(300).mWidth, 7.0f);
    EXPECT_EQ(font.GetGlyph(-1).mWidth, 7.0f);
}

TEST_F(FontTest, DamagedFilesAreRefusedWithAMessage)
{
    const Bytes whole = FontBody(FontSpec());
    Bytes cut(whole.begin(), whole.begin() + long(whole.size() / 2));
    Bytes hugeCount = whole;
    // The glyph count: after the name block (4 + 4 + 9), the flag and three floats, the block size.
    const size_t countAt = 17 + 1 + 12 + 4;
    ASSERT_EQ(hugeCount[countAt + 1], 1);
    hugeCount[countAt + 3] = 0x7F;
    FontSpec missingPage;
    missingPage.pageOfA = 3;
    const struct {
        const char* name;
        Bytes body;
        const char* message;
    } cases[] = {
        {"cut in half", cut, "is damaged"},
        {"a glyph count beyond the data", hugeCount, "is damaged"},
        {"a glyph on a page the file lacks", FontBody(missingPage), "glyph 65 is on texture page 3 of 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Font font;
        EXPECT_FALSE(ResourceBytes::Read(font, c.body, FontEntries(), "damaged.font"));
        EXPECT_TRUE(mConsole.Has(c.message));
        EXPECT_TRUE(mConsole.Has("damaged.font"));
    }
}

TEST_F(FontTest, TheCacheIsToldTheRecordsAndThePagesMemory)
{
    FontSpec spec;
    spec.pages = 2;
    Font font;
    ASSERT_TRUE(ResourceBytes::Read(font, FontBody(spec), FontEntries()));
    Ptr<HandleObjectInfo> record = HandleObjectInfo::Create(String("demo_sans.font"), nullptr, nullptr);
    MetaClassDescription* type = MetaClassDescriptionStore<Font>::Get();
    EXPECT_EQ(Meta::PerformOperation(&font, type, nullptr, eMetaOpSetHandleObjectInfo, record.Get()),
              eMetaOpSuccess);
    const uint64_t bytes = sizeof(Font) + 256 * sizeof(Font::GlyphInfo) + 2 * sizeof(Z4Texture);
    EXPECT_EQ(record->GetHeapSizeKB(), HandleObjectInfo::SizeInKB(bytes));
    // Each page: the fixture's three levels of 16 x 8 texels.
    EXPECT_EQ(record->GetVramSizeKB(), HandleObjectInfo::SizeInKB(2 * 672));
}

TEST_F(FontTest, TheDescriptionNamesTheStoredForm)
{
    MetaClassDescription* type = MetaClassDescriptionStore<Font>::Get();
    EXPECT_STREQ(type->mpExt, "font");
    std::vector<std::string> names;
    for (MetaMemberDescription* m = type->mpFirstMember; m != nullptr; m = m->mpNextMember)
        names.push_back(m->mpName);
    EXPECT_EQ(names, (std::vector<std::string>{"mName", "mbFiltered", "mHeight", "mWiiScale", "mFontScale",
                                               "mGlyphInfo", "mTexturePages"}));
    Font::GlyphInfo fresh;
    EXPECT_EQ(fresh.mWidth, -1.0f);
    EXPECT_EQ(fresh.mHeight, -1.0f);
}

// The demo's font, as the font tool drew it from DejaVu Sans: it loads by
// name, and each printable character's rectangle on its page holds texels
// of the glyph (white, with coverage in alpha) while a control character
// takes glyph 0.
TEST_F(FontTest, TheDemoFontLoadsWithItsGlyphsOnItsPage)
{
    FileSysBase fileSys;
    DirectoryWin32 fonts(String(ENGINE_DEMO_PACK "/Fonts"), true);
    fileSys.AddDirectory(&fonts, true);
    fileSys.SetNamedDirectory(FileSysBase::eGameDataDirectory, &fonts);
    fileSys.SetCurrentDirectory(&fonts);
    Handle<Font> handle;
    handle.SetObjectByName(String("demo_sans.font"), MetaClassDescriptionStore<Font>::Get());
    Font* font = handle.Get();
    ASSERT_NE(font, nullptr);
    EXPECT_STREQ(font->mName.c_str(), "demo_sans");
    EXPECT_EQ(font->mHeight, 16.0f);
    ASSERT_EQ(font->mGlyphInfo.GetSize(), 256);
    ASSERT_EQ(font->mTexturePages.GetSize(), 1);
    const TextureImage& image = font->mTexturePages[0].GetImage();
    ASSERT_EQ(image.mFormat, Gfx::eFormatA8R8G8B8);
    std::vector<uint8_t> bgra;
    ASSERT_TRUE(TextureImageConvert::DecodeLevel(image, 0, bgra));
    ASSERT_EQ(bgra.size(), 256u * 256u * 4u);
    for (int c : {int('A'), int('g'), int('?'), 0xE9}) {
        SCOPED_TRACE(c);
        const Font::GlyphInfo& glyph = font->GetGlyph(c);
        EXPECT_EQ(&glyph, &font->mGlyphInfo[c]);
        EXPECT_GT(glyph.mWidth, 2.0f);
        int opaque = 0;
        for (int y = int(glyph.mGlyph.top * 256); y < int(glyph.mGlyph.bottom * 256); ++y)
            for (int x = int(glyph.mGlyph.left * 256); x < int(glyph.mGlyph.right * 256); ++x)
                opaque += bgra[(size_t(y) * 256 + size_t(x)) * 4 + 3] > 128 ? 1 : 0;
        EXPECT_GT(opaque, 4);
    }
    EXPECT_EQ(&font->GetGlyph('\n'), &font->mGlyphInfo[0]);
    EXPECT_EQ(font->GetGlyph(' ').mWidth, font->mGlyphInfo[' '].mWidth);
    handle.Clear();
}

// Writes the seeds of fuzz_font_read into the folder RESOURCE_SEED_FOLDER
// names (fuzz/seeds/font_read); the first byte is not read by the target.
TEST_F(FontTest, DISABLED_WriteSeeds)
{
    FontSpec small;
    small.glyphs = 3;
    ASSERT_TRUE(WriteResourceSeed("font.body", 0, FontBody(FontSpec())));
    ASSERT_TRUE(WriteResourceSeed("font_small.body", 0, FontBody(small)));
}

} // namespace
