/*
 * Exercises the OS layer's recursive lock, block-size queries and number formatter on real threads
 * and real heap blocks. The lock is probed from second threads, sizes are compared with the C
 * library's own answer, and formatting runs under a foreign locale when one is installed. The
 * tests share no objects, but the formatting test changes the process locale and has to put it
 * back.
 */
#include "platform/os/CriticalSection.h"
#include "platform/os/OsFormat.h"
#include "platform/os/OsMemory.h"
#include "support/MachineLacks.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <thread>
#include <utility>
#include <vector>

TEST(CriticalSection, IsReentrantAndExcludesOtherThreads)
{
    CriticalSection cs;
    EXPECT_EQ(cs.GetSpinCount(), 4000);
    cs.Enter();
    cs.Enter();
    // The probe needs its own thread: the owner may enter again, so a TryEnter here would succeed
    // and prove nothing.
    std::thread other([&] { EXPECT_FALSE(cs.TryEnter()); });
    other.join();
    // Two Enters need two Leaves; the next thread gets in only once both are undone.
    cs.Leave();
    cs.Leave();
    std::thread after([&] {
        EXPECT_TRUE(cs.TryEnter());
        cs.Leave();
    });
    after.join();
}

TEST(CriticalSection, GuardsACounter)
{
    CriticalSection cs;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                CriticalSectionLock lock(cs);
                ++counter;
            }
        });
    for (auto& th : threads)
        th.join();
    // A lost update under a broken lock would leave the sum below 160000.
    EXPECT_EQ(counter, 8 * 20000);
}

TEST(OsMemory, Figures)
{
    EXPECT_GT(OS::GetPhysicalMemorySize(), 64ull * 1024 * 1024);
    EXPECT_EQ(OS::GetUsableBlockSize(nullptr), 0u);
    void* p = std::malloc(3);
    EXPECT_GE(OS::GetUsableBlockSize(p), 3u);
    std::free(p);
}

// Whether the size comes from the chunk header or from the C library, it is
// the library's own answer for every kind of block: small, binned, mmapped,
// aligned (also to sizes that are no multiple of the alignment, as pool
// chunks are) and reallocated.
TEST(OsMemory, UsableSizeIsTheLibrarysForEveryKindOfBlock)
{
    OS::CheckMallocHeader();
    std::vector<void*> blocks;
    // With 64-bit glibc, 24 bytes still fit the smallest chunk and 25 need the next one; 3 MiB is
    // above the default mmap threshold.
    for (size_t size : {size_t(0), size_t(1), size_t(24), size_t(25), size_t(1000), size_t(70000), size_t(3) << 20})
        blocks.push_back(std::malloc(size));
    for (size_t align : {size_t(64), size_t(4096)})
        blocks.push_back(std::aligned_alloc(align, align * 3));
    blocks.push_back(std::aligned_alloc(4096, size_t(4) << 20));
    const std::pair<size_t, size_t> aligned[] = {{12, 16}, {24576, 16384}, {61440, 65536}, {300000, 65536}, {size_t(5) << 20, 65536}};
    for (auto [size, align] : aligned) {
        void* block = OS::AllocAligned(size, align);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % align, 0u) << size;
        EXPECT_GE(malloc_usable_size(block), size);
        blocks.push_back(block);
    }
    blocks.push_back(std::realloc(std::malloc(100), 5000));
    for (void* block : blocks) {
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(OS::GetUsableBlockSize(block), malloc_usable_size(block));
        std::free(block);
    }
}

TEST(OsFormat, UsesTheCLocaleWhateverTheProcessLocale)
{
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // Copied because a later setlocale may overwrite the string it returned.
    std::string saved = previous ? previous : "C";
    bool switched = false;
    for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE", "fr_FR"})
        if (std::setlocale(LC_ALL, name)) {
            switched = true;
            break;
        }
    char buf[64];
    // 8 + 1 + 3 + 1 + 7 characters make 20; a decimal comma would keep the count, so the text is
    // compared too.
    EXPECT_EQ(OS::FormatC(buf, sizeof buf, "%f|%d|%.2f", 1.5, -15, 1234.5), 20);
    EXPECT_STREQ(buf, "1.500000|-15|1234.50");
    // Restored before the possible skip, which would leave the test early.
    std::setlocale(LC_ALL, saved.c_str());
    if (!switched)
        SKIP_MACHINE_LACKS("a decimal-comma locale");
}

TEST(OsFormat, TruncatesLikeSnprintf)
{
    char buf[4];
    // The result is the untruncated length, 6, while the buffer holds three digits and the
    // terminator.
    EXPECT_EQ(OS::FormatC(buf, sizeof buf, "%d", 123456), 6);
    EXPECT_STREQ(buf, "123");
}
