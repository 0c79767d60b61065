// Test support: a folder the engine cannot write, by its permissions, and
// where they do not hold the process back (run as root) by the file layer's
// answer as well (OS::SetWriteRefuseHook). One such folder at a time; undone
// at the end of the scope.
#pragma once

#include "platform/os/OsDirectory.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace TestSupport {

class UnwritableFolder {
public:
    explicit UnwritableFolder(const std::string& folder) : mFolder(folder)
    {
        std::filesystem::permissions(mFolder, kAnyWrite, std::filesystem::perm_options::remove);
        if (std::ofstream(mFolder + "/probe").good()) {
            std::filesystem::remove(mFolder + "/probe");
            sRefused = mFolder;
            while (sRefused.size() > 1 && sRefused.back() == '/')
                sRefused.pop_back();
            OS::SetWriteRefuseHook(&Refuses);
        }
    }
    ~UnwritableFolder()
    {
        OS::SetWriteRefuseHook(nullptr);
        sRefused.clear();
        std::filesystem::permissions(mFolder, std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::add);
    }
    UnwritableFolder(const UnwritableFolder&) = delete;
    UnwritableFolder& operator=(const UnwritableFolder&) = delete;

private:
    static constexpr std::filesystem::perms kAnyWrite = std::filesystem::perms::owner_write |
                                                        std::filesystem::perms::group_write |
                                                        std::filesystem::perms::others_write;
    static bool Refuses(const char* diskPath)
    {
        std::string path(diskPath);
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        return path == sRefused;
    }
    static inline std::string sRefused;
    std::string mFolder;
};

} // namespace TestSupport
