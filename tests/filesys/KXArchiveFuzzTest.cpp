// Damaged archives: truncated and bit-flipped copies of valid archives of
// several versions and modes (fixed seed, bounded count) are mounted and every
// entry they still list is read. Nothing may crash or touch memory it does not
// own; the sanitizer build checks the latter.
#include "ArchiveFixture.h"
#include "FileSysTestUtil.h"

#include "core/JobManager.h"
#include "filesys/KXArchive.h"

#include <gtest/gtest.h>

#include <random>

using namespace ArchiveFixture;

namespace {

struct FuzzCase {
    const char* mLabel;
    int32_t mVersion;
    uint32_t mMode;
    bool mbEncrypted;
};

const FuzzCase kFuzzCases[] = {
    {"v9_chunked_enciphered", 9, 2, true},
    {"v8_chunked", 8, 2, false},
    {"v5_chunked", 5, 2, false},
    {"v5_plain_enciphered", 5, 1, true},
    {"v2_plain", 2, 1, false},
};

class ArchiveFuzzTest : public ::testing::TestWithParam<FuzzCase> {};

TEST_P(ArchiveFuzzTest, DamagedCopiesNeverCrashTheReader)
{
    const FuzzCase& c = GetParam();
    Layout layout;
    layout.mVersion = c.mVersion;
    layout.mMode = c.mMode;
    layout.mbEncrypted = c.mbEncrypted;
    layout.mChunkSizeKB = 1;
    layout.mbSymbolTable = true;
    layout.mSymbols = {{1, 2}, {3, 4}};
    layout.mFolders = {"data\\a\\"};
    layout.mEntries = {{"a.prop", PatternBytes(2500, 1)}, {"b.bin", NoiseBytes(1500, 2)}, {"c.txt", Text("cee")},
                       {"a.prop", Text("again")}};
    const Bytes good = Build(layout).mFile;

    JobManager_Async jobs(2);
    KXArchive::SetJobManager(&jobs);
    FileSysTest::ConsoleCapture quiet;
    std::mt19937 random(20261214);
    constexpr int kRounds = 300;
    for (int round = 0; round < kRounds; ++round) {
        Bytes bad = good;
        if (round % 3 == 0) {
            bad.resize(random() % good.size());
        } else {
            const int flips = 1 + static_cast<int>(random() % 8);
            for (int i = 0; i < flips; ++i) {
                // Most damage in the header and table, where the counts are.
                const size_t limit = (random() % 2 == 0) ? std::min<size_t>(bad.size(), 200) : bad.size();
                bad[random() % limit] ^= static_cast<uint8_t>(1u << (random() % 8));
            }
        }
        auto archive = OpenArchive(bad, "fuzz.kxarch");
        for (const auto& [name, info] : archive->GetEntries()) {
            ReadEntry(*archive, info);
            ReadEntry(*archive, info, 333);
        }
        quiet.Clear();
    }
    KXArchive::SetJobManager(nullptr);
    // The reader still works after all that.
    auto archive = OpenArchive(good);
    EXPECT_EQ(archive->GetEntries().size(), 4u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ArchiveFuzzTest, ::testing::ValuesIn(kFuzzCases),
                         [](const auto& info) { return std::string(info.param.mLabel); });

} // namespace
