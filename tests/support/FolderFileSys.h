// A folder on disk as a file system's only directory while the object
// lives, optionally also as one of its named directories (game data, tool).
#pragma once

#include "filesys/DirectoryWin32.h"
#include "filesys/FileSysBase.h"

#include <algorithm>
#include <filesystem>
#include <string>

namespace TestSupport {

struct FolderFileSys {
    explicit FolderFileSys(const std::filesystem::path& root) : mDirectory(WindowsPath(root), true)
    {
        mFileSys.AddDirectory(&mDirectory, true);
    }
    FolderFileSys(const std::filesystem::path& root, FileSysBase::DirectoryKind kind) : FolderFileSys(root)
    {
        mFileSys.SetNamedDirectory(kind, &mDirectory);
    }
    // The folder as the engine writes paths: backslashes, one at the end.
    static String WindowsPath(const std::filesystem::path& root)
    {
        std::string path = root.string() + "/";
        std::replace(path.begin(), path.end(), '/', '\\');
        return String(path.c_str());
    }

    FileSysBase mFileSys;
    DirectoryWin32 mDirectory;
};

} // namespace TestSupport
