#include "platform/os/OsUserFolders.h"

#include "platform/os/OsFile.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace OS {

namespace {

std::string AbsoluteVariable(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/')
        return std::string();
    std::string path(value);
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string UnderHome(const char* relative)
{
    std::string home = GetHomeFolder();
    if (home.empty())
        return std::string();
    return home + "/" + relative;
}

// A POSIX path, looked at as it is.
Look LookForFolderAt(const std::string& path)
{
    struct stat info;
    if (path.empty() || stat(path.c_str(), &info) != 0) {
        const int error = path.empty() ? ENOENT : errno;
        SetLastError(error);
        return IsNotThereError(error) ? Look::eNotThere : Look::eUnknown;
    }
    if (S_ISDIR(info.st_mode))
        return Look::eThere;
    SetLastError(ENOTDIR);
    return Look::eNotThere;
}

// The desktop's list of folders is a few lines; a longer file is not one.
constexpr int64_t kMaxUserDirsSize = 64 * 1024;

// The whole of a regular file of at most maxSize bytes, through the disk
// layer (a pipe or a device there is refused without waiting on it):
// eNotThere when it is not there, not such a file or larger; eUnknown when
// it could not be looked at or read.
Look ReadSmallFile(const std::string& path, int64_t maxSize, std::string& content)
{
    content.clear();
    FileHandle* file = OpenFile(path.c_str(), eFileAccessRead, eFileOpenExisting, NameMatch::eExactName);
    if (file == nullptr) {
        // A file the user may not read is one the desktop's own tools pass
        // over too.
        const int error = GetLastError();
        return IsNotThereError(error) || error == kErrorNotRegularFile || error == EISDIR || error == EACCES
                   ? Look::eNotThere
                   : Look::eUnknown;
    }
    content.resize(static_cast<size_t>(maxSize) + 1);
    const int64_t got = ReadFile(file, content.data(), maxSize + 1);
    const int error = GetLastError();
    CloseFile(file);
    if (got < 0 || got > maxSize) {
        content.clear();
        SetLastError(error);
        return got < 0 ? Look::eUnknown : Look::eNotThere;
    }
    content.resize(static_cast<size_t>(got));
    return Look::eThere;
}

// The DOCUMENTS line of user-dirs.dirs: XDG_DOCUMENTS_DIR="$HOME/Documents"
// or an absolute path, in double quotes. eUnknown when the file could not be
// read: then the desktop's documents folder may be another than the default.
Look DocumentsFromUserDirs(std::string& documents)
{
    documents.clear();
    std::string config = GetConfigFolder();
    if (config.empty())
        return Look::eNotThere;
    std::string content;
    const Look look = ReadSmallFile(config + "/user-dirs.dirs", kMaxUserDirsSize, content);
    if (look != Look::eThere)
        return look;
    std::istringstream in(content);
    const std::string prefix = "XDG_DOCUMENTS_DIR=";
    std::string line;
    while (std::getline(in, line)) {
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line.compare(start, prefix.size(), prefix) != 0)
            continue;
        std::string value = line.substr(start + prefix.size());
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r'))
            value.pop_back();
        if (value.size() < 2 || value.front() != '"' || value.back() != '"')
            continue;
        value = value.substr(1, value.size() - 2);
        if (value.compare(0, 5, "$HOME") == 0 && (value.size() == 5 || value[5] == '/')) {
            std::string home = GetHomeFolder();
            if (home.empty())
                continue;
            value = home + value.substr(5);
        }
        if (value.empty() || value[0] != '/')
            continue;
        while (value.size() > 1 && value.back() == '/')
            value.pop_back();
        documents = value;
        return Look::eThere;
    }
    return Look::eNotThere;
}

} // namespace

bool MakeFolders(const std::string& path)
{
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/')
            continue;
        std::string part = path.substr(0, at);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return LookForFolderAt(path) == Look::eThere;
}

std::string GetHomeFolder()
{
    std::string home = AbsoluteVariable("HOME");
    if (!home.empty())
        return home;
    struct passwd entry;
    struct passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(getuid(), &entry, buffer, sizeof(buffer), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/')
        return std::string(found->pw_dir);
    return std::string();
}

std::string GetConfigFolder()
{
    std::string path = AbsoluteVariable("XDG_CONFIG_HOME");
    return path.empty() ? UnderHome(".config") : path;
}

std::string GetApplicationDataFolder()
{
    std::string path = AbsoluteVariable("XDG_DATA_HOME");
    return path.empty() ? UnderHome(".local/share") : path;
}

std::string GetRuntimeFolder()
{
    std::string path = AbsoluteVariable("XDG_RUNTIME_DIR");
    return path.empty() ? GetConfigFolder() : path;
}

std::string GetDocumentsFolder(bool create)
{
    std::string path;
    return LookForDocumentsFolder(create, path) == Look::eThere ? path : std::string();
}

Look LookForDocumentsFolder(bool create, std::string& path)
{
    path = AbsoluteVariable("XDG_DOCUMENTS_DIR");
    if (path.empty() && DocumentsFromUserDirs(path) == Look::eUnknown) {
        path = GetConfigFolder() + "/user-dirs.dirs";
        return Look::eUnknown;
    }
    if (path.empty())
        path = UnderHome("Documents");
    if (path.empty())
        return Look::eNotThere;
    const Look look = LookForFolderAt(path);
    if (look == Look::eNotThere && create && MakeFolders(path))
        return Look::eThere;
    return look;
}

} // namespace OS
