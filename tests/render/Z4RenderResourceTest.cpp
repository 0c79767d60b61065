// The render-resource list and its device-memory total.
#include "render/Z4RenderResource.h"

#include "core/GlobalHeap.h"
#include "meta/ObjCacheMgr.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

std::vector<int> sReleased;

class Resource : public Z4RenderResource {
public:
    explicit Resource(int id) : mId(id) {}
    void ReleaseDeviceObjects() override
    {
        sReleased.push_back(mId);
        if (mOnRelease)
            mOnRelease();
    }
    int mId;
    std::function<void()> mOnRelease;
};

TEST(Z4RenderResourceTest, MemorySizesSumOverLiveResources)
{
    const int64_t before = Z4RenderResource::GetTotalMemory();
    {
        Resource a(1);
        a.SetMemorySize(100);
        a.SetMemorySize(40);
        EXPECT_EQ(a.GetMemorySize(), 40);
        EXPECT_EQ(Z4RenderResource::GetTotalMemory(), before + 40);
        a.AddMemorySize(2);
        // A copy is an entry of its own and counts the memory again.
        Resource copy(a);
        EXPECT_EQ(copy.GetMemorySize(), 42);
        EXPECT_EQ(Z4RenderResource::GetTotalMemory(), before + 84);
    }
    EXPECT_EQ(Z4RenderResource::GetTotalMemory(), before);
    // Sizes whose sum passes 32 bits are counted whole.
    {
        Resource big(3);
        Resource other(4);
        big.SetMemorySize(2147483600);
        other.SetMemorySize(360796);
        other.AddMemorySize(2147483600);
        EXPECT_EQ(other.GetMemorySize(), 360796 + int64_t(2147483600));
        EXPECT_EQ(Z4RenderResource::GetTotalMemory(), before + 360796 + 2 * int64_t(2147483600));
    }
    EXPECT_EQ(Z4RenderResource::GetTotalMemory(), before);
}

TEST(Z4RenderResourceTest, TheHeapFiguresAndTheObjectCacheCountResourceMemory)
{
    const uint32_t video = VideoMemory::GetBytesInUse();
    const int64_t free = ObjCacheMgr::GetFreeMemory();
    auto resource = std::make_unique<Resource>(1);
    resource->SetMemorySize(1 << 20);
    resource->AddMemorySize(4096);
    EXPECT_EQ(VideoMemory::GetBytesInUse(), video + (1u << 20) + 4096);
    // Heap use moves with the test's own allocations, so the megabyte is
    // checked with room to spare.
    EXPECT_LT(ObjCacheMgr::GetFreeMemory(), free - (1 << 19));
    resource->SetMemorySize(8);
    EXPECT_EQ(VideoMemory::GetBytesInUse(), video + 8);
    Resource copy(*resource);
    EXPECT_EQ(VideoMemory::GetBytesInUse(), video + 16);
    // An assigned one keeps its entry and takes the source's size.
    Resource assigned(2);
    assigned.SetMemorySize(100);
    const int32_t count = Z4RenderResource::GetResourceCount();
    assigned = copy;
    EXPECT_EQ(assigned.GetMemorySize(), 8);
    EXPECT_EQ(Z4RenderResource::GetResourceCount(), count);
    EXPECT_EQ(VideoMemory::GetBytesInUse(), video + 24);
    resource.reset();
    EXPECT_EQ(VideoMemory::GetBytesInUse(), video + 16);
}

TEST(Z4RenderResourceTest, TheReleaseWalkSurvivesResourcesMadeAndDestroyedDuringIt)
{
    sReleased.clear();
    const int32_t count = Z4RenderResource::GetResourceCount();
    auto first = std::make_unique<Resource>(1);
    auto second = std::make_unique<Resource>(2);
    auto third = std::make_unique<Resource>(3);
    std::unique_ptr<Resource> madeDuring;
    std::unique_ptr<Resource> destroyedWhilePending;
    // The first makes two resources (one destroyed at once, still pending);
    // the second destroys itself and the third.
    first->mOnRelease = [&] {
        madeDuring = std::make_unique<Resource>(4);
        destroyedWhilePending = std::make_unique<Resource>(5);
        EXPECT_EQ(Z4RenderResource::GetPendingCount(), 2);
        destroyedWhilePending.reset();
        EXPECT_EQ(Z4RenderResource::GetPendingCount(), 1);
    };
    second->mOnRelease = [&] {
        third.reset();
        second.reset();
    };
    Z4RenderResource::ReleaseAllDeviceObjects();
    EXPECT_EQ(sReleased, (std::vector<int>{1, 2}));
    EXPECT_EQ(Z4RenderResource::GetPendingCount(), 0);
    EXPECT_EQ(Z4RenderResource::GetResourceCount(), count + 2);

    // The one made during the walk is now at the list's tail.
    sReleased.clear();
    first->mOnRelease = nullptr;
    Z4RenderResource::ReleaseAllDeviceObjects();
    EXPECT_EQ(sReleased, (std::vector<int>{1, 4}));
}

} // namespace
