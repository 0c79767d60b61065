#include "platform/os/OsDirectory.h"

#include "platform/os/OsFile.h"
#include "platform/os/OsWarnings.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <memory>
#include <mutex>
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

// The entry of folder (a disk path, "" for the working folder) that equals
// name without case; the first in byte order.
bool FindEntryByScan(const std::string& folder, const std::string& name, std::string& found)
{
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr)
        return false;
    bool any = false;
    while (dirent* entry = readdir(dir)) {
        if (!EqualsNoCase(entry->d_name, name.c_str()))
            continue;
        if (!any || std::strcmp(entry->d_name, found.c_str()) < 0)
            found = entry->d_name;
        any = true;
    }
    closedir(dir);
    return any;
}

// Listings of folders by absolute disk path, so that resolving a name does
// not read its whole folder at every open. A listing serves while the folder
// is the same and its modification and change times are as they were; and
// it is kept only when those times were over a second old when it was read,
// since changes within one tick of the file system's clock leave them as
// they were.
struct FolderListing {
    dev_t mDevice = 0;
    ino_t mInode = 0;
    timespec mModified{};
    timespec mChanged{};
    // Lower-case name -> the first entry of that name in byte order.
    std::unordered_map<std::string, std::string> mByLowerName;
};

constexpr size_t kMaxListings = 256;

bool SameTime(const timespec& a, const timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool ReadListing(const std::string& folder, FolderListing& listing)
{
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return false;
    while (dirent* entry = readdir(dir)) {
        std::string& first = listing.mByLowerName[LowerCopy(entry->d_name)];
        if (first.empty() || std::strcmp(entry->d_name, first.c_str()) < 0)
            first = entry->d_name;
    }
    closedir(dir);
    return true;
}

bool FindEntryInListing(const std::string& folder, const std::string& name, std::string& found)
{
    static std::mutex sMutex;
    static std::unordered_map<std::string, FolderListing> sListings;

    struct stat info;
    if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    const std::string lower = LowerCopy(name.c_str());
    auto answer = [&](const FolderListing& listing) {
        auto it = listing.mByLowerName.find(lower);
        if (it == listing.mByLowerName.end())
            return false;
        found = it->second;
        return true;
    };

    std::unique_lock<std::mutex> lock(sMutex);
    auto cached = sListings.find(folder);
    if (cached != sListings.end()) {
        const FolderListing& listing = cached->second;
        if (listing.mDevice == info.st_dev && listing.mInode == info.st_ino &&
            SameTime(listing.mModified, info.st_mtim) && SameTime(listing.mChanged, info.st_ctim))
            return answer(listing);
        sListings.erase(cached);
    }
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const time_t newest = std::max(info.st_mtim.tv_sec, info.st_ctim.tv_sec);
    // A folder that changes often is read as it is each time.
    if (now.tv_sec - newest < 2) {
        lock.unlock();
        return FindEntryByScan(folder, name, found);
    }
    FolderListing listing;
    listing.mDevice = info.st_dev;
    listing.mInode = info.st_ino;
    listing.mModified = info.st_mtim;
    listing.mChanged = info.st_ctim;
    if (!ReadListing(folder, listing))
        return false;
    const bool result = answer(listing);
    if (sListings.size() >= kMaxListings)
        sListings.clear();
    sListings.emplace(folder, std::move(listing));
    return result;
}

// As FindEntryByScan, from a kept listing where the folder allows.
bool FindEntryNoCase(const std::string& folder, const std::string& name, std::string& found)
{
    // Relative folders depend on the working folder: read every time.
    if (!folder.empty() && folder[0] == '/')
        return FindEntryInListing(folder, name, found);
    return FindEntryByScan(folder, name, found);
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

} // namespace

bool IsFullyQualifiedPath(const char* path)
{
    if (path == nullptr || path[0] == '\0')
        return false;
    if (HasDrivePrefix(path))
        return IsSeparator(path[2]);
    return IsSeparator(path[0]);
}

bool ResolvePath(const char* path, std::string& diskPath)
{
    diskPath.clear();
    if (path == nullptr || path[0] == '\0') {
        SetLastError(ENOENT);
        return false;
    }
    const char* at = path;
    if (HasDrivePrefix(at))
        at += 2;
    // GCC 12 sees an overlap in std::string where none can be (OsWarnings.h).
    GCC_WRONG_WARNING_BEGIN("-Wrestrict")
    if (IsSeparator(*at))
        diskPath = "/";
    GCC_WRONG_WARNING_END

    bool exists = true;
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
        if (exists && component != "." && component != "..") {
            std::string found;
            if (FindEntryNoCase(diskPath, component, found))
                component = found;
            else
                exists = false;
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
    if (exists) {
        struct stat info;
        exists = stat(diskPath.c_str(), &info) == 0;
        if (!exists)
            SetLastError(errno);
    } else {
        SetLastError(ENOENT);
    }
    return exists;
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
    std::string disk;
    if (!ResolvePath(path, disk))
        return false;
    struct stat info;
    return stat(disk.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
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
    else if (!ResolvePath(folder.c_str(), diskFolder))
        return nullptr;

    DIR* dir = opendir(diskFolder.c_str());
    if (dir == nullptr) {
        SetLastError(errno);
        return nullptr;
    }
    auto find = std::make_unique<FindHandle>();
    const int dirFd = dirfd(dir);
    while (dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        if (!MatchFileMask(entry->d_name, mask.c_str()))
            continue;
        FindData data;
        data.mName = entry->d_name;
        data.mbHidden = entry->d_name[0] == '.';
        struct stat info;
        if (fstatat(dirFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISLNK(info.st_mode)) {
                struct stat target;
                if (fstatat(dirFd, entry->d_name, &target, 0) == 0 && S_ISDIR(target.st_mode)) {
                    data.mbFolder = true;
                    data.mbHidden = true;
                }
            } else {
                data.mbFolder = S_ISDIR(info.st_mode);
            }
        }
        find->mEntries.push_back(std::move(data));
    }
    closedir(dir);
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

bool CreateFolder(const char* path)
{
    std::string disk;
    if (ResolvePath(path, disk)) {
        struct stat info;
        if (stat(disk.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
            return true;
        SetLastError(EEXIST);
        return false;
    }
    if (mkdir(disk.c_str(), 0777) != 0) {
        SetLastError(errno);
        return false;
    }
    return true;
}

bool DeleteFile(const char* path)
{
    std::string disk;
    if (!ResolvePath(path, disk))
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

bool CopyFile(const char* from, const char* to)
{
    FileHandle* source = OpenFile(from, eFileAccessRead, eFileOpenExisting);
    if (source == nullptr)
        return false;
    FileHandle* destination = OpenFile(to, eFileAccessRead | eFileAccessWrite, eFileCreateAlways);
    if (destination == nullptr) {
        const int error = GetLastError();
        CloseFile(source);
        SetLastError(error);
        return false;
    }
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
    int error = ok ? 0 : GetLastError();
    CloseFile(source);
    if (!ok) {
        AbandonFile(destination);
        SetLastError(error != 0 ? error : EIO);
        return false;
    }
    return CloseFile(destination);
}

bool MoveFile(const char* from, const char* to)
{
    std::string source;
    if (!ResolvePath(from, source))
        return false;
    std::string destination;
    if (ResolvePath(to, destination)) {
        SetLastError(EEXIST);
        return false;
    }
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
        if (CopyFile(from, to)) {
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
    // Seconds from 1601-01-01 to 1970-01-01.
    constexpr uint64_t kEpochDifference = 11644473600ull;
    auto toFileTime = [](const statx_timestamp& time) {
        return (static_cast<uint64_t>(time.tv_sec) + kEpochDifference) * 10000000ull + time.tv_nsec / 100;
    };
    lastWriteTime = toFileTime(info.stx_mtime);
    creationTime = (info.stx_mask & STATX_BTIME) != 0 ? toFileTime(info.stx_btime) : lastWriteTime;
    return true;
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
    std::string disk;
    if (!ResolvePath(path, disk))
        return 0;
    uint32_t bits = 0;
    const WriteRefuseHook refuse = sWriteRefuseHook.load();
    if (access(disk.c_str(), W_OK) == 0 && (refuse == nullptr || !refuse(disk.c_str())))
        bits |= eAccessWritable;
    if (access(disk.c_str(), R_OK) == 0)
        bits |= eAccessReadable;
    return bits;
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
