// Z4RenderResource: the base of every object that owns device objects. All
// live resources are in one process-wide list, so that the device can make
// them let go of what does not survive a reset; and their reported device
// memory is summed for the object cache's budget.
//
// Main thread only.
#pragma once

#include <cstdint>

class Z4RenderResource {
public:
    Z4RenderResource();
    // A second, independent entry that counts the source's memory again.
    Z4RenderResource(const Z4RenderResource& other);
    // Keeps this entry; takes the source's memory size, as a copy does.
    Z4RenderResource& operator=(const Z4RenderResource& other);
    virtual ~Z4RenderResource();

    // Release the device objects that do not survive a device reset; they are
    // created again when next needed.
    virtual void ReleaseDeviceObjects() {}

    // Sizes are counted in 64 bits: the sum of many large resources passes
    // what 32 bits hold.
    void SetMemorySize(int64_t bytes);
    void AddMemorySize(int64_t bytes);
    int64_t GetMemorySize() const { return mMemorySize; }

    // Called right before the device is reset. A resource made during the
    // walk is not visited; one that destroys itself does not break it.
    static void ReleaseAllDeviceObjects();
    static int64_t GetTotalMemory() { return sTotalMemory; }
    static int32_t GetResourceCount() { return sResourceList.mCount; }
    static int32_t GetPendingCount() { return sPendingList.mCount; }

private:
    struct List {
        int32_t mCount = 0;
        Z4RenderResource* mpHead = nullptr;
        Z4RenderResource* mpTail = nullptr;

        void Append(Z4RenderResource* resource);
        bool Contains(const Z4RenderResource* resource) const;
        void Unlink(Z4RenderResource* resource);
    };

    void Register();

    Z4RenderResource* mpPrev = nullptr;
    Z4RenderResource* mpNext = nullptr;
    int64_t mMemorySize = 0;

    static List sResourceList;
    static List sPendingList;
    static inline int32_t sReleaseDepth = 0;
    static inline int64_t sTotalMemory = 0;
    // The successor the running walk visits next, so a resource that destroys
    // itself (or its successor) does not leave the walk on a dead entry.
    static inline Z4RenderResource* spWalkNext = nullptr;
};
