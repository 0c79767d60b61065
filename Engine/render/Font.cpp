/*
 * Looks up glyphs, serializes fonts and reports the memory they use. Glyphs refer to texture pages
 * by index, so a font that has been read is accepted only if its drawn glyphs point at pages it
 * holds. Lookup and that check share one test for what counts as drawn. The builders describe the
 * members and attach both operations to Font.
 */
#include "render/Font.h"

#include "core/Console.h"
#include "core/ShownPath.h"
#include "meta/ContainerDescriptions.h"
#include "meta/Handle.h"
#include "meta/HandleObjectInfo.h"
#include "meta/MetaStream.h"
#include "meta/MetaTypeRegistry.h"
#include "meta/ValueTypeDescriptions.h"
#include "render/Z4TextureDescriptions.h"

#include <algorithm>

namespace {

// Only the width is tested: left 0.25 and right 0.5 count as drawn, equal edges do not, whatever
// the height.
bool HasRectangle(const Font::GlyphInfo& glyph)
{
    return glyph.mGlyph.right - glyph.mGlyph.left != 0.0f;
}

// A drawn glyph on a page the file does not hold would be drawn from a
// texture that is not there.
bool CheckReadFont(const Font& font, const String& name)
{
    const int32_t glyphs = font.mGlyphInfo.GetSize();
    const int32_t pages = font.mTexturePages.GetSize();
    for (int32_t c = 0; c < glyphs; ++c) {
        const Font::GlyphInfo& glyph = font.mGlyphInfo[c];
        // Blank glyphs may carry any page number. With two pages a drawn glyph may use 0 or 1; 2
        // or -1 rejects the font, as does any drawn glyph when there are no pages.
        if (HasRectangle(glyph) && (glyph.mTexturePage < 0 || glyph.mTexturePage >= pages)) {
            ConsoleLog(0) << "Font: \"" << name << "\": glyph " << c << " is on texture page " << glyph.mTexturePage
                          << " of " << pages << "\n";
            return false;
        }
    }
    return true;
}

} // namespace

// Always returns a usable reference: an empty font gives the static blank glyph, while an index
// out of range or a blank glyph gives glyph 0, even if that one is blank too.
const Font::GlyphInfo& Font::GetGlyph(int32_t c) const
{
    static const GlyphInfo sNone{0, {}, 0.0f, 0.0f};
    const int32_t size = mGlyphInfo.GetSize();
    if (size == 0)
        return sNone;
    if (c >= 0 && c < size && HasRectangle(mGlyphInfo[c]))
        return mGlyphInfo[c];
    return mGlyphInfo[0];
}

MetaOpResult Font::MetaOperation_Serialize(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                           void* userData)
{
    auto* stream = static_cast<MetaStream*>(userData);
    if (object == nullptr || stream == nullptr)
        return eMetaOpFail;
    Meta::MetaOperation_Serialize(object, type, member, userData);
    // A damaged file must not load as a font that looks whole.
    if (stream->GetMode() == eMetaStream_Read) {
        // Tested before the page check, which would otherwise run over partly read arrays.
        if (stream->IsFailed()) {
            ConsoleLog(0) << "Font: \"" << ShownPath(stream->GetFullName()) << "\" is damaged and could not be read\n";
            return eMetaOpFail;
        }
        if (!CheckReadFont(*static_cast<Font*>(object), stream->GetFullName())) {
            // The bytes were read without error, so the stream has to be told that their content
            // was refused.
            stream->SetFailed();
            return eMetaOpFail;
        }
    }
    return stream->IsFailed() ? eMetaOpFail : eMetaOpSuccess;
}

MetaOpResult Font::MetaOperation_SetHandleObjectInfo(void* object, MetaClassDescription*, MetaMemberDescription*,
                                                     void* userData)
{
    auto* record = static_cast<HandleObjectInfo*>(userData);
    if (object == nullptr || record == nullptr)
        return eMetaOpSuccess;
    Font& font = *static_cast<Font*>(object);
    // Counted in bytes from the elements in use. Widening the counts first keeps the products in
    // 64 bits.
    record->SetHeapSizeKB(sizeof(Font) + uint64_t(font.mGlyphInfo.GetSize()) * sizeof(GlyphInfo) +
                          uint64_t(font.mTexturePages.GetSize()) * sizeof(Z4Texture));
    uint64_t vram = 0;
    // A negative page size counts as zero instead of wrapping to a huge unsigned number: 4096, -1
    // and 1024 add up to 5120.
    for (int32_t i = 0; i < font.mTexturePages.GetSize(); ++i)
        vram += uint64_t(std::max<int64_t>(0, font.mTexturePages[i].GetMemorySize()));
    record->SetVramSizeKB(vram);
    return eMetaOpSuccess;
}

// The members are listed left, right, top, bottom, not in the more common left, top, right, bottom
// order.
META_DEFINE_BUILDER(TRect<float>)
{
    using Rect = TRect<float>;
    description.mpVTable = MetaObjectFunctions<Rect>::Table();
    MetaMemberList m(description);
    META_MEMBER(m, Rect, left, 0);
    META_MEMBER(m, Rect, right, 0);
    META_MEMBER(m, Rect, top, 0);
    META_MEMBER(m, Rect, bottom, 0);
}

META_DEFINE_BUILDER(Font::GlyphInfo)
{
    using Glyph = Font::GlyphInfo;
    description.mpVTable = MetaObjectFunctions<Glyph>::Table();
    MetaMemberList m(description);
    META_MEMBER(m, Glyph, mTexturePage, 0);
    META_MEMBER(m, Glyph, mGlyph, 0);
    META_MEMBER(m, Glyph, mWidth, 0);
    META_MEMBER(m, Glyph, mHeight, 0);
}

META_DEFINE_BUILDER(Font)
{
    description.mpExt = "font";
    description.mpVTable = MetaObjectFunctions<Font>::Table();
    MetaMemberList m(description);
    META_MEMBER(m, Font, mName, 0);
    META_MEMBER(m, Font, mbFiltered, 0);
    META_MEMBER(m, Font, mHeight, 0);
    META_MEMBER(m, Font, mWiiScale, 0);
    META_MEMBER(m, Font, mFontScale, 0);
    META_MEMBER(m, Font, mGlyphInfo, 0);
    META_MEMBER(m, Font, mTexturePages, 0);
    // Static, as the description is handed the addresses of both records.
    static MetaOperationRecord sSerialize = {eMetaOpSerialize, &Font::MetaOperation_Serialize, nullptr};
    static MetaOperationRecord sSetRecord = {eMetaOpSetHandleObjectInfo, &Font::MetaOperation_SetHandleObjectInfo,
                                             nullptr};
    description.InstallOperation(&sSetRecord);
    description.InstallOperation(&sSerialize);
}

template struct MetaClassDescriptionStore<Handle<Font>>;
META_DEFINE_CONTAINER(DCArray<Font::GlyphInfo>);
META_DEFINE_CONTAINER(DCArray<Z4Texture>);

META_REGISTER_AT_STARTUP(MetaResourceTypeStep(eMetaResource_Font), Font);
META_REGISTER_AT_STARTUP(MetaResourceHandleStep(eMetaResource_Font), Handle<Font>);
