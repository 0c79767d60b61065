// Animation files: the first byte's bit 0 gives the file a name code table
// (for coded value names); the rest is the animation body, read with the
// running program's class table, then every value is evaluated and the
// animation written again.
#include "FuzzSupport.h"

#include "anim/Animation.h"
#include "anim/KeyframedValue.h"
#include "anim/SymbolCodeTable.h"
#include "meta/MetaStream.h"
#include "meta/ObjCacheMgr.h"

#include <vector>

namespace {

const std::vector<MetaStream::ClassEntry>& Entries()
{
    static const std::vector<MetaStream::ClassEntry> sEntries =
        Fuzz::EntriesOf<Animation, Flags, Symbol, KeyframedValue<Transform>, KeyframedValue<float>,
                        KeyframedValue<Vector3>, KeyframedValue<Quaternion>, Transform>();
    return sEntries;
}

const SymbolCodeTable* NameTable(MetaStream&)
{
    static SymbolCodeTable* sTable = [] {
        auto* table = new SymbolCodeTable();
        table->AddSymbol(Symbol("arm"), 5);
        table->AddSymbol(Symbol("leg"), 3);
        table->AddSymbol(Symbol("glow"), 1);
        table->Build();
        return table;
    }();
    return sTable;
}

// The computed-value record of the largest value type.
union Record {
    Record() {}
    ~Record() {}
    ComputedValueData<Transform> mTransform;
    char mBytes[256];
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::RegisterTypes();
    Fuzz::QuietConsole();
    static ObjCacheMgr* sCache = new ObjCacheMgr();
    (void)sCache;
    if (size == 0)
        return 0;
    Animation::spFindNameTable = (data[0] & 1) != 0 ? &NameTable : nullptr;
    Animation animation;
    MetaStream in;
    in.OpenMemory("fuzz.anm", data + 1, static_cast<int>(size - 1), Entries().data(),
                  static_cast<int>(Entries().size()));
    animation.Serialize(in);
    for (int32_t i = 0; i < animation.mValues.GetSize(); ++i) {
        AnimationValueInterfaceBase* value = animation.mValues[i].Get();
        MetaClassDescription* type = value->GetValueMetaClassDescription();
        // Only the value types whose records are plain enough to set up here.
        if (type != MetaClassDescriptionStore<Transform>::Get() && type != MetaClassDescriptionStore<float>::Get() &&
            type != MetaClassDescriptionStore<Vector3>::Get() && type != MetaClassDescriptionStore<Quaternion>::Get())
            continue;
        for (float t : {-1.0f, 0.0f, 0.5f, 1.0f, 1e6f}) {
            Record record;
            new (&record.mTransform) ComputedValueData<Transform>();
            value->ComputeValue(&record, t, 1.0f);
        }
    }
    MetaStream out;
    out.OpenMemory("fuzz.anm", eMetaStream_Write);
    animation.Serialize(out);
    return 0;
}
