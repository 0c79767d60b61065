// Test support: a test's child process that runs as an ordinary user, for
// cases about folders whose permissions root would pass over. Run as root,
// the child gives a scratch tree to the account "nobody" (65534) and takes
// its ids; run as an ordinary user it stays as it is. Either way a folder
// can then be made passable but not listable for the player: one of another
// owner with mode 0711 where the child is root, the player's own with mode
// 0111 otherwise.
#pragma once

#include <cstdint>
#include <ftw.h>
#include <grp.h>
#include <initializer_list>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace TestSupport {

constexpr uid_t kOrdinaryUser = 65534;

namespace OrdinaryUserDetail {
inline int GiveAway(const char* path, const struct stat*, int, FTW*)
{
    return lchown(path, kOrdinaryUser, kOrdinaryUser) == 0 ? 0 : 1;
}
} // namespace OrdinaryUserDetail

// Call in a child only: the ids cannot be taken back. The folders named in
// passable are left to root with mode 0711 (or, run as an ordinary user,
// given mode 0111). The files named in rootsFiles stay root's (run as an
// ordinary user, they stay the user's own). False when a step fails.
inline bool BecomeOrdinaryUser(const std::string& tree, std::initializer_list<std::string> passable = {},
                               std::initializer_list<std::string> rootsFiles = {})
{
    if (geteuid() != 0) {
        for (const std::string& folder : passable)
            if (chmod(folder.c_str(), 0111) != 0)
                return false;
        return true;
    }
    // The tree's own folder must be passable for the new owner's way in.
    if (nftw(tree.c_str(), &OrdinaryUserDetail::GiveAway, 16, FTW_PHYS) != 0 || chmod(tree.c_str(), 0755) != 0)
        return false;
    for (const std::string& folder : passable)
        if (chown(folder.c_str(), 0, 0) != 0 || chmod(folder.c_str(), 0711) != 0)
            return false;
    for (const std::string& file : rootsFiles)
        if (lchown(file.c_str(), 0, 0) != 0)
            return false;
    return setgroups(0, nullptr) == 0 &&
           setresgid(kOrdinaryUser, kOrdinaryUser, kOrdinaryUser) == 0 &&
           setresuid(kOrdinaryUser, kOrdinaryUser, kOrdinaryUser) == 0 && geteuid() == kOrdinaryUser;
}

} // namespace TestSupport
