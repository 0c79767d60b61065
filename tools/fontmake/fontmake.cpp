// fontmake: draws a font resource ("font") with its texture page from an
// outline font through FreeType, the same bytes every time. Used for the
// demo game's font.
//
//   fontmake OUTLINE_FONT PIXEL_SIZE OUTPUT
//
// The page is 256 x 256 texels of 16 x 16 cells, cell c holding character
// code c (Latin-1: the printable ASCII characters and 0xA0 to 0xFF) drawn
// white, its coverage in alpha, its baseline 4 texels above the cell's
// bottom. A glyph's rectangle is as wide as its advance (at most a cell);
// characters the font cannot draw, and the control characters, get an empty
// rectangle and take glyph 0, a copy of '?'. Font units are texels.
#include "ResourceFile.h"

#include "meta/MetaTypeRegistry.h"
#include "render/Font.h"
#include "render/RenderStateBlock.h"
#include "render/Z4TextureDescriptions.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kPage = 256;
constexpr int kCell = 16;
constexpr int kDescent = 4;

bool Drawn(int code)
{
    return (code >= 32 && code < 127) || code >= 0xA0;
}

// Draws code into cell; its advance in texels, 0 when the font has no glyph
// for it.
int DrawGlyph(FT_Face face, int code, int cell, std::vector<uint32_t>& pixels)
{
    const FT_UInt index = FT_Get_Char_Index(face, FT_ULong(code));
    if (index == 0 && code != ' ')
        return 0;
    if (FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) != 0)
        return 0;
    const FT_GlyphSlot slot = face->glyph;
    const int cellX = (cell % 16) * kCell;
    const int cellY = (cell / 16) * kCell;
    const int baseline = cellY + kCell - kDescent;
    const FT_Bitmap& bitmap = slot->bitmap;
    for (unsigned row = 0; row < bitmap.rows; ++row) {
        const int y = baseline - slot->bitmap_top + int(row);
        if (y < cellY || y >= cellY + kCell)
            continue;
        for (unsigned column = 0; column < bitmap.width; ++column) {
            const int x = cellX + std::max(0, slot->bitmap_left) + int(column);
            if (x >= cellX + kCell)
                break;
            const uint32_t coverage = bitmap.buffer[row * unsigned(bitmap.pitch) + column];
            uint32_t& texel = pixels[size_t(y) * kPage + size_t(x)];
            texel = std::max(texel >> 24, coverage) << 24 | 0x00FFFFFFu;
        }
    }
    return std::clamp(int((slot->advance.x + 32) >> 6), 1, kCell);
}

} // namespace

int main(int argc, char** argv)
{
    char* end = nullptr;
    const long size = argc == 4 ? std::strtol(argv[2], &end, 10) : 0;
    if (argc != 4 || end == argv[2] || *end != '\0' || size < 6 || size > 14) {
        std::fprintf(stderr, "usage: fontmake OUTLINE_FONT PIXEL_SIZE OUTPUT (sizes 6 to 14)\n");
        return 2;
    }
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, argv[1], 0, &face) != 0 ||
        FT_Set_Pixel_Sizes(face, 0, FT_UInt(size)) != 0) {
        std::fprintf(stderr, "fontmake: %s is not an outline font FreeType reads\n", argv[1]);
        if (library != nullptr)
            FT_Done_FreeType(library);
        return 1;
    }
    Meta::RegisterMetaTypes();
    Z4SamplerStateBlock::InitLayout();

    const std::filesystem::path output(argv[3]);
    const std::string stem = output.stem().string();
    std::vector<uint32_t> pixels(size_t(kPage) * kPage, 0x00FFFFFFu);
    int advances[256] = {};
    for (int code = 0; code < 256; ++code)
        advances[code] = Drawn(code) ? DrawGlyph(face, code, code, pixels) : 0;
    // Glyph 0 stands for every character without a picture of its own.
    advances[0] = DrawGlyph(face, '?', 0, pixels);
    FT_Done_Face(face);
    FT_Done_FreeType(library);

    Font font;
    font.mName = stem.c_str();
    font.mHeight = float(kCell);
    font.mFontScale = 1.0f;
    for (int code = 0; code < 256; ++code) {
        Font::GlyphInfo glyph;
        glyph.mTexturePage = 0;
        const float left = float((code % 16) * kCell) / kPage;
        const float top = float((code / 16) * kCell) / kPage;
        const float right = left + float(advances[code]) / kPage;
        glyph.mGlyph = {left, right, top, top + float(kCell) / kPage};
        glyph.mWidth = float(advances[code]);
        glyph.mHeight = float(kCell);
        font.mGlyphInfo.Add(glyph);
    }
    Z4Texture page;
    if (!page.CreateFromPixels(kPage, kPage, pixels.data())) {
        std::fprintf(stderr, "fontmake: cannot make the texture page\n");
        return 1;
    }
    page.mName = (stem + "_page0.d3dtx").c_str();
    page.mImportName = std::filesystem::path(argv[1]).filename().string().c_str();
    page.mSamplerState.SetState(0, 0); // address U: clamp
    page.mSamplerState.SetState(1, 0); // address V: clamp
    page.mSamplerState.SetState(2, 1); // filtered
    font.mTexturePages.Add(page);

    std::string error;
    if (!ResourceFile::Write(&font, MetaClassDescriptionStore<Font>::Get(), output.string(), error)) {
        std::fprintf(stderr, "fontmake: %s\n", error.c_str());
        return 1;
    }
    std::printf("fontmake: %s written (%ld pixels)\n", output.string().c_str(), size);
    return 0;
}
