/*
 * Keeps live resources in a process-wide doubly linked list, with a running sum of their reported
 * memory. Constructors link the object and the destructor unlinks it, and each size change reaches
 * the class total and VideoMemory by the same amount. While a release walk runs, new resources
 * wait on a pending list, which is merged in when the outermost walk ends.
 */
#include "render/Z4RenderResource.h"

#include "core/GlobalHeap.h"

Z4RenderResource::List Z4RenderResource::sResourceList;
Z4RenderResource::List Z4RenderResource::sPendingList;

void Z4RenderResource::List::Append(Z4RenderResource* resource)
{
    resource->mpPrev = mpTail;
    resource->mpNext = nullptr;
    if (mpTail != nullptr)
        mpTail->mpNext = resource;
    else
        mpHead = resource;
    mpTail = resource;
    ++mCount;
}

bool Z4RenderResource::List::Contains(const Z4RenderResource* resource) const
{
    for (const Z4RenderResource* entry = mpHead; entry != nullptr; entry = entry->mpNext) {
        if (entry == resource)
            return true;
    }
    return false;
}

void Z4RenderResource::List::Unlink(Z4RenderResource* resource)
{
    if (resource->mpPrev != nullptr)
        resource->mpPrev->mpNext = resource->mpNext;
    else
        mpHead = resource->mpNext;
    if (resource->mpNext != nullptr)
        resource->mpNext->mpPrev = resource->mpPrev;
    else
        mpTail = resource->mpPrev;
    resource->mpPrev = nullptr;
    resource->mpNext = nullptr;
    --mCount;
}

Z4RenderResource::Z4RenderResource()
{
    Register();
}

Z4RenderResource::Z4RenderResource(const Z4RenderResource& other)
{
    Register();
    AddMemorySize(other.mMemorySize);
}

Z4RenderResource& Z4RenderResource::operator=(const Z4RenderResource& other)
{
    if (this != &other)
        SetMemorySize(other.mMemorySize);
    return *this;
}

Z4RenderResource::~Z4RenderResource()
{
    // A walk due to visit this object next is moved on first, because Unlink clears mpNext.
    if (spWalkNext == this)
        spWalkNext = mpNext;
    // Unlink changes the head, tail and count of the list it is called on, so the right list must
    // be found.
    if (sPendingList.Contains(this))
        sPendingList.Unlink(this);
    else
        sResourceList.Unlink(this);
    sTotalMemory -= mMemorySize;
    VideoMemory::Add(-mMemorySize);
}

void Z4RenderResource::Register()
{
    (sReleaseDepth > 0 ? sPendingList : sResourceList).Append(this);
}

void Z4RenderResource::SetMemorySize(int64_t bytes)
{
    // Books the difference, so it must come before the assignment: 100 to 250 adds 150.
    sTotalMemory += bytes - mMemorySize;
    // The heap figures and the object cache's budget count it too.
    VideoMemory::Add(bytes - mMemorySize);
    mMemorySize = bytes;
}

void Z4RenderResource::AddMemorySize(int64_t bytes)
{
    mMemorySize += bytes;
    sTotalMemory += bytes;
    VideoMemory::Add(bytes);
}

void Z4RenderResource::ReleaseAllDeviceObjects()
{
    ++sReleaseDepth;
    Z4RenderResource* const savedNext = spWalkNext;
    // The step reads spWalkNext, not the resource, which may be gone after its call.
    for (Z4RenderResource* resource = sResourceList.mpHead; resource != nullptr; resource = spWalkNext) {
        spWalkNext = resource->mpNext;
        resource->ReleaseDeviceObjects();
    }
    spWalkNext = savedNext;
    --sReleaseDepth;
    if (sReleaseDepth == 0) {
        // Taking from the head and appending keeps the order of creation.
        while (Z4RenderResource* resource = sPendingList.mpHead) {
            sPendingList.Unlink(resource);
            sResourceList.Append(resource);
        }
    }
}
