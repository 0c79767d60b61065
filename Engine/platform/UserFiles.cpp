#include "platform/UserFiles.h"

#include "platform/Platform.h"
#include "platform/os/OsDirectory.h"
#include "platform/os/OsFile.h"

#include <cerrno>
#include <limits>

namespace UserFiles {

bool IsPlayerFile(const String& name)
{
    if (name.empty() || name[0] == '.')
        return false;
    return name.EqualsNoCase(String("prefs.prop")) || name.GetExtension().EqualsNoCase(String("save"));
}

bool ReadsWhole(const String& path)
{
    if (bool (*reader)(const char*) = Platform::GetHooks().mpReadsWhole)
        return reader(path.c_str());
    return (OS::GetFileAccess(path.c_str()) & OS::eAccessReadable) != 0;
}

Copy Look(const String& path)
{
    Copy copy;
    copy.mPath = path;
    if (!OS::PathExists(path.c_str()))
        return copy;
    if (OS::IsFolder(path.c_str())) {
        copy.mbBlocked = true;
        return copy;
    }
    uint64_t created = 0;
    copy.mbFile = OS::GetFileTimes(path.c_str(), copy.mTime, created);
    copy.mbBlocked = !copy.mbFile;
    copy.mbWhole = copy.mbFile && ReadsWhole(path);
    return copy;
}

bool Wins(const Copy& challenger, const Copy& holder)
{
    if (!challenger.mbFile)
        return false;
    if (!holder.mbFile)
        return true;
    if (challenger.mbWhole != holder.mbWhole)
        return challenger.mbWhole;
    return challenger.mTime > holder.mTime;
}

String KeepAside(const String& path, const char* label, const String& folder)
{
    String into = folder.empty() ? path.Path() : folder;
    if (!into.empty() && into.back() != '\\' && into.back() != '/')
        into += "\\";
    const String base = into + path.FileName() + "." + label;
    // Each name tried is held by a file of the folder, so the folder's size
    // bounds the search.
    for (int copy = 1; copy < std::numeric_limits<int>::max(); ++copy) {
        String kept = base;
        if (copy > 1)
            kept += "-" + String(copy);
        if (OS::PathExists(kept.c_str()))
            continue;
        if (OS::MoveFile(path.c_str(), kept.c_str()))
            return kept;
        if (OS::GetLastError() != EEXIST)
            break;
    }
    return String();
}

} // namespace UserFiles
