// OS::LookForFileAccess: what a path allows, or that it could not be looked
// at; a path that is not there allows nothing, and is no failed look.
#include "platform/os/OsDirectory.h"
#include "platform/os/OsFile.h"
#include "support/OrdinaryUser.h"
#include "support/ScratchFolder.h"
#include "support/SystemCallFilter.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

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

// A whole-file write never replaces another user's file in a folder others
// can write too (a shared game folder, 0777 or 1777), though a rename in a
// 0777 folder would: it is refused, and the file stays. The player's own file
// there is written. Run as root, the other file is another ordinary user's and
// the write runs as a player in a process of its own; run as an ordinary user,
// the rule takes another id for the running user's, so the user's files are
// another's.
TEST(OsFileAccess, AnotherUsersFileInASharedFolderIsNeverWrittenOver)
{
    for (const mode_t mode : {mode_t(0777), mode_t(01777)}) {
        SCOPED_TRACE(mode);
        TestSupport::ScratchFolder scratch;
        scratch.Write("game/A.save", "player 1's");
        const bool root = geteuid() == 0;
        ASSERT_EQ(chmod(scratch.Path().c_str(), 0755), 0);
        ASSERT_EQ(chmod(scratch.Path("game").c_str(), mode), 0);
        if (root) {
            ASSERT_EQ(chown(scratch.Path("game/A.save").c_str(), TestSupport::kOrdinaryUser - 1, 0), 0);
        }
        const std::string theirs = scratch.Path("game/A.save");
        const std::string own = scratch.Path("game/B.save");
        auto run = [&] {
            const uid_t player = TestSupport::kOrdinaryUser;
            if (!root) {
                OS::SetRunningUserForTests(geteuid() + 1);
            } else if (setgroups(0, nullptr) != 0 || setresgid(player, player, player) != 0 ||
                       setresuid(player, player, player) != 0) {
                std::fprintf(stderr, "cannot become an ordinary user\n");
                std::_Exit(2);
            }
            const bool written = OS::WriteWholeFile(theirs.c_str(), "player 2's", 10);
            const int error = OS::GetLastError();
            // The player's own file in the same folder is written as ever.
            OS::SetRunningUserForTests(-1);
            const bool ownWritten =
                OS::WriteWholeFile(own.c_str(), "b", 1) && OS::WriteWholeFile(own.c_str(), "b2", 2);
            std::fprintf(stderr, "\nwritten %d, refused as another user's %d, own written %d\n", written ? 1 : 0,
                         error == OS::kErrorAnotherUsersFile ? 1 : 0, ownWritten ? 1 : 0);
            std::fflush(nullptr);
            std::_Exit(0);
        };
        EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "\nwritten 0, refused as another user's 1, own written 1\n");
        EXPECT_EQ(scratch.Read("game/A.save"), "player 1's");
    }
}

} // namespace
