// OS::LookForFileAccess: what a path allows, or that it could not be looked
// at; a path that is not there allows nothing, and is no failed look.
#include "platform/os/OsDirectory.h"
#include "platform/os/OsFile.h"
#include "support/ScratchFolder.h"
#include "support/SystemCallFilter.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

TEST(OsFileAccess, APathThatIsNotThereAllowsNothing)
{
    TestSupport::ScratchFolder scratch;
    scratch.Write("folder/A.save", "a1");
    uint32_t bits = 7;
    EXPECT_EQ(OS::LookForFileAccess(scratch.Path("folder/A.save").c_str(), bits), OS::Look::eThere);
    EXPECT_EQ(bits, OS::eAccessWritable | OS::eAccessReadable);
    EXPECT_EQ(OS::LookForFileAccess(scratch.Path("folder/").c_str(), bits), OS::Look::eThere);
    EXPECT_EQ(bits, OS::eAccessWritable | OS::eAccessReadable);
    for (const char* missing : {"folder/B.save", "none/B.save", "folder/A.save/B.save"}) {
        SCOPED_TRACE(missing);
        bits = 7;
        EXPECT_EQ(OS::LookForFileAccess(scratch.Path(missing).c_str(), bits), OS::Look::eNotThere);
        EXPECT_EQ(bits, 0u);
    }
}

// In a process whose folder reads fail: a name as spelled is still looked
// at; one that is not there as spelled may be there in other letter case,
// so it is unknown, never "not there".
TEST(OsFileAccess, AFolderThatCannotBeListedLeavesOnlyOtherSpellingsUnknown)
{
    TestSupport::ScratchFolder scratch;
    scratch.Write("folder/A.save", "a1");
    const std::string spelled = scratch.Path("folder/A.save");
    const std::string other = scratch.Path("folder/a.SAVE");
    auto run = [&] {
        if (!TestSupport::FailFolderReads()) {
            std::fprintf(stderr, "folder reads cannot be made to fail here\n");
            std::_Exit(2);
        }
        uint32_t bits = 0;
        const bool looked = OS::LookForFileAccess(spelled.c_str(), bits) == OS::Look::eThere;
        uint32_t otherBits = 0;
        const bool otherLooked = OS::LookForFileAccess(other.c_str(), otherBits) != OS::Look::eUnknown;
        std::fprintf(stderr, "\nspelled %d %u, other %d error %d\n", looked ? 1 : 0, bits, otherLooked ? 1 : 0,
                     OS::GetLastError());
        std::fflush(nullptr);
        std::_Exit(0);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0),
                "\nspelled 1 3, other 0 error " + std::to_string(EIO) + "\n");
}

} // namespace
