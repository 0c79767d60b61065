// Test support: a test's child process that runs as an ordinary user, for
// cases about folders whose permissions root would pass over. Run as root,
// the child gives a scratch tree to the account "nobody" (65534) and takes
// its ids; run as an ordinary user it stays as it is. Either way a folder
// can then be made passable but not listable for the player: one of another
// owner with mode 0711 where the child is root, the player's own with mode
// 0111 otherwise.
//
// A case about another user's file makes one in a child too
// (MakeAnotherUsersFile): root gives a file away; an ordinary user cannot,
// and binds a file of another owner over it in a namespace of the child's own.
#pragma once

#include <cstdint>
#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <initializer_list>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace TestSupport {

constexpr uid_t kOrdinaryUser = 65534;

namespace OrdinaryUserDetail {
inline int GiveAway(const char* path, const struct stat*, int, FTW*)
{
    return lchown(path, kOrdinaryUser, kOrdinaryUser) == 0 ? 0 : 1;
}

inline bool WriteText(const char* path, const std::string& text)
{
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return close(fd) == 0 && written;
}

// A plain file of the system that the calling user does not own, or empty.
inline std::string SomeoneElsesFile()
{
    for (const char* candidate : {"/etc/passwd", "/etc/group", "/etc/hostname", "/bin/sh"}) {
        struct stat info;
        if (stat(candidate, &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1 && info.st_uid != getuid())
            return candidate;
    }
    return std::string();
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

// Whether MakeAnotherUsersFile can work here: root always can; an ordinary
// user needs namespaces of its own (containers may deny them) and a system
// file of another owner. Asks in a child, this process keeps its own.
inline bool CanMakeAnotherUsersFile()
{
    if (geteuid() == 0)
        return true;
    if (OrdinaryUserDetail::SomeoneElsesFile().empty())
        return false;
    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0)
        _exit(unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0 ? 0 : 1);
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Call in a forked child only (the namespaces need a single thread and stay
// with the process): from here on the plain file at path, one of ours, is
// another user's. Root gives it to "nobody". An ordinary user enters a user
// and mount namespace of its own, as root there, where a system file of
// another owner (unmapped there, so neither root's nor ours) is bound over
// path: what a look or an open at path finds is that file, whose bytes stay
// as they are outside the namespace. False when a step fails.
inline bool MakeAnotherUsersFile(const std::string& path)
{
    if (geteuid() == 0)
        return chown(path.c_str(), kOrdinaryUser, kOrdinaryUser) == 0;
    const std::string theirs = OrdinaryUserDetail::SomeoneElsesFile();
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    return !theirs.empty() && unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0 &&
           OrdinaryUserDetail::WriteText("/proc/self/setgroups", "deny") &&
           OrdinaryUserDetail::WriteText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
           OrdinaryUserDetail::WriteText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1") &&
           mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount(theirs.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) == 0;
}

} // namespace TestSupport
