// Entry point of the game executable. The application shell is not here yet:
// for now the executable mounts the folder it was started in as the game data
// (with its zip files and archives), finds the boot script through the file
// system's search and exits.
#include "core/Console.h"
#include "core/GlobalHeap.h"
#include "core/JobManager.h"
#include "filesys/DirectoryWin32.h"
#include "filesys/FileInterface.h"
#include "filesys/FileSysBase.h"
#include "filesys/DirectoryZip.h"
#include "filesys/KXArchive.h"
#include "platform/os/OsDirectory.h"

#include <cstdio>
#include <memory>

int main(int argc, char** argv)
{
    std::printf("Adventure game engine run-time\n");
    std::printf("Heap budget: %u MB\n", GlobalHeap::GetMaxSize() / (1024u * 1024u));

    int result = 0;
    {
        JobManager_Async jobs;
        KXArchive::SetJobManager(&jobs);
        DirectoryZip::RegisterMountFunction();
        KXArchive::RegisterMountFunction();

        FileSysBase fileSys;
        DirectoryWin32 gameData(String(OS::GetWorkingDirectory().c_str()), true);
        fileSys.AddDirectory(&gameData, true);
        fileSys.SetNamedDirectory(FileSysBase::eGameDataDirectory, &gameData);
        fileSys.SetCurrentDirectory(&gameData);
        gameData.MountArchives();

        const String bootName("_boot.lua");
        FileInterface* boot = fileSys.OpenFile(bootName, 2, 0);
        if (boot != nullptr) {
            std::printf("Found boot script \"%s\" in \"%s\" (%lld bytes)\n", bootName.c_str(),
                        fileSys.GetCurrentDirectoryName().c_str(), static_cast<long long>(boot->GetSize()));
            fileSys.CloseFile(boot);
        } else {
            ConsoleLog(1) << "No boot script \"" << bootName << "\" in the game data\n";
            result = 1;
        }
        fileSys.RemoveDirectoryA(&gameData);
        KXArchive::SetJobManager(nullptr);
    }
    return result;
}
