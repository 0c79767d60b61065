#include "platform/os/OsSingleInstance.h"

#include "platform/os/OsPlayerTexts.h"
#include "platform/os/OsUserFolders.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace OS {

namespace {

// Made before any constructor runs: the lock may be taken that early.
constinit std::mutex sHeldLock;
// The lock files this process holds, open for its life.
constinit std::vector<int> sHeldLocks;
// A test's answer to HoldsSingleInstanceLock, when set.
constinit std::optional<bool> sHeldAnswer;
constinit std::atomic<SingleInstanceStepHook> sStepHook{nullptr};

void Step(SingleInstanceStep step, const std::string& path)
{
    if (SingleInstanceStepHook hook = sStepHook.load())
        hook(step, path.c_str());
}

// A lock held in this many places: one of them removed while the game runs
// still leaves one that refuses a second copy.
constexpr size_t kPlacesHeld = 2;

// The name's lock file in each place it may be kept, the usual one first:
// the runtime folder, the config folder, the application data folder.
std::vector<std::string> LockPaths(const char* name)
{
    std::vector<std::string> paths;
    if (name == nullptr)
        return paths;
    std::string fileName;
    for (const char* p = name; *p != '\0'; ++p) {
        char c = *p;
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                     c == '-' || c == '_';
        fileName += plain ? c : '_';
    }
    // "." and ".." would name folders.
    if (fileName.find_first_not_of('.') == std::string::npos)
        fileName += '_';
    std::vector<std::string> folders;
    for (const std::string& folder : {GetRuntimeFolder(), GetConfigFolder(), GetApplicationDataFolder()}) {
        bool known = false;
        for (const std::string& other : folders)
            known = known || other == folder;
        if (!folder.empty() && !known)
            folders.push_back(folder);
    }
    for (const std::string& folder : folders)
        paths.push_back(folder + "/" + fileName + ".lock");
    return paths;
}

// Whether the file is one the lock may write: a regular file of the user's
// under this one name (a second name would empty a file of the user's that
// is known by another). Else why not.
bool IsOwnLockFile(const struct stat& info, std::string& why)
{
    if (S_ISLNK(info.st_mode))
        why = GetPlayerText(ePlayerTextLinkHoldsName);
    else if (S_ISDIR(info.st_mode))
        why = GetPlayerText(ePlayerTextFolderHoldsName);
    else if (!S_ISREG(info.st_mode))
        why = GetPlayerText(ePlayerTextNotRegularFile);
    else if (info.st_uid != geteuid())
        why = GetPlayerText(ePlayerTextOtherUsersFile);
    else if (info.st_nlink > 1)
        why = GetPlayerText(ePlayerTextOtherNameOfFile);
    else
        return true;
    return false;
}

// The lock file at path, made when it is not there; -1 (and why) when the
// name holds anything but a file of the lock's own.
int OpenLockFile(const std::string& path, std::string& why)
{
    const std::string folder = path.substr(0, path.rfind('/'));
    MakeFolders(folder);
    const int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK;
    int fd = open(path.c_str(), flags | O_CREAT | O_EXCL, 0600);
    if (fd < 0 && errno == EEXIST) {
        // Looked at before it is opened: opening a device can do something.
        struct stat info;
        if (lstat(path.c_str(), &info) != 0) {
            why = GetPlayerErrorText(errno);
            return -1;
        }
        if (!IsOwnLockFile(info, why))
            return -1;
        Step(SingleInstanceStep::eLookedAtLockFile, path);
        fd = open(path.c_str(), flags);
    }
    if (fd < 0) {
        why = errno == ELOOP ? GetPlayerText(ePlayerTextLinkHoldsName) : GetPlayerErrorText(errno);
        return -1;
    }
    struct stat info;
    if (fstat(fd, &info) != 0 || !IsOwnLockFile(info, why)) {
        close(fd);
        return -1;
    }
    return fd;
}

// The whole file, as a lock of the open file asks it.
struct flock WholeFile(short type)
{
    struct flock range = {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    return range;
}

// Every call on a lock file's lock: a third start meets its step where a
// call that took the lock still holds it.
bool CallLock(int fd, int command, struct flock& range, const std::string& path)
{
    const bool done = fcntl(fd, command, &range) == 0;
    const int error = errno;
    Step(SingleInstanceStep::eLockCalled, path);
    errno = error;
    return done;
}

// The lock belongs to the open file, as one taken by flock would: a second
// opening of it in this process is refused too, and the lock ends when the
// last descriptor of this opening closes (a copy made by fork holds it too).
bool TakeLock(int fd, const std::string& path)
{
    struct flock range = WholeFile(F_WRLCK);
    return CallLock(fd, F_OFD_SETLK, range, path);
}

// Whether the file's lock is held, tested without taking it (even a brief
// hold would refuse a third start); false when the test fails.
bool IsLockHeld(int fd, const std::string& path)
{
    struct flock range = WholeFile(F_WRLCK);
    return CallLock(fd, F_OFD_GETLK, range, path) && range.l_type != F_UNLCK;
}

// A file that cannot be emptied only repeats its request.
void EmptyRequests(int fd)
{
    const int result = ftruncate(fd, 0);
    (void)result;
}

} // namespace

bool AcquireSingleInstanceLock(const char* name, std::string* notice)
{
    if (notice != nullptr)
        notice->clear();
    const std::vector<std::string> paths = LockPaths(name);
    if (paths.empty()) {
        if (notice != nullptr && name != nullptr)
            *notice = GetPlayerText(ePlayerTextLockNoFolder);
        return true;
    }
    std::vector<int> taken;
    std::vector<std::string> takenPaths;
    std::string usualWhy;
    for (const std::string& path : paths) {
        if (taken.size() == kPlacesHeld)
            break;
        std::string why;
        const int fd = OpenLockFile(path, why);
        if (fd >= 0 && TakeLock(fd, path)) {
            taken.push_back(fd);
            takenPaths.push_back(path);
            continue;
        }
        if (fd >= 0) {
            const int error = errno;
            close(fd);
            // Another holder (a conflict may be told by either).
            if (error == EAGAIN || error == EACCES) {
                for (int held : taken)
                    close(held);
                return false;
            }
            why = GetPlayerErrorText(error);
        }
        if (path == paths.front())
            usualWhy = why;
    }
    if (notice != nullptr && taken.empty())
        *notice = GetPlayerText(ePlayerTextLockNowhere, paths.front().c_str(), usualWhy.c_str());
    else if (notice != nullptr && takenPaths.front() != paths.front())
        *notice = GetPlayerText(ePlayerTextLockElsewhere, takenPaths.front().c_str(), paths.front().c_str(),
                                usualWhy.c_str());
    // A request left by a copy that came while none ran is not this run's;
    // the files were found to be the lock's own as they were opened.
    for (int fd : taken)
        EmptyRequests(fd);
    // Kept open for the life of the process: closing one would drop the lock.
    std::lock_guard<std::mutex> guard(sHeldLock);
    sHeldLocks.insert(sHeldLocks.end(), taken.begin(), taken.end());
    return true;
}

bool HoldsSingleInstanceLock()
{
    std::lock_guard<std::mutex> guard(sHeldLock);
    return sHeldAnswer.value_or(!sHeldLocks.empty());
}

bool RequestSingleInstanceForward(const char* name)
{
    // Never through a link, never a file that someone else made, never a
    // read: one byte at the end is the whole request, to the first place
    // whose lock is held.
    for (const std::string& path : LockPaths(name)) {
        const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK);
        if (fd < 0)
            continue;
        struct stat info;
        std::string why;
        bool written = false;
        if (fstat(fd, &info) == 0 && IsOwnLockFile(info, why) && info.st_size < 4096)
            written = IsLockHeld(fd, path) && write(fd, "r", 1) == 1;
        close(fd);
        if (written)
            return true;
    }
    return false;
}

bool TakeSingleInstanceRequest()
{
    std::lock_guard<std::mutex> guard(sHeldLock);
    bool requested = false;
    for (int fd : sHeldLocks) {
        struct stat info;
        std::string why;
        if (fstat(fd, &info) == 0 && info.st_size > 0 && IsOwnLockFile(info, why)) {
            requested = true;
            EmptyRequests(fd);
        }
    }
    return requested;
}

void SetSingleInstanceStepHook(SingleInstanceStepHook hook)
{
    sStepHook.store(hook);
}

void SetHoldsSingleInstanceLockAnswer(std::optional<bool> answer)
{
    std::lock_guard<std::mutex> guard(sHeldLock);
    sHeldAnswer = answer;
}

} // namespace OS
