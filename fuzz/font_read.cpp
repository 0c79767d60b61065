// A "font" body after one ignored byte (the seeds' kind byte), read with the
// running program's class table, every character's glyph looked up, then
// written again.
#include "FuzzSupport.h"

#include "meta/MetaStream.h"
#include "meta/ObjCacheMgr.h"
#include "meta/PropertySet.h"
#include "render/Font.h"
#include "render/Z4TextureDescriptions.h"

#include <vector>

namespace {

// Reads a Font from the input past its first byte, looks up the glyphs for codes 0 to 255, and
// writes the font to a memory stream if the read succeeded. The class entries are built once and
// passed to the input stream of every call.
const std::vector<MetaStream::ClassEntry>& Entries()
{
    static const std::vector<MetaStream::ClassEntry> sEntries =
        Fuzz::EntriesOf<Font, Font::GlyphInfo, TRect<float>, Z4Texture, Z4SamplerStateBlock, ToolProps, Flags,
                        Vector2, PropertySet>();
    return sEntries;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An empty input has no byte to skip, and size - 1 would wrap round to a huge value.
    if (size < 1)
        return 0;
    Fuzz::RegisterTypes();
    Fuzz::QuietConsole();
    static ObjCacheMgr* sCache = new ObjCacheMgr();
    (void)sCache;
    MetaClassDescription* type = MetaClassDescriptionStore<Font>::Get();
    Font font;
    MetaStream in;
    in.OpenMemory("fuzz.font", data + 1, static_cast<int>(size - 1), Entries().data(),
                  static_cast<int>(Entries().size()));
    const bool read = Meta::PerformOperation(&font, type, nullptr, eMetaOpSerialize, &in) == eMetaOpSuccess;
    float width = 0.0f;
    // The lookup doesn't wait for a successful read, so GetGlyph also runs on a font whose read
    // failed.
    for (int32_t c = 0; c < 256; ++c)
        width += font.GetGlyph(c).mWidth;
    (void)width;
    if (read) {
        MetaStream out;
        out.OpenMemory("fuzz.font", eMetaStream_Write);
        Meta::PerformOperation(&font, type, nullptr, eMetaOpSerialize, &out);
    }
    return 0;
}
