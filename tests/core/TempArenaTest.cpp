/*
 * Exercises a per-thread scratch memory record with two arenas, large and small, and the static
 * allocator and TempBuffer that work on whichever record is current. Allocation moves a mark
 * forward and setting the mark back releases, so the tests mostly compare marks and pointers
 * before and after a call. The fixture installs a fresh record for each test and puts the old one
 * back. Further tests cover an open allocation, which blocks the large arena until it is ended,
 * and the fallback to the heap when a TempBuffer gets no arena space.
 */
#include "core/Console.h"
#include "core/GlobalHeap.h"
#include "core/TempArena.h"
#include "support/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

// Lines as "<level> <text>", with " channel" when the line has one.
class ConsoleCapture : public ConsoleCaptureBase {
public:
    std::vector<std::string> Lines() const
    {
        std::vector<std::string> out;
        for (const CapturedLine& line : Captured())
            out.push_back(std::to_string(line.mLevel) + " " + line.mText + (line.mChannel.empty() ? "" : " channel"));
        return out;
    }
};

using Temp = Z4FastTempAllocator;

// A fresh record made current for the test, so the marks start at 0.
class TempArenaTest : public ::testing::Test {
protected:
    // The earlier record is remembered because later tests on this thread still need it. TearDown
    // runs before mRecord is destroyed, so the current pointer is never left on a dead record.
    void SetUp() override
    {
        mpPrevious = GetCurrentTempArenaRecord();
        SetCurrentTempArenaRecord(&mRecord);
    }
    void TearDown() override { SetCurrentTempArenaRecord(mpPrevious); }

    TempArena mRecord;
    TempArena* mpPrevious = nullptr;
};

} // namespace

TEST(TempArenaRecord, MainThreadRecordServesByDefault)
{
    TempArena* current = GetCurrentTempArenaRecord();
    // Setting null does not leave the thread without a record: the getter then answers with the
    // main thread's.
    SetCurrentTempArenaRecord(nullptr);
    EXPECT_EQ(GetCurrentTempArenaRecord(), GetMainThreadTempArenaRecord());
    TempArena other;
    SetCurrentTempArenaRecord(&other);
    EXPECT_EQ(GetCurrentTempArenaRecord(), &other);
    SetCurrentTempArenaRecord(current);
}

TEST_F(TempArenaTest, AllocationsAdvanceTheMarks)
{
    // The large arena rounds a size up to a multiple of 4, the small one takes it as it is: 5
    // bytes move the large mark by 8 and the small mark by 5, and 1001 bytes move them by 1004 and
    // 1001.
    struct Case { size_t n; int32_t large; int32_t small; } cases[] = {
        {0, 0, 0}, {1, 4, 1}, {3, 4, 3}, {4, 4, 4}, {5, 8, 5}, {1001, 1004, 1001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        int32_t mark = Temp::GetMark(), smallMark = Temp::GetSmallMark();
        char* p = static_cast<char*>(Temp::AllocLarge(c.n));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(Temp::GetMark(), mark + c.large);
        EXPECT_EQ(static_cast<char*>(Temp::GetCurrentPointer()), p + c.large);
        char* s = static_cast<char*>(Temp::AllocSmall(c.n));
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(Temp::GetSmallMark(), smallMark + c.small);
        // A request for 0 bytes returns the current small position without moving it, so it serves
        // as a probe for where the next block will start.
        EXPECT_EQ(static_cast<char*>(Temp::AllocSmall(0)), s + c.small);
    }
    EXPECT_EQ(Temp::GetBytesFree(), TempArena::kLargeSize - Temp::GetMark());
}

TEST_F(TempArenaTest, ArenasFillExactlyAndRefuseMore)
{
    // Read while the mark is still 0, so this is the start of the large arena and later results
    // can be checked as offsets from it.
    char* base = static_cast<char*>(Temp::GetCurrentPointer());
    Temp::SetMark(TempArena::kLargeSize - 4);
    // Four bytes are left, but 5 would round up to 8. The refusal must leave the mark alone, so
    // that the 4 byte request after it still fits.
    EXPECT_EQ(Temp::AllocLarge(5), nullptr);
    EXPECT_EQ(Temp::GetMark(), TempArena::kLargeSize - 4);
    EXPECT_EQ(Temp::AllocLarge(4), base + TempArena::kLargeSize - 4);
    EXPECT_EQ(Temp::GetBytesFree(), 0);
    EXPECT_EQ(Temp::AllocLarge(1), nullptr);
    // Even a full arena gives a non-null pointer for 0 bytes, so null always means refusal here.
    EXPECT_NE(Temp::AllocLarge(0), nullptr);

    Temp::SetMark(0);
    EXPECT_EQ(Temp::AllocLarge(TempArena::kLargeSize + 1), nullptr);
    // Rounding these sizes up to a multiple of 4 would wrap to 0 in size_t: -3 plus 3 is already
    // 0. An implementation that rounded before checking the range would take them for empty
    // requests and succeed.
    EXPECT_EQ(Temp::AllocLarge(size_t(-1)), nullptr);
    EXPECT_EQ(Temp::AllocLarge(size_t(-3)), nullptr);
    EXPECT_EQ(Temp::GetMark(), 0);
    EXPECT_EQ(Temp::AllocLarge(TempArena::kLargeSize), base);

    char* small = static_cast<char*>(Temp::AllocSmall(0));
    Temp::SetSmallMark(TempArena::kSmallSize - 1);
    EXPECT_EQ(Temp::AllocSmall(2), nullptr);
    EXPECT_EQ(Temp::AllocSmall(1), small + TempArena::kSmallSize - 1);
    EXPECT_EQ(Temp::AllocSmall(1), nullptr);
    EXPECT_EQ(Temp::AllocSmall(size_t(-1)), nullptr);
}

TEST_F(TempArenaTest, MarksOutsideTheArenaAreClamped)
{
    Temp::SetMark(-5);
    EXPECT_EQ(Temp::GetMark(), 0);
    Temp::SetMark(TempArena::kLargeSize + 10);
    EXPECT_EQ(Temp::GetMark(), TempArena::kLargeSize);
    EXPECT_EQ(Temp::AllocLarge(1), nullptr);
    Temp::SetSmallMark(-1);
    EXPECT_EQ(Temp::GetSmallMark(), 0);
    Temp::SetSmallMark(TempArena::kSmallSize + 1);
    EXPECT_EQ(Temp::AllocSmall(1), nullptr);
}

TEST_F(TempArenaTest, SettingAMarkBackReleases)
{
    char* p = static_cast<char*>(Temp::AllocLarge(100));
    int32_t mark = Temp::GetMark();
    Temp::AllocLarge(200);
    Temp::SetMark(mark);
    // 100 is a multiple of 4, so the next block after the rewind starts exactly 100 bytes past p,
    // where the released 200 bytes began.
    EXPECT_EQ(Temp::AllocLarge(8), p + 100);

    char* s = static_cast<char*>(Temp::AllocSmall(10));
    int32_t smallMark = Temp::GetSmallMark();
    Temp::AllocSmall(300);
    Temp::SetSmallMark(smallMark);
    EXPECT_EQ(Temp::AllocSmall(1), s + 10);
}

TEST_F(TempArenaTest, OpenAllocationBlocksLargeOnly)
{
    EXPECT_FALSE(Temp::IsArenaAllocated());
    Temp::AllocLarge(12);
    char* open = static_cast<char*>(Temp::BeginOpenAlloc());
    EXPECT_TRUE(Temp::IsArenaAllocated());
    EXPECT_TRUE(Temp::IsOpenAllocInProgress());
    EXPECT_EQ(open, static_cast<char*>(Temp::GetCurrentPointer()));
    // The caller may write to the whole free rest of the arena while the allocation is open.
    // Filling it here lets the check of open[0] below show that the TempBuffer, which zeroes its
    // 64 bytes, got other memory.
    std::memset(open, 0x5A, Temp::GetBytesFree());

    EXPECT_EQ(Temp::AllocLarge(4), nullptr);
    EXPECT_NE(Temp::AllocSmall(4), nullptr);
    {
        ConsoleCapture log;
        TempBuffer buffer(64);
        EXPECT_EQ(log.Lines(),
                  std::vector<std::string>{"3 Temp buffer failed to allocate 64 bytes, allocating from heap."});
        // A mark of -1 tells that the buffer came from the heap, so its destructor has no arena
        // mark to restore.
        EXPECT_EQ(buffer.GetMark(), -1);
        ASSERT_NE(buffer.GetData(), nullptr);
        std::memset(buffer.GetData(), 0, 64);
    }
    EXPECT_EQ(static_cast<unsigned char>(open[0]), 0x5A);
    EXPECT_EQ(Temp::GetMark(), 12);

    // Ending does not move the mark; a caller keeping data sets it.
    Temp::EndOpenAlloc();
    EXPECT_FALSE(Temp::IsOpenAllocInProgress());
    EXPECT_EQ(Temp::GetMark(), 12);
    // Keeps 1000 bytes of the open block. The mark stood at 12, where open points, so the next
    // large block lands at open + 1000.
    Temp::SetMark(12 + 1000);
    EXPECT_EQ(Temp::AllocLarge(4), open + 1000);
}

TEST_F(TempArenaTest, AllocatorInterfaceTakesSmallThenLarge)
{
    IZ4Allocator* allocator = &Z4FastTempAllocator::sInstance;
    // Leaves 6 bytes in the small arena. The request for 7 then goes to the large arena, where it
    // takes 8.
    void* a = allocator->Alloc(TempArena::kSmallSize - 6);
    EXPECT_EQ(Temp::GetSmallMark(), TempArena::kSmallSize - 6);
    EXPECT_EQ(Temp::GetMark(), 0);
    void* b = allocator->Alloc(7);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(Temp::GetMark(), 8);
    // Free gives nothing back to the arenas; only moving a mark does.
    allocator->Free(a);
    allocator->Free(b);
    EXPECT_EQ(Temp::GetMark(), 8);

    Temp::BeginOpenAlloc();
    // Both ways are shut: 7 bytes do not fit the 6 left in the small arena, and the open
    // allocation blocks the large one.
    EXPECT_EQ(allocator->Alloc(7), nullptr);
    Temp::EndOpenAlloc();
}

TEST_F(TempArenaTest, TempBuffersNestAndRewind)
{
    Temp::AllocLarge(20);
    {
        TempBuffer outer(100);
        EXPECT_EQ(outer.GetMark(), 20);
        EXPECT_EQ(outer.GetSize(), 100u);
        EXPECT_EQ(Temp::GetMark(), 120);
        std::memset(outer.GetData(), 1, 100);
        {
            // 49 bytes round up to 52, so the mark goes from 120 to 172. Each destructor then
            // rewinds to the mark its buffer started from, which is why nested buffers must end in
            // reverse order.
            TempBuffer inner(49);
            EXPECT_EQ(inner.GetMark(), 120);
            EXPECT_EQ(inner.GetData(), static_cast<char*>(outer.GetData()) + 100);
            EXPECT_EQ(Temp::GetMark(), 172);
            std::memset(inner.GetData(), 2, 49);
        }
        EXPECT_EQ(Temp::GetMark(), 120);
        EXPECT_EQ(static_cast<char*>(outer.GetData())[99], 1);
    }
    EXPECT_EQ(Temp::GetMark(), 20);
}

TEST_F(TempArenaTest, TempBufferTooLargeComesFromTheHeap)
{
    Temp::GetCurrentPointer();
    Temp::SetMark(TempArena::kLargeSize - 100);
    std::optional<ConsoleCapture> log(std::in_place);
    // One byte more than the arena has left. The optional lets the test destroy the buffer at a
    // chosen point and measure the heap around it.
    std::optional<TempBuffer> buffer(std::in_place, 101);
    EXPECT_EQ(log->Lines(),
              std::vector<std::string>{"3 Temp buffer failed to allocate 101 bytes, allocating from heap."});
    log.reset();
    EXPECT_EQ(buffer->GetMark(), -1);
    ASSERT_NE(buffer->GetData(), nullptr);
    EXPECT_GE(GlobalHeap::GetBlockSize(buffer->GetData()), 101u);
    EXPECT_EQ(Temp::GetMark(), TempArena::kLargeSize - 100);
    std::memset(buffer->GetData(), 0, 101);
    {
        // Inside a heap buffer the arena still serves, and is rewound as usual.
        TempBuffer fits(100);
        EXPECT_EQ(fits.GetMark(), TempArena::kLargeSize - 100);
        EXPECT_EQ(Temp::GetBytesFree(), 0);
    }

    uint32_t heap = GlobalHeap::GetBytesInUse();
    // Read before the reset, while the block still exists. The heap may hand out more than the 101
    // bytes asked for, so the expected drop is the block's real size.
    size_t blockSize = GlobalHeap::GetBlockSize(buffer->GetData());
    buffer.reset();
    EXPECT_EQ(GlobalHeap::GetBytesInUse(), heap - blockSize);
    EXPECT_EQ(Temp::GetMark(), TempArena::kLargeSize - 100);
}

// The heap's count is process-wide: threads of earlier tests that are still
// ending free their own memory meanwhile. What the record gave back is the
// count's drop across its destructor, which must be its two blocks exactly; an
// attempt that another thread disturbed is made again.
TEST(TempArenaRecord, ArenasGoBackToTheHeapWithTheRecord)
{
    TempArena* previous = GetCurrentTempArenaRecord();
    int64_t held = 0;
    int64_t dropped = 0;
    // Both counts start at 0 and so are equal, which is why the first attempt needs its own
    // condition. Later rounds run only while the drop does not match, five attempts in all.
    for (int attempt = 0; attempt < 5 && (attempt == 0 || dropped != held); ++attempt) {
        std::optional<TempArena> record(std::in_place);
        SetCurrentTempArenaRecord(&*record);
        Temp::AllocSmall(10);
        Temp::AllocLarge(10);
        // The record must stop being current before it is destroyed, or the thread would go on
        // with a dangling pointer.
        SetCurrentTempArenaRecord(previous);
        ASSERT_NE(record->mpLarge, nullptr);
        ASSERT_NE(record->mpSmall, nullptr);
        EXPECT_GE(GlobalHeap::GetBlockSize(record->mpLarge), size_t(TempArena::kLargeSize));
        EXPECT_GE(GlobalHeap::GetBlockSize(record->mpSmall), size_t(TempArena::kSmallSize));
        held = int64_t(GlobalHeap::GetBlockSize(record->mpLarge) + GlobalHeap::GetBlockSize(record->mpSmall));
        const uint32_t before = GlobalHeap::GetBytesInUse();
        record.reset();
        // Signed 64-bit arithmetic keeps the result meaningful when other threads allocate
        // meanwhile: the drop is then negative instead of a huge unsigned number.
        dropped = int64_t(before) - int64_t(GlobalHeap::GetBytesInUse());
    }
    EXPECT_EQ(dropped, held);
    EXPECT_EQ(GetCurrentTempArenaRecord(), previous);
}
