#include "platform/os/OsDirectory.h"

#include "platform/os/OsFile.h"
#include "platform/os/OsFilePrivate.h"
#include "platform/os/OsWriteBelow.h"
#include "platform/os/OsWarnings.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <functional>
#include <sys/inotify.h>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace OS {

namespace {

bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

char AsciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsNoCase(const char* a, const char* b)
{
    while (*a != '\0' && AsciiLower(*a) == AsciiLower(*b)) {
        ++a;
        ++b;
    }
    return *a == '\0' && *b == '\0';
}

bool HasDrivePrefix(const char* path)
{
    return ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) && path[1] == ':';
}

std::string LowerCopy(const char* text)
{
    std::string lower(text);
    for (char& c : lower)
        c = AsciiLower(c);
    return lower;
}

// Listings of folders by absolute disk path, so that resolving a name does
// not read its whole folder at every open. A listing serves while the folder
// is the same (device and inode) and:
// - when the kernel reports the folder's changes (inotify), the listing
//   follows them as they come, so a folder that changes all the time (a
//   shared temporary folder) is read once;
// - otherwise, while its modification and change times are as they were;
//   such a listing is kept only when those times were over a second old
//   when it was read, since changes within one tick of the file system's
//   clock leave them as they were.
// A reported listing whose path has no symbolic link in it is followed by
// the reports alone, without a look at the folder: its path leads elsewhere
// only once it or a folder above it is moved or removed, and that folder's
// report (or, unreported, the look at it on the way down the path) drops
// the listings under it. A lookup thus costs no system call, where a look at
// the folder walked its path in the kernel again for each component of a
// path (a search of many folders for a missing file made hundreds of calls).
struct FolderListing {
    dev_t mDevice = 0;
    ino_t mInode = 0;
    timespec mModified{};
    timespec mChanged{};
    // The kernel's watch of the folder, or -1.
    int mWatch = -1;
    // Watched, and its path is the folder's own (no symbolic link in it).
    bool mbFollowed = false;
    // Lower-case name -> the entries of that name.
    std::unordered_map<std::string, std::vector<std::string>> mByLowerName;

    void Add(const std::string& name)
    {
        std::vector<std::string>& names = mByLowerName[LowerCopy(name.c_str())];
        if (std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(name);
    }
    void Remove(const std::string& name)
    {
        auto it = mByLowerName.find(LowerCopy(name.c_str()));
        if (it == mByLowerName.end())
            return;
        std::vector<std::string>& names = it->second;
        names.erase(std::remove(names.begin(), names.end(), name), names.end());
        if (names.empty())
            mByLowerName.erase(it);
    }
};

constexpr size_t kMaxListings = 256;

bool SameTime(const timespec& a, const timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The error of a folder that could not be read whole, or 0. readdir answers
// null at the end and on a failure alike; only errno tells them apart.
int ReadFolder(const char* folder, const std::function<void(int folderFd, const char* name)>& each)
{
    DIR* dir = opendir(folder);
    if (dir == nullptr)
        return errno != 0 ? errno : EIO;
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(dir);
        if (entry == nullptr)
            break;
        each(dirfd(dir), entry->d_name);
    }
    const int error = errno;
    closedir(dir);
    return error;
}

// The entries of folder that equal name without case, in byte order, read
// from the folder itself; error is set when the folder could not be read.
bool ScanFolder(const std::string& folder, const std::string& name, std::vector<std::string>& found, int& error)
{
    found.clear();
    error = ReadFolder(folder.empty() ? "." : folder.c_str(), [&](int, const char* entry) {
        if (EqualsNoCase(entry, name.c_str()))
            found.push_back(entry);
    });
    if (error != 0)
        found.clear();
    std::sort(found.begin(), found.end());
    return !found.empty();
}

int ReadListing(const std::string& folder, FolderListing& listing)
{
    return ReadFolder(folder.c_str(), [&listing](int, const char* name) { listing.Add(name); });
}

class FolderListings;
FolderListings& GetFolderListings();

// The entries of name in byte order, from a listing or from a read of the
// whole folder.
class FolderListings {
public:
    // A child made by fork shares the parent's queue of reports: a report
    // it reads is lost to the parent, whose listings would fall behind the
    // disk. The child starts afresh instead, and the parent's state is not
    // taken mid-change.
    FolderListings()
    {
        pthread_atfork([] { GetFolderListings().mMutex.lock(); }, [] { GetFolderListings().mMutex.unlock(); },
                       [] {
                           FolderListings& listings = GetFolderListings();
                           listings.mMutex.unlock();
                           listings.ForgetAfterFork();
                       });
    }

    // The kernel's reports are read first (ReadChanges). False with error
    // set when the folder could not be looked at or read.
    bool Find(const std::string& folder, const std::string& name, std::vector<std::string>& found, int& error)
    {
        found.clear();
        error = 0;
        const std::string lower = LowerCopy(name.c_str());
        auto answer = [&](const FolderListing& listing) {
            auto it = listing.mByLowerName.find(lower);
            if (it == listing.mByLowerName.end())
                return false;
            found = it->second;
            std::sort(found.begin(), found.end());
            return true;
        };

        std::unique_lock<std::mutex> lock(mMutex);
        auto cached = mListings.find(folder);
        if (cached != mListings.end() && cached->second.mbFollowed)
            return answer(cached->second);
        struct stat info;
        if (stat(folder.c_str(), &info) != 0) {
            error = errno == ENOENT || errno == ENOTDIR ? 0 : errno;
            return false;
        }
        if (!S_ISDIR(info.st_mode))
            return false;
        if (cached != mListings.end()) {
            const FolderListing& listing = cached->second;
            if (listing.mDevice == info.st_dev && listing.mInode == info.st_ino &&
                (listing.mWatch >= 0 ||
                 (SameTime(listing.mModified, info.st_mtim) && SameTime(listing.mChanged, info.st_ctim))))
                return answer(listing);
            DropTree(folder);
        }
        FolderListing listing;
        listing.mDevice = info.st_dev;
        listing.mInode = info.st_ino;
        listing.mModified = info.st_mtim;
        listing.mChanged = info.st_ctim;
        // Watched before it is read: a change in between is reported, and
        // replaying it on the listing changes nothing.
        listing.mWatch = Watch(folder);
        if (listing.mWatch < 0) {
            timespec now{};
            clock_gettime(CLOCK_REALTIME, &now);
            const time_t newest = std::max(info.st_mtim.tv_sec, info.st_ctim.tv_sec);
            // A folder that changes often is read as it is each time.
            if (now.tv_sec - newest < 2) {
                lock.unlock();
                return ScanFolder(folder, name, found, error);
            }
        } else {
            listing.mbFollowed = IsOwnPath(folder);
        }
        error = ReadListing(folder, listing);
        if (error != 0) {
            Unwatch(listing.mWatch, folder);
            return false;
        }
        const bool result = answer(listing);
        if (mListings.size() >= kMaxListings)
            while (!mListings.empty())
                Drop(mListings.begin());
        mListings.emplace(folder, std::move(listing));
        return result;
    }

    // Replays the reported changes on the listings.
    void ReadChanges()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        ApplyChanges();
    }

private:
    using Listings = std::unordered_map<std::string, FolderListing>;

    int Watch(const std::string& folder)
    {
        if (mNotify == -2)
            mNotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (mNotify < 0)
            return -1;
        const int watch = inotify_add_watch(mNotify, folder.c_str(),
                                            IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                                                IN_MOVE_SELF | IN_ONLYDIR);
        if (watch >= 0)
            mFolders[watch].push_back(folder);
        return watch;
    }

    void Unwatch(int watch, const std::string& folder)
    {
        if (watch < 0)
            return;
        auto it = mFolders.find(watch);
        if (it == mFolders.end())
            return;
        std::vector<std::string>& folders = it->second;
        folders.erase(std::remove(folders.begin(), folders.end(), folder), folders.end());
        // One watch serves every path of the same folder.
        if (folders.empty()) {
            mFolders.erase(it);
            inotify_rm_watch(mNotify, watch);
        }
    }

    void Drop(Listings::iterator it)
    {
        Unwatch(it->second.mWatch, it->first);
        mListings.erase(it);
    }

    // The listing of folder and those of the folders under it, whose paths
    // may now lead elsewhere.
    void DropTree(const std::string& folder)
    {
        for (auto it = mListings.begin(); it != mListings.end();) {
            const std::string& path = it->first;
            const bool under = path.compare(0, folder.size(), folder) == 0 &&
                               (path.size() == folder.size() || folder.back() == '/' || path[folder.size()] == '/');
            auto next = std::next(it);
            if (under)
                Drop(it);
            it = next;
        }
    }

    static bool IsOwnPath(const std::string& folder)
    {
        std::unique_ptr<char, decltype(&std::free)> real(realpath(folder.c_str(), nullptr), &std::free);
        return real != nullptr && folder == real.get();
    }

    // Replays the reported changes on the listings.
    void ApplyChanges()
    {
        if (mNotify < 0)
            return;
        alignas(inotify_event) char buffer[16384];
        for (;;) {
            const ssize_t got = read(mNotify, buffer, sizeof buffer);
            // A report left unread would leave its listing behind the disk.
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return;
            for (ssize_t at = 0; at < got;) {
                const inotify_event* event = reinterpret_cast<const inotify_event*>(buffer + at);
                at += ssize_t(sizeof(inotify_event) + event->len);
                if ((event->mask & IN_Q_OVERFLOW) != 0) {
                    // Changes were lost: every listing is read again.
                    while (!mListings.empty())
                        Drop(mListings.begin());
                    continue;
                }
                auto folders = mFolders.find(event->wd);
                if (folders == mFolders.end())
                    continue;
                const std::vector<std::string> names = folders->second;
                for (const std::string& folder : names) {
                    auto listing = mListings.find(folder);
                    if (listing == mListings.end())
                        continue;
                    // The folders under a folder moved or removed are not
                    // told: their paths lead elsewhere now.
                    if ((event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) != 0) {
                        DropTree(folder);
                    } else if (event->len > 0) {
                        if ((event->mask & (IN_CREATE | IN_MOVED_TO)) != 0)
                            listing->second.Add(event->name);
                        else if ((event->mask & (IN_DELETE | IN_MOVED_FROM)) != 0)
                            listing->second.Remove(event->name);
                    }
                }
            }
        }
    }

    // The parent's watches stay: they belong to its queue.
    void ForgetAfterFork()
    {
        if (mNotify >= 0)
            close(mNotify);
        mNotify = -2;
        mListings.clear();
        mFolders.clear();
    }

    std::mutex mMutex;
    Listings mListings;
    // The kernel's change reports: -2 before the first use, -1 when not to
    // be had.
    int mNotify = -2;
    std::unordered_map<int, std::vector<std::string>> mFolders;
};

FolderListings& GetFolderListings()
{
    static FolderListings listings;
    return listings;
}

// The entries of folder (a disk path, "" for the working folder) that equal
// name without case, in byte order. The kernel's reports of changes are read
// before (once for a whole path, by ResolvePath). Error is set when the folder
// could not be looked at or read: then whether name is there is unknown.
bool FindEntriesNoCase(const std::string& folder, const std::string& name, std::vector<std::string>& found,
                       int& error)
{
    // Relative folders depend on the working folder: read every time.
    if (!folder.empty() && folder[0] == '/') {
        // One listing whether the folder is spelled with a trailing '/' or not.
        if (folder.size() > 1 && folder.back() == '/')
            return GetFolderListings().Find(folder.substr(0, folder.size() - 1), name, found, error);
        return GetFolderListings().Find(folder, name, found, error);
    }
    return ScanFolder(folder, name, found, error);
}

std::string Join(const std::string& folder, const std::string& name)
{
    if (folder.empty())
        return name;
    if (folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

bool MatchMask(const char* name, const char* mask)
{
    // Iterative glob with one back-tracking point per '*'.
    const char* starMask = nullptr;
    const char* starName = nullptr;
    while (*name != '\0') {
        if (*mask == '*') {
            starMask = ++mask;
            starName = name;
        } else if (*mask == '?' || (*mask != '\0' && AsciiLower(*mask) == AsciiLower(*name))) {
            ++mask;
            ++name;
        } else if (starMask != nullptr) {
            mask = starMask;
            name = ++starName;
        } else {
            return false;
        }
    }
    while (*mask == '*')
        ++mask;
    return *mask == '\0';
}

bool IsDotName(const std::string& name)
{
    return name == "." || name == "..";
}

// The entries of folder that stand for name, in byte order: from the
// folder's listing, those of the name in any letter case (with eExactName
// only the name itself), and the name as spelled when a look at it finds it
// though the listing lacks it; where the listing cannot be read, the name as
// spelled alone when a look at it finds it. 0, ENOENT (none), or the error
// that leaves the name unknown.
int FindName(const std::string& folder, const std::string& name, NameMatch match, std::vector<std::string>& found)
{
    int error = 0;
    FindEntriesNoCase(folder, name, found, error);
    struct stat info;
    if (error == 0) {
        const bool listed = std::find(found.begin(), found.end(), name) != found.end();
        // A listing kept from before may lack a name made since where the
        // kernel does not report changes (a FUSE or network folder): the
        // name as spelled is looked at before another spelling or "not
        // there" is answered.
        if (!listed) {
            if (lstat(Join(folder, name).c_str(), &info) == 0) {
                found.insert(std::upper_bound(found.begin(), found.end(), name), name);
            } else if (!IsNotThereError(errno)) {
                found.clear();
                return errno;
            }
        }
        if (match == NameMatch::eExactName) {
            const bool spelled = std::find(found.begin(), found.end(), name) != found.end();
            found.clear();
            if (spelled)
                found.push_back(name);
        }
        return found.empty() ? ENOENT : 0;
    }
    // Passing a folder needs no right to list it: the name as spelled is
    // looked at on its own.
    if (lstat(Join(folder, name).c_str(), &info) == 0) {
        found.assign(1, name);
        return 0;
    }
    // Missing as spelled: it may be there in other letter case, which only
    // the listing could tell, unless the name is meant exactly.
    if (IsNotThereError(errno))
        return match == NameMatch::eExactName ? ENOENT : error;
    return errno;
}

// The disk spelling of an engine path (see ResolvePath): true when each
// component was found in its folder. Else the error is ENOENT, or that of a
// look that failed on the way: then whether the path is there is unknown.
bool SpellPath(const char* path, std::string& diskPath, NameMatch match)
{
    diskPath.clear();
    if (path == nullptr || path[0] == '\0') {
        SetLastError(ENOENT);
        return false;
    }
    if (CheckPathText(path) != NameFault::eNone) {
        SetLastError(kErrorBadName);
        return false;
    }
    const char* at = path;
    if (HasDrivePrefix(at))
        at += 2;
    // GCC 12 sees an overlap in std::string where none can be (OsWarnings.h).
    GCC_WRONG_WARNING_BEGIN("-Wrestrict")
    if (IsSeparator(*at)) {
        diskPath = "/";
        GetFolderListings().ReadChanges();
    }
    GCC_WRONG_WARNING_END

    int failure = 0;
    bool trailing = false;
    while (*at != '\0') {
        while (IsSeparator(*at))
            ++at;
        if (*at == '\0') {
            trailing = true;
            break;
        }
        const char* end = at;
        while (*end != '\0' && !IsSeparator(*end))
            ++end;
        std::string component(at, end);
        at = end;
        if (failure == 0 && !IsDotName(component)) {
            // The name as spelled, else the first in byte order of the
            // entries of that name.
            const char* rest = at;
            while (IsSeparator(*rest))
                ++rest;
            const bool last = *rest == '\0';
            std::vector<std::string> found;
            failure = FindName(diskPath, component, last ? match : NameMatch::eAnyCase, found);
            if (failure == 0 && std::find(found.begin(), found.end(), component) == found.end())
                component = found.front();
        }
        diskPath = Join(diskPath, component);
    }
    // GCC 12 sees an overlap in std::string where none can be (OsWarnings.h).
    GCC_WRONG_WARNING_BEGIN("-Wrestrict")
    if (diskPath.empty())
        diskPath = ".";
    GCC_WRONG_WARNING_END
    if (trailing && diskPath.back() != '/')
        diskPath += '/';
    if (failure != 0)
        SetLastError(failure);
    return failure == 0;
}

} // namespace

bool IsFullyQualifiedPath(const char* path)
{
    if (path == nullptr || path[0] == '\0')
        return false;
    if (HasDrivePrefix(path))
        return IsSeparator(path[2]);
    return IsSeparator(path[0]);
}

bool IsNotThereError(int code)
{
    return code == ENOENT || code == ENOTDIR;
}

bool ResolvePath(const char* path, std::string& diskPath, NameMatch match)
{
    if (!SpellPath(path, diskPath, match))
        return false;
    // A listed name may be a link that leads nowhere.
    struct stat info;
    if (stat(diskPath.c_str(), &info) != 0) {
        SetLastError(errno);
        return false;
    }
    return true;
}

std::string GetWorkingDirectory()
{
    std::vector<char> buffer(4096);
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) {
            SetLastError(errno);
            return std::string();
        }
        buffer.resize(buffer.size() * 2);
    }
    std::string result(buffer.data());
    std::replace(result.begin(), result.end(), '/', '\\');
    if (result.empty() || result.back() != '\\')
        result += '\\';
    return result;
}

bool SetWorkingDirectory(const char* path)
{
    std::string disk;
    if (!ResolvePath(path, disk))
        return false;
    if (chdir(disk.c_str()) != 0) {
        SetLastError(errno);
        return false;
    }
    return true;
}

bool PathExists(const char* path)
{
    std::string disk;
    return ResolvePath(path, disk);
}

bool IsFolder(const char* path)
{
    return LookForFolder(path) == Look::eThere;
}

namespace {
// The answer of a look that failed with the last error.
Look FailedLook()
{
    return IsNotThereError(GetLastError()) ? Look::eNotThere : Look::eUnknown;
}
} // namespace

Look LookForPath(const char* path, NameMatch match)
{
    std::string disk;
    return ResolvePath(path, disk, match) ? Look::eThere : FailedLook();
}

Look LookForFolder(const char* path)
{
    std::string disk;
    if (!ResolvePath(path, disk))
        return FailedLook();
    struct stat info;
    if (stat(disk.c_str(), &info) != 0) {
        SetLastError(errno);
        return FailedLook();
    }
    if (S_ISDIR(info.st_mode))
        return Look::eThere;
    SetLastError(ENOTDIR);
    return Look::eNotThere;
}

bool IsRegularFile(const char* path)
{
    std::string disk;
    if (!ResolvePath(path, disk))
        return false;
    struct stat info;
    return stat(disk.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

struct FindHandle {
    std::vector<FindData> mEntries;
    size_t mNext = 0;
};

FindHandle* FindFirst(const char* pattern, FindData& out)
{
    if (pattern == nullptr) {
        SetLastError(EINVAL);
        return nullptr;
    }
    const char* lastSeparator = nullptr;
    for (const char* at = pattern; *at != '\0'; ++at) {
        if (IsSeparator(*at))
            lastSeparator = at;
    }
    std::string folder;
    std::string mask = pattern;
    if (lastSeparator != nullptr) {
        folder.assign(pattern, lastSeparator + 1);
        mask = lastSeparator + 1;
    }
    if (mask.empty()) {
        SetLastError(ENOENT);
        return nullptr;
    }
    std::string diskFolder;
    if (folder.empty())
        diskFolder = ".";
    else if (!SpellPath(folder.c_str(), diskFolder, NameMatch::eAnyCase))
        return nullptr;

    auto find = std::make_unique<FindHandle>();
    auto add = [&find](int dirFd, const char* name) {
        FindData data;
        data.mName = name;
        data.mbHidden = name[0] == '.';
        struct stat info;
        if (fstatat(dirFd, name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISLNK(info.st_mode)) {
                struct stat target;
                if (fstatat(dirFd, name, &target, 0) == 0 && S_ISDIR(target.st_mode)) {
                    data.mbFolder = true;
                    data.mbHidden = true;
                }
            } else {
                data.mbFolder = S_ISDIR(info.st_mode);
            }
        }
        find->mEntries.push_back(std::move(data));
    };
    if (mask.find_first_of("*?") == std::string::npos && !IsDotName(mask)) {
        // One name: its entries come from the folder's listing, without a
        // read of the whole folder.
        std::vector<std::string> names;
        const int error = FindName(diskFolder, mask, NameMatch::eAnyCase, names);
        if (error != 0) {
            SetLastError(error);
            return nullptr;
        }
        // Opened only to be passed: a folder that cannot be listed still
        // answers for the name as spelled.
        const int dirFd = open(diskFolder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (dirFd < 0) {
            SetLastError(errno);
            return nullptr;
        }
        for (const std::string& name : names)
            add(dirFd, name.c_str());
        close(dirFd);
    } else {
        const int error = ReadFolder(diskFolder.c_str(), [&](int dirFd, const char* name) {
            if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0 && MatchFileMask(name, mask.c_str()))
                add(dirFd, name);
        });
        if (error != 0) {
            SetLastError(error);
            return nullptr;
        }
    }
    if (find->mEntries.empty()) {
        SetLastError(ENOENT);
        return nullptr;
    }
    std::sort(find->mEntries.begin(), find->mEntries.end(),
              [](const FindData& a, const FindData& b) { return a.mName < b.mName; });
    out = find->mEntries[0];
    find->mNext = 1;
    return find.release();
}

bool FindNext(FindHandle* find, FindData& out)
{
    if (find == nullptr) {
        SetLastError(EBADF);
        return false;
    }
    if (find->mNext >= find->mEntries.size()) {
        SetLastError(ENOENT);
        return false;
    }
    out = find->mEntries[find->mNext++];
    return true;
}

void FindClose(FindHandle* find)
{
    delete find;
}

bool MatchFileMask(const char* name, const char* mask)
{
    if (name == nullptr || mask == nullptr)
        return false;
    if (MatchMask(name, mask))
        return true;
    // "name.*" also matches "name", as the data's platform lists it.
    const size_t maskLength = std::strlen(mask);
    if (maskLength >= 2 && mask[maskLength - 2] == '.' && mask[maskLength - 1] == '*' &&
        std::strchr(name, '.') == nullptr) {
        const std::string stem(mask, maskLength - 2);
        return MatchMask(name, stem.c_str());
    }
    return false;
}

bool CreateFolder(const char* path, NameMatch match)
{
    std::string disk;
    if (ResolvePath(path, disk, match)) {
        struct stat info;
        if (stat(disk.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
            return true;
        SetLastError(EEXIST);
        return false;
    }
    // A folder made beside one unseen in other letter case would take the
    // files meant for that one.
    if (!IsNotThereError(GetLastError()))
        return false;
    if (mkdir(disk.c_str(), 0777) != 0) {
        SetLastError(errno);
        return false;
    }
    return true;
}

bool DeleteFile(const char* path, NameMatch match)
{
    std::string disk;
    if (!ResolvePath(path, disk, match))
        return false;
    if (unlink(disk.c_str()) != 0) {
        SetLastError(errno);
        return false;
    }
    return true;
}

namespace {
int RemoveEntry(const char* path, const struct stat*, int type, FTW*)
{
    return remove(path) == 0 ? 0 : errno;
}
} // namespace

bool DeleteTree(const char* path)
{
    std::string disk;
    if (!ResolvePath(path, disk))
        return false;
    while (disk.size() > 1 && disk.back() == '/')
        disk.pop_back();
    const int result = nftw(disk.c_str(), RemoveEntry, 32, FTW_DEPTH | FTW_PHYS);
    if (result != 0) {
        SetLastError(result > 0 ? result : errno);
        return false;
    }
    return true;
}

bool CopyContents(FileHandle* source, FileHandle* destination)
{
    std::vector<char> buffer(1 << 16);
    bool ok = true;
    for (;;) {
        const int64_t got = ReadFile(source, buffer.data(), static_cast<int64_t>(buffer.size()));
        if (got < 0) {
            ok = false;
            break;
        }
        if (got == 0)
            break;
        if (WriteFile(destination, buffer.data(), got) != got) {
            ok = false;
            break;
        }
    }
    // A copy keeps its source's last-write time, as the system the engine's
    // data was made for copies: the newer of two copies stays the newer.
    ok = ok && CopyLastWriteTime(source, destination);
    if (!ok) {
        const int error = GetLastError();
        AbandonFile(destination);
        SetLastError(error != 0 ? error : EIO);
        return false;
    }
    return CloseFile(destination);
}

bool CopyFile(const char* from, const char* to, NameMatch match)
{
    FileHandle* source = OpenFile(from, eFileAccessRead, eFileOpenExisting, match);
    if (source == nullptr)
        return false;
    FileHandle* destination = OpenFile(to, eFileAccessRead | eFileAccessWrite, eFileCreateAlways, match);
    if (destination == nullptr) {
        const int error = GetLastError();
        CloseFile(source);
        SetLastError(error);
        return false;
    }
    const bool ok = CopyContents(source, destination);
    const int error = GetLastError();
    CloseFile(source);
    SetLastError(error);
    return ok;
}

bool MoveFile(const char* from, const char* to, NameMatch match)
{
    std::string source;
    if (!ResolvePath(from, source, match))
        return false;
    std::string destination;
    if (ResolvePath(to, destination, match)) {
        SetLastError(EEXIST);
        return false;
    }
    if (!IsNotThereError(GetLastError()))
        return false;
    if (renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    int error = errno;
    if (error == EINVAL || error == ENOSYS) {
        // File systems without the no-replace rename; the test above stands in.
        if (rename(source.c_str(), destination.c_str()) == 0)
            return true;
        error = errno;
    }
    if (error == EXDEV) {
        // Across file systems a move is a copy and a delete.
        if (CopyFile(from, to, match)) {
            if (unlink(source.c_str()) == 0)
                return true;
            error = errno;
        } else {
            error = GetLastError();
        }
    }
    SetLastError(error);
    return false;
}

namespace {
uint64_t ToFileTime(const statx_timestamp& time)
{
    // Seconds from 1601-01-01 to 1970-01-01.
    constexpr uint64_t kEpochDifference = 11644473600ull;
    return (static_cast<uint64_t>(time.tv_sec) + kEpochDifference) * 10000000ull + time.tv_nsec / 100;
}
} // namespace

bool GetFileTimes(const char* path, uint64_t& lastWriteTime, uint64_t& creationTime)
{
    lastWriteTime = 0;
    creationTime = 0;
    std::string disk;
    if (!ResolvePath(path, disk))
        return false;
    struct statx info;
    if (statx(AT_FDCWD, disk.c_str(), 0, STATX_MTIME | STATX_BTIME, &info) != 0) {
        SetLastError(errno);
        return false;
    }
    lastWriteTime = ToFileTime(info.stx_mtime);
    creationTime = (info.stx_mask & STATX_BTIME) != 0 ? ToFileTime(info.stx_btime) : lastWriteTime;
    return true;
}

Look LookAtPath(const char* path, PathInfo& info, NameMatch match)
{
    info = PathInfo();
    std::string disk;
    if (!SpellPath(path, disk, match) && !IsNotThereError(GetLastError()))
        return Look::eUnknown;
    struct statx found;
    if (statx(AT_FDCWD, disk.c_str(), 0, STATX_TYPE | STATX_MODE | STATX_UID | STATX_INO | STATX_SIZE | STATX_MTIME,
              &found) != 0) {
        SetLastError(errno);
        return FailedLook();
    }
    info.mKind = S_ISREG(found.stx_mode)   ? PathInfo::eFile
                 : S_ISDIR(found.stx_mode) ? PathInfo::eFolder
                                           : PathInfo::eOther;
    info.mDevice = (static_cast<uint64_t>(found.stx_dev_major) << 32) | found.stx_dev_minor;
    info.mInode = found.stx_ino;
    info.mSize = found.stx_size;
    info.mLastWriteTime = ToFileTime(found.stx_mtime);
    info.mOwner = found.stx_uid;
    info.mMode = found.stx_mode & 07777;
    return Look::eThere;
}

namespace {
std::atomic<int64_t> sRunningUserForTests{-1};
} // namespace

void SetRunningUserForTests(int64_t user)
{
    sRunningUserForTests.store(user);
}

bool IsUsersOwn(const PathInfo& file, const PathInfo& folder)
{
    const int64_t forTests = sRunningUserForTests.load();
    const uint32_t user = forTests >= 0 ? static_cast<uint32_t>(forTests) : static_cast<uint32_t>(geteuid());
    if (file.mOwner == user)
        return true;
    return folder.mKind == PathInfo::eFolder && folder.mOwner == user && (folder.mMode & (S_IWGRP | S_IWOTH)) == 0;
}

namespace {
std::atomic<WriteRefuseHook> sWriteRefuseHook{nullptr};
} // namespace

void SetWriteRefuseHook(WriteRefuseHook hook)
{
    sWriteRefuseHook.store(hook);
}

uint32_t GetFileAccess(const char* path)
{
    uint32_t bits = 0;
    return LookForFileAccess(path, bits) == Look::eThere ? bits : 0;
}

Look LookForFileAccess(const char* path, uint32_t& bits)
{
    bits = 0;
    std::string disk;
    if (!ResolvePath(path, disk))
        return FailedLook();
    // A refusal and a read-only disk are answers; other failures are not.
    auto allowed = [&disk](int mode, bool& answered) {
        if (access(disk.c_str(), mode) == 0)
            return true;
        const int error = errno;
        answered = error == EACCES || error == EPERM || error == EROFS || error == ETXTBSY;
        if (!answered)
            SetLastError(error);
        return false;
    };
    bool answered = true;
    const WriteRefuseHook refuse = sWriteRefuseHook.load();
    if (allowed(W_OK, answered) && (refuse == nullptr || !refuse(disk.c_str())))
        bits |= eAccessWritable;
    if (answered && allowed(R_OK, answered))
        bits |= eAccessReadable;
    if (!answered) {
        bits = 0;
        return FailedLook();
    }
    return Look::eThere;
}

bool SetFileAccess(const char* path, uint32_t bits)
{
    std::string disk;
    if (!ResolvePath(path, disk))
        return false;
    struct stat info;
    if (stat(disk.c_str(), &info) != 0) {
        SetLastError(errno);
        return false;
    }
    mode_t mode = info.st_mode & 07777;
    if ((bits & eAccessWritable) != 0)
        mode |= S_IWUSR;
    else
        mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
    if ((bits & eAccessReadable) != 0)
        mode |= S_IRUSR;
    if (chmod(disk.c_str(), mode) != 0) {
        SetLastError(errno);
        return false;
    }
    return true;
}

} // namespace OS
