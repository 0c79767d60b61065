// A file system with one disk folder whose zip files are mounted, for the
// zip and request tests.
#pragma once

#include "ZipTestSupport.h"

#include "filesys/DirectoryWin32.h"
#include "filesys/DirectoryZip.h"
#include "filesys/FileInterface.h"
#include "filesys/FileSysBase.h"
#include "platform/os/OsDirectory.h"

#include <memory>
#include <string>
#include <vector>

namespace ziptest {

// Everything a file holds from its position on, read in pieces of the
// given size; stops at the first read that answers 0 or less.
inline Bytes ReadToEnd(FileInterface* file, int64_t piece = 777)
{
    Bytes out;
    std::vector<uint8_t> buffer(static_cast<size_t>(piece));
    for (;;) {
        const int64_t read = file->Read(buffer.data(), piece);
        if (read <= 0)
            break;
        out.insert(out.end(), buffer.begin(), buffer.begin() + read);
    }
    return out;
}

// The zip directories among a folder's children, in child order.
inline std::vector<DirectoryZip*> ZipChildren(FileSys_Directory* folder)
{
    std::vector<DirectoryZip*> zips;
    for (const Ptr<FileSys_Directory>& child : folder->GetChildren()) {
        if (auto* zip = dynamic_cast<DirectoryZip*>(child.Get()))
            zips.push_back(zip);
    }
    return zips;
}

// A disk folder added at the front of a file system, with its zip files
// mounted. The folder is destroyed (with the zip directories it mounted)
// before the file system.
class MountedFolder {
public:
    // A folder's IsValid makes it the working folder; the test's temporary
    // folder is removed afterwards, so the working folder is put back.
    MountedFolder(FileSysBase& fileSys, const std::string& folder) : mPreviousWorkingFolder(OS::GetWorkingDirectory())
    {
        DirectoryZip::RegisterMountFunction();
        mpFolder = std::make_unique<DirectoryWin32>(String(folder.c_str()), true);
        fileSys.AddDirectory(mpFolder.get(), true);
        mpFolder->MountArchives();
    }

    ~MountedFolder()
    {
        mpFolder.reset();
        OS::SetWorkingDirectory(mPreviousWorkingFolder.c_str());
    }
    MountedFolder(const MountedFolder&) = delete;
    MountedFolder& operator=(const MountedFolder&) = delete;

    DirectoryWin32* Folder() const { return mpFolder.get(); }
    DirectoryZip* Zip(size_t index = 0) const
    {
        std::vector<DirectoryZip*> zips = ZipChildren(mpFolder.get());
        return index < zips.size() ? zips[index] : nullptr;
    }

private:
    std::string mPreviousWorkingFolder;
    std::unique_ptr<DirectoryWin32> mpFolder;
};

} // namespace ziptest
