// Z4EffectBinary: the effect binary resource ("z4fxb"): the compiled shaders
// of one effect type for one feature set and one technique, as a list of
// data items, one per compiled variant and platform. The binary makes the
// effect of a variance key from its item on first request and keeps it until
// the device objects are released.
//
// Main thread only.
#pragma once

#include "core/LinkedList.h"
#include "core/Long32.h"
#include "meta/MetaDescribe.h"
#include "meta/MetaOperation.h"
#include "render/Z4Effect.h"
#include "render/Z4EffectBinaryData.h"
#include "render/Z4RenderResource.h"

#include <cstdint>
#include <map>
#include <memory>

class HandleObjectInfo;

class Z4EffectBinary : public Z4RenderResource {
public:
    Z4EffectBinary() = default;
    // Copies the stored members and the cache record; the copy has no data
    // items and no effects, since an item is never owned by two binaries.
    Z4EffectBinary(const Z4EffectBinary& other);
    Z4EffectBinary& operator=(const Z4EffectBinary&) = delete;
    ~Z4EffectBinary() override;

    // The effect of a variance key (masked with the type's variance mask),
    // made on first request; null when no item of this platform has the key
    // or the item makes none. The binary owns it.
    Z4Effect* GetEffect(uint32_t variance);
    // The first item in list order with that platform and key.
    Z4EffectBinaryData* FindData(int32_t platform, uint32_t key) const;
    // Deletes the effects; a binary left without items reads its resource
    // again.
    void ReleaseDeviceObjects() override;

    // Takes the item at the end of the list (owned from then on).
    void AppendData(Z4EffectBinaryData* data);
    const LinkedList<Z4EffectBinaryData>& GetDataList() const { return mDataList; }
    int32_t GetEffectCount() const { return int32_t(mEffects.size()); }
    HandleObjectInfo* GetHandleObjectInfo() const { return mpHandleObjectInfo; }

    static MetaOpResult MetaOperation_Serialize(void* object, MetaClassDescription* type,
                                                MetaMemberDescription* member, void* userData);
    static MetaOpResult MetaOperation_SetHandleObjectInfo(void* object, MetaClassDescription* type,
                                                          MetaMemberDescription* member, void* userData);

    ULong32 mStateCrc = 0;
    int32_t mVersion = 0;
    int32_t mEffectType = 0;
    ULong32 mEffectFeatures = 0;
    int32_t mEffectTechnique = 0;

private:
    void DeleteData();

    LinkedList<Z4EffectBinaryData> mDataList;
    HandleObjectInfo* mpHandleObjectInfo = nullptr;
    std::map<uint32_t, std::unique_ptr<Z4Effect>> mEffects;
};

META_CLASS_NAME(Z4EffectBinary);
META_DECLARE_BUILDER(Z4EffectBinary);
