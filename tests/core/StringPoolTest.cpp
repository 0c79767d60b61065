// The string pool: region and fall-back to the global heap, counters, release
// and re-creation, concurrent use, and use from static initialisers.
#include "core/String.h"

#include "core/GlobalHeap.h"
#include "core/PerfCounter.h"
#include "core/StringPool.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <cstdio>
#include <cstdlib>
#include <latch>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Built before main, freed after it: the pool must serve both.
String gBuiltBeforeMain("built by a static initialiser, long enough for the pool");

void WarmUpPool()
{
    String s(100, 'x');
}

// Makes count texts of length characters and lets them go: the thread keeps
// their buffers for reuse, most of them beyond its lists.
void MakeAndLetGo(size_t count, size_t length)
{
    std::vector<String> texts;
    texts.reserve(count);
    for (size_t i = 0; i < count; ++i)
        texts.emplace_back(length, 'm');
}

// Texts of length characters until one no longer fits in the region.
void FillTheRegion(std::vector<String>& texts, size_t length)
{
    do {
        texts.emplace_back(length, 'f');
    } while (StringPool::Contains(texts.back().data()));
}

// Fills the region with texts of eight sizes and lets them go in a scattered
// order: the buffers the thread keeps in its lists come from all over the
// region, which has no long free range left while they are kept.
void KeepBuffersFromAllOverTheRegion()
{
    std::vector<String> texts;
    texts.reserve(20000);
    do {
        texts.emplace_back(40 + texts.size() % 8 * 24, 's');
    } while (StringPool::Contains(texts.back().data()));
    std::shuffle(texts.begin(), texts.end(), std::mt19937(5));
}

} // namespace

TEST(StringPool, ServesStaticInitialisers)
{
    EXPECT_EQ(gBuiltBeforeMain, "built by a static initialiser, long enough for the pool");
    EXPECT_TRUE(StringPool::Contains(gBuiltBeforeMain.data()));
}

TEST(StringPool, FreeOfNullIsIgnored)
{
    WarmUpPool();
    size_t pool = StringPool::GetBytesInUse();
    uint32_t heap = GlobalHeap::GetBytesInUse();
    StringPool::Free(nullptr, 0);
    StringPool::Free(nullptr, 100);
    EXPECT_EQ(StringPool::GetBytesInUse(), pool);
    EXPECT_EQ(GlobalHeap::GetBytesInUse(), heap);
}

TEST(StringPool, RequestsTheRegionCannotHoldGoToTheGlobalHeap)
{
    WarmUpPool();
    const size_t pool = StringPool::GetBytesInUse();
    const uint32_t heap = GlobalHeap::GetBytesInUse();

    void* small = StringPool::Alloc(100);
    ASSERT_NE(small, nullptr);
    EXPECT_TRUE(StringPool::Contains(small));
    EXPECT_GT(StringPool::GetBytesInUse(), pool);
    EXPECT_EQ(GlobalHeap::GetBytesInUse(), heap);

    void* huge = StringPool::Alloc(StringPool::kRegionSize + 1);
    ASSERT_NE(huge, nullptr);
    EXPECT_FALSE(StringPool::Contains(huge));
    EXPECT_GE(GlobalHeap::GetBytesInUse(), heap + StringPool::kRegionSize + 1);

    StringPool::Free(huge, StringPool::kRegionSize + 1);
    StringPool::Free(small, 100);
    EXPECT_EQ(StringPool::GetBytesInUse(), pool);
    EXPECT_EQ(GlobalHeap::GetBytesInUse(), heap);
}

// The thread that asks keeps buffers from all over the region: they go back
// to it too, and the long texts that the region can hold come from it.
TEST(StringPool, StringsBeyondTheRegionOverflowAndComeBack)
{
    KeepBuffersFromAllOverTheRegion();
    std::vector<String> strings;
    strings.reserve(64);
    const size_t pool = StringPool::GetBytesInUse();
    const uint32_t heap = GlobalHeap::GetBytesInUse();

    // 48 x 100,000 characters: more than twice the region.
    for (int i = 0; i < 48; ++i)
        strings.emplace_back(100000, static_cast<char>('a' + i % 26));
    size_t outside = 0;
    for (const String& s : strings)
        outside += StringPool::Contains(s.data()) ? 0 : 1;
    EXPECT_GT(outside, 0u);
    EXPECT_LT(outside, strings.size());
    EXPECT_GE(GlobalHeap::GetBytesInUse(), heap + outside * 100000);
    EXPECT_LE(StringPool::GetBytesInUse(), pool + StringPool::kRegionSize);
    for (int i = 0; i < 48; ++i)
        EXPECT_EQ(strings[i], String(100000, static_cast<char>('a' + i % 26)));

    strings.clear();
    EXPECT_EQ(StringPool::GetBytesInUse(), pool);
    EXPECT_EQ(GlobalHeap::GetBytesInUse(), heap);
}

namespace {

// The release and what follows it; each failure is told on the error stream.
// Answers the exit code: 0 when all held.
int ReleaseAndRecreate()
{
    int failures = 0;
    auto check = [&failures](bool held, const char* what) {
        if (!held) {
            std::fprintf(stderr, "failed: %s\n", what);
            ++failures;
        }
    };
    // The static strings are parked on the global heap meanwhile: this
    // file's and the library's (the profiling counters' names).
    std::vector<std::pair<String*, DebugString>> parked;
    auto park = [&parked](String& text) {
        parked.emplace_back(&text, DebugString(text));
        text.clear();
        text.shrink_to_fit();
    };
    park(gBuiltBeforeMain);
    for (PerfCounter* counter = PerfCounter::GetList().GetHead(); counter != nullptr;
         counter = LinkedList<PerfCounter>::GetNext(counter))
        park(counter->mName);
    WarmUpPool();
    check(StringPool::GetBytesInUse() == 0, "no pool buffer is alive");

    // Buffers this thread keeps for reuse lapse with the region: the texts made
    // after the release must not be handed the old region's memory.
    MakeAndLetGo(3000, 73);
    const uint32_t heap = GlobalHeap::GetBytesInUse();
    StringPool::Release();
    const uint32_t released = GlobalHeap::GetBytesInUse();
    check(released + StringPool::kRegionSize <= heap, "the release gives the region back");
    StringPool::Release();
    check(GlobalHeap::GetBytesInUse() == released, "a second release finds nothing to do");
    {
        String s(50, 'r');
        check(StringPool::Contains(s.data()), "the next string is in the pool");
        check(GlobalHeap::GetBytesInUse() >= released + StringPool::kRegionSize, "the region is made again");
        // Were the old region's buffers handed out, the new region would hand
        // their places out again, under the texts of another size.
        std::vector<String> again(3000, String(73, 'a'));
        std::vector<String> others(3000, String(200, 'b'));
        size_t changed = 0;
        for (const String& text : again)
            changed += text == String(73, 'a') ? 0 : 1;
        check(changed == 0, "no text made after the release is overwritten by another");
    }
    check(StringPool::GetBytesInUse() == 0, "the string gave its buffer back");
    for (auto& [text, copy] : parked)
        text->assign(copy);
    check(StringPool::Contains(gBuiltBeforeMain.data()), "the static string is in the pool again");
    return failures == 0 ? 0 : 1;
}

} // namespace

// The pool gives its region back only when no buffer of it is alive, which
// only a process that ran no other test has (the strings of other tests and
// their threads' lists may hold some): the check runs in this executable
// started again for this test alone, whatever process or shard runs it.
TEST(StringPool, ReleaseGivesTheRegionBackAndTheNextAllocationRecreatesIt)
{
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(ReleaseAndRecreate()), testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

TEST(StringPool, ConcurrentStringsKeepTheirTextAndTheCounters)
{
    WarmUpPool();
    const size_t pool = StringPool::GetBytesInUse();
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    threads.reserve(8);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t, &failures] {
            std::mt19937 rng(77 + t);
            std::vector<String> live;
            for (int i = 0; i < 4000; ++i) {
                if (live.size() < 50 && rng() % 3 != 0) {
                    live.emplace_back(16 + rng() % 300, static_cast<char>('A' + t));
                } else if (!live.empty()) {
                    size_t k = rng() % live.size();
                    live[k].append(live[k]);
                    if (live[k].find_first_not_of(static_cast<char>('A' + t)) != String::npos)
                        ++failures;
                    live[k] = live.back();
                    live.pop_back();
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(StringPool::GetBytesInUse(), pool);
}

// Threads keep the buffers they free for reuse: buffers freed on another
// thread than the one that made them, and the buffers a thread keeps when it
// ends, must leave the count and the texts right.
TEST(StringPool, StringsFreedOnOtherThreadsKeepTheCount)
{
    WarmUpPool();
    const size_t pool = StringPool::GetBytesInUse();
    std::vector<String> made;
    std::thread maker([&made] {
        for (int i = 0; i < 600; ++i)
            made.emplace_back(16 + (i * 37) % 3000, static_cast<char>('a' + i % 26));
        // Freed here, kept by this thread until it ends.
        std::vector<String> scratch(200, String(100, 's'));
    });
    maker.join();
    EXPECT_GT(StringPool::GetBytesInUse(), pool);

    std::thread freer([&made] {
        for (size_t i = 0; i < made.size(); ++i) {
            if (made[i] != String(16 + (i * 37) % 3000, static_cast<char>('a' + i % 26)))
                ADD_FAILURE() << i;
        }
        made.clear();
        // Buffers just freed here are handed out again to this thread.
        String again(100, 'g');
        EXPECT_TRUE(StringPool::Contains(again.data()));
    });
    freer.join();
    EXPECT_EQ(StringPool::GetBytesInUse(), pool);
}

// Threads that hold many texts at once trade buffers through the shared
// lists in batches: texts stay whole and the count comes back, also when
// the texts are let go on another thread than the one that made them.
TEST(StringPool, ManyTextsAliveAcrossThreadsKeepTheirTextAndTheCount)
{
    WarmUpPool();
    const size_t pool = StringPool::GetBytesInUse();
    constexpr int kThreads = 4;
    std::vector<std::vector<String>> handedOver(kThreads);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &handedOver, &failures] {
            for (int round = 0; round < 6; ++round) {
                std::vector<String> alive;
                for (int i = 0; i < 700; ++i)
                    alive.emplace_back(20 + (i * 13 + round) % 180, static_cast<char>('a' + (t + i) % 26));
                for (int i = 0; i < 700; ++i) {
                    if (alive[i] != String(20 + (i * 13 + round) % 180, static_cast<char>('a' + (t + i) % 26)))
                        ++failures;
                }
            }
            for (int i = 0; i < 300; ++i)
                handedOver[t].emplace_back(73, static_cast<char>('A' + t));
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    threads.clear();
    // Each thread lets go of the texts the next one made, then makes more.
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &handedOver, &failures] {
            std::vector<String>& texts = handedOver[(t + 1) % kThreads];
            for (const String& text : texts) {
                if (text != String(73, static_cast<char>('A' + (t + 1) % kThreads)))
                    ++failures;
            }
            texts.clear();
            std::vector<String> again(300, String(73, 'z'));
            for (const String& text : again)
                failures += StringPool::Contains(text.data()) ? 0 : 1;
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(StringPool::GetBytesInUse(), pool);
}

// What the threads keep for reuse after a peak of one size is bounded: the
// rest goes back to the region, which then serves texts of other sizes.
TEST(StringPool, BuffersFreedAfterAPeakLeaveTheRegionToOtherSizes)
{
    WarmUpPool();
    const size_t pool = StringPool::GetBytesInUse();
    std::thread peak([] {
        // About 1.3 MB of the 2 MB region in buffers of one class.
        std::vector<String> many;
        many.reserve(12000);
        for (int i = 0; i < 12000; ++i)
            many.emplace_back(100, 'p');
    });
    peak.join();
    EXPECT_EQ(StringPool::GetBytesInUse(), pool);
    // 1.2 MB of another class: were the peak's buffers all kept, the region
    // would have room for about 650 of them.
    std::vector<String> others;
    others.reserve(1200);
    size_t inRegion = 0;
    for (int i = 0; i < 1200; ++i) {
        others.emplace_back(1000, 'o');
        inRegion += StringPool::Contains(others.back().data()) ? 1 : 0;
    }
    EXPECT_GE(inRegion, 1000u);
}

// A thread whose lists of earlier sizes fill what it may keep and that then
// makes texts of a new size gives some of those lists up: the texts of the
// old sizes made after that, and of the new one, stay whole and never share
// a buffer, and the count comes back.
TEST(StringPool, ListsGivenUpForANewSizeLeaveTextsWhole)
{
    WarmUpPool();
    const size_t pool = StringPool::GetBytesInUse();
    std::atomic<int> failures{0};
    std::thread worker([&failures] {
        // Two of each let go keep about 140 KB, more than a thread keeps.
        std::vector<size_t> oldLengths;
        for (size_t length = 8000; length >= 100; length -= length > 1000 ? 500 : 100)
            oldLengths.push_back(length);
        for (size_t round = 0; round < 40; ++round) {
            std::vector<String> texts;
            for (size_t length : oldLengths) {
                texts.emplace_back(length, 'o');
                texts.emplace_back(length, 'o');
            }
            texts.clear();
            // Per step a text of the new size, its copy and one of an old size.
            const size_t steps = 1 + round * 3;
            texts.reserve(steps * 3);
            for (size_t i = 0; i < steps; ++i) {
                const char fill = static_cast<char>('a' + i % 26);
                texts.emplace_back(73, fill);
                texts.emplace_back(texts.back());
                texts.emplace_back(oldLengths[i % oldLengths.size()], fill);
            }
            std::set<const char*> buffers;
            for (size_t j = 0; j < texts.size(); ++j) {
                const size_t i = j / 3;
                const size_t length = j % 3 < 2 ? 73 : oldLengths[i % oldLengths.size()];
                const char fill = static_cast<char>('a' + i % 26);
                if (texts[j].size() != length || texts[j].find_first_not_of(fill) != String::npos)
                    ++failures;
                if (!buffers.insert(texts[j].data()).second)
                    ++failures;
            }
        }
    });
    worker.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(StringPool::GetBytesInUse(), pool);
}

// A thread that makes texts of one size after another keeps the buffers of
// each for reuse, however full of earlier sizes' lists what it keeps is: it
// gives those up for the size it makes now, rather than sending every
// buffer of that size through the pool's lock. The locks count only where
// the region has room for every size, which the texts and lists earlier
// cases leave in it need not give: the case runs in this executable started
// again for it alone, whose region holds the static initialisers' texts only.
TEST(StringPool, EachNewSizeAThreadMakesStaysOffTheLockAfterItsFirstRound)
{
    auto run = [] {
        WarmUpPool();
        const size_t pool = StringPool::GetBytesInUse();
        constexpr int kAlive = 4;
        constexpr int kRounds = 50;
        std::string over;
        // A fresh thread: nothing kept before the first size.
        std::thread worker([&over] {
            // Their lists together would keep several times what a thread
            // keeps: the first few sizes fill it.
            for (size_t length = 8000; length >= 100; length -= length > 1000 ? 500 : 100) {
                const uint32_t before = StringPool::GetLocksTakenByThisThread();
                for (int round = 0; round < kRounds; ++round) {
                    std::vector<String> texts;
                    texts.reserve(kAlive);
                    for (int i = 0; i < kAlive; ++i)
                        texts.emplace_back(length, 'n');
                }
                // At most the first round's: each text made and let go through it.
                const uint32_t locks = StringPool::GetLocksTakenByThisThread() - before;
                if (locks > 2u * kAlive)
                    over += (over.empty() ? " " : "; ") + std::to_string(length) + " characters, " +
                            std::to_string(locks) + " locks";
            }
        });
        worker.join();
        std::fprintf(stderr, "\nsizes over the bound:%s, bytes in use as before: %d\n",
                     over.empty() ? " none" : over.c_str(), StringPool::GetBytesInUse() == pool);
        std::fflush(nullptr);
        std::_Exit(0);
    };
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(run(), testing::ExitedWithCode(0),
                testing::HasSubstr("\nsizes over the bound: none, bytes in use as before: 1\n"));
    GTEST_FLAG_SET(death_test_style, style);
}

// A thread that let many texts go keeps their buffers while it lives; when
// the region has no room left, a thread making texts of that size is handed
// them: neither memory from the global heap nor the room of the spares of
// another size that a third thread keeps.
TEST(StringPool, BuffersALiveThreadLetGoServeAnotherThread)
{
    WarmUpPool();
    const size_t pool = StringPool::GetBytesInUse();
    // About 0.9 MB of the 2 MB region in texts of the maker's size, then
    // 0.7 MB of another size: let go, each side lies in one stretch.
    constexpr int kTexts = 5000;
    constexpr int kOthers = 2500;
    std::set<const char*> letGo;
    std::latch heldMade(1), othersMade(1), full(1), bothLetGo(2), done(1);
    auto keepThenLetGo = [&](int count, size_t length, std::latch* made, std::set<const char*>* addresses) {
        std::vector<String> texts(count, String(length, 'h'));
        if (addresses != nullptr) {
            for (const String& text : texts)
                addresses->insert(text.data());
        }
        made->count_down();
        full.wait();
        texts.clear();
        bothLetGo.count_down();
        done.wait();
    };
    std::thread holder([&] { keepThenLetGo(kTexts, 150, &heldMade, &letGo); });
    heldMade.wait();
    std::thread other([&] { keepThenLetGo(kOthers, 250, &othersMade, nullptr); });
    othersMade.wait();
    // The rest of the region in texts of the maker's size.
    std::vector<String> filler;
    FillTheRegion(filler, 150);
    full.count_down();
    bothLetGo.wait();
    std::thread maker([&] {
        std::vector<String> texts(kTexts, String(150, 'k'));
        size_t inRegion = 0, reused = 0;
        for (const String& text : texts) {
            inRegion += StringPool::Contains(text.data()) ? 1 : 0;
            reused += letGo.count(text.data());
            if (text != String(150, 'k'))
                ADD_FAILURE() << "text changed";
        }
        EXPECT_GE(inRegion, kTexts * 9 / 10);
        EXPECT_GE(reused, kTexts * 9 / 10);
    });
    maker.join();
    done.count_down();
    holder.join();
    other.join();
    filler.clear();
    EXPECT_EQ(StringPool::GetBytesInUse(), pool);
}

// When the region runs short, the buffers that live threads keep beyond their
// lists go back to it, whichever thread asks: texts of another size then
// still come from the region.
TEST(StringPool, BuffersKeptByLiveThreadsGoBackWhenTheRegionRunsShort)
{
    for (const bool peakOnAnotherThread : {false, true}) {
        SCOPED_TRACE(peakOnAnotherThread ? "peak on another thread" : "peak on this thread");
        WarmUpPool();
        const size_t pool = StringPool::GetBytesInUse();
        std::latch peaked(1), done(1);
        std::thread other;
        if (peakOnAnotherThread) {
            other = std::thread([&] {
                MakeAndLetGo(12000, 90); // about 1.3 MB of the 2 MB region
                peaked.count_down();
                done.wait();
            });
            peaked.wait();
        } else {
            MakeAndLetGo(12000, 90);
        }
        // 1.3 MB of a size no other test keeps.
        std::vector<String> others;
        others.reserve(1000);
        size_t inRegion = 0;
        for (int i = 0; i < 1000; ++i) {
            others.emplace_back(1200, 'o');
            inRegion += StringPool::Contains(others.back().data()) ? 1 : 0;
        }
        EXPECT_GE(inRegion, 900u);
        others.clear();
        done.count_down();
        if (other.joinable())
            other.join();
        EXPECT_EQ(StringPool::GetBytesInUse(), pool);
    }
}

// Threads that make more than the region holds, hand texts to each other to
// let go and end with texts alive, while others take their spare buffers and
// the region takes them back: every text stays whole and the count comes back.
TEST(StringPool, ThreadsTradingBuffersPastTheRegionKeepTextsAndTheCount)
{
    WarmUpPool();
    const size_t pool = StringPool::GetBytesInUse();
    constexpr int kThreads = 6;
    constexpr int kRounds = 4;
    // Each thread's texts of a round, let go by the next thread a round later.
    std::vector<std::vector<String>> handed(kThreads);
    std::vector<std::vector<String>> survivors(kThreads);
    std::atomic<int> failures{0};
    std::barrier sync(kThreads);
    auto length = [](int t, int round, int i) { return size_t(20 + (t * 7 + round * 31 + i * 13) % 400); };
    auto letter = [](int t, int i) { return static_cast<char>('a' + (t + i) % 26); };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                // 6 threads x 1,000 texts of up to 420 bytes, and those handed on:
                // past the region.
                std::vector<String> mine;
                mine.reserve(1000);
                for (int i = 0; i < 1000; ++i)
                    mine.emplace_back(length(t, round, i), letter(t, i));
                for (int i = 0; i < 1000; ++i) {
                    if (mine[i] != String(length(t, round, i), letter(t, i)))
                        ++failures;
                }
                sync.arrive_and_wait();
                // The next thread's texts of the round before are let go here.
                std::vector<String>& theirs = handed[(t + 1) % kThreads];
                const int from = (t + 1) % kThreads;
                for (size_t i = 0; i < theirs.size(); ++i) {
                    if (theirs[i] != String(length(from, round - 1, int(i)), letter(from, int(i))))
                        ++failures;
                }
                theirs.clear();
                sync.arrive_and_wait();
                mine.resize(round % 2 == 0 ? 300 : 1000);
                handed[t] = std::move(mine);
                sync.arrive_and_wait();
            }
            // Texts that outlive their thread.
            for (int i = 0; i < 100; ++i)
                survivors[t].emplace_back(length(t, kRounds, i), letter(t, i));
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t) {
        for (size_t i = 0; i < handed[t].size(); ++i) {
            if (handed[t][i] != String(length(t, kRounds - 1, int(i)), letter(t, int(i))))
                ++failures;
        }
        for (int i = 0; i < 100; ++i) {
            if (survivors[t][i] != String(length(t, kRounds, i), letter(t, i)))
                ++failures;
        }
    }
    handed.clear();
    survivors.clear();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(StringPool::GetBytesInUse(), pool);
}
