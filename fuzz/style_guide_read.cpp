// Style guides: the guide's body with its palette classes, palettes,
// resources and groups, read with the running program's class table; when it
// loads, classes are looked up, acting properties read through every level,
// and the guide is written again. The same bytes as a style guide override
// map and as a style guide reference.
#include "FuzzSupport.h"

#include "anim/ActorAgentMapper.h"
#include "meta/UIDDescriptions.h"
#include "meta/MetaStream.h"
#include "meta/ObjCacheMgr.h"

#include <vector>

namespace {

const std::vector<MetaStream::ClassEntry>& Entries()
{
    static const std::vector<MetaStream::ClassEntry> sEntries =
        Fuzz::EntriesOf<StyleGuide, ActingPaletteClass, ActingPalette, ActingPaletteGroup, ActingResource,
                        ActingOverridablePropOwner, AnimOrChore, PropertySet, UID::Generator, UID::Owner, Flags,
                        Symbol, StyleGuideMapper, StyleGuideRef, ActorAgentMapper>();
    return sEntries;
}

template <class T>
bool ReadInto(T& object, const uint8_t* data, size_t size, const char* name)
{
    MetaStream in;
    in.OpenMemory(name, data, static_cast<int>(size), Entries().data(), static_cast<int>(Entries().size()));
    return Meta::PerformOperation(&object, MetaClassDescriptionStore<T>::Get(), nullptr, eMetaOpSerialize, &in) ==
               eMetaOpSuccess &&
           !in.IsFailed();
}

template <class T>
void WriteAgain(T& object, const char* name)
{
    MetaStream out;
    out.OpenMemory(name, eMetaStream_Write);
    Meta::PerformOperation(&object, MetaClassDescriptionStore<T>::Get(), nullptr, eMetaOpSerialize, &out);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::RegisterTypes();
    Fuzz::QuietConsole();
    static ObjCacheMgr* sCache = new ObjCacheMgr();
    (void)sCache;
    {
        StyleGuide guide;
        if (ReadInto(guide, data, size, "fuzz.style")) {
            guide.GetDefaultPaletteClass();
            guide.FindPaletteClass("happy");
            for (int i = 0; i < guide.mPaletteClassPtrs.GetSize(); ++i) {
                ActingPaletteClass& paletteClass = *guide.mPaletteClassPtrs[i];
                paletteClass.GetDefaultPaletteGroup();
                paletteClass.GetScaleRange();
                for (int j = 0; j < paletteClass.mPalettePtrs.GetSize(); ++j) {
                    ActingPalette& palette = *paletteClass.mPalettePtrs[j];
                    palette.GetContributionRange();
                    for (int k = 0; k < palette.mResourcePtrs.GetSize(); ++k)
                        palette.mResourcePtrs[k]->GetScaleRange();
                }
            }
            WriteAgain(guide, "fuzz.style");
        }
    }
    {
        StyleGuideMapper map;
        if (ReadInto(map, data, size, "fuzz.sgm"))
            WriteAgain(map, "fuzz.sgm");
        StyleGuideRef ref;
        if (ReadInto(ref, data, size, "fuzz.ref"))
            WriteAgain(ref, "fuzz.ref");
    }
    return 0;
}
