// The font resource ("font") that on-screen text draws with: one glyph record
// per character code (0 to 255, a byte of the text) and the texture pages the
// glyphs are cut from, stored inline in the font file. Main thread only.
#pragma once

#include "core/DCArray.h"
#include "core/String.h"
#include "meta/MetaDescribe.h"
#include "meta/MetaOperation.h"
#include "render/Z4Texture.h"

#include <cstdint>

// A rectangle by its four edges.
template <class T>
struct TRect {
    T left{};
    T right{};
    T top{};
    T bottom{};
};

class Font {
public:
    struct GlyphInfo {
        int32_t mTexturePage = 0;
        // Texture coordinates of the glyph on its page.
        TRect<float> mGlyph;
        // Advance and quad width, and quad height, in font units.
        float mWidth = -1.0f;
        float mHeight = -1.0f;
    };

    // The record of character c; a character the font does not draw (an
    // empty rectangle, or a code beyond the records) takes glyph 0's; a font
    // without records answers an empty one.
    const GlyphInfo& GetGlyph(int32_t c) const;

    // Meta operation 20: the members; on reading, a font whose records or
    // pages do not hold together is refused with a message.
    static MetaOpResult MetaOperation_Serialize(void* object, MetaClassDescription* type,
                                                MetaMemberDescription* member, void* userData);
    // Meta operation 0: the font's heap and video memory for the cache.
    static MetaOpResult MetaOperation_SetHandleObjectInfo(void* object, MetaClassDescription* type,
                                                          MetaMemberDescription* member, void* userData);

    String mName;
    bool mbFiltered = true;
    // Line height in font units.
    float mHeight = 0.0f;
    // Carried through loading and saving only.
    float mWiiScale = 0.5f;
    // Reference pixels per font unit.
    float mFontScale = 1.0f;
    DCArray<GlyphInfo> mGlyphInfo;
    DCArray<Z4Texture> mTexturePages;
};

META_TYPE_NAME(TRect<float>, "struct TRect<float>");
META_CLASS_NAME(Font);
META_STRUCT_NAME(Font::GlyphInfo);
META_DECLARE_BUILDER(TRect<float>);
META_DECLARE_BUILDER(Font);
META_DECLARE_BUILDER(Font::GlyphInfo);
